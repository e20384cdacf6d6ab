/*
 * Translates bond records to and from the elements of the bond files, and deposit and tax rates to
 * and from the base interest file. The writers only create elements inside their own document; the
 * caller must append them and then write the file. Both directions share the same text tables and
 * attribute names, textOf serving the writers and valueOf the reader, so a changed text also
 * changes what can be read from existing files. On reading, an unknown enumeration text costs a
 * warning and keeps the default, whereas a missing group element or a malformed number drops the
 * whole bond.
 */
#include "DVBondInfoXml.h"

#include <charconv>

#include <xercesc/dom/DOM.hpp>

#include "CommonFunction.h"
#include "ELException.h"
#include "ProgramStatics.h"

XERCES_CPP_NAMESPACE_USE

namespace {

constexpr std::string_view LogTag = "BondInfoXmlParser";

// One row of a translation table: a constant of the program and the exact text that stands for it
// in the file.
struct EnumText
{
    int value;
    const wchar_t* text;
};

constexpr EnumText MARKET_TEXTS[] = {{SH, L"上海证券交易所"}, {SZ, L"深圳证券交易所"}};
constexpr EnumText CATEGORY_TEXTS[] = {{BondInfo_t::CATEGORY_GOVERNMENT, L"国债"},
                                       {BondInfo_t::CATEGORY_CORPORATE, L"企债"}};
constexpr EnumText STATUS_TEXTS[] = {{BondInfo_t::STATUS_NORMAL, L"正常"},
                                     {BondInfo_t::STATUS_AUTO, L"自动设置"},
                                     {BondInfo_t::STATUS_NOT_SET, L"未设置"},
                                     {BondInfo_t::STATUS_NOT_FOLLOWED, L"不关注"},
                                     {BondInfo_t::STATUS_DELISTED, L"已退市"}};
constexpr EnumText CALC_TEXTS[] = {{BondInfo_t::CALC_FIXED, L"固定利率"}, {BondInfo_t::CALC_FLOATING, L"浮动利率"}};
constexpr EnumText PAY_TEXTS[] = {{BondInfo_t::PAY_HALF_YEAR, L"每半年付息一次"},
                                  {BondInfo_t::PAY_YEARLY, L"每年付息一次"},
                                  {BondInfo_t::PAY_AT_MATURITY, L"到期一次还本付息"}};

// Put before the code because an XML name cannot begin with a digit: code 010107 becomes the
// element 债券010107.
constexpr wchar_t BOND_ELEMENT_PREFIX[] = L"债券";
constexpr wchar_t TRADE_ELEMENT[] = L"交易信息";
constexpr wchar_t RATE_ELEMENT[] = L"利率信息";
constexpr wchar_t TIME_ELEMENT[] = L"时间信息";
constexpr wchar_t STATUS_ATTR[] = L"状态";
constexpr wchar_t NAME_ATTR[] = L"债券名称";
constexpr wchar_t SHORT_NAME_ATTR[] = L"债券简称";
constexpr wchar_t CODE_ATTR[] = L"债券代码";
constexpr wchar_t MARKET_ATTR[] = L"交易所";
constexpr wchar_t CATEGORY_ATTR[] = L"债券类别";
constexpr wchar_t ISSUE_PRICE_ATTR[] = L"发行价";
constexpr wchar_t ISSUE_QUANTITY_ATTR[] = L"发行量";
constexpr wchar_t REDEMPTION_ATTR[] = L"到期兑付金额";
constexpr wchar_t COUPON_ATTR[] = L"利率";
constexpr wchar_t BASE_RATE_ATTR[] = L"基础利率";
constexpr wchar_t CALC_ATTR[] = L"计息方式";
constexpr wchar_t PAY_ATTR[] = L"付息方式";
constexpr wchar_t ISSUE_DATE_ATTR[] = L"发行日";
constexpr wchar_t LISTING_DATE_ATTR[] = L"上市日";
constexpr wchar_t MATURITY_DATE_ATTR[] = L"到期日";

constexpr wchar_t BASE_INTEREST_ROOT[] = L"Base_interest";
// Same text as COUPON_ATTR but on a different element, that of a deposit term in the base interest
// file.
constexpr wchar_t DEPOSIT_RATE_ATTR[] = L"利率";
constexpr wchar_t TAX_ELEMENT[] = L"所得税";
constexpr wchar_t TAX_ATTR[] = L"税率";

// Gives null for a value without a row; callers must test it, and either omit the attribute or
// write an empty one.
template <std::size_t N>
const wchar_t* textOf(const EnumText (&table)[N], int value)
{
    for (const EnumText& e : table)
        if (e.value == value)
            return e.text;
    return nullptr;
}

// Compares the whole text exactly. Without a match value stays untouched, which is how ReadBond
// keeps the default of a field it cannot interpret.
template <std::size_t N>
bool valueOf(const EnumText (&table)[N], const std::wstring& text, int& value)
{
    for (const EnumText& e : table)
        if (text == e.text) {
            value = e.value;
            return true;
        }
    return false;
}

// A missing attribute and an empty one both come back as an empty string, so callers cannot tell
// them apart.
std::wstring attribute(const DOMElement* element, const wchar_t* name)
{
    return XMLChToWide(element->getAttribute(XMLChText(std::wstring(name))));
}

// The XMLChText temporaries live until the call has returned, so the converted strings stay valid
// while the DOM reads them.
void setAttribute(DOMElement* element, const wchar_t* name, const std::wstring& value)
{
    element->setAttribute(XMLChText(std::wstring(name)), XMLChText(value));
}

std::string narrowText(const std::wstring& text) { return CommonFunction::WStrToStr(text); }

// The shortest decimal text without exponent that names the same double: the
// reader takes digits and one point only.
std::wstring decimalText(double value)
{
    // Fixed notation can be long: the largest doubles have 309 digits, and 5e-324 takes 326
    // characters, "0." and 324 decimals. 400 leaves room for the sign as well.
    char text[400];
    const std::to_chars_result end = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed);
    return end.ec == std::errc() ? std::wstring(text, end.ptr) : std::wstring();
}

