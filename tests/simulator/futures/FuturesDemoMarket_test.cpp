// The demo market answers each request of the terminal's futures engine from
// the demo folder's files, at its clock, and the terminal's own connection
// and decoders read every answer: the login and its refusals, the contract
// list through the real filler, time-share by each exchange's sessions, day
// and minute bars, past-day time-share, ticks, F10, unknown contracts, and
// the monitor's pushes with their served record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <list>
#include <map>
#include <numeric>
#include <set>
#include <sstream>

#include "DVFurFillerLoop.h"
#include "DVFutuGenInfoHolder.h"
#include "DVGInfoFiller_Fur.h"
#include "DVRTMonitor_Future.h"
#include "DemoMarketRig.h"
#include "ELException.h"
#include "FillerResult.h"
#include "TestSupport.h"

namespace FuturesDemoMarket_test {

namespace {

using namespace DemoMarketRig;

constexpr int H = 60;  // minutes of an hour, for the clock readings below

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

class DemoMarket : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(FuturesTest::DemoFolder().empty()) << FuturesTest::DemoFolderError();
        ASSERT_EQ(Data().contracts.size(), 38u);  // a month and a series of 18 products, the trader's two
    }
};

// A client of a rig, logged in with the demo's user settings.
struct LoggedIn
{
    explicit LoggedIn(int minute, int seconds = 0) : rig(minute, seconds), client(rig) { ok = client.LogIn(DemoLogin()); }
    Rig rig;
    Client client;
    bool ok = false;
};

std::list<TSPData_t> timeShare(Client& client, const std::string& code, std::string* echoed = nullptr)
{
    const Reply reply = client.Ask(0x0A, TimeShareBody(code));
    EXPECT_EQ(reply.type, 0x0A);
    std::list<TSPData_t> points;
    DVFurFillerLoop::TSPSummary summary;
    DVFurFillerLoop::SeriesState state;
    std::string got;
    for (const std::string& c : reply.chunks)
        EXPECT_TRUE(DVFurFillerLoop::ParseTSPChunk(bytes(c), c.size(), points, summary, got, state));
    if (echoed)
        *echoed = got;
    return points;
}

std::list<DayData_t> kBars(Client& client, uint8_t period, const std::string& code, uint32_t oldest = 0,
                           int* decodedPeriod = nullptr)
{
    const Reply reply = client.Ask(0x0C, KBody(period, code, oldest));
    EXPECT_EQ(reply.type, 0x0C);
    std::list<DayData_t> bars;
    std::string got;
    int p = -1;
    for (const std::string& c : reply.chunks) {
        EXPECT_TRUE(DVFurFillerLoop::ParseKChunk(bytes(c), c.size(), bars, got, p));
        EXPECT_EQ(got, code.substr(0, 6));
    }
    if (decodedPeriod)
        *decodedPeriod = p;
    return bars;
}

std::list<TDPData_t> ticks(Client& client, const std::string& code, bool wholeDay)
{
    const Reply reply = client.Ask(wholeDay ? 0x14 : 0x0B, wholeDay ? DayTicksBody(code) : RecentTicksBody(code));
    std::list<TDPData_t> out;
    std::string got;
    DVFurFillerLoop::SeriesState state;
    for (const std::string& c : reply.chunks)
        EXPECT_TRUE(DVFurFillerLoop::ParseTDPChunk(bytes(c), c.size(), out, wholeDay, got, state));
    EXPECT_EQ(got, code.substr(0, 6));
    return out;
}

double price(int32_t thousandths) { return thousandths / 1000.0; }

// --- login ---------------------------------------------------------------

