#!/usr/bin/env python3
"""A scripted TCP peer for the network tests: sends exactly the bytes it is
told to, when it is told to, and records what it receives.

  peer.py --actions JSON [--record FILE] [--connect PORT] [--lifetime SECONDS]
          [--tls CERTIFICATE KEY]

JSON is a list of scripts, one per connection in turn (the last one serves
every later connection). A script is a list of actions:
  ["send", TEXT]            the text's characters as bytes (latin-1)
  ["send", TEXT, COUNT]     the text COUNT times
  ["trickle", TEXT, SECS]   the same one byte at a time, SECS apart
  ["sleep", SECS]
  ["request"]               read a request head (to the empty line) and its
                            Content-Length body, and record them
  ["line"]                  read one line (to LF) and record it
  ["echo"]                  read one line and send it back
  ["drain"]                 read until the other side closes, and record it
  ["close"]
As a server it listens on 127.0.0.1, prints its port and serves each
connection in a thread of its own; with --connect it connects to that port, runs the
first script and ends. It ends by itself after the lifetime (30 s).
With --tls the server speaks TLS with that certificate; what it records is what
came through TLS. Its close sends no close_notify.
"""
import argparse
import json
import socket
import ssl
import sys
import threading
import time


class Conn:
    def __init__(self, sock, record):
        self.sock = sock
        self.record = record
        self.pending = b""

    lock = threading.Lock()

    def keep(self, data):
        if self.record and data:
            with Conn.lock, open(self.record, "ab") as f:
                f.write(data)

    def fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError
        self.pending += data

    def until(self, marker):
        while marker not in self.pending:
            self.fill()
        end = self.pending.index(marker) + len(marker)
        data, self.pending = self.pending[:end], self.pending[end:]
        return data

    def exactly(self, count):
        while len(self.pending) < count:
            self.fill()
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def run(self, script):
        for action in script:
            kind = action[0]
            if kind == "send":
                count = action[2] if len(action) > 2 else 1
                self.sock.sendall(action[1].encode("latin-1") * count)
            elif kind == "trickle":
                for ch in action[1].encode("latin-1"):
                    self.sock.sendall(bytes([ch]))
                    time.sleep(action[2])
            elif kind == "sleep":
                time.sleep(action[1])
            elif kind == "request":
                head = self.until(b"\r\n\r\n")
                length = 0
                for line in head.split(b"\r\n"):
                    if line.lower().startswith(b"content-length:"):
                        length = int(line.split(b":", 1)[1])
                self.keep(head + self.exactly(length))
            elif kind == "line":
                self.keep(self.until(b"\n"))
            elif kind == "echo":
                self.sock.sendall(self.until(b"\n"))
            elif kind == "drain":
                data = self.pending
                while True:
                    more = self.sock.recv(65536)
                    if not more:
                        break
                    data += more
                self.pending = b""
                self.keep(data)
            elif kind == "close":
                break
        self.sock.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--actions", required=True)
    parser.add_argument("--record")
    parser.add_argument("--connect", type=int)
    parser.add_argument("--lifetime", type=float, default=30)
    parser.add_argument("--tls", nargs=2)
    args = parser.parse_args()
    context = None
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*args.tls)
    scripts = json.loads(args.actions)
    timer = threading.Timer(args.lifetime, lambda: __import__("os")._exit(3))
    timer.daemon = True
    timer.start()

    def serve(sock, script):
        try:
            if context:
                sock = context.wrap_socket(sock, server_side=True)
            Conn(sock, args.record).run(script)
        except (EOFError, OSError):
            sock.close()

    if args.connect:
        serve(socket.create_connection(("127.0.0.1", args.connect)), scripts[0])
        return
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    turn = 0
    while True:
        sock, _ = listener.accept()
        script = scripts[min(turn, len(scripts) - 1)]
        threading.Thread(target=serve, args=(sock, script), daemon=True).start()
        turn += 1


if __name__ == "__main__":
    sys.exit(main())
