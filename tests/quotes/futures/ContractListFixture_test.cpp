// The contract-list fill against the shared scripted server and its
// hand-written fixtures: steps, the requests in order, and the holder
// against a table written from the fixtures' comments.

#include <gtest/gtest.h>

#include "DVFutuGenInfoHolder.h"
#include "DVGInfoFiller_Fur.h"
#include "DVZoruTransport.h"
#include "FillerResult.h"
#include "FuturesQuoteServer.h"
#include "FuturesTestDoubles.h"
#include "MessageCodes.h"

namespace ContractListFixture_test {

namespace {

using FuturesTest::FuturesPort;
using FuturesTest::FuturesQuoteServer;

// What the holder must know about one contract after the fill. `serverMarket` is the market number
// on the wire and `market` the one the program uses; they are not one to one.
struct Row
{
    int market;
    const char* code;
    int kind;
    const wchar_t* name;
    int serverMarket;
    int number;
};

// One complete fill over a real connection to a local server: the steps posted to the main loop,
// the request frames the server saw and the holder's contents are checked in turn.
TEST(ContractListFixture, FillsTheHolderFromTheFixtures)
{
    FuturesQuoteServer server;
    std::string error;
    // These checks must stop the test, because without a running server and its fixtures the fill
    // below has nothing to talk to.
    ASSERT_TRUE(server.Ok()) << server.Error();
    ASSERT_TRUE(server.LoadFixtures(FuturesTest::FuturesFixturePath(), error)) << error;
    DVFutuGenInfoHolder holder;
    FuturesTest::RecordingMainLoop main;
    DVZoruTransport connection(nullptr, nullptr);
    // The filler is given pointers to the connection, main loop and holder, so they are declared
    // before it and outlive it.
    DVGInfoFiller_Fur filler(&connection, &main, nullptr, &holder);
    ASSERT_TRUE(connection.ConnectTo(server.Address(), server.Port(FuturesPort::Request)));
    EXPECT_EQ(filler.Fill(), FILLER_DONE);
    connection.Disconnect();

    std::vector<int> steps;
    // A message with another code becomes -1, so a stray one breaks the run from 1 to 19 and is
    // not overlooked.
    for (const FuturesTest::Posted& p : main.Drain())
        steps.push_back(p.code == INIT_FUTURE_CODELIST_STEP ? p.value : -1);
    // 17 group requests plus the two single ones make 19, one step for each.
    ASSERT_EQ(steps.size(), 19u);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(steps[static_cast<std::size_t>(i)], i + 1);

    // Groups 0-3, the 0x22 request with body 3, groups 4-16, the 0xCB request.
    const auto frames = server.WaitRequests(19);
    ASSERT_EQ(frames.size(), 19u);
    std::vector<std::string> seen;
    for (const auto& f : frames)
        seen.push_back(f.HexText());
    std::vector<std::string> expected;
    for (int g = 0; g <= 16; ++g) {
        if (g == 4)
            expected.push_back("40 22 01 00 00 00 01 00 00 00 03");
        // Two hex digits and the closing zero need 3 characters, so 4 are enough for groups up to
        // 0x10.
        char group[4];
        std::snprintf(group, sizeof(group), "%02X", g);
        expected.push_back(std::string("40 06 01 00 00 00 01 00 00 00 ") + group);
    }
    expected.push_back("40 CB 01 00 00 00 04 00 00 00 00 00 00 00");
    EXPECT_EQ(seen, expected);

    // Server market 0x03 is spread over four program markets and 0x10 over three, so the market
    // alone does not follow from the server's number; the contract number is checked next to it.
    const Row rows[] = {
        {SH_FUR, "SF0001", 24, L"上海期货指数", 0x00, 1},
        {SZ_FUR, "ZF0001", 24, L"郑州期货指数", 0x01, 2},
        {SH_FUTURES, "CU1105", FUTURES, L"沪铜1105", 0x03, 17},
        {SH_FUTURES, "AL1105", FUTURES, L"沪铝1105", 0x03, 18},
        {SH_FUTURES, "RU1105", FUTURES, L"橡胶1105", 0x03, 20},
        {DL_COMMODITY, "M1105", FUTURES, L"豆粕1105", 0x03, 33},
        {ZZ_COMMODITY, "SR1105", FUTURES, L"白糖1105", 0x03, 49},
        {CHINA_FINANCIAL_FUTURES, "IF1105", FUTURES, L"沪深1105", 0x03, 50},
        {MONEY_EXCHANGE, "USDJPY", MEXCHANGE, L"美元日元", 0x04, 65},
        {SINGAPORE_FUTURES, "SGNK05", FUTURES, L"新日经05", 0x06, 81},
        {LONDON_OIL, "LHO05", FUTURES, L"伦敦燃油05", 0x09, 130},
        {NEWYORK_ENERGY, "HO1106", 22, L"纽约取暖油", 0x0B, 161},
        {NEWYORK_ENERGY, "CL1106", FUTURES, L"纽约原油", 0x0B, 162},
        {GLOBAL_INDEX_ASIA, "N225", 24, L"日经指数", 0x10, 209},
        {GLOBAL_INDEX_USA, "DJI", 24, L"道琼斯指数", 0x10, 225},
        {GLOBAL_INDEX_FUTURES, "NQ1106", 24, L"纳指期货", 0x10, 242},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        GeneralInfo info;
        ASSERT_TRUE(holder.GetGeneralInfo(SecurityID_t(row.market, row.code), info));
        EXPECT_EQ(info.kind, static_cast<uint32_t>(row.kind));
        EXPECT_EQ(info.name, row.name);
        EXPECT_EQ(info.serverMarket, row.serverMarket);
        EXPECT_EQ(info.contractNo, row.number);
    }
    // Skipped server codes, a market the holder does not keep, and the bad codes.
    for (const char* code : {"XX0001", "ZZ0001", "SF1105"})
        EXPECT_EQ(holder.FindSecurityID(code), SecurityID_t()) << code;
    std::list<SecurityID_t> ids;
    // `ids` is passed on without being cleared. The sizes 1, 1 and 3 show that each call replaces
    // the list; appending would give 1, 2 and 5.
    holder.GetProductContracts(GLOBAL_INDEX_ASIA, ids);
    EXPECT_EQ(ids.size(), 1u);
    holder.GetProductContracts(GLOBAL_INDEX_USA, ids);
    EXPECT_EQ(ids.size(), 1u);
    holder.GetProductContracts(SH_FUTURES, ids);
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(holder.GetInfoText(), L"期货行情服务器测试文本");
}

} // namespace

} // namespace ContractListFixture_test
