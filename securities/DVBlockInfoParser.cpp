/*
 * Finds a security's category from the prefix of its code, and lists predefined blocks with their
 * prefixes, all from one XML file. The constructor collects the loaded categories into m_blocks,
 * which GetKindByCode scans in order without touching the DOM. The block and sub-block queries
 * search the document on each call under m_domMutex: findByName locates an element below the
 * market's own, and collectPrefixes gathers the prefixes of its leaves. Without a root element
 * they give no blocks, and the kind is 0.
 */
#include "DVBlockInfoParser.h"

#include <array>
#include <utility>

#include <xercesc/dom/DOM.hpp>

#include "CodePage.h"
#include "ProgramStatics.h"
#include "SecurityID_t.h"

XERCES_CPP_NAMESPACE_USE

namespace {

constexpr std::string_view LogTag = "DVBlockInfoParser";

const std::wstring SH_ELEMENT = L"上证板块";
const std::wstring SZ_ELEMENT = L"深证板块";
const std::wstring PREFIX_ATTRIBUTE = L"prefix";

// Grouping elements nest a few levels; a deeper file is not one of ours.
constexpr int MAX_DEPTH = 32;

// Number and element name of each category, searched both ways by CategoryName and CategoryNumber.
// No entry is numbered 0, which lets 0 stand for no category.
const std::array<std::pair<int, const wchar_t*>, 17> CATEGORIES = {{
    {1, L"A股"}, {2, L"B股"}, {3, L"创业板"}, {4, L"三板"}, {5, L"中小板"}, {6, L"指数"},
    {7, L"权证"}, {8, L"国债"}, {9, L"企债"}, {10, L"分离交易债"}, {11, L"可转债"}, {12, L"回购"},
    {13, L"质押"}, {14, L"封闭式"}, {15, L"开放式"}, {16, L"创新封闭式"}, {17, L"ETF"},
}};

// Categories loaded at construction, in the order that breaks ties between
// overlapping prefixes.
constexpr std::array<int, 14> SH_LOADED = {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17};
// Neither array holds 13, and the Shanghai one also lacks 3 and 4, so GetKindByCode does not
// return those numbers there; GetPredefinedBlock can still be asked for them.
constexpr std::array<int, 16> SZ_LOADED = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17};

// The named child, else the first hit of the same search in each element child.
MetaXMLParser::Element* findByName(const DOMNode* node, const std::wstring& name, int depth)
{
    // The node is null when marketElement does not know the market type or the file lacks its
    // element.
    if (node == nullptr || depth > MAX_DEPTH)
        return nullptr;
    // A direct child wins over a deeper one, even one inside an earlier sibling.
    if (MetaXMLParser::Element* found = MetaXMLParser::GetChildElement(node, name))
        return found;
    MetaXMLParser::ElementList children;
    MetaXMLParser::GetChildElements(node, children);
    for (const MetaXMLParser::Element* child : children) {
        if (MetaXMLParser::Element* found = findByName(child, name, depth + 1))
            return found;
    }
    return nullptr;
}

void splitPrefixes(const std::string& text, std::list<std::string>& out)
{
    std::size_t start = 0;
    for (std::size_t semicolon = text.find(';'); semicolon != std::string::npos;
         semicolon = text.find(';', start)) {
        out.push_back(text.substr(start, semicolon - start));
        start = semicolon + 1;
    }
    // "600;601" gives 600 from the loop and 601 here. With a closing semicolon start equals the
    // size, and nothing more is added.
    if (start < text.size())
        out.push_back(text.substr(start));
}

