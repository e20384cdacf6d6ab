// Day and time-share files of the local repository: the record layout on
// disk, the conversions with their rounding, the append rules with a torn
// last record, the paths and the refusal of codes that could escape them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <list>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "QuoteTestSupport.h"
#include "RepositoryFiles.h"
#include "TestSupport.h"

namespace RepositoryFiles_test {

using namespace RepositoryFiles;
using QuoteTest::Wide;

namespace {

// Builds a flat bar whose four prices all equal the close, in the units of the file. Tests vary
// only date, close and volume, since these are what decides whether an append takes a record.
DayFileRecord record(uint32_t date, uint32_t close, uint32_t volume = 100)
{
    DayFileRecord r;
    r.date = date;
    r.open = r.high = r.low = r.close = close;
    r.volume = volume;
    r.amount = 1000.0f;
    return r;
}

TEST(RepositoryFiles, PathsByMarketKindAndCode)
{
    const std::wstring root = L"/app/vipdoc";
    // The market shows up twice, as a folder and as the prefix of the file name, while the kind
    // picks both the subfolder and the extension.
    EXPECT_EQ(FilePath(root, SecurityID_t(SH, "600000"), DAY), L"/app/vipdoc/sh/lday/sh600000.day");
    EXPECT_EQ(FilePath(root, SecurityID_t(SZ, "000001"), TSP), L"/app/vipdoc/sz/tday/sz000001.tsp");
    EXPECT_EQ(FilePath(root, SecurityID_t(SZ, "000001"), EDITED_DAY), L"/app/vipdoc/sz/lday_ED/sz000001.ek");
    EXPECT_EQ(FilePath(root, SecurityID_t(SH, "600000"), EDITED_TSP), L"/app/vipdoc/sh/tday_ED/sh600000.etsp");
    TestSupport::LogCapture log;
    // Each entry breaks a different rule: an unknown market, a code of five digits, a climb out of
    // the root, a separator and an empty code. "00000/" has the right length of six, so a length
    // check alone would let it through. A refused code gives an empty path, which callers must
    // test for before they open anything.
    for (const SecurityID_t& bad : {SecurityID_t(3, "600000"), SecurityID_t(SH, "60000"), SecurityID_t(SH, "../../a"),
                                    SecurityID_t(SZ, "00000/"), SecurityID_t(SZ, "")})
        EXPECT_TRUE(FilePath(root, bad, DAY).empty()) << bad.code;
}

TEST(RepositoryFiles, BarAndRecordConvertWithTheRoundingFixed)
{
    DayData_t bar;
    bar.date = 20240307;
    bar.open = 10.5;
    bar.high = 11.2;
    bar.low = 10.1;
    bar.close = 11.0;
    // Volume is kept in hundredths like the prices, so 1234.56 becomes the word 123456. The amount
    // is stored unscaled as a float.
    bar.volume = 1234.56;
    bar.amount = 1.5e6;
    DayFileRecord r;
    BarToDayFileRecord(bar, r);
    EXPECT_EQ(r.open, 1050u);
    EXPECT_EQ(r.high, 1120u);
    EXPECT_EQ(r.low, 1010u);
    EXPECT_EQ(r.close, 1100u);
    EXPECT_EQ(r.volume, 123456u);
    EXPECT_FLOAT_EQ(r.amount, 1.5e6f);
    EXPECT_EQ(r.reserved, 0u);
    DayData_t back;
    DayFileRecordToBar(r, back);
    EXPECT_DOUBLE_EQ(back.open, 10.5);
    EXPECT_DOUBLE_EQ(back.high, 11.2);
    EXPECT_DOUBLE_EQ(back.volume, 1234.56);
    EXPECT_EQ(back.date, 20240307);

    // Words are hundredths of the price. In binary, 1.15 * 100 and 0.29 * 100 land just below 115
    // and 29, so a bare cast to integer would give 114 and 28. Yet 10.235 must not go up to 1024.
    // Values an unsigned word cannot hold are clamped: negative and NaN to 0, 1e12 to the largest
    // 32-bit value.
    const struct
    {
        double price;
        uint32_t word;
    } cases[] = {{10.235, 1023}, {1.15, 115}, {0.29, 29}, {-3.0, 0}, {std::nan(""), 0}, {1e12, 4294967295u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.price);
        bar.close = c.price;
        BarToDayFileRecord(bar, r);
        EXPECT_EQ(r.close, c.word);
    }
}

TEST(RepositoryFiles, RecordBytesOnDiskPutTheAmountBeforeTheVolume)
{
    DayFileRecord r;
    r.date = 19901201;
    r.open = 1;
    r.high = 2;
    r.low = 3;
    r.close = 4;
    // Four different bytes make the byte order visible: the file must hold 04 03 02 01, low byte
    // first, whatever the order of the members in the struct.
    r.volume = 0x01020304;
    r.amount = 1.0f;
    r.reserved = 0xAABBCCDD;
    std::ostringstream out;
    WriteDayRecord(out, r);
    // The length of 32 has to be passed because the data holds zero bytes. Without it the string
    // would end after the fifth byte, inside the open price.
    const std::string expected("\x11\xAB\x2F\x01"
                               "\x01\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00\x04\x00\x00\x00"
                               "\x00\x00\x80\x3F"
                               "\x04\x03\x02\x01"
                               "\xDD\xCC\xBB\xAA",
                               32);
    EXPECT_EQ(out.str(), expected);
    std::istringstream in(expected);
    DayFileRecord back;
    ASSERT_TRUE(ReadDayRecord(in, back));
    EXPECT_EQ(back.volume, 0x01020304u);
    EXPECT_FLOAT_EQ(back.amount, 1.0f);
    EXPECT_FALSE(ReadDayRecord(in, back));
    EXPECT_EQ(back.date, 0u);  // the end of the file gives a zero record
}

TEST(RepositoryFiles, AppendsNewerRecordsAndCutsATornRecordFirst)
{
    TestSupport::TempDir dir;
    const std::wstring path = Wide(dir.path()) + L"/vipdoc/sh/lday/sh600000.day";
    EXPECT_EQ(ReadLastDayDate(path), 0u);  // missing
    // The append succeeds although it skips two of the five records. 20240102 goes for its zero
    // close and 20240104 for its zero volume, which leaves 20240101, 20240103 and 20240105.
    ASSERT_TRUE(AppendDayRecords(path, {record(20240101, 1000), record(20240102, 0), record(20240103, 1010),
                                        record(20240104, 1020, 0), record(20240105, 1030)}));
    std::vector<DayFileRecord> all;
    ASSERT_TRUE(ReadDayFile(path, false, all));
    ASSERT_EQ(all.size(), 3u);  // close 0 and volume 0 are not written
    EXPECT_EQ(ReadLastDayDate(path), 20240105u);
    std::vector<DayFileRecord> lastTwo;
    // The short read returns the last two records in file order, older first.
    ASSERT_TRUE(ReadDayFile(path, true, lastTwo));
    ASSERT_EQ(lastTwo.size(), 2u);
    EXPECT_EQ(lastTwo[0].date, 20240103u);
    EXPECT_EQ(lastTwo[1].date, 20240105u);

    // A torn write leaves 13 bytes of a fourth record.
    const std::string native = dir.path() + "/vipdoc/sh/lday/sh600000.day";
    // The file is now 3 * 32 + 13 = 109 bytes long, so its size is no longer a multiple of the
    // record size.
    TestSupport::WriteFile(native, TestSupport::ReadFile(native) + std::string(13, '\x7F'));
    // The capture has to exist before the append below, which is the call that logs the cut.
    TestSupport::LogCapture log;
    ASSERT_TRUE(ReadDayFile(path, false, all));
    EXPECT_EQ(all.size(), 3u);  // readers ignore the part
    // 20240105 equals the last date in the file, so it is skipped and the stored close of 1030 is
    // not replaced by 1040. Only 20240108 is written.
    ASSERT_TRUE(AppendDayRecords(path, {record(20240105, 1040), record(20240108, 1050)}));
    // The size shows that the part was removed and not just skipped. Left in place, it would give
    // 141 bytes and the new record would start off a record boundary, unreadable to a reader that
    // steps in whole records.
    EXPECT_EQ(std::filesystem::file_size(native), 4u * DAY_RECORD_SIZE);
    ASSERT_TRUE(ReadDayFile(path, false, all));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3].date, 20240108u);
    EXPECT_EQ(all[3].close, 1050u);
    EXPECT_FALSE(log.Starting("Cut 13 bytes of a torn record").empty());

