#pragma once
// Hierarchy listings: an XML file recording a folder tree, every file with its
// size and last write time, every folder with its last write time, under a
// root "Caltalog" stamped with the time of writing. Element names are the file
// and folder names, so only names that are XML names can be listed. One
// thread at a time per object; an XMLLibraryScope must be alive.
//
//   int rc = FileSystem::WriteHierarchy(L"/data/repo", L"/tmp/repo.xml");
//   FileSystem::HierarchyNode tree;
//   rc = FileSystem::ParseHierarchy(tree, L"/tmp/repo.xml");

#include <cstdint>
#include <map>
#include <string>

#include "FileSystem.h"
#include "MetaXMLParser.h"

namespace FileSystem {

struct HierarchyNode;

struct HierarchyFileEntry
{
    std::string name;    // code page 936
    std::string netPos;  // NETPOS; empty when absent
    uint64_t timeStamp = 0;
    uint64_t size = 0;
};

struct HierarchyFolderEntry
{
    std::string name;
    uint64_t timeStamp = 0;
    // By name; of two children with one name the first is kept.
    std::map<std::string, HierarchyNode> children;
};

struct HierarchyNode
{
    uint8_t folder = 0;  // 1: `folderEntry` holds the node, 0: `file`
    HierarchyFileEntry file;
    HierarchyFolderEntry folderEntry;
};

// Writes the listing of one folder.
class FileHierarchyWrite final : public MetaXMLParser
{
public:
    explicit FileHierarchyWrite(const std::wstring& folder);
    ~FileHierarchyWrite() override;

    // 0 after writing; FS_INVALID_NAME when a name in the tree is no XML
    // element name, FS_OPEN_FAILED when the file could not be written (the
    // old listing is kept in both cases). Errors of the file-system library
    // while reading the tree are thrown.
    int Write(const std::wstring& listingFile);

private:
    const std::wstring m_folder;
};

// Reads a listing back; the file is parsed when the object is constructed.
class FileHierarchyParser final : public MetaXMLParser
{
public:
    // Listings deeper than this are refused, so a hostile file cannot exhaust the stack.
    static constexpr int MAX_DEPTH = 1024;

    explicit FileHierarchyParser(const std::wstring& listingFile);
    ~FileHierarchyParser() override;

    // True when the tree was filled; false when the file did not parse or an
    // element is malformed.
    bool Parse(HierarchyNode& node);
    // Fills the node from the element and everything below it. Throws
    // ELException (code 1001) on a malformed element at any depth.
    void FillNode(const Element* element, HierarchyNode& node, int depth = 0);
};

// 0, FS_EMPTY_ARGUMENT (no listing path), FS_PATH_NOT_FOUND (the folder is not
// an existing folder), or an error of FileHierarchyWrite::Write.
int WriteHierarchy(const std::string& folder, const std::string& listingFile);
int WriteHierarchy(const std::wstring& folder, const std::wstring& listingFile);
// 0 with the tree filled, FS_SOURCE_NOT_FOUND (not an existing file) or
// FS_PARSE_FAILED.
int ParseHierarchy(HierarchyNode& node, const std::string& listingFile);
int ParseHierarchy(HierarchyNode& node, const std::wstring& listingFile);

} // namespace FileSystem
