#!/usr/bin/env python3
"""A stand-in for a local desktop-search service, for the tests.

Listens on 127.0.0.1 on a free port, prints that port on the first line of
stdout, logs the target of every request (one line each) to --log and answers
every GET with the same reply:

  --body FILE            the body (empty when not given)
  --status N             the status code (200)
  --framing length|chunked|close
                         how the body is framed: Content-Length, chunks, or
                         the end of the connection
  --raw FILE             send FILE's bytes as the whole reply instead, then close

It ends when its stdin closes, so it never outlives the test that started it.
"""
import argparse
import http.server
import os
import sys
import threading


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--body")
    ap.add_argument("--status", type=int, default=200)
    ap.add_argument("--framing", choices=["length", "chunked", "close"], default="length")
    ap.add_argument("--raw")
    args = ap.parse_args()

    def read(path):
        if not path:
            return b""
        with open(path, "rb") as f:
            return f.read()

    body = read(args.body)
    raw = read(args.raw)
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def do_GET(self):
            with log_lock, open(args.log, "ab") as f:
                f.write(self.path.encode("latin-1", "replace") + b"\n")
            if args.raw:
                self.wfile.write(raw)
                self.close_connection = True
                return
            self.send_response(args.status)
            self.send_header("Content-Type", "text/xml")
            if args.framing == "length":
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            elif args.framing == "chunked":
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                # Small chunks, one with an extension, so a reply spans many.
                step = 7
                for i in range(0, len(body), step):
                    piece = body[i:i + step]
                    ext = b";note=x" if i == 0 else b""
                    self.wfile.write(b"%X%s\r\n%s\r\n" % (len(piece), ext, piece))
                self.wfile.write(b"0\r\n\r\n")
            else:
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)
                self.close_connection = True

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)

    def watch_stdin():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