TEST_F(DemoMarket, TheDemoSettingsLogInAndEachWrongPartIsRefused)
{
    Rig rig(10 * H);
    {
        Client client(rig);
        EXPECT_TRUE(client.LogIn(DemoLogin()));
        // The request connection then answers.
        EXPECT_EQ(client.Ask(0xCB, std::string(4, '\0')).type, 0xCB);
    }
    struct Row
    {
        const char* what;
        void (*spoil)(FuturesLogin&);
        const char* fault;
    };
    const Row rows[] = {
        {"name", [](FuturesLogin& l) { l.name = "guest"; }, "unknown account"},
        {"password", [](FuturesLogin& l) { l.password = "Wr0ngPw"; }, "wrong password"},
        {"a word", [](FuturesLogin& l) { l.words[16] = 99; }, "wrong login words"},
        {"the first value", [](FuturesLogin& l) { l.value1 = 0x1235; }, "wrong login values"},
        {"the second value", [](FuturesLogin& l) { l.value2 = 0; }, "wrong login values"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t before = rig.Log().size();
        FuturesLogin login = DemoLogin();
        row.spoil(login);
        Client client(rig);
        EXPECT_FALSE(client.LogIn(login));
        const std::vector<std::string> log = rig.Log();
        ASSERT_EQ(log.size(), before + 1);
        EXPECT_NE(log.back().find(row.fault), std::string::npos) << log.back();
        EXPECT_NE(log.back().find("\"" + login.name + "\""), std::string::npos) << log.back();
        EXPECT_EQ(log.back().find("Wr0ngPw"), std::string::npos) << log.back();
    }
}

TEST_F(DemoMarket, TheRequestPortWantsTheKeyOfAStepOneAndALoginFirst)
{
    Rig rig(10 * H);
    const FuturesLogin login = DemoLogin();
    // Step 2 with a key this server never gave.
    std::string step2(160, '\0');
    step2.replace(0, login.name.size(), login.name);
    step2.replace(16, login.password.size(), login.password);
    step2[28] = 2;
    for (std::size_t i = 0; i < login.words.size(); ++i) {
        step2[30 + 2 * i] = static_cast<char>(login.words[i] & 0xFF);
        step2[31 + 2 * i] = static_cast<char>(login.words[i] >> 8);
    }
    step2.replace(126, 4, U32(login.value1));
    step2.replace(138, 4, U32(login.value2));
    step2.replace(142, 4, "\x01\x02\x03\x04");
    {
        Client client(rig);
        ASSERT_TRUE(client.Open(FuturesPort::Request));
        EXPECT_THROW(client.Ask(0xCF, step2), ELException);
        ASSERT_FALSE(rig.Log().empty());
        EXPECT_NE(rig.Log().back().find("a login key this server did not give"), std::string::npos);
    }
    // A request on a request connection that did not log in.
    Client client(rig);
    ASSERT_TRUE(client.Open(FuturesPort::Request));
    EXPECT_THROW(client.Ask(0x0C, KBody(8, "CU2404")), ELException);
    EXPECT_NE(rig.Log().back().find("K before the login"), std::string::npos) << rig.Log().back();
}

// --- contract list -------------------------------------------------------

TEST_F(DemoMarket, TheTerminalsFillerTakesTheWholeList)
{
    LoggedIn s(10 * H);
    ASSERT_TRUE(s.ok);
    DVFutuGenInfoHolder holder;
    DVGInfoFiller_Fur filler(&s.client.Transport(), nullptr, nullptr, &holder);
    ASSERT_EQ(filler.Fill(), FILLER_DONE);
    for (const DemoContract& c : Data().contracts) {
        SCOPED_TRACE(c.code);
        const SecurityID_t id = holder.FindSecurityID(c.code);
        EXPECT_EQ(id.market, c.market);
        std::array<uint8_t, 3> serverId{};
        ASSERT_TRUE(holder.GetServerContractID(id, serverId));
        EXPECT_EQ(serverId[0], c.serverMarket & 0xFF);
        EXPECT_EQ(serverId[1] | (serverId[2] << 8), c.number);
    }
    EXPECT_NE(holder.GetInfoText().find(L"38个合约"), std::wstring::npos);
    // Each list request had its own reply: the connection reads the next one.
    EXPECT_EQ(s.client.Ask(0x0A, TimeShareBody("CU2404")).type, 0x0A);
}

// --- the clock -----------------------------------------------------------

// Minutes of time-share at a clock, by the sessions of each exchange:
// 09:00-10:15 10:30-11:30 13:30-15:00 (CU, M, SR) and 09:15-11:30
// 13:00-15:15 (IF).
TEST_F(DemoMarket, TimeShareFollowsEachExchangesSessions)
{
    struct Row
    {
        int minute;
        int seconds;
        std::size_t cu;
        std::size_t ifc;
    };
    const Row rows[] = {
        {8 * H + 59, 55, 0, 0},    // before every open
        {9 * H, 0, 1, 0},          // the commodities' first minute begun
        {9 * H + 14, 55, 15, 0},   // one market open, the other not yet
        {9 * H + 15, 0, 16, 1},
        {10 * H + 20, 0, 75, 66},  // the commodities' morning break holds 10:14
        {11 * H + 29, 55, 135, 135},
        {11 * H + 45, 0, 135, 135},  // lunch for both
        {13 * H + 10, 0, 135, 146},  // the index futures trade again, the commodities do not
        {14 * H, 0, 166, 196},
        {15 * H + 10, 0, 225, 266},  // the commodities closed: the whole day
        {15 * H + 30, 0, 225, 270},
    };
    LoggedIn s(0);
    ASSERT_TRUE(s.ok);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.minute / 60) + ":" + std::to_string(row.minute % 60) + ":"
                     + std::to_string(row.seconds));
        s.rig.market.SetClock(row.minute, row.seconds);
        for (const auto& [code, expected] : {std::pair<std::string, std::size_t>{"CU2404", row.cu},
                                             {"M2405", row.cu}, {"SR405", row.cu}, {"IF2403", row.ifc}}) {
            SCOPED_TRACE(code);
            std::string echoed;
            const std::list<TSPData_t> points = timeShare(s.client, code, &echoed);
            EXPECT_EQ(echoed, code);
            ASSERT_EQ(points.size(), expected);
            if (points.empty())
                continue;
            // Every minute before the last is the file's; the last is the
            // file's once whole (a break, or the minute's last step).
            const DemoContract& c = Contract(code);
            std::size_t j = 0;
            for (const TSPData_t& p : points) {
                const bool last = j + 1 == points.size();
                const bool whole = !last || row.seconds == 55 || row.minute != c.TradingMinutes()[j];
                if (whole) {
                    ASSERT_DOUBLE_EQ(p.price, price(c.minutes[j].price)) << j;
                    ASSERT_EQ(p.totalVolume, static_cast<int32_t>(c.minutes[j].volume)) << j;
                } else {
                    EXPECT_LT(p.totalVolume, static_cast<int32_t>(c.minutes[j].volume)) << j;
                    EXPECT_GE(p.totalVolume, j > 0 ? static_cast<int32_t>(c.minutes[j - 1].volume) : 0) << j;
                }
                ++j;
            }
        }
    }
    // The summary head of a reply without points still decodes.
    s.rig.market.SetClock(8 * H);
    std::string echoed;
    EXPECT_TRUE(timeShare(s.client, "IF2403", &echoed).empty());
    EXPECT_EQ(echoed, "IF2403");
}

