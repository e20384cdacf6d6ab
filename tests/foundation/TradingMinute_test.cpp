/*
 * Checks the mapping between minutes of the day and positions in a stock trading day, the clock
 * texts for minutes, and a pair of zlib wrappers. Minutes count from midnight, so 570 is 9:30 and
 * 900 is 15:00. The two mappings are not exact inverses around the lunch break and the close, and
 * the tables fix those edges.
 */
#include "TradingMinute.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "ZlibFunctions.h"

namespace TradingMinute_test {

namespace {

// The morning index is minute - 570, and from 781 on it is minute - 661, so 839 gives 178. Lunch
// minutes stay at 119, except 690, which gives 120. 899 gives 238 and 900 jumps to 240, so 239 is
// never produced. -5 turns into a huge unsigned value and counts as after the close.
TEST(TradingMinute, MinuteToIndexTable)
{
    const struct {
        unsigned minute;
        int index;
    } cases[] = {
        {0, -1},    {569, -1},  {570, 0},   {689, 119}, {690, 120}, {691, 119}, {720, 119},
        {780, 119}, {781, 120}, {839, 178}, {899, 238}, {900, 240}, {1439, 240},
        {static_cast<unsigned>(-5), 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minute);
        EXPECT_EQ(StockMinuteToIndex(c.minute), c.index);
    }
    for (unsigned m = 0; m < 1440; ++m)
        EXPECT_NE(StockMinuteToIndex(m), 239) << m;
}

TEST(TradingMinute, IndexToMinuteAndSessions)
{
    EXPECT_EQ(StockIndexToMinute(0), 570);
    EXPECT_EQ(StockIndexToMinute(119), 689);
    // The afternoon is index + 660, so 120 gives 780, although minute 780 itself maps back to 119.
    EXPECT_EQ(StockIndexToMinute(120), 780);
    EXPECT_EQ(StockIndexToMinute(240), 900);
    EXPECT_EQ(StockIndexToMinute(330), 990);
    EXPECT_EQ(StockIndexToMinute(331), 0);
    // Border minutes belong to both neighbouring sessions, so these tests do not exclude each
    // other.
    EXPECT_TRUE(IsStockMorningMinute(690) && IsStockLunchMinute(690));
    EXPECT_TRUE(IsStockLunchMinute(780) && IsStockAfternoonMinute(780));
    EXPECT_TRUE(IsStockAfternoonMinute(900) && IsAfterStockClose(900));
    EXPECT_FALSE(IsStockTradeMinute(901));
}

TEST(TradingMinute, MinuteTexts)
{
    EXPECT_EQ(MinuteToHM(570), "9:30");
    EXPECT_EQ(MinuteToHM(65), "1:05");
    EXPECT_EQ(MinuteToHM(0), "0:00");
    EXPECT_EQ(MinuteToHM(1439), "23:59");
    EXPECT_EQ(MinuteToHM(1440), "error");
    EXPECT_EQ(MinuteToWHM(900), L"15:00");
    EXPECT_EQ(MinuteToWHM(1440), L"error");
}

TEST(ZlibFunctions, RoundTripAndErrors)
{
    std::string source;
    for (int i = 0; i < 5000; ++i)
        source += "price " + std::to_string(i % 97) + ";";
    // compressBound gives the worst-case packed size, so the first call cannot run out of room.
    std::vector<char> packed(compressBound(source.size()));
    // Goes in as the buffer's capacity and comes back as the packed length.
    int packedLength = static_cast<int>(packed.size());
    ASSERT_EQ(ZCompress(packed.data(), &packedLength, source.data(), static_cast<int>(source.size())), Z_OK);
    EXPECT_LT(packedLength, static_cast<int>(source.size()));

    std::vector<char> out(source.size());
    unsigned outLength = static_cast<unsigned>(out.size());
    ASSERT_EQ(ZUncompress(out.data(), &outLength, packed.data(), packedLength), Z_OK);
    EXPECT_EQ(std::string(out.data(), outLength), source);

    int small = 8;
    EXPECT_EQ(ZCompress(packed.data(), &small, source.data(), static_cast<int>(source.size())), Z_BUF_ERROR);
    unsigned tooSmall = 10;
    EXPECT_EQ(ZUncompress(out.data(), &tooSmall, packed.data(), packedLength), Z_BUF_ERROR);

    std::vector<char> damaged(packed.begin(), packed.begin() + packedLength);
    // The compressed data still decodes; only the Adler-32 at the end of the stream no longer
    // matches.
    damaged[packedLength - 1] ^= 0x55;  // the checksum
    unsigned damagedLength = static_cast<unsigned>(out.size());
    EXPECT_EQ(ZUncompress(out.data(), &damagedLength, damaged.data(), packedLength), Z_DATA_ERROR);
    // Fails at the header: the low four bits of the first byte name the method, here 15 where
    // deflate is 8.
    std::vector<char> garbage(64, '\x7f');
    EXPECT_EQ(ZUncompress(out.data(), &damagedLength, garbage.data(), 64), Z_DATA_ERROR);
}

} // namespace

} // namespace TradingMinute_test
