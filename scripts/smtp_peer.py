#!/usr/bin/python3
"""A foreground SMTP server on loopback for the crash report's demo and tests (aiosmtpd, Debian's
python3-aiosmtpd: run it with /usr/bin/python3). AUTH LOGIN and PLAIN for one account, STARTTLS with
the given certificate, every accepted message written to OUTDIR/NNNN.eml after three lines
"X-Test-Mail-From:", "X-Test-Rcpt-To:" and "X-Test-Auth:".

  smtp_peer.py serve --outdir DIR --user crash --cert server.crt --key server.key \\
      [--port 0] [--require-starttls] [--auth-require-tls] [--auth-required] [--data-reply TEXT]
      The password comes from SMTP_PEER_PASSWORD, never the command line. Prints
      "listening on 127.0.0.1:PORT" once it accepts, "stored PATH" per message.
  smtp_peer.py show DIR
      Prints each stored mail's decoded subject and its attachments (name, type, size).
"""
import argparse
import asyncio
import email
import email.policy
import os
import signal
import ssl
import sys


def serve(o):
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

    password = os.environ.get("SMTP_PEER_PASSWORD", "")
    users = {o.user: password} if o.user else {}

    def authenticator(server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword):
            ok = users.get(auth_data.login.decode("utf-8", "replace")) == auth_data.password.decode("utf-8", "replace")
            return AuthResult(success=ok, handled=False, auth_data=auth_data.login.decode("utf-8", "replace"))
        return AuthResult(success=False, handled=False)

    class Handler:
        count = 0

        async def handle_DATA(self, server, session, envelope):
            if o.data_reply:
                return o.data_reply
            Handler.count += 1
            path = os.path.join(o.outdir, "%04d.eml" % Handler.count)
            with open(path + ".part", "wb") as f:
                f.write(("X-Test-Mail-From: %s\r\nX-Test-Rcpt-To: %s\r\nX-Test-Auth: %s\r\n"
                         % (envelope.mail_from, ",".join(envelope.rcpt_tos), session.auth_data)).encode())
                f.write(envelope.original_content)
            os.rename(path + ".part", path)  # a reader never sees half a mail
            print("stored", path, flush=True)
            return "250 OK stored"

    tls = None
    if o.cert:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(o.cert, o.key)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        lambda: SMTP(Handler(), hostname="mail.drovane.example", tls_context=tls,
                     require_starttls=o.require_starttls, auth_required=o.auth_required,
                     auth_require_tls=o.auth_require_tls, authenticator=authenticator, loop=loop),
        "127.0.0.1", o.port))
    port = server.sockets[0].getsockname()[1]
    print("listening on 127.0.0.1:%d" % port, flush=True)
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.add_signal_handler(signal.SIGINT, loop.stop)
    try:
        loop.run_forever()
    finally:
        server.close()


def show(folder):
    names = sorted(n for n in os.listdir(folder) if n.endswith(".eml"))
    if not names:
        print("no mail received")
        return 1
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            message = email.message_from_binary_file(f, policy=email.policy.default)
        print("Subject: %s" % message["Subject"])
        for part in message.iter_attachments():
            body = part.get_payload(decode=True) or b""
            print("Attachment: %s (%s, %d bytes)" % (part.get_filename(), part.get_content_type(), len(body)))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    s = commands.add_parser("serve")
    s.add_argument("--port", type=int, default=0)
    s.add_argument("--outdir", required=True)
    s.add_argument("--user", default="")
    s.add_argument("--cert")
    s.add_argument("--key")
    s.add_argument("--require-starttls", action="store_true")
    s.add_argument("--auth-required", action="store_true")
    s.add_argument("--auth-require-tls", action="store_true")
    s.add_argument("--data-reply", default="", help="answer the end of every message with this, storing nothing")
    v = commands.add_parser("show")
    v.add_argument("folder")
    o = parser.parse_args()
    if o.command == "serve":
        serve(o)
        return 0
    return show(o.folder)


if __name__ == "__main__":
    sys.exit(main())