// --- K ----------------------------------------------------------------------

TEST_F(DemoMarket, DayBarsEndInTodaysBarAsTheClockHasIt)
{
    const DemoContract& c = Contract("CU2404");
    LoggedIn s(8 * H + 30);
    ASSERT_TRUE(s.ok);
    int period = -1;
    // Before the open: up to yesterday.
    std::list<DayData_t> bars = kBars(s.client, 8, c.code, 0, &period);
    EXPECT_EQ(period, 0);
    ASSERT_EQ(bars.size(), c.days.size() - 1);
    EXPECT_DOUBLE_EQ(bars.back().close, price(c.days[c.days.size() - 2].close));
    EXPECT_EQ(bars.front().date, static_cast<int32_t>(c.days.front().packed));

    // Trading: today's bar is the time-share so far.
    s.rig.market.SetClock(10 * H + 40, 30);
    bars = kBars(s.client, 8, c.code);
    ASSERT_EQ(bars.size(), c.days.size());
    const std::list<TSPData_t> points = timeShare(s.client, c.code);
    ASSERT_EQ(points.size(), 86u);
    const DayData_t& today = bars.back();
    EXPECT_EQ(today.tradeDate, c.TradeDate());
    EXPECT_DOUBLE_EQ(today.open, points.front().price);
    EXPECT_DOUBLE_EQ(today.close, points.back().price);
    EXPECT_DOUBLE_EQ(today.volume, points.back().totalVolume);
    EXPECT_DOUBLE_EQ(today.amount, points.back().openInterest);
    double high = 0, low = 1e18;
    for (const TSPData_t& p : points) {
        high = std::max(high, p.price);
        low = std::min(low, p.price);
    }
    EXPECT_DOUBLE_EQ(today.high, high);
    EXPECT_DOUBLE_EQ(today.low, low);
    EXPECT_DOUBLE_EQ(today.refPrice, 0);  // settled after the close

    // After the close: the file's bar, settled.
    s.rig.market.SetClock(15 * H + 1);
    bars = kBars(s.client, 8, c.code);
    ASSERT_EQ(bars.size(), c.days.size());
    const DemoDayBar& file = c.days.back();
    EXPECT_DOUBLE_EQ(bars.back().close, price(file.close));
    EXPECT_DOUBLE_EQ(bars.back().open, price(file.open));
    EXPECT_DOUBLE_EQ(bars.back().high, price(file.high));
    EXPECT_DOUBLE_EQ(bars.back().low, price(file.low));
    EXPECT_DOUBLE_EQ(bars.back().volume, file.volume);
    EXPECT_DOUBLE_EQ(bars.back().refPrice, price(file.settlement));
}