void collectPrefixes(const DOMElement* element, std::list<std::string>& out, int depth)
{
    if (depth > MAX_DEPTH) {
        ELLOG_WARN("Predefined blocks nested deeper than " << MAX_DEPTH << " levels ignored");
        return;
    }
    MetaXMLParser::ElementList children;
    MetaXMLParser::GetChildElements(element, children);
    // Prefixes are taken from leaves only: once an element has children, its own attribute is not
    // read.
    if (children.empty()) {
        splitPrefixes(CodePage::WideToGBK(XMLChToWide(element->getAttribute(XMLChText(PREFIX_ATTRIBUTE)))), out);
        return;
    }
    for (const MetaXMLParser::Element* child : children)
        collectPrefixes(child, out, depth + 1);
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::ostream& operator<<(std::ostream& os, const BlockDef& block)
{
    PrintMarket(os, static_cast<int>(block.market));
    PrintKind(os, static_cast<int>(block.kind));
    for (const std::string& prefix : block.prefixes)
        os << prefix;
    return os << ' ';
}

DVBlockInfoParser::DVBlockInfoParser(const std::wstring& filePath) : MetaXMLParser(filePath, true)
{
    if (m_rootElement == nullptr) {
        ELLOG_WARN("No predefined blocks: " << CodePage::WideToGBK(filePath) << " missing or malformed");
        return;
    }
    const auto load = [this](int marketType, const auto& numbers) {
        for (const int number : numbers) {
            BlockDef block;
            GetPredefinedBlock(marketType, number, block);
            // A category the file lacks comes back without prefixes and is dropped here.
            if (!block.prefixes.empty())
                m_blocks.push_back(std::move(block));
        }
    };
    load(MARKET_TYPE_SH, SH_LOADED);
    load(MARKET_TYPE_SZ, SZ_LOADED);
}

DVBlockInfoParser::~DVBlockInfoParser() = default;

std::wstring DVBlockInfoParser::CategoryName(int number)
{
    for (const auto& [n, name] : CATEGORIES)
        if (n == number)
            return name;
    return std::wstring();
}

int DVBlockInfoParser::CategoryNumber(const std::wstring& name)
{
    for (const auto& [n, text] : CATEGORIES)
        if (name == text)
            return n;
    return 0;
}

MetaXMLParser::Element* DVBlockInfoParser::marketElement(int marketType) const
{
    if (marketType == MARKET_TYPE_SH)
        return GetChildElement(m_rootElement, SH_ELEMENT);
    if (marketType == MARKET_TYPE_SZ)
        return GetChildElement(m_rootElement, SZ_ELEMENT);
    return nullptr;
}

void DVBlockInfoParser::GetPredefinedBlock(int marketType, int number, BlockDef& out) const
{
    // Cleared before the early returns, so each of them leaves no prefixes; name, market and kind
    // then keep what the caller had in them.
    out.prefixes.clear();
    if (m_rootElement == nullptr)
        return;
    const std::wstring name = CategoryName(number);
    if (name.empty())
        return;
    std::lock_guard<std::mutex> lock(m_domMutex);
    const DOMElement* category = findByName(marketElement(marketType), name, 0);
    if (category == nullptr)
        return;
    out.name = name;
    out.market = static_cast<uint32_t>(marketType);
    out.kind = static_cast<uint32_t>(number);
    collectPrefixes(category, out.prefixes, 0);
}

int DVBlockInfoParser::GetKindByCode(int market, const std::string& code) const
{
    for (const BlockDef& block : m_blocks) {
        if (block.market != static_cast<uint32_t>(market))
            continue;
        // The first match wins, not the longest: with "60" under category 1 and "600" under 5, the
        // Shanghai code "600000" gives 1. A prefix must be shorter than the code, so "600" does
        // not match the code "600".
        for (const std::string& prefix : block.prefixes)
            if (prefix.size() < code.size() && startsWith(code, prefix))
                return static_cast<int>(block.kind);
    }
    return 0;
}

void DVBlockInfoParser::GetPredefinedSubBlocks(int marketType, int number, std::list<BlockDef>& out) const
{
    subBlocks(marketType, CategoryName(number), number, out);
}

void DVBlockInfoParser::GetSubBlocksByName(int marketType, const std::wstring& name, std::list<BlockDef>& out) const
{
    // The name may be an element outside CATEGORIES; its number is then 0, and children that are
    // no category themselves get kind 0.
    subBlocks(marketType, name, CategoryNumber(name), out);
}

void DVBlockInfoParser::subBlocks(int marketType, const std::wstring& name, int number, std::list<BlockDef>& out) const
{
    out.clear();
    if (m_rootElement == nullptr || name.empty())
        return;
    std::lock_guard<std::mutex> lock(m_domMutex);
    const DOMElement* parent = findByName(marketElement(marketType), name, 0);
    ElementList children;
    GetChildElements(parent, children);
    for (const Element* child : children) {
        BlockDef block;
        block.market = static_cast<uint32_t>(marketType);
        block.name = XMLChToWide(child->getTagName());
        const int childNumber = CategoryNumber(block.name);
        // A child named as a category gets that category's number, any other its parent's: under
        // 15, a child "ETF" gets 17 and one with an unlisted name gets 15.
        block.kind = static_cast<uint32_t>(childNumber != 0 ? childNumber : number);
        collectPrefixes(child, block.prefixes, 0);
        // Unlike in the constructor, a block without prefixes is kept.
        out.push_back(std::move(block));
    }
}
