// The bond text recogniser with the fixture pattern file on the fixture
// overview texts, and its edge cases on small texts and pattern files.

#include "DVBondInfoExtractor.h"

#include <gtest/gtest.h>

#include "BondTestSupport.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace DVBondInfoExtractor_test {

namespace {

using BondTest::FixtureText;
using BondTest::PatternFile;
using BondTest::Wide;
using E = DVBondInfoExtractor;

const XMLLibraryScope g_xmlLibrary;

const E& fixtureExtractor()
{
    static const E extractor(PatternFile());
    return extractor;
}

// A pattern file made of (field, regex) pairs, in the test's folder.
std::wstring writePatterns(const TestSupport::TempDir& dir,
                           const std::vector<std::pair<std::string, std::string>>& patterns)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<P>\n";
    std::map<std::string, std::string> fields;
    for (const auto& [field, regex] : patterns)
        fields[field] += "<Pattern regex=\"" + regex + "\"/>";
    for (const auto& [field, body] : fields)
        xml += "<" + field + ">" + body + "</" + field + ">\n";
    xml += "</P>\n";
    TestSupport::WriteFile(dir.file("patterns.xml"), xml);
    return Wide(dir.file("patterns.xml"));
}

struct TextCase
{
    const char* file;
    int flags;
    BondInfo_t expected;
};

BondInfo_t expectedRecord(const wchar_t* name, const wchar_t* shortName, const wchar_t* issue,
                          const wchar_t* listing, const wchar_t* maturity, double quantity, int calc,
                          double coupon, int pay)
{
    BondInfo_t info;
    info.name = name;
    info.shortName = shortName;
    info.issueDate = issue;
    info.listingDate = listing;
    info.maturityDate = maturity;
    info.issueQuantity = quantity;
    info.calcType = calc;
    info.couponRate = coupon;
    info.payType = pay;
    return info;
}

TEST(DVBondInfoExtractor, RecognisesTheFixtureTexts)
{
    const TextCase cases[] = {
        // The unterminated last line would have made it pay at maturity.
        {"gov_fixed.txt", 0x73F,
         expectedRecord(L"2003年记账式（十期）国债", L"03国债(10)", L"20030815", L"20030829", L"20130815", 15.0,
                        BondInfo_t::CALC_FIXED, 3.40, BondInfo_t::PAY_YEARLY)},
        // Name from the short name, listing date from the issue date,
        // maturity from the 5-year term, padded; the quantity "1,500,000,000"
        // does not read and stays.
        {"corp_floating.txt", 0x72F,
         expectedRecord(L"20华能浮", L"20华能浮", L"20200309", L"20200309", L"20250309", 0.0,
                        BondInfo_t::CALC_FLOATING, 0.60, BondInfo_t::PAY_HALF_YEAR)},
        // Name from the second name pattern; no rate: a discount bond paying at maturity.
        {"discount.txt", 0x73F,
         expectedRecord(L"2023年记账式贴现（十五期）国债", L"23贴债15", L"20231015", L"20231020", L"20251015", 0.0,
                        BondInfo_t::CALC_DISCOUNT, 0.0, BondInfo_t::PAY_AT_MATURITY)},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.file);
        TestSupport::LogCapture log;
        BondInfo_t info;
        EXPECT_EQ(fixtureExtractor().Recognise(FixtureText(c.file), info), c.flags);
        BondTest::ExpectSameBond(info, c.expected);
        const bool badQuantity = std::string(c.file) == "corp_floating.txt";
        EXPECT_EQ(log.Starting("Recognizing publish quantity").size(), badQuantity ? 1u : 0u);
    }
}