    // One record is too few for the last-two read.
    const std::wstring one = Wide(dir.path()) + L"/vipdoc/sz/lday/sz000001.day";
    ASSERT_TRUE(AppendDayRecords(one, {record(20240101, 1000)}));
    EXPECT_FALSE(ReadDayFile(one, true, lastTwo));
}

// The loader's fast path into bars agrees with the checked record reader and
// its conversion, across the stack buffer's edge and with a torn tail; and
// an append keeps the file in date order.
TEST(RepositoryFiles, BarsReadFastEqualRecordsConvertedAndAppendsKeepDateOrder)
{
    TestSupport::TempDir dir;
    const std::wstring path = Wide(dir.path()) + L"/vipdoc/sh/lday/sh600000.day";
    std::vector<DayFileRecord> written;
    // Close and volume never reach zero here, so no record is dropped and the count stays at 2500.
    // The dates are plain rising numbers, many of them no calendar days, which append and read
    // accept because they only need to rise. The open always differs from the close, so mixed-up
    // fields would show.
    for (uint32_t i = 0; i < 2500; ++i) {
        DayFileRecord r = record(19900000 + i, 1000 + i % 97, 500 + i);
        r.open = 999 + i;
        r.amount = 0.5f * static_cast<float>(i);
        written.push_back(r);
    }
    ASSERT_TRUE(AppendDayRecords(path, written));
    const std::string native = dir.path() + "/vipdoc/sh/lday/sh600000.day";
    // With a torn tail, the last-two read has to count back from the last whole record. Counting
    // from the end of the file would start it 7 bytes off.
    TestSupport::WriteFile(native, TestSupport::ReadFile(native) + std::string(7, '\x55'));
    for (const bool lastTwo : {false, true}) {
        SCOPED_TRACE(lastTwo);
        std::vector<DayFileRecord> records;
        std::list<DayData_t> bars;
        ASSERT_TRUE(ReadDayFile(path, lastTwo, records));
        ASSERT_TRUE(ReadDayBars(path, lastTwo, bars));
        ASSERT_EQ(records.size(), lastTwo ? 2u : 2500u);
        ASSERT_EQ(bars.size(), records.size());
        // Records come oldest first, so the list is walked from its back to pair each record with
        // its own bar.
        auto bar = bars.rbegin();  // bars are newest first
        for (const DayFileRecord& r : records) {
            DayData_t want;
            DayFileRecordToBar(r, want);
            // Comparing the bytes covers the whole bar, so fields the record does not hold must
            // also come out the same on both paths.
            ASSERT_EQ(std::memcmp(&*bar, &want, sizeof(want)), 0) << r.date;
            ++bar;
        }
    }
    std::list<DayData_t> none;
    EXPECT_FALSE(ReadDayBars(path + L"x", false, none));

    // Out of date order in one append: only rising dates after the file's last.
    const std::wstring other = Wide(dir.path()) + L"/vipdoc/sz/lday/sz000001.day";
    ASSERT_TRUE(AppendDayRecords(other, {record(20240103, 1000)}));
    // The batch is not sorted first; each record is held against the last one accepted. 20240102
    // is older than the file's 20240103 and is skipped, 20240108 is taken, 20240105 is then too
    // old, and 20240109 is taken.
    ASSERT_TRUE(AppendDayRecords(other, {record(20240102, 1000), record(20240108, 1001), record(20240105, 1002),
                                         record(20240109, 1003)}));
    std::vector<DayFileRecord> all;
    ASSERT_TRUE(ReadDayFile(other, false, all));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].date, 20240108u);
    EXPECT_EQ(all[2].date, 20240109u);
}

