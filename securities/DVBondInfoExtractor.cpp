/*
 * Recognises the data of a bond in its F10 text with regular expressions. The constructor loads
 * the pattern lists of the fields from an XML file; the other methods only read them. Extract
 * picks the text by its title and hands it to Recognise, which tries the patterns on each line,
 * writes hits straight into the caller's BondInfo_t and then derives what the text left out. The
 * returned flags tell what was found or derived; a bare FLAG_EXAMINED means no result, although
 * fields of the record may have changed by then.
 */
#include "DVBondInfoExtractor.h"

#include <cstdint>
#include <exception>
#include <vector>

#include <boost/regex.hpp>
#include <xercesc/dom/DOM.hpp>

#include "CommonFunction.h"
#include "DVSecurity.h"
#include "ELException.h"
#include "ProgramStatics.h"
#include "TimeUtil.h"

XERCES_CPP_NAMESPACE_USE

namespace {

constexpr std::string_view LogTag = "DVBondInfoExtractor";

constexpr wchar_t PATTERN_TAG_PART[] = L"Pattern";
constexpr wchar_t REGEX_ATTR[] = L"regex";
constexpr wchar_t LINE_END = L'\r';
constexpr double YUAN_PER_QUANTITY_UNIT = 100000000.0;  // issue quantities are in 100 million yuan
constexpr int64_t MAX_MATURITY_YEAR = 9999;  // a date of the files has four year digits

std::string narrow(const std::wstring& text) { return CommonFunction::WStrToStr(text); }

// A single 3 becomes 03; other lengths, the empty text included, pass unchanged.
std::wstring twoDigits(const std::wstring& text) { return text.size() == 1 ? L"0" + text : text; }

std::wstring twoDigits(int value) { return twoDigits(CommonFunction::IntToWStr(value)); }

// A captured number; one that does not read is logged under the step's name
// and leaves the value as it was.
template <class T>
bool readNumber(const std::wstring& text, T (*parse)(const std::wstring&), const char* step, T& value)
{
    // On false the caller leaves its have-flag alone, so a number read from an earlier line still
    // stands.
    try {
        value = parse(text);
        return true;
    } catch (const ELException& e) {
        ELLOG_ERROR(step << "\n" << e);
        return false;
    }
}

} // namespace

DVBondCapturePatternParser::DVBondCapturePatternParser(const wchar_t* fileName) : MetaXMLParser(fileName, true) {}

void DVBondCapturePatternParser::GetPatterns(std::list<std::wstring>& patterns, const std::wstring& fieldName)
{
    constexpr std::string_view LogTag = "DVBondCapturePatternParser";
    // Cleared before the checks, so a file that did not load leaves an empty list, which Match
    // answers with false.
    patterns.clear();
    if (m_rootElement == nullptr) {
        ELLOG_ERROR("Parser extractor config file " << narrow(m_fileName) << " failed!");
        return;
    }
    const Element* field = GetChildElement(m_rootElement, fieldName);
    if (field == nullptr)
        ELLOG_WARN("No element for " << narrow(fieldName) << "!");
    ElementList children;
    GetChildElements(field, children);
    if (children.empty())
        ELLOG_WARN("Element " << narrow(fieldName) << " has no pattern!");
    for (const Element* child : children) {
        // Any child whose tag contains Pattern counts, so numbered tags work too.
        if (XMLChToWide(child->getTagName()).find(PATTERN_TAG_PART) != std::wstring::npos)
            patterns.push_back(XMLChToWide(child->getAttribute(XMLChText(std::wstring(REGEX_ATTR)))));
    }
}

// The order must follow the field numbers: the constructor uses one index for both the name and
// the pattern list.
const std::array<const wchar_t*, DVBondInfoExtractor::FIELD_COUNT> DVBondInfoExtractor::FIELD_NAMES = {
    L"Title",        L"Name",          L"ShortName",    L"PublishDate",   L"OnMarketDate", L"OffMarketDate",
    L"PublishQuantity", L"PublishPrice", L"IRCalType",  L"IRRate",        L"PayRate",      L"Date_Year",
    L"Date_Month",   L"Date_Day",      L"IRDiff",       L"Duration",      L"IRC_Static",   L"IRC_Dynamic",
    L"IRC_Discount", L"PayRate_HalfY", L"PayRate_OneY", L"PayRate_ByEnd"};

DVBondInfoExtractor::DVBondInfoExtractor(const std::wstring& patternFile)
{
    DVBondCapturePatternParser parser(patternFile.c_str());
    for (int field = 0; field < FIELD_COUNT; ++field) {
        // Issue prices are not recognised: their list stays empty.
        if (field != PublishPrice)
            parser.GetPatterns(m_patterns[field], FIELD_NAMES[field]);
    }
}

