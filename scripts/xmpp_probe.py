#!/usr/bin/env python3
"""A small XMPP client for checking a server by hand, and for the demo's roster.

    xmpp_probe.py --port N --ca CA [--host 127.0.0.1] [--domain example.test]
                  [--user alice] [--password-env VAR] [--mode MODE] [--no-tls]

The password is read from the environment variable VAR (XMPP_PROBE_PASSWORD
unless given). Modes:
  features                 the stream's features, before and after STARTTLS
  register                 in-band registration of user and password
  plain, digest, scram     a SASL login with that mechanism, then a roster
                           get, a roster set of friend@domain and a presence
  legacy                   the same through jabber:iq:auth
  roster                   a PLAIN login, then the roster printed, one
                           "item JID SUBSCRIPTION NAME" line per contact
  passwd                   a PLAIN login, then the password changed in band
                           to the one in the variable --new-password-env
                           (XMPP_PROBE_NEW_PASSWORD unless given): "## PASSWD
                           OK", or "## PASSWD FAILED" and exit code 1
  befriend                 user and --peer (password in the variable
                           --peer-password-env; of --peer-domain when given)
                           made mutual contacts, named --peer-name and
                           --user-name in the other's roster (the peer in
                           each --peer-group of the user's)
Every element in and out is printed ("<<", ">>"), and the outcome on lines
that start with "##". SASL exchanges, iq:auth and iq:register queries are
printed as their tag only: no credential reaches the output. Every step waits
5 s at most. Standard library only; TLS is verified against the CA for the
domain.
"""
import argparse
import base64
import codecs
import hashlib
import hmac
import os
import re
import socket
import ssl
import sys
import time
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

ROSTER_NS = "{jabber:iq:roster}"
# What may carry a credential: SASL payloads, legacy and registration queries.
CREDENTIALS = re.compile(r"<(auth|response|challenge|success)\b[^>]*xmpp-sasl|jabber:iq:auth|jabber:iq:register"
                         r"|<password|<digest")


class ProbeError(Exception):
    pass


def shown(text):
    """The text as printed: an element that may carry a credential by its tag only."""
    if CREDENTIALS.search(text):
        tag = re.match(r"\s*<([^\s>/]+)", text)
        return "<%s> (credentials left out, %d bytes)" % (tag.group(1) if tag else "?", len(text.encode()))
    return text


class C:
    def __init__(s, host, port, domain, cafile, quiet=False):
        s.sock = socket.create_connection((host, port), timeout=5)
        s.domain, s.cafile, s.buf, s.quiet = domain, cafile, "", quiet
        # A character may arrive in two reads (the roster's Chinese names).
        s.decoder = codecs.getincrementaldecoder("utf-8")()

    def say(s, *parts):
        if not s.quiet:
            print(*parts)

    def send(s, x):
        s.say(">>", shown(x))
        s.sock.sendall(x.encode())

    def recv_until(s, pat, t=5):
        end = time.time() + t
        while not re.search(pat, s.buf, re.S):
            if time.time() > end:
                raise ProbeError("waiting for %r, have %r" % (pat, shown(s.buf)))
            d = s.sock.recv(65536)
            if not d:
                raise ProbeError("the server closed the stream: %r" % shown(s.buf))
            s.buf += s.decoder.decode(d)
        m = re.search(pat, s.buf, re.S)
        out = s.buf[:m.end()]
        s.buf = s.buf[m.end():]
        s.say("<<", shown(out))
        return out

    def stream(s):
        s.send("<?xml version='1.0'?><stream:stream to='%s' xmlns='jabber:client' "
               "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>" % s.domain)
        return s.recv_until(r"</stream:features>")

    def starttls(s):
        s.send("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>")
        s.recv_until(r"<proceed[^>]*/>")
        ctx = ssl.create_default_context(cafile=s.cafile)
        s.sock = ctx.wrap_socket(s.sock, server_hostname=s.domain)
        s.say("## TLS", s.sock.version(), s.sock.cipher()[0], "peer CN:",
              dict(x[0] for x in s.sock.getpeercert()["subject"]))
        return s.stream()

    def iq(s, body, id_):
        s.send(body)
        # An empty result, or one with content up to its own end tag.
        return s.recv_until(r"<iq[^>]*id=['\"]%s['\"][^>]*?(/>|>.*?</iq>)" % id_)

    def close(s):
        s.send("</stream:stream>")
        s.sock.close()