TEST(DVBondInfoExtractor, ExtractPicksTheFirstItemWhoseTitleMatches)
{
    const std::wstring text = FixtureText("gov_fixed.txt");
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::wstring, std::wstring>> items;
        int flags;
    };
    const Case cases[] = {
        {"no items", {}, 0},
        {"no title matches", {{L"发行公告", text}, {L"兑付公告", text}}, 0},
        {"second item matches", {{L"发行公告", L""}, {L"债券概况", text}}, 0x73F},
        {"first match is empty", {{L"债券概况", L""}, {L"基本资料", text}}, 0x1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bond = BondTest::BondWithF10(CORPBOND, c.items);
        BondInfo_t info;
        EXPECT_EQ(fixtureExtractor().Extract(bond.get(), info), c.flags);
    }
    BondInfo_t info;
    EXPECT_EQ(fixtureExtractor().Extract(nullptr, info), 0);
}

TEST(DVBondInfoExtractor, TextsThatYieldLittle)
{
    TestSupport::LogCapture log;
    BondInfo_t info;
    info.couponRate = 7.0;
    // No carriage return: no line at all, so the rate rules make a discount
    // bond paying at maturity and the missing names end the recognition.
    EXPECT_EQ(fixtureExtractor().Recognise(L"债券名称：某债\n票面利率：3.00%\n", info), 0x1);
    EXPECT_EQ(info.name, L"");
    EXPECT_EQ(info.calcType, BondInfo_t::CALC_DISCOUNT);
    EXPECT_EQ(info.couponRate, 0.0);
    EXPECT_EQ(info.payType, BondInfo_t::PAY_AT_MATURITY);
    EXPECT_EQ(log.Starting("Neither short name nor name recognized!").size(), 1u);

    BondInfo_t empty;
    EXPECT_EQ(fixtureExtractor().Recognise(L"", empty), 0x1);

    // A rate and a spread: 1, and the coupon keeps its value.
    BondInfo_t both;
    both.couponRate = 7.0;
    EXPECT_EQ(fixtureExtractor().Recognise(L"债券名称：某债\r\n票面利率：3.00%\r\n利差：0.50%\r\n", both), 0x1);
    EXPECT_EQ(both.couponRate, 7.0);
    EXPECT_EQ(log.Starting("Interest rate and interest dif rate both recognized!").size(), 1u);

    // A calculation type none of the three lists knows still counts as seen.
    BondInfo_t unknown;
    unknown.calcType = BondInfo_t::CALC_FLOATING;
    const int flags = fixtureExtractor().Recognise(L"债券简称：某债\r\n计息方式：累进利率\r\n票面利率：3.00%\r\n", unknown);
    EXPECT_TRUE(flags & E::FLAG_CALC_TYPE);
    EXPECT_EQ(unknown.calcType, BondInfo_t::CALC_FLOATING);
    EXPECT_EQ(unknown.couponRate, 3.0);
}

TEST(DVBondInfoExtractor, MaturityFromTheTermNeedsARealIssueDate)
{
    struct Case
    {
        const wchar_t* text;
        const wchar_t* maturity;
        bool derived;
    };
    const Case cases[] = {
        {L"债券简称：甲\r\n发行日期：2003年8月15日\r\n债券期限：5年\r\n", L"20080815", true},
        {L"债券简称：甲\r\n发行日期：2003-12-1\r\n债券期限：10.5年\r\n", L"20131201", true},
        {L"债券简称：甲\r\n债券期限：5年\r\n", L"", false},                          // no issue date
        {L"债券简称：甲\r\n发行日期：2003年2月30日\r\n债券期限：5年\r\n", L"", false},  // not a date
        // Terms that end before the issue, past the year 9999 or (near 2^31) past the int range.
        {L"债券简称：甲\r\n发行日期：2003年8月15日\r\n债券期限：-3000年\r\n", L"", false},
        {L"债券简称：甲\r\n发行日期：2003年8月15日\r\n债券期限：7996年\r\n", L"99990815", true},
        {L"债券简称：甲\r\n发行日期：2003年8月15日\r\n债券期限：7997年\r\n", L"", false},
        {L"债券简称：甲\r\n发行日期：2003年8月15日\r\n债券期限：2147483647年\r\n", L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CodePage::WideToUTF8(c.text));
        BondInfo_t info;
        const int flags = fixtureExtractor().Recognise(c.text, info);
        EXPECT_EQ(info.maturityDate, c.maturity);
        EXPECT_EQ((flags & E::FLAG_MATURITY_DATE) != 0, c.derived);
    }
}

