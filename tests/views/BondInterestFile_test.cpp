// The bond interest file: a fixture block against a golden file written by
// hand (GBK, its tabs, CR LF, the stable sort), its text read back through
// iconv, texts and figures that could break the table, and targets that
// cannot be written, which leave what was there.

#include "BondInterestFile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "TestSupport.h"

namespace BondInterestFile_test {

namespace {

using TestSupport::ReadFile;

// Days and maturity date are passed separately and nothing here checks that they match. The file
// shows days / 365 as years, so 730 gives 2.00.
BondInterestLine line(int market, const std::wstring& name, const std::string& code, const std::wstring& date,
                      int days, double buyPrice, double sellPrice, double buyIR, double sellIR)
{
    BondInterestLine l;
    l.market = market;
    l.name = name;
    l.code = code;
    l.maturityDate = date;
    l.daysToMaturity = days;
    l.buyPrice = buyPrice;
    l.sellPrice = sellPrice;
    l.buyIR = buyIR;
    l.sellIR = sellIR;
    return l;
}

// Ties on the sell yield sorted by market, then code, both descending; an
// exact tie keeps its place; a negative yield is still listed.
std::vector<BondInterestLine> fixtureBlock()
{
    // The order differs from that of the file. The 4.00 line moves from last to first and -1.25
    // goes to the end; of the four at 3.30, market 2 comes before market 1 and code 019020 before
    // 019010. The first two lines share market and code, so only a stable sort keeps them in
    // place.
    return {
        line(2, L"19国债10", "019010", L"20290307", 1825, 99.5, 99.7, 3.35, 3.30),
        line(2, L"同码", "019010", L"20290307", 1825, 99.5, 99.7, 3.35, 3.30),
        line(1, L"浦发转债", "110059", L"20280307", 1460, 101.2, 101.5, 3.40, 3.30),
        line(2, L"20国债06", "019020", L"20260307", 730, 99.0, 99.1, 3.60, 3.30),
        line(1, L"过期债", "109001", L"20240302", -5, 100.5, 100.6, -1.50, -1.25),
        line(0, L"其他", "888888", L"20250307", 365, 0, 0, 0, 4.00),
    };
}

std::string golden() { return ReadFile(TestSupport::FixturePath("views/bonds/BondInterest.golden")); }

// Splits at CR LF only, so a lone CR or LF stays inside its line and shows up in the comparison.
// Text after the last CR LF is not returned as a line but fails the check: "a\r\nb" leaves start
// at 3 of 4.
std::vector<std::string> crlfLines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return out;
}

TEST(BondInterestFile, GoldenFileForEachMethod)
{
    const std::string file = golden();
    // With an empty golden file the search below would find nothing, and replace would throw
    // instead of failing with a clear message.
    ASSERT_FALSE(file.empty());
    const std::string simple = CodePage::WideToGBK(L"单利");
    const std::string compound = CodePage::WideToGBK(L"复利");
    std::string type1 = file;
    // Types 0 and 1 differ only in the method's name on the first line. The figures are the same,
    // because the yields come ready in the lines and are not calculated here.
    type1.replace(type1.find(simple), simple.size(), compound);
    // Skips the method line together with its CR LF.
    const std::string type2 = file.substr(file.find("\r\n") + 2);
    EXPECT_EQ(BondInterestText(fixtureBlock(), 0), file);
    EXPECT_EQ(BondInterestText(fixtureBlock(), 1), type1);
    EXPECT_EQ(BondInterestText(fixtureBlock(), 2), type2) << "type 2 begins with the title line";
}

// iconv decodes the file independently of CodePage, so an encoding error shared by the writer and
// the golden file would still be noticed.
TEST(BondInterestFile, WrittenFileReadsBackThroughIconv)
{
    const TestSupport::TempDir dir;
    const std::string path = dir.file("BondInterest.dat");
    std::string error;
    ASSERT_TRUE(WriteBondInterestFile(path, BondInterestText(fixtureBlock(), 0), error)) << error;
    EXPECT_EQ(ReadFile(path), golden());
    const TestSupport::CommandResult iconv = TestSupport::RunCommand({"iconv", "-f", "GBK", "-t", "UTF-8", path});
    ASSERT_EQ(iconv.exitCode, 0);
    // A total yield is the annual yield times the unrounded years. For the matured bond -1.25 *
    // (-5 / 365) = 0.017 shows as 0.02, while the displayed -0.01 years would have given 0.01.
    // Market 0 shows as NA.
    const std::vector<std::string> expected = {
        "计算方法:\t单利",
        "市场\t简称\t\t\t代码\t\t退市日\t\t久期(年)\t买入价\t卖出价\t买入价年收益\t卖出价年收益\t买入价总收益\t卖出价总收益",
        "NA\t\t其他\t888888\t20250307\t1.00\t\t\t0.00\t\t0.00\t\t0.00\t\t\t\t\t4.00\t\t\t\t\t0.00\t\t\t\t\t4.00\t\t\t\t\t",
        "SH\t\t20国债06\t019020\t20260307\t2.00\t\t\t99.00\t\t99.10\t\t3.60\t\t\t\t\t3.30\t\t\t\t\t7.20\t\t\t\t\t6.60\t\t\t\t\t",
        "SH\t\t19国债10\t019010\t20290307\t5.00\t\t\t99.50\t\t99.70\t\t3.35\t\t\t\t\t3.30\t\t\t\t\t16.75\t\t\t\t\t16.50\t\t\t\t\t",
        "SH\t\t同码\t019010\t20290307\t5.00\t\t\t99.50\t\t99.70\t\t3.35\t\t\t\t\t3.30\t\t\t\t\t16.75\t\t\t\t\t16.50\t\t\t\t\t",
        "SZ\t\t浦发转债\t110059\t20280307\t4.00\t\t\t101.20\t\t101.50\t\t3.40\t\t\t\t\t3.30\t\t\t\t\t13.60\t\t\t\t\t13.20\t\t\t\t\t",
        "SZ\t\t过期债\t109001\t20240302\t-0.01\t\t\t100.50\t\t100.60\t\t-1.50\t\t\t\t\t-1.25\t\t\t\t\t0.02\t\t\t\t\t0.02\t\t\t\t\t",
    };
    EXPECT_EQ(crlfLines(iconv.output), expected);
}

TEST(BondInterestFile, TextsAndFiguresThatCouldBreakTheTable)
{
    const std::wstring longName(80, L'债');  // 160 GBK bytes
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Row
    {
        const char* name;
        BondInterestLine bond;
        std::string nameField;  // GBK as written
        std::string codeField;
        std::string dateField;
        std::string sellIRField;
    };
    // A tab or line break inside a text becomes one space each, a character that GBK lacks becomes
    // "?", and a yield that is not finite is written as "--". The row keeps its shape in every
    // case.
    const Row rows[] = {
        {"tab, CR and LF in the name", line(2, L"a\tb\rc\nd", "019010", L"20290307", 365, 1, 1, 1, 1), "a b c d",
         "019010", "20290307", "1.00"},
        {"over 127 GBK bytes kept whole", line(2, longName, "019010", L"20290307", 365, 1, 1, 1, 1),
         CodePage::WideToGBK(longName), "019010", "20290307", "1.00"},
        {"outside GBK", line(2, L"债\U0001F600", "019010", L"20290307", 365, 1, 1, 1, 1), CodePage::WideToGBK(L"债") + "?",
         "019010", "20290307", "1.00"},
        {"tab in the code, LF in the date", line(2, L"x", "01\t010", L"2029\n0307", 365, 1, 1, 1, 1), "x",
         "01 010", "2029 0307", "1.00"},
        {"a yield not a number", line(2, L"x", "019010", L"20290307", 365, 1, 1, 1, nan), "x", "019010", "20290307",
         "--"},
        {"an infinite yield", line(2, L"x", "019010", L"20290307", 365, 1, 1, 1, inf), "x", "019010", "20290307",
         "--"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Beside a plain bond, so the sort meets the odd value too.
        const std::vector<BondInterestLine> block = {line(1, L"y", "109001", L"20280307", 730, 1, 1, 2, 2), row.bond};
        const std::vector<std::string> lines = crlfLines(BondInterestText(block, 2));
        // Type 2 has no method line, so these are the title and the two bonds.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), '\t'), 14);
        bool found = false;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            // A bond's row holds 32 tabs whatever its values are; one more would mean that a tab
            // from a text got through and shifted the columns.
            EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), '\t'), 32) << lines[i];
            const std::string prefix = "SH\t\t" + row.nameField + "\t" + row.codeField + "\t" + row.dateField + "\t";
            // Searching backwards from position 0 tests whether the line starts with the prefix.
            // The bond may come first or second after sorting, and the plain one is SZ, so it
            // cannot match.
            if (lines[i].rfind(prefix, 0) == 0) {
                found = true;
                EXPECT_NE(lines[i].find("\t" + row.sellIRField + "\t"), std::string::npos) << lines[i];
            }
        }
        EXPECT_TRUE(found);
    }
    // Not-a-number sorts last, whatever its place in the list.
    const std::vector<std::string> sorted = crlfLines(BondInterestText(
        {line(2, L"n", "019001", L"20290307", 365, 1, 1, 1, nan), line(1, L"m", "109001", L"20290307", 365, 1, 1, 1, -3)},
        2));
    ASSERT_EQ(sorted.size(), 3u);
    // Every comparison with not-a-number is false, so the sort needs its own rule for it. Here it
    // is given first and in the higher market, yet it must end up below -3.
    EXPECT_EQ(sorted[2].substr(0, 5), "SH\t\tn");
}