TEST_F(DemoMarket, DayBarsStopBeforeTheOldestBarTheClientHolds)
{
    const DemoContract& series = Contract("CU0");
    ASSERT_GT(series.days.size(), 1000u);
    LoggedIn s(15 * H + 30);
    ASSERT_TRUE(s.ok);
    // All of five years, in more than one packet.
    std::list<DayData_t> bars = kBars(s.client, 8, series.code);
    ASSERT_EQ(bars.size(), series.days.size());
    for (const std::size_t k : {std::size_t{1}, std::size_t{2}, std::size_t{500}, series.days.size() - 1}) {
        SCOPED_TRACE(k);
        bars = kBars(s.client, 8, series.code, series.days[k].packed);
        ASSERT_EQ(bars.size(), k);
        EXPECT_EQ(bars.back().date, static_cast<int32_t>(series.days[k - 1].packed));
        EXPECT_EQ(bars.front().date, static_cast<int32_t>(series.days.front().packed));
    }
    // Older than every bar: none, and the reply still names the contract.
    EXPECT_TRUE(kBars(s.client, 8, series.code, series.days.front().packed).empty());
}

TEST_F(DemoMarket, MinuteBarsAreBuiltFromTheMinutesUpToTheClock)
{
    const DemoContract& c = Contract("AL2404");
    // 11:00:20: 09:00-10:14 and 10:30-11:00, the last minute two steps in.
    LoggedIn s(11 * H, 10);
    ASSERT_TRUE(s.ok);
    const std::list<TSPData_t> points = timeShare(s.client, c.code);
    ASSERT_EQ(points.size(), 75u + 31u);
    struct Row
    {
        uint8_t code;
        int period;
        int minutes;
        std::size_t bars;
        int firstStart;
        int lastStart;
    };
    const Row rows[] = {
        {1, 1, 1, 106, 9 * H, 11 * H},
        {4, 2, 5, 22, 9 * H, 11 * H},  // 9:00 ... 10:10, then 10:30 ... 11:00
        {7, 3, 60, 3, 9 * H, 11 * H},  // 10:00 spans the break
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.minutes);
        int period = -1;
        const std::list<DayData_t> bars = kBars(s.client, row.code, c.code, 0, &period);
        EXPECT_EQ(period, row.period);
        ASSERT_EQ(bars.size(), row.bars);
        // The client takes the period off the bar's end: it keeps the start.
        EXPECT_EQ(bars.front().hour * 60 + bars.front().minute, row.firstStart);
        EXPECT_EQ(bars.back().hour * 60 + bars.back().minute, row.lastStart);
        double volume = 0;
        int previous = -1;
        for (const DayData_t& bar : bars) {
            const int start = bar.hour * 60 + bar.minute;
            EXPECT_EQ(start % row.minutes, 0) << start;
            EXPECT_GT(start, previous);
            EXPECT_TRUE(bar.low <= std::min(bar.open, bar.close) && bar.high >= std::max(bar.open, bar.close));
            previous = start;
            volume += bar.volume;
            EXPECT_EQ(bar.tradeDate, c.TradeDate());
        }
        EXPECT_DOUBLE_EQ(volume, points.back().totalVolume);
        EXPECT_DOUBLE_EQ(bars.back().close, points.back().price);
        // Older than the client's oldest bar only.
        const uint32_t oldest = PackFuturesTime(c.TradeDate(), bars.back().hour, bars.back().minute);
        EXPECT_EQ(kBars(s.client, row.code, c.code, oldest).size(), row.bars - 1);
    }
}

