#!/usr/bin/env python3
"""Writes an RSA private key (PKCS #1 DER, as `openssl rsa -traditional
-outform DER` makes it) in the raw private format: eight 2-byte big-endian
lengths of n, e, d, p, q, d mod (p-1), d mod (q-1), q^-1 mod p, then the
values, big-endian without leading zeros.

usage: rsa_raw_key.py key.der out.raw [--damage INDEX] [--drop-crt]
  --damage flips the low bit of value INDEX (5: d mod (p-1)),
  --drop-crt writes the five CRT values empty."""
import sys


def read_length(data, at):
    n = data[at]
    at += 1
    if n & 0x80:
        count = n & 0x7F
        n = int.from_bytes(data[at:at + count], "big")
        at += count
    return n, at


def integers(der):
    if der[0] != 0x30:
        raise SystemExit("not a SEQUENCE")
    _, at = read_length(der, 1)
    values = []
    while at < len(der):
        if der[at] != 0x02:
            raise SystemExit("not an INTEGER")
        n, at = read_length(der, at + 1)
        values.append(int.from_bytes(der[at:at + n], "big"))
        at += n
    return values


def main():
    args = sys.argv[1:]
    source, target = args[0], args[1]
    values = integers(open(source, "rb").read())[1:9]
    if "--damage" in args:
        values[int(args[args.index("--damage") + 1])] ^= 1
    encoded = [v.to_bytes((v.bit_length() + 7) // 8, "big") for v in values]
    if "--drop-crt" in args:
        encoded[3:] = [b""] * 5
    out = b"".join(len(v).to_bytes(2, "big") for v in encoded) + b"".join(encoded)
    open(target, "wb").write(out)


main()
