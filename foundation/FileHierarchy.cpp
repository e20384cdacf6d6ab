/*
 * Turns a folder tree into an XML document and such a document back into a tree of nodes. Writing
 * walks the disk depth first, builds the whole DOM in memory and calls WriteFile only at the end,
 * so an error during the walk writes nothing. Reading starts from the root element held by the
 * base class and recurses through FillNode, which throws on the first bad element. The free
 * functions check their paths first, then use one writer or parser per call and turn its result
 * into a code.
 */
#include "FileHierarchy.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include <xercesc/dom/DOM.hpp>

#include "CodePage.h"
#include "ELException.h"
#include "ProgramStatics.h"

XERCES_CPP_NAMESPACE_USE

namespace FileSystem {
namespace {

constexpr std::string_view LogTag = "FileSystem";

constexpr XMLCh ROOT_NAME[] = u"Caltalog";
// These names and the two type values are the listing's format, shared by the writer and FillNode.
// After a change to TYPE or TIMESTAMP, listings written before would be refused.
constexpr XMLCh TYPE[] = u"TYPE";
constexpr XMLCh TIMESTAMP[] = u"TIMESTAMP";
constexpr XMLCh SIZE[] = u"SIZE";
constexpr XMLCh NETPOS[] = u"NETPOS";
constexpr XMLCh TYPE_FILE[] = u"File";
constexpr XMLCh TYPE_FOLDER[] = u"Folder";

// Device and inode together identify a folder whatever path leads to it; comparing path texts
// would miss links.
struct HierarchyFolderId
{
    dev_t dev;
    ino_t ino;
    bool operator==(const HierarchyFolderId& o) const { return dev == o.dev && ino == o.ino; }
};

// Follows links, so a link reports the size, time and identity of its target. A failure is thrown
// and leaves Write too, which catches only DOMException.
struct stat statOf(const std::wstring& path)
{
    struct stat st {};
    const std::string native = nativePath(path);
    if (::stat(native.c_str(), &st) != 0)
        throw std::filesystem::filesystem_error("stat", native, std::error_code(errno, std::generic_category()));
    return st;
}

// Times and sizes are written without a sign; a time before 1970 reads as 0.
XMLChText unsignedText(int64_t value)
{
    return XMLChText(std::to_string(value < 0 ? uint64_t{0} : static_cast<uint64_t>(value)));
}

// The DOM exception carries no path, so the entry is logged here before Write turns the exception
// into FS_INVALID_NAME. A file called 1.txt fails this way, because an XML name cannot start with
// a digit.
DOMElement* createNamed(DOMDocument* document, const std::wstring& name, const std::wstring& path)
{
    try {
        return document->createElement(XMLChText(name));
    } catch (const DOMException&) {
        ELLOG_ERROR("Hierarchy listing cannot hold the name of " << CodePage::WideToGBK(path));
        throw;
    }
}

// Appends the elements of the folder's files, then of its sub-folders with
// their own content. `open` holds the folders being described, so a link back
// to one of them is left out instead of recursing without end.
void describe(DOMDocument* document, DOMElement* element, const std::wstring& folder, std::vector<HierarchyFolderId>& open)
{
    std::vector<std::wstring> files;
    std::vector<std::wstring> folders;
    std::vector<std::wstring> others;
    ListDirectory(folder, {}, files, folders, others);
    for (const std::wstring& name : files) {
        const std::wstring path = folder + L"/" + name;
        const struct stat st = statOf(path);
        DOMElement* child = createNamed(document, name, path);
        child->setAttribute(TYPE, TYPE_FILE);
        child->setAttribute(TIMESTAMP, unsignedText(st.st_mtime));
        child->setAttribute(SIZE, unsignedText(st.st_size));
        child->setAttribute(NETPOS, u"");
        element->appendChild(child);
    }
    for (const std::wstring& name : folders) {
        const std::wstring path = folder + L"/" + name;
        const struct stat st = statOf(path);
        const HierarchyFolderId id{st.st_dev, st.st_ino};
        // Only folders on the way down from the root count. If /r/a/up links to /r, the id of `up`
        // equals the first entry of `open` and it is skipped; two sibling links to one folder
        // elsewhere are both described in full.
        if (std::find(open.begin(), open.end(), id) != open.end()) {
            ELLOG_WARN("Hierarchy listing leaves out a link back to a listed folder: " << CodePage::WideToGBK(path));
            continue;
        }
        DOMElement* child = createNamed(document, name, path);
        child->setAttribute(TYPE, TYPE_FOLDER);
        child->setAttribute(TIMESTAMP, unsignedText(st.st_mtime));
        // Push and pop must enclose the recursion. An exception skips the pop, which has no effect
        // because `open` is local to Write and ends with it.
        open.push_back(id);
        describe(document, child, path, open);
        open.pop_back();
        element->appendChild(child);
    }
}

[[noreturn]] void malformed()
{
    throw ELException("FileSystem::FileHierarchyParser", "FillNode", "", 1001, "Parse hierarchy file fail");
}

} // namespace

FileHierarchyWrite::FileHierarchyWrite(const std::wstring& folder)
    : MetaXMLParser(XMLChToWide(ROOT_NAME), false), m_folder(folder)
{
}

FileHierarchyWrite::~FileHierarchyWrite() = default;

int FileHierarchyWrite::Write(const std::wstring& listingFile)
{
    if (m_document == nullptr || m_rootElement == nullptr)
        return FS_OPEN_FAILED;
    try {
        m_rootElement->setAttribute(TYPE, TYPE_FOLDER);
        m_rootElement->setAttribute(TIMESTAMP, unsignedText(static_cast<int64_t>(std::time(nullptr))));
        std::vector<HierarchyFolderId> open;
        const struct stat st = statOf(m_folder);
        // The root's own id goes in first, so that a link back to the top is recognised too.
        open.push_back(HierarchyFolderId{st.st_dev, st.st_ino});
        describe(m_document, m_rootElement, m_folder, open);
    } catch (const DOMException& e) {
        ELLOG_ERROR("Hierarchy listing of " << CodePage::WideToGBK(m_folder) << " not written, DOM error " << e.code);
        return FS_INVALID_NAME;
    }
    return WriteFile(listingFile) ? FS_SUCCESS : FS_OPEN_FAILED;
}

FileHierarchyParser::FileHierarchyParser(const std::wstring& listingFile) : MetaXMLParser(listingFile, true) {}

FileHierarchyParser::~FileHierarchyParser() = default;

bool FileHierarchyParser::Parse(HierarchyNode& node)
{
    if (m_rootElement == nullptr)
        return false;
    try {
        FillNode(m_rootElement, node);
    } catch (ELException& e) {
        ELLOG_ERROR("Hierarchy listing " << CodePage::WideToGBK(m_fileName) << " not read: " << e);
        return false;
    }
    return true;
}

void FileHierarchyParser::FillNode(const Element* element, HierarchyNode& node, int depth)
{
    // The root has depth 0, so an element at depth 1024 is still read and one at 1025 is refused.
    if (depth > MAX_DEPTH || element->getAttributeNode(TYPE) == nullptr)
        malformed();
    const std::string name = CharText(element->getTagName()).str();
    // Only the exact text "File" makes a file; an element with another TYPE value is read as a
    // folder and must meet the folder rules below.
    if (XMLString::equals(element->getAttribute(TYPE), TYPE_FILE)) {
        if (element->getAttributeNode(SIZE) == nullptr || element->getAttributeNode(TIMESTAMP) == nullptr)
            malformed();
        node.folder = 0;
        node.file.name = name;
        node.file.netPos = CharText(element->getAttribute(NETPOS)).str();
        node.file.timeStamp = CharText(element->getAttribute(TIMESTAMP)).ToUInt64();
        node.file.size = CharText(element->getAttribute(SIZE)).ToUInt64();
        return;
    }
    ElementList children;
    GetChildElements(element, children);
    if (children.empty() || element->getAttributeNode(TIMESTAMP) == nullptr)
        malformed();
    // Collected in a local and moved at the end, so a throw from a child leaves the caller's node
    // as it was.
    HierarchyFolderEntry entry;
    for (const Element* child : children) {
        HierarchyNode childNode;
        FillNode(child, childNode, depth + 1);
        entry.children.emplace(CharText(child->getTagName()).str(), std::move(childNode));
    }
    entry.name = name;
    entry.timeStamp = CharText(element->getAttribute(TIMESTAMP)).ToUInt64();
    node.folder = 1;
    node.folderEntry = std::move(entry);
}

int WriteHierarchy(const std::string& folder, const std::string& listingFile)
{
    return WriteHierarchy(CodePage::GBKToWide(folder), CodePage::GBKToWide(listingFile));
}

int WriteHierarchy(const std::wstring& folder, const std::wstring& listingFile)
{
    if (listingFile.empty())
        return FS_EMPTY_ARGUMENT;
    // Checked here because statOf would throw for a missing folder, where callers expect a code.
    if (!IsDirectory(folder))
        return FS_PATH_NOT_FOUND;
    FileHierarchyWrite writer(folder);
    return writer.Write(listingFile);
}

int ParseHierarchy(HierarchyNode& node, const std::string& listingFile)
{
    return ParseHierarchy(node, CodePage::GBKToWide(listingFile));
}

int ParseHierarchy(HierarchyNode& node, const std::wstring& listingFile)
{
    // Tells a missing listing from one that does not parse; the constructor below already reads
    // the file.
    if (!IsFile(listingFile))
        return FS_SOURCE_NOT_FOUND;
    FileHierarchyParser parser(listingFile);
    return parser.Parse(node) ? FS_SUCCESS : FS_PARSE_FAILED;
}

} // namespace FileSystem
