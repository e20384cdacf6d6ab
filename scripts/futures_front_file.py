#!/usr/bin/env python3
"""Writes "/futures_front.cf", the simulated futures front's file (its form: platform/futuresapi/README.md).

    import futures_front_file as fff
    f = fff.FrontFile(trading_day="20241220")
    f.front(1, "127.0.0.1", 41205)
    f.broker("9999", "模拟期货")
    f.investor("9999", "00012345", "secret", salt=bytes(16), name="张三")
    f.account("9999", "00012345", 1000000)
    f.instrument("IF2412", "CFFEX", "IF", 300, 0.2, 3900, 3510, 4290, 0.12, 0.12, 202412, "20240419", "20241220",
                 name="沪深300指数2412")
    f.settlement("9999", "00012345", "20241219", "交易结算单\\n...")
    f.write(folder + "/futures_front.cf")

Standard library only. The salt is the caller's (a fixed one keeps the demo folder byte-identical between runs).
"""

import hashlib
import os

DEFAULT_ITERATIONS = 100000
_ESCAPED = set("%#$\\\t")


def hash_password(password, salt, iterations=DEFAULT_ITERATIONS):
    """The value of an investor entry: "pbkdf2-sha256 <iterations> <salt hex> <hash hex>"."""
    if not 16 <= len(salt) <= 64:
        raise ValueError("the salt must be 16 to 64 bytes")
    if not 1000 <= iterations <= 1000000:
        raise ValueError("iterations must be 1000 to 1000000")
    digest = hashlib.pbkdf2_hmac("sha256", password.encode("gbk"), bytes(salt), iterations, 32)
    return "pbkdf2-sha256 %d %s %s" % (iterations, bytes(salt).hex(), digest.hex())


def escape_text(text):
    """A text as the reader joins it again: single blanks between words, every other blank and the characters
    the parser takes for itself as %XX."""
    if "\n" in text or "\r" in text:
        raise ValueError("one line only")
    text.encode("gbk")  # the front keeps GB2312; fail here rather than in the terminal
    out = []
    for c in text:
        out.append("%%%02X" % ord(c) if c in _ESCAPED else c)
    text = "".join(out)
    # A blank between two non-blanks separates words; every other blank is escaped.
    result = []
    for i, c in enumerate(text):
        if c == " ":
            single = 0 < i < len(text) - 1 and text[i - 1] != " " and text[i + 1] != " "
            result.append(" " if single else "%20")
        else:
            result.append(c)
    return "".join(result)


def _number(value):
    text = repr(float(value)) if isinstance(value, float) else str(int(value))
    return text[:-2] if text.endswith(".0") else text


class FrontFile:
    def __init__(self, trading_day=None, time=None, piece_bytes=None, max_pending=None, max_per_second=None):
        self.lines = ["# The simulated futures broker front (platform/futuresapi/README.md)."]
        for name, value in (("trading_day", trading_day), ("time", time), ("piece_bytes", piece_bytes),
                            ("max_pending", max_pending), ("max_per_second", max_per_second)):
            if value is not None:
                self.lines.append("%s = %s" % (name, value))

    def _add(self, name, *values):
        self.lines.append(("%s = %s" % (name, " ".join(str(v) for v in values))).rstrip())

    def front(self, front_id, host, port, silent=False):
        self._add("front.%d" % front_id, "%s:%d" % (host, port), *(["silent"] if silent else []))

    def broker(self, broker_id, name=""):
        self._add("broker." + broker_id, escape_text(name))

    def investor(self, broker_id, investor_id, password, salt, iterations=DEFAULT_ITERATIONS, name=None,
                 group=None, card=None, phone=None, address=None, mobile=None, open_date=None):
        key = "investor.%s.%s" % (broker_id, investor_id)
        self._add(key, hash_password(password, salt, iterations))
        for field, value in (("name", name), ("group", group), ("phone", phone), ("address", address),
                             ("mobile", mobile)):
            if value is not None:
                self._add("%s.%s" % (key, field), escape_text(value))
        if card is not None:  # (type character, number)
            self._add(key + ".card", card[0], escape_text(card[1]))
        if open_date is not None:
            self._add(key + ".open_date", open_date)

    def account(self, broker_id, investor_id, pre_balance, deposit=0, withdraw=0):
        self._add("account.%s.%s" % (broker_id, investor_id), _number(pre_balance), _number(deposit),
                  _number(withdraw))

    def instrument(self, instrument_id, exchange, product, multiple, tick, price, lower, upper, long_ratio,
                   short_ratio, delivery, open_date, expire_date, name=None):
        self._add("instrument." + instrument_id, exchange, product, int(multiple), _number(tick), _number(price),
                  _number(lower), _number(upper), _number(long_ratio), _number(short_ratio), int(delivery),
                  open_date, expire_date)
        if name is not None:
            self._add("instrument.%s.name" % instrument_id, escape_text(name))

    def margin(self, broker_id, instrument_id, long_money, long_volume, short_money, short_volume):
        self._add("margin.%s.%s" % (broker_id, instrument_id),
                  *(_number(v) for v in (long_money, long_volume, short_money, short_volume)))

    def commission(self, broker_id, instrument_id, open_money, open_volume, close_money, close_volume,
                   close_today_money, close_today_volume):
        self._add("commission.%s.%s" % (broker_id, instrument_id),
                  *(_number(v) for v in (open_money, open_volume, close_money, close_volume, close_today_money,
                                         close_today_volume)))

    def detail(self, broker_id, investor_id, n, instrument_id, side, hedge, volume, open_price, open_date,
               trade_id=None):
        if side not in ("buy", "sell"):
            raise ValueError("side is buy or sell")
        self._add("detail.%s.%s.%d" % (broker_id, investor_id, n), instrument_id, side, hedge, int(volume),
                  _number(open_price), open_date, *([trade_id] if trade_id else []))

    def settlement(self, broker_id, investor_id, trading_day, text):
        for n, line in enumerate(text.split("\n"), 1):
            self._add("settlement.%s.%s.%s.%d" % (broker_id, investor_id, trading_day, n), escape_text(line))

    def notice(self, broker_id, text):
        for n, line in enumerate(text.split("\n"), 1):
            self._add("notice.%s.%d" % (broker_id, n), escape_text(line))

    def text(self):
        return "\n".join(self.lines) + "\n"

    def write(self, path):
        """Through a temporary file and a rename, mode 0600: the file holds password hashes."""
        temp = path + ".tmp"
        fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8", newline="\n") as out:
            out.write(self.text())
        os.replace(temp, path)


def write_front_file(path, front_file):
    front_file.write(path)