bool DVBondInfoExtractor::Match(const std::wstring& text, const std::list<std::wstring>& patterns,
                                std::wstring& captured) const
{
    if (text.empty() || patterns.empty())
        return false;
    for (const std::wstring& pattern : patterns) {
        try {
            const boost::wregex expression(pattern);
            boost::wsmatch match;
            // regex_match needs the pattern to cover the whole text, for a line including its
            // closing carriage return. The first pattern that fits wins.
            if (boost::regex_match(text, match, expression)) {
                // A pattern without a group leaves the shared text as it was.
                if (match.size() > 1)
                    captured = match[1].str();
                return true;
            }
        } catch (const std::exception&) {
            // An invalid pattern (or one too costly to match) ends the list.
            return false;
        }
    }
    return false;
}

int DVBondInfoExtractor::Extract(const DVSecurity* bond, BondInfo_t& info) const
{
    if (bond == nullptr)
        return 0;
    std::list<F10Item> items;
    bond->GetF10Items(items);
    std::wstring scratch;
    // The first item whose title fits decides, even when its text is empty; later items are not
    // tried. A result of 0 means that no title fitted or there was no bond.
    for (const F10Item& item : items) {
        if (!Match(item.title, m_patterns[Title], scratch))
            continue;
        const std::wstring text = bond->GetF10Text(item);
        return text.empty() ? FLAG_EXAMINED : Recognise(text, info);
    }
    return 0;
}

bool DVBondInfoExtractor::MatchDate(const std::wstring& part, std::wstring& date) const
{
    std::wstring year;
    std::wstring month;
    std::wstring day;
    if (!Match(part, m_patterns[Date_Year], year) || !Match(part, m_patterns[Date_Month], month)
        || !Match(part, m_patterns[Date_Day], day))
        return false;
    // Year 2008, month 3 and day 5 become 20080305. The date is written only when all three parts
    // fit, and whether the result is a real date is not checked here.
    date = year + twoDigits(month) + twoDigits(day);
    return true;
}

