// Trading and window control through the library against the interface
// server of EPIFHost in this process: its stock trading loop with the
// simulated broker's account and its futures trading loop with the simulated
// futures front's answer the trading exports, and its main loop, standing in
// for the GUI loop, records
// what the window-control exports make the server post.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DVEPIFMLoop.h"
#include "DVLinkState.h"
#include "DVLink_Core.h"
#include "EPIFHost.h"
#include "EPIFPayloadPools.h"
#include "GUILoopRequests.h"
#include "LinkTestSupport.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"
#include "BrokerFixture.h"
#include "FuturesFront.h"
#include "FuturesFrontFixture.h"
#include "StockDemoFolder.h"

namespace LinkTrading_test {

namespace LinkTradingTest {

namespace FFF = FuturesFrontFixture;
using FuturesSim::FrontCallback;
namespace BF = BrokerFixture;
using LinkTest::Security;

std::u16string U16(const wchar_t* text)
{
    return DVLinkText::ToUTF16(text);
}

std::u16string LastError()
{
    char16_t text[128] = {};
    EXPECT_EQ(DV_STraderLastError(text, 127), 0);
    return text;
}

bool AllZero(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

class LinkTrading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LinkTest::UseOwnChannelTag("linktrade");
        RecordingLoop& gui = host.MainLoop();
        gui.KeepPayload<SecurityID_t>(DVGUIMLOOP_SET_SHOWPAGE);
        gui.KeepPayload<SecurityID_t>(DVGUIMLOOP_SET_HISTSP);
        gui.KeepPayload<std::wstring>(DVGUIMLOOP_NOTICE);
        gui.KeepPayload<std::wstring>(DVGUIMLOOP_PLAY_SOUND);
        gui.KeepPayload<AppendLogRequest>(DVGUIMLOOP_GUILOG);
        gui.KeepPayload<AdviceRequest>(DVGUIMLOOP_SEND_ADVICE);
        ASSERT_TRUE(host.Start());
        ASSERT_EQ(DV_Link(), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(DV_UnLink(), 0);
        host.Stop();
        // Every request record the server took went back to its pool.
        EXPECT_EQ(EPIFPayloadsInUse(), 0u);
    }

    std::size_t TraderCalls() const { return host.TradingCalls().size(); }

    int StockLogin()
    {
        int handle = 0;
        EXPECT_EQ(DV_STraderLogin(host.BrokerServer().c_str(), BF::ACCOUNT, "", BF::PASSWORD, &handle), 0);
        EXPECT_NE(handle, 0);
        return handle;
    }
    int FuturesLogin()
    {
        int handle = 0;
        EXPECT_EQ(DV_FTraderLogin(FFF::HOST, host.FuturesPort().c_str(), FFF::BROKER, FFF::INVESTOR, FFF::PASSWORD,
                                  &handle),
                  0);
        EXPECT_NE(handle, 0);
        return handle;
    }

    EPIFHost host;
};

TEST_F(LinkTrading, StockCallsAnswerZeroOrTenWithTheAccountsText)
{
    const DV_SecurityID stock = Security(2, "600000");  // 100 held, priced 8.00
    int handle = -1;
    // A refused login leaves no handle and gives the account's words.
    ASSERT_EQ(DV_STraderLogin(host.BrokerServer().c_str(), BF::ACCOUNT, "", "000000", &handle), 10);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(LastError(), U16(L"通讯密码错误！"));
    // No server there fails too, never as success.
    handle = -1;
    ASSERT_EQ(DV_STraderLogin("127.0.0.1:1", BF::ACCOUNT, "", BF::PASSWORD, &handle), 10);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(LastError(), U16(L"与服务器连接出错！"));

    const int good = StockLogin();
    const int never = good ^ 0x5A5A5A5A;
    struct Row
    {
        const char* what;
        std::function<int()> call;
        int code;
        const wchar_t* error;  // the text DV_STraderLastError then gives
    };
    const Row rows[] = {
        {"sell refused", [&] { return DV_STraderSell(good, stock, 8.0f, 1000); }, 10, L"可用股份不足！"},
        // A good call keeps the last failure's text.
        {"buy", [&] { return DV_STraderBuy(good, stock, 7.5f, 100); }, 0, L"可用股份不足！"},
        {"withdraw of no such order", [&] { return DV_STraderWithDraw(good, stock, "1001"); }, 10,
         L"委托不存在！"},
        {"buy, unknown handle", [&] { return DV_STraderBuy(never, stock, 7.5f, 100); }, 10, L"无效句柄！"},
        {"sell refused again", [&] { return DV_STraderSell(good, stock, 8.0f, 1000); }, 10, L"可用股份不足！"},
        {"sell, futures family", [&] { return DV_STraderSell(FuturesLogin(), stock, 1.0f, 1); }, 10, L"无效句柄！"},
        // The logout's own answer is not taken for the next order's.
        {"logout", [&] { return DV_STraderLogout(good); }, 0, L"无效句柄！"},
        {"buy after logout", [&] { return DV_STraderBuy(good, stock, 10.25f, 100); }, 10, L"无效句柄！"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.call(), row.code) << row.what;
        EXPECT_EQ(LastError(), U16(row.error)) << row.what;
    }
    // Handles not of this login never reach a trading loop.
    const std::size_t before = TraderCalls();
    EXPECT_EQ(DV_STraderBuy(never, stock, 1.0f, 1), 10);
    EXPECT_EQ(TraderCalls(), before);

    // The text cut to the caller's length, nothing written past it.
    char16_t five[8];
    std::fill(std::begin(five), std::end(five), u'#');
    ASSERT_EQ(DV_STraderLastError(five, 5), 0);
    EXPECT_EQ(std::u16string(five, 5), U16(L"无效句柄！").substr(0, 5));
    EXPECT_EQ(five[5], u'#');
}

// The broker's records through the library: narrow texts stay code page
// 936, the wide ones arrive as UTF-16, and each field keeps its column.
TEST_F(LinkTrading, StockQueriesFillTheRecordsOfTheAccount)
{
    const int handle = StockLogin();
    const DV_SecurityID stock = Security(2, "600000");

    DV_THSFunds funds;
    DV_THSPosition positions[3];
    std::memset(positions, 0xEE, sizeof(positions));
    int got = -1;
    ASSERT_EQ(DV_STraderRequire_ZJGP(handle, &funds, positions, 1, &got), 0);
    // Field 5 came as 0: the positions' values at the market, 800 and 2000.
    EXPECT_EQ(std::vector<double>(funds.values, funds.values + 5),
              (std::vector<double>{100000, 90000, 10000, 102800, 2800.0}));
    ASSERT_EQ(got, 1);
    const DV_THSPosition& p = positions[0];
    EXPECT_STREQ(p.text1, "600000");
    EXPECT_EQ(std::u16string(p.text2), u"浦发银行");
    EXPECT_EQ(p.int1, 100);
    EXPECT_EQ(p.int2, 100);
    EXPECT_EQ(p.value1, 8.5);
    EXPECT_EQ(p.value2, 800.0);
    EXPECT_EQ(std::string(p.text4), BF::SHANGHAI_HOLDER);
    EXPECT_EQ(positions[1].int1, static_cast<int32_t>(0xEEEEEEEE));
    ASSERT_EQ(DV_STraderRequire_ZJGP(handle, &funds, positions, 3, &got), 0);
    ASSERT_EQ(got, 2);
    EXPECT_EQ(std::u16string(positions[1].text2), u"平安银行");
    EXPECT_EQ(positions[1].int1, 200);

    // One order below the market stays open, one above fills at 8.00.
    ASSERT_EQ(DV_STraderBuy(handle, stock, 7.5f, 300), 0);
    ASSERT_EQ(DV_STraderBuy(handle, stock, 8.5f, 100), 0);
    DV_THSOrder orders[3];
    ASSERT_EQ(DV_STraderRequire_DRWT(handle, orders, 3, &got), 0);
    ASSERT_EQ(got, 2);
    const DV_THSOrder& o = orders[0];
    EXPECT_STRNE(o.text2, "");  // the contract number
    EXPECT_STREQ(o.text3, "600000");
    EXPECT_EQ(std::u16string(o.text4), u"浦发银行");
    EXPECT_EQ(std::u16string(o.text5), u"买入");
    EXPECT_EQ(o.value1, 7.5);
    EXPECT_EQ(o.int1, 300);
    EXPECT_EQ(o.int2, 0);
    EXPECT_EQ(std::u16string(o.text8), u"未成交");
    EXPECT_EQ(o.int3, BF::TODAY);
    EXPECT_EQ(orders[1].int2, 100);
    EXPECT_EQ(std::u16string(orders[1].text8), u"已成");

    // Today's deal, and a range of days that gives the history.
    DV_THSDeal deals[3];
    ASSERT_EQ(DV_STraderRequire_DRCJ(handle, deals, 3, &got), 0);
    ASSERT_EQ(got, 1);
    EXPECT_STREQ(deals[0].text2, "600000");
    EXPECT_EQ(std::u16string(deals[0].text3), u"浦发银行");
    EXPECT_EQ(deals[0].int2, 100);
    EXPECT_EQ(deals[0].value1, 8.0);
    EXPECT_EQ(deals[0].value2, 800.0);
    ASSERT_EQ(DV_STraderRequire_LSCJ(handle, BF::HISTORY_BEGIN, BF::HISTORY_END, deals, 3, &got), 0);
    ASSERT_EQ(got, 1);
    EXPECT_EQ(deals[0].int1, 12);  // the broker sent the number as text
    EXPECT_EQ(deals[0].value1, 8.5);

    DV_THSSettlement lines[2];
    ASSERT_EQ(DV_STraderRequire_JGD(handle, BF::HISTORY_BEGIN, BF::HISTORY_END, lines, 2, &got), 0);
    ASSERT_EQ(got, 1);
    EXPECT_EQ(lines[0].int1, 7);
    EXPECT_STREQ(lines[0].text2, "600000");
    EXPECT_EQ(std::u16string(lines[0].text3), u"浦发银行");
    EXPECT_EQ(std::u16string(lines[0].text6), u"7");  // an int cell, as text

    // A failed query leaves the caller's records and count alone.
    ASSERT_EQ(DV_STraderLogout(handle), 0);
    got = -1;
    EXPECT_EQ(DV_STraderRequire_DRWT(handle, orders, 2, &got), 10);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(LastError(), U16(L"无效句柄！"));
}

// The futures records cross byte for byte as the front sent them: the
// last record of the callback since the front's record was cleared.
template <typename Out, typename Raw>
bool SameAsSent(const Out& out, const FuturesSim::FuturesFront& front, FrontCallback callback)
{
    static_assert(sizeof(Out) == sizeof(Raw), "sizes");
    const FuturesSim::FrontSent* last = nullptr;
    const std::vector<FuturesSim::FrontSent> sent = front.Sent();
    for (const FuturesSim::FrontSent& s : sent)
        if (s.callback == callback && !s.record.empty())
            last = &s;
    return last != nullptr && last->record.size() == sizeof(Out) && std::memcmp(&out, last->record.data(), sizeof(Out)) == 0;
}

// The records of a list callback as the front sent them, in order.
template <typename Raw>
std::vector<Raw> SentList(const FuturesSim::FuturesFront& front, FrontCallback callback)
{
    std::vector<Raw> records;
    for (const FuturesSim::FrontSent& s : front.Sent())
        if (s.callback == callback && !s.record.empty())
            records.push_back(s.As<Raw>());
    return records;
}

// The caller's first `copied` records are the first the front sent of the
// `sent` it sent in all.
template <typename Raw, typename Out>
bool SameAsSentList(const Out* out, int copied, std::size_t sent, const FuturesSim::FuturesFront& front,
                    FrontCallback callback)
{
    static_assert(sizeof(Out) == sizeof(Raw), "sizes");
    const std::vector<Raw> records = SentList<Raw>(front, callback);
    return records.size() == sent && copied >= 0 && static_cast<std::size_t>(copied) <= sent
        && std::memcmp(out, records.data(), static_cast<std::size_t>(copied) * sizeof(Out)) == 0;
}

TEST_F(LinkTrading, FuturesQueriesGiveTheFrontsRecordsAndZerosOnFailure)
{
    FuturesSim::FuturesFront& front = host.FuturesFront();
    int handle = -1;
    ASSERT_EQ(DV_FTraderLogin(FFF::HOST, host.FuturesPort().c_str(), FFF::BROKER, FFF::INVESTOR, "1", &handle), 10);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(LastError(), U16(L"错误码(3) 用户名或密码错误"));
    const int good = FuturesLogin();
    const int bad = good ^ 0x00FF00FF;
    const int stockHandle = StockLogin();

    // Below the price: queued; the number is the front's.
    EXPECT_EQ(DV_FTrader_OrderInsert(good, "IF2412", '0', '0', '1', FFF::IF2412_PRICE - 50, 2), 0);
    EXPECT_EQ(DV_FTrader_OrderInsert(bad, "IF2412", '0', '0', '1', FFF::IF2412_PRICE - 50, 2), 10);
    EXPECT_EQ(LastError(), U16(L"无效句柄！"));

    // Single records: the front's bytes with a good handle; 10, the text
    // and a record of zeros with a bad one.
    DV_ThostMaxOrderVolume maxVolume;
    DV_ThostTradingAccount account;
    DV_ThostInvestor investor;
    DV_ThostInstrumentMarginRate margin;
    DV_ThostInstrumentCommissionRate commission;
    DV_ThostInstrument instrument;
    struct Single
    {
        const char* what;
        std::function<int(int handle)> call;
        void* record;
        std::size_t size;
        std::function<bool()> same;
    };
    const Single singles[] = {
        {"max volume", [&](int h) { return DV_FTrader_QryMaxOrderVolume(h, "IF2412", '0', '0', '1', &maxVolume); },
         &maxVolume, sizeof(maxVolume),
         [&] {
             return SameAsSent<DV_ThostMaxOrderVolume, CThostFtdcQueryMaxOrderVolumeField>(
                 maxVolume, front, FrontCallback::OnRspQueryMaxOrderVolume);
         }},
        {"trading account", [&](int h) { return DV_FTrader_QryTradingAccount(h, &account); }, &account,
         sizeof(account),
         [&] {
             return SameAsSent<DV_ThostTradingAccount, CThostFtdcTradingAccountField>(
                 account, front, FrontCallback::OnRspQryTradingAccount);
         }},
        {"investor", [&](int h) { return DV_FTrader_QryInvestor(h, &investor); }, &investor, sizeof(investor),
         [&] {
             return SameAsSent<DV_ThostInvestor, CThostFtdcInvestorField>(investor, front,
                                                                           FrontCallback::OnRspQryInvestor);
         }},
        {"margin rate", [&](int h) { return DV_FTrader_QryInstrumentMarginRate(h, "IF2412", '1', &margin); }, &margin,
         sizeof(margin),
         [&] {
             return SameAsSent<DV_ThostInstrumentMarginRate, CThostFtdcInstrumentMarginRateField>(
                 margin, front, FrontCallback::OnRspQryInstrumentMarginRate);
         }},
        {"commission rate", [&](int h) { return DV_FTrader_QryInstrumentCommissionRate(h, "IF2412", &commission); },
         &commission, sizeof(commission),
         [&] {
             return SameAsSent<DV_ThostInstrumentCommissionRate, CThostFtdcInstrumentCommissionRateField>(
                 commission, front, FrontCallback::OnRspQryInstrumentCommissionRate);
         }},
        {"instrument", [&](int h) { return DV_FTrader_QryInstrument(h, "IF2412", &instrument); }, &instrument,
         sizeof(instrument),
         [&] {
             return SameAsSent<DV_ThostInstrument, CThostFtdcInstrumentField>(instrument, front,
                                                                               FrontCallback::OnRspQryInstrument);
         }},
    };
    for (const Single& s : singles) {
        std::memset(s.record, 0xEE, s.size);
        front.ClearRecord();
        EXPECT_EQ(s.call(good), 0) << s.what;
        EXPECT_TRUE(s.same()) << s.what;
        std::memset(s.record, 0xEE, s.size);
        // Another text first, so each failure is seen to set its own.
        EXPECT_EQ(DV_STraderSell(stockHandle, Security(1, "600000"), 1.0f, 1), 10);
        EXPECT_EQ(s.call(bad), 10) << s.what;
        EXPECT_TRUE(AllZero(s.record, s.size)) << s.what;
        EXPECT_EQ(LastError(), U16(L"无效句柄！")) << s.what;
    }

    // Lists: the front's records up to the caller's count. The queued
    // order is cancelled by its number, a second one fills.
    DV_ThostOrder orders[3];
    std::memset(orders, 0xEE, sizeof(orders));
    int got = -1;
    front.ClearRecord();
    ASSERT_EQ(DV_FTrader_QryOrder(good, orders, 3, &got), 0);
    ASSERT_EQ(got, 1);
    EXPECT_TRUE((SameAsSentList<CThostFtdcOrderField>(orders, got, 1, front, FrontCallback::OnRspQryOrder)));
    EXPECT_EQ(orders[0].OrderStatus, '3');
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&orders[1])[0], 0xEE);
    EXPECT_EQ(DV_FTrader_OrderAction(good, orders[0].BrokerOrderSeq), 0);
    EXPECT_EQ(DV_FTrader_OrderInsert(good, "IF2412", '0', '0', '1', FFF::IF2412_PRICE + 50, 1), 0);
    ASSERT_EQ(DV_FTrader_QryOrder(good, orders, 1, &got), 0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(orders[0].OrderStatus, '5');
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&orders[1])[0], 0xEE);
    front.ClearRecord();
    ASSERT_EQ(DV_FTrader_QryOrder(good, orders, 3, &got), 0);
    ASSERT_EQ(got, 2);
    EXPECT_TRUE((SameAsSentList<CThostFtdcOrderField>(orders, got, 2, front, FrontCallback::OnRspQryOrder)));
    EXPECT_EQ(orders[1].OrderStatus, '0');
    DV_ThostTrade trades[2];
    front.ClearRecord();
    ASSERT_EQ(DV_FTrader_QryTrade(good, trades, 2, &got), 0);
    ASSERT_EQ(got, 1);
    EXPECT_TRUE((SameAsSentList<CThostFtdcTradeField>(trades, got, 1, front, FrontCallback::OnRspQryTrade)));
    EXPECT_EQ(trades[0].Price, FFF::IF2412_PRICE);
    DV_ThostInvestorPosition held[4];
    front.ClearRecord();
    ASSERT_EQ(DV_FTrader_QryInvestorPosition(good, held, 2, &got), 0);
    EXPECT_EQ(got, 2);  // of three
    EXPECT_TRUE((SameAsSentList<CThostFtdcInvestorPositionField>(held, got, 3, front,
                                                                  FrontCallback::OnRspQryInvestorPosition)));
    DV_ThostInvestorPositionDetail details[8];
    front.ClearRecord();
    ASSERT_EQ(DV_FTrader_QryInvestorPositionDetail(good, details, 8, &got), 0);
    EXPECT_GE(got, 3);
    EXPECT_TRUE((SameAsSentList<CThostFtdcInvestorPositionDetailField>(
        details, got, static_cast<std::size_t>(got), front, FrontCallback::OnRspQryInvestorPositionDetail)));
    got = -1;
    EXPECT_EQ(DV_FTrader_QryTrade(bad, trades, 2, &got), 10);
    EXPECT_EQ(got, -1);

    // Texts, cut to the caller's length.
    const std::u16string statement = U16(FFF::SettlementText().c_str());
    std::vector<char16_t> text(statement.size() + 8, u'#');
    int gotLen = -1;
    ASSERT_EQ(DV_FTrader_QrySettlementInfo(good, FFF::SETTLEMENT_DAY, text.data(),
                                           static_cast<unsigned>(text.size() - 1), &gotLen),
              0);
    EXPECT_EQ(std::u16string(text.data(), static_cast<std::size_t>(gotLen)), statement);
    char16_t notice[8];
    std::fill(std::begin(notice), std::end(notice), u'#');
    ASSERT_EQ(DV_FTrader_QryNotice(good, notice, 4, &gotLen), 0);
    EXPECT_EQ(gotLen, 4);
    EXPECT_EQ(std::u16string(notice, 4), U16(FFF::NoticeText().c_str()).substr(0, 4));
    EXPECT_EQ(notice[4], u'#');

    // The logout's own answer is not taken for the next order's.
    EXPECT_EQ(DV_FTraderLogout(good), 0);
    EXPECT_EQ(DV_FTrader_OrderInsert(good, "IF2412", '0', '0', '1', FFF::IF2412_PRICE - 50, 2), 10);
    EXPECT_EQ(DV_FTrader_QryTradingAccount(good, &account), 10);
    EXPECT_TRUE(AllZero(&account, sizeof(account)));
}

