#!/usr/bin/env python3
"""Writes the demo market: an application folder the terminal and Quoteforge read.

  scripts/make_demo_data.py <folder> [--date YYYYMMDD]
  scripts/make_demo_data.py --stamp    a digest of this script and every file it reads

About 340 securities of both exchanges (the main indexes, A shares under
"600", "000" and "002", B shares, funds, warrants and bonds) with invented
names, five years of day bars moved by one market factor and each security's
own noise, capital changes with their ex-right drops, and the trade date's
240 time-share points of each. Beside the repository: the configuration
("/drovane.cf": the local server, one domain), the user settings
("/user.xml": a chat account, the futures quote account, "LocalHost" and the last update dates), the chat's
shipped settings ("/messager/defaults/config.xml"), the code lists in
"/data" and "/vipdoc" + "/data", the capital changes, the predefined and the
user's blocks, the alarm sound, the chat window's sounds ("/messager/sounds"),
the time-zone file and the bond files. In
"/futures", for a futures quote server: the contract list, day bars and the
trade date's time-share of 18 products of four exchanges, in the records
the futures protocol carries (docs/futures-engine.md), and the account the
futures quote server accepts. For the simulated stock broker that Quoteforge
runs with --broker: its account ("/broker_accounts.txt": the password only as
its MD5), the site's "/trading.cf", the demo trader's settings
("/dvlink_trader.ini") and "StockTradeP" in "/user.xml", so the terminal's
"StockTrade" starts the trader. For the simulated futures front inside the
terminal: "/futures_front.cf" (one front, broker and investor, the password
only as a salted hash; IF2412 and IF2503 priced after the demo's main IF
contract; a position, a settlement statement and a notice), and "FurTradeP"
naming the trader under its futures name, so "FurTrade" starts it on its
futures tab. In "/web", the demo web site run.sh serves with nginx: an
index page titled 行情演示 with the indexes' closes, linking a page in GBK,
a page nginx sends slowly ("slow.html"), a page in a folder
("market/index.html" with the first A shares), a page of links and form
controls with accesskey attributes ("keys.html"), a page of Chinese text to
find ("find.html"), a page with an ad banner under /ads/, two elements of
class "ad" and a subscribe link to the site's filter list 演示规则
("adblock.html", "adblock/filters.txt"), the result page of the search engine the index links
("search.html"; run.sh's nginx serves the description and the suggestions)
and a link to a closed port on 127.0.0.1 (CLOSED_PORT,
printed by --closed-port), and the site's icon.

Standard library only, a fixed seed and never the clock: two runs write
byte-identical folders. Every day-bar price lies on the 0.01 grid; the
time-share points of funds, warrants and Shanghai B shares also take the
0.001 steps between. The day and time-share files hold what a quote server
sends, so the kinds it quotes in thousandths (funds, warrants, bonds and
Shanghai B shares) are written at ten times the price shown.
"""

import argparse
import datetime
import hashlib
import io
import itertools
import math
import os
import random
import re
import shutil
import struct
import sys
import traceback
import wave
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tests", "fixtures")
PINYIN_SOURCE = os.path.join(ROOT, "foundation", "PinyinTableData.cpp")

SH, SZ = 2, 1
STOCKA, STOCKB, INDEX, WARRANT, GOVBOND, CORPBOND, CLOSEFUND, ETFFUND = 1, 2, 6, 7, 8, 9, 14, 17
SEED = 20240307
YEARS = 5
MINUTES = 240

# The weeks the exchanges close: the spring festival (its first day) and the
# national day.
SPRING_FESTIVALS = {2018: (2, 16), 2019: (2, 5), 2020: (1, 25), 2021: (2, 12), 2022: (2, 1), 2023: (1, 22),
                    2024: (2, 10), 2025: (1, 29), 2026: (2, 17)}

# Two-character words of the invented names: a place or quality, then a trade.
FIRST_WORDS = ["东方", "华夏", "长城", "金山", "新华", "海天", "远航", "星河", "天元", "宏达", "中原", "北方",
               "南海", "西部", "明珠", "春晖", "瑞丰", "恒信", "光明", "嘉禾", "广源", "太和", "青松", "红星",
               "安泰", "永新", "万里", "大地", "山河", "云顶", "龙腾", "凤凰", "富华", "兴业", "同心", "和平",
               "黄河", "泰山", "江南", "湖光", "银杏", "松涛", "海岸", "晨光", "阳光", "时代", "世纪", "百合"]
SECOND_WORDS = ["电子", "钢铁", "化工", "机械", "药业", "纺织", "电力", "交通", "地产", "食品", "建材", "航运",
                "煤业", "通信", "软件", "汽车", "家电", "农业", "水务", "能源", "物流", "传媒", "旅游", "酒业",
                "环保", "材料", "科技", "重工", "仪器", "造纸", "商业", "矿业"]
FUND_WORDS = ["丰和", "景福", "兴华", "安信", "裕阳", "汉盛", "普惠", "天华", "通乾", "金鑫", "科瑞", "久嘉",
              "同盛", "银丰", "开元", "泰和"]


def pinyin_initials():
    """The initial of every GB2312 hanzi, from the terminal's own table."""
    with open(PINYIN_SOURCE, encoding="utf-8") as source:
        text = source.read()
    return {hanzi: reading[0] for hanzi, reading in re.findall(r'\{L"(.)", L"([a-z]+)"\}', text)}


def spell_of(name, initials):
    letters = []
    for ch in name:
        if ch in initials:
            letters.append(initials[ch])
        elif "\uff10" <= ch <= "\uff5a":  # full-width letters and digits
            letters.append(chr(ord(ch) - 0xFEE0).lower())
        elif ch.isascii() and ch.isalnum():
            letters.append(ch.lower())
    return "".join(letters)


