#!/usr/bin/env python3
"""Golden bytes of the broker trading protocol, written from the protocol's
field tables with struct alone, so the client's builders are checked against
an independent writer. Prints one "name hex" line per item:
  header_<row>, body_<row> for each request row below,
  greeting, login_block, packet16 (the clear type-16 request),
  keyimage (a fixed 512-bit session key), enc_<row> (bytes 0-15 of the
  enciphered payload: they depend on the signature and the zlib length only).
Fixed session values and time stamp; the test uses the same."""
import hashlib
import struct
import zlib

SESSION_ID = bytes([0x11, 0x22, 0x33, 0x44])
COUNTER = 7
ACCOUNT = b"12345678"
THIRD = b"THIRD"
SESSION_TEXT = b"SESSTEXT-ABCDEFG"
SH1 = b"A123456789"   # market 2
SH2 = b"0123456789"   # market 1
STAMP = 19093045
MAC = b"00-11-22-33-44-55"

LOGIN_BLOCK = (
    b"ND=1.0\n"
    b"hddinfo=DV00-0000-0001\n"
    b"clientver=E065.17.30\n"
    b"cpuinfo=GenuineIntel-Family6-Model158-Stepping10\n"
    b"crypt_name=HEXIN\n"
    b"dynsid=\n"
    b"c_support=11111111111\n"
    b"clientver2=\n"
    b"macinfo=" + MAC + b"\n"
    b"verinfo=ruro015.17.30\n"
    b"publicip=\n"
    b"hardwarecode=BIOS:3F2A9C4E71B05D68A1C3E5F708192A3B,HDD:0D1E2F3A4B5C6D7E8F90A1B2C3D4E5F6,MAC:" + MAC + b"\n"
    b"menuid=0\n"
    b"scdm=0\n"
    b"menu_ver=20100705\n"
    b"client=exe\n"
    b"serverip=\n"
    b"localip=127_0_0_1\n"
    b"bios_date=06/15/2020\n")

# name: type, market, code, contract, price, amount, mark, menu, alt, op, begin, end
ROWS = [
    ("t4", 4, 2, b"600000", b"C42", 0.0, 1, 0, 0, False, 0, 20261219, 0),
    ("t4m1", 4, 1, b"000001", b"77", 0.0, 1, 0, 0, False, 0, 20261219, 0),
    ("t4m3", 4, 3, b"000001", b"77", 0.0, 1, 0, 0, False, 0, 20261219, 0),
    ("t5", 5, 1, b"000001", b"", 0.0, 1, 0, 0, False, 0, 0, 0),
    ("t16", 16, 0, b"", b"", 0.0, 1, 0, 0, True, 0, 0, 0),
    ("t50", 50, 0, b"", b"", 0.0, 1, 0, 0, True, 0, 0, 0),
    ("t258", 258, 2, b"600000", b"", 10.5, 300, ord("M"), 0, False, 0, 0, 0),
    ("t259", 259, 1, b"000001", b"", 9.875, 100, ord("N"), 0, False, 0, 0, 0),
    ("t1025", 1025, 2, b"600000", b"", 10.5, 300, 0, 0, False, ord("B"), 0, 0),
    ("t1025e", 1025, 2, b"", b"", 0.0, 1, 0, 0, False, 0, 0, 0),
    ("t1537", 1537, 0, b"", b"", 0.0, 1, 0, 165, False, 0, 0, 0),
    ("t1538", 1538, 0, b"", b"", 0.0, 1, 0, 0, False, 0, 0, 0),
    ("t1538d", 1538, 0, b"", b"", 0.0, 1, 0, 0, False, 0, 20261201, 20261219),
    ("t1538b", 1538, 0, b"", b"", 0.0, 1, 0, 0, False, 0, 20261201, 0),
    ("t1539", 1539, 0, b"", b"", 0.0, 1, 0, 0, False, 0, 0, 0),
    ("t1541", 1541, 0, b"", b"", 0.0, 1, 0, 0, True, 0, 0, 0),
    ("t1543", 1543, 0, b"", b"", 0.0, 1, 0, 0, False, 0, 20261201, 20261219),
    ("t1570", 1570, 0, b"", b"", 0.0, 1, 0, 165, False, 0, 0, 0),
    ("t2304", 2304, 0, b"", b"", 0.0, 1, 0, 0, False, 0, 0, 0),
    ("t2304a", 2304, 0, b"", b"", 0.0, 1, 0, 0, True, 0, 0, 0),
    ("t4096", 4096, 0, b"", b"", 0.0, 1, 0, 0, True, 0, 0, 0),
    ("t99", 99, 0, b"", b"", 0.0, 1, 0, 0, False, 0, 0, 0),
]


