#!/usr/bin/env python3
"""Private configurations of the chat's test and demo peers, and their test CA.

    chat_peer_config.py pki DIR
    chat_peer_config.py prosody DIR --pki PKI --c2s-port N --tls-port M [--require-tls]
                                [--conflict-resolve kick_new|kick_old|random|increment]
    chat_peer_config.py ejabberd DIR --pki PKI --c2s-port N --tls-port M
    chat_peer_config.py tinyproxy DIR --port N [--user U --password P]
    chat_peer_config.py dante DIR --port N
    chat_peer_config.py demo APP --port N      the demo's chat server, below
    chat_peer_config.py demo-roster APP --port N
    chat_peer_config.py serve DIR              runs DIR's prosody (the run script)

pki writes, under DIR (once; an existing ca.crt keeps the folder as it is):
  ca.crt, ca.key           the test CA ("Drovane Test CA")
  server.crt, server.key   example.test, sys.example.test, localhost, 127.0.0.1
  other.crt, other.key     another name only (other.test)
  expired.crt, expired.key the server's names, valid only in 2020
  untrusted.crt, .key      the server's names, from rogue-ca.crt (not trusted)
Keys are P-256 (quick to make). Every server listens on 127.0.0.1 only, in
the foreground, with its files in its own folder. Standard library and the
openssl program only.

demo lays out, in the demo application folder APP, this run's chat server:
APP/chat-server/ (emptied first) with a CA of its own (ca.crt) and a
certificate for drovane.example, a prosody configuration for that host on
127.0.0.1:N (STARTTLS required; in-band password changes, and registration
on drovane.example alone, for the start-up dialog's 注册) and accounts made with
prosodyctl: demo_drovane, password "demo" (the demo's "/user.xml" account
with the domain tag), and its contacts zhangsan_drovane, lisi_drovane and
wangwu_drovane, each with a random password kept in <node>.password; and the host sys.drovane.example with the
service's system accounts admin and advice, whose password, new with the
folder, is kept in system.password (0600; scripts/service_bot.py plays
them). It points "tls_ca_file" of APP/drovane.cf at the CA, names the
system domain and accounts there, and writes
APP/messager/defaults/account.xml for 127.0.0.1:N without SRV.
demo-roster, with that server up, makes them mutual contacts of demo_drovane
through xmpp_probe.py: 张三 in "同事", 李四 in "同事" and "朋友", 王五 in "朋友". serve runs prosody on
DIR's configuration in the foreground, in a process group of its own (so
Ctrl+C reaches the terminal, whose logout still finds the server), ended by
SIGTERM when the process that started it goes.
"""
import argparse
import ctypes
import os
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile

SERVER_NAMES = ["example.test", "sys.example.test", "localhost"]


def openssl(*args, cwd=None):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def write(path, text, mode=0o644):
    # Made with its mode, so a secret is never readable by others, not even for a moment.
    with os.fdopen(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode), "w") as f:
        os.fchmod(f.fileno(), mode)
        f.write(text)


def key(path):
    openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", path)
    os.chmod(path, 0o600)


