"""An image-upload service for the image window tests, a plugin of tests/common/loopback/peer.py.

POST /imgup with a multipart form answers {"data": {"url": "https://cdn.test/<file name>"}}; a file
whose name holds "refuse" gets 401 {"message": "refused <file name>"}.
"""


def answer(handler, method, path, body):
    if method != "POST":
        return False
    parts = peer.parse_multipart(handler.headers.get("Content-Type") or "", body) or []
    name = next((p["filename"] for p in parts if p.get("filename")), "")
    if "refuse" in name:
        handler.answer_json(401, {"message": "refused " + name})
    else:
        handler.answer_json(200, {"data": {"url": "https://cdn.test/" + name}})
    return True


def setup(server):
    server.add_handler("/imgup", answer)
