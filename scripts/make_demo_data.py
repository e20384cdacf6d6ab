#!/usr/bin/env python3
"""Writes the demo application folder the terminal and the simulator read.

  scripts/make_demo_data.py <folder> [--date YYYYMMDD]

The configuration ("/drovane.cf": the local server and one domain), the user
settings ("/user.xml": a chat account, "LocalHost" and the last update dates), the time-zone
file, the code lists of both exchanges, and for each security three day
bars and a full day of 240 time-share points in the repository under
"/vipdoc", with the (empty) folders of edited day bars and time-share days.
The bond files hold a few complete bonds of each exchange; the other
reference files (financial data, capital changes, relations, predefined
blocks, base interest rates, the bond text patterns) are copied from the
test fixtures. The terminal reads all of it without an error.
"""

import argparse
import os
import shutil
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tests", "fixtures")

SH, SZ = 2, 1
STOCKA, INDEX = 1, 6

# market, code, kind, pinyin initials, name, volume-ratio base
SECURITIES = [
    (SH, "999999", INDEX, "szzs", "上证指数", 0),
    (SH, "600000", STOCKA, "pfyh", "浦发银行", 293524),
    (SH, "600036", STOCKA, "zsyh", "招商银行", 182756),
    (SH, "601398", STOCKA, "gsyh", "工商银行", 3564000),
    (SZ, "000001", STOCKA, "payh", "平安银行", 194059),
    (SZ, "000002", STOCKA, "wka", "万科Ａ", 110312),
    (SZ, "399001", INDEX, "szcz", "深证成指", 0),
    (SZ, "399300", INDEX, "hs300", "沪深300", 0),
]

# exchange file, root element, exchange name, bonds: code, name, short name,
# kind, issue price, issued (100 million), redemption, rate, interest and
# payment modes, issue, listing and maturity dates
BONDS = [
    ("SHBond.xml", "上海债券", "上海证券交易所", [
        ("019001", "2019年记账式附息（十期）国债", "19国债10", "国债", "100.00", "300.00", "100.00", "3.25",
         "固定利率", "每年付息一次", 20190815, 20190820, 20290815),
        ("019002", "2020年记账式（六期）国债", "20国债06", "国债", "100.00", "120.50", "128.00", "4.00",
         "固定利率", "到期一次还本付息", 20200601, 20200605, 20270601),
        ("122001", "2021年华东电力公司债券", "21华电债", "企债", "100.00", "15.00", "100.00", "5.60",
         "固定利率", "每半年付息一次", 20210310, 20210318, 20280310),
    ]),
    ("SZBond.xml", "深圳债券", "深圳证券交易所", [
        ("101001", "2020年南岭港口集团债券", "20南岭债", "企债", "100.00", "12.00", "100.00", "4.50",
         "固定利率", "每年付息一次", 20200920, 20200928, 20300920),
    ]),
]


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


def write(path, data, mode="wb"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode) as out:
        out.write(data)


def code_list(date, market):
    rows = [s for s in SECURITIES if s[0] == market]
    lines = [str(date), str(len(rows))]
    for m, code, kind, spell, name, base in rows:
        lines.append("\t".join(["0", str(m), str(kind), code, spell, name, "ND", "100", str(base)]))
    return ("\n".join(lines) + "\n").encode("gbk")


def hundredths(value):
    return int(value * 100 + 1e-6)


def day_file(date, close):
    bars = b""
    for day, price in ((date - 2, close - 0.3), (date - 1, close - 0.2), (date, close)):
        bars += struct.pack("<IIIIIfII", day, hundredths(price - 0.05), hundredths(price + 0.1),
                            hundredths(price - 0.1), hundredths(price), 1.25e6, hundredths(100000), 0)
    return bars


def tsp_file(open_price, seed):
    lines = []
    cents = round(open_price * 100)
    amount = 0
    volume = 0
    for i in range(240):
        cents += ((i * 7 + seed) % 5) - 2
        point_volume = 0 if i % 3 == 2 else 100 + (i * 13 + seed) % 400
        amount += cents * point_volume
        volume += point_volume
        average = (amount * 100 + volume // 2) // volume / 10000.0 if volume else cents / 100.0
        lines.append("%r %r %d" % (cents / 100.0, average, point_volume))
    return ("\n".join(lines) + "\n").encode("ascii")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--date", type=int, default=20240307)
    args = parser.parse_args()
    app = os.path.abspath(args.folder)
    date = args.date
    if date % 100 < 3:
        sys.exit("make_demo_data.py: the date needs two days of the same month before it")

    write(os.path.join(app, "drovane.cf"),
          "# The demo: the local simulator and one chat domain.\n"
          "stock_servers = 127.0.0.1\ndomains = drovane.example\n", "w")
    write(os.path.join(app, "user.xml"),
          ('<?xml version="1.0" encoding="UTF-8" standalone="no" ?><UserConfig>\n'
           # The demo's chat account, stored in clear: the first start keeps it protected.
           "   <User>demo</User>\n   <Password>demo</Password>\n"
           "   <KLUDate_Stock>%d</KLUDate_Stock>\n   <LocalHost>1</LocalHost>\n"
           "   <TSPLUDate_Stock>%d</TSPLUDate_Stock>\n</UserConfig>\n" % (date, date)).encode("utf-8"))
    shutil.copyfile(os.path.join(FIXTURES, "timezones", "date_time_zonespec.csv"),
                    os.path.join(app, "date_time_zonespec.csv"))
    for market, name in ((SH, "SH.cl"), (SZ, "SZ.cl")):
        listed = code_list(date, market)
        write(os.path.join(app, "data", name), listed)
        write(os.path.join(app, "vipdoc", "data", name), listed)
    for seed, (market, code, kind, _, _, _) in enumerate(SECURITIES, start=1):
        side = "sh" if market == SH else "sz"
        close = 3000 + seed * 10 if kind == INDEX else 5 + seed % 13
        write(os.path.join(app, "vipdoc", side, "lday", side + code + ".day"), day_file(date, close))
        write(os.path.join(app, "vipdoc", side, "tday", side + code + ".tsp"), tsp_file(close, seed))
    # No edits yet; the terminal lists these folders in local mode.
    for side in ("sh", "sz"):
        for folder in ("lday_ED", "tday_ED"):
            os.makedirs(os.path.join(app, "vipdoc", side, folder), exist_ok=True)
    for source, target in (("refdata/app/data/base_fina", "data/base_fina"), ("refdata/app/data/gbbq", "data/gbbq"),
                           ("refdata/app/data/relation.dat", "data/relation.dat"),
                           ("refdata/app/blocks/predefined.xml", "blocks/predefined.xml")):
        os.makedirs(os.path.dirname(os.path.join(app, target)), exist_ok=True)
        shutil.copyfile(os.path.join(FIXTURES, source), os.path.join(app, target))
    # The drawer libraries' folder; run.sh copies the shipped drawers in.
    os.makedirs(os.path.join(app, "Plugin"), exist_ok=True)
    os.makedirs(os.path.join(app, "BondDB"), exist_ok=True)
    for name in ("BaseInterest.xml", "BondInfoCapturePattern.xml"):
        shutil.copyfile(os.path.join(FIXTURES, "bonds", "BondDB", name), os.path.join(app, "BondDB", name))
    for name, root, exchange, bonds in BONDS:
        write(os.path.join(app, "BondDB", name), bond_file(root, exchange, bonds))
    print(app)


if __name__ == "__main__":
    main()
