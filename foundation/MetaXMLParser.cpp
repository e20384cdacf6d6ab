/*
 * Reads an XML file into a Xerces DOM tree, or builds a new tree and saves it, and converts
 * between the library's UTF-16 and the program's wide and code page 936 texts. The constructor
 * picks the direction: a reader loads the whole file into memory and parses it there, a writer
 * asks the library for a document with a root element. Both leave the result in the document and
 * root pointers, which stay null on failure. Saving re-indents the tree in place, serializes it to
 * memory and then replaces the target file. The static searches work on any node and keep no
 * state. An active library scope has to exist before an object is constructed.
 */
#include "MetaXMLParser.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLString.hpp>

#include "AtomicFile.h"
#include "CodePage.h"
#include "DOMTreeErrorReporter.h"
#include "FileSystem.h"

XERCES_CPP_NAMESPACE_USE

namespace {

// Files this base reads are settings, block and bond lists; anything larger
// is not one of them and would only exhaust memory.
constexpr std::uintmax_t MAX_XML_FILE_BYTES = 64u * 1024u * 1024u;
// None of the program's files declares entities of its own; a file that
// expands this many is an attack on memory, not settings.
constexpr XMLSize_t MAX_ENTITY_EXPANSIONS = 1000;
constexpr XMLCh CORE_IMPLEMENTATION[] = u"Core";
constexpr char16_t INDENT_STEP[] = u"   ";

// Counts the scopes whose Initialize succeeded. Atomic, because Active may be asked on a thread
// other than the one that builds the scopes.
std::atomic<int> g_activeScopes{0};

std::u16string toUTF16(std::wstring_view text)
{
    // The bytes come in little-endian pairs, so the low byte is first: 0x2D, 0x4E becomes the unit
    // 0x4E2D. The casts to unsigned char keep a byte of 0x80 or more from being sign-extended into
    // the upper half.
    const std::string bytes = CodePage::WideToUTF16LE(text);
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}

// Widens each char as it stands, which is right for ASCII alone. The callers pass std::to_string
// results, that is digits and a minus sign.
std::u16string asciiUTF16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// A reader is never told of file-system errors: a path that cannot be
// examined is no file to parse.
bool readableFile(const std::wstring& path)
{
    // IsFile can throw, and this runs inside the constructor of a reader. Turning the exception
    // into false leaves an object with a null root element instead of no object at all.
    try {
        return FileSystem::IsFile(path);
    } catch (const std::filesystem::filesystem_error&) {
        return false;
    }
}

bool readWholeFile(const std::string& path, std::string& bytes, std::string& error)
{
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // A size that cannot be determined does not end the read; the open below then decides. A file
    // of exactly 67108864 bytes is still accepted.
    if (!ec && size > MAX_XML_FILE_BYTES) {
        error = "file is larger than " + std::to_string(MAX_XML_FILE_BYTES) + " bytes";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    std::ostringstream out;
    // For an empty file this insertion sets failbit on out, not on in, so the function returns
    // true with no bytes and leaves the verdict to the parser.
    out << in.rdbuf();
    if (in.bad()) {
        error = "cannot read the file";
        return false;
    }
    bytes = out.str();
    return true;
}

// Temporary file beside the target, synced and renamed over it, so readers
// and crashes only ever see the old or the new file.
bool replaceFile(const std::string& path, const std::string& bytes, mode_t mode, std::string& error)
{
    AtomicFile file(path);
    file.SetMode(mode);
    std::error_code ec;
    // The chain stops at the first step that fails, so ec still holds the error of that step when
    // the message is taken. The target is replaced by Commit, the last step.
    if (!file.Open(ec) || !file.Write(bytes.data(), bytes.size(), ec) || !file.Commit(ec)) {
        error = ec.message();
        return false;
    }
    return true;
}

void printDOMExceptionMessage(const DOMException& e)
{
    constexpr XMLSize_t MAX_CHARS = 2047;
    // One unit more than the length passed to the library, for the terminating zero.
    XMLCh text[MAX_CHARS + 1];
    if (DOMImplementation::loadDOMExceptionMsg(e.code, text, MAX_CHARS))
        std::cerr << "Message is: " << CharText(text).str() << std::endl;
}

void printWriteError(const char* what)
{
    std::cerr << what << std::endl;
}

bool isElement(const DOMNode* node)
{
    return node != nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE;
}

// Removes every whitespace-only text node below the element.
void stripWhitespace(DOMNode* element)
{
    DOMNode* child = element->getFirstChild();
    while (child != nullptr) {
        // Taken before the child may be released, since a released node can no longer be asked for
        // its sibling.
        DOMNode* next = child->getNextSibling();
        // removeChild only detaches the node and hands it back; release gives its memory back to
        // the document. Whitespace that is the whole content of a leaf element goes as well, while
        // CDATA sections and comments stay.
        if (MetaXMLParser::IsWhitespaceText(child))
            element->removeChild(child)->release();
        else if (isElement(child))
            stripWhitespace(child);
        child = next;
    }
}

// Puts a line break and indent before each element child, then recurses with a deeper indent. With
// an empty indent at the root, its children get a break and three spaces, their children a break
// and six. Expects old indentation to have been stripped, or the breaks would add up with each
// save.
void indentElement(DOMDocument* document, DOMNode* element, const std::u16string& indent)
{
    const std::u16string childIndent = indent + INDENT_STEP;
    const std::u16string childBreak = u"\n" + childIndent;
    for (DOMNode* child = element->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (!isElement(child))
            continue;
        // The new text goes in front of child, so child keeps its place and the loop's
        // getNextSibling does not meet the inserted node.
        element->insertBefore(document->createTextNode(childBreak.c_str()), child);
        indentElement(document, child, childIndent);
    }
    // Puts the closing tag on a line of its own at the element's own indent. An element that is
    // empty or ends in text gets no break here, so text at its end is not changed.
    if (isElement(element->getLastChild()))
        element->appendChild(document->createTextNode((u"\n" + indent).c_str()));
}

// Shared loop of the child searches. It appends and does not clear, match sees element nodes only,
// and a null node adds nothing.
template <typename Match>
void appendChildElements(const DOMNode* node, MetaXMLParser::ElementList& out, Match match)
{
    if (node == nullptr)
        return;
    for (DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (isElement(child) && match(static_cast<DOMElement*>(child)))
            out.push_back(static_cast<DOMElement*>(child));
    }
}

template <typename Name>
DOMElement* onlyChildElement(const DOMNode* node, const Name& name)
{
    // Starts empty, which the count below relies on because GetChildElementsByName appends. Two
    // children of the same name give null, just as none does.
    MetaXMLParser::ElementList list;
    MetaXMLParser::GetChildElementsByName(node, name, list);
    return list.size() == 1 ? list.front() : nullptr;
}

// Answers every external entity and DTD with no bytes: the document parses as
// if the reference were empty, and the named file is never opened. Stateless,
// so one instance serves every parser on every thread.
class EmptyExternalEntities final : public XMLEntityResolver
{
public:
    InputSource* resolveEntity(XMLResourceIdentifier* resource) override
    {
        // Static, because the input source is told not to adopt the buffer and reads it after this
        // call has returned. The array has one byte since C++ has no empty arrays; the length
        // passed is 0. The parser deletes the returned source.
        static const XMLByte nothing[1] = {0};
        return new MemBufInputSource(nothing, 0, resource != nullptr ? resource->getSystemId() : u"", false);
    }
};

EmptyExternalEntities g_emptyExternalEntities;

// Deleter for unique_ptr: DOM objects obtained from the library are given back through release,
// not through delete.
struct ReleaseDOM
{
    template <typename T>
    void operator()(T* object) const { object->release(); }
};

} // namespace

XMLLibraryScope::XMLLibraryScope()
{
    try {
        XMLPlatformUtils::Initialize();
        // Set only after Initialize has returned, so a scope that failed does not call Terminate
        // in its destructor and take the library away from another scope.
        m_initialised = true;
        ++g_activeScopes;
    } catch (const XMLException& e) {
        std::cerr << "Error during Xerces-c Initialization.\n"
                  << "  Exception message:" << CharText(e.getMessage()).str() << std::endl;
    }
}

XMLLibraryScope::~XMLLibraryScope()
{
    if (!m_initialised)
        return;
    --g_activeScopes;
    XMLPlatformUtils::Terminate();
}

bool XMLLibraryScope::Active()
{
    return g_activeScopes.load() > 0;
}

// The name goes into the file name or the root name depending on the mode, and the other one stays
// empty. Failures are not thrown: callers find a null root element. A reader whose file is missing
// prints nothing, so an absent file can be treated as normal.
MetaXMLParser::MetaXMLParser(const std::wstring& name, bool parseMode)
    : m_parseMode(parseMode), m_fileName(parseMode ? name : std::wstring()),
      m_rootName(parseMode ? std::wstring() : name)
{
    if (!XMLLibraryScope::Active()) {
        std::cerr << (parseMode ? "Error during Xerces-c Initialization.\n" : "Error during initialization.\n")
                  << (parseMode ? "  Exception message:" : " Exception message:")
                  << "the XML library is not initialised" << std::endl;
        return;
    }
    if (m_parseMode) {
        if (!m_fileName.empty() && readableFile(m_fileName))
            Parse();
        return;
    }
    try {
        m_implementation = DOMImplementationRegistry::getDOMImplementation(CORE_IMPLEMENTATION);
    } catch (const XMLException& e) {
        std::cerr << "Error during initialization.\n"
                  << " Exception message:" << CharText(e.getMessage()).str() << std::endl;
        return;
    }
    if (m_implementation == nullptr) {
        std::cerr << "Requested implementation is not supported" << std::endl;
        return;
    }
    CreateDocument();
}

MetaXMLParser::~MetaXMLParser()
{
    if (m_parseMode) {
        // Reset here and not left to the members' own destruction: m_securityManager is declared
        // after m_parser and would be destroyed first, while the parser still points at it.
        m_parser.reset();  // takes the parsed document with it
    } else if (m_document != nullptr) {
        m_document->release();
    }
}

void MetaXMLParser::Parse()
{
    m_parser = std::make_unique<XercesDOMParser>();
    // A settings file must not make the parser read other files or expand
    // entities without bound: external references read as empty, and should
    // the resolver ever pass one on, the parser does not open it itself.
    m_parser->setXMLEntityResolver(&g_emptyExternalEntities);
    m_parser->setDisableDefaultEntityResolution(true);
    m_parser->setLoadExternalDTD(false);
    // The parser keeps a plain pointer to the manager and does not own it, so it is held as a
    // member for as long as the parser lives.
    m_securityManager = std::make_unique<SecurityManager>();
    m_securityManager->setEntityExpansionLimit(MAX_ENTITY_EXPANSIONS);
    m_parser->setSecurityManager(m_securityManager.get());
    DOMTreeErrorReporter reporter;
    m_parser->setErrorHandler(&reporter);

    const std::string path = FileSystem::nativePath(m_fileName);
    std::string bytes;
    std::string readError;
    bool failed = false;
    // A read error only sets the flag instead of returning, so that the error handler is still
    // detached at the end.
    if (!readWholeFile(path, bytes, readError)) {
        std::cerr << "An error occurred during parsing\n   Message: " << path << ": " << readError << std::endl;
        failed = true;
    }
    // Built outside the try block because the DOMException handler prints it. The parser uses it
    // as the document's name; the content comes from the buffer.
    const XMLChText systemId(m_fileName);
    try {
        if (!failed) {
            // The last argument keeps the source from adopting the buffer, so bytes remains the
            // owner and has to outlive the parse call.
            MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                                     systemId.c_str(), false);
            m_parser->parse(source);
        }
    } catch (const OutOfMemoryException&) {
        std::cerr << "OutOfMemoryException" << std::endl;
        failed = true;
    } catch (const XMLException& e) {
        std::cerr << "An error occurred during parsing\n   Message: " << CharText(e.getMessage()).str()
                  << std::endl;
        failed = true;
    } catch (const DOMException& e) {
        std::cerr << "\nDOM Error during parsing: '" << CharText(systemId).str() << "'\n"
                  << "DOMException code is:  " << e.code << std::endl;
        printDOMExceptionMessage(e);
        failed = true;
    } catch (...) {
        std::cerr << "An error occurred during parsing\n " << std::endl;
        failed = true;
    }

