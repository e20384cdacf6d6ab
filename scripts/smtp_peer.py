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
  smtp_peer.py demo APP --port N
      For scripts/run.sh --crash-report: a certificate for localhost and 127.0.0.1 from the run's chat CA
      (APP/chat-server/mail.crt and .key, so the "tls_ca_file" the demo names verifies it), the
      crash report's entries of APP/drovane.cf naming 127.0.0.1:N and the account "crash", and its
      password from SMTP_PEER_PASSWORD in APP/user.xml, in clear: the terminal protects it at its start.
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


CRASH_REPORT_ENTRIES = ("crash_report_host", "crash_report_port", "crash_report_sender", "crash_report_recipient",
                        "crash_report_user")


def replace_file(path, text):
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def demo(o):
    import re
    import subprocess
    app = os.path.abspath(o.dir)
    d = os.path.join(app, "chat-server")
    if not os.path.isfile(os.path.join(d, "ca.key")):
        raise SystemExit("smtp_peer.py: no chat CA in %s (scripts/chat_peer_config.py demo makes it)" % d)
    password = os.environ.get("SMTP_PEER_PASSWORD", "")
    if not password:
        raise SystemExit("smtp_peer.py: demo needs the account's password in $SMTP_PEER_PASSWORD")

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", os.path.join(d, "mail.key"))
    os.chmod(os.path.join(d, "mail.key"), 0o600)
    openssl("req", "-new", "-key", os.path.join(d, "mail.key"), "-out", os.path.join(d, "mail.csr"),
            "-subj", "/CN=localhost")
    with open(os.path.join(d, "mail.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"
                "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n")
    openssl("x509", "-req", "-in", os.path.join(d, "mail.csr"), "-CA", os.path.join(d, "ca.crt"),
            "-CAkey", os.path.join(d, "ca.key"), "-CAcreateserial", "-out", os.path.join(d, "mail.crt"),
            "-days", "30", "-extfile", os.path.join(d, "mail.ext"))

    cf = os.path.join(app, "drovane.cf")
    with open(cf, encoding="utf-8") as f:
        lines = [line for line in f.read().splitlines() if line.split("=", 1)[0].strip() not in CRASH_REPORT_ENTRIES
                 and line != "# The crash report's mail server of scripts/run.sh --crash-report."]
    lines += ["# The crash report's mail server of scripts/run.sh --crash-report.",
              "crash_report_host = 127.0.0.1", "crash_report_port = %d" % o.port,
              "crash_report_sender = Drovane Crash <crash@drovane.example>",
              "crash_report_recipient = support@drovane.example", "crash_report_user = crash"]
    replace_file(cf, "\n".join(lines) + "\n")

    user = os.path.join(app, "user.xml")
    with open(user, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"\s*<CrashReportPassword>[^<]*</CrashReportPassword>", "", text)
    escaped = password.replace("&", "&amp;").replace("<", "&lt;")
    text = text.replace("</UserConfig>", "   <CrashReportPassword>%s</CrashReportPassword>\n</UserConfig>" % escaped)
    replace_file(user, text)
    os.chmod(user, 0o600)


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
    m = commands.add_parser("demo")
    m.add_argument("dir")
    m.add_argument("--port", type=int, required=True)
    o = parser.parse_args()
    if o.command == "serve":
        serve(o)
        return 0
    if o.command == "demo":
        demo(o)
        return 0
    return show(o.folder)


if __name__ == "__main__":
    sys.exit(main())
