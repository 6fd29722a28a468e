#!/usr/bin/env python3
"""A small HTTPS file server for the update check's tests.

Serves ROOT on 127.0.0.1 (a free port), with CERT and KEY. Prints the port
on stdout once listening, logs every requested path on stderr, and stops by
itself after LIFETIME seconds or when its standard input closes.

A file PATH.how beside a served PATH makes the answer misbehave:
  claim N     a Content-Length of N, then bytes until the client leaves
  stream N    no length, N bytes, then the connection closes
  truncate N  a Content-Length of N, then the file (shorter), then it closes
  trickle S   the file one byte every S seconds
  stall S     nothing for S seconds (not even the header), then the file

Usage: https_server.py ROOT CERT KEY [LIFETIME]
"""
import http.server
import os
import ssl
import sys
import threading
import time


def main():
    root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
    lifetime = float(sys.argv[4]) if len(sys.argv) > 4 else 120.0

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def do_GET(self):
            how_file = os.path.join(root, self.path.lstrip("/") + ".how")
            if not os.path.isfile(how_file):
                return super().do_GET()
            with open(how_file) as f:
                how, value = f.read().split()
            path = os.path.join(root, self.path.lstrip("/"))
            body = open(path, "rb").read() if os.path.isfile(path) else b""
            self.log_message("%s", self.path, "200")
            if how == "stall":
                time.sleep(float(value))
            self.close_connection = True
            self.send_response_only(200)
            if how in ("claim", "truncate"):
                self.send_header("Content-Length", value)
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                if how in ("claim", "stream"):
                    left = int(value) if how == "stream" else 1 << 62
                    piece = b"x" * 65536
                    while left > 0:
                        self.wfile.write(piece[:left])
                        left -= len(piece)
                elif how == "truncate":
                    self.wfile.write(body)
                elif how == "trickle":
                    for b in body:
                        self.wfile.write(bytes([b]))
                        self.wfile.flush()
                        time.sleep(float(value))
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError, OSError):
                pass

        def log_message(self, fmt, *args):
            sys.stderr.write("GET %s %s\n" % (self.path, args[1] if len(args) > 1 else ""))
            sys.stderr.flush()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)

    def stop_when_stdin_closes():
        try:
            sys.stdin.read()
        finally:
            server.shutdown()

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    timer = threading.Timer(lifetime, server.shutdown)
    timer.daemon = True
    timer.start()
    print(server.server_address[1], flush=True)
    server.serve_forever()
    timer.cancel()


if __name__ == "__main__":
    main()