    // When errors were reported the parser may still hold a partial tree. It is not handed out:
    // the document and root pointers stay null, and derived classes see a failed read.
    if (!failed && !reporter.getSawErrors()) {
        try {
            // Borrowed: the parser keeps ownership, which is why the destructor releases the
            // document itself only for a writer.
            m_document = m_parser->getDocument();
            m_rootElement = m_document != nullptr ? m_document->getDocumentElement() : nullptr;
        } catch (const OutOfMemoryException&) {
            std::cerr << "OutOfMemoryException" << std::endl;
            m_document = nullptr;
            m_rootElement = nullptr;
        } catch (const XMLException& e) {
            std::cerr << "An error occurred during creation of output transcoder. Msg is:" << std::endl
                      << CharText(e.getMessage()).str() << std::endl;
            m_document = nullptr;
            m_rootElement = nullptr;
        }
    }
    // The reporter is a local object, while the parser lives on in the member. Without this line
    // the parser would be left with a dangling pointer.
    m_parser->setErrorHandler(nullptr);
}

void MetaXMLParser::CreateDocument()
{
    try {
        // No namespace and no document type. If the library rejects the root name it throws before
        // the assignment, so both pointers stay null.
        m_document = m_implementation->createDocument(nullptr, XMLChText(m_rootName), nullptr);
        m_rootElement = m_document->getDocumentElement();
    } catch (const OutOfMemoryException&) {
        printWriteError("OutOfMemoryException ");
    } catch (const DOMException& e) {
        std::cerr << "DOMException code is:  " << e.code << std::endl;
    } catch (...) {
        printWriteError("An error occurred creating the document");
    }
}