TEST(DVBondInfoExtractor, PatternsWithoutGroupsAndInvalidPatterns)
{
    TestSupport::TempDir dir;
    const std::wstring file = writePatterns(dir, {
        {"Name", "\\s*名称[：:](\\S+)\\s*"},
        // No group: stores whatever the last capturing step left.
        {"ShortName", "\\s*简称同上\\s*"},
        {"IRRate", "\\s*利率[：:](\\S+)%\\s*"},
        // The invalid second pattern ends the list before the third.
        {"PayRate", "\\s*付息[：:](\\S+)\\s*"},
        {"PayRate_OneY", "每年不付"},
        {"PayRate_OneY", "(每年"},
        {"PayRate_OneY", "每年"},
    });
    const E extractor(file);
    BondInfo_t info;
    const int flags = extractor.Recognise(L"名称：甲债\r\n简称同上\r\n利率：3.5%\r\n付息：每年\r\n", info);
    EXPECT_EQ(info.name, L"甲债");
    EXPECT_EQ(info.shortName, L"甲债");
    EXPECT_EQ(info.couponRate, 3.5);
    EXPECT_EQ(info.payType, BondInfo_t::PAY_YEARLY);  // the default, not set by the lists
    EXPECT_TRUE(flags & E::FLAG_PAY_TYPE);

    std::wstring captured = L"before";
    EXPECT_FALSE(extractor.Match(L"每年", {L"每年不付", L"(每年", L"每年"}, captured));
    EXPECT_TRUE(extractor.Match(L"每年", {L"每年", L"("}, captured));
    EXPECT_EQ(captured, L"before");
    EXPECT_TRUE(extractor.Match(L"x=12", {L"x=(\\d)", L"x=(\\d+)"}, captured));
    EXPECT_EQ(captured, L"12");
    EXPECT_FALSE(extractor.Match(L"x=12", {L"x="}, captured));  // whole text, not a search
    EXPECT_FALSE(extractor.Match(L"", {L".*"}, captured));
}

TEST(DVBondCapturePatternParser, ReadsPatternChildrenAndReportsWhatIsMissing)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir.file("p.xml"),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<X>"
                           "<Name><Pattern1 regex=\"a\"/><Note regex=\"b\"/><MyPatternX regex=\"c\"/><Pattern2/></Name>"
                           "<Empty/><Twice><Pattern regex=\"t\"/></Twice><Twice/></X>");
    DVBondCapturePatternParser parser(Wide(dir.file("p.xml")).c_str());
    TestSupport::LogCapture log;
    std::list<std::wstring> patterns = {L"stale"};
    parser.GetPatterns(patterns, L"Name");
    EXPECT_EQ(patterns, (std::list<std::wstring>{L"a", L"c", L""}));
    parser.GetPatterns(patterns, L"Empty");
    EXPECT_TRUE(patterns.empty());
    parser.GetPatterns(patterns, L"Twice");  // two elements: no single one
    EXPECT_TRUE(patterns.empty());
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "Element Empty has no pattern!");
    EXPECT_EQ(lines[1].text, "No element for Twice!");
    EXPECT_EQ(lines[2].text, "Element Twice has no pattern!");
    EXPECT_EQ(lines[1].level, 2u);

    // Without a file every field but the issue price logs one error and
    // nothing is ever recognised.
    TestSupport::LogCapture missingLog;
    const E extractor(Wide(dir.file("missing.xml")));
    EXPECT_EQ(missingLog.Starting("Parser extractor config file ").size(), 21u);
    const auto bond = BondTest::BondWithF10(GOVBOND, {{L"债券概况", FixtureText("gov_fixed.txt")}});
    BondInfo_t info;
    EXPECT_EQ(extractor.Extract(bond.get(), info), 0);
}

} // namespace

} // namespace DVBondInfoExtractor_test
