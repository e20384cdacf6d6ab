#!/usr/bin/env python3
"""Private configurations of the chat's test and demo peers, and their test CA.

    chat_peer_config.py pki DIR
    chat_peer_config.py prosody DIR --pki PKI --c2s-port N --tls-port M [--require-tls]
                                [--conflict-resolve kick_new|kick_old|random|increment]
    chat_peer_config.py ejabberd DIR --pki PKI --c2s-port N --tls-port M
    chat_peer_config.py tinyproxy DIR --port N [--user U --password P]
    chat_peer_config.py dante DIR --port N

pki writes, under DIR (once; an existing ca.crt keeps the folder as it is):
  ca.crt, ca.key           the test CA ("Drovane Test CA")
  server.crt, server.key   example.test, sys.example.test, localhost, 127.0.0.1
  other.crt, other.key     another name only (other.test)
  expired.crt, expired.key the server's names, valid only in 2020
  untrusted.crt, .key      the server's names, from rogue-ca.crt (not trusted)
Keys are P-256 (quick to make). Every server listens on 127.0.0.1 only, in
the foreground, with its files in its own folder. Standard library and the
openssl program only.
"""
import argparse
import os
import subprocess
import sys
import tempfile

SERVER_NAMES = ["example.test", "sys.example.test", "localhost"]


def openssl(*args, cwd=None):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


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


def prosody(args):
    d = os.path.abspath(args.dir)
    p = os.path.abspath(args.pki)
    os.makedirs(f"{d}/data", exist_ok=True)
    # Prosody picks certificates from a folder by the names they carry: the
    # test CA's folder also holds refused ones for example.test.
    os.makedirs(f"{d}/certs", exist_ok=True)
    for part in ("crt", "key"):
        with open(f"{p}/server.{part}") as src:
            write(f"{d}/certs/example.test.{part}", src.read(), 0o600)
    require = "true" if args.require_tls else "false"
    # What a bind of a resource already in use does: prosody closes the older
    # session by default; "kick_new" refuses the new bind with a conflict.
    conflict = f'conflict_resolve = "{args.conflict_resolve}"\n' if args.conflict_resolve else ""
    write(f"{d}/prosody.cfg.lua", f"""-- Private, foreground, loopback-only prosody for the chat's tests and demo.
pidfile = "{d}/prosody.pid"
data_path = "{d}/data"
run_as_root = true
log = {{ {{ levels = {{ min = "debug" }}, to = "file", filename = "{d}/prosody.log" }};
        {{ levels = {{ min = "warn" }}, to = "console" }} }}
interfaces = {{ "127.0.0.1" }}
c2s_ports = {{ {args.c2s_port} }}
c2s_direct_tls_ports = {{ {args.tls_port} }}
modules_enabled = {{ "roster"; "saslauth"; "tls"; "disco"; "ping"; "register"; "legacyauth" }}
modules_disabled = {{ "s2s" }}
authentication = "internal_plain"
allow_registration = true
c2s_require_encryption = {require}
allow_unencrypted_plain_auth = {"false" if args.require_tls else "true"}
certificates = "{d}/certs"
ssl = {{ key = "{d}/certs/example.test.key"; certificate = "{d}/certs/example.test.crt"; }}
{conflict}VirtualHost "example.test"
VirtualHost "sys.example.test"
""")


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
    s = sub.add_parser("dante")
    s.add_argument("dir")
    s.add_argument("--port", type=int, required=True)
    s.set_defaults(run=dante)
    args = parser.parse_args()
    try:
        args.run(args)
    except subprocess.CalledProcessError as e:
        sys.stderr.write(f"chat_peer_config.py: {' '.join(e.cmd)} failed: {e.stderr.decode(errors='replace')}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