def ok(reply):
    return "type='result'" in reply or 'type="result"' in reply


def sasl_plain(c, u, p):
    c.send("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>%s</auth>"
           % base64.b64encode(("\0%s\0%s" % (u, p)).encode()).decode())
    return c.recv_until(r"<(success|failure).*?(/>|</success>|</failure>)")


def sasl_digest(c, u, p):
    c.send("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='DIGEST-MD5'/>")
    ch = c.recv_until(r"</challenge>|<failure.*?</failure>")
    if "<challenge" not in ch:
        return ch
    d = base64.b64decode(re.search(r">([^<]+)</challenge>", ch).group(1)).decode()
    kv = dict((k, v.strip('"')) for k, v in re.findall(r'(\w+)=("[^"]*"|[^,]*)', d))
    realm = kv.get("realm", c.domain)
    nonce = kv["nonce"]
    cnonce = base64.b64encode(os.urandom(12)).decode()
    uri = "xmpp/" + c.domain
    nc = "00000001"

    def H(b):
        return hashlib.md5(b).digest()

    def HEX(b):
        return hashlib.md5(b).hexdigest()

    a1 = H(("%s:%s:%s" % (u, realm, p)).encode()) + (":%s:%s" % (nonce, cnonce)).encode()
    a2 = ("AUTHENTICATE:" + uri).encode()
    resp = HEX(("%s:%s:%s:%s:auth:%s" % (HEX(a1), nonce, nc, cnonce, HEX(a2))).encode())
    r = ('username="%s",realm="%s",nonce="%s",cnonce="%s",nc=%s,qop=auth,digest-uri="%s",response=%s,charset=utf-8'
         % (u, realm, nonce, cnonce, nc, uri, resp))
    c.send("<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>%s</response>" % base64.b64encode(r.encode()).decode())
    out = c.recv_until(r"</challenge>|<success[^>]*/>|</success>|</failure>")
    if "<challenge" in out:  # the rspauth round
        c.send("<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>")
        out = c.recv_until(r"<success[^>]*/>|</success>|</failure>")
    return out


def sasl_scram(c, u, p):
    cn = base64.b64encode(os.urandom(18)).decode()
    first = "n=%s,r=%s" % (u, cn)
    c.send("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='SCRAM-SHA-1'>%s</auth>"
           % base64.b64encode(("n,," + first).encode()).decode())
    ch = c.recv_until(r"</challenge>|</failure>")
    if "<challenge" not in ch:
        return ch
    sf = base64.b64decode(re.search(r">([^<]+)</challenge>", ch).group(1)).decode()
    kv = dict(x.split("=", 1) for x in sf.split(","))
    salted = hashlib.pbkdf2_hmac("sha1", p.encode(), base64.b64decode(kv["s"]), int(kv["i"]))
    ck = hmac.new(salted, b"Client Key", "sha1").digest()
    sk = hashlib.sha1(ck).digest()
    final_wo = "c=biws,r=" + kv["r"]
    am = ",".join([first, sf, final_wo])
    sig = hmac.new(sk, am.encode(), "sha1").digest()
    proof = bytes(a ^ b for a, b in zip(ck, sig))
    c.send("<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>%s</response>"
           % base64.b64encode((final_wo + ",p=" + base64.b64encode(proof).decode()).encode()).decode())
    return c.recv_until(r"<success[^>]*/>|</success>|</failure>")


def session(c, res="probe"):
    """Binds the resource and opens the session; the bind's reply."""
    c.stream()
    bound = c.iq("<iq type='set' id='b1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>%s</resource>"
                 "</bind></iq>" % res, "b1")
    if ok(bound):
        c.iq("<iq type='set' id='s1'><session xmlns='urn:ietf:params:xml:ns:xmpp-session'/></iq>", "s1")
    return bound


