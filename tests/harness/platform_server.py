#!/usr/bin/python3
"""platform_server.py - the stand-in platform for integration tests.

Usage:
  platform_server.py [--port 443] [--bind 127.0.0.1] (--cert C --key K | --plain)
                     [--script FILE] [--log FILE] [--pages DIR]
                     [--results DIR] [--ready-file F]

A threaded https server (plain http with --plain). Run it inside `isolated`
with --cert "$KV_TEST_CERT" --key "$KV_TEST_KEY" to serve the platform's hosts.

Script file (JSON, re-read on every request, so a test may rewrite it between
requests; a missing or unreadable file means "no routes"):
  {"routes": [
     {"method": "POST",              # optional; "*" or absent = any method
      "path": "/api/auth/refresh",   # path without query, or exact "path?query"
      "host": "app.kolva.example",   # optional; compared without port
      "status": 200,                 # default 200
      "headers": {"Set-Cookie": ["a=1", "b=2"], "X-Y": "z"},   # str or list
      "body": "text" | {"json": ...},# text body, or a JSON document
      "file": "page.html",           # or a file (relative to --pages DIR)
      "stall_head_s": 0,             # sleep before the status line
      "stall_body_s": 0,             # send the head, then sleep before body
      "after_result": "name",        # hold the answer until result <name> is in
      "times": 2}                    # answer this many times, then fall through
  ]}
  The first matching route wins. "times" counts survive re-reading the script
  for as long as the route's text stays the same. "after_result" lets a test
  order a page's report before a navigation away from that page: the next
  page is not answered (so the old one is not replaced) until the report is
  stored, or 120 s have passed.

Requests no route answers: the file under --pages DIR for the path ("/" and
directories -> index.html), else 404.

Log (--log FILE): one JSON line per request, written before it is answered:
  {"method", "path", "query", "host", "headers": {lower-case names}, "body"}

Results: POST /__result/<name> stores the request body in
<results dir>/<name> (default <log dir>/results; written to a temporary file,
then renamed) and answers 204 with Access-Control-Allow-Origin: *, so pages
of any origin can report; OPTIONS preflights to it are answered too.
<name> is limited to [A-Za-z0-9._-] (no leading dot).

--ready-file F: written (atomically, holding the port number) once the
server listens; --port 0 picks a free port.
"""

import argparse
import http.server
import json
import mimetypes
import os
import re
import socket
import ssl
import sys
import tempfile
import threading
import time
import urllib.parse

RESULT_PREFIX = "/__result/"
RESULT_NAME = re.compile(r"^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$")

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".htm": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".txt": "text/plain; charset=utf-8",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".wasm": "application/wasm",
}


def content_type_for(path):
    ext = os.path.splitext(path)[1].lower()
    if not ext:
        # Extension-less pages stand for the platform's own addresses
        # ("/app/plotweaver"), which are web pages.
        return TYPES[".html"]
    if ext in TYPES:
        return TYPES[ext]
    guessed, _ = mimetypes.guess_type(path)
    return guessed or "application/octet-stream"