int DVBondInfoExtractor::Recognise(const std::wstring& text, BondInfo_t& info) const
{
    if (text.empty())
        return FLAG_EXAMINED;
    // A line runs up to and including its carriage return; what follows the
    // last one is not a whole line and is not examined.
    std::vector<std::wstring> lines;
    // A line feed after a carriage return becomes the first character of the next line, so the
    // patterns have to allow for it.
    for (std::size_t start = 0, end; (end = text.find(LINE_END, start)) != std::wstring::npos; start = end + 1)
        lines.push_back(text.substr(start, end + 1 - start));

    int flags = FLAG_EXAMINED;
    std::wstring captured;  // shared by every step, as the patterns expect
    bool haveRate = false;
    bool haveSpread = false;
    bool haveDuration = false;
    double rate = 0;
    double spread = 0;
    int duration = 0;
    std::wstring date;
    std::wstring scratch;

    // Each step is tried on each line, so one line may fill several fields, and a later match
    // replaces an earlier one.
    for (const std::wstring& line : lines) {
        if (Match(line, m_patterns[Name], captured)) {
            info.name = captured;
            flags |= FLAG_NAME;
        }
        if (Match(line, m_patterns[ShortName], captured)) {
            info.shortName = captured;
            flags |= FLAG_SHORT_NAME;
        }
        if (Match(line, m_patterns[PublishDate], captured) && MatchDate(captured, date)) {
            info.issueDate = date;
            flags |= FLAG_ISSUE_DATE;
        }
        if (Match(line, m_patterns[OnMarketDate], captured) && MatchDate(captured, date)) {
            info.listingDate = date;
            flags |= FLAG_LISTING_DATE;
        }
        if (Match(line, m_patterns[OffMarketDate], captured) && MatchDate(captured, date)) {
            info.maturityDate = date;
            flags |= FLAG_MATURITY_DATE;
        }
        double yuan = 0;
        // A captured 2000000000 becomes 20. No flag reports this field.
        if (Match(line, m_patterns[PublishQuantity], captured)
            && readNumber(captured, CommonFunction::WStrToDouble, "Recognizing publish quantity ", yuan))
            info.issueQuantity = yuan / YUAN_PER_QUANTITY_UNIT;
        if (Match(line, m_patterns[IRCalType], captured)) {
            scratch = captured;
            // The inner patterns write to scratch so that captured keeps its text for the later
            // steps.
            if (Match(captured, m_patterns[IRC_Static], scratch))
                info.calcType = BondInfo_t::CALC_FIXED;
            else if (Match(captured, m_patterns[IRC_Dynamic], scratch))
                info.calcType = BondInfo_t::CALC_FLOATING;
            else if (Match(captured, m_patterns[IRC_Discount], scratch))
                info.calcType = BondInfo_t::CALC_DISCOUNT;
            // Set even when none of the three inner patterns fits; calcType then keeps its earlier
            // value.
            flags |= FLAG_CALC_TYPE;
        }
        if (Match(line, m_patterns[IRRate], captured)
            && readNumber(captured, CommonFunction::WStrToDouble, "Recognizing interest rate ", rate))
            haveRate = true;
        if (Match(line, m_patterns[PayRate], captured)) {
            scratch = captured;
            if (Match(captured, m_patterns[PayRate_HalfY], scratch))
                info.payType = BondInfo_t::PAY_HALF_YEAR;
            else if (Match(captured, m_patterns[PayRate_OneY], scratch))
                info.payType = BondInfo_t::PAY_YEARLY;
            else if (Match(captured, m_patterns[PayRate_ByEnd], scratch))
                info.payType = BondInfo_t::PAY_AT_MATURITY;
            flags |= FLAG_PAY_TYPE;
        }
        if (Match(line, m_patterns[IRDiff], captured)
            && readNumber(captured, CommonFunction::WStrToDouble, "Recognizing interest rate dif", spread))
            haveSpread = true;
        if (Match(line, m_patterns[Duration], captured)
            && readNumber(captured, CommonFunction::WStrToINT, "Recognizing bond duration", duration))
            haveDuration = true;
    }

    // A rate and a spread exclude each other, which is why both wait in locals until all lines are
    // read.
    if (haveRate && haveSpread) {
        ELLOG_ERROR("Interest rate and interest dif rate both recognized!");
        return FLAG_EXAMINED;
    }
    if (haveRate || haveSpread) {
        // A spread is stored in couponRate too: DVBond::Coupon adds it to baseRate for a floating
        // bond, and baseRate is not set here. A calculation type named in the text takes
        // precedence over the one derived from the number.
        info.couponRate = haveRate ? rate : spread;
        flags |= FLAG_COUPON_RATE;
        if (!(flags & FLAG_CALC_TYPE)) {
            info.calcType = haveRate ? BondInfo_t::CALC_FIXED : BondInfo_t::CALC_FLOATING;
            flags |= FLAG_CALC_TYPE;
        }
    } else {
        // With neither number the bond counts as a discount bond, even if a line named another
        // type.
        info.calcType = BondInfo_t::CALC_DISCOUNT;
        info.couponRate = 0.0;
        flags |= FLAG_COUPON_RATE;
        if (!(flags & FLAG_PAY_TYPE)) {
            info.payType = BondInfo_t::PAY_AT_MATURITY;
            flags |= FLAG_PAY_TYPE;
        }
    }

    if (!(flags & FLAG_MATURITY_DATE) && haveDuration) {
        // Only a real date gives a maturity; a year plus "-1" would not, nor
        // a term that ends before the issue or after the year 9999 (the sum
        // taken in 64 bits, so a term near 2^31 cannot wrap).
        if (!IsBondDate(info.issueDate)) {
            ELLOG_WARN("No maturity date from the duration: issue date \"" << narrow(info.issueDate)
                                                                          << "\" is not a date");
        } else {
            const std::string issue = narrow(info.issueDate);
            // Issue 20080305 with a term of 5 gives 20130305. Issue 20080229 would give 20130229,
            // which is no date, so the maturity stays as it was.
            const int64_t year = int64_t{TimeUtil::DateYear(issue)} + duration;
            // A negative term or a year that is too late yields an empty text, so IsBondDate below
            // rejects it together with the impossible days.
            const std::wstring maturity =
                duration >= 0 && year <= MAX_MATURITY_YEAR
                    ? CommonFunction::IntToWStr(static_cast<int>(year)) + twoDigits(TimeUtil::DateMonth(issue))
                          + twoDigits(TimeUtil::DateDay(issue))
                    : std::wstring();
            if (IsBondDate(maturity)) {
                info.maturityDate = maturity;
                flags |= FLAG_MATURITY_DATE;
            } else {
                ELLOG_WARN("No maturity date from the duration: a term of " << duration << " years from "
                                                                             << issue << " is no date");
            }
        }
    }

    const bool haveName = flags & FLAG_NAME;
    const bool haveShortName = flags & FLAG_SHORT_NAME;
    // Either name stands in for the other; with neither, everything recognised so far is reported
    // as no result.
    if (haveShortName && !haveName) {
        info.name = info.shortName;
        flags |= FLAG_NAME;
    } else if (!haveShortName && !haveName) {
        ELLOG_ERROR("Neither short name nor name recognized!");
        return FLAG_EXAMINED;
    } else if (haveName && !haveShortName) {
        info.shortName = info.name;
        flags |= FLAG_SHORT_NAME;
    }

    // Filled without FLAG_LISTING_DATE, so the flags still tell a date found in the text from this
    // one.
    if (info.listingDate.empty())
        info.listingDate = info.issueDate;
    return flags;
}