def after_login(c):
    c.iq("<iq type='get' id='ro1'><query xmlns='jabber:iq:roster'/></iq>", "ro1")
    c.iq("<iq type='set' id='ro2'><query xmlns='jabber:iq:roster'><item jid='friend@%s' name='Friend'>"
         "<group>Buddies</group></item></query></iq>" % c.domain, "ro2")
    c.send("<presence><show>chat</show><status>probe</status></presence>")
    c.recv_until(r"<presence.*?(/>|</presence>)")


def login(host, port, domain, ca, user, password, resource="probe", quiet=False):
    """A session over STARTTLS and SASL PLAIN, bound to the resource."""
    c = C(host, port, domain, ca, quiet)
    c.stream()
    c.starttls()
    if "<success" not in sasl_plain(c, user, password):
        raise ProbeError("%s@%s: the login was refused" % (user, domain))
    # A server may refuse a resource in use (a conflict) and keep the older session.
    if not ok(session(c, resource)):
        raise ProbeError("%s@%s/%s: the resource was refused" % (user, domain, resource))
    return c


def roster_items(c):
    """[(jid, subscription, name)] of the user's roster."""
    reply = c.iq("<iq type='get' id='rg'><query xmlns='jabber:iq:roster'/></iq>", "rg")
    if not ok(reply):
        raise ProbeError("the roster was refused")
    # The reply alone: the stream's namespace declarations are not in it.
    iq = ET.fromstring(reply[reply.rindex("<iq"):])
    return [(item.get("jid"), item.get("subscription", "none"), item.get("name", ""))
            for item in iq.iter(ROSTER_NS + "item")]


def befriend(host, port, domain, ca, user, password, peer, peer_password, peer_name, user_name, peer_domain=None,
             peer_groups=()):
    """Makes user (a node of the domain) and peer (a node of peer_domain, the
    domain unless given) mutual contacts, each named in the other's roster
    (the peer in peer_groups of the user's), as two clients would: the
    subscription request waits on the server while its receiver is away.
    Raises ProbeError unless both rosters end with the other at "both"."""
    peer_domain = peer_domain or domain
    user_jid, peer_jid = "%s@%s" % (user, domain), "%s@%s" % (peer, peer_domain)

    def add(c, jid, name, groups=()):
        reply = c.iq("<iq type='set' id='ra'><query xmlns='jabber:iq:roster'><item jid=%s name=%s>%s</item>"
                     "</query></iq>" % (quoteattr(jid), quoteattr(name),
                                        "".join("<group>%s</group>" % escape(g) for g in groups)), "ra")
        if not ok(reply):
            raise ProbeError("the roster refused %s" % jid)

    def step(who, pw, actions):
        c = login(host, port, peer_domain if who == peer else domain, ca, who, pw, quiet=True)
        actions(c)
        # The roster's reply comes after everything sent before it was handled.
        items = roster_items(c)
        c.close()
        return items

    step(user, password, lambda c: (add(c, peer_jid, peer_name, peer_groups),
                                    c.send("<presence to=%s type='subscribe'/>" % quoteattr(peer_jid))))
    step(peer, peer_password, lambda c: (add(c, user_jid, user_name),
                                         c.send("<presence to=%s type='subscribed'/>" % quoteattr(user_jid)),
                                         c.send("<presence to=%s type='subscribe'/>" % quoteattr(user_jid))))
    items = step(user, password, lambda c: c.send("<presence to=%s type='subscribed'/>" % quoteattr(peer_jid)))
    if (peer_jid, "both", peer_name) not in items:
        raise ProbeError("%s's roster holds %r, not %s at both" % (user_jid, items, peer_jid))
    items = step(peer, peer_password, lambda c: None)
    if (user_jid, "both", user_name) not in items:
        raise ProbeError("%s's roster holds %r, not %s at both" % (peer_jid, items, user_jid))


