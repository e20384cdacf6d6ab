// The os family's memory pools, packs and calendar time (against the C
// library's arithmetic).

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "ScopedTimeZone.h"
#include "SealTestSupport.h"
#include "sealkit.h"

namespace SealUtil_test {

namespace {

// One pool is taken through its whole life, and the order of the steps matters: the pointer
// comparisons hold only while no other allocation comes in between.
TEST(SealPool, AllocationRules)
{
    SKMemPool* pool = nullptr;
    ASSERT_EQ(osCreateMemPool(&pool), 0);
    EXPECT_EQ(osMemGetDefBlkSize(pool), 2048);
    // The setter rounds up to a multiple of 4 and returns the size now in force, so 5 gives 8 and
    // 1024 stays as it is.
    EXPECT_EQ(osMemSetDefBlkSize(pool, 5), 8);
    EXPECT_EQ(osMemSetDefBlkSize(pool, 1024), 1024);
    // Nothing for 0 bytes, and no wrap-around near the largest size.
    EXPECT_EQ(osMemAlloc(pool, 0), nullptr);
    // SIZE_MAX would wrap to 0 when rounded up to 4. SIZE_MAX - 3 is already a multiple of 4 and
    // wraps only once a header is added. SIZE_MAX / 2 + 1 does not wrap at all but is larger than
    // an allocation can be.
    for (std::size_t size : {SIZE_MAX, SIZE_MAX - 3, SIZE_MAX - 64, SIZE_MAX / 2 + 1})
        EXPECT_EQ(osMemAlloc(pool, size), nullptr) << size;
    // Pieces are rounded to 4 and follow each other in a block.
    auto* a = static_cast<unsigned char*>(osMemAlloc(pool, 5));
    // The cleared form takes its piece from the same block, so it can be measured against the
    // piece before it.
    auto* b = static_cast<unsigned char*>(osMemAllocZ(pool, 3));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The 5 bytes of the first piece take 8, and no header stands between pieces.
    EXPECT_EQ(b - a, 8);
    // The fourth byte lies beyond the 3 asked for, so the padding must be cleared as well.
    EXPECT_EQ(b[0] | b[1] | b[2] | b[3], 0);
    // A piece above the block size gets a block of its own.
    auto* big = static_cast<unsigned char*>(osMemAlloc(pool, 5000));
    ASSERT_NE(big, nullptr);
    // Filling the piece with non-zero bytes gives the later check for zeros something to find if
    // the reused memory is not cleared.
    std::memset(big, 0xAB, 5000);
    // After a reset the blocks serve again, and the cleared form is cleared.
    osMemReset(pool);
    // With a block size of 1024, only the block made for the 5000 bytes can hold 4000, so the same
    // address must come back.
    auto* again = static_cast<unsigned char*>(osMemAllocZ(pool, 4000));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again, big);
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(again[i], 0);
    auto* small = static_cast<unsigned char*>(osMemAlloc(pool, 16));
    ASSERT_NE(small, nullptr);
    std::memset(small, 1, 16);
    osDestroyMemPool(pool);
    // A null pool is accepted by both calls: destroying it does nothing and allocating from it
    // gives null.
    osDestroyMemPool(nullptr);
    EXPECT_EQ(osMemAlloc(nullptr, 4), nullptr);
}

// The encoded bytes are not freed here, and the result is a string of its own, so it stays valid
// when the pack changes later.
std::string EncodingHex(SKPack* pack)
{
    const void* data = nullptr;
    int length = -1;
    EXPECT_EQ(osPackEncode(pack, &data, &length), 0);
    return SealTest::Hex(static_cast<const uint8_t*>(data), static_cast<std::size_t>(length));
}

TEST(SealPack, EncodingLayoutAndOrder)
{
    SKPack* pack = nullptr;
    ASSERT_EQ(osCreatePack(&pack, nullptr), 0);
    // A string is stored with its NUL, so "xy" has the value length 3 and is padded to 78 79 00
    // 00. The name's length byte counts its NUL too, which makes "a" 02 61 00 00.
    ASSERT_EQ(osPackSetStrVal(pack, "a", "xy", 0), 0);
    // An integer is stored as four bytes with the lowest first, so 0x01020304 becomes 04 03 02 01.
    ASSERT_EQ(osPackSetIntVal(pack, "bb", 0x01020304), 0);
    // Newest first: bb, then a. Name part round-up(strlen + 2, 4), value part 4 + round-up(L, 4).
    EXPECT_EQ(EncodingHex(pack),
              "03626200" "04000000" "04030201"
              "02610000" "03000000" "78790000");
    const void* data = nullptr;
    int length = 0;
    ASSERT_EQ(osPackEncode(pack, &data, &length), 0);
    // The bytes are copied because data and length are used again for the second encoding, which
    // is compared with this one.
    const std::string encoded(static_cast<const char*>(data), static_cast<std::size_t>(length));

    SKPack* decoded = nullptr;
    ASSERT_EQ(osCreatePack(&decoded, nullptr), 0);
    ASSERT_EQ(osPackDecode(decoded, encoded.data(), static_cast<int>(encoded.size()), 0), 0);
    // Decoding reverses the list: a, bb.
    EXPECT_EQ(osPackGetValCount(decoded), 2);
    const char* name = nullptr;
    ASSERT_EQ(osPackGetValName(decoded, 0, &name), 0);
    EXPECT_STREQ(name, "a");
    ASSERT_EQ(osPackGetValName(decoded, 1, &name), 0);
    EXPECT_STREQ(name, "bb");
    // With two values the valid indexes are 0 and 1. The first index past them gives the same code
    // as an unknown name.
    EXPECT_EQ(osPackGetValName(decoded, 2, &name), -1011);
    int value = 0;
    ASSERT_EQ(osPackGetIntVal(decoded, "bb", &value), 0);
    EXPECT_EQ(value, 0x01020304);
    const char* text = nullptr;
    ASSERT_EQ(osPackGetStrVal(decoded, "a", &text), 0);
    EXPECT_STREQ(text, "xy");
    // An unchanged decoded pack encodes as the decoded bytes themselves.
    ASSERT_EQ(osPackEncode(decoded, &data, &length), 0);
    // Encoding the list afresh would put a before bb and give other bytes, so equality shows that
    // the decoded bytes were kept.
    EXPECT_EQ(std::string(static_cast<const char*>(data), static_cast<std::size_t>(length)), encoded);
    osDestroyPack(decoded);
    osDestroyPack(pack);
    osDestroyPack(nullptr);
}

TEST(SealPack, ValuesNamesAndRefusals)
{
    SKMemPool* pool = nullptr;
    ASSERT_EQ(osCreateMemPool(&pool), 0);
    SKPack* pack = nullptr;
    // A pack made with a pool takes its memory from there, so the pool has to outlive it.
    ASSERT_EQ(osCreatePack(&pack, pool), 0);
    // The second value before a round trip, the first after.
    ASSERT_EQ(osPackSetIntVal(pack, "x", 1), 0);
    // Setting a name again adds a second entry and keeps the first. A lookup takes the first
    // match, here the newest, which is 2. The round trip reverses the list, so the older 1 is then
    // found first.
    ASSERT_EQ(osPackSetIntVal(pack, "x", 2), 0);
    int value = 0;
    ASSERT_EQ(osPackGetIntVal(pack, "x", &value), 0);
    EXPECT_EQ(value, 2);
    const void* data = nullptr;
    int length = 0;
    ASSERT_EQ(osPackEncode(pack, &data, &length), 0);
    ASSERT_EQ(osPackDecode(pack, data, length, 1), 0);
    ASSERT_EQ(osPackGetIntVal(pack, "x", &value), 0);
    EXPECT_EQ(value, 1);

    ASSERT_EQ(osPackSetBinVal(pack, "two", "\x01\x02", 2, 0), 0);
    ASSERT_EQ(osPackSetBinVal(pack, "noNul", "abc", 3, 0), 0);
    ASSERT_EQ(osPackSetBinVal(pack, "empty", "", 0, 0), 0);
    const char* text = nullptr;
    // The getters check the stored value against the type asked for: 2 bytes are not an integer's
    // 4, and a string must end in a NUL inside its length, which neither "abc" with length 3 nor
    // an empty value has.
    EXPECT_EQ(osPackGetIntVal(pack, "two", &value), -1012);
    EXPECT_EQ(osPackGetStrVal(pack, "noNul", &text), -1012);
    EXPECT_EQ(osPackGetStrVal(pack, "empty", &text), -1012);
    EXPECT_EQ(osPackGetIntVal(pack, "X", &value), -1011);  // names are case-sensitive
    // The no-copy form keeps the caller's memory.
    static const char kept[] = "kept";
    ASSERT_EQ(osPackSetStrVal(pack, "ref", kept, 1), 0);
    ASSERT_EQ(osPackGetStrVal(pack, "ref", &text), 0);
    // The addresses are compared, not the texts. Because the pack holds only the pointer, the
    // memory must live as long as the pack uses it.
    EXPECT_EQ(text, kept);

    // Names the length byte cannot hold.
    EXPECT_EQ(osPackSetIntVal(pack, "", 1), -1012);
    // The length byte counts the NUL, so 255 letters would need 256, one more than a byte holds,
    // while 254 letters need 255 and just fit.
    EXPECT_EQ(osPackSetIntVal(pack, std::string(255, 'n').c_str(), 1), -1012);
    ASSERT_EQ(osPackSetIntVal(pack, std::string(254, 'n').c_str(), 7), 0);
    ASSERT_EQ(osPackGetIntVal(pack, std::string(254, 'n').c_str(), &value), 0);

    const int before = osPackGetValCount(pack);
    ASSERT_EQ(osPackDelVal(pack, "two"), 0);
    // The first call removed the only entry of that name, so the second finds nothing and the
    // count drops by one, not two.
    EXPECT_EQ(osPackDelVal(pack, "two"), -1011);
    EXPECT_EQ(osPackGetValCount(pack), before - 1);

    // Bad encodings, each refused, each leaving the pack as it was.
    const std::string longName = std::string(1, '\xFF') + std::string(254, 'n') + '\0';
    // The literals contain zero bytes, so their sizes are given explicitly; otherwise each string
    // would end at its first zero.
    const std::string bad[] = {
        std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8),          // name length 1
        std::string("\x02\x61\x00\x00\x05\x00\x00\x00xy", 10),       // value past the end
        std::string("\x02\x61\x62\x00\x00\x00\x00\x00", 8),          // no NUL at the name's end
        std::string("\x03\x61\x00\x62\x00\x00\x00\x00", 8),          // a NUL inside the name
        std::string("\x02\x61\x00\x00", 4),                          // no value length
        std::string("\x02\x61\x00\x00\xFF\xFF\xFF\xFF", 8),          // a length near 4 GiB
        longName,                                                    // name part past the end
        std::string("\x02\x61\x00\x00\x00\x00\x00\x00\x07", 9),      // a stray byte
    };
    for (const std::string& encoding : bad) {
        EXPECT_EQ(osPackDecode(pack, encoding.data(), static_cast<int>(encoding.size()), 0), -1012)
            << SealTest::Hex(SealTest::AsBytes(encoding));
        // The unchanged count shows that a refused encoding replaces nothing. The last entry tests
        // this hardest, since a complete item comes before its stray byte and a decoder storing
        // items as it reads them would already have changed the pack.
        EXPECT_EQ(osPackGetValCount(pack), before - 1);
    }
    osDestroyPack(pack);  // lives in the caller's pool: nothing to free
    // The pool is destroyed last because the pack was built in its memory.
    osDestroyMemPool(pool);
}