def ca(d, name, subject):
    key(f"{d}/{name}.key")
    openssl("req", "-x509", "-new", "-key", f"{d}/{name}.key", "-out", f"{d}/{name}.crt", "-days", "3650",
            "-subj", f"/CN={subject}", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")


def extensions(names, ip):
    alt = ",".join([f"DNS:{n}" for n in names] + ([f"IP:{ip}"] if ip else []))
    return (f"subjectAltName={alt}\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n"
            "keyUsage=digitalSignature,keyEncipherment\n")


def leaf(d, name, issuer, names, ip="127.0.0.1", dates=None):
    key(f"{d}/{name}.key")
    openssl("req", "-new", "-key", f"{d}/{name}.key", "-out", f"{d}/{name}.csr", "-subj", f"/CN={names[0]}")
    write(f"{d}/{name}.ext", extensions(names, ip))
    if dates is None:
        openssl("x509", "-req", "-in", f"{d}/{name}.csr", "-CA", f"{d}/{issuer}.crt", "-CAkey",
                f"{d}/{issuer}.key", "-CAcreateserial", "-out", f"{d}/{name}.crt", "-days", "825",
                "-extfile", f"{d}/{name}.ext")
        return
    # x509 -req cannot date a certificate in the past; the ca command can.
    with tempfile.TemporaryDirectory(dir=d) as work:
        write(f"{work}/index.txt", "")
        write(f"{work}/serial", "1000\n")
        write(f"{work}/ca.cnf",
              "[ca]\ndefault_ca=test\n[test]\n"
              f"database={work}/index.txt\nserial={work}/serial\nnew_certs_dir={work}\n"
              f"certificate={d}/{issuer}.crt\nprivate_key={d}/{issuer}.key\n"
              "default_md=sha256\npolicy=any\ncopy_extensions=none\n[any]\ncommonName=supplied\n")
        openssl("ca", "-batch", "-config", f"{work}/ca.cnf", "-in", f"{d}/{name}.csr", "-out", f"{d}/{name}.crt",
                "-startdate", dates[0], "-enddate", dates[1], "-extfile", f"{d}/{name}.ext", "-notext")


def pki(args):
    d = os.path.abspath(args.dir)
    os.makedirs(d, exist_ok=True)
    if os.path.exists(f"{d}/ca.crt"):
        return
    ca(d, "ca", "Drovane Test CA")
    ca(d, "rogue-ca", "Rogue Test CA")
    leaf(d, "server", "ca", SERVER_NAMES)
    leaf(d, "other", "ca", ["other.test"], ip=None)
    leaf(d, "expired", "ca", SERVER_NAMES, dates=("20200101000000Z", "20201231000000Z"))
    leaf(d, "untrusted", "rogue-ca", SERVER_NAMES)


def prosody_config(d, server, hosts, c2s_port, tls_port=None, require_tls=False, conflict=None, demo=False):
    """Writes d/prosody.cfg.lua for the hosts, with server.crt and server.key
    (a certificate for hosts[0]) as its certificate."""
    os.makedirs(f"{d}/data", exist_ok=True)
    # Prosody picks certificates from a folder by the names they carry: the
    # test CA's folder also holds refused ones for example.test.
    os.makedirs(f"{d}/certs", exist_ok=True)
    host = hosts[0]
    for part in ("crt", "key"):
        with open(f"{server}.{part}") as src:
            write(f"{d}/certs/{host}.{part}", src.read(), 0o600)
    require = "true" if require_tls else "false"
    # What a bind of a resource already in use does: prosody closes the older
    # session by default; "kick_new" refuses the new bind with a conflict.
    conflict = f'conflict_resolve = "{conflict}"\n' if conflict else ""
    direct = f"c2s_direct_tls_ports = {{ {tls_port} }}\n" if tls_port else ""
    # The demo keeps no password in clear; its users change their password
    # in band and new ones register on its first host, never on the
    # service's own; the tests' servers offer everything they test.
    modules = '"roster"; "saslauth"; "tls"; "disco"; "ping"; "register"' + ("" if demo else '; "legacyauth"')
    if demo:
        virtual = "".join(f'VirtualHost "{h}"\n    allow_registration = {"true" if h == host else "false"}\n'
                          for h in hosts)
    else:
        virtual = "".join(f'VirtualHost "{h}"\n' for h in hosts)
    write(f"{d}/prosody.cfg.lua", f"""-- Private, foreground, loopback-only prosody for the chat's tests and demo.
pidfile = "{d}/prosody.pid"
data_path = "{d}/data"
run_as_root = true
log = {{ {{ levels = {{ min = "debug" }}, to = "file", filename = "{d}/prosody.log" }};
        {{ levels = {{ min = "warn" }}, to = "console" }} }}
interfaces = {{ "127.0.0.1" }}
c2s_ports = {{ {c2s_port} }}
{direct}modules_enabled = {{ {modules} }}
modules_disabled = {{ "s2s" }}
authentication = "{"internal_hashed" if demo else "internal_plain"}"
allow_registration = {"false" if demo else "true"}
c2s_require_encryption = {require}
allow_unencrypted_plain_auth = {"false" if require_tls else "true"}
certificates = "{d}/certs"
ssl = {{ key = "{d}/certs/{host}.key"; certificate = "{d}/certs/{host}.crt"; }}
{conflict}{virtual}""")


def prosody(args):
    prosody_config(os.path.abspath(args.dir), f"{os.path.abspath(args.pki)}/server",
                   ["example.test", "sys.example.test"], args.c2s_port, args.tls_port, args.require_tls,
                   args.conflict_resolve)


DEMO_DOMAIN = "drovane.example"
DEMO_SERVER_FOLDER = "chat-server"
# The demo's chat account: "/user.xml"'s "demo" and its password, the node
# with the domain tag, as the login pane forms it.
DEMO_ACCOUNT = ("demo_drovane", "demo")
# Its contacts: the node, the name and the groups each has in the demo
# user's roster, and the name the demo user has in theirs.
DEMO_CONTACTS = (("zhangsan_drovane", "张三", ("同事",), "Demo"),
                 ("lisi_drovane", "李四", ("同事", "朋友"), "Demo"),
                 ("wangwu_drovane", "王五", ("朋友",), "Demo"))
# The service's system accounts, on a host of their own; their password is
# the server's own, made with it and kept in a file only its owner reads
# (scripts/service_bot.py --password-file), so the bot can log in again
# after a restart of the server.
DEMO_SYSTEM_DOMAIN = "sys.drovane.example"
DEMO_SYSTEM_ACCOUNTS = ("admin", "advice")
DEMO_SYSTEM_PASSWORD_FILE = "system.password"


def prosodyctl_adduser(config, jid, password):
    # The password goes on standard input, not on a command line others can read.
    done = subprocess.run(["prosodyctl", "--config", config, "adduser", jid], input=f"{password}\n{password}\n",
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"chat_peer_config.py: prosodyctl adduser {jid} failed: {done.stdout}{done.stderr}")


def replace_file(path, text):
    # Beside the old file, then over it: a run stopped half-way leaves one whole file.
    with tempfile.NamedTemporaryFile("w", dir=os.path.dirname(path), delete=False, encoding="utf-8") as out:
        out.write(text)
    os.chmod(out.name, 0o644)
    os.replace(out.name, path)


def demo(args):
    app = os.path.abspath(args.dir)
    cf = f"{app}/drovane.cf"
    if not os.path.isfile(cf):
        raise SystemExit(f"chat_peer_config.py: {app} is no demo folder (no drovane.cf)")
    d = f"{app}/{DEMO_SERVER_FOLDER}"
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    system_password = secrets.token_hex(16)
    write(f"{d}/{DEMO_SYSTEM_PASSWORD_FILE}", system_password + "\n", 0o600)
    ca(d, "ca", "Drovane Demo CA")
    hosts = [DEMO_DOMAIN, DEMO_SYSTEM_DOMAIN]
    leaf(d, "server", "ca", hosts, ip=None)
    prosody_config(d, f"{d}/server", hosts, args.port, require_tls=True, demo=True)
    config = f"{d}/prosody.cfg.lua"
    user, password = DEMO_ACCOUNT
    prosodyctl_adduser(config, f"{user}@{DEMO_DOMAIN}", password)
    for contact, *_ in DEMO_CONTACTS:
        contact_password = secrets.token_hex(12)
        write(f"{d}/{contact}.password", contact_password + "\n", 0o600)
        prosodyctl_adduser(config, f"{contact}@{DEMO_DOMAIN}", contact_password)
    for account in DEMO_SYSTEM_ACCOUNTS:
        prosodyctl_adduser(config, f"{account}@{DEMO_SYSTEM_DOMAIN}", system_password)

    entries = {"tls_ca_file": f"{DEMO_SERVER_FOLDER}/ca.crt", "system_chat_domain": DEMO_SYSTEM_DOMAIN,
               "admin_account": f"admin@{DEMO_SYSTEM_DOMAIN}", "advice_account": f"advice@{DEMO_SYSTEM_DOMAIN}"}
    comment = "# The chat server's CA, made anew by each run of scripts/run.sh, and the service's system accounts."
    # An older run's comment line too.
    comments = (comment, "# The chat server's CA, made anew by each run of scripts/run.sh.")
    with open(cf, encoding="utf-8") as f:
        lines = [line for line in f.read().splitlines()
                 if line not in comments and line.split("=", 1)[0].strip() not in entries]
    replace_file(cf, "\n".join(lines + [comment] + [f"{k} = {v}" for k, v in entries.items()]) + "\n")

    os.makedirs(f"{app}/messager/defaults", exist_ok=True)
    replace_file(f"{app}/messager/defaults/account.xml", f"""<?xml version="1.0" encoding="UTF-8"?>
<!-- The demo's chat server, started by scripts/run.sh on this port: no SRV lookup. -->
<account autologin="false" usetls="true" dnssrv="false" reconn="true" keepalive="false">
 <resource>Drovane</resource>
 <use-host>true</use-host>
 <manual-host>127.0.0.1</manual-host>
 <manual-port>{args.port}</manual-port>
</account>
""")
    follow_demo_port(app, args.port)


def follow_demo_port(app, port):
    # The accounts the terminal keeps name the port of the run that saved
    # them: those of the demo domain on this machine follow the server to its
    # port. Anything else, and a file that is not whole, is left as it is.
    path = f"{app}/messager/cfg/accounts.xml"
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError):
        return

    def account(match):
        block = match.group(0)
        if (re.search(rf"<jid>[^<@]+@{re.escape(DEMO_DOMAIN)}</jid>", block) is None
                or "<manual-host>127.0.0.1</manual-host>" not in block):
            return block
        return re.sub(r"<manual-port>\d*</manual-port>", f"<manual-port>{port}</manual-port>", block, count=1)

    changed = re.sub(r"<account\b.*?</account>", account, text, flags=re.S)
    if changed == text:
        return
    mode = os.stat(path).st_mode & 0o777
    replace_file(path, changed)
    os.chmod(path, mode)
    print(f"chat_peer_config.py: the kept demo accounts now use port {port} ({path})")


