#!/usr/bin/env python3
"""Plays the service's system accounts (admin, advice) for the tests and the demo.

    service_bot.py --port N --ca CA [--host 127.0.0.1] --domain D --accounts admin,advice
                   [--password-env VAR | --password-file FILE] [--subscribe [ACCOUNT:]JID]...
                   [--reply ACCOUNT:TAG=XML]... [--resource R (default bot)] [--reconnect]
                   [--exit-with-parent]

Each account logs in over verified STARTTLS (the CA, for the domain) with the
password in the environment variable VAR (SERVICE_BOT_PASSWORD unless given),
or in the first line of FILE, which only its owner may read; it gets its
roster and sends its first presence; then "## ready ACCOUNT". With
--reconnect, an account whose connection is lost logs in again (its rules
kept, its subscriptions asked again where the roster lacks them) after 1 s,
then after twice the last wait up to 16 s, until it is back ("## ready
ACCOUNT" again) or the bot ends: a restarted server gets its system accounts
back.
"--subscribe JID" has every account (or the one named before ":") pre-approve
and ask for a subscription to JID; a "subscribe" from anyone is granted (and
asked back while the account is not subscribed to the sender).

Output, UTF-8, one flushed line per event:
    ACCOUNT <- FROM BODY       a message with a body (FROM the full sender)
    ACCOUNT -> TO BODY         a message the bot sent ("!error TEXT" for an error stanza)
    ACCOUNT presence FROM TYPE a presence ("available" without a type)
    ## ready ACCOUNT | ## closed ACCOUNT | ## failed ACCOUNT REASON
    ## retry ACCOUNT SECONDS   with --reconnect: the next login in that many seconds
    ## ok N | ## bad N REASON  the answer to the N-th line on standard input
BODY and TEXT are escaped onto one line: backslash "\\\\", newline "\\n", tab
"\\t", carriage return "\\r"; rules and commands are unescaped the same way.

Replies: a message whose body parses as XML with root tag TAG gets the
account's rule for TAG (none: silence): an XML text, sent back as the body
of a chat message to the sender's full address; "-" silence; "!error TEXT"
an error message stanza; "!unavailable" a presence "unavailable" instead.

Commands on standard input, one a line:
    ACCOUNT reply TAG RULE     set or replace a rule
    ACCOUNT send TO XML        a chat message now
    ACCOUNT error TO TEXT      an error message stanza now
    ACCOUNT presence available|unavailable
    quit                       log every account out and end (as EOF and SIGTERM do)
Every step waits 5 s at most; a lost connection is "## closed ACCOUNT" and
the others go on (or it logs in again, with --reconnect). Standard library only; no credential reaches the output.
"""
import argparse
import ctypes
import os
import re
import select
import signal
import socket
import ssl
import sys
import time
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # nothing written into the sources
import xmpp_probe  # noqa: E402

CLIENT_NS = "{jabber:client}"
ROSTER_NS = "{jabber:iq:roster}"
STANZAS_NS = "urn:ietf:params:xml:ns:xmpp-stanzas"
STREAM_HEADER = ("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>")
STEP_SECONDS = 5
# --reconnect: the first wait after a lost connection, and the longest.
RETRY_FIRST_SECONDS = 1
RETRY_LONGEST_SECONDS = 16

ESCAPES = {"\\": "\\\\", "\n": "\\n", "\t": "\\t", "\r": "\\r"}
UNESCAPES = {"\\": "\\", "n": "\n", "t": "\t", "r": "\r"}


def escape_line(text):
    return "".join(ESCAPES.get(ch, ch) for ch in text)


def unescape_line(text):
    """The inverse of escape_line; a backslash before any other character stays."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in UNESCAPES:
            out.append(UNESCAPES[text[i + 1]])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


class Quit(Exception):
    pass


def emit(*parts):
    try:
        print(*parts, flush=True)
    except BrokenPipeError:
        # The reader is gone: nobody to report to; the accounts log out and the bot ends.
        sys.stdout = open(os.devnull, "w")
        raise Quit()


# What XML 1.0 cannot carry, not even escaped.
NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]")


def checked_text(text):
    if NOT_XML.search(text):
        raise ValueError("a character XML cannot carry in %r" % text)
    return text


def local_name(tag):
    return tag.rsplit("}", 1)[-1]


def body_tag(body):
    """The root tag of the body's XML, or None when it is no XML."""
    try:
        return local_name(ET.fromstring(body.strip()).tag)
    except ET.ParseError:
        return None


def error_stanza(to, text, id_=None):
    idattr = " id=%s" % quoteattr(id_) if id_ else ""
    return ("<message type='error' to=%s%s><error type='cancel'><undefined-condition xmlns='%s'/>"
            "<text xmlns='%s'>%s</text></error></message>" % (quoteattr(to), idattr, STANZAS_NS, STANZAS_NS,
                                                              escape(text)))


