"""Object-store stubs for the upload tests, a plugin of tests/common/loopback/peer.py.

Each stub keeps objects in memory, checks the request's signature the way the provider documents
it (computed here independently of the code under test) and answers as the provider does:

  /s3/...     AWS Signature V4 (service from the credential scope), If-None-Match: * → 412
  /cos/...    Tencent COS q-sign-algorithm=sha1, x-cos-forbid-overwrite → 409 PathConflict
  /oss/...    Aliyun OSS "OSS id:signature", x-oss-forbid-overwrite → 409 FileAlreadyExists
  /azure/...  Azure SharedKey, If-None-Match: * → 409 BlobAlreadyExists
  /upyun/<bucket>  UPYun form upload (policy, authorization, file)
  /qiniu/     Qiniu form upload (token, key, file); insert-only scope → 614 on an existing key

GET on any stub path answers the stored bytes. A wrong signature answers the provider's refusal.
The test secrets are the constants below.
"""

import base64
import hashlib
import hmac
import json
import time
import urllib.parse

ACCESS = "AKIDTEST"
SECRET = "secret-ok"
OSS_BUCKET = "bkt"
AZURE_ACCOUNT = "acct"
AZURE_KEY = base64.b64encode(b"azure-account-key").decode()
UPYUN_OPERATOR = "op"
UPYUN_PASSWORD = "password123"

OBJECTS = {}


def xml_error(handler, status, code, message):
    body = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>%s</Code><Message>%s</Message></Error>"
            % (code, message)).encode()
    handler.answer(status, body=body, content_type="application/xml")
    return True


def header(handler, name):
    return handler.headers.get(name) or ""


def stored_key(path):
    return urllib.parse.unquote(path)


# --- AWS Signature V4 -------------------------------------------------------------------------

def sigv4_check(handler, method, path, body):
    auth = header(handler, "Authorization")
    if not auth.startswith("AWS4-HMAC-SHA256 "):
        return "no SigV4 authorization"
    fields = dict(item.strip().split("=", 1) for item in auth[len("AWS4-HMAC-SHA256 "):].split(","))
    access, day, region, service, terminal = fields["Credential"].split("/")
    if access != ACCESS or terminal != "aws4_request":
        return "unknown access key"
    signed = fields["SignedHeaders"].split(";")
    payload = header(handler, "x-amz-content-sha256")
    if payload != hashlib.sha256(body).hexdigest():
        return "payload hash differs"
    query = urllib.parse.urlsplit(handler.path).query
    pairs = sorted((urllib.parse.quote(urllib.parse.unquote(k), safe="-_.~"),
                    urllib.parse.quote(urllib.parse.unquote(v), safe="-_.~"))
                   for k, _, v in (p.partition("=") for p in query.split("&") if p))
    canonical_headers = "".join("%s:%s\n" % (name, " ".join(header(handler, name).split())) for name in signed)
    canonical = "\n".join([method, urllib.parse.quote(urllib.parse.unquote(path), safe="/-_.~"),
                           "&".join("%s=%s" % p for p in pairs), canonical_headers, ";".join(signed), payload])
    amz_date = header(handler, "X-Amz-Date")
    scope = "/".join([day, region, service, "aws4_request"])
    to_sign = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope, hashlib.sha256(canonical.encode()).hexdigest()])
    key = ("AWS4" + SECRET).encode()
    for part in (day, region, service, "aws4_request"):
        key = hmac.new(key, part.encode(), hashlib.sha256).digest()
    if hmac.new(key, to_sign.encode(), hashlib.sha256).hexdigest() != fields["Signature"]:
        return "signature differs"
    if "host" not in signed:
        return "host not signed"
    return None


def s3(handler, method, path, body):
    if method == "GET":
        return get_object(handler, path)
    problem = sigv4_check(handler, method, path, body)
    if problem:
        return xml_error(handler, 403, "SignatureDoesNotMatch", problem)
    key = stored_key(path)
    if header(handler, "If-None-Match") == "*" and key in OBJECTS:
        return xml_error(handler, 412, "PreconditionFailed", "At least one of the pre-conditions you specified did not hold")
    OBJECTS[key] = body
    handler.answer(200, headers={"ETag": '"%s"' % hashlib.md5(body).hexdigest()})
    return True


# --- Tencent COS ------------------------------------------------------------------------------

