#!/usr/bin/env python3
"""Keeps the demo's contact 张三 (zhangsan_drovane@drovane.example) online
with the status "在线" while the run script runs, so the demo user's roster
shows someone online; greets the demo user once each time it comes online
("你好，我是张三") and answers each chat message with "收到：" and its text.
The first greeting waits until the terminal's main window is up ("Main
window shown" in APP/DV_log/info.log after what the log held when the
contact started, at most GREETING_WAIT seconds): the chat window it opens
would otherwise come up during the start-up, over its dialogs.

    demo_contacts.py APP --port N [--reconnect] [--exit-with-parent]

APP is the demo application folder: the contact's password is read from
APP/chat-server/zhangsan_drovane.password, the server's CA from
APP/chat-server/ca.crt (both written by chat_peer_config.py demo). The
session logs in over verified STARTTLS (xmpp_probe.py), prints
"## online zhangsan_drovane@drovane.example" once its presence went out,
"## greeted JID" and "## answered JID" as it writes, "## presence JID TYPE
STATUS" for each presence of the demo user (TYPE "available" when it has
none; the status on one line, empty when there is none), answers pings and
refuses other requests, and sends a space every 60 s so
no idle rule drops it. It ends on SIGTERM, when the server closes the
stream or the connection is lost (with --reconnect it says "## closed …"
and logs in again after 1 s, then twice the last wait up to 16 s, until it
is back: a restarted server gets 张三 again), or (with --exit-with-parent)
when the process that started it ends. Standard library only.
"""
import argparse
import ctypes
import os
import re
import select
import signal
import sys
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # nothing written into the sources
import xmpp_probe  # noqa: E402

DOMAIN = "drovane.example"
CONTACT = "zhangsan_drovane"
STATUS = "在线"
USER = "demo_drovane@drovane.example"
GREETING = "你好，我是张三"
ANSWER = "收到："
SHOWN = "Main window shown"
GREETING_WAIT = 180  # seconds: a terminal that never shows its window still gets greeted
# A whole stanza of the stream: these three never nest in one another.
STANZA = re.compile(r"<(iq|presence|message)\b[^>]*?(/>|>.*?</\1>)", re.S)


class Stopped(Exception):
    pass


def attribute(tag, name):
    m = re.search(r"\b%s=(['\"])(.*?)\1" % name, tag)
    return m.group(2) if m else ""


def say(c, to, text):
    c.send("<message to=%s type='chat'><body>%s</body></message>" % (xmpp_probe.quoteattr(to), xmpp_probe.escape(text)))


def parsed(stanza):
    """The stanza as an element (the stream's default namespace left out); None when it is not XML."""
    try:
        return ET.fromstring(stanza)
    except ET.ParseError:
        return None


def answer(c, iq):
    head = iq[:iq.index(">") + 1]
    kind, id_, sender = attribute(head, "type"), attribute(head, "id"), attribute(head, "from")
    if kind not in ("get", "set"):
        return
    to = " to=%s" % xmpp_probe.quoteattr(sender) if sender else ""
    if "urn:xmpp:ping" in iq:
        c.send("<iq type='result' id=%s%s/>" % (xmpp_probe.quoteattr(id_), to))
    else:
        c.send("<iq type='error' id=%s%s><error type='cancel'><service-unavailable "
               "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>" % (xmpp_probe.quoteattr(id_), to))


class MainWindowWatch:
    """Whether the terminal's log shows its main window since the contact
    started; a log cut shorter since (a new file) is read from its start."""

    def __init__(self, app):
        self.path = os.path.join(app, "DV_log", "info.log")
        self.start = self.size()
        self.since = time.monotonic()
        self.shown = False

    def size(self):
        try:
            return os.path.getsize(self.path)
        except OSError:
            return 0

    def up(self):
        if not self.shown:
            if self.size() < self.start:
                self.start = 0
            try:
                with open(self.path, "rb") as f:
                    f.seek(self.start)
                    self.shown = SHOWN.encode("ascii") in f.read()
            except OSError:
                pass
            self.shown = self.shown or time.monotonic() - self.since > GREETING_WAIT
        return self.shown