def main():
    a = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    a.add_argument("--host", default="127.0.0.1")
    a.add_argument("--port", type=int, required=True)
    a.add_argument("--domain", default="example.test")
    a.add_argument("--ca", required=True)
    a.add_argument("--user", default="alice")
    a.add_argument("--password-env", default="XMPP_PROBE_PASSWORD")
    a.add_argument("--mode", choices=["features", "register", "plain", "digest", "scram", "legacy", "roster",
                                      "befriend", "passwd"], default="features")
    a.add_argument("--new-password-env", default="XMPP_PROBE_NEW_PASSWORD")
    a.add_argument("--peer")
    a.add_argument("--peer-password-env", default="XMPP_PROBE_PEER_PASSWORD")
    a.add_argument("--peer-name", default="")
    a.add_argument("--peer-domain", help="the peer's domain, when not --domain")
    a.add_argument("--user-name", default="")
    a.add_argument("--peer-group", action="append", default=[], help="a group of the peer in the user's roster")
    a.add_argument("--no-tls", action="store_true")
    o = a.parse_args()
    password = os.environ.get(o.password_env, "")
    try:
        if o.mode == "befriend":
            if not o.peer:
                a.error("befriend needs --peer")
            befriend(o.host, o.port, o.domain, o.ca, o.user, password, o.peer, os.environ.get(o.peer_password_env, ""),
                     o.peer_name, o.user_name, o.peer_domain, o.peer_group)
            print("## BEFRIEND OK")
            return 0
        if o.mode == "passwd":
            c = login(o.host, o.port, o.domain, o.ca, o.user, password)
            r = c.iq("<iq type='set' id='pw1'><query xmlns='jabber:iq:register'><username>%s</username>"
                     "<password>%s</password></query></iq>"
                     % (escape(o.user), escape(os.environ.get(o.new_password_env, ""))), "pw1")
            c.close()
            print("## PASSWD", "OK" if ok(r) else "FAILED")
            return 0 if ok(r) else 1
        if o.mode == "roster":
            c = login(o.host, o.port, o.domain, o.ca, o.user, password)
            for jid, subscription, name in roster_items(c):
                print("item", jid, subscription, name)
            c.close()
            return 0
        c = C(o.host, o.port, o.domain, o.ca)
        f = c.stream()
        if not o.no_tls:
            f = c.starttls()
        print("## mechanisms:", re.findall(r"<mechanism>([^<]+)</mechanism>", f))
        print("## register feature:", "jabber.org/features/iq-register" in f,
              " iq-auth feature:", "jabber.org/features/iq-auth" in f)
        if o.mode == "register":
            c.iq("<iq type='get' id='r1'><query xmlns='jabber:iq:register'/></iq>", "r1")
            r = c.iq("<iq type='set' id='r2'><query xmlns='jabber:iq:register'><username>%s</username>"
                     "<password>%s</password></query></iq>" % (o.user, password), "r2")
            print("## REGISTER", "OK" if ok(r) else "FAILED")
        elif o.mode == "legacy":
            c.iq("<iq type='get' id='la1'><query xmlns='jabber:iq:auth'><username>%s</username></query></iq>"
                 % o.user, "la1")
            r = c.iq("<iq type='set' id='la2'><query xmlns='jabber:iq:auth'><username>%s</username>"
                     "<password>%s</password><resource>legacy</resource></query></iq>" % (o.user, password), "la2")
            print("## LEGACY AUTH", "OK" if ok(r) else "FAILED")
            if ok(r):
                after_login(c)
        elif o.mode in ("plain", "digest", "scram"):
            r = {"plain": sasl_plain, "digest": sasl_digest, "scram": sasl_scram}[o.mode](c, o.user, password)
            success = "<success" in r
            print("## SASL", o.mode.upper(), "OK" if success else "FAILED")
            if success:
                session(c)
                after_login(c)
        c.close()
    except (OSError, ProbeError, ET.ParseError) as e:
        print("## ERROR", e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
