/*
 * Builds the configuration of a simulated futures front, with two helpers filling the fields that
 * instruments and positions share. The records refer to each other by broker, investor and
 * instrument id, so an id changed in one place must be changed in the others. Chinese text is
 * converted to GBK as it enters the configuration, while the two text functions return it wide for
 * comparison with what a session joins.
 */
#include "FuturesFrontFixture.h"

#include "CodePage.h"

namespace FuturesFrontFixture {
namespace {

// Derives limits and dates from the arguments: price 3900 gives limits 3510 and 4290, and delivery
// 202412 gives year 2024, month 12 and expiry "20241220", which is also the fixture's trading day.
FuturesSim::FrontInstrument instrument(const char* id, const char* product, double price, const wchar_t* name,
                                       int delivery)
{
    FuturesSim::FrontInstrument in;
    in.instrumentId = id;
    in.exchangeId = "CFFEX";
    in.productId = product;
    in.name = CodePage::WideToGBK(name);
    in.volumeMultiple = 300;
    in.priceTick = 0.2;
    in.price = price;
    in.lowerLimit = price * 0.9;
    in.upperLimit = price * 1.1;
    in.longMarginRatio = 0.12;
    in.shortMarginRatio = 0.12;
    in.deliveryYear = delivery / 100;
    in.deliveryMonth = delivery % 100;
    in.openDate = "20240419";
    in.expireDate = std::to_string(delivery) + "20";
    return in;
}

FuturesSim::FrontDetail detail(const char* instrument, char direction, int volume, double price, const char* tradeId)
{
    FuturesSim::FrontDetail d;
    d.brokerId = BROKER;
    d.investorId = INVESTOR;
    d.instrumentId = instrument;
    d.direction = direction;
    d.volume = volume;
    d.openPrice = price;
    // Earlier than the trading day, so these positions were not opened today.
    d.openDate = "20241218";
    d.tradeId = tradeId;
    return d;
}

} // namespace

std::wstring SettlementText()
{
    // 158 bytes in GBK. With pieces of 64 bytes it must stay between 129 and 192 to need three of
    // them.
    return L"模拟期货经纪 交易结算单 2024-12-19\n"
           L"客户号 00012345 客户名称 张三\n"
           L"期初结存 1000000.00 期末结存 1000000.00 可用资金 905760.00\n"
           L"持仓 IF2503 买 2 手 IH2412 卖 1 手";
}

std::wstring NoticeText()
{
    // 92 bytes in GBK; between 65 and 128 it needs two pieces.
    return L"尊敬的客户：本模拟柜台仅供测试使用，所有成交均为模拟成交。"
           L"交易时间内请勿频繁撤单，谢谢合作。";
}

FuturesSim::FuturesFrontConfig Config(bool silent)
{
    FuturesSim::FuturesFrontConfig c;
    c.tradingDay = TRADING_DAY;
    c.fixedTime = TIME;
    c.pieceBytes = PIECE_BYTES;
    FuturesSim::FrontAddress front;
    front.frontId = FRONT_ID;
    front.host = HOST;
    // The system picks a free port; Port reads it from the running front.
    front.port = 0;
    front.silent = silent;
    c.fronts.push_back(front);
    c.brokers.push_back({BROKER, CodePage::WideToGBK(L"模拟期货经纪")});

    FuturesSim::FrontInvestor investor;
    investor.brokerId = BROKER;
    investor.investorId = INVESTOR;
    const std::vector<uint8_t> salt = {0x6d, 0x2f, 0x11, 0x90, 0xa4, 0x3c, 0x58, 0x07,
                                       0xe1, 0x9b, 0x42, 0x7d, 0x30, 0xc6, 0x85, 0x1e};
    // The configuration gets the hash in place of the password, so a login must use PASSWORD
    // itself.
    FuturesSim::HashFrontPassword(PASSWORD, salt, 1000, investor.password);
    investor.name = CodePage::WideToGBK(L"张三");
    investor.groupId = "G1";
    investor.cardNo = "110101199001011234";
    investor.telephone = "010-12345678";
    investor.address = CodePage::WideToGBK(L"北京市西城区金融大街1号");
    investor.mobile = "13800000000";
    investor.openDate = "20200102";
    c.investors.push_back(investor);

    FuturesSim::FrontAccount account;
    account.brokerId = BROKER;
    account.investorId = INVESTOR;
    account.preBalance = PRE_BALANCE;
    c.accounts.push_back(account);

    c.instruments.push_back(instrument("IF2412", "IF", IF2412_PRICE, L"沪深300指数2412", 202412));
    c.instruments.push_back(instrument("IF2503", "IF", IF2503_PRICE, L"沪深300指数2503", 202503));
    c.instruments.push_back(instrument("IH2412", "IH", IH2412_PRICE, L"上证50指数2412", 202412));

    FuturesSim::FrontMarginRate margin;
    margin.brokerId = BROKER;
    margin.instrumentId = "IF2412";
    // Both rates differ from the instrument's 0.12 and from each other, so a margin shows which
    // rate was applied.
    margin.longByMoney = 0.15;
    margin.shortByMoney = 0.16;
    c.marginRates.push_back(margin);
    FuturesSim::FrontCommissionRate commission;
    commission.brokerId = BROKER;
    commission.instrumentId = "IF2412";
    commission.openByMoney = 0.000023;
    commission.closeByMoney = 0.000023;
    // Ten times the ordinary closing rate, so the two kinds of closing give different fees.
    commission.closeTodayByMoney = 0.00023;
    c.commissionRates.push_back(commission);

    // Both positions stand in profit at the set prices: 2 x 300 x (3920 - 3880) = 24000 for the
    // long one and 300 x (2620 - 2600) = 6000 for the short one.
    c.details.push_back(detail("IF2503", FTDC_DIRECTION_BUY, 2, 3880, "T1001"));
    c.details.push_back(detail("IH2412", FTDC_DIRECTION_SELL, 1, 2620, "T1002"));

    c.settlements.push_back({BROKER, INVESTOR, SETTLEMENT_DAY, CodePage::WideToGBK(SettlementText())});
    c.notices.push_back({BROKER, CodePage::WideToGBK(NoticeText())});
    return c;
}

std::string Port(const FuturesSim::FuturesFront& front)
{
    const std::string address = front.Address(0);
    return address.substr(address.rfind(':') + 1);
}

} // namespace FuturesFrontFixture
