/*
 * Pins down the key that identifies a security, a market number plus a code, together with the
 * conversions around it: hashing, stream text, futures market codes and packed dates. The tests
 * are independent of each other and need no fixture files or security context. Expected results
 * are literals or spelled-out bit arithmetic, so a changed constant or text form fails here.
 * Several cases fix what happens to unknown input, which callers receive as a fallback value or
 * text.
 */
#include "SecurityID_t.h"

#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace SecurityID_test {

namespace {

std::string printed(const SecurityID_t& id)
{
    std::ostringstream os;
    os << id;
    return os.str();
}

TEST(SecurityID, DefaultOrderAndEquality)
{
    SecurityID_t none;
    EXPECT_EQ(none, SecurityID_t(0, ""));
    // The market text brings its own trailing space, then come a separator, the empty code and a
    // closing space, which makes three spaces in all.
    EXPECT_EQ(printed(none), "NOMARKET   ");
    EXPECT_LT(none, SecurityID_t(1, ""));
    // The market decides before the code does: 1 sorts ahead of 2 although "600000" is the greater
    // code.
    EXPECT_LT(SecurityID_t(1, "600000"), SecurityID_t(2, "000001"));
    EXPECT_LT(SecurityID_t(2, "600000"), SecurityID_t(2, "600001"));
    EXPECT_NE(SecurityID_t(1, "600000"), SecurityID_t(2, "600000"));

    SecurityID_t id(2, "600000");
    id.Clear();
    EXPECT_EQ(id, none);
}

TEST(SecurityID, HashOfCodeAlone)
{
    HashSecurityID hash;
    // The same code in two markets collides on purpose of this check; equality includes the market
    // and still keeps the two ids apart in a hash table.
    EXPECT_EQ(hash(SecurityID_t(1, "600000")), hash(SecurityID_t(2, "600000")));
    EXPECT_NE(hash(SecurityID_t(2, "600000")), hash(SecurityID_t(2, "600001")));
    // FNV-1 with the published basis and prime.
    EXPECT_EQ(HashText("", 0), 2166136261u);
    EXPECT_EQ(HashText("a", 1), (2166136261u * 16777619u) ^ 0x61u);
    // Bytes above 0x7F are sign-extended before the exclusive-or.
    const char high = static_cast<char>(0xB2);
    // As a signed char 0xB2 is -78, which widens to 0xFFFFFFB2, so the upper 24 bits of the hash
    // are flipped too.
    EXPECT_EQ(HashText(&high, 1), (2166136261u * 16777619u) ^ 0xFFFFFFB2u);
}

TEST(SecurityID, StreamForms)
{
    EXPECT_EQ(printed(SecurityID_t(2, "600000")), "SH  600000 ");
    std::wostringstream wide;
    wide << SecurityID_t(1, "000001") << SecurityID_t(5, "cu1005");
    // Unlike the narrow form, the wide one puts a single space before the code, and for the market
    // 5 id it writes no market name at all.
    EXPECT_EQ(wide.str(), L"SZ 000001 cu1005 ");

    // Ids are read as pairs of words. The unknown name "sh" gives market 0 without failing the
    // stream, so the id after it is still read.
    std::istringstream in("SH 600000 SZ_FUR IF1003 sh 000001 GLOBAL_INDEX_FUTURES X");
    SecurityID_t a, b, c, d;
    in >> a >> b >> c >> d;
    EXPECT_EQ(a, SecurityID_t(2, "600000"));
    EXPECT_EQ(b, SecurityID_t(3, "IF1003"));
    EXPECT_EQ(c, SecurityID_t(0, "000001"));  // market names are case-sensitive
    EXPECT_EQ(d, SecurityID_t(26, "X"));
}

TEST(SecurityID, EnumerationTexts)
{
    // Each number is tried both as a market and as a kind. The trailing space belongs to the text,
    // and numbers outside the known ones give a fallback text.
    const struct {
        int value;
        const char* market;
        const char* kind;
    } cases[] = {
        {0, "NOMARKET ", "not defined "},  {1, "SZ ", "STOCKA "},
        {4, "SH_FUR ", "not defined "},    {12, "SINGAPORE_A50 ", "GC "},
        {13, "JAPAN_FUTURES ", "not defined "}, {22, "NYBOT_SUGAR ", "not defined "},
        {23, "NYBOT_COTTON ", "MEXCHANGE "}, {26, "GLOBAL_INDEX_FUTURES ", "not defined "},
        {27, "value not supported ", "not defined "}, {-1, "value not supported ", "not defined "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::ostringstream market, kind;
        PrintMarket(market, c.value);
        PrintKind(kind, c.value);
        EXPECT_EQ(market.str(), c.market);
        EXPECT_EQ(kind.str(), c.kind);
    }
    std::wostringstream wide;
    PrintMarketWide(wide, 5);
    EXPECT_EQ(wide.str(), L"SH_FUTURES ");
    std::istringstream in("SH_FUR");
    // Starts at a value that is no market, so the check proves that ReadMarket stored its result.
    int32_t market = -1;
    ReadMarket(in, market);
    EXPECT_EQ(market, 4);
}

TEST(SecurityID, TradedKinds)
{
    std::string traded;
    for (int kind = 0; kind <= 24; ++kind)
        traded += IsTradedKind(kind) ? '1' : '0';
    // The position in the string is the kind number: 1 to 5, 7 to 12 and 14 to 17 are traded.
    EXPECT_EQ(traded, "0111110111111011110000000");
}

TEST(SecurityID, FuturesMarketCodes)
{
    EXPECT_EQ(ToFuturesMarketCode(4), 0);
    EXPECT_EQ(ToFuturesMarketCode(2), 0);
    // Zero is ambiguous: it is the code of market 4 and also the answer for markets without a
    // code. The way back turns 0 into 4, so only markets 3 to 26 survive the round trip.
    EXPECT_EQ(ToFuturesMarketCode(27), 0);
    EXPECT_EQ(ToFuturesMarketCode(8), 0x303);
    EXPECT_EQ(ToFuturesMarketCode(26), 0x310);
    EXPECT_EQ(FromFuturesMarketCode(0), 4);
    EXPECT_EQ(FromFuturesMarketCode(0x999), 0);
    for (int market = 3; market <= 26; ++market)
        EXPECT_EQ(FromFuturesMarketCode(ToFuturesMarketCode(market)), market) << market;
}

TEST(SecurityID, PackedDateTime)
{
    const uint32_t word = PackDate(20100315);
    // The year starts at bit 20, the month at bit 16 and the day at bit 11. The low 11 bits stay
    // zero, which decodes as 00:00.
    EXPECT_EQ(word, (2010u << 20) | (3u << 16) | (15u << 11));
    int ymd, y, mo, d, h, mi;
    DecodePackedTime(word, ymd, y, mo, d, h, mi, 0);
    EXPECT_EQ(ymd, 20100315);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(mi, 0);

    const struct {
        int hour, minute, offset, wantHour, wantMinute;
    } carries[] = {
        {9, 59, 1, 10, 0}, {0, 0, -1, -1, 59}, {9, 30, 150, 10, 120}, {23, 30, 30, 24, 0},
    };
    for (const auto& c : carries) {
        SCOPED_TRACE(c.offset);
        DecodePackedTime(PackDateTime(2010, 3, 15, c.hour, c.minute), ymd, y, mo, d, h, mi, c.offset);
        EXPECT_EQ(h, c.wantHour);
        EXPECT_EQ(mi, c.wantMinute);
        EXPECT_EQ(ymd, 20100315);
    }
    EXPECT_EQ(FormatMinutes(870), "14:30");
    EXPECT_EQ(FormatMinutes(5), "00:05");
}

TEST(SecurityID, OrderedMapKey)
{
    std::map<SecurityID_t, int> map;
    map[SecurityID_t(2, "600000")] = 1;
    map[SecurityID_t(1, "600000")] = 2;
    map[SecurityID_t(1, "000001")] = 3;
    std::vector<int> order;
    for (const auto& e : map)
        order.push_back(e.second);
    // The values were numbered against insertion order, so reading 3, 2, 1 shows sorting by market
    // first and then by code.
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

} // namespace

} // namespace SecurityID_test