def trade_days(last):
    """Weekdays of the five years up to the last date, holiday weeks left out."""
    end = datetime.date(last // 10000, last // 100 % 100, last % 100)
    start = end.replace(year=end.year - YEARS)
    closed = set()
    for year in range(start.year, end.year + 1):
        month, day = SPRING_FESTIVALS.get(year, (2, 1))
        first = datetime.date(year, month, day)
        closed.update(first + datetime.timedelta(days=k) for k in range(-1, 7))
        closed.update(datetime.date(year, 10, k) for k in range(1, 8))
    days = []
    day = start
    while day <= end:
        if day.weekday() < 5 and (day not in closed or day == end):
            days.append(day.year * 10000 + day.month * 100 + day.day)
        day += datetime.timedelta(days=1)
    return days


class Security:
    def __init__(self, market, code, kind, name, price, tick=0.01, st=False):
        self.market, self.code, self.kind, self.name = market, code, kind, name
        self.price, self.tick, self.st = price, tick, st
        self.spell = ""
        self.bars = []  # (date, open, high, low, close, volume, amount), prices in hundredths
        self.points = []
        self.changes = []  # (date, dividend per 10, bonus per 10)
        self.suspended = set()

    @property
    def limit(self):
        if self.kind == INDEX:
            return None
        return 0.05 if self.st else 0.10


def build_securities(rng, initials):
    securities = []
    used = set()

    def invented(suffix=""):
        while True:
            name = rng.choice(FIRST_WORDS) + rng.choice(SECOND_WORDS)
            if name not in used:
                used.add(name)
                return name + suffix

    securities += [Security(SH, "999999", INDEX, "上证指数", 3000.0), Security(SH, "999998", INDEX, "Ａ股指数", 3150.0),
                   Security(SH, "999997", INDEX, "Ｂ股指数", 260.0), Security(SZ, "399001", INDEX, "深证成指", 9800.0),
                   Security(SZ, "399300", INDEX, "沪深300", 3600.0), Security(SZ, "399005", INDEX, "中小板指", 6200.0)]
    for market, prefix, count in ((SH, "600", 130), (SZ, "000", 100), (SZ, "002", 50)):
        codes = sorted(rng.sample(range(1, 999), count - 1))
        if prefix == "000":
            codes = [1] + [c for c in codes if c != 1][:count - 1]
        else:
            codes = codes[:count]
        for number in codes:
            st = rng.random() < 0.03
            name = invented()
            if st:
                name = "ST" + name[:3]
            securities.append(Security(market, "%s%03d" % (prefix, number), STOCKA, name,
                                       round(rng.uniform(3, 40), 2), st=st))
    for market, prefix, tick, count in ((SH, "900", 0.001, 8), (SZ, "200", 0.01, 8)):
        for number in sorted(rng.sample(range(901 if market == SH else 11, 960 if market == SH else 99), count)):
            securities.append(Security(market, "%s%03d" % (prefix, number), STOCKB, invented()[:3] + "Ｂ",
                                       round(rng.uniform(0.3, 2.0), 3 if tick < 0.01 else 2), tick))
    funds = iter(FUND_WORDS)
    for market, prefix, kind, count in ((SH, "500", CLOSEFUND, 5), (SH, "510", ETFFUND, 4), (SZ, "184", CLOSEFUND, 4),
                                        (SZ, "159", ETFFUND, 3)):
        for number in sorted(rng.sample(range(1, 999), count)):
            word = next(funds)
            name = ("基金" + word) if kind == CLOSEFUND else (word + "ETF")
            securities.append(Security(market, "%s%03d" % (prefix, number), kind, name, round(rng.uniform(0.8, 3.0), 3),
                                       0.001))
    for market, prefix, count in ((SH, "580", 5), (SZ, "031", 4)):
        for number in sorted(rng.sample(range(1, 99), count)):
            securities.append(Security(market, "%s%03d" % (prefix, number), WARRANT, invented()[:2] + "认购",
                                       round(rng.uniform(0.5, 6.0), 3), 0.001))
    for market, prefix, kind, count in ((SH, "010", GOVBOND, 4), (SH, "122", CORPBOND, 4), (SZ, "100", GOVBOND, 3),
                                        (SZ, "111", CORPBOND, 3)):
        for number in sorted(rng.sample(range(1, 999), count)):
            name = ("国债%02d" % (number % 100)) if kind == GOVBOND else (invented()[:2] + "债")
            securities.append(Security(market, "%s%03d" % (prefix, number), kind, name, round(rng.uniform(95, 108), 2)))
    for s in securities:
        s.spell = spell_of(s.name, initials)
    return securities


def to_tick(value, tick):
    # Half up, as the exchanges round a limit; the nudge keeps x.xx5 from
    # falling either way by binary representation.
    return round(math.floor(value / tick + 0.5 + 1e-7) * tick, 3)


def hundredths(value):
    return int(round(value * 100))


def clamp(value, low, high):
    return max(low, min(high, value))


def simulate_bars(securities, days, rng):
    """Day bars of every security: one market factor with clustered volatility."""
    factor = []
    variance = 0.00015
    last = 0.0
    for _ in days:
        variance = 0.000004 + 0.08 * last * last + 0.9 * variance
        last = rng.gauss(0.0002, math.sqrt(variance))
        factor.append(last)
    trade_date = days[-1]
    for s in securities:
        beta = 1.0 if s.kind == INDEX else rng.uniform(0.6, 1.4)
        own = 0.004 if s.kind == INDEX else (0.0008 if s.kind in (GOVBOND, CORPBOND) else rng.uniform(0.01, 0.025))
        if s.kind in (GOVBOND, CORPBOND):
            beta = 0.05
        # Price grid of the day bars: hundredths of the price shown.
        bar_tick = max(s.tick, 0.01)
        if s.kind == STOCKA and rng.random() < 0.12:
            for _ in range(rng.choice((1, 2))):
                index = rng.randrange(len(days) // 10, len(days) - 5)
                # Bonus shares each time: the drop is larger than any gap of a day.
                s.changes.append((days[index], rng.choice((0.5, 1.0, 1.5, 2.0, 3.0)), rng.choice((2.0, 3.0, 5.0))))
            s.changes = sorted(set(s.changes))
        if s.kind == STOCKA and rng.random() < 0.02:
            first = rng.randrange(len(days) // 5, len(days) - 40)
            s.suspended = set(days[first:first + rng.randrange(3, 15)])
        s.changes = [c for c in s.changes if c[0] not in s.suspended]
        changes = {date: (d, b) for date, d, b in s.changes}
        # Shares and funds climb to their price over the years; a bond
        # trades near par throughout, or its yield would be absurd.
        start = s.price if s.kind in (GOVBOND, CORPBOND) else s.price * 0.6
        reference = max(to_tick(start, bar_tick), bar_tick * 10)
        base_volume = {INDEX: 8e6, GOVBOND: 2e4, CORPBOND: 1e4}.get(s.kind, rng.uniform(2e4, 4e5))
        mood = 0.0
        # The loop below runs for every bar of every security: to_tick and
        # clamp written out, with the same operations in the same order, so
        # the bars stay bit for bit what they were.
        gauss, uniform_draw, exp, floor = rng.gauss, rng.random, math.exp, math.floor
        bonds = s.kind in (GOVBOND, CORPBOND)
        suspended = s.suspended
        limit = s.limit
        bars = s.bars
        for date, market_move in zip(days, factor):
            if date in suspended:
                continue
            if date in changes:
                dividend, bonus = changes[date]
                reference = max(to_tick((reference - dividend / 10) / (1 + bonus / 10), bar_tick), bar_tick)
            move = beta * market_move + gauss(0, own)
            if bonds:
                # Drawn back towards where it started: within a few percent of par.
                move -= 0.05 * math.log(reference / start)
            # Now and then a share's day runs to the limit; a bond's never
            # does (the draw is kept, so the other securities stay the same).
            if limit and uniform_draw() < 0.006 and not bonds:
                move = math.copysign(0.2, move)
            close = round(floor(reference * exp(move) / bar_tick + 0.5 + 1e-7) * bar_tick, 3)
            opening = round(floor(reference * exp(gauss(0, own / 2) + move / 4) / bar_tick + 0.5 + 1e-7) * bar_tick, 3)
            if limit:
                up = round(floor(reference * (1 + limit) / bar_tick + 0.5 + 1e-7) * bar_tick, 3)
                down = round(floor(reference * (1 - limit) / bar_tick + 0.5 + 1e-7) * bar_tick, 3)
                close = max(down, min(up, close))
                opening = max(down, min(up, opening))
            spread = abs(gauss(0, own)) * reference
            high = round(floor(((opening if opening >= close else close) + spread) / bar_tick + 0.5 + 1e-7)
                         * bar_tick, 3)
            low = round(floor(((opening if opening <= close else close) - abs(gauss(0, own)) * reference) / bar_tick
                              + 0.5 + 1e-7) * bar_tick, 3)
            if limit:
                high = max(down, min(up, high))
                low = max(down, min(up, low))
            low = max(low, bar_tick)
            mood = 0.7 * mood + abs(move) * 20
            volume = int(base_volume * exp(gauss(0, 0.35)) * (1 + mood))
            # The day file keeps hundredths of the volume in 32 bits.
            volume = min(max(volume, MINUTES * 10), 40_000_000)
            average = (opening + high + low + close) / 4
            amount = volume * average * (1 if s.kind == INDEX else 100)
            bars.append((date, opening, high, low, close, volume, amount))
            reference = close
        if not s.bars or s.bars[-1][0] != trade_date:
            raise SystemExit("make_demo_data.py: %s has no bar of the trade date" % s.code)


def minute_weights():
    """Heavier after the open and before the close."""
    weights = []
    for i in range(MINUTES):
        morning = math.exp(-i / 18.0)
        closing = math.exp(-(MINUTES - 1 - i) / 25.0)
        weights.append(0.35 + 2.2 * morning + 1.3 * closing)
    return weights


def simulate_minutes(s, rng, weights):
    """The trade date's 240 points: first, highest, lowest and last price and
    the volume sum are the newest bar's."""
    _, opening, high, low, close, volume, _ = s.bars[-1]
    tick = s.tick
    path = [opening]
    for i in range(1, MINUTES - 1):
        left = MINUTES - 1 - i
        drift = (close - path[-1]) / max(left, 1)
        step = path[-1] + drift + rng.gauss(0, (high - low) / 30 + tick / 2)
        path.append(clamp(to_tick(step, tick), low, high))
    path.append(close)
    inside = list(range(1, MINUTES - 1))
    high_at, low_at = rng.sample(inside, 2)
    path[high_at] = high
    path[low_at] = low
    raw = [w * math.exp(rng.gauss(0, 0.3)) for w in weights]
    total = sum(raw)
    volumes = [int(volume * w / total) for w in raw]
    volumes[0] += volume - sum(volumes)
    points = []
    amount = 0.0
    cumulative = 0
    for price, v in zip(path, volumes):
        amount += price * v
        cumulative += v
        average = amount / cumulative if cumulative else price
        points.append((price, average, v))
    s.points = points


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def write_private(path, data):
    """Mode 0600 from the start, for the files that hold password hashes;
    a file left by an older run is narrowed too."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.fchmod(fd, 0o600)
    with os.fdopen(fd, "wb") as out:
        out.write(data)


def code_list(date, securities, market):
    rows = [s for s in securities if s.market == market]
    lines = [str(date), str(len(rows))]
    for s in rows:
        base = max(1, s.bars[-1][5] // MINUTES) if s.kind != INDEX else 0
        lines.append("\t".join(["0", str(s.market), str(s.kind), s.code, s.spell, s.name, "ND", "100", str(base)]))
    return ("\n".join(lines) + "\n").encode("gb2312")


def file_units(s):
    """How many times the shown price the repository files hold: the
    terminal takes a tenth of these kinds' file and server prices."""
    tenths = s.kind in (WARRANT, GOVBOND, CORPBOND, CLOSEFUND, ETFFUND) or (s.kind == STOCKB and s.market == SH)
    return 10 if tenths else 1


def day_file(s):
    units = file_units(s)
    out = bytearray()
    for date, opening, high, low, close, volume, amount in s.bars:
        out += struct.pack("<IIIIIfII", date, hundredths(opening * units), hundredths(high * units),
                           hundredths(low * units), hundredths(close * units), amount, volume * 100, 0)
    return bytes(out)


def tsp_file(s):
    units = file_units(s)
    return ("".join("%r %r %d\n" % (round(p * units, 3), a * units, v) for p, a, v in s.points)).encode("ascii")


def gbbq_file(securities):
    text = ""
    for s in securities:
        if not s.changes:
            continue
        text += "%s  %s %d: \n" % ("SH" if s.market == SH else "SZ", s.code, len(s.changes))
        byte = 1 if s.market == SH else 0
        for n, (date, dividend, bonus) in enumerate(s.changes, start=1):
            text += "%d %s 0 %d 1 %r 0 %r 0 " % (byte, s.code, date, dividend, bonus)
            if n % 8 == 0:
                text += "\n"
        text += "\n"
    return text.encode("ascii")


PREDEFINED_BLOCKS = """<?xml version="1.0" encoding="UTF-8"?>
<板块>
  <上证板块>
    <A股 prefix="600"/>
    <B股 prefix="900"/>
    <指数 prefix="999"/>
    <债券>
      <国债 prefix="010"/>
      <企债 prefix="122"/>
    </债券>
    <基金>
      <封闭式 prefix="500"/>
      <ETF prefix="510"/>
    </基金>
    <权证 prefix="580"/>
  </上证板块>
  <深证板块>
    <A股>
      <主板 prefix="000"/>
    </A股>
    <B股 prefix="200"/>
    <中小板 prefix="002"/>
    <指数 prefix="399"/>
    <债券>
      <国债 prefix="100"/>
      <企债 prefix="111"/>
    </债券>
    <权证 prefix="031"/>
    <封闭式 prefix="184"/>
    <ETF prefix="159"/>
  </深证板块>
</板块>
"""


def self_defined_blocks(securities):
    """The user's watch list: six A shares and one of each other kind the
    lists of Shenzhen show, with the warrants no predefined block holds."""
    mine = [s for s in securities if s.kind == STOCKA][:6]
    for market, kind in ((SZ, STOCKB), (SH, WARRANT), (SZ, WARRANT), (SZ, CLOSEFUND), (SZ, ETFFUND), (SZ, GOVBOND),
                         (SZ, CORPBOND)):
        mine.append(next(s for s in securities if s.market == market and s.kind == kind))
    lines = ['<?xml version="1.0" encoding="UTF-8" standalone="no" ?>', "<板块定义>", "   <股票>", "      <自定义>"]
    lines += ['         <品种 代码="%s" 市场="%d"/>' % (s.code, s.market) for s in mine]
    lines += ["      </自定义>", "   </股票>", "</板块定义>"]
    return ("\n".join(lines) + "\n").encode("utf-8")


def tone_sound(path, frames_count, tone_at):
    """8 kHz, 16-bit mono PCM; tone_at(n) is the tone of frame n in Hz."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    rate = 8000
    frames = bytearray()
    for n in range(frames_count):
        frames += struct.pack("<h", int(9000 * math.sin(2 * math.pi * tone_at(n) * n / rate)))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def alarm_sound(path):
    """Half a second of two alternating tones."""
    tone_sound(path, 4000, lambda n: 880 if (n // 800) % 2 == 0 else 660)


def chat_sounds(folder):
    """The chat window's notices: a short tone each, told apart by pitch."""
    for name, tone in (("chat.wav", 1046), ("event.wav", 784), ("online.wav", 1318)):
        tone_sound(os.path.join(folder, name), 1200, lambda n, tone=tone: tone)


# The bond files' roots and exchange names, by market.
BOND_FILES = {SH: ("SHBond.xml", "上海债券", "上海证券交易所"), SZ: ("SZBond.xml", "深圳债券", "深圳证券交易所")}


def add_years(date, years):
    day = datetime.date(date // 10000 + years, date // 100 % 100, min(date % 100, 28))
    return day.year * 10000 + day.month * 100 + day.day


def add_days(date, days):
    day = datetime.date(date // 10000, date // 100 % 100, date % 100) + datetime.timedelta(days=days)
    return day.year * 10000 + day.month * 100 + day.day


def years_between(first, last):
    def day(d):
        return datetime.date(d // 10000, d // 100 % 100, d % 100)
    return (day(last) - day(first)).days / 365.0


def bond_price(rate, years_left, market_yield, per_year):
    """The clean price of a bond paying `rate` percent a year in per_year
    coupons with years_left to run, at a market yield (percent): its coupons
    and 100 at maturity discounted, less the interest accrued since the last
    coupon, as the terminal adds it back."""
    y = market_yield / 100
    price = 100 / (1 + y) ** years_left
    t = years_left
    while t > 0:
        price += rate / per_year / (1 + y) ** t
        t -= 1 / per_year
    since_coupon = 1 / per_year - years_left % (1 / per_year)
    return price - rate * since_coupon


def bond_terms(securities, date):
    """The terms of every demo bond, so each one's information loads: code,
    name, short name, kind, issue price, issued (100 million), redemption,
    rate, interest and payment modes, issue, listing and maturity dates.
    Each bond's price is set from them at a market yield near its rate, so
    every bond has a yield a chart can show. A generator of its own, so the
    other securities stay those of the main seed."""
    rng = random.Random(SEED + 1)
    terms = {SH: [], SZ: []}
    for s in securities:
        if s.kind not in (GOVBOND, CORPBOND):
            continue
        # Long terms, issued a year or two before the market's day: the
        # terminal counts a bond's days to maturity from the machine's date,
        # not the replayed day's, so every bond stays live for years to come.
        years = rng.choice((10, 15, 20, 30))
        issue = add_days(add_years(date, -rng.randint(1, 2)), -rng.randint(0, 300))
        maturity = add_years(issue, years)
        government = s.kind == GOVBOND
        rate = round(rng.uniform(2.4, 4.2) if government else rng.uniform(3.6, 6.4), 2)
        market_yield = max(rate + rng.gauss(0, 0.5), 1.0)
        yearly = government or rng.random() < 0.5
        payment = "每年付息一次" if yearly else "每半年付息一次"
        s.price = round(bond_price(rate, years_between(date, maturity), market_yield, 1 if yearly else 2), 2)
        year = issue // 10000
        if government:
            name = "%d年记账式附息（%s期）国债" % (year, "一二三四五六七八九十"[int(s.code[-1])])
        else:
            name = "%d年%s公司债券" % (year, s.name[:-1])
        terms[s.market].append((s.code, name, s.name, "国债" if government else "企债", "100.00",
                                "%.2f" % rng.uniform(20, 300) if government else "%.2f" % rng.uniform(5, 30),
                                "100.00", "%.2f" % rate, "固定利率", payment, issue, add_days(issue, 7), maturity))
    return terms


def bond_file(root, exchange, bonds):
    lines = ['<?xml version="1.0" encoding="UTF-8" standalone="no" ?>', "<%s>" % root]
    for (code, name, short, kind, price, issued, redemption, rate, interest, payment, issue, listing,
         maturity) in bonds:
        lines += [
            '   <债券%s 状态="正常">' % code,
            '      <交易信息 债券名称="%s" 债券简称="%s" 债券代码="%s" 交易所="%s"/>' % (name, short, code, exchange),
            '      <利率信息 债券类别="%s" 发行价="%s" 发行量="%s" 到期兑付金额="%s" 利率="%s" 基础利率="0.00" '
            '计息方式="%s" 付息方式="%s"/>' % (kind, price, issued, redemption, rate, interest, payment),
            '      <时间信息 发行日="%d" 上市日="%d" 到期日="%d"/>' % (issue, listing, maturity),
            "   </债券%s>" % code,
        ]
    lines.append("</%s>" % root)
    return ("\n".join(lines) + "\n").encode("utf-8")


def bond_files(app, terms):
    # The bond pages' files: the terms of every demo bond.
    os.makedirs(os.path.join(app, "BondDB"), exist_ok=True)
    for name in ("BaseInterest.xml", "BondInfoCapturePattern.xml"):
        shutil.copyfile(os.path.join(FIXTURES, "bonds", "BondDB", name), os.path.join(app, "BondDB", name))
    for market, (name, root, exchange) in BOND_FILES.items():
        write(os.path.join(app, "BondDB", name), bond_file(root, exchange, terms[market]))


# The futures side: the contract list, day bars and the trade date's
# time-share of the main contracts of four exchanges, in the byte layouts the
# futures quote protocol carries, so a server can send them as they are.
SH_FUTURES, DL_COMMODITY, ZZ_COMMODITY, CHINA_FINANCIAL_FUTURES = 5, 6, 7, 8
# The server's code of each exchange (the contract record's u16).
FUTURES_SERVER_CODES = {SH_FUTURES: 0x003, DL_COMMODITY: 0x103, ZZ_COMMODITY: 0x203, CHINA_FINANCIAL_FUTURES: 0x303}
# Sessions, (start minute, minutes), as the terminal's session tables give them.
FUTURES_SESSIONS = {
    SH_FUTURES: ((540, 75), (630, 60), (810, 90)),
    DL_COMMODITY: ((540, 75), (630, 60), (810, 90)),
    ZZ_COMMODITY: ((540, 75), (630, 60), (810, 90)),
    CHINA_FINANCIAL_FUTURES: ((555, 135), (780, 135)),
}
# Daily limit, percent of the previous settlement, by exchange.
FUTURES_LIMITS = {SH_FUTURES: 5, DL_COMMODITY: 4, ZZ_COMMODITY: 4, CHINA_FINANCIAL_FUTURES: 10}
# Days a contract trades before it becomes the main one.
FUTURES_LEAD = 60
# Float fields of the wire stay exact below 2**24.
FLOAT_EXACT = 1 << 24

# Product, exchange, name, tick, price near the trade date, daily volatility,
# the delivery months that become the main contract, months before delivery
# at which the main one rolls, day volume and open interest (lots).
FUTURES_PRODUCTS = [
    ("CU", SH_FUTURES, "沪铜", 10, 69000, 0.011, tuple(range(1, 13)), 1, 9e4, 1.8e5),
    ("AL", SH_FUTURES, "沪铝", 5, 19000, 0.009, tuple(range(1, 13)), 1, 1.2e5, 2.2e5),
    ("ZN", SH_FUTURES, "沪锌", 5, 21000, 0.011, tuple(range(1, 13)), 1, 1.1e5, 1.2e5),
    ("RU", SH_FUTURES, "橡胶", 5, 13500, 0.016, (1, 5, 9), 1, 3e5, 1.6e5),
    ("RB", SH_FUTURES, "螺纹", 1, 3700, 0.014, (1, 5, 10), 1, 1.5e6, 1.9e6),
    ("AU", SH_FUTURES, "沪金", 0.02, 480, 0.008, (6, 12), 1, 1.5e5, 2.0e5),
    ("M", DL_COMMODITY, "豆粕", 1, 3300, 0.013, (1, 5, 9), 1, 1.2e6, 1.6e6),
    ("A", DL_COMMODITY, "豆一", 1, 4700, 0.011, (1, 5, 9), 1, 1.5e5, 1.8e5),
    ("C", DL_COMMODITY, "玉米", 1, 2400, 0.008, (1, 5, 9), 1, 5e5, 1.0e6),
    ("I", DL_COMMODITY, "铁矿", 0.5, 900, 0.020, (1, 5, 9), 1, 4e5, 6e5),
    ("P", DL_COMMODITY, "棕榈", 2, 7500, 0.016, (1, 5, 9), 1, 5e5, 4e5),
    ("SR", ZZ_COMMODITY, "白糖", 1, 6400, 0.010, (1, 5, 9), 1, 4e5, 5e5),
    ("CF", ZZ_COMMODITY, "郑棉", 5, 16000, 0.011, (1, 5, 9), 1, 3e5, 5e5),
    ("TA", ZZ_COMMODITY, "PTA", 2, 5900, 0.013, (1, 5, 9), 1, 9e5, 1.1e6),
    ("RM", ZZ_COMMODITY, "菜粕", 1, 2700, 0.014, (1, 5, 9), 1, 6e5, 7e5),
    ("IF", CHINA_FINANCIAL_FUTURES, "沪深300股指", 0.2, 3500, 0.012, tuple(range(1, 13)), 0, 9e4, 1.6e5),
    ("IH", CHINA_FINANCIAL_FUTURES, "上证50股指", 0.2, 2400, 0.011, tuple(range(1, 13)), 0, 5e4, 7e4),
    ("IC", CHINA_FINANCIAL_FUTURES, "中证500股指", 0.2, 5300, 0.014, tuple(range(1, 13)), 0, 7e4, 1.3e5),
]


class FuturesContract:
    def __init__(self, code, name, tick, market):
        self.code, self.name, self.tick, self.market = code, name, tick, market
        self.number = 0
        # (date, open, high, low, close, volume, open interest, settlement,
        # up limit, down limit), prices in thousandths.
        self.bars = []
        self.points = []  # (price, cumulative volume, open interest, average, ask, bid)
        self.rolls = []  # (date, contract left, contract taken)


def month_code(prefix, market, year, month):
    # The Zhengzhou exchange writes one digit of the year.
    if market == ZZ_COMMODITY:
        return "%s%d%02d" % (prefix, year % 10, month)
    return "%s%02d%02d" % (prefix, year % 100, month)


def main_chain(months, lead, days):
    """(year, month, first main day index) of each contract that is the main
    one at some day: a contract hands over on the first trade day from the
    15th of the month `lead` months before its delivery."""
    first, last = days[0] // 10000, days[-1] // 10000
    contracts = sorted((y, m) for y in range(first - 1, last + 3) for m in months)

    def roll_day(year, month):
        month -= lead
        if month < 1:
            year, month = year - 1, month + 12
        return year * 10000 + month * 100 + 15

    def first_day(date):
        return next((i for i, d in enumerate(days) if d >= date), len(days))

    # A contract is main from its predecessor's hand-over to its own; the
    # earliest year starts before the range, so the first one covers its
    # first day.
    chain = []
    for previous, contract in zip(contracts, contracts[1:]):
        start = first_day(roll_day(*previous))
        if start < first_day(roll_day(*contract)):
            chain.append((contract[0], contract[1], start))
    assert chain[0][2] == 0
    return chain


def thousandths(value):
    return int(round(value * 1000))


def on_tick(value, tick):
    return int(math.floor(value / tick + 0.5)) * tick


def futures_bar(rng, reference, move, vol, tick, limit):
    up = reference * (100 + limit) // (100 * tick) * tick
    down = -(-reference * (100 - limit) // (100 * tick)) * tick
    close = clamp(on_tick(reference * math.exp(move), tick), down, up)
    opening = clamp(on_tick(reference * math.exp(rng.gauss(0, vol / 3) + move / 4), tick), down, up)
    high = clamp(on_tick(max(opening, close) + abs(rng.gauss(0, vol * 0.6)) * reference, tick), down, up)
    low = clamp(on_tick(min(opening, close) - abs(rng.gauss(0, vol * 0.6)) * reference, tick), max(down, tick), up)
    settlement = clamp(on_tick((opening + high + low + 2 * close) / 5, tick), low, high)
    return opening, high, low, close, settlement, up, down


def simulate_futures(days):
    """Each product: one path its contracts follow, each at a spread of its
    own and with a little noise; a contract's day is limited against its own
    previous settlement, and the continuous series takes the main one's bar."""
    rng = random.Random(SEED + 2)
    contracts = []
    for prefix, market, name, tick, price, vol, months, lead, base_volume, base_oi in FUTURES_PRODUCTS:
        tick = thousandths(tick)
        limit = FUTURES_LIMITS[market]
        chain = main_chain(months, lead, days)
        moves = []
        variance = vol * vol
        last = 0.0
        for _ in days:
            variance = 0.05 * vol * vol + 0.08 * last * last + 0.87 * variance
            last = rng.gauss(0, math.sqrt(variance))
            # Now and then a day runs to the limit in every contract.
            if rng.random() < 0.004:
                last = math.copysign(limit / 100 * 1.5, last)
            moves.append(last)
        # The product's path, ending at its price of the trade date.
        level = list(itertools.accumulate(moves))
        level = [price * math.exp(x - level[-1]) for x in level]
        series = FuturesContract(prefix + "0", name + "连续", tick, market)
        months_bars = []
        for n, (year, month, first_main) in enumerate(chain):
            last_main = chain[n + 1][2] - 1 if n + 1 < len(chain) else len(days) - 1
            first = max(first_main - FUTURES_LEAD, 0)
            code = month_code(prefix, market, year, month)
            # Its spread to the product's path, which its closes follow.
            spread = math.exp(rng.gauss(0, 0.008))
            reference = max(on_tick(level[first] * 1000 * spread, tick), tick)
            oi = base_oi * 0.2
            bars = {}
            for i in range(first, last_main + 1):
                main = i >= first_main
                move = math.log(level[i] * 1000 * spread / reference) + rng.gauss(0, vol * 0.1)
                opening, high, low, close, settlement, up, down = futures_bar(rng, reference, move, vol, tick, limit)
                share = 1.0 if main else 0.05 + 0.25 * (i - first) / FUTURES_LEAD
                volume = int(base_volume * share * math.exp(rng.gauss(0, 0.3)) * (1 + 15 * abs(move)))
                volume = clamp(volume, 500, FLOAT_EXACT // 2)
                oi = oi * math.exp(rng.gauss(0, 0.02)) + 0.1 * (base_oi * share - oi)
                bars[i] = (days[i], opening, high, low, close, volume, int(clamp(oi, 1000, FLOAT_EXACT // 2)),
                           settlement, up, down)
                reference = settlement
            months_bars.append((code, bars, first_main, last_main))
        for n, (code, bars, first_main, last_main) in enumerate(months_bars):
            if n > 0:
                series.rolls.append((days[first_main], months_bars[n - 1][0], code))
            series.bars += [bars[i] for i in range(first_main, last_main + 1)]
        code, bars, _, _ = months_bars[-1]
        current = FuturesContract(code, name + code[len(prefix):], tick, market)
        current.bars = [bars[i] for i in sorted(bars)]
        current.points = futures_minutes(rng, current)
        series.points = current.points
        contracts += [current, series]
    # Numbered through the whole list, not per market: the monitor's 3-byte
    # contract id carries only the low byte of the server's market code,
    # which is 03 for all four exchanges.
    for number, c in enumerate(contracts, 1):
        c.number = number
    return contracts


def futures_minutes(rng, c):
    """The trade date's points, one a trading minute: the first price is the
    day's open, the last its close, highest and lowest its high and low, the
    cumulative volume ends at the day's volume and the open interest walks
    from yesterday's to today's."""
    _, opening, high, low, close, volume, oi, _, up, down = c.bars[-1]
    previous_oi = c.bars[-2][6]
    count = sum(length for _, length in FUTURES_SESSIONS[c.market])
    tick = c.tick
    path = [opening]
    for i in range(1, count - 1):
        drift = (close - path[-1]) / (count - 1 - i)
        path.append(clamp(on_tick(path[-1] + drift + rng.gauss(0, (high - low) / 25 + tick / 2), tick), low, high))
    path.append(close)
    high_at, low_at = rng.sample(range(1, count - 1), 2)
    path[high_at], path[low_at] = high, low
    weights = [(0.4 + 2.0 * math.exp(-i / 15.0) + 1.0 * math.exp(-(count - 1 - i) / 20.0)) * math.exp(rng.gauss(0, 0.3))
               for i in range(count)]
    volumes = [int(volume * w / sum(weights)) for w in weights]
    volumes[0] += volume - sum(volumes)
    points = []
    cumulative = 0
    amount = 0
    for i, (price, v) in enumerate(zip(path, volumes)):
        cumulative += v
        amount += price * v
        average = int(round(amount / cumulative)) if cumulative else price
        held = oi if i == count - 1 else int(previous_oi + (oi - previous_oi) * (i + 1) / count
                                             + rng.gauss(0, 0.002 * oi))
        points.append((price, cumulative, max(held, 0), average, min(price + tick, up), max(price - tick, down)))
    return points


def futures_contract_record(c):
    # Byte 0 and 31 are not read; codes and names are zero-ended GBK.
    return struct.pack("<BH7s19shB", 0, FUTURES_SERVER_CODES[c.market], c.code.encode("ascii"),
                       c.name.encode("gbk"), c.number, 0)


def futures_day_file(c):
    # The K reply's records, oldest first: packed date, close, open, high,
    # low (thousandths), volume and open interest (floats), settlement.
    out = bytearray()
    for date, opening, high, low, close, volume, oi, settlement, _, _ in c.bars:
        packed = (date // 10000 << 20) | (date // 100 % 100 << 16) | (date % 100 << 11)
        out += struct.pack("<IIIIIffI", packed, close, opening, high, low, volume, oi, settlement)
    return bytes(out)


def futures_tsp_file(c):
    # The time-share reply's records, one a trading minute in session order:
    # price, cumulative volume and open interest (floats), the day's average,
    # ask and bid (thousandths).
    return b"".join(struct.pack("<iffiii", p, v, oi, a, ask, bid) for p, v, oi, a, ask, bid in c.points)


def futures_contract_table(contracts):
    lines = ["# code\tmarket\ttick\tlimit %\tsessions"]
    for c in contracts:
        sessions = " ".join("%02d:%02d-%02d:%02d" % (s // 60, s % 60, (s + n) // 60, (s + n) % 60)
                            for s, n in FUTURES_SESSIONS[c.market])
        lines.append("%s\t%d\t%s\t%d\t%s" % (c.code, c.market, "%g" % (c.tick / 1000), FUTURES_LIMITS[c.market],
                                              sessions))
    return ("\n".join(lines) + "\n").encode("ascii")


def futures_roll_table(contracts):
    lines = ["# code\tdate\tleft\ttaken"]
    for c in contracts:
        lines += ["%s\t%d\t%s\t%s" % (c.code, date, left, taken) for date, left, taken in c.rolls]
    return ("\n".join(lines) + "\n").encode("ascii")


def traded_futures(contracts, days):
    """The futures trader's contracts (FUTURES_TRADED), deferred IF months,
    added to the quote list so that a user sees the market they trade: each
    follows the continuous IF series at its own spread from its open date,
    thinly traded, and closes the trade date where the front prices it. Appended and numbered after the others, on a generator
    of its own, so that nothing else moves."""
    rng = random.Random(SEED + 3)
    series = next(c for c in contracts if c.code == "IF0")
    tick, limit = series.tick, FUTURES_LIMITS[series.market]
    main_close = next(c for c in contracts if c.code.startswith("IF") and c.code != "IF0").bars[-1][4]
    added = []
    for code, _, open_date, _, spread in FUTURES_TRADED:
        c = FuturesContract(code, "沪深300股指" + code[2:], tick, series.market)
        reference = None
        oi = 3000.0
        bars = [bar for bar in series.bars if bar[0] >= int(open_date)]
        for n, bar in enumerate(bars):
            date, opening, high, low, close, volume, _, settlement, _, _ = bar
            last = n == len(bars) - 1
            up = down = None
            if reference is not None:
                up = reference * (100 + limit) // (100 * tick) * tick
                down = -(-reference * (100 - limit) // (100 * tick)) * tick
            moved = []
            for price in (opening, high, low, close, settlement):
                value = on_tick(price * spread, tick)
                moved.append(clamp(value, down, up) if up is not None else value)
            opening, high, low, close, settlement = moved
            if last:
                # Where the front prices it: the main contract's close at the spread.
                close = on_tick(main_close * spread, tick)
                high, low = max(high, close), min(low, close)
                settlement = clamp(settlement, low, high)
            if up is None:  # the first day: limits around its own close
                up = on_tick(close * (1 + limit / 100), tick)
                down = on_tick(close * (1 - limit / 100), tick)
            oi = oi * math.exp(rng.gauss(0.01, 0.02))
            thin = int(clamp(volume * rng.uniform(0.01, 0.03), 200, FLOAT_EXACT // 2))
            c.bars.append((date, opening, high, low, close, thin, int(oi), settlement, up, down))
            reference = settlement
        c.points = futures_minutes(rng, c)
        added.append(c)
    for number, c in enumerate(added, len(contracts) + 1):
        c.number = number
    return contracts + added


def futures_files(app, days):
    contracts = traded_futures(simulate_futures(days), days)
    folder = os.path.join(app, "futures")
    write(os.path.join(folder, "contracts.dat"), b"".join(futures_contract_record(c) for c in contracts))
    write(os.path.join(folder, "contracts.txt"), futures_contract_table(contracts))
    write(os.path.join(folder, "rolls.txt"), futures_roll_table(contracts))
    write_private(os.path.join(folder, "account.txt"), futures_account_file())
    for c in contracts:
        write(os.path.join(folder, "day", c.code + ".day"), futures_day_file(c))
        write(os.path.join(folder, "tsp", c.code + ".tsp"), futures_tsp_file(c))
    return contracts


# The futures quote account the demo server accepts, and that the demo's
# "/user.xml" gives the terminal. The server's file keeps the password only
# as SHA-256 over the salt and the password; the salt is fixed, since the
# password is the demo's known default and two runs must write the same bytes.
FUTURES_ACCOUNT = ("demo", "demo", ",".join(str(n) for n in range(1, 18)), "0x1234,0x5678")
FUTURES_ACCOUNT_SALT = bytes.fromhex("5d1e0c8a7b3f4e2d9c6a1b0f8e7d3c2a")


def futures_account_file():
    name, password, words, values = FUTURES_ACCOUNT
    digest = hashlib.sha256(FUTURES_ACCOUNT_SALT + password.encode("ascii")).hexdigest()
    lines = ["# The futures quote account (tab-separated). password-sha256 is SHA-256 over",
             "# the salt's bytes followed by the password's.",
             "name\t" + name, "words\t" + words, "values\t" + values,
             "salt\t" + FUTURES_ACCOUNT_SALT.hex(), "password-sha256\t" + digest]
    return ("\n".join(lines) + "\n").encode("ascii")


def base_fina_file(securities):
    """"/data/base_fina": a record for every A and B share, so that 换手,
    总股本, 净资产, 流通 and 收益 show on every stock. The shares are sized
    from the stock's own volume so that its turnover is ordinary (0.3 % to
    3 % of the circulating shares a day); figures of the third quarter's
    report. Its own generator: the market's draws stay as they are."""
    rng = random.Random(SEED + 1)
    lines = []
    for s in securities:
        if s.kind not in (STOCKA, STOCKB):
            continue
        recent = s.bars[-20:]
        volume = sum(bar[5] for bar in recent) / len(recent)  # hands a day
        # Hands over 万 shares is percent: circulating = volume / turnover %.
        circulating = round(volume / rng.uniform(0.3, 3.0), 2)
        total = round(circulating / rng.uniform(0.55, 1.0), 2)
        # Net assets and net profit in thousands of yuan (shown divided by
        # ten, over shares in 万).
        assets = round(total * 10 * rng.uniform(1.5, 12.0), 2)
        profit = round(total * 10 * rng.uniform(-0.15, 1.2) * 9 / 12, 2)
        values = [0.0] * 30
        values[0], values[6], values[16], values[27] = total, circulating, assets, profit
        lines.append("%s  %s 0 %s 0 0 9 20231030 " % ("SH" if s.market == SH else "SZ", s.code,
                                                     " ".join("%r" % v for v in values)))
    return ("\n".join(lines) + "\n").encode("ascii")


# The demo's broker account: eight digits, as the trader's account dialog
# takes, and the demo's known communication password (the README gives it).
BROKER_ACCOUNT = ("12345678", "888888")
BROKER_HOLDERS = ((SH, "A123456789"), (SZ, "0123456789"))
BROKER_PORT = 8002


def broker_accounts_file(securities):
    account, password = BROKER_ACCOUNT
    held = [next(s for s in securities if s.market == SH and s.kind == STOCKA),
            next(s for s in securities if s.market == SZ and s.kind == STOCKA)]
    lines = ["# The simulated broker's accounts (simulator/broker/BrokerAccounts.h): the",
             "# password only as its MD5.",
             "account %s %s" % (account, hashlib.md5(password.encode("ascii")).hexdigest())]
    lines += ["shareholder %d %s" % holder for holder in BROKER_HOLDERS]
    # Nothing frozen before the first order; the broker values the
    # positions and the total assets at the market on each query.
    lines.append("funds 200000.00 200000.00 0.00 200000.00 0")
    for s, amount in zip(held, (1000, 500)):
        close = s.bars[-1][4]
        lines.append("position %d %s %s %d %d %.2f %.2f" % (s.market, s.code, s.name, amount, amount, close,
                                                            close * amount))
    return ("\n".join(lines) + "\n").encode("utf-8")


def trading_config_file():
    # The client's defaults, written out so a site sees what it may change.
    return (b"# What the stock trading client and the broker share (docs/stock-trading.md).\n"
            b"greeting = DROVANETRD\nkey_mask = 0x5A\n")


def trader_settings_file(port):
    return ("[broker]\nserver=127.0.0.1:%d\nthird=\n[futures]\nfront=%s:%d\nbroker=%s\n"
            % (port, FUTURES_FRONT[0], FUTURES_FRONT[1], FUTURES_BROKER)).encode("ascii")


# The simulated futures front inside the terminal ("/futures_front.cf",
# platform/futuresapi/README.md): one front, one broker, one investor of
# eight digits (the trader's account dialog takes eight) with the demo's
# known password, which the file holds only as a salted PBKDF2 hash. The salt
# is fixed, so two runs write the same bytes.
FUTURES_FRONT = ("127.0.0.1", 41205)
FUTURES_BROKER = "9999"
FUTURES_INVESTOR = ("80012345", "qh8642")
FUTURES_INVESTOR_SALT = bytes.fromhex("3c9e51a07d2b48f6a1e05c7d92b3f418")
# The two contracts the front trades, months after the demo's main IF
# contract: (code, delivery YYYYMM, open date (its quotes start there),
# expire date, spread to it).
FUTURES_TRADED = (("IF2412", 202412, "20231120", "20241220", 1.006),
                  ("IF2503", 202503, "20231204", "20250321", 1.009))


def futures_front(contracts, days):
    """The front's file. Prices follow the demo market: each traded contract
    stands a little above the main IF contract's last close, its limits 10 %
    around it on the contract's tick."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import futures_front_file as fff
    main = next(c for c in contracts if c.code.startswith("IF") and not c.code.endswith("0"))
    close = main.bars[-1][4] / 1000.0
    tick = main.tick / 1000.0
    date, previous = days[-1], days[-2]
    f = fff.FrontFile(trading_day=str(date))
    f.front(1, *FUTURES_FRONT)
    f.broker(FUTURES_BROKER, "模拟期货")
    investor, password = FUTURES_INVESTOR
    f.investor(FUTURES_BROKER, investor, password, salt=FUTURES_INVESTOR_SALT, name="演示投资者",
               open_date="20230104")
    f.account(FUTURES_BROKER, investor, 1000000)
    prices = {}
    for code, delivery, open_date, expire, spread in FUTURES_TRADED:
        price = on_tick(close * spread, tick)
        lower, upper = on_tick(price * 0.9, tick), on_tick(price * 1.1, tick)
        prices[code] = price
        f.instrument(code, "CFFEX", "IF", 300, tick, round(price, 1), round(lower, 1), round(upper, 1), 0.12, 0.12,
                     delivery, open_date, expire, name="沪深300指数" + code[2:])
        f.margin(FUTURES_BROKER, code, 0.12, 0, 0.12, 0)
        f.commission(FUTURES_BROKER, code, 0.000023, 0, 0.000023, 0, 0.00023, 0)
    # Yesterday's position: two IF2503 bought the day before.
    f.detail(FUTURES_BROKER, investor, 1, "IF2503", "buy", 1, 2, round(prices["IF2503"] - 10 * tick, 1),
             str(previous), trade_id="%d000001" % previous)
    day = "%d-%02d-%02d" % (previous // 10000, previous // 100 % 100, previous % 100)
    f.settlement(FUTURES_BROKER, investor, str(previous), "\n".join([
        "模拟期货 交易结算单(逐日盯市)",
        "客户号 %s 客户名称 演示投资者 日期 %s" % (investor, day),
        "期初结存 1000000.00 客户权益 1000000.00 可用资金 %.2f" % (1000000 - 2 * prices["IF2503"] * 300 * 0.12),
        "持仓汇总 IF2503 买 2 手",
    ]))
    f.notice(FUTURES_BROKER, "\n".join(["模拟期货公告：本前置为演示用模拟环境。", "交易时间 09:30-11:30 13:00-15:00。"]))
    return f


# Every file the demo is made from: run.sh lays the demo out again when
# their digest changes.
INPUTS = [
    os.path.abspath(__file__),
    PINYIN_SOURCE,
    os.path.join(FIXTURES, "bonds", "BondDB", "BaseInterest.xml"),
    os.path.join(FIXTURES, "bonds", "BondDB", "BondInfoCapturePattern.xml"),
    os.path.join(FIXTURES, "timezones", "date_time_zonespec.csv"),
    os.path.join(FIXTURES, "refdata", "app", "data", "relation.dat"),
    os.path.join(FIXTURES, "charts", "make_ma.py"),
    os.path.join(ROOT, "scripts", "futures_front_file.py"),
]


def stamp(date):
    digest = hashlib.sha256(b"date %d\n" % date)
    for path in INPUTS:
        with open(path, "rb") as source:
            digest.update(hashlib.sha256(source.read()).digest())
    return digest.hexdigest()


def drawer_choices():
    """Plugin_config/global.cfg as a site ships it: the K-line price pane of
    each market side shows the price averages (the 均线 drawers' 价格均线,
    with its default lines), nothing else chosen. The terminal's record per
    side, QDataStream big-endian: qint32 kind; four keys (K, K volume,
    time-share, time-share volume) of two strings each (u32 byte length,
    0xFFFFFFFF for none, UTF-16 big-endian); three key lists (u32 count);
    four bools, the panes' drawers shown."""
    def text(value):
        if value is None:
            return struct.pack(">I", 0xFFFFFFFF)
        data = value.encode("utf-16-be")
        return struct.pack(">I", len(data)) + data

    def key(category=None, name=None):
        return text(category) + text(name)

    out = b""
    for kind in (0, 1):
        out += struct.pack(">i", kind) + key("均线", "价格均线") + key() + key() + key()
        out += struct.pack(">III", 0, 0, 0) + bytes([1, 0, 0, 0])
    return out

WEB_STYLE = ("body { font-family: sans-serif; margin: 0; }\n"
             "h1 { background: #b22222; color: #fff; margin: 0; padding: 12px 16px; font-size: 22px; }\n"
             "p, ul, table { margin: 12px 16px; }\n"
             "h2 { margin: 16px 16px 8px; font-size: 18px; }\n"
             "td, th { padding: 2px 10px; text-align: right; }\n"
             "td:first-child, td:nth-child(2), th { text-align: left; }\n"
             ".up { color: #c00000; } .down { color: #008000; }\n"
             # The dead link stands out, so a user (and the desktop test's
             # screenshot) finds it at once.
             "a.dead { display: inline-block; background: #5b2c83; color: #fff; padding: 4px 10px; }\n"
             # So is the download link, in green.
             "a.download { display: inline-block; background: #1e6b3a; color: #fff; padding: 4px 10px; }\n"
             # The ad-blocking page's subscribe link (orange), its ads and
             # its banner (magenta and teal), each of one colour of its own.
             "a.subscribe { display: inline-block; background: #d2691e; color: #fff; padding: 4px 10px; }\n"
             ".ad { background: #c000c0; color: #fff; margin: 12px 16px; padding: 16px; }\n"
             "kbd { border: 1px solid #999; border-radius: 3px; padding: 0 4px; background: #f4f4f4; }\n"
             "form p { margin: 6px 0; } form { margin: 12px 16px; }\n")

# The dead link's port on 127.0.0.1: nothing listens there, so following it
# shows the browser's error page. High, below Linux's ephemeral range (where
# the tests' free ports come from) and off the engine's blocked list; run.sh
# refuses it for the site itself and says so when something listens there.
CLOSED_PORT = 18189


def web_page(title, body, charset="utf-8", back="", links=""):
    """One page of the demo web site, its text not yet encoded; links are
    more elements of its head."""
    head = ('<meta http-equiv="Content-Type" content="text/html; charset=%s">%s' % (charset, links))
    link = '<p><a href="%sindex.html">返回首页</a></p>\n' % back if back else ""
    return ('<!DOCTYPE html>\n<html lang="zh-CN">\n<head>\n%s\n<title>%s</title>\n'
            '<link rel="icon" href="/favicon.ico">\n<style>\n%s</style>\n</head>\n'
            '<body>\n<h1>%s</h1>\n%s%s</body>\n</html>\n' % (head, title, WEB_STYLE, title, body, link))


def quote_rows(securities, kinds, count):
    """Table rows of the first securities of these kinds: code, name, the
    trade date's close and its change on the day before."""
    rows = []
    for s in securities:
        if s.kind not in kinds or len(s.bars) < 2 or len(rows) >= count:
            continue
        before, close = s.bars[-2][4], s.bars[-1][4]
        change = (close - before) * 100.0 / before if before else 0.0
        rows.append('<tr><td>%s</td><td>%s</td><td>%.2f</td><td class="%s">%+.2f%%</td></tr>\n'
                    % (s.code, s.name, close, "up" if change >= 0 else "down", change))
    return "".join(rows)


def favicon():
    """A 16 x 16 icon: a white rising line on the site's red, as ICO with one
    32-bit bitmap."""
    size = 16
    red, white = (0x22, 0x22, 0xb2, 0xff), (0xff, 0xff, 0xff, 0xff)  # BGRA
    pixels = b""
    for row in range(size):  # bottom row first
        for x in range(size):
            on_line = 2 <= x <= 13 and abs((x - 2) * 9 // 11 + 3 - row) <= 1
            pixels += bytes(white if on_line else red)
    mask = b"\0" * (4 * size)  # every pixel opaque; rows padded to 4 bytes
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 22) + image


def download_link():
    """A paragraph with the link to the day's closes as a download: run.sh's
    nginx sends /download/quotes.zip as an attachment named 行情数据.zip."""
    return ('<p><a class="download" href="download/quotes.zip">下载行情数据</a>'
            "　文件存进首选项里的下载位置（文件名是 行情数据.zip；选了“每次询问”则先问保存到哪里），下载窗口显示进度。</p>\n")


def quotes_zip(securities, date):
    """The download: a zip with the closes of the demo's indexes as CSV,
    its entry dated at the trade date, so two runs write the same bytes."""
    rows = ["代码,名称,收盘"]
    for security in securities:
        if security.kind == INDEX and security.bars:
            rows.append("%s,%s,%.2f" % (security.code, security.name, security.bars[-1][4]))
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        entry = zipfile.ZipInfo("行情数据.csv", (date // 10000, date // 100 % 100, date % 100, 15, 0, 0))
        entry.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(entry, ("\n".join(rows) + "\n").encode("utf-8"))
    return buffer.getvalue()


def dead_link():
    """A paragraph with the link to the closed port."""
    return ('<p><a class="dead" href="http://127.0.0.1:%d/" accesskey="d">打不开的链接</a>'
            "　本机 %d 端口无人监听，浏览器显示出错页面。</p>\n" % (CLOSED_PORT, CLOSED_PORT))


def access_keys_body():
    """Links and form controls with accesskey attributes, and some without:
    those get a key from their text, or the first one left."""
    return ("<p>单独按一下 <kbd>Ctrl</kbd> 键（按下即松开，不按别的键），约 0.3 秒后，"
            "窗口里看得见的每个链接和表单控件上出现一个黄色标签，写着一个字母或数字；"
            "再按这个字母或数字，就点击了它。按别的键、滚动页面或打开别的页面，标签即消失；"
            "再按一下 <kbd>Ctrl</kbd> 也会收起标签。</p>\n"
            "<p>页面用 accesskey 属性指定的字母优先；没有指定的，取文字里第一个还没用掉的字母，"
            "汉字不算，就取剩下的第一个。一页最多 36 个标签（A 到 Z、0 到 9）。</p>\n"
            "<ul>\n"
            '<li><a href="index.html" accesskey="h">首页</a>（accesskey="h"）</li>\n'
            '<li><a href="gbk.html" accesskey="g">GBK 编码的页面</a>（accesskey="g"）</li>\n'
            '<li><a href="market/index.html" accesskey="m">沪深 A 股</a>（accesskey="m"）</li>\n'
            '<li><a href="find.html" accesskey="h f">页内查找</a>（accesskey="h f"：H 已被占用，得 F）</li>\n'
            '<li><a href="slow.html">Slow：慢速页面</a>（没有 accesskey，取文字里的 S）</li>\n'
            '<li><a href="index.html">回到首页</a>（没有 accesskey，文字全是汉字，取剩下的第一个）</li>\n'
            "</ul>\n"
            '<form action="market/index.html" method="get">\n'
            '<p><label for="code" accesskey="l">证券代码</label> '
            '<input id="code" name="code" accesskey="c" size="8"> '
            '<button type="submit" accesskey="q">查询</button></p>\n'
            '<p><textarea name="note" accesskey="n" rows="2" cols="40">备注（accesskey="n"）</textarea></p>\n'
            "</form>\n" + dead_link())


# Words to look for, each named once in the line of suggestions and then
# found in the text: 成交量 three times, 涨停 twice, 上证指数 once.
FIND_BODY = ("<p>按 <kbd>/</kbd> 键，页面上方滑出查找栏；输入要找的词，"
             "页面里第一个找到的地方即被选中。回车或 ▶ 找下一个，◀ 找上一个，"
             "找过最后一个又回到开头；找不到时查找栏写着“未找到”。"
             "“全部高亮”标出每一处。<kbd>Esc</kbd> 或“完成”收起查找栏。</p>\n"
             "<p>试着找：成交量、涨停、上证指数。</p>\n"
             "<h2>收盘综述</h2>\n"
             "<p>今日两市小幅高开，早盘金融板块走强，上证指数一度站上三千点，午后回落，"
             "收盘微涨。两市全天成交量较前一交易日放大约一成。</p>\n"
             "<p>个股方面，电子、机械板块多只股票涨停，钢铁、化工板块整体偏弱。"
             "创业板成交量创近一个月新高。</p>\n"
             "<h2>明日提示</h2>\n"
             "<p>关注早盘成交量能否持续放大；连续涨停的个股注意风险。</p>\n")


# The ad-blocking page's filter list, its title and its lines: the banner
# under /ads/ is blocked and, so no empty image frame stays, hidden by its
# id; the elements of class "ad" are hidden.
AD_LIST = "/adblock/filters.txt"
AD_LIST_TITLE = "演示规则"
AD_LIST_TEXT = ("[Adblock Plus 2.0]\n! Title: %s\n! 挡住 /ads/ 下的图片并藏起横幅，藏起 class 为 ad 的元素。\n"
                "/ads/\n###banner\n##.ad\n" % AD_LIST_TITLE)


def banner_png(width=468, height=60):
    """The page's banner: one teal (#008080) rectangle, as PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    rows = b"".join(b"\0" + bytes((0x00, 0x80, 0x80)) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


# A page with an ad banner and two ad boxes, and the subscribe link to the
# site's list; the link's location names the host and port the page came
# from, so the script writes it.
ADBLOCK_BODY = ('<p>这一页有一张 /ads/ 下的横幅图片和两个 class 为 ad 的紫红色方块。点击下面的链接订阅“%s”，'
                "在“广告过滤设置”里勾选“启用广告过滤”，再重新载入这一页：图片和方块都不见了。</p>\n"
                '<p><a id="subscribe" class="subscribe" href="%s">订阅“%s”</a></p>\n'
                '<div class="ad">广告位一</div>\n'
                '<p><img id="banner" src="ads/banner.png" width="468" height="60" alt="广告横幅"></p>\n'
                '<div class="ad">广告位二</div>\n'
                "<script>\n"
                "document.getElementById('subscribe').href = 'abp:subscribe?location=' +\n"
                "    encodeURIComponent(location.protocol + '//' + location.host + '%s') +\n"
                "    '&title=' + encodeURIComponent('%s');\n"
                "</script>\n" % (AD_LIST_TITLE, AD_LIST, AD_LIST_TITLE, AD_LIST, AD_LIST_TITLE))


# The demo search engine's name; run.sh's nginx serves its description at
# SEARCH_DESCRIPTION (naming the port it runs on), its suggestions at
# /suggest and its result page, search.html, at /search.
SEARCH_ENGINE = "行情搜索"
SEARCH_DESCRIPTION = "/opensearch.xml"

# The result page shows the term of its address.
SEARCH_BODY = ('<p>演示搜索引擎“%s”的结果页。搜索词：<strong id="term"></strong></p>\n'
               "<p>这只是演示：任何搜索词都得到同一页。</p>\n"
               "<script>\n"
               "var match = /[?&]q=([^&]*)/.exec(window.location.search);\n"
               "document.getElementById('term').textContent =\n"
               "    match ? decodeURIComponent(match[1].replace(/\\+/g, ' ')) : '';\n"
               "</script>\n" % SEARCH_ENGINE)


# The login page's report of what the browser filled in: "ready" once its
# script runs (the user field has the focus then), and once both fields
# hold text that no key typed, the user name and the password's length (never
# the password) go to /login-filled, where run.sh's nginx logs them.
LOGIN_SCRIPT = (
    "<script>\n"
    "var typed = false;\n"
    "document.addEventListener('keydown', function () { typed = true; }, true);\n"
    "document.getElementById('user').focus();\n"
    "new Image().src = '/login-filled?ready=1';\n"
    "var check = setInterval(function () {\n"
    "  var user = document.getElementById('user').value, password = document.getElementById('password').value;\n"
    "  if (typed) { clearInterval(check); return; }\n"
    "  if (user && password) {\n"
    "    clearInterval(check);\n"
    "    new Image().src = '/login-filled?user=' + encodeURIComponent(user) + '&length=' + password.length;\n"
    "  }\n"
    "}, 100);\n"
    "</script>\n")


def web_site(app, securities, date):
    """The demo web site that run.sh serves with nginx: an index linking the
    others and a search engine's description, a page in GBK, a page served
    slowly, a page in a folder, a page of access keys, a page to search in,
    the search engine's result page, and a link to a closed port."""
    web = os.path.join(app, "web")
    day = "%d年%d月%d日" % (date // 10000, date // 100 % 100, date % 100)
    head = "<tr><th>代码</th><th>名称</th><th>收盘</th><th>涨跌幅</th></tr>\n"
    write(os.path.join(web, "index.html"), web_page(
        "行情演示",
        "<p>演示行情的网页，由 scripts/run.sh 在本机提供。%s 收盘：</p>\n"
        "<table>\n%s%s</table>\n<ul>\n"
        '<li><a href="gbk.html">GBK 编码的页面</a></li>\n'
        '<li><a href="slow.html">慢慢载入的页面</a>（约五秒）</li>\n'
        '<li><a href="market/index.html">子目录里的页面：沪深 A 股</a></li>\n'
        '<li><a href="keys.html" accesskey="k">访问键演示</a>（单独按一下 Ctrl 键，链接上出现字母）</li>\n'
        '<li><a href="find.html" accesskey="f">页内查找演示</a>（按 <kbd>/</kbd> 键查找文字）</li>\n'
        '<li><a href="login.html">登录演示</a>（浏览器问是否保存密码，再次打开时自动填写）</li>\n'
        '<li><a href="cookie.html">Cookie 演示</a>（记下一个 Cookie，再次启动后仍在）</li>\n'
        '<li><a href="adblock.html">广告过滤演示</a>（订阅演示规则，挡住广告）</li>\n'
        "<li>本页提供搜索引擎“%s”：在导航栏搜索框的菜单里添加它，"
        "输入时下拉列表显示它的搜索建议，回车打开它的结果页</li>\n"
        "</ul>\n%s%s" % (day, head, quote_rows(securities, (INDEX,), 6), SEARCH_ENGINE, download_link(), dead_link()),
        links='\n<link rel="search" type="application/opensearchdescription+xml" href="%s" title="%s">'
        % (SEARCH_DESCRIPTION, SEARCH_ENGINE)).encode("utf-8"))
    write(os.path.join(web, "gbk.html"), web_page(
        "GBK 编码页面",
        "<p>这一页以 GBK 编码保存，页头声明 charset=gbk。浏览器按声明解码，"
        "才能正确显示这些汉字：沪深两市、证券、基金、债券、权证。</p>\n",
        charset="gbk", back="./").encode("gbk"))
    # Served at a limited rate (run.sh's nginx configuration): a page that
    # takes its time, for the load progress.
    rows = "".join('<tr><td>%03d</td><td>第 %d 行，慢慢到来的行情数据。</td></tr>\n' % (n, n) for n in range(1, 601))
    write(os.path.join(web, "slow.html"), web_page(
        "慢速页面", "<p>这一页限速发送，约五秒才载入完。</p>\n<table>\n%s</table>\n" % rows,
        back="./").encode("utf-8"))
    write(os.path.join(web, "market", "index.html"), web_page(
        "沪深 A 股",
        "<p>子目录 market/ 里的页面。%s 收盘：</p>\n<table>\n%s%s</table>\n"
        % (day, head, quote_rows(securities, (STOCKA,), 10)), back="../").encode("utf-8"))
    write(os.path.join(web, "keys.html"), web_page("访问键", access_keys_body(), back="./").encode("utf-8"))
    write(os.path.join(web, "find.html"), web_page("页内查找", FIND_BODY, back="./").encode("utf-8"))
    write(os.path.join(web, "search.html"), web_page("搜索结果", SEARCH_BODY, back="./").encode("utf-8"))
    # A login form whose POST run.sh's nginx answers: the browser offers to
    # keep the login and fills it in when the page loads again.
    write(os.path.join(web, "login.html"), web_page(
        "登录演示",
        '<form name="login" action="/login" method="post">\n'
        '<p><label for="user">用户名</label> <input name="user" id="user" autofocus></p>\n'
        '<p><label for="password">密码</label> <input type="password" name="password" id="password"></p>\n'
        '<p><input type="submit" id="submit" value="登录"></p>\n</form>\n'
        "<p>第一次登录后浏览器问是否保存密码；再次打开本页时它自动填写。"
        "自动填写的内容（用户名和密码的长度，不含密码本身）本页报告给服务器（/login-filled）。</p>\n"
        + LOGIN_SCRIPT,
        back="./").encode("utf-8"))
    write(os.path.join(web, "adblock.html"), web_page("广告过滤演示", ADBLOCK_BODY, back="./").encode("utf-8"))
    write(os.path.join(web, "ads", "banner.png"), banner_png())
    write(os.path.join(web, AD_LIST.lstrip("/")), AD_LIST_TEXT.encode("utf-8"))
    write(os.path.join(web, "favicon.ico"), favicon())
    write(os.path.join(web, "download", "quotes.zip"), quotes_zip(securities, date))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?")
    parser.add_argument("--date", type=int, default=20240307)
    parser.add_argument("--stamp", action="store_true")
    parser.add_argument("--closed-port", action="store_true")
    args = parser.parse_args()
    if args.stamp:
        print(stamp(args.date))
        return
    if args.closed_port:
        print(CLOSED_PORT)
        return
    if args.folder is None:
        parser.error("the folder is missing")
    app = os.path.abspath(args.folder)
    date = args.date
    try:
        if datetime.date(date // 10000, date // 100 % 100, date % 100).weekday() >= 5:
            sys.exit("make_demo_data.py: the trade date must be a weekday")
    except ValueError:
        sys.exit("make_demo_data.py: %d is no date" % date)

    rng = random.Random(SEED)
    initials = pinyin_initials()
    securities = build_securities(rng, initials)
    terms = bond_terms(securities, date)
    days = trade_days(date)
    # The futures side draws from a generator of its own and writes files of
    # its own: made by a second process beside the stocks, the same bytes.
    sys.stdout.flush()
    futures = os.fork()
    if futures == 0:
        code = 1
        try:
            contracts = futures_files(app, days)
            futures_front(contracts, days).write(os.path.join(app, "futures_front.cf"))
            code = 0
        except BaseException:
            traceback.print_exc()
        finally:
            sys.stdout.flush()
            os._exit(code)
    simulate_bars(securities, days, rng)
    weights = minute_weights()
    for s in securities:
        simulate_minutes(s, rng, weights)

    write(os.path.join(app, "drovane.cf"),
          b"# The demo: the local simulators of both markets and one chat domain.\n"
          b"stock_servers = 127.0.0.1\nfutures_servers = 127.0.0.1\ndomains = drovane.example\n"
          # Never asked on the local server; a start on another one asks it.
          b"time_servers = 127.0.0.1\n")
    write(os.path.join(app, "user.xml"),
          ('<?xml version="1.0" encoding="UTF-8" standalone="no" ?><UserConfig>\n'
           # The demo's chat account, stored in clear: the first start keeps it protected.
           "   <User>demo</User>\n   <Password>demo</Password>\n"
           "   <KLUDate_Stock>%d</KLUDate_Stock>\n   <LocalHost>1</LocalHost>\n"
           "   <TSPLUDate_Stock>%d</TSPLUDate_Stock>\n"
           # The futures quote account of the demo server, the password in
           # clear as the chat's: the first start keeps it protected.
           "   <FurQuoteLogin>%s</FurQuoteLogin>\n   <FurQuotePassword>%s</FurQuotePassword>\n"
           "   <FurQuoteLoginWords>%s</FurQuoteLoginWords>\n   <FurQuoteLoginValues>%s</FurQuoteLoginValues>\n"
           # The demo trader beside the terminal: run.sh copies it in and
           # makes the path absolute (two runs here write the same bytes).
           "   <StockTradeP>dvlink_trader</StockTradeP>\n"
           # The same trader under its futures name (a link run.sh makes):
           # it starts on its futures tab.
           "   <FurTradeP>dvlink_futures_trader</FurTradeP>\n"
           "</UserConfig>\n" % ((date, date) + FUTURES_ACCOUNT)).encode("utf-8"))
    # The chat's shipped settings: only the roster's element, so that a
    # contact's first message shows its window at once instead of minimized;
    # everything else keeps its built-in default.
    write(os.path.join(app, "messager", "defaults", "config.xml"),
          b'<?xml version="1.0" encoding="UTF-8"?>\n<parloconf version="1.0">\n <plugins>\n'
          b'  <plugin uuid="{ddbe82c8-22d9-4ee9-9870-cfc7f6e69420}" enabled="true">\n'
          b'   <autoopen-minimized>false</autoopen-minimized>\n  </plugin>\n </plugins>\n</parloconf>\n')
    shutil.copyfile(os.path.join(FIXTURES, "timezones", "date_time_zonespec.csv"),
                    os.path.join(app, "date_time_zonespec.csv"))
    for market, name in ((SH, "SH.cl"), (SZ, "SZ.cl")):
        listed = code_list(date, securities, market)
        write(os.path.join(app, "data", name), listed)
        write(os.path.join(app, "vipdoc", "data", name), listed)
    for s in securities:
        side = "sh" if s.market == SH else "sz"
        write(os.path.join(app, "vipdoc", side, "lday", side + s.code + ".day"), day_file(s))
        write(os.path.join(app, "vipdoc", side, "tday", side + s.code + ".tsp"), tsp_file(s))
    # No edits yet; the terminal lists these folders in local mode.
    for side in ("sh", "sz"):
        for folder in ("lday_ED", "tday_ED"):
            os.makedirs(os.path.join(app, "vipdoc", side, folder), exist_ok=True)
    write(os.path.join(app, "data", "gbbq"), gbbq_file(securities))
    write(os.path.join(app, "data", "base_fina"), base_fina_file(securities))
    shutil.copyfile(os.path.join(FIXTURES, "refdata", "app", "data", "relation.dat"),
                    os.path.join(app, "data", "relation.dat"))
    write(os.path.join(app, "blocks", "predefined.xml"), PREDEFINED_BLOCKS.encode("utf-8"))
    write(os.path.join(app, "blocks", "sdef.xml"), self_defined_blocks(securities))
    alarm_sound(os.path.join(app, "sounds", "alarm.wav"))
    chat_sounds(os.path.join(app, "messager", "sounds"))
    # The drawer libraries' folder; run.sh copies the shipped drawers and
    # their default settings in.
    os.makedirs(os.path.join(app, "Plugin"), exist_ok=True)
    write(os.path.join(app, "Plugin_config", "global.cfg"), drawer_choices())
    # The price and the volume averages' own settings: the shipped default
    # lines, which each drawer reads only from its settings file.
    sys.path.insert(0, os.path.join(FIXTURES, "charts"))
    sys.dont_write_bytecode = True  # nothing written into the sources
    import make_ma
    write(os.path.join(app, "Plugin_config", "均线", "Priceavg.cfg"), make_ma.settings(make_ma.PRICE_DEFAULTS))
    write(os.path.join(app, "Plugin_config", "均线", "Volumeavg.cfg"), make_ma.settings(make_ma.VOLUME_DEFAULTS))
    bond_files(app, terms)
    _, status = os.waitpid(futures, 0)
    if status != 0:
        sys.exit("make_demo_data.py: the futures files were not made")
    write_private(os.path.join(app, "broker_accounts.txt"), broker_accounts_file(securities))
    write(os.path.join(app, "trading.cf"), trading_config_file())
    write(os.path.join(app, "dvlink_trader.ini"), trader_settings_file(BROKER_PORT))
    web_site(app, securities, date)
    print(app)


if __name__ == "__main__":
    main()