def put(h, at, data):
    """A text runs on past its field, never past byte 298."""
    for i, b in enumerate(data):
        if at + i < 299:
            h[at + i] = b


def header(t, market, code, contract, price, amount, mark, alt, begin, end):
    h = bytearray(299)
    sh = SH1 if market == 2 else SH2 if market == 1 else None
    struct.pack_into("<BB", h, 0, 0xFD, 0xFF)
    h[2:6] = SESSION_ID
    put(h, 219, b"DP")
    struct.pack_into("<I", h, 136, STAMP)
    struct.pack_into("<I", h, 140, COUNTER)
    put(h, 144, ACCOUNT)
    struct.pack_into("<H", h, 6, t)
    if t in (4, 5, 16, 50, 1025, 1537, 1538, 1539, 1541, 1543, 1570, 2304, 4096):
        h[254] = ord("3")
    elif t in (258, 259):
        h[254] = mark
    if t in (16, 4096):
        put(h, 256, b"E065.17.30\x003")
        put(h, 279, b"\x01\x40\x70\x80")
    if t in (4, 5, 50, 258, 259, 1025, 1537, 1538, 1539, 1541, 1543, 1570, 2304, 4096):
        put(h, 160, THIRD)
    if t == 50:
        put(h, 176, b"bind.pkg")
    elif t in (1538, 1543) and begin and end:
        struct.pack_into("<II", h, 176, begin, end)
    elif t == 4 and sh is not None:
        put(h, 176, sh)
    if t in (4, 5, 50, 258, 259, 1025, 1537, 1538, 1539, 1541, 1543, 1570, 2304):
        put(h, 192, ACCOUNT)
    if t in (258, 259):
        put(h, 263, b".30\x00" + (b"2" if market == 2 else b"1" if market == 1 else b""))
    if t in (4, 5, 50, 258, 259, 1025, 1537, 1541, 1570, 2304):
        put(h, 256, SESSION_TEXT)
    if t in (258, 259) or (t == 1025 and code):
        put(h, 268, code)
        struct.pack_into("<f", h, 275, price)
        struct.pack_into("<I", h, 279, amount)
    elif t == 5:
        put(h, 279, b"\x2B\x02")
    if t in (50, 1537, 1538, 1539, 1543, 1570) or (t == 1025 and code) or (t == 2304 and not alt):
        put(h, 283, SH1)
    elif t in (5, 258, 259) and sh is not None:
        put(h, 283, sh)
    elif t == 4:
        put(h, 283, contract)
    if t == 16:
        h[8:24] = hashlib.md5(bytes(h)).digest()
    return bytes(h)


def body(t, market, code, contract, price, menu, alt, op, begin, end):
    if t in (16, 4096):
        return LOGIN_BLOCK
    sh = SH1 if market == 2 else SH2 if market == 1 else None
    lines = []

    def line(key, value=b""):
        lines.append(key + value + b"\n")

    line(b"ND=", b"1.0")
    line(b"zjzh=", ACCOUNT)
    if t == 4:
        line(b"zqdm=", code)
        line(b"htbh=", contract)
    if t == 1541:
        line(b"ini_ver=", b"20111026")
    if (t == 1538 and begin) or t == 1543:
        line(b"qsrq=", b"%d" % begin)
    if t in (258, 259):
        line(b"interact=", b"1")
    line(b"clientver=", b"E065.17.30")
    if t == 4:
        line(b"wtph=")
    if t in (1537, 1570):
        line(b"hbdm=", b"R")
    if t == 2304:
        line(b"cmd=", b"cx_flb" if alt else b"ql_zjtz_list")
    if t == 1538 and begin and end:
        line(b"dataid=", b"H")
    if t == 2304 and alt:
        line(b"dataid=", b"gp_flb")
    line(b"menuid=", b"%d" % menu)
    if t == 1541 or (t == 2304 and alt):
        line(b"scdm=", b"0")
    elif t in (50, 1025, 1537, 1538, 1539, 1543, 1570) or (t == 2304 and not alt):
        line(b"scdm=", b"2")
    elif t in (4, 5, 258, 259) and sh is not None:
        line(b"scdm=", b"%d" % market)
    if t in (258, 259):
        line(b"plwt=", b"0")
    line(b"client=", b"exe")
    if t in (258, 259):
        line(b"type=", b"ptwt")
        line(b"confirm=", b"0")
        line(b"xd_djpp=", b"0")
        line(b"solicited=", b"0")
    if t in (50, 1537, 1570) or (t == 2304 and not alt):
        line(b"gdzh=", SH1)
    elif t == 2304:
        line(b"gdzh=")
    elif t in (4, 5) and sh is not None:
        line(b"gdzh=", sh)
    if t == 4:
        line(b"cxsl=")
        line(b"date=", b"%d" % begin)
    if (t == 1538 and end) or t == 1543:
        line(b"jzrq=", b"%d" % end)
    if t in (5, 1537, 1538, 1539, 1541, 1543, 1570):
        line(b"zcsx=", b"1")
    if t == 1025 and code:
        line(b"kyye=", b"%.2f" % 129.9)
        line(b"wtjg=", b"%.3f" % struct.unpack("<f", struct.pack("<f", price))[0])
        line(b"sblx=")
        line(b"czlb=", bytes([op]))
    return b"".join(lines)