// The first child of that name; null when there is none.
const DOMElement* firstChild(const DOMElement* parent, const wchar_t* name)
{
    MetaXMLParser::ElementList found;
    MetaXMLParser::GetChildElementsByName(parent, std::wstring(name), found);
    // A repeated element is no error here: the front of the list is taken and the others are
    // ignored.
    return found.empty() ? nullptr : found.front();
}

} // namespace

// The flag separates the two uses of the base class: false with a root name for the writers, true
// with a file name for the parsers.
BondInfoXmlWriter::BondInfoXmlWriter(const wchar_t* rootName) : MetaXMLParser(rootName, false) {}

// Returns an element that is not yet linked into the tree, or null when there is no document or
// the code cannot be part of a name. The three group elements are created separately and must be
// appended to this one, since ReadBond rejects a bond that lacks any of them.
MetaXMLParser::Element* BondInfoXmlWriter::CreateBondElement(const BondInfo_t& info)
{
    if (m_document == nullptr)
        return nullptr;
    DOMElement* element = nullptr;
    try {
        element = m_document->createElement(XMLChText(BOND_ELEMENT_PREFIX + info.code));
    } catch (const DOMException&) {
        // A code that is no part of an XML name cannot be stored under it.
        constexpr std::string_view LogTag = "BondInfoXmlWriter";
        ELLOG_ERROR("Bond code " << narrowText(info.code) << " makes no element name, bond not written");
        return nullptr;
    }
    // A status without a row is written as an empty text, which ReadBond accepts without a warning
    // and leaves at the default.
    const wchar_t* status = textOf(STATUS_TEXTS, info.status);
    setAttribute(element, STATUS_ATTR, status ? status : L"");
    return element;
}

MetaXMLParser::Element* BondInfoXmlWriter::CreateTradeElement(const BondInfo_t& info)
{
    if (m_document == nullptr)
        return nullptr;
    DOMElement* element = m_document->createElement(XMLChText(std::wstring(TRADE_ELEMENT)));
    setAttribute(element, NAME_ATTR, info.name);
    setAttribute(element, SHORT_NAME_ATTR, info.shortName);
    // The code is stored twice, in the element name and here; ReadBond takes it from this
    // attribute alone.
    setAttribute(element, CODE_ATTR, info.code);
    // Without a row the attribute is omitted, and the reader then silently keeps the default
    // market, which is part of the bond's key.
    if (const wchar_t* market = textOf(MARKET_TEXTS, info.market))
        setAttribute(element, MARKET_ATTR, market);
    return element;
}

MetaXMLParser::Element* BondInfoXmlWriter::CreateRateElement(const BondInfo_t& info)
{
    if (m_document == nullptr)
        return nullptr;
    DOMElement* element = m_document->createElement(XMLChText(std::wstring(RATE_ELEMENT)));
    if (const wchar_t* category = textOf(CATEGORY_TEXTS, info.category))
        setAttribute(element, CATEGORY_ATTR, category);
    // These five numbers must stay readable for WStrToDouble: a single one that it refuses makes
    // ReadBond skip the bond.
    setAttribute(element, ISSUE_PRICE_ATTR, CommonFunction::DoubleToWStr2(info.issuePrice));
    setAttribute(element, ISSUE_QUANTITY_ATTR, CommonFunction::DoubleToWStr2(info.issueQuantity));
    setAttribute(element, REDEMPTION_ATTR, CommonFunction::DoubleToWStr2(info.redemptionAmount));
    setAttribute(element, COUPON_ATTR, CommonFunction::DoubleToWStr2(info.couponRate));
    setAttribute(element, BASE_RATE_ATTR, CommonFunction::DoubleToWStr2(info.baseRate));
    // A discount bond has no text: the missing attribute is its mark.
    if (const wchar_t* calc = textOf(CALC_TEXTS, info.calcType))
        setAttribute(element, CALC_ATTR, calc);
    // An omitted pay type is read back as the default of BondInfo_t, without a warning.
    if (const wchar_t* pay = textOf(PAY_TEXTS, info.payType))
        setAttribute(element, PAY_ATTR, pay);
    return element;
}

