// The bond record's default forms, the bond files read from the fixture and
// written back, and the base interest file's tax rate, written and read back.

#include "DVBondInfoXml.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

#include "CommonFunction.h"

#include "BondTestSupport.h"
#include "DVBondInfoHolder.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace DVBondInfoXml_test {

namespace {

using BondTest::FixtureFolder;
using BondTest::Wide;
using BondMap = std::map<SecurityID_t, BondInfo_t>;

const XMLLibraryScope g_xmlLibrary;

// Differs from the 0.2 in the fixture's base interest file, so a record showing 0.35 can only have
// received it through the parser's argument.
constexpr double TAX = 0.35;

// Starts from an empty map, so the result holds just what the parser added; an unreadable file
// therefore gives an empty map.
BondMap readFile(const std::wstring& path, double tax = TAX)
{
    BondMap bonds;
    BondInfoXmlParser(path.c_str(), tax).GetBondInfos(bonds);
    return bonds;
}

TEST(BondInfo, DefaultForms)
{
    const BondInfo_t plain;
    EXPECT_EQ(plain.market, SH);
    EXPECT_EQ(plain.category, 0);
    EXPECT_EQ(plain.status, 2);
    EXPECT_EQ(plain.issuePrice, 100.0);
    EXPECT_EQ(plain.redemptionAmount, 100.0);
    EXPECT_EQ(plain.payType, 1);
    // One sum covers the five fields whose default is zero.
    EXPECT_EQ(plain.issueQuantity + plain.taxRate + plain.couponRate + plain.baseRate + plain.calcType, 0.0);

    struct Case
    {
        int kind;
        int category;
        double tax;
    };
    // Government bonds get category 0 and no tax; corporate and convertible bonds share category 1
    // and a rate of 0.2.
    for (const Case c : {Case{GOVBOND, 0, 0.0}, Case{CORPBOND, 1, 0.2}, Case{CONVERBOND, 1, 0.2}}) {
        SCOPED_TRACE(c.kind);
        GeneralInfo general = BondTest::BondGeneral(SZ, c.kind, "112233");
        general.name = L"某某转债";
        general.spell = "MMZZ";
        BondInfo_t info;
        // These three values are leftovers that the conversion has to clear. The checks below
        // expect an empty maturity date, a zero coupon and no texts, so a record can be reused
        // without carrying over an earlier bond's data.
        info.maturityDate = L"20300101";
        info.couponRate = 4;
        info.texts = {L"x"};
        BondInfoFromGeneralInfo(general, info);
        EXPECT_EQ(info.name, L"某某转债");
        // The short name is filled from the spelling, not from a shortened form of the name.
        EXPECT_EQ(info.shortName, L"MMZZ");
        EXPECT_EQ(info.code, L"112233");
        EXPECT_EQ(info.market, SZ);
        EXPECT_EQ(info.category, c.category);
        EXPECT_EQ(info.taxRate, c.tax);
        EXPECT_EQ(info.status, 2);
        // The quantity becomes 1.0 here, whereas a default-constructed record has 0.
        EXPECT_EQ(info.issueQuantity, 1.0);
        EXPECT_EQ(info.couponRate, 0.0);
        EXPECT_TRUE(info.maturityDate.empty() && info.texts.empty());
        // The way back to an identifier narrows the wide code again and keeps the market, so it
        // must equal the identifier the general info was built from.
        EXPECT_EQ(BondInfoToSecurityID(info), SecurityID_t(SZ, "112233"));
    }
}

TEST(BondInfoXmlParser, ReadsTheFixtureFileAndSkipsDamagedBonds)
{
    TestSupport::LogCapture log;
    const BondMap bonds = readFile(FixtureFolder() + L"/SHBond.xml");

    std::vector<std::string> codes;
    for (const auto& [id, info] : bonds)
        codes.push_back(id.code);
    // The map iterates in key order, so the codes are expected sorted, whatever their order in the
    // file. Seven bonds remain once the damaged ones and the duplicate are gone.
    EXPECT_EQ(codes, (std::vector<std::string>{"010999", "019001", "019002", "019003", "122001", "122002", "122003"}));
    // One line per damaged element: no rate part, an empty price, a quantity that does not read.
    const auto skipped = log.Starting("Bond skipped");
    // An assertion that stops the test, because the next lines index into the list.
    ASSERT_EQ(skipped.size(), 3u);
    // The log text is in GBK while the literal is wide, so the literal is converted before the
    // search.
    EXPECT_NE(skipped[1].text.find(CodePage::WideToGBK(L"发行价 \"\" is not a number")), std::string::npos);
    EXPECT_EQ(skipped[1].level, 3u);

    const BondInfo_t& first = bonds.at(SecurityID_t(SH, "019001"));
    EXPECT_EQ(first.name, L"2019年记账式附息（十期）国债");  // the duplicate after it is dropped
    EXPECT_EQ(first.status, BondInfo_t::STATUS_NORMAL);
    EXPECT_EQ(first.couponRate, 3.25);
    // The parser was given 0.35, but a government bond is not taxed and stays at zero; the
    // corporate bond 122001 below does take the rate.
    EXPECT_EQ(first.taxRate, 0.0);
    EXPECT_EQ(first.issueDate, L"20190815");

    // No calculation attribute is how a discount bond is written.
    EXPECT_EQ(bonds.at(SecurityID_t(SH, "019003")).calcType, BondInfo_t::CALC_DISCOUNT);
    EXPECT_EQ(bonds.at(SecurityID_t(SH, "019003")).status, BondInfo_t::STATUS_AUTO);
    EXPECT_EQ(bonds.at(SecurityID_t(SH, "010999")).status, BondInfo_t::STATUS_DELISTED);

    const BondInfo_t& corporate = bonds.at(SecurityID_t(SH, "122001"));
    EXPECT_EQ(corporate.category, BondInfo_t::CATEGORY_CORPORATE);
    EXPECT_EQ(corporate.taxRate, TAX);
    EXPECT_EQ(corporate.payType, BondInfo_t::PAY_HALF_YEAR);

    // Empty status, no exchange, no payment type: the defaults, not the
    // values of the half-yearly bond read before it.
    const BondInfo_t& floating = bonds.at(SecurityID_t(SH, "122002"));
    EXPECT_EQ(floating.status, BondInfo_t::STATUS_NOT_SET);
    EXPECT_EQ(floating.market, SH);
    EXPECT_EQ(floating.payType, BondInfo_t::PAY_YEARLY);
    EXPECT_EQ(floating.calcType, BondInfo_t::CALC_FLOATING);
    EXPECT_NEAR(floating.baseRate, 3.45, 1e-12);
}

TEST(BondInfoXmlParser, MissingOrBrokenFileLeavesTheMap)
{
    TestSupport::TempDir dir;
    // Neither element is closed, so the text is not well-formed XML and parsing has to fail.
    TestSupport::WriteFile(dir.file("broken.xml"), "<上海债券><债券1>");
    // One entry is present beforehand, so the final size would reveal a parser that clears the map
    // on failure as well as one that adds to it.
    BondMap bonds = {{SecurityID_t(SH, "1"), BondInfo_t()}};
    BondInfoXmlParser(Wide(dir.file("missing.xml")).c_str(), TAX).GetBondInfos(bonds);
    BondInfoXmlParser(Wide(dir.file("broken.xml")).c_str(), TAX).GetBondInfos(bonds);
    EXPECT_EQ(bonds.size(), 1u);
}

TEST(BondInfoXmlWriter, WrittenFilesReadBackEqual)
{
    // The reference is what the parser read, not the raw fixture, so damaged and duplicate bonds
    // play no part in the comparison.
    const BondMap original = readFile(FixtureFolder() + L"/SHBond.xml");
    TestSupport::TempDir dir;
    const std::wstring path = Wide(dir.file("SHBond.xml"));
    ASSERT_TRUE(DVBondInfoHolder::WriteBondFile(L"上海债券", path, original));
    const BondMap back = readFile(path);
    ASSERT_EQ(back.size(), original.size());
    for (const auto& [id, info] : original) {
        // Checked before at(), which would throw for a missing key and hide which comparison
        // failed.
        ASSERT_EQ(back.count(id), 1u);
        BondTest::ExpectSameBond(back.at(id), info);
    }
    // And once more: the second file is the first byte for byte.
    const std::wstring again = Wide(dir.file("again.xml"));
    // Writing the records that were read back must give the same bytes, so repeated load and save
    // cycles do not alter a file.
    ASSERT_TRUE(DVBondInfoHolder::WriteBondFile(L"上海债券", again, back));
    EXPECT_EQ(TestSupport::ReadFile(dir.file("again.xml")), TestSupport::ReadFile(dir.file("SHBond.xml")));
}

TEST(BondInfoXmlWriter, ElementsAndTheirTexts)
{
    BondInfo_t info;
    info.code = L"010107";
    // Rates are written with two decimals: 0.0004 becomes 0.00 and the base rate 3.456 becomes
    // 3.46, as the searches below expect.
    info.couponRate = 0.0004;
    info.baseRate = 3.456;
    // A discount bond is written without a calculation attribute, which is the form the parser
    // reads back as discount. That is why the attribute is among the absent ones below.
    info.calcType = BondInfo_t::CALC_DISCOUNT;
    // Status is treated differently from the other three: an unknown value still writes the
    // attribute, but empty, and the parser reads an empty status as not set.
    info.status = 7;      // no text
    info.market = 5;      // no text: left out
    info.category = 3;    // no text: left out
    info.payType = 9;     // no text: left out
    TestSupport::TempDir dir;
    ASSERT_TRUE(DVBondInfoHolder::WriteBondFile(L"深圳债券", Wide(dir.file("b.xml")), {{SecurityID_t(SZ, "010107"), info}}));
    const std::string xml = TestSupport::ReadFile(dir.file("b.xml"));
    EXPECT_NE(xml.find("<深圳债券>"), std::string::npos);
    EXPECT_NE(xml.find("<债券010107 状态=\"\">"), std::string::npos);
    EXPECT_NE(xml.find("利率=\"0.00\""), std::string::npos);
    EXPECT_NE(xml.find("基础利率=\"3.46\""), std::string::npos);
    for (const char* absent : {"计息方式", "交易所", "债券类别", "付息方式"})
        EXPECT_EQ(xml.find(absent), std::string::npos) << absent;

    // A code that makes no element name is left out, the rest is written.
    BondInfo_t bad = info;
    // A space is not allowed in an XML name, and the code forms part of the element name.
    bad.code = L"a b";
    TestSupport::LogCapture log;
    // Still returns true with one bond left out: a record that cannot be written does not fail the
    // whole file.
    ASSERT_TRUE(DVBondInfoHolder::WriteBondFile(L"上海债券", Wide(dir.file("c.xml")),
                                                {{SecurityID_t(SH, "010107"), info}, {SecurityID_t(SH, "a b"), bad}}));
    EXPECT_EQ(readFile(Wide(dir.file("c.xml"))).size(), 1u);
    // The capture also spans the reading above, so the single line belongs to the refused bond and
    // the remaining one was read without complaint.
    EXPECT_EQ(log.Lines().size(), 1u);
}

// The deposit rates of a base interest file by term, read as the tax rate is.
class DepositRates final : public MetaXMLParser
{
public:
    explicit DepositRates(const std::wstring& path) : MetaXMLParser(path, true) {}
    double Rate(const wchar_t* term) const
    {
        // A missing term returns -1, which matches none of the expected rates, so an absent
        // element cannot pass for a rate of zero.
        const Element* element = GetChildElement(m_rootElement, std::wstring(term));
        if (element == nullptr)
            return -1;
        return CommonFunction::WStrToDouble(XMLChToWide(element->getAttribute(XMLChText(std::wstring(L"利率")))));
    }
};

// The writer's file, over an older one, reads back through the parser: the
// fixture's values, rates that two decimals would round, and no tax at all.
TEST(BaseInterestXmlWriter, WrittenFilesReadBackThroughTheParser)
{
    struct Row
    {
        const char* what;
        // Sized by the writer's term list, so that rates[i] always belongs to DEPOSIT_TERMS[i].
        // More values than terms in a row would not compile.
        double rates[std::size(BaseInterestXmlWriter::DEPOSIT_TERMS)];
        double tax;
    };
    // The middle row holds values that need more than two decimals: 3.0625 would come back as 3.06
    // if these rates were written like the bond rates.
    const Row rows[] = {
        {"the fixture's", {0.35, 1.10, 1.30, 1.50, 2.10, 2.75, 2.75}, 0.2},
        {"finer than cents", {0.3, 1.125, 1.35, 1.75, 2.255, 2.75, 3.0625}, 0.125},
        {"no tax", {0, 0, 0, 0, 0, 0, 100}, 0},
    };
    // Confirms that the first row really equals the fixture before that row is used for the round
    // trip.
    const DepositRates fixture(FixtureFolder() + L"/BaseInterest.xml");
    for (std::size_t i = 0; i < std::size(BaseInterestXmlWriter::DEPOSIT_TERMS); ++i)
        EXPECT_DOUBLE_EQ(fixture.Rate(BaseInterestXmlWriter::DEPOSIT_TERMS[i]), rows[0].rates[i]);

    TestSupport::TempDir dir;
    const std::wstring path = Wide(dir.file("BaseInterest.xml"));
    // The older file has a tax rate of 0.9 that no row uses and no deposit rates, so any remnant
    // of it would show in the values read back.
    TestSupport::WriteFile(dir.file("BaseInterest.xml"), "<Base_interest><所得税 税率=\"0.9\"/></Base_interest>");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            // A new writer for each row, as the elements are appended to its document; a reused
            // one would hold the earlier row's elements too. The block ends it before the file is
            // read.
            BaseInterestXmlWriter writer;
            ASSERT_NE(writer.Root(), nullptr);
            // The create calls only return an element; it becomes part of the file when the caller
            // appends it to the root, which must happen before WriteFile.
            for (std::size_t i = 0; i < std::size(row.rates); ++i)
                writer.Root()->appendChild(writer.CreateRateElement(BaseInterestXmlWriter::DEPOSIT_TERMS[i], row.rates[i]));
            writer.Root()->appendChild(writer.CreateTaxElement(row.tax));
            ASSERT_TRUE(writer.WriteFile(path));
        }
        TestSupport::LogCapture log;
        EXPECT_DOUBLE_EQ(BaseInterestXmlParser(path).GetTaxRate(), row.tax);
        // An empty log shows that the rate was really read: the zero of the last row is also what
        // a missing file gives, and other failures log an error.
        EXPECT_TRUE(log.Lines().empty());
        const DepositRates back(path);
        for (std::size_t i = 0; i < std::size(row.rates); ++i)
            EXPECT_DOUBLE_EQ(back.Rate(BaseInterestXmlWriter::DEPOSIT_TERMS[i]), row.rates[i])
                << CommonFunction::WStrToStr(BaseInterestXmlWriter::DEPOSIT_TERMS[i]);
    }
    // The root the parser does not check is the fixture's; no temporary file stays.
    EXPECT_NE(TestSupport::ReadFile(dir.file("BaseInterest.xml")).find("<Base_interest>"), std::string::npos);
    // Counts the folder's entries: after three writes to the same path, only BaseInterest.xml may
    // remain.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);

    // A term that makes no element name is refused, logged.
    BaseInterestXmlWriter writer;
    TestSupport::LogCapture log;
    // The space makes the name invalid. The result is null, so a caller with terms of its own has
    // to check it before appending.
    EXPECT_EQ(writer.CreateRateElement(L"一 年", 1.5), nullptr);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(BaseInterestXmlParser, TaxRate)
{
    TestSupport::TempDir dir;
    // Writes the body inside a root element and returns the path. It runs while the case table is
    // being initialised, so the files exist before the loop starts.
    const auto file = [&](const std::string& name, const std::string& body) {
        TestSupport::WriteFile(dir.file(name), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Base_interest>" + body
                                                   + "</Base_interest>");
        return Wide(dir.file(name));
    };
    struct Case
    {
        const char* what;
        std::wstring path;
        double rate;
        std::size_t errors;
    };
    // A missing file means a rate of 0.0 and no error, while a file that exists but gives no
    // usable rate falls back to the default and logs one. Two tax elements count as unusable too:
    // neither 0.1 nor 0.3 is taken.
    const Case cases[] = {
        {"fixture", FixtureFolder() + L"/BaseInterest.xml", 0.2, 0},
        {"another rate", file("a.xml", "<一年 利率=\"1.5\"/><所得税 税率=\"0.05\"/>"), 0.05, 0},
        {"no file", Wide(dir.file("missing.xml")), 0.0, 0},
        {"not a number", file("b.xml", "<所得税 税率=\"二成\"/>"), BaseInterestXmlParser::DEFAULT_TAX_RATE, 1},
        {"no attribute", file("c.xml", "<所得税/>"), BaseInterestXmlParser::DEFAULT_TAX_RATE, 1},
        {"no element", file("d.xml", "<一年 利率=\"1.5\"/>"), BaseInterestXmlParser::DEFAULT_TAX_RATE, 1},
        {"two elements", file("e.xml", "<所得税 税率=\"0.1\"/><所得税 税率=\"0.3\"/>"),
         BaseInterestXmlParser::DEFAULT_TAX_RATE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::LogCapture log;
        EXPECT_DOUBLE_EQ(BaseInterestXmlParser(c.path).GetTaxRate(), c.rate);
        const auto errors = log.Starting("Parse base interest file ");
        // Stops the test on a wrong count, so errors[0] below exists whenever an error was
        // expected.
        ASSERT_EQ(errors.size(), c.errors);
        if (c.errors != 0) {
            EXPECT_EQ(errors[0].level, 3u);
        }
    }
}

} // namespace

} // namespace DVBondInfoXml_test
