#!/usr/bin/env python3
"""An SMTP server for the mail tests, made of aiosmtpd: accepts every
message, records what it received and delivers it into a Maildir.

  smtp_sink.py --record FILE [--maildir DIR] [--reject ADDR]... [--forward ADDR]...
               [--multiline] [--long-lines] [--lifetime SECONDS]

It listens on 127.0.0.1, prints its port and ends by itself after the
lifetime (60 s). Each message accepted adds one JSON line to the record:
{"from": ..., "to": [...], "data": ...}, the data as received after the
dot-unstuffing of SMTP, in latin-1 so that every byte survives. With a
Maildir, the message also goes into its new/ folder, lines ending in LF as
Maildir files do. RCPT TO of a rejected address gets 550, of a forwarded one
251; with --multiline the reply to MAIL FROM spans two lines. With
--long-lines it takes data lines of any length up to 16 MB, not only the
1000 bytes of RFC 5321.
"""
import argparse
import asyncio
import json
import os
import socket
import sys
import threading
import time

from aiosmtpd.smtp import SMTP


class Handler:
    def __init__(self, args):
        self.args = args
        self.count = 0

    async def handle_MAIL(self, server, session, envelope, address, options):
        envelope.mail_from = address
        if self.args.multiline:
            return "250-Sender accepted\r\n250 OK"
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        if address in self.args.reject:
            return "550 No such user here"
        envelope.rcpt_tos.append(address)
        if address in self.args.forward:
            return "251 User not local; will forward"
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        data = envelope.original_content
        with open(self.args.record, "a", encoding="utf-8") as f:
            f.write(json.dumps({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                                "data": data.decode("latin-1")}) + "\n")
        if self.args.maildir:
            self.count += 1
            # Dovecot numbers new messages in the order of their names.
            name = "%010d.%08d_%06d.sink" % (time.time(), os.getpid(), self.count)
            temporary = os.path.join(self.args.maildir, "tmp", name)
            with open(temporary, "wb") as f:
                f.write(data.replace(b"\r\n", b"\n"))
            os.chmod(temporary, 0o666)
            os.rename(temporary, os.path.join(self.args.maildir, "new", name))
        return "250 Message accepted for delivery"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--maildir")
    parser.add_argument("--reject", action="append", default=[])
    parser.add_argument("--forward", action="append", default=[])
    parser.add_argument("--multiline", action="store_true")
    parser.add_argument("--long-lines", action="store_true")
    parser.add_argument("--lifetime", type=float, default=60)
    args = parser.parse_args()
    timer = threading.Timer(args.lifetime, lambda: os._exit(3))
    timer.daemon = True
    timer.start()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    handler = Handler(args)
    server_class = SMTP
    if args.long_lines:
        class LongLineSMTP(SMTP):
            line_length_limit = 16 << 20
        server_class = LongLineSMTP

    async def serve():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(
            lambda: server_class(handler, hostname="sink.test", data_size_limit=None), sock=listener)
        print(listener.getsockname()[1], flush=True)
        async with server:
            await server.serve_forever()

    asyncio.run(serve())


if __name__ == "__main__":
    sys.exit(main())