// Months and days count from 1 and the time defaults to midnight. Nothing is checked, so the tests
// can also build dates that do not exist, such as 2009-02-30.
SKTime Time(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return SKTime{y, mo, d, h, mi, s}; }

// Comparing two times as text covers all six fields at once and gives readable failures. The year
// comes first with four digits, which the AddTime test relies on to cut it out.
std::string Text(const SKTime& t)
{
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// The C library's answer for a UTC time plus seconds.
std::string LibcAdd(const SKTime& t, long long seconds)
{
    // The C library counts years from 1900 and months from 0, so both are shifted on the way in
    // and shifted back on the way out.
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    // timegm would carry second 60 or 61 into the next minute, whereas osAddTime counts them as
    // 59, so the expected value is capped in the same way.
    tm.tm_sec = std::min(t.second, 59);
    // timegm reads the fields as UTC whatever the local zone is, and gives negative numbers for
    // dates before 1970, which the addition handles alike.
    const std::time_t at = timegm(&tm) + static_cast<std::time_t>(seconds);
    std::tm out{};
    gmtime_r(&at, &out);
    return Text(Time(out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec));
}

TEST(SealTime, ValidationAndComparison)
{
    struct Case
    {
        SKTime time;
        int rc;
    };
    // The valid years run from 1601 to 3000. 2100 has no 29 February because it divides by 100 but
    // not by 400, while 2000 has one. Seconds go up to 61 to admit leap seconds, but hour 24 and
    // minute 60 are refused.
    const Case cases[] = {
        {Time(1600, 12, 31), -1003}, {Time(1601, 1, 1), 0},          {Time(3000, 12, 31, 23, 59, 59), 0},
        {Time(3001, 1, 1), -1003},   {Time(2100, 2, 29), -1003},      {Time(2000, 2, 29), 0},
        {Time(2008, 2, 29), 0},      {Time(2009, 2, 29), -1003},      {Time(2009, 4, 31), -1003},
        {Time(2009, 1, 1, 0, 0, 61), 0}, {Time(2009, 1, 1, 0, 0, 62), -1003}, {Time(2009, 1, 1, 24, 0, 0), -1003},
        {Time(2009, 1, 1, 0, 60, 0), -1003}, {Time(2009, 13, 1), -1003}, {Time(2009, 0, 1), -1003},
        {Time(2009, 1, 0), -1003},
    };
    for (const Case& c : cases)
        EXPECT_EQ(osValidateTime(&c.time), c.rc) << Text(c.time);
    // b has the smaller hour but the later day, so the date must outweigh the time; c differs from
    // a by a single second.
    const SKTime a = Time(2009, 1, 1, 12, 0, 0), b = Time(2009, 1, 2, 0, 0, 0), c = Time(2009, 1, 1, 12, 0, 1);
    EXPECT_EQ(osCmpTime(&a, &b), -1);
    EXPECT_EQ(osCmpTime(&b, &a), 1);
    EXPECT_EQ(osCmpTime(&c, &a), 1);
    EXPECT_EQ(osCmpTime(&a, &a), 0);
    SKTime now{};
    // The current time cannot be compared with a fixed value, so only its validity is checked.
    ASSERT_EQ(osNow(&now), 0);
    EXPECT_EQ(osValidateTime(&now), 0);
}

TEST(SealTime, AddTimeAgreesWithTheCLibraryAcrossLeapDaysAndYearEnds)
{
    // The bases sit next to the awkward dates. For example, 2096-02-29 plus 1461 days is
    // 2100-03-01, because 2100 is not a leap year.
    const SKTime bases[] = {Time(2008, 2, 28, 12), Time(2009, 1, 1), Time(2000, 2, 29, 23, 59, 59),
                            Time(1900, 2, 28, 6), Time(2100, 2, 28, 23, 0, 0), Time(2098, 6, 1),
                            Time(2096, 2, 29, 1, 2, 3), Time(1999, 12, 31, 23, 59, 59), Time(1601, 1, 1, 0, 0, 5),
                            Time(2999, 12, 31, 0, 0, 0)};
    // 1461 days are four years with one leap day. Every offset fits an int, so the cast in the
    // call below loses nothing.
    const long long offsets[] = {1, -1, 86400, -86400, 86400LL * 365, -86400LL * 366, 86400LL * 1461,
                                 -86400LL * 1461, 86400LL * 1460 + 7, INT_MAX, INT_MIN, 3600 * 25 - 1};
    for (const SKTime& base : bases)
        for (long long offset : offsets) {
            SKTime t = base;
            const std::string expected = LibcAdd(base, offset);
            // The expected year decides which result is due: one day before 1601-01-01 falls in
            // 1600 and must be refused. An int of seconds spans about 68 years, so the year keeps
            // its four digits.
            const int year = std::stoi(expected.substr(0, 4));
            const int rc = osAddTime(&t, static_cast<int>(offset));
            if (year < 1601 || year > 3000) {
                EXPECT_EQ(rc, -1003) << Text(base) << " " << offset;
                // A refused addition must leave the caller's time as it was.
                EXPECT_EQ(Text(t), Text(base));
            } else {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(Text(t), expected) << Text(base) << " " << offset;
            }
        }
    // The fixed seed makes a failing case come up again on the next run.
    std::mt19937_64 rng(31);
    for (int i = 0; i < 2000; ++i) {
        // Years 1700 to 2899 stay within 1601 to 3000 after a shift of up to 68 years, and days up
        // to 28 exist in every month, so each call must succeed.
        const SKTime base = Time(1700 + static_cast<int>(rng() % 1200), 1 + static_cast<int>(rng() % 12),
                                 1 + static_cast<int>(rng() % 28), static_cast<int>(rng() % 24),
                                 static_cast<int>(rng() % 60), static_cast<int>(rng() % 60));
        // The low 32 bits are read as a signed number, so offsets of both signs over the whole int
        // range occur.
        const int offset = static_cast<int>(static_cast<int32_t>(rng()));
        SKTime t = base;
        ASSERT_EQ(osAddTime(&t, offset), 0);
        EXPECT_EQ(Text(t), LibcAdd(base, offset)) << Text(base) << " " << offset;
    }
    // A leap second counts as 59.
    for (int second : {60, 61}) {
        SKTime t = Time(2008, 12, 31, 23, 59, second);
        ASSERT_EQ(osAddTime(&t, 1), 0);
        EXPECT_EQ(Text(t), "2009-01-01 00:00:00");
    }
    // A date that does not exist is refused rather than carried over into March.
    SKTime bad = Time(2009, 2, 30);
    EXPECT_EQ(osAddTime(&bad, 1), -1003);
}

TEST(SealTime, AddMonthKeepsTheDayOrTakes28)
{
    struct Case
    {
        SKTime from;
        int months;
        const char* to;
    };
    // A day the target month lacks becomes 28, not the month's last day: 31 March plus one month
    // is 28 April, and 30 January 2008 gives 28 February although that year has a 29th. Going back
    // 14 months from 31 May 2009 reaches March 2008, which has 31 days, so the day stays.
    const Case cases[] = {
        {Time(2009, 3, 31), 1, "2009-04-28 00:00:00"},  {Time(2009, 1, 31), 1, "2009-02-28 00:00:00"},
        {Time(2008, 1, 30), 1, "2008-02-28 00:00:00"},  {Time(2009, 12, 15), 1, "2010-01-15 00:00:00"},
        {Time(2009, 1, 15), -1, "2008-12-15 00:00:00"}, {Time(2009, 5, 31), -14, "2008-03-31 00:00:00"},
        {Time(2009, 5, 10), 27, "2011-08-10 00:00:00"}, {Time(2009, 5, 10), -25, "2007-04-10 00:00:00"},
        {Time(2009, 5, 10), 0, "2009-05-10 00:00:00"},  {Time(2000, 2, 29), 12, "2001-02-28 00:00:00"},
    };
    for (const Case& c : cases) {
        SKTime t = c.from;
        ASSERT_EQ(osAddMonth(&t, c.months), 0) << Text(c.from);
        EXPECT_EQ(Text(t), c.to) << Text(c.from) << " " << c.months;
    }
    // Days that fit agree with the C library's month normalisation.
    for (int months = -30; months <= 30; ++months) {
        SKTime t = Time(2010, 7, 28, 5, 6, 7);
        ASSERT_EQ(osAddMonth(&t, months), 0);
        std::tm tm{};
        tm.tm_year = 110;
        // The month may lie outside 0 to 11 and timegm carries it into the year: -30 gives month
        // -24, which is January 2008.
        tm.tm_mon = 6 + months;
        tm.tm_mday = 28;
        tm.tm_hour = 5;
        tm.tm_min = 6;
        tm.tm_sec = 7;
        const std::time_t at = timegm(&tm);
        std::tm out{};
        gmtime_r(&at, &out);
        EXPECT_EQ(Text(t), Text(Time(out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, 5, 6, 7))) << months;
    }
    // One month after December 3000 is past the last valid year, so the call fails and the time
    // stays unchanged.
    SKTime t = Time(3000, 12, 1);
    EXPECT_EQ(osAddMonth(&t, 1), -1003);
    EXPECT_EQ(Text(t), "3000-12-01 00:00:00");
}

TEST(SealTime, GetTimeAndConvertAgreeWithTheCLibrary)
{
    for (const char* zone : {"UTC", "Asia/Shanghai"}) {
        // The zone has to be set before the calls below, since both mktime and the local forms of
        // the library depend on it.
        TestSupport::ScopedTimeZone guard(zone);
        // Some of these change date between the zones: 1999-12-31 16:00 UTC is midnight on 1
        // January 2000 in Shanghai.
        const SKTime times[] = {Time(2008, 2, 29, 12, 0, 0), Time(2008, 12, 31, 23, 59, 59), Time(2009, 1, 1),
                                Time(1999, 12, 31, 16, 0, 0), Time(2037, 6, 30, 1, 2, 3)};
        for (const SKTime& t : times) {
            std::tm tm{};
            tm.tm_year = t.year - 1900;
            tm.tm_mon = t.month - 1;
            tm.tm_mday = t.day;
            tm.tm_hour = t.hour;
            tm.tm_min = t.minute;
            tm.tm_sec = t.second;
            // With -1, mktime works out for itself whether daylight saving applies.
            tm.tm_isdst = -1;
            // mktime may rewrite the structure it is given, so timegm gets a copy taken
            // beforehand.
            std::tm copy = tm;
            // As local time: mktime; as UTC: timegm (these zones keep one offset).
            EXPECT_EQ(osGetTime(&t, 0), static_cast<int>(std::mktime(&tm))) << zone << " " << Text(t);
            EXPECT_EQ(osGetTime(&t, 1), static_cast<int>(timegm(&copy))) << zone << " " << Text(t);
            SKTime local = t;
            // The flag 1 turns UTC into local time and 0 turns it back, so both calls together
            // must restore the start.
            ASSERT_EQ(osConvertTime(&local, 1), 0);
            SKTime back = local;
            ASSERT_EQ(osConvertTime(&back, 0), 0);
            EXPECT_EQ(Text(back), Text(t));
            // The converted time read as local and the original read as UTC must name the same
            // instant.
            EXPECT_EQ(osGetTime(&local, 0), osGetTime(&t, 1));
        }
    }
    TestSupport::ScopedTimeZone utc("UTC");
    // This is 2^31 - 1 seconds after 1970, the largest answer an int can hold. The zone is UTC, so
    // the local reading gives exactly that number.
    const SKTime last = Time(2038, 1, 19, 3, 14, 7);
    EXPECT_EQ(osGetTime(&last, 0), INT_MAX);
    // Outside 0 ... 2^31 - 1 the answer is the code, never a wrapped number.
    const SKTime beyond[] = {Time(2038, 1, 19, 3, 14, 8), Time(1969, 12, 31, 23, 59, 59), Time(2999, 1, 1),
                             Time(1700, 1, 1)};
    // One second past the limit would wrap to a negative number in 32 bits, and the last second of
    // 1969 would come out as -1, which a caller could take for an error code.
    for (const SKTime& t : beyond)
        EXPECT_EQ(osGetTime(&t, 0), -1003) << Text(t);
    const SKTime invalid = Time(2009, 2, 29);
    EXPECT_EQ(osGetTime(&invalid, 0), -1003);
}

} // namespace

} // namespace SealUtil_test
