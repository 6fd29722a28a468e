#!/usr/bin/env python3
"""A small HTTPS file server for the update check's tests.

Serves ROOT on 127.0.0.1 (a free port), with CERT and KEY. Prints the port
on stdout once listening, logs every requested path on stderr, and stops by
itself after LIFETIME seconds or when its standard input closes.

Usage: https_server.py ROOT CERT KEY [LIFETIME]
"""
import http.server
import os
import ssl
import sys
import threading


def main():
    root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
    lifetime = float(sys.argv[4]) if len(sys.argv) > 4 else 120.0

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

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