def greeting(text, account):
    g = bytearray(128)
    t = text + b"\r\n"
    struct.pack_into("<H", g, 1, 12)
    g[3:15] = t
    struct.pack_into("<H", g, 15, 12)
    g[17:29] = t
    struct.pack_into("<H", g, 29, 8)
    n = len(account)
    g[31:31 + n] = account
    struct.pack_into("<H", g, 31 + n, 1)
    g[33 + n] = ord("0")
    struct.pack_into("<H", g, 34 + n, 14)
    g[36 + n:50 + n] = b"SupportFlag=1&"
    return bytes(g)


def is_probable_prime(n):
    if n % 2 == 0:
        return False
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    for a in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41):
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def next_prime(n):
    n |= 1
    while not is_probable_prime(n):
        n += 2
    return n


def session_key():
    e = 65537
    p = next_prime(0xC3A5F00D << 224 | 0x1234567)
    q = next_prime(0xD1B2C3E4 << 224 | 0x7654321)
    while (p - 1) % e == 0:
        p = next_prime(p + 2)
    while (q - 1) % e == 0:
        q = next_prime(q + 2)
    n = p * q
    d = pow(e, -1, (p - 1) * (q - 1))
    image = bytearray(1424)
    struct.pack_into("<H", image, 0, n.bit_length())
    for value, at, width in ((n, 2, 256), (e, 258, 256), (d, 514, 256), (p, 770, 128), (q, 898, 128),
                             (d % (p - 1), 1026, 128), (d % (q - 1), 1154, 128), (pow(q, -1, p), 1282, 128)):
        image[at:at + width] = value.to_bytes(width, "big")
    return bytes(image), n, d


def envelope_head(plain_header_and_body, n, d):
    plain = bytearray(plain_header_and_body)
    plain += bytes((-len(plain)) % 8)
    digest = hashlib.md5(bytes(plain)).digest()
    block = b"\x00\x01" + b"\xff" * (64 - 3 - len(digest)) + b"\x00" + digest
    signature = pow(int.from_bytes(block, "big"), d, n).to_bytes(64, "big")
    plain[8:72] = signature
    packed = zlib.compress(bytes(plain))
    head = bytearray(plain[0:8])
    head[7] |= 0x20
    head += b"\x00\x00\x10\x00" + struct.pack("<HH", len(packed), len(plain))
    return bytes(head)


def main():
    image, n, d = session_key()
    print("keyimage", image.hex())
    for name, t, market, code, contract, price, amount, mark, menu, alt, op, begin, end in ROWS:
        h = header(t, market, code, contract, price, amount, mark, alt, begin, end)
        b = body(t, market, code, contract, price, menu, alt, op, begin, end)
        print("header_" + name, h.hex())
        print("body_" + name, b.hex())
        if t == 16:
            print("packet16", (h + b).hex())
        else:
            print("enc_" + name, envelope_head(h + b, n, d).hex())
    print("greeting", greeting(b"DROVANETRD", ACCOUNT).hex())
    print("login_block", LOGIN_BLOCK.hex())


main()