def demo_roster(args):
    d = f"{os.path.abspath(args.dir)}/{DEMO_SERVER_FOLDER}"
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    sys.dont_write_bytecode = True  # nothing written into the sources
    import xmpp_probe
    for contact, contact_name, groups, user_name in DEMO_CONTACTS:
        with open(f"{d}/{contact}.password") as f:
            contact_password = f.read().strip()
        try:
            xmpp_probe.befriend("127.0.0.1", args.port, DEMO_DOMAIN, f"{d}/ca.crt", DEMO_ACCOUNT[0],
                                DEMO_ACCOUNT[1], contact, contact_password, contact_name, user_name,
                                peer_groups=groups)
        except (OSError, xmpp_probe.ProbeError) as e:
            raise SystemExit(f"chat_peer_config.py: the demo's roster could not be set: {e}")


def serve(args):
    parent = os.getppid()
    config = f"{os.path.abspath(args.dir)}/prosody.cfg.lua"
    os.setpgid(0, 0)
    # SIGTERM when the parent ends, however it ends; a parent already gone
    # before this took hold starts nothing.
    PR_SET_PDEATHSIG = 1
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM) != 0:
        raise SystemExit("chat_peer_config.py: prctl(PR_SET_PDEATHSIG) failed")
    if os.getppid() != parent:
        return 1
    os.execvp("prosody", ["prosody", "-F", "--config", config])