// --- the other series --------------------------------------------------------

TEST_F(DemoMarket, PastDayTicksAndF10ComeFromTheTradeDate)
{
    const DemoContract& c = Contract("CU2404");
    LoggedIn s(10 * H, 55);
    ASSERT_TRUE(s.ok);
    const std::size_t begun = 61;  // 09:00 to 10:00, the last whole

    // The files hold the trade date's minutes only.
    for (const auto& [day, expected] : {std::pair<int, std::size_t>{c.TradeDate(), begun}, {20240306, 0}}) {
        SCOPED_TRACE(day);
        const Reply reply = s.client.Ask(0x1F, PastDayBody(c.code, static_cast<uint32_t>(day)));
        EXPECT_EQ(reply.type, 0x1F);
        std::list<TSPData_t> points;
        DVFurFillerLoop::SeriesState state;
        std::string code;
        int got = 0;
        for (const std::string& chunk : reply.chunks)
            EXPECT_TRUE(DVFurFillerLoop::ParseHisTSPChunk(bytes(chunk), chunk.size(), got, points, code, state));
        EXPECT_EQ(got, day);
        EXPECT_EQ(code, c.code);
        ASSERT_EQ(points.size(), expected);
        if (expected > 0) {
            EXPECT_EQ(points.back().totalVolume, static_cast<int32_t>(c.minutes[begun - 1].volume));
            EXPECT_DOUBLE_EQ(points.back().price, price(c.minutes[begun - 1].price));
        }
    }

    // One tick a minute: the last 30, or the whole day so far.
    const std::list<TDPData_t> recent = ticks(s.client, c.code, false);
    const std::list<TDPData_t> day = ticks(s.client, c.code, true);
    ASSERT_EQ(recent.size(), 30u);
    ASSERT_EQ(day.size(), begun);
    EXPECT_EQ(recent.front().time, 9 * H + 31);
    EXPECT_EQ(recent.back().time, 10 * H);
    EXPECT_EQ(day.front().time, 9 * H);
    EXPECT_EQ(day.back().tradeDate, c.TradeDate());
    EXPECT_DOUBLE_EQ(day.back().price, price(c.minutes[begun - 1].price));
    EXPECT_EQ(day.back().totalVolume, static_cast<int32_t>(c.minutes[begun - 1].volume));

    // F10: the list's descriptor, then the item it names.
    const Reply list = s.client.Ask(0x28, F10ListBody(c.code));
    ASSERT_EQ(list.type, 0x28);
    ASSERT_EQ(list.chunks.size(), 1u);
    ASSERT_GE(list.chunks[0].size(), DVFurFillerLoop::F10_DESCRIPTOR_OFFSET + DVFurFillerLoop::F10_DESCRIPTOR_SIZE);
    std::string code;
    EXPECT_TRUE(DVFurFillerLoop::ParseF10ListChunk(bytes(list.chunks[0]), list.chunks[0].size(), code));
    EXPECT_EQ(code, c.code);
    const std::string descriptor =
        list.chunks[0].substr(DVFurFillerLoop::F10_DESCRIPTOR_OFFSET, DVFurFillerLoop::F10_DESCRIPTOR_SIZE);
    for (const auto& [sent, hasText] : {std::pair<std::string, bool>{descriptor, true}, {std::string(88, 'x'), false}}) {
        const Reply item = s.client.Ask(0x29, F10ItemBody(c.code, sent));
        ASSERT_EQ(item.type, 0x29);
        std::wstring text;
        for (const std::string& chunk : item.chunks)
            EXPECT_TRUE(DVFurFillerLoop::ParseF10ItemChunk(bytes(chunk), chunk.size(), text, code));
        EXPECT_EQ(code, c.code);
        if (!hasText) {
            EXPECT_TRUE(text.empty());
            continue;
        }
        for (const wchar_t* part : {L"沪铜2404", L"上海期货交易所", L"最小变动价位：10\r\n", L"±5%",
                                    L"09:00-10:15 10:30-11:30 13:30-15:00"})
            EXPECT_NE(text.find(part), std::wstring::npos) << CodePage::WideToUTF8(part);
    }
}

