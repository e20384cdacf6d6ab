#pragma once
// Base of every XML file reader and writer, on Xerces-C. A reader parses its
// file when it is constructed; a writer creates an empty document with a root
// element, the derived class fills the tree, and WriteFile writes it with one
// element per line, three spaces per level. Errors are printed on standard
// error and leave the root element null, which is what derived classes test.
// One thread at a time per object; an XMLLibraryScope must be alive.
//
//   int main() { XMLLibraryScope xml; ... }   // before any thread starts

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class DOMImplementation;
class DOMNode;
class SecurityManager;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

// Keeps Xerces-C initialised while it lives. The library's initialisation and
// termination are not thread-safe, so the program builds one scope before any
// thread starts and destroys it after all have stopped; scopes nest. Main
// thread only.
class XMLLibraryScope final
{
public:
    XMLLibraryScope();
    ~XMLLibraryScope();
    XMLLibraryScope(const XMLLibraryScope&) = delete;
    XMLLibraryScope& operator=(const XMLLibraryScope&) = delete;

    // Whether some scope has initialised the library.
    static bool Active();

private:
    bool m_initialised = false;
};

class MetaXMLParser
{
public:
    using Element = XERCES_CPP_NAMESPACE::DOMElement;
    using Node = XERCES_CPP_NAMESPACE::DOMNode;
    using ElementList = std::vector<Element*>;

    // parseMode true: a reader that parses `name` when it is an existing file.
    // parseMode false: a writer whose document's root element is named `name`.
    MetaXMLParser(const std::wstring& name, bool parseMode);
    virtual ~MetaXMLParser();
    MetaXMLParser(const MetaXMLParser&) = delete;
    MetaXMLParser& operator=(const MetaXMLParser&) = delete;

    // Indents the tree and writes the document to a temporary file beside
    // `fileName`, then renames it over the file, so a failure or a crash
    // leaves the old file or the new one. The new file gets `mode`. False
    // when nothing was written (no document, or an error, printed).
    bool WriteFile(const std::wstring& fileName, mode_t mode = 0644);

    // Element children of the node in order; the list is emptied first.
    static void GetChildElements(const Node* node, ElementList& out);
    // The next three append and do not empty the list. The narrow forms
    // compare in code page 936; comparisons are exact.
    static void GetChildElementsByName(const Node* node, const std::wstring& name, ElementList& out);
    static void GetChildElementsByName(const Node* node, const std::string& name, ElementList& out);
    // A missing attribute reads as an empty text.
    static void GetChildElementsByAttribute(const Node* node, const std::string& attribute,
                                            const std::string& value, ElementList& out);
    // The only element child of that name; null for none or more than one.
    static Element* GetChildElement(const Node* node, const std::wstring& name);
    static Element* GetChildElement(const Node* node, const std::string& name);
    // The nearest descendants of that name: a match is not searched further.
    static void FindDescendantsByName(const Node* node, const std::string& name, ElementList& out);
    static bool IsWhitespaceText(const Node* node);
    // True when every following sibling is whitespace text (or there is none).
    static bool FollowingSiblingsWhitespace(const Node* node);

protected:
    void Parse();
    void CreateDocument();

    XERCES_CPP_NAMESPACE::DOMDocument* m_document = nullptr;
    Element* m_rootElement = nullptr;
    const bool m_parseMode;
    std::unique_ptr<XERCES_CPP_NAMESPACE::XercesDOMParser> m_parser;          // reader only; owns the document
    std::unique_ptr<XERCES_CPP_NAMESPACE::SecurityManager> m_securityManager;  // reader only
    XERCES_CPP_NAMESPACE::DOMImplementation* m_implementation = nullptr;       // the library's
    const std::wstring m_fileName;  // reader only
    const std::wstring m_rootName;  // writer only
};

// A text in the library's form (UTF-16), made from a narrow text in code page
// 936, a wide text or a number in signed decimal.
class XMLChText final
{
public:
    explicit XMLChText(const std::string& text);
    explicit XMLChText(const char* text);
    explicit XMLChText(const std::wstring& text);
    explicit XMLChText(int32_t value);
    explicit XMLChText(int64_t value);

    const XMLCh* c_str() const { return m_text.c_str(); }
    operator const XMLCh*() const { return m_text.c_str(); }

private:
    std::u16string m_text;
};

// A library text as a narrow text in code page 936 (null reads as empty).
class CharText final
{
public:
    explicit CharText(const XMLCh* text);

    const std::string& str() const { return m_text; }
    const char* c_str() const { return m_text.c_str(); }

    // Decimal value; an optional leading "-". Empty text is 0; any other
    // character, or a value out of range, makes the result 0.
    int32_t ToInt() const;
    // Digits only; 0 for anything else or a value above 2^64 - 1.
    uint64_t ToUInt64() const;

private:
    std::string m_text;
};

// A library text as a wide text (null reads as empty).
std::wstring XMLChToWide(const XMLCh* text);