TEST(RepositoryFiles, DayBarsProblemNamesTheRecordThatIsNoDayBar)
{
    // The amount defaults to a valid 1, so rows about dates and prices cannot fail because of it.
    const auto bar = [](int32_t date, double open, double high, double low, double close, double amount = 1) {
        DayData_t b;
        b.date = date;
        b.open = open;
        b.high = high;
        b.low = low;
        b.close = close;
        b.amount = amount;
        return b;
    };
    // Bars are listed newest first, but the problem text counts from the oldest: in the last row
    // the bad bar is second in the list and is still called record 1. An empty text means the list
    // is good. The close is tested before the range, so a close of 0 below a low of 9 is reported
    // as missing. NaN must count as no amount, though a plain test for less than zero would let it
    // by.
    const struct
    {
        const char* name;
        std::list<DayData_t> newestFirst;
        const char* problem;
    } rows[] = {
        {"two good days", {bar(20240306, 10, 11, 9, 10.5), bar(20240305, 10, 10, 10, 10)}, ""},
        {"only a close (high, low and open not given)", {bar(20240305, 0, 0, 0, 10)}, ""},
        {"a date that is none", {bar(20241305, 10, 11, 9, 10)}, "record 1 has no date"},
        {"dates out of order", {bar(20240305, 10, 11, 9, 10), bar(20240306, 10, 11, 9, 10)},
         "record 1 is not dated before the next one"},
        {"the same day twice", {bar(20240305, 10, 11, 9, 10), bar(20240305, 10, 11, 9, 10)},
         "record 1 is not dated before the next one"},
        {"no close", {bar(20240305, 10, 11, 9, 0)}, "record 1 has no close price"},
        {"a close beyond any price", {bar(20240305, 10, 0, 0, 11922303.99)}, "record 1 has no close price"},
        {"a close above the high", {bar(20240305, 10, 11, 9, 12)}, "record 1 has prices outside its high and low"},
        {"an open below the low", {bar(20240305, 8, 11, 9, 10)}, "record 1 has prices outside its high and low"},
        {"a negative amount", {bar(20240305, 10, 11, 9, 10, -1)}, "record 1 has no amount"},
        {"a second record bad", {bar(20240306, 10, 11, 9, 10), bar(20240305, 10, 11, 9, 10, NAN)},
         "record 1 has no amount"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DayBarsProblem(row.newestFirst), row.problem);
    }
}