class Account:
    """One logged-in system account: its socket, its stream parser, its rules."""

    def __init__(self, name, domain, conn, roster):
        self.name, self.domain, self.conn = name, domain, conn
        self.jid = "%s@%s" % (name, domain)
        self.rules = {}
        self.open = True
        # Logging out: what still arrives is printed, not answered.
        self.closing = False
        # Subscribed to them, or asked: no second "subscribe".
        self.subscribed_to = {jid for jid, sub, _ in roster if sub in ("to", "both")}
        self.parser = ET.XMLPullParser(events=("start", "end"))
        self.parser.feed(STREAM_HEADER)
        self.depth = 0
        self.root = None
        # What the login read beyond its last step belongs to the stream.
        self.pending = conn.buf
        conn.buf = ""

    def fileno(self):
        return self.conn.sock.fileno()

    def write(self, xml):
        self.conn.sock.sendall(xml.encode())

    def subscribe(self, jid, again=False):
        self.write("<presence to=%s type='subscribed'/>" % quoteattr(jid))
        if again or jid not in self.subscribed_to:
            self.subscribed_to.add(jid)
            self.write("<presence to=%s type='subscribe'/>" % quoteattr(jid))

    def send_chat(self, to, body):
        checked_text(to + body)
        self.write("<message type='chat' to=%s><body>%s</body></message>" % (quoteattr(to), escape(body)))
        emit(self.name, "->", to, escape_line(body))

    def send_error(self, to, text, id_=None):
        checked_text(to + text)
        self.write(error_stanza(to, text, id_))
        emit(self.name, "->", to, escape_line("!error " + text))

    def presence(self, available):
        self.write("<presence/>" if available else "<presence type='unavailable'/>")

    def readable(self):
        """Reads what arrived and handles every whole stanza; False once the stream is gone."""
        try:
            data = self.conn.sock.recv(65536)
        except ssl.SSLWantReadError:
            return True
        except OSError:
            return False
        if not data:
            return False
        return self.feed(self.conn.decoder.decode(data))

    def feed(self, text):
        if text:
            self.parser.feed(text)
        for event, element in self.parser.read_events():
            if event == "start":
                self.depth += 1
                if self.depth == 1:
                    self.root = element
                continue
            self.depth -= 1
            if self.depth == 1:
                self.root.remove(element)
                self.stanza(element)
            elif self.depth == 0:
                return False  # the server ended the stream
        return True

    def stanza(self, s):
        kind = local_name(s.tag)
        if kind == "message":
            self.message(s)
        elif kind == "presence":
            self.presence_in(s)
        elif kind == "iq":
            self.iq(s)

    def message(self, s):
        body = s.find(CLIENT_NS + "body")
        if body is None:
            return
        sender = s.get("from", self.domain)
        text = "".join(body.itertext())
        emit(self.name, "<-", sender, escape_line(text))
        # Never an answer to an error: two bots would bounce it forever.
        if s.get("type") == "error" or self.closing:
            return
        tag = body_tag(text)
        rule = self.rules.get(tag) if tag else None
        if rule is None or rule == "-":
            return
        if rule == "!unavailable":
            self.presence(False)
        elif rule == "!error" or rule.startswith("!error "):
            self.send_error(sender, rule[len("!error "):], s.get("id"))
        else:
            self.send_chat(sender, rule)

    def presence_in(self, s):
        sender = s.get("from", self.domain)
        kind = s.get("type", "available")
        emit(self.name, "presence", sender, kind)
        if kind == "subscribe" and not self.closing:
            self.subscribe(sender.split("/", 1)[0])

    def iq(self, s):
        kind, id_, sender = s.get("type"), s.get("id", ""), s.get("from")
        if kind not in ("get", "set") or self.closing:
            return
        to = " to=%s" % quoteattr(sender) if sender else ""
        query = s.find(ROSTER_NS + "query")
        if kind == "set" and query is not None:
            for item in query.iter(ROSTER_NS + "item"):
                jid = item.get("jid", "")
                if item.get("subscription") in ("to", "both") or item.get("ask") == "subscribe":
                    self.subscribed_to.add(jid)
                elif item.get("subscription") in ("none", "from", "remove"):
                    self.subscribed_to.discard(jid)
            self.write("<iq type='result' id=%s%s/>" % (quoteattr(id_), to))
        elif s.find("{urn:xmpp:ping}ping") is not None:
            self.write("<iq type='result' id=%s%s/>" % (quoteattr(id_), to))
        else:
            self.write("<iq type='error' id=%s%s><error type='cancel'><service-unavailable xmlns='%s'/></error></iq>"
                       % (quoteattr(id_), to, STANZAS_NS))

    def logout(self):
        """Unavailable, then the stream's end; waits up to a step for the server's."""
        if not self.open:
            return
        self.open = False
        self.closing = True
        try:
            self.presence(False)
            self.write("</stream:stream>")
            end = time.monotonic() + STEP_SECONDS
            while time.monotonic() < end:
                ready = self.conn.sock.pending() or select.select([self.conn.sock], [], [], end - time.monotonic())[0]
                if not ready or not self.readable():
                    break
        except (OSError, Quit):
            pass
        finally:
            try:
                self.conn.sock.close()
            except OSError:
                pass