def cos(handler, method, path, body):
    if method == "GET":
        return get_object(handler, path)
    fields = dict(p.split("=", 1) for p in header(handler, "Authorization").split("&") if "=" in p)
    if fields.get("q-ak") != ACCESS or fields.get("q-sign-algorithm") != "sha1":
        return xml_error(handler, 403, "InvalidAccessKeyId", "unknown SecretId")
    key_time = fields["q-key-time"]
    sign_key = hmac.new(SECRET.encode(), key_time.encode(), hashlib.sha1).hexdigest()
    names = [n for n in fields.get("q-header-list", "").split(";") if n]
    headers = "&".join("%s=%s" % (n, urllib.parse.quote(header(handler, n), safe="-_.~")) for n in sorted(names))
    http_string = "%s\n%s\n%s\n%s\n" % (method.lower(), urllib.parse.unquote(path), "", headers)
    to_sign = "sha1\n%s\n%s\n" % (key_time, hashlib.sha1(http_string.encode()).hexdigest())
    if hmac.new(sign_key.encode(), to_sign.encode(), hashlib.sha1).hexdigest() != fields.get("q-signature"):
        return xml_error(handler, 403, "SignatureDoesNotMatch", "The Signature you specified does not match.")
    if "host" not in names:
        return xml_error(handler, 403, "AccessDenied", "host not signed")
    key = stored_key(path)
    if header(handler, "x-cos-forbid-overwrite") == "true" and key in OBJECTS:
        return xml_error(handler, 409, "PathConflict", "The object already exists.")
    OBJECTS[key] = body
    handler.answer(200)
    return True


# --- Aliyun OSS -------------------------------------------------------------------------------

def oss(handler, method, path, body):
    if method == "GET":
        return get_object(handler, path)
    auth = header(handler, "Authorization")
    if not auth.startswith("OSS " + ACCESS + ":"):
        return xml_error(handler, 403, "InvalidAccessKeyId", "unknown AccessKeyId")
    if header(handler, "Content-MD5") != base64.b64encode(hashlib.md5(body).digest()).decode():
        return xml_error(handler, 400, "InvalidDigest", "Content-MD5 differs")
    oss_headers = sorted((k.lower(), v.strip()) for k, v in handler.headers.items() if k.lower().startswith("x-oss-"))
    resource = "/" + OSS_BUCKET + urllib.parse.unquote(path[len("/oss"):])
    to_sign = "PUT\n%s\n%s\n%s\n%s%s" % (header(handler, "Content-MD5"), header(handler, "Content-Type"),
                                         header(handler, "Date"), "".join("%s:%s\n" % h for h in oss_headers), resource)
    expected = base64.b64encode(hmac.new(SECRET.encode(), to_sign.encode(), hashlib.sha1).digest()).decode()
    if auth != "OSS %s:%s" % (ACCESS, expected):
        return xml_error(handler, 403, "SignatureDoesNotMatch", "The request signature we calculated does not match")
    key = stored_key(path)
    if header(handler, "x-oss-forbid-overwrite") == "true" and key in OBJECTS:
        return xml_error(handler, 409, "FileAlreadyExists", "The object you specified already exists.")
    OBJECTS[key] = body
    handler.answer(200)
    return True


# --- Azure Blob SharedKey ---------------------------------------------------------------------

def azure(handler, method, path, body):
    if method == "GET":
        return get_object(handler, path)
    auth = header(handler, "Authorization")
    length = header(handler, "Content-Length")
    items = [method, header(handler, "Content-Encoding"), header(handler, "Content-Language"),
             "" if length == "0" else length, header(handler, "Content-MD5"), header(handler, "Content-Type"), "",
             header(handler, "If-Modified-Since"), header(handler, "If-Match"), header(handler, "If-None-Match"),
             header(handler, "If-Unmodified-Since"), header(handler, "Range")]
    ms = sorted((k.lower(), v) for k, v in handler.headers.items() if k.lower().startswith("x-ms-"))
    text = "".join(i + "\n" for i in items) + "".join("%s:%s\n" % h for h in ms) + "/" + AZURE_ACCOUNT + path
    signature = base64.b64encode(hmac.new(base64.b64decode(AZURE_KEY), text.encode(), hashlib.sha256).digest()).decode()
    if auth != "SharedKey %s:%s" % (AZURE_ACCOUNT, signature):
        return xml_error(handler, 403, "AuthenticationFailed", "Server failed to authenticate the request.")
    if header(handler, "x-ms-blob-type") != "BlockBlob":
        return xml_error(handler, 400, "InvalidHeaderValue", "x-ms-blob-type")
    key = stored_key(path)
    if header(handler, "If-None-Match") == "*" and key in OBJECTS:
        return xml_error(handler, 409, "BlobAlreadyExists", "The specified blob already exists.")
    OBJECTS[key] = body
    handler.answer(201)
    return True


