#!/usr/bin/env python3
"""A scriptable HTTP/1.1 peer on 127.0.0.1 for the network tests (see LoopbackPeer.h).

Started as `peer.py [--plugin FILE]...`; it listens on a free port and prints "PORT <n>" on its
first line of standard output. It stops when its standard input closes, so a test that dies never
leaves it behind.

Control endpoints (JSON):
  POST   /__velto/routes    add one route (an object) or several (a list); answers {"added": n}
  DELETE /__velto/routes    forget routes, captured requests and failures
  GET    /__velto/requests  every request captured, in arrival order
  GET    /__velto/failures  every expectation that did not hold, as texts

A route: {"method": "POST", "path": "^/v1/posts$" (a regular expression over the path without
query), "status": 200, "headers": {...}, "body": "text" | "json": value | "bodyBase64": "...",
"delay": seconds, "chunked": true (send the body in chunks), "drop": true (close the connection without an answer), "garbage": true (answer
bytes that are no HTTP), "sequence": [answer, ...] (one answer per request in turn, the last one
repeating; an answer has the keys status, headers, body, json, bodyBase64, delay, chunked, drop,
garbage),
"expect": {...}}. Routes match in the order they were added; an unmatched request gets 404.

Expectations, checked before answering; a mismatch answers 400 and is listed at /__velto/failures:
  "headers": {name: exact value}, "headerPatterns": {name: regular expression (full match)},
  "absentHeaders": [name, ...], "query": {name: value}, "json": value (the body decodes to it),
  "form": {name: value} (the urlencoded body holds exactly these fields),
  "multipart": [{"name": ..., "filename": ..., "contentType": ..., "text": ... | "base64": ...}]
  (the parts, in order, parsed with the standard library's email parser), "body": exact text.

Captured request: {"method", "path", "query", "headers": {name: value}, "body" (text, bytes that
are not UTF-8 replaced), "bodyBase64"}.

Plugins: each FILE is run as Python with `peer` (this module) in scope and may define
`setup(server)`; server.add_handler(prefix, fn) makes fn(handler, method, path, body) answer every
path starting with prefix (fn returns True when it answered). Later protocol tests (XML-RPC, JWT,
OAuth) plug in this way.

Headers and bodies can hold secrets: they are printed (to standard error) only when the
environment variable VELTO_PEER_DEBUG is set.
"""

import base64
import email.parser
import email.policy
import json
import os
import re
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEBUG = bool(os.environ.get("VELTO_PEER_DEBUG"))


def debug(text):
    if DEBUG:
        sys.stderr.write(text + "\n")
        sys.stderr.flush()


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.routes = []
        self.requests = []
        self.failures = []
        self.handlers = []

    def reset(self):
        with self.lock:
            self.routes = []
            self.requests = []
            self.failures = []


STATE = State()


def shown(value):
    """A value for a failure text: received values may be secrets, so only their kind shows."""
    if DEBUG:
        return repr(value)
    return "<absent>" if value is None else "<hidden; set VELTO_PEER_DEBUG>"


def decode_text(data):
    return data.decode("utf-8", errors="replace")


def parse_multipart(content_type, body):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\nMIME-Version: 1.0\r\n\r\n" + body)
    if not message.is_multipart():
        return None
    parts = []
    for part in message.iter_parts():
        disposition = part.get("Content-Disposition", "")
        params = dict(part["Content-Disposition"].params) if disposition else {}

        def fix(value):
            # Non-ASCII bytes in headers come back as surrogate escapes; they are UTF-8.
            if value is None:
                return None
            return value.encode("utf-8", "surrogateescape").decode("utf-8", "replace")

        payload = part.get_payload(decode=True) or b""
        parts.append({
            "name": fix(params.get("name")),
            "filename": fix(params.get("filename")),
            "contentType": part.get_content_type() if part.get("Content-Type") else None,
            "data": payload,
        })
    return parts