def read_password_file(path):
    """(password, reason): the file's first line, or "" and why not."""
    try:
        with open(path, "rb") as f:
            if os.fstat(f.fileno()).st_mode & 0o077:
                return "", "%s may be read by others than its owner" % path
            first = f.read(4096).decode("utf-8", errors="replace").splitlines()
    except OSError as e:
        return "", "cannot read the password file: %s" % e.strerror
    password = first[0].strip() if first else ""
    return password, "" if password else "no password in %s" % path


def parse_reply(text):
    """ACCOUNT:TAG=XML into (account, tag, rule)."""
    account, sep, rest = text.partition(":")
    tag, sep2, rule = rest.partition("=")
    if not sep or not sep2 or not account or not tag:
        raise ValueError("a reply is ACCOUNT:TAG=XML, not %r" % text)
    return account, tag, checked_text(unescape_line(rule))


class Bot:
    def __init__(self, accounts, relogin=None):
        self.accounts = {a.name: a for a in accounts}
        self.stdin = b""
        self.line = 0
        self.stdin_open = True
        # relogin(name, rules) -> a new Account, or raises; None: a lost account stays closed.
        self.relogin = relogin
        self.retries = {}  # name -> (monotonic time of the next login, the wait before it)

    def close(self, account):
        if account.open:
            account.open = False
            try:
                account.conn.sock.close()
            except OSError:
                pass
            emit("##", "closed", account.name)
            if self.relogin is not None:
                self.schedule(account.name, RETRY_FIRST_SECONDS)

    def schedule(self, name, wait):
        self.retries[name] = (time.monotonic() + wait, wait)
        emit("##", "retry", name, wait)

    def retry_due(self):
        """Logs in again each account whose wait is over; a failure waits twice as long."""
        now = time.monotonic()
        for name, (due, wait) in list(self.retries.items()):
            if due > now:
                continue
            del self.retries[name]
            try:
                account = self.relogin(name, self.accounts[name].rules)
            except (OSError, ssl.SSLError, xmpp_probe.ProbeError, ET.ParseError) as e:
                emit("##", "failed", name, escape_line(str(e)))
                self.schedule(name, min(wait * 2, RETRY_LONGEST_SECONDS))
                continue
            self.accounts[name] = account
            if not account.feed(account.pending):
                self.close(account)
                continue
            emit("##", "ready", name)

    def next_retry(self):
        """Seconds until the next due login, or None when none waits."""
        if not self.retries:
            return None
        return max(0.0, min(due for due, _ in self.retries.values()) - time.monotonic())

    def command(self, line):
        """One control line: None when done, else the reason it was refused. Raises Quit."""
        words = line.split(" ", 3)
        if words == ["quit"]:
            raise Quit()
        if len(words) < 3:
            return "no command in %r" % line
        account = self.accounts.get(words[0])
        if account is None:
            return "no account %s" % words[0]
        if not account.open:
            return "%s is closed" % account.name
        verb = words[1]
        if verb == "presence" and len(words) == 3 and words[2] in ("available", "unavailable"):
            account.presence(words[2] == "available")
        elif verb == "reply" and len(words) == 4:
            account.rules[words[2]] = checked_text(unescape_line(words[3]))
        elif verb == "send" and len(words) == 4:
            account.send_chat(words[2], unescape_line(words[3]))
        elif verb == "error" and len(words) == 4:
            account.send_error(words[2], unescape_line(words[3]))
        else:
            return "unknown command %r" % " ".join(words[1:2])
        return None

    def stdin_readable(self):
        data = os.read(0, 65536)
        if not data:
            self.stdin_open = False
            raise Quit()
        self.stdin += data
        while b"\n" in self.stdin:
            raw, self.stdin = self.stdin.split(b"\n", 1)
            self.line += 1
            line = raw.decode("utf-8", errors="replace").rstrip("\r")
            try:
                reason = self.command(line)
            except ValueError as e:
                reason = str(e)
            except OSError as e:
                reason = "not sent: %s" % e
            if reason is None:
                emit("##", "ok", self.line)
            else:
                emit("##", "bad", self.line, escape_line(reason))

    def run(self, wakeup):
        for account in self.accounts.values():
            if not account.feed(account.pending):
                self.close(account)
        try:
            while True:
                live = [a for a in self.accounts.values() if a.open]
                # TLS may hold decrypted bytes the socket no longer shows.
                ready = [a for a in live if a.conn.sock.pending()]
                if not ready:
                    fds = live + [wakeup] + ([0] if self.stdin_open else [])
                    ready = select.select(fds, [], [], self.next_retry())[0]
                if wakeup in ready:
                    os.read(wakeup, 512)
                    raise Quit()
                if 0 in ready:
                    self.stdin_readable()
                for account in ready:
                    if isinstance(account, Account) and account.open:
                        try:
                            still = account.readable()
                        except OSError:
                            still = False
                        if not still:
                            self.close(account)
                self.retry_due()
        except Quit:
            pass
        finally:
            for account in self.accounts.values():
                account.logout()


