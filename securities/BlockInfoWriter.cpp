/*
 * Builds the block file's DOM tree from two block maps and writes it out. Write checks the path
 * and folder, hangs both lists under the root through appendList and hands the tree to the base
 * class's WriteFile. The lists go into the object's own document, so a second Write on the same
 * object would append them again.
 */
#include "BlockInfoWriter.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLChar.hpp>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "FileSystem.h"
#include "ProgramStatics.h"
#include "ReferenceFileIO.h"

XERCES_CPP_NAMESPACE_USE

namespace {

constexpr std::string_view LogTag = "BlockInfoWriter";

// Refuses the control characters below 0x20 and from 0x7F to 0x9F. A space (0x20) passes here and
// fails the XML name check in IsValidBlockName.
bool isPrintable(wchar_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F); }

void appendList(DOMDocument* document, DOMElement* list, const BlockMap& blocks)
{
    // Adds the default block empty, ahead of the others. When the map has it, the loop below
    // writes it at its sorted place instead, so it appears once.
    if (blocks.find(AppPathConstants::SelfDefBlockName) == blocks.end())
        list->appendChild(document->createElement(XMLChText(AppPathConstants::SelfDefBlockName)));
    const XMLChText memberName(SelfDefBlockXML::MemberElement);
    const XMLChText marketName(SelfDefBlockXML::MarketAttribute);
    const XMLChText codeName(SelfDefBlockXML::CodeAttribute);
    for (const auto& [name, members] : blocks) {
        DOMElement* block = document->createElement(XMLChText(name));
        list->appendChild(block);
        for (const SecurityID_t& id : members) {
            DOMElement* member = document->createElement(memberName);
            member->setAttribute(marketName, XMLChText(id.market));
            member->setAttribute(codeName, XMLChText(id.code));
            block->appendChild(member);
        }
    }
}

} // namespace

BlockInfoWriter::BlockInfoWriter() : MetaXMLParser(SelfDefBlockXML::DocumentElement, false) {}

bool BlockInfoWriter::IsValidBlockName(const std::wstring& name)
{
    if (name.empty() || name.size() > MAX_BLOCK_NAME_LENGTH)
        return false;
    // The length test guards the three index accesses. XML reserves names with this beginning, but
    // isValidName accepts them, hence the separate check.
    if (name.size() >= 3 && (name[0] == L'x' || name[0] == L'X') && (name[1] == L'm' || name[1] == L'M') &&
        (name[2] == L'l' || name[2] == L'L'))
        return false;
    for (const wchar_t c : name)
        if (!isPrintable(c))
            return false;
    const XMLChText text(name);
    return XMLChar1_0::isValidName(text.c_str());
}

bool BlockInfoWriter::Write(const std::wstring& filePath, const BlockMap& stocks, const BlockMap& futures)
{
    const std::string path = CodePage::WideToGBK(filePath);
    if (filePath.empty() || FileSystem::GetParent(filePath) == filePath) {
        ELLOG_ERROR("Block file path without a folder: " << path);
        return false;
    }
    std::string error;
    if (!ReferenceFileIO::EnsureFolder(FileSystem::GetParent(filePath), error)) {
        ELLOG_ERROR("Block file " << path << " not written: " << error);
        return false;
    }
    if (m_document == nullptr || m_rootElement == nullptr)
        return false;
    // createElement throws a DOMException for a name that is not a valid XML name. The tree may
    // then be half built, but WriteFile has not run, so the old file is untouched.
    try {
        DOMElement* stockList = m_document->createElement(XMLChText(SelfDefBlockXML::StockList));
        DOMElement* futuresList = m_document->createElement(XMLChText(SelfDefBlockXML::FuturesList));
        m_rootElement->appendChild(stockList);
        m_rootElement->appendChild(futuresList);
        appendList(m_document, stockList, stocks);
        appendList(m_document, futuresList, futures);
    } catch (const DOMException& e) {
        // A block name that is no element name.
        ELLOG_ERROR("Block file " << path << " not written: " << CharText(e.getMessage()).str());
        return false;
    }
    if (!WriteFile(filePath)) {
        ELLOG_ERROR("Block file " << path << " not written");
        return false;
    }
    return true;
}