def ejabberd(args):
    d = os.path.abspath(args.dir)
    p = os.path.abspath(args.pki)
    os.makedirs(f"{d}/db", exist_ok=True)
    # ejabberd wants the certificate and its key in one file.
    with open(f"{p}/server.crt") as crt, open(f"{p}/server.key") as key:
        write(f"{d}/server-combined.pem", crt.read() + key.read(), 0o600)
    # DIGEST-MD5 needs the passwords in clear, and Debian's default list of
    # disabled mechanisms names it. Registration has no per-address pause
    # (600 s by default), as the tests register several accounts in a row.
    write(f"{d}/ejabberd.yml", f"""# Private, foreground, loopback-only ejabberd for the chat's tests.
loglevel: info
log_rotate_count: 0
hosts:
  - example.test
certfiles:
  - "{d}/server-combined.pem"
  - "{p}/ca.crt"
acme:
  auto: false
listen:
  -
    port: {args.c2s_port}
    ip: "127.0.0.1"
    module: ejabberd_c2s
    max_stanza_size: 262144
    access: c2s
    starttls: true
  -
    port: {args.tls_port}
    ip: "127.0.0.1"
    module: ejabberd_c2s
    max_stanza_size: 262144
    access: c2s
    tls: true
disable_sasl_mechanisms: ["X-OAUTH2"]
auth_method: internal
auth_password_format: plain
registration_timeout: infinity
acl:
  local:
    user_regexp: ""
  loopback:
    ip:
      - 127.0.0.0/8
access_rules:
  local:
    allow: local
  c2s:
    allow: all
  register:
    allow: all
  trusted_network:
    allow: loopback
modules:
  mod_disco: {{}}
  mod_legacy_auth: {{}}
  mod_register:
    access: register
    ip_access: trusted_network
    password_strength: 0
  mod_roster: {{}}
  mod_ping: {{}}
""", 0o600)