TEST_F(DemoMarket, AContractTheServerDoesNotHoldGetsEmptyReplies)
{
    LoggedIn s(10 * H);
    ASSERT_TRUE(s.ok);
    const std::string code = "XX9999";
    std::string echoed;
    EXPECT_TRUE(timeShare(s.client, code, &echoed).empty());
    EXPECT_EQ(echoed, code);
    for (const uint8_t period : {8, 1, 4, 7})
        EXPECT_TRUE(kBars(s.client, period, code).empty());
    EXPECT_TRUE(ticks(s.client, code, false).empty());
    EXPECT_TRUE(ticks(s.client, code, true).empty());
    const Reply list = s.client.Ask(0x28, F10ListBody(code));
    EXPECT_EQ(list.type, 0x28);
    // The connection is still in step: the next reply is the next request's.
    EXPECT_EQ(s.client.Ask(0x0A, TimeShareBody("CU2404")).type, 0x0A);
}

// --- the monitor --------------------------------------------------------------

struct Pushed
{
    uint16_t minute = 0;  // of the server time, as the monitor stamps records
    std::map<std::string, RTData_t> records;
};

Pushed decodePush(const Reply& reply)
{
    EXPECT_EQ(reply.type, DVRTMonitor_Future::RT_REPLY_TYPE);
    Pushed pushed;
    std::vector<uint8_t> scratch;
    for (const std::string& chunk : reply.chunks) {
        const FuturesRTChunk decoded = DVRTMonitor_Future::DecodeRTChunk(bytes(chunk), chunk.size(), scratch);
        EXPECT_FALSE(decoded.dropped);
        if (decoded.serverTime)
            pushed.minute = DVRTMonitor_Future::MinuteOfServerTime(*decoded.serverTime);
        for (const RTData_t& rt : decoded.records)
            pushed.records[rt.code] = rt;
    }
    return pushed;
}

// The served record's lines, one list per reply.
std::vector<std::vector<std::vector<std::string>>> servedReplies(const std::string& path)
{
    std::vector<std::vector<std::vector<std::string>>> replies;
    for (const std::string& line : TestSupport::ReadLines(path)) {
        if (line == "reply") {
            replies.emplace_back();
            continue;
        }
        std::vector<std::string> words;
        std::istringstream in(line);
        for (std::string w; in >> w;)
            words.push_back(w);
        if (!replies.empty() && !words.empty() && words[0] == "served-fur")
            replies.back().push_back(words);
    }
    return replies;
}

