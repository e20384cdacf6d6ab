/*
 * Turns one list of the parsed block file into a map from block name to its set of securities. The
 * base class loads the document at construction; Parse then walks the list, block and member
 * elements and can be called for either list. A bad member is counted and skipped, so it costs
 * neither its block nor the rest of the list.
 */
#include "BlockInfoParser.h"

#include <xercesc/dom/DOM.hpp>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "ProgramStatics.h"

XERCES_CPP_NAMESPACE_USE

namespace {

constexpr std::string_view LogTag = "BlockInfoParser";

bool readMarket(const std::string& text, int32_t& market)
{
    // At most nine digits keep the value, up to 999999999, inside int32_t, so std::stoi cannot
    // overflow; a sign or a space fails the digit check.
    if (text.empty() || text.size() > 9)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    market = std::stoi(text);
    return true;
}

} // namespace

BlockInfoParser::BlockInfoParser(const std::wstring& filePath) : MetaXMLParser(filePath, true) {}

bool BlockInfoParser::Parse(int list, BlockMap& out) const
{
    out.clear();
    if (m_document == nullptr || m_rootElement == nullptr)
        return false;
    if (list != 0 && list != 1)
        return false;
    const Element* listElement = GetChildElement(m_rootElement, list == 0 ? SelfDefBlockXML::StockList : SelfDefBlockXML::FuturesList);
    if (listElement == nullptr)
        return false;
    const XMLChText marketName(SelfDefBlockXML::MarketAttribute);
    const XMLChText codeName(SelfDefBlockXML::CodeAttribute);
    int skipped = 0;
    ElementList blocks;
    GetChildElements(listElement, blocks);
    for (const Element* block : blocks) {
        std::set<SecurityID_t> members;
        ElementList items;
        GetChildElements(block, items);
        for (const Element* item : items) {
            SecurityID_t id;
            id.code = CharText(item->getAttribute(codeName)).str();
            if (!readMarket(CharText(item->getAttribute(marketName)).str(), id.market) || id.code.empty()) {
                ++skipped;
                continue;
            }
            members.insert(std::move(id));
        }
        // emplace keeps the first of two blocks with the same name.
        out.emplace(XMLChToWide(block->getTagName()), std::move(members));
    }
    if (skipped > 0)
        ELLOG_WARN(skipped << " block members without a market number or a code left out of "
                           << CodePage::WideToGBK(m_fileName));
    // Has no effect when the file held this block, so its members stay.
    out.emplace(AppPathConstants::SelfDefBlockName, std::set<SecurityID_t>());
    return true;
}