def main():
    a = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    a.add_argument("app")
    a.add_argument("--port", type=int, required=True)
    a.add_argument("--exit-with-parent", action="store_true")
    a.add_argument("--reconnect", action="store_true", help="log in again, with back-off, when the session is lost")
    o = a.parse_args()
    sys.stdout.reconfigure(encoding="utf-8", errors="replace", line_buffering=True)
    if o.exit_with_parent:
        parent = os.getppid()
        PR_SET_PDEATHSIG = 1
        if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM) != 0:
            print("## failed prctl(PR_SET_PDEATHSIG)")
            return 1
        if os.getppid() != parent:  # gone before the signal was set
            return 0
    folder = os.path.join(os.path.abspath(o.app), "chat-server")

    def stop(*_):
        raise Stopped()
    signal.signal(signal.SIGTERM, stop)
    wait = 1
    first = True
    try:
        while True:
            try:
                with open(os.path.join(folder, CONTACT + ".password")) as f:
                    password = f.read().strip()
                c = xmpp_probe.login("127.0.0.1", o.port, DOMAIN, os.path.join(folder, "ca.crt"), CONTACT, password,
                                     resource="demo", quiet=True)
                c.send("<presence><status>%s</status></presence>" % xmpp_probe.escape(STATUS))
            except (OSError, xmpp_probe.ProbeError) as e:
                print("## failed %s@%s: %s" % (CONTACT, DOMAIN, e))
                if first or not o.reconnect:
                    return 1
                time.sleep(wait)
                wait = min(wait * 2, 16)
                continue
            print("## online %s@%s" % (CONTACT, DOMAIN))
            first = False
            wait = 1
            ended = session(c, o.app)
            if ended is not None or not o.reconnect:
                return ended or 0
            time.sleep(wait)
    except Stopped:
        return 0


def session(c, app):
    """Serves one login until it ends: None when the server closed it or the
    connection was lost (a reconnect may follow), else the exit code."""
    last = time.monotonic()
    online = set()  # the demo user's resources now online
    waiting = []  # online, not yet greeted: the main window is not up yet
    window = MainWindowWatch(os.path.abspath(app))
    try:
        while True:
            ready, _, _ = select.select([c.sock], [], [], 0.5 if waiting else 5)
            if ready or c.sock.pending():
                data = c.sock.recv(65536)
                if not data:
                    print("## closed by the server")
                    return None
                c.buf += c.decoder.decode(data)
                end = 0
                for m in STANZA.finditer(c.buf):
                    end = m.end()
                    kind, text = m.group(1), m.group(0)
                    if kind == "iq":
                        answer(c, text)
                        continue
                    element = parsed(text)
                    if element is None:
                        continue
                    sender = element.get("from", "")
                    if sender.split("/")[0] != USER:
                        continue
                    if kind == "presence":
                        # Each login of the demo user: one greeting.
                        available = element.get("type") in (None, "")
                        if available and sender not in online:
                            waiting.append(sender)
                        elif not available and sender in waiting:
                            waiting.remove(sender)
                        (online.add if available else online.discard)(sender)
                        status = next((e.text or "" for e in element if e.tag.rsplit("}", 1)[-1] == "status"), "")
                        print("## presence %s %s %s" % (sender, element.get("type") or "available",
                                                        " ".join(status.split())))
                    elif element.get("type") in (None, "", "chat", "normal"):
                        body = next((e for e in element if e.tag.rsplit("}", 1)[-1] == "body"), None)
                        if body is not None and body.text:
                            say(c, sender, ANSWER + body.text)
                            print("## answered %s" % sender)
                # Keep only what may begin a stanza not wholly read yet.
                rest = c.buf[end:]
                start = min([i for i in (rest.find("<iq"), rest.find("<presence"), rest.find("<message")) if i >= 0],
                            default=-1)
                c.buf = rest[start:] if start >= 0 else rest[rest.rfind("<"):] if "<" in rest else ""
            if waiting and window.up():
                for sender in waiting:
                    say(c, sender, GREETING)
                    print("## greeted %s" % sender)
                waiting.clear()
            if time.monotonic() - last > 60:
                c.sock.sendall(b" ")
                last = time.monotonic()
    except Stopped:
        pass
    except OSError as e:
        print("## closed: %s" % e)
        return None
    try:
        c.send("<presence type='unavailable'/>")
        c.close()
    except OSError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