MetaXMLParser::Element* BondInfoXmlWriter::CreateTimeElement(const BondInfo_t& info)
{
    if (m_document == nullptr)
        return nullptr;
    DOMElement* element = m_document->createElement(XMLChText(std::wstring(TIME_ELEMENT)));
    // Dates are stored as the text they are held in; neither this method nor ReadBond checks their
    // form.
    setAttribute(element, ISSUE_DATE_ATTR, info.issueDate);
    setAttribute(element, LISTING_DATE_ATTR, info.listingDate);
    setAttribute(element, MATURITY_DATE_ATTR, info.maturityDate);
    return element;
}

BaseInterestXmlWriter::BaseInterestXmlWriter() : MetaXMLParser(BASE_INTEREST_ROOT, false) {}

// The term itself becomes the element name, so a term that is not a valid XML name is logged and
// yields null. The caller must test for that before appending.
MetaXMLParser::Element* BaseInterestXmlWriter::CreateRateElement(const std::wstring& term, double percentPerYear)
{
    if (m_document == nullptr)
        return nullptr;
    DOMElement* element = nullptr;
    try {
        element = m_document->createElement(XMLChText(term));
    } catch (const DOMException&) {
        constexpr std::string_view LogTag = "BaseInterestXmlWriter";
        ELLOG_ERROR("Deposit term " << narrowText(term) << " makes no element name, rate not written");
        return nullptr;
    }
    setAttribute(element, DEPOSIT_RATE_ATTR, decimalText(percentPerYear));
    return element;
}

MetaXMLParser::Element* BaseInterestXmlWriter::CreateTaxElement(double taxRate)
{
    if (m_document == nullptr)
        return nullptr;
    DOMElement* element = m_document->createElement(XMLChText(std::wstring(TAX_ELEMENT)));
    // Written without exponent so that GetTaxRate can read it back: 0.2 gives "0.2", and 0.0000001
    // is not shortened to 1e-7.
    setAttribute(element, TAX_ATTR, decimalText(taxRate));
    return element;
}

// The tax rate is not part of the bond files; it is handed in and given to each corporate bond as
// it is read.
BondInfoXmlParser::BondInfoXmlParser(const wchar_t* fileName, double taxRate)
    : MetaXMLParser(fileName, true), m_taxRate(taxRate)
{
}

void BondInfoXmlParser::GetBondInfos(std::map<SecurityID_t, BondInfo_t>& bonds)
{
    // Without a root element the method leaves before the clear, so the caller's map keeps its
    // content; otherwise the file replaces it.
    if (m_rootElement == nullptr)
        return;
    bonds.clear();
    ElementList elements;
    GetChildElements(m_rootElement, elements);
    for (const Element* element : elements) {
        // Every element starts from the defaults: nothing of the bond before
        // it may leak into a bond whose attribute is missing.
        BondInfo_t info;
        // The key is made while info is still whole, since std::move is only a cast and the record
        // is moved inside emplace. If two elements give the same key, the first one stays.
        if (ReadBond(element, info))
            bonds.emplace(BondInfoToSecurityID(info), std::move(info));
    }
}

