// epif_probe against epif_host: each request command prints, on one line,
// what the server answered, checked against what the host's fixtures hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <list>
#include <regex>
#include <string>
#include <vector>

#include "CodePage.h"
#include "EPIFHostProcess.h"
#include "EPIFProbeChild.h"
#include "EPIFReplyText.h"
#include "RepositoryFiles.h"
#include "BrokerFixture.h"
#include "FuturesFrontFixture.h"
#include "SimulatorHarness.h"
#include "StockDemoFolder.h"

namespace EPIFProbe_test {

namespace FFF = FuturesFrontFixture;
using EPIFReplyText::Fields;

std::string Utf8(const std::wstring& text)
{
    return CodePage::WideToUTF8(text);
}

// The record a line carries as "<reply> 0 bytes=<hex>"; false when the
// line is not that or the bytes are not the record's size.
template <typename T>
bool RecordIn(const std::string& line, const std::string& reply, T& record)
{
    std::smatch m;
    if (!std::regex_match(line, m, std::regex(reply + " 0 bytes=([0-9a-f]+)")) || m[1].length() != 2 * sizeof(T))
        return false;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(std::stoi(m[1].str().substr(2 * i, 2), nullptr, 16));
    return true;
}

class EPIFProbe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        ASSERT_FALSE(folder.path.empty());
        ASSERT_EQ(host.FirstLine().rfind("ready ", 0), 0u) << host.FirstLine();
        setenv("DV_CHANNEL_TAG", host.FirstLine().substr(6).c_str(), 1);
        probe = std::make_unique<ChannelTest::Probe>();
        ASSERT_EQ(probe->Ask("register 0").rfind("id ", 0), 0u);
    }
    std::string Ask(const std::string& line) { return probe->Ask(line, 30000); }
    // The handle of a login line, 0 when the line is not a success.
    static std::string HandleIn(const std::string& line, const std::string& reply)
    {
        std::smatch m;
        if (!std::regex_match(line, m, std::regex(reply + " 0 handle=(-?[0-9]+)")) || m[1] == "0")
            return std::string();
        return m[1];
    }

    EPIFTest::TempFolder folder;
    EPIFTest::HostProcess host{100000, folder.path};
    std::unique_ptr<ChannelTest::Probe> probe;
};

struct Row
{
    std::string command;
    std::string line;
};

