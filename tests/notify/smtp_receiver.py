#!/usr/bin/python3
"""An SMTP server for the notification tests (Debian's python3-aiosmtpd), on 127.0.0.1.

Usage: smtp_receiver.py PORT RECORD [CERT KEY]

Every message accepted is appended to RECORD as one JSON line: envelope sender and recipients,
the headers and the plain-text body as Python's e-mail library decodes them, and the raw message. With CERT and KEY it offers STARTTLS with that certificate.
Prints "ready" once it listens.
"""
import email
import email.policy
import json
import ssl
import sys
import threading

from aiosmtpd.controller import Controller

port, record_path = int(sys.argv[1]), sys.argv[2]
lock = threading.Lock()


class Recorder:
    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.content, policy=email.policy.default)
        body = message.get_body(preferencelist=("plain",))
        entry = {"from": envelope.mail_from, "to": envelope.rcpt_tos,
                 "headers": {k: str(v) for k, v in message.items()},
                 "text": body.get_content() if body else None,
                 "data": envelope.content.decode("utf-8", "replace")}
        with lock, open(record_path, "a") as f:
            f.write(json.dumps(entry) + "\n")
        return "250 OK"


options = {}
if len(sys.argv) > 4:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    options["tls_context"] = context

controller = Controller(Recorder(), hostname="127.0.0.1", port=port, **options)
controller.start()
print("ready", flush=True)
threading.Event().wait()