// Fills info from one bond element and returns false when the bond must be dropped. By then info
// may be partly filled, so the caller must discard it.
bool BondInfoXmlParser::ReadBond(const Element* element, BondInfo_t& info) const
{
    const std::string where = " in bond file " + narrowText(m_fileName) + ", element "
                              + narrowText(XMLChToWide(element->getTagName()));
    const std::wstring status = attribute(element, STATUS_ATTR);
    if (!status.empty() && !valueOf(STATUS_TEXTS, status, info.status))
        ELLOG_WARN("Unknown status " << narrowText(status) << where << ", taken as not set");

    const Element* trade = firstChild(element, TRADE_ELEMENT);
    const Element* rate = firstChild(element, RATE_ELEMENT);
    const Element* time = firstChild(element, TIME_ELEMENT);
    // The message names the first missing group in the order trade, rate, time, even if several
    // are missing.
    if (trade == nullptr || rate == nullptr || time == nullptr) {
        ELLOG_ERROR("Bond skipped" << where << ": it lacks " << narrowText(trade == nullptr ? TRADE_ELEMENT
                                                                      : rate == nullptr ? RATE_ELEMENT
                                                                                        : TIME_ELEMENT));
        return false;
    }

    info.name = attribute(trade, NAME_ATTR);
    info.code = attribute(trade, CODE_ATTR);
    info.shortName = attribute(trade, SHORT_NAME_ATTR);
    const std::wstring market = attribute(trade, MARKET_ATTR);
    // valueOf runs first because it stores the market; the test for an empty text only decides
    // whether a warning is due.
    if (!valueOf(MARKET_TEXTS, market, info.market) && !market.empty())
        ELLOG_WARN("Unknown exchange " << narrowText(market) << where);

    const std::wstring category = attribute(rate, CATEGORY_ATTR);
    // The tax rate follows from the category: with m_taxRate 0.2 a corporate bond gets 0.2 and a
    // government bond 0.0. If the category is missing or unknown, both fields keep their defaults.
    if (valueOf(CATEGORY_TEXTS, category, info.category))
        info.taxRate = info.category == BondInfo_t::CATEGORY_CORPORATE ? m_taxRate : 0.0;
    else if (!category.empty())
        ELLOG_WARN("Unknown bond category " << narrowText(category) << where);

    // Pairs an attribute with the member of info it fills, so that the five numbers share one
    // conversion and one error path.
    struct NumberField
    {
        const wchar_t* attribute;
        double* value;
    };
    const NumberField numbers[] = {{ISSUE_PRICE_ATTR, &info.issuePrice},
                                   {ISSUE_QUANTITY_ATTR, &info.issueQuantity},
                                   {REDEMPTION_ATTR, &info.redemptionAmount},
                                   {COUPON_ATTR, &info.couponRate},
                                   {BASE_RATE_ATTR, &info.baseRate}};
    for (const NumberField& field : numbers) {
        const std::wstring text = attribute(rate, field.attribute);
        try {
            *field.value = CommonFunction::WStrToDouble(text);
        } catch (const ELException&) {
            ELLOG_ERROR("Bond skipped" << where << ": " << narrowText(field.attribute) << " \"" << narrowText(text)
                                       << "\" is not a number");
            return false;
        }
    }

    const std::wstring calc = attribute(rate, CALC_ATTR);
    // Counterpart of the omission in CreateRateElement. Since textOf gives null for any value
    // outside the table, every such calcType comes back as CALC_DISCOUNT.
    if (calc.empty())
        info.calcType = BondInfo_t::CALC_DISCOUNT;
    else if (!valueOf(CALC_TEXTS, calc, info.calcType))
        ELLOG_WARN("Unknown interest calculation " << narrowText(calc) << where);
    const std::wstring pay = attribute(rate, PAY_ATTR);
    if (!valueOf(PAY_TEXTS, pay, info.payType) && !pay.empty())
        ELLOG_WARN("Unknown payment type " << narrowText(pay) << where);

    info.issueDate = attribute(time, ISSUE_DATE_ATTR);
    info.listingDate = attribute(time, LISTING_DATE_ATTR);
    info.maturityDate = attribute(time, MATURITY_DATE_ATTR);
    return true;
}

BaseInterestXmlParser::BaseInterestXmlParser(const std::wstring& fileName) : MetaXMLParser(fileName, true) {}

// Has three outcomes: 0.0 when there is no root element, the stored rate when it can be read, and
// DEFAULT_TAX_RATE when the file is there but its tax entry is missing or not a number.
double BaseInterestXmlParser::GetTaxRate() const
{
    if (m_rootElement == nullptr)
        return 0.0;
    const Element* tax = GetChildElement(m_rootElement, std::wstring(TAX_ELEMENT));
    try {
        // Thrown only to reach the handler below, so that a missing element and an unreadable
        // number share one log message and one fallback.
        if (tax == nullptr)
            throw ELException("BaseInterestXmlParser", "GetTaxRate", narrowText(m_fileName), 0,
                              "No single element " + narrowText(TAX_ELEMENT));
        return CommonFunction::WStrToDouble(attribute(tax, TAX_ATTR));
    } catch (const ELException& e) {
        // A rate of -1 would raise every corporate coupon: take the usual rate.
        constexpr std::string_view LogTag = "BaseInterestXmlParser";
        ELLOG_ERROR("Parse base interest file " << narrowText(m_fileName) << " get tax rate failed!\n"
                                                << e << "Tax rate " << DEFAULT_TAX_RATE << " is used");
        return DEFAULT_TAX_RATE;
    }
}