bool MetaXMLParser::WriteFile(const std::wstring& fileName, mode_t mode)
{
    if (m_document == nullptr)
        return false;
    std::string bytes;
    try {
        // A reader has not looked up the implementation, so it is fetched here; this lets a parsed
        // document be changed and saved too.
        if (m_implementation == nullptr)
            m_implementation = DOMImplementationRegistry::getDOMImplementation(CORE_IMPLEMENTATION);
        if (m_implementation == nullptr) {
            std::cerr << "Requested implementation is not supported" << std::endl;
            return false;
        }
        const std::unique_ptr<DOMLSSerializer, ReleaseDOM> serializer(m_implementation->createLSSerializer());
        const std::unique_ptr<DOMLSOutput, ReleaseDOM> output(m_implementation->createLSOutput());
        MemBufFormatTarget target;
        output->setByteStream(&target);
        if (m_rootElement != nullptr) {
            // Changes the live tree: whitespace text nodes are released, so pointers to them
            // become invalid, while element pointers stay good. Stripping first makes repeated
            // saves give the same layout, since the previous save's indentation is removed before
            // new indentation is added.
            stripWhitespace(m_rootElement);
            indentElement(m_document, m_rootElement, std::u16string());
            m_document->normalize();
        }
        if (!serializer->write(m_document, output.get()))
            return false;
        // Copied out because the buffer belongs to target, which ends with this block. Serializing
        // to memory first means that a failure up to here has not touched the file on disk.
        bytes.assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    } catch (const OutOfMemoryException&) {
        printWriteError("OutOfMemoryException ");
        return false;
    } catch (const DOMException& e) {
        // Also what the serializer throws for a character XML cannot hold.
        std::cerr << "DOMException code is:  " << e.code << std::endl;
        if (e.getMessage() != nullptr)
            std::cerr << "Message is: " << CharText(e.getMessage()).str() << std::endl;
        return false;
    } catch (...) {
        printWriteError("An error occurred creating the document");
        return false;
    }

    const std::string path = FileSystem::nativePath(fileName);
    std::string error;
    if (!replaceFile(path, bytes, mode, error)) {
        std::cerr << "An error occurred writing '" << path << "': " << error << std::endl;
        return false;
    }
    return true;
}

