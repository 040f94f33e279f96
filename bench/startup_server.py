#!/usr/bin/env python3
"""A loopback stand-in for lumo-server while bench/startup measures memory:
the wordbook's 200 words (the most the server lists), no cards due, and an
empty object for anything else. Logs "METHOD PATH" per request.

    startup_server.py PORT LOGFILE
"""
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STEMS = ["sustain", "commut", "thorough", "eager", "reluct", "opportun", "resili", "meticul",
         "dilig", "gener", "abund", "cautio", "curio", "deliber", "elabor", "fragil"]
MEANINGS = ["bền vững", "đi làm hằng ngày", "kỹ lưỡng", "háo hức", "miễn cưỡng", "cơ hội",
            "kiên cường", "tỉ mỉ", "chăm chỉ", "hào phóng", "dồi dào", "thận trọng",
            "tò mò", "cố ý", "công phu", "mong manh"]
WORDS = [{"id": i + 1, "term": f"{STEMS[i % 16]}ation {i}", "ipa": f"/wɜːd {i}/",
          "meaningVi": f"{MEANINGS[i % 16]}, nghĩa thứ {i} của từ này"} for i in range(200)]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def _answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        path = self.path.split("?")[0]
        with open(sys.argv[2], "a") as log:
            log.write(f"{self.command} {path}\n")
        if path == "/v1/vocab":
            body = {"items": WORDS}
        elif path == "/v1/srs/due":
            body = {"cards": []}
        else:
            body = {}
        data = json.dumps(body, ensure_ascii=False).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = _answer

    def log_message(self, *args):
        pass


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A timed start ends mid-request: its connection resets. Not news.
        pass


Server(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