def main():
    a = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    a.add_argument("--host", default="127.0.0.1")
    a.add_argument("--port", type=int, required=True)
    a.add_argument("--ca", required=True)
    a.add_argument("--domain", required=True)
    a.add_argument("--accounts", default="admin,advice")
    a.add_argument("--resource", default="bot")
    a.add_argument("--password-env", default="SERVICE_BOT_PASSWORD")
    a.add_argument("--password-file", help="the password's file (mode 0600), in place of the environment")
    a.add_argument("--reconnect", action="store_true", help="log a lost account in again, with back-off")
    a.add_argument("--subscribe", action="append", default=[])
    a.add_argument("--reply", action="append", default=[])
    a.add_argument("--exit-with-parent", action="store_true",
                   help="log out and end when the process that started the bot ends")
    o = a.parse_args()
    sys.stdout.reconfigure(encoding="utf-8", errors="replace")
    names = [n for n in o.accounts.split(",") if n]
    if o.password_file:
        password, reason = read_password_file(o.password_file)
    else:
        password = os.environ.get(o.password_env, "")
        reason = "no password in $%s" % o.password_env
    if not names or not password:
        emit("##", "failed", "-", "no accounts" if not names else escape_line(reason))
        return 1
    rules = []
    subscriptions = []
    try:
        for text in o.reply:
            account, tag, rule = parse_reply(text)
            if account not in names:
                raise ValueError("a reply for %s, which is not played" % account)
            rules.append((account, tag, rule))
        for text in o.subscribe:
            # "advice:user@host": that account only; a JID's node holds no ":".
            who, sep, jid = text.partition(":")
            if sep and "@" not in who:
                if who not in names:
                    raise ValueError("a subscription for %s, which is not played" % who)
                subscriptions.append(([who], jid))
            else:
                subscriptions.append((names, text))
    except ValueError as e:
        emit("##", "failed", "-", escape_line(str(e)))
        return 2

    # SIGTERM ends the loop through this pipe, so the accounts log out.
    wake_read, wake_write = os.pipe()
    os.set_blocking(wake_write, False)
    signal.set_wakeup_fd(wake_write)
    signal.signal(signal.SIGTERM, lambda *_: None)
    if o.exit_with_parent:
        parent = os.getppid()
        PR_SET_PDEATHSIG = 1
        if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM) != 0:
            emit("##", "failed", "-", "prctl(PR_SET_PDEATHSIG) failed")
            return 1
        if os.getppid() != parent:  # gone before the signal was set
            return 0

    def login(name):
        conn = xmpp_probe.login(o.host, o.port, o.domain, o.ca, name, password, o.resource, quiet=True)
        account = Account(name, o.domain, conn, xmpp_probe.roster_items(conn))
        # After the roster: the server keeps presences from those who did not ask for it.
        account.presence(True)
        return account

    def relogin(name, rules):
        account = login(name)
        account.rules = rules
        for who, jid in subscriptions:
            if name in who:
                account.subscribe(jid)
        return account

    accounts = []
    try:
        for name in names:
            try:
                account = login(name)
            except (OSError, ssl.SSLError, xmpp_probe.ProbeError, ET.ParseError) as e:
                emit("##", "failed", name, escape_line(str(e)))
                for done in accounts:
                    done.logout()
                return 1
            accounts.append(account)
        for account, tag, rule in rules:
            next(x for x in accounts if x.name == account).rules[tag] = rule
        for who, jid in subscriptions:
            for account in accounts:
                if account.name in who:
                    account.subscribe(jid, again=True)
        for account in accounts:
            emit("##", "ready", account.name)
    except Quit:
        for account in accounts:
            account.logout()
        return 0
    Bot(accounts, relogin if o.reconnect else None).run(wake_read)
    return 0


if __name__ == "__main__":
    sys.exit(main())
