// The bond recogniser on fuzzed F10 texts. The texts come from the server in
// code page 936, so the input is converted as the program converts them and
// set as the overview of a bond. The first byte: bit 0 gives the overview a
// title no pattern takes, bit 1 reads the pattern file from the input too
// (the pattern file, "\n--\n", the text) instead of the fixture's. A title
// that no pattern takes is not examined; any other text gives only known
// flags, and a maturity derived or captured is all digits. Every pattern is
// compiled for every line it tries, so the text is capped at the size of a
// long overview.

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CodePage.h"
#include "DVBond.h"
#include "DVBondInfoExtractor.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "GeneralInfo.h"
#include "MetaXMLParser.h"

namespace {

using DVFuzz::Check;
using E = DVBondInfoExtractor;

const XMLLibraryScope g_bondExtractorXmlLibrary;

constexpr std::size_t MAX_TEXT_BYTES = 1024;

const E& fixtureExtractor()
{
    static const E extractor(
        CodePage::UTF8ToWide(DVFuzz::SourceFile("tests/fixtures/bonds/BondDB/BondInfoCapturePattern.xml")));
    return extractor;
}

constexpr int KNOWN_FLAGS = E::FLAG_EXAMINED | E::FLAG_NAME | E::FLAG_SHORT_NAME | E::FLAG_ISSUE_DATE
                            | E::FLAG_LISTING_DATE | E::FLAG_MATURITY_DATE | E::FLAG_CALC_TYPE
                            | E::FLAG_COUPON_RATE | E::FLAG_PAY_TYPE;

std::unique_ptr<DVBond> bondWithOverview(const std::wstring& title, const std::wstring& text)
{
    GeneralInfo general;
    general.market = SH;
    general.kind = GOVBOND;
    general.code = "010107";
    auto bond = std::make_unique<DVBond>(general, BondInfo_t());
    F10Item item;
    item.title = title;
    item.fileName = "010107.txt";
    bond->SetF10List({item});
    bond->SetF10Text(item, text);
    return bond;
}

} // namespace

DV_FUZZ_TARGET(bond_extractor)
{
    if (size < 1)
        return 0;
    const bool otherTitle = (data[0] & 1) != 0;
    const bool ownPatterns = (data[0] & 2) != 0;
    std::string text = DVFuzz::Bytes(data + 1, size - 1);
    std::unique_ptr<E> own;
    if (ownPatterns) {
        const std::vector<std::string> parts = DVFuzz::Split(text, "\n--\n");
        if (parts.size() < 2)
            return 0;
        DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
        scratch.Clear();
        own = std::make_unique<E>(CodePage::UTF8ToWide(scratch.Write("BondInfoCapturePattern.xml", parts[0])));
        text = parts[1];
    }
    if (text.size() > MAX_TEXT_BYTES)
        return 0;
    const E& extractor = own ? *own : fixtureExtractor();
    // The title as the fixture's patterns take it or leave it.
    const std::wstring title = otherTitle ? L"公司概况" : L"债券概况";
    const std::unique_ptr<DVBond> bond = bondWithOverview(title, CodePage::GBKToWide(text));

    BondInfo_t info;
    const int flags = extractor.Extract(bond.get(), info);
    Check((flags & ~KNOWN_FLAGS) == 0);
    if (!own && otherTitle) {
        Check(flags == 0);
        return 0;
    }
    if (flags == 0)
        return 0;
    Check((flags & E::FLAG_EXAMINED) != 0);
    if (!own && (flags & E::FLAG_MATURITY_DATE) != 0)
        Check(std::all_of(info.maturityDate.begin(), info.maturityDate.end(),
                          [](wchar_t c) { return c >= L'0' && c <= L'9'; }));
    return 0;
}