// The messages of one code the host's GUI double has seen.
std::vector<RecordedMessage> Seen(EPIFHost& host, int code, std::size_t count)
{
    EXPECT_TRUE(host.MainLoop().WaitCount(code, count, 5000)) << code;
    return host.MainLoop().Of(code);
}

TEST_F(LinkTrading, WindowControlReachesTheGUILoopWithItsCodesAndValues)
{
    const GeneralInfo shown = StockDemo::DemoSecurities().at(1);
    const GeneralInfo other = StockDemo::DemoSecurities().at(2);
    const DV_SecurityID stock = Security(static_cast<int>(other.market), other.code.c_str());
    const DV_SecurityID future = Security(EPIFHost::FUTURE_A.market, EPIFHost::FUTURE_A.code.c_str());
    const DV_SecurityID unknown = Security(static_cast<int>(other.market), "999998");

    // The page shown now, from the terminal's current security.
    int page = -1;
    DV_SecurityID current;
    ASSERT_EQ(DV_GetGUIPage(&page, &current), 0);
    EXPECT_EQ(page, int{EPIFHost::CURRENT_PAGE});
    EXPECT_EQ(current.market, static_cast<int>(shown.market));
    EXPECT_EQ(std::string(current.code, 6), shown.code);

    // Pages: the page or day as the value, the security as the payload; an
    // unknown security shows nothing (sent first, so the good ones behind
    // it prove it was dropped, not late).
    EXPECT_EQ(DV_SetGUIPage(5, unknown), 0);
    EXPECT_EQ(DV_SetGUIPage(3, stock), 0);
    EXPECT_EQ(DV_SetGUIPage(-1, future), 0);
    EXPECT_EQ(DV_SetHisTSPPage(20240305, stock), 0);
    const std::vector<RecordedMessage> pages = Seen(host, DVGUIMLOOP_SET_SHOWPAGE, 2);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].value, 3);
    EXPECT_EQ(PayloadOf<SecurityID_t>(pages[0]), SecurityID_t(static_cast<int>(other.market), other.code));
    EXPECT_EQ(pages[1].value, -1);
    EXPECT_EQ(PayloadOf<SecurityID_t>(pages[1]), EPIFHost::FUTURE_A);
    const std::vector<RecordedMessage> days = Seen(host, DVGUIMLOOP_SET_HISTSP, 1);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].value, 20240305);
    EXPECT_EQ(PayloadOf<SecurityID_t>(days[0]), SecurityID_t(static_cast<int>(other.market), other.code));

    // Texts reach the GUI whole, up to the limits; one unit more is refused
    // before anything is sent.
    const std::u16string longest(16383, u'字');
    const std::u16string tooLong(16384, u'字');
    EXPECT_EQ(DV_SetNotice(u"收盘前十分钟"), 0);
    EXPECT_EQ(DV_AppendLog(u"策略", longest.c_str()), 0);
    EXPECT_EQ(DV_AppendLog(u"策略", tooLong.c_str()), 2);
    EXPECT_EQ(DV_SendAdvice(u"张三", u"提醒", longest.c_str()), 0);
    EXPECT_EQ(DV_SendAdvice(u"", u"提醒", tooLong.c_str()), 2);
    // A sound by bare name only: a path is dropped by the server.
    EXPECT_EQ(DV_PlaySound(u"../../etc/alarm.wav"), 0);
    EXPECT_EQ(DV_PlaySound(u"alarm.wav"), 0);

    const std::vector<RecordedMessage> notices = Seen(host, DVGUIMLOOP_NOTICE, 1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(PayloadOf<std::wstring>(notices[0]), L"收盘前十分钟");
    const std::vector<RecordedMessage> logs = Seen(host, DVGUIMLOOP_GUILOG, 1);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(PayloadOf<AppendLogRequest>(logs[0]).title, L"策略");
    EXPECT_EQ(PayloadOf<AppendLogRequest>(logs[0]).text, std::wstring(16383, L'字'));
    const std::vector<RecordedMessage> advice = Seen(host, DVGUIMLOOP_SEND_ADVICE, 1);
    ASSERT_EQ(advice.size(), 1u);
    EXPECT_EQ(PayloadOf<AdviceRequest>(advice[0]).recipient, L"张三");
    EXPECT_EQ(PayloadOf<AdviceRequest>(advice[0]).title, L"提醒");
    EXPECT_EQ(PayloadOf<AdviceRequest>(advice[0]).text.size(), 16383u);
    const std::vector<RecordedMessage> sounds = Seen(host, DVGUIMLOOP_PLAY_SOUND, 1);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(PayloadOf<std::wstring>(sounds[0]), L"alarm.wav");

    // The keyboard popup: the GUI gets the place and kind, and its choice
    // goes back to the client that asked.
    host.MainLoop().SetObserver([this](const RecordedMessage& m) {
        if (m.code != AIMLOOP_EPIF_GET_IDKB)
            return;
        auto* chosen = PayloadPool<SecurityID_t>().Acquire();
        *chosen = EPIFHost::FUTURE_B;
        host.Loop().PostMessage(AIMLOOP_EPIF_SET_IDKB, m.value, chosen);
    });
    DV_SecurityID picked;
    std::memset(&picked, 0xEE, sizeof(picked));
    ASSERT_EQ(DV_GetID_KB(640, 480, 1, &picked), 0);
    EXPECT_EQ(picked.market, EPIFHost::FUTURE_B.market);
    EXPECT_EQ(std::string(picked.code, 6), EPIFHost::FUTURE_B.code);
    const std::vector<RecordedMessage> asked = Seen(host, AIMLOOP_EPIF_GET_IDKB, 1);
    ASSERT_EQ(asked.size(), 1u);
    const auto packed = reinterpret_cast<uintptr_t>(asked[0].address);
    EXPECT_EQ(packed >> 30, 1u);
    EXPECT_EQ((packed >> 15) & 0x7FFF, 640u);
    EXPECT_EQ(packed & 0x7FFF, 480u);
    const unsigned self = [] {
        DVLinkState::Use use;
        return use.Core() ? use.Core()->TEST_Attendant().ClientId() : 0u;
    }();
    EXPECT_EQ(static_cast<unsigned>(asked[0].value), self);
    host.MainLoop().SetObserver({});
}

} // namespace LinkTradingTest

} // namespace LinkTrading_test