TEST_F(DemoMarket, TheMonitorGetsTheSubscribedContractsAtEachStep)
{
    TestSupport::TempDir dir;
    const std::string servedPath = dir.file("served.txt");
    ::setenv("DV_TEST_FUR_SERVED_LOG", servedPath.c_str(), 1);
    Rig rig(9 * H + 5);
    ::unsetenv("DV_TEST_FUR_SERVED_LOG");
    Client monitor(rig);
    ASSERT_TRUE(monitor.Open(FuturesPort::Monitor));
    // The opening's answer is read and dropped (as the monitor does: a packet
    // under 20 bytes); the next reply is the subscription's.
    EXPECT_NO_THROW(monitor.Ask(0xCA, std::string("\x04\x00\x00\x00", 4)));

    const DemoContract& cu = Contract("CU2404");
    const DemoContract& ifc = Contract("IF2403");
    // An id the server does not hold is left out.
    Pushed pushed = decodePush(monitor.Ask(0x64, SubscriptionBody({IdOf(cu), {0x03, 999}, IdOf(ifc)})));
    EXPECT_EQ(pushed.minute, 9 * H + 5);
    ASSERT_EQ(pushed.records.size(), 1u);  // the index futures open at 9:15
    RTData_t rt = pushed.records.at("CU2404");
    // One step into 09:05: on the way from 09:04's price to 09:05's.
    const DemoMinute& m = cu.minutes[5];
    EXPECT_GE(rt.lastPrice, price(std::min(cu.minutes[4].price, m.price)));
    EXPECT_LE(rt.lastPrice, price(std::max(cu.minutes[4].price, m.price)));
    EXPECT_DOUBLE_EQ(rt.openPrice, price(cu.minutes[0].price));
    // The settlement so far is the day's average; the previous one is the second reference.
    EXPECT_GE(rt.block.futures.refPrice, price(std::min(cu.minutes[4].average, m.average)));
    EXPECT_LE(rt.block.futures.refPrice, price(std::max(cu.minutes[4].average, m.average)));
    EXPECT_DOUBLE_EQ(rt.block.futures.refPrice2, price(static_cast<int32_t>(cu.PreviousSettlement())));
    EXPECT_GT(rt.volume, cu.minutes[4].volume);
    EXPECT_LT(rt.volume, cu.minutes[5].volume);
    EXPECT_GT(rt.askPrice, rt.bidPrice);

    // Each step pushes again; at the minute's last step it is the file's.
    double volume = rt.volume;
    for (int step = 1; step < 12; ++step) {
        rig.market.Step();
        pushed = decodePush(monitor.Receive());
        ASSERT_EQ(pushed.records.count("CU2404"), 1u) << step;
        EXPECT_GT(pushed.records["CU2404"].volume, volume) << step;
        volume = pushed.records["CU2404"].volume;
    }
    EXPECT_EQ(rig.market.Clock().seconds, 55);
    EXPECT_DOUBLE_EQ(volume, m.volume);
    EXPECT_DOUBLE_EQ(pushed.records["CU2404"].lastPrice, price(m.price));
    EXPECT_DOUBLE_EQ(pushed.records["CU2404"].block.futures.openInterest, m.openInterest);

    // Lunch: the commodities hold 11:29, the index futures trade on.
    rig.market.SetClock(13 * H + 10);
    rig.market.Step();
    pushed = decodePush(monitor.Receive());
    ASSERT_EQ(pushed.records.size(), 2u);
    EXPECT_EQ(pushed.minute, 13 * H + 10);
    EXPECT_DOUBLE_EQ(pushed.records["CU2404"].lastPrice, price(cu.minutes[134].price));
    EXPECT_DOUBLE_EQ(pushed.records["CU2404"].volume, cu.minutes[134].volume);
    EXPECT_DOUBLE_EQ(pushed.records["CU2404"].curVolume, 0);
    EXPECT_GT(pushed.records["IF2403"].volume, ifc.minutes[134].volume);

    // What was pushed is what the served record says, reply by reply.
    const auto served = servedReplies(servedPath);
    ASSERT_EQ(served.size(), 13u);
    ASSERT_EQ(served.back().size(), 2u);
    for (const auto& words : served.back()) {
        ASSERT_EQ(words.size(), 15u);
        const RTData_t& r = pushed.records.at(words[2]);
        EXPECT_EQ(std::stoi(words[1]), words[2] == "CU2404" ? 5 : 8);
        EXPECT_DOUBLE_EQ(std::stod(words[3]) / 1000, r.lastPrice);
        EXPECT_DOUBLE_EQ(std::stod(words[4]) / 1000, r.openPrice);
        EXPECT_DOUBLE_EQ(std::stod(words[7]), r.volume);
        EXPECT_DOUBLE_EQ(std::stod(words[8]), r.block.futures.openInterest);
        EXPECT_DOUBLE_EQ(std::stod(words[13]) / 1000, r.block.futures.refPrice);
        EXPECT_DOUBLE_EQ(std::stod(words[14]) / 1000, r.block.futures.refPrice2);
    }
}