TEST(BondInterestFile, TargetsThatCannotBeWrittenKeepWhatWasThere)
{
    const TestSupport::TempDir dir;
    // A plain file used as if it were a folder, so that no target can be created below it.
    const std::string notAFolder = dir.file("plain");
    TestSupport::WriteFile(notAFolder, "old bytes");
    const std::string folderTarget = dir.file("folder");
    std::filesystem::create_directory(folderTarget);
    const std::string existing = dir.file("BondInterest.dat");
    TestSupport::WriteFile(existing, "old table");

    const std::string bytes = BondInterestText(fixtureBlock(), 0);
    std::string error;
    // A folder that is a file fails even for root.
    EXPECT_FALSE(WriteBondInterestFile(notAFolder + "/BondInterest.dat", bytes, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFile(notAFolder), "old bytes");
    // Cleared so that the second failure has to set a message of its own.
    error.clear();
    EXPECT_FALSE(WriteBondInterestFile(folderTarget, bytes, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folderTarget));
    // The folder must also stay empty: nothing may be written into it in place of the file.
    EXPECT_TRUE(std::filesystem::is_empty(folderTarget));

    // The same call on a writable target replaces the old table completely.
    ASSERT_TRUE(WriteBondInterestFile(existing, bytes, error)) << error;
    EXPECT_EQ(ReadFile(existing), bytes);
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    // The three are the plain file, the folder and the table. A temporary file left beside the
    // target by the failed or the successful write would be a fourth.
    EXPECT_EQ(entries, 3u) << "no temporary file left behind";
}

} // namespace

} // namespace BondInterestFile_test
