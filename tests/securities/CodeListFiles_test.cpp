// The code-list files "/SH.cl" and "/SZ.cl": a fixture folder loads, saves
// byte for byte the same, and its indexes answer as the lists say; dates,
// short and malformed files; texts with spaces and the word ND.

#include "DVGeneralInfoHolder.h"

#include <gtest/gtest.h>

#include "AppPathConstants.h"
#include "LogCapture.h"
#include "RefDataTestSupport.h"

namespace CodeListFiles_test {

namespace {

using RefDataTest::AppFolder;
using RefDataTest::Record;

// Exercises DVGeneralInfoHolder on the Shanghai and Shenzhen code lists, checking bytes on disk,
// records in memory and lookups. Each holder works on one app folder: a test sets the trade date
// when the files' date line matters, loads or appends records, then queries or saves, often
// reading the result back through a second holder. Loading and saving treat the two files as one
// unit, so a fault in one must leave the other unloaded or unreplaced. The constant is the date
// the fixture lists carry.
constexpr uint32_t FIXTURE_DATE = 20240307;

// The lock call hands out a reference to the holder's own list, so the copy is made before the
// unlock and the caller may keep it without holding a lock.
std::list<GeneralInfo> List(const DVGeneralInfoHolder& holder, bool sh)
{
    const std::list<GeneralInfo>& list = sh ? holder.LockSHList(__FILE__, __LINE__) : holder.LockSZList(__FILE__, __LINE__);
    std::list<GeneralInfo> copy = list;
    // Must take the same branch as the lock above, or one list would stay locked and the other be
    // unlocked without a lock.
    sh ? holder.UnlockSHList(__FILE__, __LINE__) : holder.UnlockSZList(__FILE__, __LINE__);
    return copy;
}

TEST(CodeListFiles, FixtureLoadsAndSavesByteForByte)
{
    const AppFolder source;
    DVGeneralInfoHolder holder(source.Dir());
    holder.SetTradeDate(FIXTURE_DATE);
    ASSERT_TRUE(holder.LoadCodeLists(true));

    // Starts without files, so the bytes compared below can only come from this save.
    const AppFolder target(false);
    DVGeneralInfoHolder copy(target.Dir());
    copy.AppendSHCodeList(List(holder, true));
    copy.AppendSZCodeList(List(holder, false));
    // The trade date is written as the files' first line; without it the line would be 0 and the
    // comparison would fail.
    copy.SetTradeDate(FIXTURE_DATE);
    ASSERT_TRUE(copy.SaveCodeLists());
    EXPECT_EQ(target.Read("/data/SH.cl"), source.Read("/data/SH.cl"));
    EXPECT_EQ(target.Read("/data/SZ.cl"), source.Read("/data/SZ.cl"));

    // What the fixture lists say.
    GeneralInfo info;
    ASSERT_TRUE(holder.GetGeneralInfo(SecurityID_t(SZ, "000017"), info));
    EXPECT_EQ(info.name, L"深中华 A");  // a space survives
    ASSERT_TRUE(holder.GetGeneralInfo(SecurityID_t(SZ, "200002"), info));
    EXPECT_EQ(info.name, L"万  科Ｂ");
    EXPECT_EQ(info.kind, static_cast<uint32_t>(STOCKB));
    EXPECT_EQ(info.volumeBase, 1300u);
    EXPECT_EQ(info.listWord, 100);
    ASSERT_TRUE(holder.GetGeneralInfo(SecurityID_t(SH, "000001"), info));
    EXPECT_EQ(info.name, L"上证指数");

    std::list<SecurityID_t> found;
    ASSERT_TRUE(holder.FindByRegex(SZ, 0, L"399.*", found));
    EXPECT_EQ(found, (std::list<SecurityID_t>{SecurityID_t(SZ, "399001"), SecurityID_t(SZ, "399101"),
                                              SecurityID_t(SZ, "399300")}));
    // First and last are positions in table A, both included. Codes sharing a prefix stand next to
    // each other there, so one range describes them all.
    PositionRange range;
    holder.FindPosition("60", DVGeneralInfoHolder::LIST_SH, range);
    ASSERT_FALSE(range.Empty());
    // The positions mean something only in this table, which is read by reference and therefore
    // stays locked until the loop is done.
    const std::vector<GeneralInfo>& tableA = holder.LockTableA(__FILE__, __LINE__);
    std::vector<std::string> codes;
    for (int i = range.first; i <= range.last; ++i)
        codes.push_back(tableA[static_cast<std::size_t>(i)].code);
    holder.UnlockTableA(__FILE__, __LINE__);
    EXPECT_EQ(codes, (std::vector<std::string>{"600000", "600036", "601398"}));
    holder.FindPosition("3", DVGeneralInfoHolder::LIST_SZ, range);
    // Both ends are included, hence the + 1.
    EXPECT_EQ(range.last - range.first + 1, 4);  // 300001, 399001, 399101, 399300
}

TEST(CodeListFiles, TextsWithSpacesTabsAndTheWordNDReadBack)
{
    const AppFolder folder(false);
    DVGeneralInfoHolder holder(folder.Dir());
    // Spaces inside the code and at the end of the name must survive, and the ND within the name
    // must not be taken for the marker field. The two numbers are the largest that 16 and 32 bits
    // hold.
    GeneralInfo odd = Record(SH, STOCKA, "600 01", "a b", L"华 ND 达  ");
    odd.listWord = 65535;
    odd.volumeBase = 4294967295u;
    // Three empty texts put tabs side by side in the record; they must read back as empty fields
    // and not be merged.
    GeneralInfo empty = Record(SH, INDEX, "", "", L"");
    // Tabs separate fields and line ends separate records, so these characters cannot be stored.
    // Saving turns each into a space, as the values read back show.
    GeneralInfo tabbed = Record(SZ, STOCKA, "000005", "x\ty", L"a\tb\nc");
    holder.AppendSHCodeList({odd, empty});
    holder.AppendSZCodeList({tabbed});
    {
        TestSupport::LogCapture log;
        ASSERT_TRUE(holder.SaveCodeLists());
        // A single line is logged, although two fields of the record were altered.
        EXPECT_EQ(log.Starting("Tab or line end").size(), 1u);
    }

    DVGeneralInfoHolder reread(folder.Dir());
    ASSERT_TRUE(reread.LoadCodeLists(true));  // trade date 0 matches the date line 0
    EXPECT_EQ(List(reread, true), (std::list<GeneralInfo>{odd, empty}));
    const std::list<GeneralInfo> sz = List(reread, false);
    ASSERT_EQ(sz.size(), 1u);
    EXPECT_EQ(sz.front().spell, "x y");
    EXPECT_EQ(sz.front().name, L"a b c");
}

TEST(CodeListFiles, DateCheck)
{
    const AppFolder folder;
    struct Row
    {
        uint32_t tradeDate;
        bool checkDate;
        bool loads;
    };
    // With the check on, only the exact date loads, and a trade date of 0 is no wildcard. With it
    // off, the date does not matter.
    const Row rows[] = {{FIXTURE_DATE, true, true}, {FIXTURE_DATE + 1, true, false}, {0, true, false},
                        {FIXTURE_DATE + 1, false, true}, {0, false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.tradeDate) + (row.checkDate ? " checked" : " unchecked"));
        // A new holder for each row, so records from an earlier successful load cannot hide a
        // failed one.
        DVGeneralInfoHolder holder(folder.Dir());
        holder.SetTradeDate(row.tradeDate);
        EXPECT_EQ(holder.LoadCodeLists(row.checkDate), row.loads);
        EXPECT_EQ(holder.Contains(SecurityID_t(SH, "600000")), row.loads);
        std::list<SecurityID_t> ids;
        holder.GetAllSecurityIDs(ids);
        // The records of both lists together.
        EXPECT_EQ(ids.size(), row.loads ? 24u : 0u);
    }
}

TEST(CodeListFiles, DamagedFilesLoadNothing)
{
    const std::string goodSH = RefDataTest::Fixture("app/data/SH.cl");
    // A well-formed record: server market, market, kind, code, spelling, name in GBK, the word ND,
    // list word and volume base. Most rows below break one of these fields or a header line.
    const std::string record = "0\t2\t1\t600000\tpfyh\t" + CodePage::WideToGBK(L"浦发银行") + "\tND\t100\t293524\n";
    struct Row
    {
        const char* what;
        std::string sh;
    };
    // The numeric limits are tried at the first value that no longer fits: 256 for 8 bits, 65536
    // for 16 and 4294967296 for 32.
    const Row rows[] = {
        {"fewer records than the count line", "20240307\n3\n" + record + record},
        {"cut in a record", goodSH.substr(0, goodSH.size() - 9)},
        {"empty", ""},
        {"no count line", "20240307\n"},
        {"count not a number", "20240307\nthree\n" + record},
        {"negative count", "20240307\n-1\n" + record},
        {"date past 32 bits", "4294967296\n1\n" + record},
        {"market past 32 bits", "20240307\n1\n0\t4294967296\t1\t600000\tpfyh\tx\tND\t100\t1\n"},
        {"server market past 8 bits", "20240307\n1\n256\t2\t1\t600000\tpfyh\tx\tND\t100\t1\n"},
        {"list word past 16 bits", "20240307\n1\n0\t2\t1\t600000\tpfyh\tx\tND\t65536\t1\n"},
        {"number with a sign", "20240307\n1\n0\t2\t+1\t600000\tpfyh\tx\tND\t100\t1\n"},
        {"no ND field", "20240307\n1\n0\t2\t1\t600000\tpfyh\tx\tNO\t100\t1\n"},
        {"space-separated", "20240307\n1\n0 2 1 600000 pfyh x ND 100 1\n"},
        {"a field too many", "20240307\n1\n0\t2\t1\t600000\tpfyh\tx\tND\t100\t1\t7\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const AppFolder folder;
        // Only the Shanghai file is replaced; the Shenzhen file beside it stays good.
        folder.Write("/data/SH.cl", row.sh);
        DVGeneralInfoHolder holder(folder.Dir());
        TestSupport::LogCapture log;
        // The date check is off, so a refusal comes from the damage and not from the date.
        EXPECT_FALSE(holder.LoadCodeLists(false));
        EXPECT_EQ(log.Starting("Code list ").size(), 1u);
        // Neither list was touched: the good SZ file was not loaded either.
        std::list<SecurityID_t> ids;
        holder.GetAllSecurityIDs(ids);
        EXPECT_TRUE(ids.empty());
        EXPECT_FALSE(holder.Contains(SecurityID_t(SH, "30")));
    }

    // The opposite case: a good Shanghai file with no Shenzhen file also fails the load.
    const AppFolder missing;
    std::filesystem::remove(missing.Path("/data/SZ.cl"));
    DVGeneralInfoHolder holder(missing.Dir());
    EXPECT_FALSE(holder.LoadCodeLists(false));
}

TEST(CodeListFiles, WindowsLineEndsAndTrailingLinesStillRead)
{
    const AppFolder folder;
    std::string crlf;
    // Puts a carriage return before every line feed, in the two header lines as well as in the
    // records.
    for (const char c : RefDataTest::Fixture("app/data/SH.cl")) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    // The extra record is well formed, so only the count line can keep it out.
    folder.Write("/data/SH.cl", crlf + "0\t2\t1\t600999\textra\tx\tND\t1\t1\n");
    DVGeneralInfoHolder holder(folder.Dir());
    ASSERT_TRUE(holder.LoadCodeLists(false));
    EXPECT_TRUE(holder.Contains(SecurityID_t(SH, "601398")));
    EXPECT_FALSE(holder.Contains(SecurityID_t(SH, "600999")));  // past the count
    GeneralInfo info;
    ASSERT_TRUE(holder.GetGeneralInfo(SecurityID_t(SH, "600000"), info));
    // The volume base is the last field of its line, where a carriage return left in place would
    // spoil the number.
    EXPECT_EQ(info.volumeBase, 293524u);
}

TEST(CodeListFiles, RepositoryCopiesLoadThroughTheAlternativeFolder)
{
    const AppFolder folder(false);
    folder.Write("/vipdoc/data/SH.cl", RefDataTest::Fixture("app/data/SH.cl"));
    folder.Write("/vipdoc/data/SZ.cl", RefDataTest::Fixture("app/data/SZ.cl"));
    DVGeneralInfoHolder holder(folder.Dir());
    holder.SetTradeDate(FIXTURE_DATE);
    // The ordinary load looks in "/data", which has no lists here; only the alternative one reads
    // "/vipdoc/data". The date is checked there too, against the trade date set above.
    EXPECT_FALSE(holder.LoadCodeLists(true));
    EXPECT_TRUE(holder.LoadCodeListsAlt(true));
    EXPECT_TRUE(holder.Contains(SecurityID_t(SZ, "399001")));
}

TEST(CodeListFiles, FailedSaveReportsAndKeepsBothOldFiles)
{
    // "/SH.cl" is a folder: the Shanghai file cannot be renamed into place,
    // and the Shenzhen file, written too, is then not replaced either.
    const AppFolder folder;
    const std::string oldSZ = folder.Read("/data/SZ.cl");
    // The file must be removed first, since a folder cannot be created over it.
    std::filesystem::remove(folder.Path("/data/SH.cl"));
    std::filesystem::create_directory(folder.Path("/data/SH.cl"));
    DVGeneralInfoHolder holder(folder.Dir());
    // One record, unlike the fixture's list, so a replaced Shenzhen file would show in the bytes
    // compared below.
    holder.AppendSZCodeList({Record(SZ, STOCKA, "000001")});
    TestSupport::LogCapture log;
    EXPECT_FALSE(holder.SaveCodeLists());
    EXPECT_EQ(log.Starting("Save code lists failed").size(), 1u);
    EXPECT_EQ(folder.Read("/data/SZ.cl"), oldSZ);
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path("/data/SH.cl")));
    // Counts every entry of the folder, including the one that now stands as "/SH.cl"; a leftover
    // temporary file would raise the number.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path("/data")),
                            std::filesystem::directory_iterator()),
              5);  // no temporary file left behind

    // "/data" is a file: the folder cannot be made.
    const AppFolder blocked(false);
    blocked.Write("/data", "not a folder");
    DVGeneralInfoHolder other(blocked.Dir());
    EXPECT_FALSE(other.SaveCodeLists());
    // The failed save must not remove or overwrite the file that stands in the folder's place.
    EXPECT_EQ(blocked.Read("/data"), "not a folder");
}

} // namespace

} // namespace CodeListFiles_test