// The queues at the best bid and ask are each contract's own: the
// contracts of one exchange pushed at one step show as many sizes.
TEST_F(DemoMarket, EachContractOfAnExchangeHasItsOwnQueueSizes)
{
    Rig rig(10 * H);
    Client monitor(rig);
    ASSERT_TRUE(monitor.Open(FuturesPort::Monitor));
    EXPECT_NO_THROW(monitor.Ask(0xCA, std::string("\x04\x00\x00\x00", 4)));
    std::vector<ContractId> ids;
    for (const DemoContract& c : Data().contracts)
        if (c.market == Contract("CU2404").market)
            ids.push_back(IdOf(c));
    ASSERT_GE(ids.size(), 2u);
    const Pushed pushed = decodePush(monitor.Ask(0x64, SubscriptionBody(ids)));
    ASSERT_EQ(pushed.records.size(), ids.size());
    std::set<double> bids;
    std::set<double> asks;
    for (const auto& [code, rt] : pushed.records) {
        bids.insert(rt.buyVolume);
        asks.insert(rt.sellVolume);
    }
    EXPECT_EQ(bids.size(), ids.size());
    EXPECT_EQ(asks.size(), ids.size());
}

// Open interest changes only with lots traded: a step that adds no volume
// to a contract (a tick of 0 lots) leaves its open interest as it was.
TEST_F(DemoMarket, OpenInterestMovesOnlyWithLotsTraded)
{
    Rig rig(9 * H + 30);
    Client monitor(rig);
    ASSERT_TRUE(monitor.Open(FuturesPort::Monitor));
    EXPECT_NO_THROW(monitor.Ask(0xCA, std::string("\x04\x00\x00\x00", 4)));
    std::vector<ContractId> ids;
    for (const DemoContract& c : Data().contracts)
        ids.push_back(IdOf(c));
    Pushed pushed = decodePush(monitor.Ask(0x64, SubscriptionBody(ids)));
    std::map<std::string, RTData_t> last = pushed.records;
    int quiet = 0;  // steps of a contract without a trade
    for (int step = 0; step < 36; ++step) {
        rig.market.Step();
        pushed = decodePush(monitor.Receive());
        for (const auto& [code, rt] : pushed.records) {
            const auto before = last.find(code);
            if (before != last.end() && rt.volume == before->second.volume) {
                ++quiet;
                EXPECT_EQ(rt.block.futures.openInterest, before->second.block.futures.openInterest)
                    << code << " at step " << step;
            }
            last[code] = rt;
        }
    }
    EXPECT_GT(quiet, 0) << "the fixture has thin contracts";
}

} // namespace

} // namespace FuturesDemoMarket_test