TEST_F(EPIFProbe, MarketDataLinesAreTheHostsAnswers)
{
    const GeneralInfo stock = StockDemo::DemoSecurities().at(1);
    const std::string sid = std::to_string(stock.market) + ":" + stock.code;
    std::list<DayData_t> newestFirst;
    ASSERT_TRUE(RepositoryFiles::ReadDayBars(
        RepositoryFiles::FilePath(folder.Wide() + L"/vipdoc", SecurityID_t(static_cast<int>(stock.market), stock.code),
                                  RepositoryFiles::DAY),
        false, newestFirst));
    const std::vector<DayData_t> bars(newestFirst.begin(), newestFirst.end());
    ASSERT_GT(bars.size(), 5u);
    RTData_t held;  // the pool's record before any fill: cleared, with its code
    held.code = stock.code;
    std::vector<RTData_t> multi{held, RTData_t()};  // an unknown entry stays a fresh record
    std::string zeros = "0";  // the 30 values of an empty base-data record
    for (int i = 1; i < 30; ++i)
        zeros += ",0";

    const Row rows[] = {
        {"get-name " + sid, "NAME 0 security=" + sid + " name=" + Utf8(stock.name)},
        {"get-name 8:IF2412", "NAME 0 security=8:IF2412 name=沪深300指数2412"},
        {"get-name 2:688999", "NAME 0 security=2:688999 name=\"\""},
        {"get-rtdata " + sid, "RTDATA 0 security=" + sid + " " + Fields(held)},
        {"get-rtdata-multi " + sid + " 2:688999", "RTDATA_MULTI 0 " + Fields(multi)},
        // Without refresh nothing is filled; with it, the folder's day file.
        {"get-kdata " + sid + " 0 0 0", "KDATA 0 security=" + sid + " count=0"},
        {"get-kdata " + sid + " 0 1 0", "KDATA 0 security=" + sid + " " + Fields(bars)},
        {"get-gbbqdata " + sid,
         "GBBQDATA 0 security=" + sid +
             " count=1 0.market=1 0.code=600000 0.codeEnd=0 0.date=20230710 0.category=1 0.values=4.1,0,0,0"},
        {"get-dbf 2:688999", "DBF 0 security=2:688999 integer1=0 values=" + zeros +
                                 " short1=0 short2=0 reportMonth=0 integer2=0"},
        {"get-bondinfo 2:688999", "BONDINFO 0 security=2:688999 " + Fields(BondInfo_t{})},
        {"get-codelist-code 8 IF2.*", "CODELIST 0 count=2 0.security=8:IF2412 1.security=8:IF2503"},
        {"get-codelist-block 0 没有", "CODELIST 0 count=0"},
        {"get-guipage", "GUIPAGE 0 security=" + sid + " page=2"},
        {"get-furstime", "FURSTIME 480"},
        {"get-gconf", "GCONF 0 address=0"},
        // The client database's fixture sheet for its names only; the
        // keyboard popup's fixed choice.
        {"get-selfdb 127.0.0.1 账簿 表一",
         "SELFDB 0 rows=3 columns=4 r0c0=格0,0 r0c1=格0,1 r0c2=格0,2 r0c3=格0,3 r1c0=格1,0 r1c1=格1,1 r1c2=格1,2 "
         "r1c3=格1,3 r2c0=格2,0 r2c1=格2,1 r2c2=格2,2 r2c3=格2,3"},
        {"get-selfdb 127.0.0.1 账簿 表二", "SELFDB 0 rows=0 columns=0"},
        {"get-idkb 640 480 1", "IDKB 0 security=8:IF2503"},
        // No reply comes for these.
        {"add-rtnotify " + sid, "sent"},
        {"set-notice 你好", "sent"},
        // Arguments it cannot read reach no server.
        {"get-kdata " + sid + " day 1 0", "fail usage"},
        {"get-name 600000", "fail usage"},
        {"get-name " + sid + " extra", "fail usage"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        EXPECT_EQ(Ask(row.command), row.line);
    }
    // The probe and the host are still talking after all of them.
    EXPECT_EQ(Ask("get-furstime"), "FURSTIME 480");
}

TEST_F(EPIFProbe, TradingLinesCarryTheHandleTheRecordsAndTheFailureTexts)
{
    ASSERT_FALSE(host.BrokerServer().empty());
    const std::string stockLogin = "ths-login " + host.BrokerServer() + " " + BrokerFixture::ACCOUNT + " \"\" " +
                                   BrokerFixture::PASSWORD;
    const std::string login = Ask(stockLogin);
    const std::string stock = HandleIn(login, "THS_HANDLE");
    ASSERT_FALSE(stock.empty()) << login;
    const std::string front = host.FuturesFront();
    ASSERT_NE(front.find(':'), std::string::npos) << front;
    const std::string futuresLogin = "thost-login " + front.substr(0, front.find(':')) + " " +
                                     front.substr(front.find(':') + 1) + " " + FFF::BROKER + " " + FFF::INVESTOR +
                                     " " + FFF::PASSWORD;
    const std::string flogin = Ask(futuresLogin);
    const std::string futures = HandleIn(flogin, "THOST_HANDLE");
    ASSERT_FALSE(futures.empty()) << flogin;
    const std::string other = std::to_string(static_cast<int32_t>(std::stoll(stock) + 1));
    const std::string sid = "2:600000";

    // The broker's account: funds whose field 5 the client completed (the
    // positions at the market, 800 + 2000), no order and no deal today, one
    // deal and one settlement before.
    THSZJ_t funds;
    funds.value1 = 100000;
    funds.value2 = 90000;
    funds.value3 = 10000;
    funds.value4 = 102800;
    funds.value5 = 2800.0;
    const std::string history =
        " " + std::to_string(BrokerFixture::HISTORY_BEGIN) + " " + std::to_string(BrokerFixture::HISTORY_END);
    const Row stockRows[] = {
        {"ths-get-zjgp " + stock, "THS_ZJGP 0 " + Fields(funds) + " count=2 0.text1=600000 "},
        {"ths-get-drwt " + stock, "THS_DRWT 0 count=0"},
        {"ths-get-cj " + stock + " 0 0", "THS_CJ 0 count=0"},
        {"ths-get-cj " + stock + history, "THS_CJ 0 count=1 0.int1=12 "},
        {"ths-get-jgd " + stock + history, "THS_JGD 0 count=1 0.int1=7 "},
    };
    for (const Row& row : stockRows) {
        SCOPED_TRACE(row.command);
        const std::string line = Ask(row.command);
        EXPECT_EQ(line.substr(0, row.line.size()), row.line) << line;
    }
    const Row rows[] = {
        {"ths-buy " + stock + " " + sid + " 7.5 100", "THS_RESULT 0"},
        {"ths-sell " + stock + " " + sid + " 8.5 1000", "THS_RESULT -1 error=可用股份不足！"},
        {"ths-get-zjgp " + other, "THS_ZJGP -1 error=无效句柄！"},
        // A handle of the other family is no handle for it.
        {"thost-qry-order " + stock, "THOST_ORDER -1 error=无效句柄！"},
        // The front's: no order yet, the statement of its day, the notice.
        {"thost-qry-order " + futures, "THOST_ORDER 0 count=0"},
        {"thost-qry-settlementinfo " + futures + " " + FFF::SETTLEMENT_DAY,
         "THOST_SETTLEMENTINFO 0 text=" + EPIFReplyText::Quoted(Utf8(FFF::SettlementText()))},
        {"thost-qry-notice " + futures, "THOST_NOTICE 0 text=" + EPIFReplyText::Quoted(Utf8(FFF::NoticeText()))},
        {"ths-logout " + stock, "THS_RESULT 0"},
        {"ths-get-zjgp " + stock, "THS_ZJGP -1 error=无效句柄！"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        EXPECT_EQ(Ask(row.command), row.line);
    }
    // The trading account as the front has it, its bytes whole.
    const std::string accountLine = Ask("thost-qry-tradingaccount " + futures);
    CThostFtdcTradingAccountField account{};
    ASSERT_TRUE(RecordIn(accountLine, "THOST_TRADINGACCOUNT", account)) << accountLine;
    EXPECT_STREQ(account.BrokerID, FFF::BROKER);
    EXPECT_STREQ(account.AccountID, FFF::INVESTOR);
    EXPECT_EQ(account.PreBalance, FFF::PRE_BALANCE);
    EXPECT_STREQ(account.TradingDay, FFF::TRADING_DAY);
    // A wrong password: the account's text, and the account logged out.
    const std::string wrong =
        Ask("ths-login " + host.BrokerServer() + " " + BrokerFixture::ACCOUNT + " x 97531");
    EXPECT_EQ(wrong, "THS_HANDLE -1 error=通讯密码错误！");
    // No password comes back on any line.
    for (const std::string& line : {login, flogin, wrong}) {
        EXPECT_EQ(line.find(BrokerFixture::PASSWORD), std::string::npos) << line;
        EXPECT_EQ(line.find(FFF::PASSWORD), std::string::npos) << line;
        EXPECT_EQ(line.find("97531"), std::string::npos) << line;
    }
}

// The value of a key on a line; empty when the line has no such key.
std::string FieldOf(const std::string& line, const std::string& key)
{
    std::smatch m;
    return std::regex_search(line, m, std::regex("(^| )" + key + "=([^ ]*)")) ? m[2].str() : std::string();
}

// Over the real stock engine against its simulator: the quote line carries
// the simulator's prices, as a simulator of the test's own over the same
// folder, at the same clock, serves them.
TEST(EPIFProbeSimulator, TheQuoteLineCarriesTheSimulatorsPrices)
{
    signal(SIGPIPE, SIG_IGN);
    EPIFTest::TempFolder hostFolder;
    EPIFTest::TempFolder ownFolder;
    ASSERT_FALSE(hostFolder.path.empty() || ownFolder.path.empty());
    EPIFTest::HostProcess host({"--simulator", "--app-dir", hostFolder.path, "--step-ms", "600000"});
    int tradeDate = 0;
    int minute = 0;
    ASSERT_EQ(std::sscanf(host.FirstLine().c_str(), "simulator %d %d", &tradeDate, &minute), 2) << host.FirstLine();
    const std::string ready = host.NextLine(60000);
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
    setenv("DV_CHANNEL_TAG", ready.substr(6).c_str(), 1);

    std::string error;
    std::vector<GeneralInfo> securities;
    int ownDate = 0;
    ASSERT_TRUE(StockDemo::WriteDemoFolder(ownFolder.Wide(), error)) << error;
    ASSERT_TRUE(StockDemo::ReadStoredSecurities(ownFolder.Wide(), securities, ownDate, error)) << error;
    ASSERT_EQ(ownDate, tradeDate);
    const auto stock = std::find_if(securities.begin(), securities.end(),
                                    [](const GeneralInfo& info) { return info.kind != INDEX; });
    ASSERT_NE(stock, securities.end());
    const SecurityID_t id(static_cast<int>(stock->market), stock->code);
    const std::string sid = std::to_string(id.market) + ":" + id.code;
    QuoteTest::SimulatorHarness simulator(ownFolder.Wide(), securities, tradeDate, minute);
    ASSERT_TRUE(simulator.Started());

    ChannelTest::Probe probe;
    ASSERT_EQ(probe.Ask("register 0").rfind("id ", 0), 0u);
    // The first answer is what the record held; it starts the fill.
    EXPECT_EQ(probe.Ask("get-rtdata " + sid, 30000).rfind("RTDATA 0 security=" + sid + " ", 0), 0u);
    std::string line;
    do
        line = host.NextLine(20000);
    while (line == "step");
    ASSERT_EQ(line, "FILLER_RT " + std::to_string(id.market) + " " + id.code);
    // The fill's push comes before the next reply; the probe reads it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do
        line = probe.Ask("get-rtdata " + sid, 30000);
    while (FieldOf(line, "lastPrice") == "0" && std::chrono::steady_clock::now() < end);
    SCOPED_TRACE(line);
    EXPECT_EQ(line.rfind("RTDATA 0 security=" + sid + " market=" + std::to_string(id.market) + " code=" + id.code + " ",
                         0),
              0u);
    // Two simulators over the same folder agree on the prices at the same
    // moment, not on the day's volume. The demo trades at every five-second
    // step and the host's clock steps on its own, so the reply is what this
    // one serves at one of the minute's steps.
    std::string servedAt;
    bool matched = false;
    for (int seconds = 0; seconds < 60 && !matched; seconds += 5) {
        if (seconds > 0)
            simulator.Tick(1);
        RTData_t served;
        ASSERT_TRUE(simulator.AskRT(id, served)) << seconds;
        ASSERT_GT(served.lastPrice, 0.0) << seconds;
        matched = true;
        for (const auto& [key, price] : {std::pair<const char*, double>{"lastPrice", served.lastPrice},
                                         {"openPrice", served.openPrice},
                                         {"highPrice", served.highPrice},
                                         {"lowPrice", served.lowPrice}}) {
            const std::string text = FieldOf(line, key);
            ASSERT_FALSE(text.empty()) << key;
            matched = matched && std::stod(text) == price;  // the shortest form reads back exactly
        }
        servedAt += " " + std::to_string(seconds) + " s: " + std::to_string(served.lastPrice);
    }
    EXPECT_TRUE(matched) << "the simulator serves" << servedAt;
    EXPECT_GT(std::stod(FieldOf(line, "volume")), 0.0);
}

// The line of a reply from its bytes, without a server: what a damaged or a
// refused reply prints, and the text forms.
TEST(EPIFReplyLine, BodiesTextsAndFailuresReadAsTheyCame)
{
    using BodyFn = std::function<void(EPIFOArchive&)>;
    const SecurityID_t id(SH, "600000");
    struct Case
    {
        const char* what;
        uint64_t type;
        uint64_t value;
        BodyFn body;
        std::string line;
    };
    const Case cases[] = {
        {"texts with a space, a quote, a backslash and a line end are quoted", MES_EPIF_NAME, 0,
         [&](EPIFOArchive& out) {
             SaveObject(out, id);
             out.WideText(L"a \"b\"\\c\n");
         },
         "NAME 0 security=2:600000 name=\"a \\\"b\\\"\\\\c\\n\""},
        {"numbers in their shortest exact form", MES_EPIF_GUIPAGE, 0,
         [&](EPIFOArchive& out) {
             SaveObject(out, id);
             out.I32(-7);
         },
         "GUIPAGE 0 security=2:600000 page=-7"},
        {"a refused reply has no body to read", MES_EPIF_KDATA, ~uint64_t{0}, nullptr, "KDATA -1"},
        {"the value of a reply without body", MES_EPIF_FURSTIME, 480, nullptr, "FURSTIME 480"},
        {"a trading failure is its text", MES_EPIF_THOST_RESULT, ~uint64_t{0},
         [](EPIFOArchive& out) { out.WideText(L"服务器过载！"); }, "THOST_RESULT -1 error=服务器过载！"},
        {"a header-only result", MES_EPIF_THS_RESULT, 0, [](EPIFOArchive&) {}, "THS_RESULT 0"},
        {"narrow record texts are code page 936", MES_EPIF_THS_DRWT, 0,
         [](EPIFOArchive& out) {
             THSDRWT_t order;
             order.text3 = CodePage::WideToGBK(L"浦发银行");
             order.int3 = 4;
             SaveVector(out, std::vector<THSDRWT_t>{order});
         },
         "THS_DRWT 0 count=1 0.text1=\"\" 0.text2=\"\" 0.text3=浦发银行 0.text4=\"\" 0.text5=\"\" 0.value1=0 0.int1=0 "
         "0.int2=0 0.value2=0 0.text6=\"\" 0.text7=\"\" 0.text8=\"\" 0.text9=\"\" 0.int3=4 0.text10=\"\""},
        {"a body cut short is a failure, not a record of zeros", MES_EPIF_RTDATA, 0,
         [&](EPIFOArchive& out) { SaveObject(out, id); }, ""},
        {"a trading failure without its text", MES_EPIF_THS_ZJGP, ~uint64_t{0}, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A reply that should fail ends where its bytes end: zeros after a
        // body read as more of it, as the cleared area does on the channel.
        std::vector<uint8_t> area(4096, 0);
        std::size_t size = c.line.empty() ? 0 : area.size();
        if (c.body) {
            EPIFOArchive out(area.data(), area.size());
            c.body(out);
            size = c.line.empty() ? out.Size() : size;
        }
        const std::string line = EPIFReplyText::Line(c.type, c.value, area.data(), size);
        if (c.line.empty())
            EXPECT_EQ(line.rfind("fail " + EPIFReplyText::ReplyName(c.type) + " body: ", 0), 0u) << line;
        else
            EXPECT_EQ(line, c.line);
    }
}

} // namespace EPIFProbe_test