TEST(RepositoryFiles, TimeShareLinesReadBackEqual)
{
    TSPData_t p;
    p.price = 12.5;
    p.average = 12.48;
    p.volume = 3000;
    std::ostringstream out;
    WriteTSPPoint(out, p);
    EXPECT_EQ(out.str(), "12.5 12.48 3000\n");

    TestSupport::TempDir dir;
    const std::wstring path = Wide(dir.path()) + L"/vipdoc/sh/tday/sh000001.tsp";
    std::list<TSPData_t> points;
    // 0.1 + 0.2 is 0.30000000000000004 and 10234.56 has seven digits. The six digits a stream
    // prints by default would turn them into 0.3 and 10234.6, so these values fail unless enough
    // digits are written.
    for (double price : {10234.56, 3021.07, 0.1 + 0.2, 12.5}) {
        TSPData_t q;
        q.price = price;
        q.average = price - 0.01;
        q.volume = 7;
        points.push_back(q);
    }
    ASSERT_TRUE(WriteTSPFile(path, points));
    std::list<TSPData_t> back;
    ASSERT_TRUE(ReadTSPFile(path, false, back));
    ASSERT_EQ(back.size(), points.size());
    auto it = back.begin();
    for (const TSPData_t& q : points) {
        EXPECT_EQ(it->price, q.price);  // bit for bit
        EXPECT_EQ(it->average, q.average);
        EXPECT_EQ(it->volume, 7);
        ++it;
    }
}

TEST(RepositoryFiles, ShortOldAndDamagedTimeShareLines)
{
    // An old file in the six-digit form, a line cut to one number in the
    // middle, a non-number, a point without price, and a last line of one number.
    std::istringstream in("12.5 12.48 3000\n10234.6 10230 5\n12.5\nabc 1 2\n0 0 9\n11 10.9 -4\n12.5");
    TSPData_t p;
    bool complete = false;
    std::vector<std::pair<double, bool>> seen;
    // A damaged line does not end the loop. It comes back as a zeroed point with complete set to
    // false, so seven lines give seven entries, including the last one, which has no line break.
    while (ReadTSPPoint(in, p, &complete))
        seen.emplace_back(p.price, complete);
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0], std::make_pair(12.5, true));
    EXPECT_EQ(seen[1], std::make_pair(10234.6, true));
    EXPECT_EQ(seen[2], std::make_pair(0.0, false));  // the next line is read on its own
    EXPECT_EQ(seen[3], std::make_pair(0.0, false));
    // The line "0 0 9" parses in full, so a price of 0 alone does not mark damage; callers need
    // the flag to tell the two apart.
    EXPECT_EQ(seen[4], std::make_pair(0.0, true));
    EXPECT_EQ(seen[5], std::make_pair(0.0, false));  // a negative volume does not read
    EXPECT_EQ(seen[6], std::make_pair(0.0, false));

    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir.file("a.tsp"), in.str());
    std::list<TSPData_t> kept;
    ASSERT_TRUE(ReadTSPFile(Wide(dir.file("a.tsp")), false, kept));
    EXPECT_EQ(kept.size(), 2u);  // points of price 0 are dropped
    // The list still holds two points from the call before, and a count of 3 shows that the read
    // replaces its contents. The extra point is "0 0 9".
    ASSERT_TRUE(ReadTSPFile(Wide(dir.file("a.tsp")), true, kept));
    EXPECT_EQ(kept.size(), 3u);  // edited files keep every complete point
    EXPECT_FALSE(ReadTSPFile(Wide(dir.file("missing.tsp")), false, kept));
}

TEST(RepositoryFiles, EditedDayFileLeavesOutBarsWithoutAClose)
{
    TestSupport::TempDir dir;
    std::map<unsigned, DayData_t> bars;
    DayData_t bar;
    bar.date = 20240102;
    bar.close = 10;
    bar.volume = 5;
    bars[20240102] = bar;
    // The volume of 5 carries over from the first bar, so the zero close is the only reason for
    // this one to be left out. The write still reports success.
    bar.date = 20240101;
    bar.close = 0;
    bars[20240101] = bar;
    const std::wstring path = Wide(dir.path()) + L"/vipdoc/sh/lday_ED/sh600000.ek";
    ASSERT_TRUE(WriteEditedDayFile(path, bars));
    std::vector<DayFileRecord> records;
    ASSERT_TRUE(ReadDayFile(path, false, records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].date, 20240102u);
}

} // namespace

} // namespace RepositoryFiles_test
