/*
 * Flattens a parsed XML document into key and value pairs. The base class holds the document and
 * its root; Read walks the elements below the root and writes straight into the config's map as
 * its friend, without a lock.
 */
#include "UserConfigParser.h"

#include <xercesc/dom/DOM.hpp>

#include "UserConfig.h"

XERCES_CPP_NAMESPACE_USE

UserConfigParser::UserConfigParser(const std::wstring& fileName) : MetaXMLParser(fileName, true) {}

UserConfigParser::~UserConfigParser() = default;

bool UserConfigParser::Read(UserConfig& config) const
{
    if (m_document == nullptr || m_rootElement == nullptr)
        return false;
    // The "*" matches descendants at every depth, in document order and without the root, so
    // nesting is lost.
    const DOMNodeList* elements = m_rootElement->getElementsByTagName(u"*");
    if (elements == nullptr)
        return false;
    config.m_values.clear();
    for (XMLSize_t i = 0; i < elements->getLength(); ++i) {
        const DOMNode* element = elements->item(i);
        const DOMNode* first = element->getFirstChild();
        // Skips empty elements and those that open with another element; the inner ones still get
        // their own turn in the list.
        if (first == nullptr ||
            (first->getNodeType() != DOMNode::TEXT_NODE && first->getNodeType() != DOMNode::CDATA_SECTION_NODE))
            continue;
        std::wstring key = XMLChToWide(element->getNodeName());
        std::wstring value = XMLChToWide(first->getNodeValue());
        if (!key.empty() && !value.empty())
            config.m_values.emplace(std::move(key), std::move(value));
    }
    return true;
}