# --- UPYun form upload ------------------------------------------------------------------------

def upyun(handler, method, path, body):
    if method == "GET":
        return get_object(handler, path)
    parts = {p["name"]: p for p in peer.parse_multipart(header(handler, "Content-Type"), body) or []}
    policy = parts.get("policy", {}).get("data", b"").decode()
    authorization = parts.get("authorization", {}).get("data", b"").decode()
    try:
        document = json.loads(base64.b64decode(policy))
    except ValueError:
        handler.answer_json(400, {"code": 40000001, "message": "policy invalid"})
        return True
    bucket = path[len("/upyun/"):]
    password_md5 = hashlib.md5(UPYUN_PASSWORD.encode()).hexdigest()
    to_sign = "&".join(["POST", "/" + bucket, document.get("date", ""), policy])
    signature = base64.b64encode(hmac.new(password_md5.encode(), to_sign.encode(), hashlib.sha1).digest()).decode()
    if authorization != "UPYUN %s:%s" % (UPYUN_OPERATOR, signature) or document.get("bucket") != bucket:
        handler.answer_json(401, {"code": 40100005, "message": "signature error"})
        return True
    day = time.strptime(document["date"], "%a, %d %b %Y %H:%M:%S GMT")
    name, _, suffix = parts["file"]["filename"].rpartition(".")
    key = document["save-key"]
    for marker, value in (("{year}", "%04d" % day.tm_year), ("{mon}", "%02d" % day.tm_mon),
                          ("{day}", "%02d" % day.tm_mday), ("{filename}", name), ("{.suffix}", "." + suffix)):
        key = key.replace(marker, value)
    OBJECTS["/upyun" + key] = parts["file"]["data"]
    handler.answer_json(200, {"code": 200, "message": "ok", "url": key})
    return True


# --- Qiniu form upload ------------------------------------------------------------------------

def qiniu(handler, method, path, body):
    if method == "GET":
        return get_object(handler, path)
    parts = {p["name"]: p for p in peer.parse_multipart(header(handler, "Content-Type"), body) or []}
    token = parts.get("token", {}).get("data", b"").decode()
    pieces = token.split(":")
    if len(pieces) != 3 or pieces[0] != ACCESS:
        handler.answer_json(401, {"error": "bad token"})
        return True
    expected = base64.urlsafe_b64encode(hmac.new(SECRET.encode(), pieces[2].encode(), hashlib.sha1).digest()).decode()
    if expected != pieces[1]:
        handler.answer_json(401, {"error": "bad token"})
        return True
    policy = json.loads(base64.urlsafe_b64decode(pieces[2]))
    key = parts["key"]["data"].decode()
    scope = policy["scope"]
    if ":" in scope and scope.split(":", 1)[1] != key:
        handler.answer_json(403, {"error": "key doesn't match with scope"})
        return True
    if ":" not in scope and "/qiniu/" + key in OBJECTS:
        handler.answer_json(614, {"error": "file exists"})
        return True
    OBJECTS["/qiniu/" + key] = parts["file"]["data"]
    handler.answer_json(200, {"key": key, "hash": "Fh8xVqod2MQ1mocfI4S4KpRL6D98"})
    return True


def get_object(handler, path):
    key = stored_key(path)
    if key not in OBJECTS:
        return xml_error(handler, 404, "NoSuchKey", "The specified key does not exist.")
    handler.answer(200, body=OBJECTS[key], content_type="application/octet-stream")
    return True


def setup(server):
    server.add_handler("/s3/", s3)
    server.add_handler("/cos/", cos)
    server.add_handler("/oss/", oss)
    server.add_handler("/azure/", azure)
    server.add_handler("/upyun/", upyun)
    server.add_handler("/qiniu/", qiniu)
