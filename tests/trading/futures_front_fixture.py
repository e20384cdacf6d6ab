#!/usr/bin/env python3
"""Writes the futures front fixture of tests/support/FuturesFrontFixture.cpp as a "/futures_front.cf", through
scripts/futures_front_file.py, so the test can read it back and compare:

    futures_front_fixture.py <file>
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import futures_front_file as fff  # noqa: E402

SALT = bytes([0x6d, 0x2f, 0x11, 0x90, 0xa4, 0x3c, 0x58, 0x07, 0xe1, 0x9b, 0x42, 0x7d, 0x30, 0xc6, 0x85, 0x1e])
SETTLEMENT = ("模拟期货经纪 交易结算单 2024-12-19\n"
              "客户号 00012345 客户名称 张三\n"
              "期初结存 1000000.00 期末结存 1000000.00 可用资金 905760.00\n"
              "持仓 IF2503 买 2 手 IH2412 卖 1 手")
NOTICE = "尊敬的客户：本模拟柜台仅供测试使用，所有成交均为模拟成交。交易时间内请勿频繁撤单，谢谢合作。"


def main():
    f = fff.FrontFile(trading_day="20241220", time="09:31:00", piece_bytes=64)
    f.front(1, "127.0.0.1", 0)
    f.broker("9999", "模拟期货经纪")
    f.investor("9999", "00012345", "fut135790", SALT, iterations=1000, name="张三", group="G1",
               card=("1", "110101199001011234"), phone="010-12345678", address="北京市西城区金融大街1号",
               mobile="13800000000", open_date="20200102")
    f.account("9999", "00012345", 1000000)
    for iid, product, price, name, delivery in (("IF2412", "IF", 3900.0, "沪深300指数2412", 202412),
                                                ("IF2503", "IF", 3920.0, "沪深300指数2503", 202503),
                                                ("IH2412", "IH", 2600.0, "上证50指数2412", 202412)):
        f.instrument(iid, "CFFEX", product, 300, 0.2, price, price * 0.9, price * 1.1, 0.12, 0.12, delivery,
                     "20240419", "%d20" % delivery, name=name)
    f.margin("9999", "IF2412", 0.15, 0, 0.16, 0)
    f.commission("9999", "IF2412", 0.000023, 0, 0.000023, 0, 0.00023, 0)
    f.detail("9999", "00012345", 1, "IF2503", "buy", 1, 2, 3880, "20241218", "T1001")
    f.detail("9999", "00012345", 2, "IH2412", "sell", 1, 1, 2620, "20241218", "T1002")
    f.settlement("9999", "00012345", "20241219", SETTLEMENT)
    f.notice("9999", NOTICE)
    f.write(sys.argv[1])


if __name__ == "__main__":
    main()
