#!/usr/bin/python3
"""A webhook receiver for the notification tests, on 127.0.0.1.

Usage: http_receiver.py PORT RECORD MODE_FILE

Every request is appended to RECORD as one JSON line (arrival on the monotonic clock in
seconds, method, path, headers, body as text, the mode it met).
The answer depends on the first word of MODE_FILE, read at each request:
  ok      200
  refuse  503 (a server that fails for now)
  reject  400 (a server that refuses the message for good)
  stall   the request is read and recorded, and never answered
Prints "ready" once it listens.
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

port, record_path, mode_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        try:
            with open(mode_path) as f:
                mode = (f.read().split() or ["ok"])[0]
        except OSError:
            mode = "ok"
        entry = {"time": time.monotonic(), "method": self.command, "path": self.path,
                 "headers": {k: v for k, v in self.headers.items()}, "body": body, "mode": mode}
        with lock, open(record_path, "a") as f:
            f.write(json.dumps(entry) + "\n")
        if mode == "stall":
            while True:
                time.sleep(3600)
        status = {"refuse": 503, "reject": 400}.get(mode, 200)
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()


server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
server.daemon_threads = True
print("ready", flush=True)
server.serve_forever()