def write_atomically(path, data):
    directory = os.path.dirname(path) or "."
    os.makedirs(directory, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=directory, prefix=".tmp-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


class State:
    def __init__(self, args):
        self.args = args
        self.log_lock = threading.Lock()
        self.count_lock = threading.Lock()
        self.counts = {}
        self.results_stored = threading.Condition()
        if args.results:
            self.results_dir = args.results
        elif args.log:
            self.results_dir = os.path.join(os.path.dirname(os.path.abspath(args.log)), "results")
        else:
            self.results_dir = os.path.join(os.getcwd(), "results")

    def routes(self):
        if not self.args.script:
            return []
        try:
            with open(self.args.script, "rb") as f:
                script = json.load(f)
        except FileNotFoundError:
            return []
        except (OSError, ValueError) as e:
            print(f"platform_server: cannot read script: {e}", file=sys.stderr)
            return []
        routes = script.get("routes", []) if isinstance(script, dict) else []
        return [r for r in routes if isinstance(r, dict)]

    def log(self, entry):
        if not self.args.log:
            return
        line = json.dumps(entry, ensure_ascii=False) + "\n"
        with self.log_lock:
            with open(self.args.log, "a", encoding="utf-8") as f:
                f.write(line)

    def store_result(self, name, body):
        with self.results_stored:
            write_atomically(os.path.join(self.results_dir, name), body)
            self.results_stored.notify_all()

    def wait_for_result(self, name, limit_s=120.0):
        path = os.path.join(self.results_dir, name)
        with self.results_stored:
            self.results_stored.wait_for(lambda: os.path.exists(path), timeout=limit_s)

    def take(self, route):
        """Counts one use of a route; False once its "times" are used up."""
        times = route.get("times")
        if times is None:
            return True
        key = json.dumps(route, sort_keys=True)
        with self.count_lock:
            used = self.counts.get(key, 0)
            if used >= int(times):
                return False
            self.counts[key] = used + 1
            return True


def route_matches(route, method, path, query, host):
    want_method = route.get("method", "*")
    if want_method not in ("*", None) and want_method.upper() != method:
        return False
    want_path = route.get("path")
    if want_path is None:
        return False
    if "?" in want_path:
        if want_path != (path + "?" + query):
            return False
    elif want_path != path:
        return False
    want_host = route.get("host")
    if want_host:
        want = want_host.lower()
        if want != host and want.split(":")[0] != host:
            return False
    return True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KolvaTestPlatform/1"
    timeout = 120  # idle keep-alive connections
    state = None  # set by main()
    tls = None

    def setup(self):
        # The TLS handshake happens here, on the connection's own thread, so a
        # slow or broken client never holds up accept().
        if self.tls is not None:
            self.request.settimeout(30)
            self.request = self.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, fmt, *args):
        if os.environ.get("KV_SERVER_VERBOSE"):
            super().log_message(fmt, *args)

    # -- request parsing ----------------------------------------------------
    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            chunks = []
            while True:
                size_line = self.rfile.readline(65537)
                size = int(size_line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(65537) not in (b"\r\n", b"\n", b""):
                        pass
                    break
                chunks.append(self.rfile.read(size))
                self.rfile.readline(65537)
            return b"".join(chunks)
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def handle_any(self):
        method = self.command.upper()
        parsed = urllib.parse.urlsplit(self.path)
        path = parsed.path or "/"
        query = parsed.query
        host = (self.headers.get("Host") or "").strip().lower()
        if host.startswith("["):
            host = host.split("]")[0] + "]"
        else:
            host = host.split(":")[0]
        body = self.read_body()
        headers = {}
        for name, value in self.headers.items():
            name = name.lower()
            headers[name] = value if name not in headers else headers[name] + ", " + value
        self.state.log({
            "method": method,
            "path": path,
            "query": query,
            "host": host,
            "headers": headers,
            "body": body.decode("utf-8", errors="replace"),
        })

        if path.startswith(RESULT_PREFIX):
            self.answer_result(method, path[len(RESULT_PREFIX):], body)
            return

        for route in self.state.routes():
            if route_matches(route, method, path, query, host) and self.state.take(route):
                self.answer_route(route, method)
                return
        self.answer_page(method, path)

    # -- answers --------------------------------------------------------------
    def send(self, status, headers, body, method, stall_head=0.0, stall_body=0.0):
        if stall_head > 0:
            time.sleep(stall_head)
        self.send_response(status)
        have = {k.lower() for k, _ in headers}
        for name, value in headers:
            self.send_header(name, value)
        if "content-length" not in have:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.flush()
        if stall_body > 0:
            time.sleep(stall_body)
        if method != "HEAD" and body:
            self.wfile.write(body)
        self.wfile.flush()

    def answer_result(self, method, name, body):
        cors = [
            ("Access-Control-Allow-Origin", "*"),
            ("Access-Control-Allow-Methods", "POST, OPTIONS"),
            ("Access-Control-Allow-Headers",
             self.headers.get("Access-Control-Request-Headers") or "Content-Type"),
            ("Access-Control-Max-Age", "600"),
        ]
        if not RESULT_NAME.match(name):
            self.send(400, cors + [("Content-Type", "text/plain")], b"bad result name\n", method)
            return
        if method == "OPTIONS":
            self.send(204, cors, b"", method)
            return
        if method != "POST":
            self.send(405, cors + [("Allow", "POST, OPTIONS")], b"", method)
            return
        self.state.store_result(name, body)
        self.send(204, cors, b"", method)

    def answer_route(self, route, method):
        if route.get("after_result"):
            self.state.wait_for_result(str(route["after_result"]))
        headers = []
        for name, value in (route.get("headers") or {}).items():
            for v in (value if isinstance(value, list) else [value]):
                headers.append((name, str(v)))
        have = {k.lower() for k, _ in headers}
        body = route.get("body")
        if route.get("file"):
            file_path = route["file"]
            if self.state.args.pages and not os.path.isabs(file_path):
                file_path = os.path.join(self.state.args.pages, file_path)
            try:
                with open(file_path, "rb") as f:
                    data = f.read()
            except OSError as e:
                # A broken script should say so, not look like a network fault.
                self.send(500, [("Content-Type", "text/plain; charset=utf-8")],
                          f"route file unreadable: {e}\n".encode(), method)
                return
            ctype = content_type_for(file_path)
        elif isinstance(body, dict) and "json" in body:
            data = json.dumps(body["json"]).encode()
            ctype = "application/json"
        elif body is None:
            data = b""
            ctype = "text/plain; charset=utf-8"
        else:
            data = str(body).encode()
            ctype = "text/plain; charset=utf-8"
        if "content-type" not in have and data:
            headers.append(("Content-Type", ctype))
        self.send(int(route.get("status", 200)), headers, data, method,
                  float(route.get("stall_head_s", 0) or 0),
                  float(route.get("stall_body_s", 0) or 0))

    def answer_page(self, method, path):
        pages = self.state.args.pages
        if pages and method in ("GET", "HEAD"):
            root = os.path.realpath(pages)
            rel = urllib.parse.unquote(path).lstrip("/")
            full = os.path.realpath(os.path.join(root, rel))
            if full == root or full.startswith(root + os.sep):
                if os.path.isdir(full):
                    full = os.path.join(full, "index.html")
                if os.path.isfile(full):
                    with open(full, "rb") as f:
                        data = f.read()
                    self.send(200, [("Content-Type", content_type_for(full)),
                                    ("Cache-Control", "no-store")], data, method)
                    return
        self.send(404, [("Content-Type", "text/plain; charset=utf-8")], b"not found\n", method)

    def do_GET(self):
        self.handle_any()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = do_GET


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def handle_error(self, request, client_address):
        # Clients that hang up mid-answer (stall tests do it on purpose) are
        # normal here; anything else is worth a line.
        exc = sys.exc_info()[1]
        if isinstance(exc, (ConnectionError, ssl.SSLError, socket.timeout, TimeoutError)):
            return
        super().handle_error(request, client_address)


def main(argv=None):
    p = argparse.ArgumentParser(description="stand-in platform server")
    p.add_argument("--port", type=int, default=443)
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--plain", action="store_true", help="serve plain http")
    p.add_argument("--script")
    p.add_argument("--log")
    p.add_argument("--pages")
    p.add_argument("--results", help="results directory (default <log dir>/results)")
    p.add_argument("--ready-file")
    args = p.parse_args(argv)

    Handler.state = State(args)
    if not args.plain:
        if not (args.cert and args.key):
            p.error("--cert and --key are needed unless --plain")
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        ctx.set_alpn_protocols(["http/1.1"])
        Handler.tls = ctx

    server = Server((args.bind, args.port), Handler)
    port = server.server_address[1]
    if args.ready_file:
        write_atomically(args.ready_file, f"{port}\n".encode())
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


def _stop_on_term(*_):
    raise KeyboardInterrupt


if __name__ == "__main__":
    import signal
    signal.signal(signal.SIGTERM, _stop_on_term)
    sys.exit(main())