def tinyproxy(args):
    d = os.path.abspath(args.dir)
    os.makedirs(d, exist_ok=True)
    auth = f"BasicAuth {args.user} {args.password}\n" if args.user else ""
    write(f"{d}/tinyproxy.conf", f"""# Private tinyproxy: HTTP proxy with CONNECT on 127.0.0.1 only.
Port {args.port}
Listen 127.0.0.1
Timeout 30
MaxClients 16
Allow 127.0.0.1
LogLevel Info
PidFile "{d}/tinyproxy.pid"
{auth}""", 0o600)


def dante(args):
    d = os.path.abspath(args.dir)
    os.makedirs(d, exist_ok=True)
    write(f"{d}/danted.conf", f"""# Private dante: SOCKS5 without authentication on 127.0.0.1 only.
logoutput: stderr
internal: 127.0.0.1 port = {args.port}
external: 127.0.0.1
clientmethod: none
socksmethod: none
user.privileged: root
user.unprivileged: nobody
client pass {{ from: 127.0.0.0/8 to: 0.0.0.0/0 log: error }}
socks pass {{ from: 127.0.0.0/8 to: 127.0.0.0/8 log: error }}
""")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("pki")
    s.add_argument("dir")
    s.set_defaults(run=pki)
    s = sub.add_parser("prosody")
    s.add_argument("dir")
    s.add_argument("--pki", required=True)
    s.add_argument("--c2s-port", type=int, required=True)
    s.add_argument("--tls-port", type=int, required=True)
    s.add_argument("--require-tls", action="store_true")
    s.add_argument("--conflict-resolve", choices=["kick_new", "kick_old", "random", "increment"])
    s.set_defaults(run=prosody)
    s = sub.add_parser("ejabberd")
    s.add_argument("dir")
    s.add_argument("--pki", required=True)
    s.add_argument("--c2s-port", type=int, required=True)
    s.add_argument("--tls-port", type=int, required=True)
    s.set_defaults(run=ejabberd)
    s = sub.add_parser("tinyproxy")
    s.add_argument("dir")
    s.add_argument("--port", type=int, required=True)
    s.add_argument("--user", default="")
    s.add_argument("--password", default="")
    s.set_defaults(run=tinyproxy)
    # A folder and a port: dante's folder, the demo application's.
    for name, run in (("dante", dante), ("demo", demo), ("demo-roster", demo_roster)):
        s = sub.add_parser(name)
        s.add_argument("dir")
        s.add_argument("--port", type=int, required=True)
        s.set_defaults(run=run)
    s = sub.add_parser("serve")
    s.add_argument("dir")
    s.set_defaults(run=serve)
    args = parser.parse_args()
    try:
        return args.run(args) or 0
    except subprocess.CalledProcessError as e:
        sys.stderr.write(f"chat_peer_config.py: {' '.join(e.cmd)} failed: {e.stderr.decode(errors='replace')}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