void MetaXMLParser::GetChildElements(const Node* node, ElementList& out)
{
    if (node == nullptr)
        return;
    // Comes after the null test, so a null node leaves the caller's list as it was.
    out.clear();
    appendChildElements(node, out, [](const DOMElement*) { return true; });
}

void MetaXMLParser::GetChildElementsByName(const Node* node, const std::wstring& name, ElementList& out)
{
    // Converted once, and then the tag names are compared in UTF-16. The narrow overload instead
    // converts each child's tag name to code page 936.
    const XMLChText wanted(name);
    appendChildElements(node, out, [&](const DOMElement* e) {
        return XMLString::equals(e->getTagName(), wanted.c_str());
    });
}

void MetaXMLParser::GetChildElementsByName(const Node* node, const std::string& name, ElementList& out)
{
    appendChildElements(node, out, [&](const DOMElement* e) { return CharText(e->getTagName()).str() == name; });
}

void MetaXMLParser::GetChildElementsByAttribute(const Node* node, const std::string& attribute,
                                                const std::string& value, ElementList& out)
{
    const XMLChText attributeName(attribute);
    appendChildElements(node, out, [&](const DOMElement* e) {
        // getAttribute gives an empty text for a missing attribute, so an empty value also matches
        // elements that lack the attribute.
        return CharText(e->getAttribute(attributeName)).str() == value;
    });
}