def check_expectations(expect, method, path, query, headers, body):
    problems = []
    lower = {k.lower(): v for k, v in headers.items()}
    for name, value in expect.get("headers", {}).items():
        got = lower.get(name.lower())
        if got != value:
            problems.append("header %s: expected %r, got %s" % (name, value, shown(got)))
    for name, pattern in expect.get("headerPatterns", {}).items():
        got = lower.get(name.lower())
        if got is None or not re.fullmatch(pattern, got):
            problems.append("header %s does not match %r" % (name, pattern))
    for name in expect.get("absentHeaders", []):
        if name.lower() in lower:
            problems.append("header %s should be absent" % name)
    for name, value in expect.get("query", {}).items():
        got = query.get(name)
        if got != [value]:
            problems.append("query %s: expected %r, got %s" % (name, value, shown(got)))
    if "body" in expect and decode_text(body) != expect["body"]:
        problems.append("body differs")
    if "json" in expect:
        try:
            got = json.loads(body.decode("utf-8"))
        except ValueError:
            problems.append("body is not JSON")
        else:
            if got != expect["json"]:
                problems.append("JSON body differs: expected %s, got %s" % (json.dumps(expect["json"]), shown(got)))
    if "form" in expect:
        content_type = lower.get("content-type", "")
        if not content_type.startswith("application/x-www-form-urlencoded"):
            problems.append("form body has content type %r" % content_type)
        try:
            fields = urllib.parse.parse_qs(body.decode("utf-8"), keep_blank_values=True, strict_parsing=bool(body))
        except ValueError as error:
            problems.append("form body does not parse: %s" % error)
        else:
            flat = {k: v[0] if len(v) == 1 else v for k, v in fields.items()}
            if flat != expect["form"]:
                problems.append("form fields differ: expected %s, got fields %s valued %s"
                                % (json.dumps(expect["form"]), sorted(flat), shown(flat)))
    if "multipart" in expect:
        parts = parse_multipart(lower.get("content-type", ""), body)
        if parts is None:
            problems.append("body is not multipart")
        else:
            wanted = expect["multipart"]
            if len(parts) != len(wanted):
                problems.append("multipart has %d parts, expected %d" % (len(parts), len(wanted)))
            for index, (got, want) in enumerate(zip(parts, wanted)):
                for key in ("name", "filename", "contentType"):
                    if key in want and got[key] != want[key]:
                        problems.append("multipart part %d %s: expected %r, got %r" % (index, key, want[key], got[key]))
                if "text" in want and got["data"] != want["text"].encode("utf-8"):
                    problems.append("multipart part %d data differs" % index)
                if "base64" in want and got["data"] != base64.b64decode(want["base64"]):
                    problems.append("multipart part %d data differs" % index)
    return ["%s %s: %s" % (method, path, p) for p in problems]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VeltoLoopbackPeer/1"

    def log_message(self, format, *args):
        if DEBUG:
            sys.stderr.write("peer: " + (format % args) + "\n")

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                line = self.rfile.readline()
                size = int(line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def answer(self, status, headers=None, body=b"", content_type=None):
        self.send_response(status)
        sent = {k.lower() for k in (headers or {})}
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if content_type and "content-type" not in sent:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
        self.wfile.flush()

    def answer_json(self, status, value):
        self.answer(status, body=json.dumps(value).encode("utf-8"), content_type="application/json")

    def handle_any(self):
        parsed = urllib.parse.urlsplit(self.path)
        path = parsed.path
        query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
        body = self.read_body()
        headers = {k: v for k, v in self.headers.items()}
        debug("peer request %s %s headers=%r body=%r" % (self.command, self.path, headers, body[:2000]))

        if path.startswith("/__velto/"):
            return self.control(path, body)

        with STATE.lock:
            STATE.requests.append({
                "method": self.command, "path": path,
                "query": {k: v[0] if len(v) == 1 else v for k, v in query.items()},
                "headers": headers, "body": decode_text(body),
                "bodyBase64": base64.b64encode(body).decode("ascii"),
            })
            handlers = list(STATE.handlers)
        for prefix, function in handlers:
            if path.startswith(prefix) and function(self, self.command, path, body):
                return

        route, answer = self.pick(self.command, path)
        if route is None:
            return self.answer_json(404, {"message": "no route for %s %s" % (self.command, path)})
        problems = check_expectations(route.get("expect", {}), self.command, path, query, headers, body)
        if problems:
            with STATE.lock:
                STATE.failures.extend(problems)
            return self.answer_json(400, {"message": "; ".join(problems)})
        self.play(answer)

    def pick(self, method, path):
        with STATE.lock:
            for route in STATE.routes:
                if route.get("method", method).upper() != method:
                    continue
                if not re.fullmatch(route.get("path", ".*"), path):
                    continue
                sequence = route.get("sequence")
                if sequence:
                    index = min(route.setdefault("_served", 0), len(sequence) - 1)
                    route["_served"] += 1
                    return route, sequence[index]
                return route, route
        return None, None

    def play(self, answer):
        if answer.get("delay"):
            time.sleep(float(answer["delay"]))
        if answer.get("drop"):
            self.close_connection = True
            try:
                self.connection.shutdown(2)
            except OSError:
                pass
            return
        if answer.get("garbage"):
            self.close_connection = True
            self.wfile.write(b"\x00\xffNOT HTTP AT ALL\r\n\r\n\x01\x02")
            self.wfile.flush()
            self.connection.shutdown(2)
            return
        content_type = None
        if "json" in answer:
            body = json.dumps(answer["json"]).encode("utf-8")
            content_type = "application/json"
        elif "bodyBase64" in answer:
            body = base64.b64decode(answer["bodyBase64"])
        else:
            body = answer.get("body", "").encode("utf-8")
            content_type = "text/plain; charset=utf-8"
        if answer.get("chunked"):
            return self.answer_chunked(int(answer.get("status", 200)), answer.get("headers"), body, content_type)
        self.answer(int(answer.get("status", 200)), answer.get("headers"), body, content_type)

    def answer_chunked(self, status, headers, body, content_type):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for start in range(0, len(body), 7):
            piece = body[start:start + 7]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.flush()
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def control(self, path, body):
        if path == "/__velto/routes" and self.command == "POST":
            value = json.loads(body.decode("utf-8"))
            routes = value if isinstance(value, list) else [value]
            with STATE.lock:
                STATE.routes.extend(routes)
            return self.answer_json(200, {"added": len(routes)})
        if path == "/__velto/routes" and self.command == "DELETE":
            STATE.reset()
            return self.answer_json(200, {})
        if path == "/__velto/requests":
            with STATE.lock:
                return self.answer_json(200, list(STATE.requests))
        if path == "/__velto/failures":
            with STATE.lock:
                return self.answer_json(200, list(STATE.failures))
        return self.answer_json(404, {"message": "unknown control path"})

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that gave up (a timeout test) breaks the pipe; that is expected, not news.
        if DEBUG or not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)

    def add_handler(self, prefix, function):
        with STATE.lock:
            STATE.handlers.append((prefix, function))


def main():
    plugins = []
    args = sys.argv[1:]
    while args:
        if args[0] == "--plugin" and len(args) > 1:
            plugins.append(args[1])
            args = args[2:]
        else:
            sys.stderr.write("unknown argument %s\n" % args[0])
            return 2
    server = Server(("127.0.0.1", 0), Handler)
    for plugin in plugins:
        scope = {"peer": sys.modules[__name__], "__file__": plugin}
        with open(plugin, encoding="utf-8") as source:
            exec(compile(source.read(), plugin, "exec"), scope)
        if "setup" in scope:
            scope["setup"](server)

    def watch_stdin():
        # The test's end (or its crash) closes our standard input.
        try:
            while sys.stdin.buffer.read(4096):
                pass
        finally:
            os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
