#!/usr/bin/python3
"""connect_proxy.py - an HTTPS proxy (HTTP CONNECT tunnels) for integration tests.

Usage:
  connect_proxy.py --bind 127.0.0.2 --port 3128 --log FILE --ready-file F

Run it inside `isolated`, beside the stand-in platform: a client with
https_proxy=http://127.0.0.2:3128 then reaches the platform only through
it. Each CONNECT is answered "200 Connection established" with one header
line of its own (as real proxies do), and the bytes are passed both ways
unchanged, so TLS runs end to end between client and platform. Any other
method gets 405.

Log: one JSON line per CONNECT, written before the tunnel opens:
  {"target": "host:port", "headers": {lower-case names: values}}
The target host is resolved through the namespace's /etc/hosts.

--ready-file F: written (holding the port) once the proxy listens.
"""

import argparse
import json
import socket
import sys
import threading

from platform_server import write_atomically

MAX_HEAD = 65536


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None, b""
        data += chunk
        if len(data) > MAX_HEAD:
            return None, b""
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


def pump(src, dst):
    try:
        while True:
            chunk = src.recv(65536)
            if not chunk:
                break
            dst.sendall(chunk)
    except OSError:
        pass
    finally:
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class Proxy:
    def __init__(self, log_path):
        self.log_path = log_path
        self.lock = threading.Lock()

    def log(self, entry):
        with self.lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def serve(self, conn):
        with conn:
            head, rest = read_head(conn)
            if head is None:
                return
            lines = head.split("\r\n")
            parts = lines[0].split(" ")
            headers = {}
            for line in lines[1:]:
                name, _, value = line.partition(":")
                headers[name.strip().lower()] = value.strip()
            if len(parts) != 3 or parts[0] != "CONNECT":
                conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                return
            target = parts[1]
            self.log({"target": target, "headers": headers})
            host, _, port = target.rpartition(":")
            try:
                upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
            except (OSError, ValueError):
                conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                return
            with upstream:
                upstream.settimeout(None)
                conn.sendall(b"HTTP/1.1 200 Connection established\r\nProxy-Agent: kvtest-proxy\r\n\r\n")
                if rest:
                    upstream.sendall(rest)
                back = threading.Thread(target=pump, args=(upstream, conn), daemon=True)
                back.start()
                pump(conn, upstream)
                back.join()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bind", default="127.0.0.2")
    ap.add_argument("--port", type=int, default=3128)
    ap.add_argument("--log", required=True)
    ap.add_argument("--ready-file")
    args = ap.parse_args()

    proxy = Proxy(args.log)
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((args.bind, args.port))
    sock.listen(64)
    if args.ready_file:
        write_atomically(args.ready_file, str(sock.getsockname()[1]).encode())
    while True:
        conn, _ = sock.accept()
        threading.Thread(target=proxy.serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
