#!/usr/bin/env python3
"""Serves a built site on 127.0.0.1 and loads every page reachable from index.html in headless
Chromium (driven over the DevTools protocol). Prints one problem per line and exits 1 when there
is any: a same-origin request that failed, a same-origin link to nothing, an image without a
natural width. Requests to other hosts (script CDNs) are ignored.

Usage: site_crawl.py SITE_FOLDER
"""
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

import websocket


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    site = os.path.abspath(sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    origin = "http://127.0.0.1:%d" % server.server_address[1]
    profile = tempfile.mkdtemp(prefix="site-crawl-")
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    browser = subprocess.Popen(
        [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--remote-debugging-port=0",
         "--user-data-dir=" + profile, "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    problems = []
    try:
        port_file = os.path.join(profile, "DevToolsActivePort")
        for _ in range(300):
            if os.path.exists(port_file) and open(port_file).read().count("\n") >= 1:
                break
            time.sleep(0.1)
        port = int(open(port_file).read().split("\n")[0])
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json" % port))
        page = next(t for t in targets if t["type"] == "page")
        ws = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=30)
        counter = [0]
        events = []

        def call(method, **params):
            counter[0] += 1
            ident = counter[0]
            ws.send(json.dumps({"id": ident, "method": method, "params": params}))
            while True:
                message = json.loads(ws.recv())
                if message.get("id") == ident:
                    return message.get("result", {})
                events.append(message)

        call("Network.enable")
        call("Page.enable")
        seen = set()
        queue = [origin + "/index.html"]
        while queue:
            url = queue.pop(0)
            if url in seen:
                continue
            seen.add(url)
            events.clear()
            call("Page.navigate", url=url)
            deadline = time.time() + 20
            while time.time() < deadline:
                if any(e.get("method") == "Page.loadEventFired" for e in events):
                    break
                ws.settimeout(max(0.1, deadline - time.time()))
                try:
                    events.append(json.loads(ws.recv()))
                except websocket.WebSocketTimeoutException:
                    break
            time.sleep(0.2)
            requests = {}
            for event in events:
                params = event.get("params", {})
                if event.get("method") == "Network.requestWillBeSent":
                    requests[params["requestId"]] = params["request"]["url"]
                elif event.get("method") == "Network.responseReceived":
                    response = params["response"]
                    if response["url"].startswith(origin) and response["status"] >= 400:
                        problems.append("%s: %s answered %d" % (url, response["url"], response["status"]))
                elif event.get("method") == "Network.loadingFailed":
                    failed = requests.get(params["requestId"], "")
                    if failed.startswith(origin) and not params.get("canceled"):
                        problems.append("%s: %s failed (%s)" % (url, failed, params.get("errorText")))
            result = call("Runtime.evaluate", returnByValue=True, expression="""JSON.stringify({
                links: Array.from(document.querySelectorAll('a[href]')).map(a => a.href),
                images: Array.from(document.images).filter(i => i.src.startsWith(location.origin))
                    .map(i => [i.src, i.naturalWidth])})""")
            found = json.loads(result["result"]["value"])
            for src, width in found["images"]:
                if not width:
                    problems.append("%s: image %s has no natural width" % (url, src))
            for link in found["links"]:
                target = urllib.parse.urldefrag(link)[0]
                if not target.startswith(origin):
                    continue
                path = urllib.parse.unquote(urllib.parse.urlparse(target).path)
                local = os.path.join(site, path.lstrip("/"))
                if path.endswith("/"):
                    local = os.path.join(local, "index.html")
                if not os.path.exists(local):
                    problems.append("%s: link to missing %s" % (url, target))
                elif local.endswith(".html"):
                    queue.append(target if not path.endswith("/") else target + "index.html")
        ws.close()
        print("pages: %d" % len(seen))
    finally:
        browser.terminate()
        try:
            browser.wait(10)
        except subprocess.TimeoutExpired:
            browser.kill()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
