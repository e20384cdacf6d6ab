/*
 * Turns a config's map into a DOM tree under the root made by the base class, then hands it to
 * WriteFile.
 */
#include "UserConfigWriter.h"

#include <iostream>

#include <xercesc/dom/DOM.hpp>

#include "CodePage.h"
#include "UserConfig.h"

XERCES_CPP_NAMESPACE_USE

namespace {

constexpr wchar_t ROOT_ELEMENT[] = L"UserConfig";
// Whoever reads the file may learn the remembered login.
constexpr mode_t USER_CONFIG_MODE = 0600;

} // namespace

UserConfigWriter::UserConfigWriter() : MetaXMLParser(ROOT_ELEMENT, false) {}

UserConfigWriter::~UserConfigWriter() = default;

bool UserConfigWriter::Write(const UserConfig& config, const std::wstring& fileName)
{
    if (m_document == nullptr || m_rootElement == nullptr)
        return false;
    // Values() returns a copy, so other threads may change the config meanwhile. The elements stay
    // in this object's document, so a second Write would append them again; use a new writer for
    // each save.
    for (const auto& [key, value] : config.Values()) {
        // Caught per key: a name such as "my key", with its space, makes createElement throw and
        // costs only that entry.
        try {
            DOMElement* element = m_document->createElement(XMLChText(key));
            element->appendChild(m_document->createTextNode(XMLChText(value)));
            m_rootElement->appendChild(element);
        } catch (const DOMException& e) {
            std::cerr << "DOMException code is:  " << e.code << "\nKey left out of the user configuration: "
                      << CodePage::WideToUTF8(key) << std::endl;
        }
    }
    return WriteFile(fileName, USER_CONFIG_MODE);
}
