// The capital-change file "/gbbq" and the base financial data file
// "/base_fina": layout, values that read back equal, the old six-digit form,
// damaged files that load nothing, and the records the price adjustment reads.

#include "DVBaseFinaHolder.h"
#include "DVGBBQHolder.h"

#include <cstring>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "RefDataTestSupport.h"

namespace FinanceFiles_test {

namespace {

using RefDataTest::AppFolder;

// Copies at most the size of record.code, so a six-byte code fills the field with no terminator. A
// shorter code, and codeEnd, rest on what GBBQ_t sets by default; the saved lines below print that
// codeEnd as 0.
GBBQ_t Change(uint8_t market, const char* code, uint32_t date, uint8_t category, float a, float b = 0, float c = 0,
              float d = 0)
{
    GBBQ_t record;
    record.market = market;
    std::memcpy(record.code, code, std::min<std::size_t>(std::strlen(code), sizeof record.code));
    record.date = date;
    record.category = category;
    record.values[0] = a;
    record.values[1] = b;
    record.values[2] = c;
    record.values[3] = d;
    return record;
}

// Compares bytes, which is stricter than comparing numbers: 0 and -0 differ, and so would any
// padding. A float that comes back one bit off fails, which is what the read-back tests need.
bool Same(const GBBQ_t& a, const GBBQ_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool Same(const DBFField_t& a, const DBFField_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// GetRecordList replaces the contents of its list, so an unknown security gives an empty result
// here.
std::list<GBBQ_t> Records(const DVGBBQHolder& holder, const SecurityID_t& id)
{
    std::list<GBBQ_t> out;
    holder.GetRecordList(id, out);
    return out;
}

TEST(GBBQFile, NineRecordsWrapAfterTheEighthAndValuesReadBackEqual)
{
    // With false the folder starts without the data files; the default constructor supplies the
    // fixture files that other tests load.
    const AppFolder folder(false);
    DVGBBQHolder holder(folder.Dir());
    std::list<GBBQ_t> records;
    // Nine records are one more than a line of the file holds. Dates run from 20150101 to 20230101
    // in steps of a year, and the values mix a fraction, a tiny and a huge float to try the number
    // format.
    for (uint32_t i = 0; i < 9; ++i)
        records.push_back(Change(1, "600000", 20150101 + i * 10000, 1, 0.1f * static_cast<float>(i + 1), 0, 1e-7f, 3e20f));
    // Only the last record gets a codeEnd other than 0, so the third column of the wrapped line
    // shows that the field is written from the record.
    records.back().codeEnd = 7;
    holder.SetRecords(SecurityID_t(SH, "600000"), records);
    holder.SetRecords(SecurityID_t(SH, "600000"), {});  // the first list stays
    // A float near 1.2e8 can only be a multiple of 8, so 123456789 is already 123456792 before it
    // is saved. The file must show all nine digits to restore it.
    holder.SetRecords(SecurityID_t(SZ, "000002"), {Change(0, "000002", 20200101, 2, 123456789.0f)});
    ASSERT_TRUE(holder.Save());

    const std::vector<std::string> lines = TestSupport::ReadLines(folder.Path("/data/gbbq"));
    // Two headers, one line for the single SZ record and two for the nine SH ones (8 + 1). SZ
    // comes first although it was set last, so the file does not follow the order of the
    // SetRecords calls.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "SZ  000002 1: ");
    EXPECT_EQ(lines[1], "0 000002 0 20200101 2 123456792 0 0 0 ");
    EXPECT_EQ(lines[2], "SH  600000 9: ");
    // Each record has nine columns (market, code, codeEnd, date, category, four values), each
    // followed by one space, so a full line of eight records has 72 spaces.
    EXPECT_EQ(std::count(lines[3].begin(), lines[3].end(), ' '), 8 * 9);
    EXPECT_EQ(lines[3].substr(0, 66), "1 600000 0 20150101 1 0.100000001 0 1.00000001e-07 3.00000006e+20 ");
    EXPECT_EQ(lines[4].substr(0, 21), "1 600000 7 20230101 1");

    DVGBBQHolder reread(folder.Dir());
    ASSERT_TRUE(reread.Load());
    EXPECT_TRUE(reread.IsLoaded());
    const std::list<GBBQ_t> back = Records(reread, SecurityID_t(SH, "600000"));
    // Has to stop the test on a wrong size: std::equal below takes its length from back alone and
    // would run past the end of records if back were longer.
    ASSERT_EQ(back.size(), 9u);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), records.begin(), [](const GBBQ_t& a, const GBBQ_t& b) { return Same(a, b); }));
}

TEST(GBBQFile, ReadersOfRecords)
{
    const AppFolder folder;
    DVGBBQHolder holder(folder.Dir());
    ASSERT_TRUE(holder.Load());
    // Starts with a marker element to tell the two readers apart: GetRecords appends after it,
    // while GetRecordList drops it even when the security has no records.
    std::vector<GBBQ_t> vector{Change(0, "999999", 1, 1, 1)};
    holder.GetRecords(SecurityID_t(SH, "601398"), vector);
    ASSERT_EQ(vector.size(), 1u);  // untouched for a security without records
    holder.GetRecords(SecurityID_t(SH, "600000"), vector);
    ASSERT_EQ(vector.size(), 2u);
    EXPECT_EQ(vector[1].date, 20240601u);
    EXPECT_FLOAT_EQ(vector[1].values[2], 3);
    std::list<GBBQ_t> list{Change(0, "999999", 1, 1, 1)};
    holder.GetRecordList(SecurityID_t(SH, "601398"), list);
    EXPECT_TRUE(list.empty());

    // The price adjustment reads dividend, rights price, bonus and rights shares.
    std::vector<CapitalChange> changes;
    holder.GetCapitalChanges(SecurityID_t(SZ, "000001"), changes);
    ASSERT_EQ(changes.size(), 9u);
    EXPECT_EQ(changes[3].date, 20171009);
    // The category is passed on with the change, and this entry is not of category 1, so a caller
    // has to look at the category itself.
    EXPECT_EQ(changes[3].category, 5);
    // The expected value is the float 2.28f widened to double. The literal 2.28 would fail,
    // because the two differ by far more than the few units in the last place that
    // EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(changes[8].dividend, 2.28f);
    EXPECT_DOUBLE_EQ(changes[8].rightsPrice, 0.1f);
    EXPECT_DOUBLE_EQ(changes[0].bonusShares, 2);
    // changes still holds nine entries from the call before; an unknown security must clear them,
    // or the caller would adjust prices with another security's changes.
    holder.GetCapitalChanges(SecurityID_t(SH, "601398"), changes);
    EXPECT_TRUE(changes.empty());
}

TEST(GBBQFile, DamagedFilesLoadNothing)
{
    const std::string good = RefDataTest::Fixture("app/data/gbbq");
    struct Row
    {
        const char* what;
        std::string text;
    };
    // Rows fall into three groups: text that ends too early for its count, fields that parse only
    // in part or do not fit their type, and extra text after valid entries. For example, 2023x0713
    // starts with a readable 2023, and 256 would wrap to 0 in a uint8_t, so reading a prefix or
    // narrowing silently would let them pass.
    const Row rows[] = {
        {"empty", ""},
        {"white space only", " \n\n"},
        {"cut inside the last record", good.substr(0, good.size() - 6)},
        {"cut before the last record", good.substr(0, good.rfind("1 600000 0 20240601"))},
        {"count without its colon", "SH  600000 1 \n1 600000 0 20230713 1 3.2 0 0 0 \n\n"},
        {"count larger than the records", "SH  600000 3: \n1 600000 0 20230713 1 3.2 0 0 0 \n\n"},
        {"malformed number", "SH  600000 1: \n1 600000 0 2023x0713 1 3.2 0 0 0 \n\n"},
        {"malformed value", "SH  600000 1: \n1 600000 0 20230713 1 3,2 0 0 0 \n\n"},
        {"market byte past 8 bits", "SH  600000 1: \n256 600000 0 20230713 1 3.2 0 0 0 \n\n"},
        {"negative date", "SH  600000 1: \n1 600000 0 -20230713 1 3.2 0 0 0 \n\n"},
        {"record code longer than its six bytes", "SH  600000 1: \n1 6000001 0 20230713 1 3.2 0 0 0 \n\n"},
        {"unknown market word", "HK  00700 1: \n1 600000 0 20230713 1 3.2 0 0 0 \n\n"},
        {"absurd count", "SH  600000 4000000000: \n"},
        {"good entry then garbage", good + "garbage"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh folder, holder and log for each row keep one row's file or message from counting
        // in the next.
        const AppFolder folder;
        folder.Write("/data/gbbq", row.text);
        DVGBBQHolder holder(folder.Dir());
        TestSupport::LogCapture log;
        EXPECT_FALSE(holder.Load());
        EXPECT_FALSE(holder.IsLoaded());
        // SZ 000001 has nine records in the fixture, and several rows damage only the text after
        // them. An empty result shows that Load keeps nothing it read before it met the damage.
        EXPECT_TRUE(Records(holder, SecurityID_t(SZ, "000001")).empty());
        EXPECT_EQ(log.Starting("Capital changes not loaded").size(), 1u);
    }
    // An absent file fails like a damaged one. The AppFolder is a temporary and is gone once this
    // statement ends, before Load runs.
    DVGBBQHolder missing(AppFolder(false).Dir());
    EXPECT_FALSE(missing.Load());
}

// The count only says how many records to read; a long history of one
// security is not cut off at any number.
TEST(GBBQFile, ManyRecordsOfOneSecurityReadBack)
{
    const AppFolder folder(false);
    DVGBBQHolder holder(folder.Dir());
    std::list<GBBQ_t> records;
    // The dates just count up, from 19900101 to 20000101, and pass through numbers such as
    // 19900132 that are no calendar days. Save and Load therefore must not check dates against a
    // calendar for this test to hold.
    for (uint32_t i = 0; i < 100001; ++i)
        records.push_back(Change(1, "600000", 19900101 + i, 1, static_cast<float>(i)));
    holder.SetRecords(SecurityID_t(SH, "600000"), records);
    ASSERT_TRUE(holder.Save());
    DVGBBQHolder reread(folder.Dir());
    ASSERT_TRUE(reread.Load());
    const std::list<GBBQ_t> back = Records(reread, SecurityID_t(SH, "600000"));
    ASSERT_EQ(back.size(), records.size());
    // With the sizes equal, a matching last record shows that reading stayed in step through all
    // 100001 entries.
    EXPECT_TRUE(Same(back.back(), records.back()));
}

TEST(GBBQFile, LoadedRecordsAreNotReplacedAndUnwritableCodesFailTheSave)
{
    const AppFolder folder;
    DVGBBQHolder holder(folder.Dir());
    holder.SetRecords(SecurityID_t(SH, "600000"), {Change(1, "600000", 20000101, 1, 9)});
    ASSERT_TRUE(holder.Load());
    // The record set before Load and the one in the file are not joined: the security has one
    // record, not two.
    EXPECT_EQ(Records(holder, SecurityID_t(SH, "600000")).size(), 1u);
    EXPECT_EQ(Records(holder, SecurityID_t(SZ, "000001")).size(), 9u);

    TestSupport::LogCapture log;
    // A code with white space, or none, would come back split or shifted:
    // the save refuses the file, and the old one stays. Each row also shows
    // that the text the format gives for that code is one Load refuses.
    struct Unwritable
    {
        const char* what;
        std::string idCode;      // the entry's identifier
        std::string recordCode;  // the code inside its record
    };
    const Unwritable rows[] = {
        {"identifier with a space", "600 01", "600001"},
        {"identifier with a tab", "600\t01", "600001"},
        {"empty record code", "600001", ""},
        {"record code with a space", "600001", "60 001"},
        {"record code with a line end", "600001", "60\n001"},
        {"record code with a carriage return", "600001", "60\r001"},
    };
    // The log capture spans the whole loop, so its count of messages grows by one with each row;
    // refused keeps the expected total and is used again after the loop.
    std::size_t refused = 0;
    for (const Unwritable& row : rows) {
        SCOPED_TRACE(row.what);
        const AppFolder saved;
        const std::string before = saved.Read("/data/gbbq");
        DVGBBQHolder unwritable(saved.Dir());
        ASSERT_TRUE(unwritable.Load());
        // SetRecords keeps a list that is already there, so each idCode in the table has to be one
        // the loaded file does not contain. Otherwise the bad record would be ignored and the save
        // would go through.
        unwritable.SetRecords(SecurityID_t(SH, row.idCode), {Change(1, row.recordCode.c_str(), 20000101, 1, 9)});
        EXPECT_FALSE(unwritable.Save());
        EXPECT_EQ(saved.Read("/data/gbbq"), before);
        EXPECT_EQ(log.Starting("Capital changes not saved").size(), ++refused);

        const AppFolder written(false);
        // Builds by hand what the save would have written. With an empty record code, for
        // instance, the 0 after it is read as the code and 20000101 as codeEnd, so the record ends
        // one field short.
        written.Write("/data/gbbq", before + "SH  " + row.idCode + " 1: \n1 " + row.recordCode +
                                        " 0 20000101 1 9 0 0 0 \n\n");
        DVGBBQHolder reread(written.Dir());
        EXPECT_FALSE(reread.Load());
    }

    // Other bytes, control bytes included, read back as written.
    const AppFolder odd(false);
    DVGBBQHolder oddCodes(odd.Dir());
    // The literal is split because a hex escape takes in all hex digits that follow: "\x7f01"
    // would be a single escape, not the byte 0x7f and the text 01.
    const GBBQ_t control = Change(1, "60\x01\x7f" "01", 20000101, 1, 9);
    const GBBQ_t gbk = Change(1, "\xc6\xd6\xb7\xa2", 20000102, 1, 8);
    // The entry's identifier matches neither record code; the two are stored separately, and both
    // must come back as set.
    oddCodes.SetRecords(SecurityID_t(SH, "60\x01" "001"), {control, gbk});
    ASSERT_TRUE(oddCodes.Save());
    DVGBBQHolder oddBack(odd.Dir());
    ASSERT_TRUE(oddBack.Load());
    const std::list<GBBQ_t> back = Records(oddBack, SecurityID_t(SH, "60\x01" "001"));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(Same(back.front(), control));
    EXPECT_TRUE(Same(back.back(), gbk));

    // A file that cannot be replaced.
    const AppFolder locked(false);
    // Directories with the names of the data files stand in the way, so neither holder can put its
    // file there and both saves must report failure.
    std::filesystem::create_directories(locked.Path("/data/gbbq"));
    std::filesystem::create_directories(locked.Path("/data/base_fina"));
    DVGBBQHolder changes(locked.Dir());
    changes.SetRecords(SecurityID_t(SH, "600000"), {Change(1, "600000", 20000101, 1, 9)});
    EXPECT_FALSE(changes.Save());
    DVBaseFinaHolder financials(locked.Dir());
    financials.SetRecord(SecurityID_t(SH, "600000"), DBFField_t());
    EXPECT_FALSE(financials.Save());
    EXPECT_EQ(log.Starting("Capital changes not saved").size(), refused + 1);
    EXPECT_EQ(log.Starting("Base financial data not saved").size(), 1u);
}

// Builds a record that differs by seed and sits at the edges of the format: thirds that need 17
// digits, a whole number above six digits, a tiny negative exponent, and the largest 16-bit and
// 32-bit values.
DBFField_t Financials(uint32_t seed)
{
    DBFField_t record;
    record.integer1 = seed;
    for (std::size_t i = 0; i < 30; ++i)
        record.values[i] = (static_cast<double>(seed) + 0.1) * static_cast<double>(i) / 3.0;
    record.values[0] = 123456789;
    record.values[29] = -1.5e-300;
    record.short1 = 65535;
    record.short2 = 1;
    record.reportMonth = 9;
    record.integer2 = 4294967295u;
    return record;
}

TEST(BaseFinaFile, LayoutAndValuesThatReadBackEqual)
{
    const AppFolder folder(false);
    DVBaseFinaHolder holder(folder.Dir());
    holder.SetRecord(SecurityID_t(SH, "600000"), Financials(7));
    // The batch repeats SH 600000 with seed 9 after seed 7 was set, so SetRecords over a range
    // must follow the same rule as SetRecord: an existing record wins.
    const std::vector<std::pair<SecurityID_t, DBFField_t>> more{{SecurityID_t(SZ, "000001"), Financials(8)},
                                                               {SecurityID_t(SH, "600000"), Financials(9)}};
    holder.SetRecords(more.begin(), more.end());
    ASSERT_TRUE(holder.Save());

    const std::vector<std::string> lines = TestSupport::ReadLines(folder.Path("/data/base_fina"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 22), "SZ  000001 8 123456789");
    const std::string tail = " -1.5000000000000001e-300 65535 1 9 4294967295 ";
    // Guards the next line: sizes are unsigned, so a line shorter than tail would make the
    // subtraction wrap and substr throw.
    ASSERT_GT(lines[1].size(), tail.size());
    EXPECT_EQ(lines[1].substr(lines[1].size() - tail.size()), tail);

    DVBaseFinaHolder reread(folder.Dir());
    ASSERT_TRUE(reread.Load());
    DBFField_t record;
    ASSERT_TRUE(reread.GetRecord(SecurityID_t(SH, "600000"), record));
    EXPECT_TRUE(Same(record, Financials(7)));  // the first record stays
    ASSERT_TRUE(reread.GetRecord(SecurityID_t(SZ, "000001"), record));
    EXPECT_TRUE(Same(record, Financials(8)));
    // A failed GetRecord must leave the output alone, so it starts with known contents rather than
    // a default record.
    DBFField_t untouched = Financials(1);
    EXPECT_FALSE(reread.GetRecord(SecurityID_t(SH, "601398"), untouched));
    EXPECT_TRUE(Same(untouched, Financials(1)));
}

TEST(BaseFinaFile, OldSixDigitFileAndDamagedFiles)
{
    const AppFolder folder;
    DVBaseFinaHolder holder(folder.Dir());
    ASSERT_TRUE(holder.Load());
    DBFField_t record;
    ASSERT_TRUE(holder.GetRecord(SecurityID_t(SZ, "000001"), record));
    // The old form keeps six significant digits, so large amounts come back rounded, here to a
    // multiple of 1000. Such files still load; the lost digits do not return.
    EXPECT_EQ(record.values[29], 123457000.0);
    EXPECT_EQ(record.values[0], 1940590.0);
    EXPECT_EQ(record.reportMonth, 12u);
    EXPECT_EQ(record.integer2, 20240301u);

    const std::string good = RefDataTest::Fixture("app/data/base_fina");
    std::string thirtyValues;
    for (int i = 0; i < 30; ++i)
        thirtyValues += " 1";
    // A full entry is integer1, thirty values, short1, short2, reportMonth and integer2. The last
    // row drops the first " 1" with substr(2) and puts 1e in as the thirtieth value, so the number
    // of fields is right and only the unfinished exponent is wrong. In 0x10 a decimal reader would
    // stop after the 0.
    const std::string rows[] = {
        "",
        good.substr(0, good.size() - 12),  // the last entry without reportMonth and integer2
        good.substr(0, good.find('\n') + 1) + "SH  600000 7 1 2 3\n",
        "SZ  000001 1" + thirtyValues + " 65536 0 12 0 \n",  // short1 past 16 bits
        "SZ  000001 1" + thirtyValues + " 0 0 12 0x10 \n",
        "SZ  000001 1" + thirtyValues.substr(2) + " 1e 0 0 12 0 \n",
    };
    for (const std::string& text : rows) {
        SCOPED_TRACE(text.substr(0, 30));
        const AppFolder damaged;
        damaged.Write("/data/base_fina", text);
        DVBaseFinaHolder other(damaged.Dir());
        EXPECT_FALSE(other.Load());
        EXPECT_FALSE(other.IsLoaded());
        EXPECT_FALSE(other.GetRecord(SecurityID_t(SZ, "000001"), record));
    }
}

} // namespace

} // namespace FinanceFiles_test