MetaXMLParser::Element* MetaXMLParser::GetChildElement(const Node* node, const std::wstring& name)
{
    return onlyChildElement(node, name);
}

MetaXMLParser::Element* MetaXMLParser::GetChildElement(const Node* node, const std::string& name)
{
    return onlyChildElement(node, name);
}

// Walks depth first, so the results come in document order. The node itself is not tested. For the
// name x, an x inside another x is left out, but an x inside a sibling of another name is found.
void MetaXMLParser::FindDescendantsByName(const Node* node, const std::string& name, ElementList& out)
{
    if (node == nullptr)
        return;
    for (DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (!isElement(child))
            continue;
        if (CharText(static_cast<DOMElement*>(child)->getTagName()).str() == name)
            out.push_back(static_cast<DOMElement*>(child));
        else
            FindDescendantsByName(child, name, out);
    }
}

bool MetaXMLParser::IsWhitespaceText(const Node* node)
{
    if (node == nullptr || node->getNodeType() != DOMNode::TEXT_NODE)
        return false;
    // Whitespace is what XML 1.0 defines: space, tab, carriage return and line feed. A full-width
    // space therefore counts as content, and an empty text node counts as whitespace.
    for (const XMLCh* p = node->getNodeValue(); p != nullptr && *p != 0; ++p) {
        if (!XMLChar1_0::isWhitespace(*p))
            return false;
    }
    return true;
}

bool MetaXMLParser::FollowingSiblingsWhitespace(const Node* node)
{
    if (node == nullptr)
        return true;
    // A following comment or processing instruction gives false as well, because only text nodes
    // can pass the test.
    for (const DOMNode* next = node->getNextSibling(); next != nullptr; next = next->getNextSibling()) {
        if (!IsWhitespaceText(next))
            return false;
    }
    return true;
}

XMLChText::XMLChText(const std::string& text) : m_text(toUTF16(CodePage::GBKToWide(text))) {}

// A null pointer is turned into an empty string first, as std::string must not be built from null.
XMLChText::XMLChText(const char* text) : XMLChText(std::string(text != nullptr ? text : "")) {}

XMLChText::XMLChText(const std::wstring& text) : m_text(toUTF16(text)) {}

XMLChText::XMLChText(int32_t value) : m_text(asciiUTF16(std::to_string(value))) {}

XMLChText::XMLChText(int64_t value) : m_text(asciiUTF16(std::to_string(value))) {}

CharText::CharText(const XMLCh* text) : m_text(CodePage::WideToGBK(XMLChToWide(text))) {}

int32_t CharText::ToInt() const
{
    std::size_t i = 0;
    bool negative = false;
    if (!m_text.empty() && m_text[0] == '-') {
        negative = true;
        i = 1;
    }
    // The negative side reaches one further: "-2147483648" is accepted, while "2147483648" gives
    // 0. Testing after each digit keeps value small enough that the multiplication cannot overflow
    // 64 bits.
    const uint64_t limit = negative ? uint64_t{1} << 31 : uint64_t{std::numeric_limits<int32_t>::max()};
    uint64_t value = 0;
    for (; i < m_text.size(); ++i) {
        const char c = m_text[i];
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > limit)
            return 0;
    }
    // Negated in 64 bits, because 2147483648 does not fit an int32_t before the sign is applied. A
    // lone "-" ends here with 0.
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(value)) : static_cast<int32_t>(value);
}

uint64_t CharText::ToUInt64() const
{
    constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
    uint64_t value = 0;
    for (const char c : m_text) {
        if (c < '0' || c > '9')
            return 0;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tested before the multiplication, since an unsigned overflow would wrap unnoticed. With
        // value 1844674407370955161, the digit 5 passes and gives 2^64 - 1, while the digit 6
        // lowers the bound to 1844674407370955160 and gives 0.
        if (value > (MAX - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

std::wstring XMLChToWide(const XMLCh* text)
{
    if (text == nullptr)
        return std::wstring();
    std::string bytes;
    // The reverse of toUTF16: low byte first, so 0x4E2D is stored as 0x2D, 0x4E. Surrogates are
    // passed on as two separate units for the decoder to join.
    for (const XMLCh* p = text; *p != 0; ++p) {
        bytes.push_back(static_cast<char>(*p & 0xFF));
        bytes.push_back(static_cast<char>((*p >> 8) & 0xFF));
    }
    return CodePage::UTF16LEToWide(bytes);
}
