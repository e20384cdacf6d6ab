// FileSystem::ParseHierarchy on a fuzzed listing. It succeeds or reports
// FS_PARSE_FAILED; a tree it fills has folders with children, keyed by their
// names and no deeper than the parser's limit; and a file an external entity
// or DTD names is never opened.

#include <cstdlib>
#include <iostream>

#include "CodePage.h"
#include "FileHierarchy.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "XmlTraps.h"

namespace {

using DVFuzz::Check;

void CheckNode(const FileSystem::HierarchyNode& node, int depth)
{
    Check(depth <= FileSystem::FileHierarchyParser::MAX_DEPTH);
    if (node.folder == 0) {
        Check(!DVFuzz::HasLeak(node.file.name) && !DVFuzz::HasLeak(node.file.netPos));
        return;
    }
    Check(node.folder == 1);
    const FileSystem::HierarchyFolderEntry& folder = node.folderEntry;
    Check(!folder.name.empty() && !DVFuzz::HasLeak(folder.name) && !folder.children.empty());
    for (const auto& [name, child] : folder.children) {
        Check(name == (child.folder ? child.folderEntry.name : child.file.name));
        CheckNode(child, depth + 1);
    }
}

} // namespace

DV_FUZZ_TARGET(file_hierarchy)
{
    static const XMLLibraryScope xmlLibrary;
    const DVFuzz::QuietStream quiet(std::cerr);
    DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
    scratch.Clear();
    const DVFuzz::XmlTraps traps(scratch);
    const std::string listing = scratch.Write("listing.xml", DVFuzz::Bytes(data, size));

    FileSystem::HierarchyNode tree;
    const int rc = FileSystem::ParseHierarchy(tree, CodePage::UTF8ToWide(listing));
    Check(!traps.Opened());
    Check(rc == FileSystem::FS_SUCCESS || rc == FileSystem::FS_PARSE_FAILED);
    if (rc == FileSystem::FS_SUCCESS)
        CheckNode(tree, 0);
    return 0;
}
