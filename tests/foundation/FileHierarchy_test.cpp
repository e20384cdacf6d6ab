/*
 * Checks that a folder tree written as an XML listing reads back as the same tree, and that bad
 * folders, names and listings end in result codes. WriteHierarchy turns each file or folder into
 * an element named after it, and ParseHierarchy rebuilds HierarchyNode objects from the text. The
 * round trip is compared with a tree that expectedTree builds straight from the disk, so an error
 * shared by writer and reader still shows. The tests keep paths in UTF-8, while the nodes hold
 * names in code page 936, hence the conversions in the helpers.
 */
#include "FileHierarchy.h"

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "TestSupport.h"

namespace FileHierarchy_test {

namespace {

namespace fs = std::filesystem;
using FileSystem::HierarchyNode;
using TestSupport::ReadFile;
using TestSupport::RunCommand;
using TestSupport::TempDir;
using TestSupport::WriteFile;

// Built before the tests run and destroyed after them, so its scope covers all the reading and
// writing here.
const XMLLibraryScope g_xmlLibrary;

std::wstring wide(const std::string& utf8)
{
    return CodePage::UTF8ToWide(utf8);
}

uint64_t mtimeOf(const std::string& path)
{
    struct stat st {};
    // An ASSERT cannot be used in a function that returns a value. If stat fails, the failure is
    // recorded and the zeroed structure gives a time of 0.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return static_cast<uint64_t>(st.st_mtime);
}

// The tree a listing of `path` must read back as, taken from the disk.
HierarchyNode expectedTree(const std::string& path, const std::string& name)
{
    // The name is passed apart from the path because the top element is called Caltalog whatever
    // the folder is called. Below the top, the two agree.
    HierarchyNode node;
    if (!fs::is_directory(path)) {
        node.file.name = CodePage::WideToGBK(wide(name));
        node.file.timeStamp = mtimeOf(path);
        node.file.size = fs::file_size(path);
        return node;
    }
    node.folder = 1;
    node.folderEntry.name = CodePage::WideToGBK(wide(name));
    node.folderEntry.timeStamp = mtimeOf(path);
    for (const auto& entry : fs::directory_iterator(path)) {
        const std::string child = entry.path().filename().string();
        // The map key and the child's own name are the same code page 936 bytes. The recursion
        // still gets the UTF-8 name, since it does its own conversion.
        node.folderEntry.children.emplace(CodePage::WideToGBK(wide(child)), expectedTree(entry.path().string(), child));
    }
    return node;
}

void expectSameTree(const HierarchyNode& actual, const HierarchyNode& expected, const std::string& where)
{
    SCOPED_TRACE(where);
    // An ASSERT here leaves just this call, so the comparison of the siblings goes on in the
    // caller.
    ASSERT_EQ(actual.folder, expected.folder);
    if (actual.folder == 0) {
        EXPECT_EQ(actual.file.name, expected.file.name);
        // The writer has no value for NETPOS and writes it empty, so it must read back empty.
        EXPECT_EQ(actual.file.netPos, "");
        EXPECT_EQ(actual.file.timeStamp, expected.file.timeStamp);
        EXPECT_EQ(actual.file.size, expected.file.size);
        return;
    }
    EXPECT_EQ(actual.folderEntry.name, expected.folderEntry.name);
    EXPECT_EQ(actual.folderEntry.timeStamp, expected.folderEntry.timeStamp);
    // The loop below advances a second iterator without testing for its end, so it must not start
    // unless both folders have the same number of children.
    ASSERT_EQ(actual.folderEntry.children.size(), expected.folderEntry.children.size());
    auto e = expected.folderEntry.children.begin();
    for (const auto& [name, child] : actual.folderEntry.children) {
        EXPECT_EQ(name, e->first);
        expectSameTree(child, e->second, where + "/" + name);
        ++e;
    }
}

// A tree of files and folders whose names are XML names, none of them empty.
class Tree : public testing::Test
{
protected:
    void SetUp() override
    {
        m_root = m_dir.file("root");
        // No folder is left without an entry, because the reader rejects a folder element that has
        // no children.
        fs::create_directories(m_root + "/sub/deep");
        fs::create_directories(m_root + "/数据");
        WriteFile(m_root + "/a.txt", "hello");
        // 70000 does not fit in 16 bits, so a size cut to that width would not match. The empty
        // file below covers a size of 0.
        WriteFile(m_root + "/sub/b.dat", std::string(70000, 'x'));
        WriteFile(m_root + "/sub/deep/c", "");
        WriteFile(m_root + "/数据/日线.day", "1234567");
        // Times the listing must carry exactly.
        fs::last_write_time(m_root + "/a.txt", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    }

    TempDir m_dir;
    std::string m_root;
};

TEST_F(Tree, AListingRoundTrips)
{
    const std::string listing = m_dir.file("listing.xml");
    // The top element carries the time of writing, not the time of the folder on disk, so it can
    // only be checked against clock readings taken on both sides of the call.
    const auto before = static_cast<uint64_t>(std::time(nullptr));
    ASSERT_EQ(FileSystem::WriteHierarchy(wide(m_root), wide(listing)), FileSystem::FS_SUCCESS);
    const auto after = static_cast<uint64_t>(std::time(nullptr));

    // An independent tool confirms that the text is well-formed, which a round trip through one
    // library could not show.
    EXPECT_EQ(RunCommand({"xmllint", "--noout", listing}).exitCode, 0);
    const std::string text = ReadFile(listing);
    // The library writes the attributes in name order.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\?><Caltalog TIMESTAMP="\d+" TYPE="Folder">\n   <a\.txt )")))
        << text;
    // Indentation grows by three blanks a level: a.txt, directly below the top, has three, deep
    // has six and its child c has nine.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n   <a\.txt NETPOS="" SIZE="5" TIMESTAMP="\d+" TYPE="File"/>)")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n      <deep TIMESTAMP="\d+" TYPE="Folder">\n         <c )")))
        << text;

    HierarchyNode tree;
    ASSERT_EQ(FileSystem::ParseHierarchy(tree, wide(listing)), FileSystem::FS_SUCCESS);
    ASSERT_EQ(tree.folder, 1);
    EXPECT_EQ(tree.folderEntry.name, "Caltalog");
    EXPECT_GE(tree.folderEntry.timeStamp, before);
    EXPECT_LE(tree.folderEntry.timeStamp, after);
    HierarchyNode expected = expectedTree(m_root, "Caltalog");
    // The top time has been checked against the clock above, so it is copied over to keep the tree
    // comparison from failing on it.
    expected.folderEntry.timeStamp = tree.folderEntry.timeStamp;
    expectSameTree(tree, expected, "Caltalog");

    // The narrow forms take code page 936 paths.
    const std::string gbListing = CodePage::WideToGBK(wide(m_dir.file("列表.xml")));
    ASSERT_EQ(FileSystem::WriteHierarchy(CodePage::WideToGBK(wide(m_root)), gbListing), FileSystem::FS_SUCCESS);
    HierarchyNode again;
    ASSERT_EQ(FileSystem::ParseHierarchy(again, gbListing), FileSystem::FS_SUCCESS);
    // The key is looked up in code page 936, because nodes hold names in that form whichever
    // overload read the listing.
    EXPECT_EQ(again.folderEntry.children.count(CodePage::WideToGBK(L"数据")), 1u);
}

TEST_F(Tree, WriterErrorsAreCodesAndKeepTheOldListing)
{
    const std::string listing = m_dir.file("listing.xml");
    // The old content acts as a marker. The first ReadFile in the loop below also covers the two
    // earlier failures that were aimed at this same listing.
    WriteFile(listing, "old");
    EXPECT_EQ(FileSystem::WriteHierarchy(wide(m_root), L""), FileSystem::FS_EMPTY_ARGUMENT);
    EXPECT_EQ(FileSystem::WriteHierarchy(wide(m_dir.file("absent")), wide(listing)), FileSystem::FS_PATH_NOT_FOUND);
    // A source that exists but is a file gets the same code as one that is absent.
    EXPECT_EQ(FileSystem::WriteHierarchy(wide(m_root + "/a.txt"), wide(listing)), FileSystem::FS_PATH_NOT_FOUND);
    // Whatever the failed open prints to stderr is captured and discarded, so it does not clutter
    // the test output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(FileSystem::WriteHierarchy(wide(m_root), wide(m_dir.file("no/such/folder.xml"))),
              FileSystem::FS_OPEN_FAILED);
    testing::internal::GetCapturedStderr();

    // None of these can be an XML element name: one starts with a digit, one contains a blank and
    // one an ampersand.
    const char* badNames[] = {"1st.txt", "two words", "a&b"};
    for (const char* bad : badNames) {
        SCOPED_TRACE(bad);
        // The bad name sits two folders down, so the failure comes from inside the walk and not
        // from the first level.
        WriteFile(m_root + "/sub/deep/" + bad, "x");
        EXPECT_EQ(FileSystem::WriteHierarchy(wide(m_root), wide(listing)), FileSystem::FS_INVALID_NAME);
        EXPECT_EQ(ReadFile(listing), "old");
        // Removed again so that the next round fails because of its own name.
        fs::remove(m_root + "/sub/deep/" + bad);
    }
}

TEST_F(Tree, ALinkBackToAListedFolderIsLeftOut)
{
    // The link points to an ancestor of the folder it is in, so following it would list root
    // inside itself without end.
    fs::create_directory_symlink(m_root, m_root + "/sub/up");
    const std::string listing = m_dir.file("listing.xml");
    ASSERT_EQ(FileSystem::WriteHierarchy(wide(m_root), wide(listing)), FileSystem::FS_SUCCESS);
    HierarchyNode tree;
    ASSERT_EQ(FileSystem::ParseHierarchy(tree, wide(listing)), FileSystem::FS_SUCCESS);
    const auto& sub = tree.folderEntry.children.at("sub");
    EXPECT_EQ(sub.folderEntry.children.count("up"), 0u);
    EXPECT_EQ(sub.folderEntry.children.count("deep"), 1u);
}

TEST(FileHierarchy, ReadingTable)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // A valid file element, used to give a folder the child it needs. In the rows that contain it,
    // the fault therefore lies elsewhere.
    const std::string f = R"(<f TYPE="File" TIMESTAMP="5" SIZE="7"/>)";
    const struct
    {
        const char* name;
        std::string file;
        int result;
    } cases[] = {
        {"a good listing", head + "<Caltalog TYPE=\"Folder\" TIMESTAMP=\"9\">" + f + "</Caltalog>", 0},
        {"not well-formed", head + "<Caltalog TYPE=\"Folder\" TIMESTAMP=\"9\">" + f, 12},
        {"an empty top folder", head + "<Caltalog TYPE=\"Folder\" TIMESTAMP=\"9\"/>", 12},
        {"an empty folder below",
         head + "<Caltalog TYPE=\"Folder\" TIMESTAMP=\"9\">" + f + "<d TYPE=\"Folder\" TIMESTAMP=\"1\"/></Caltalog>", 12},
        {"no TYPE", head + "<Caltalog TYPE=\"Folder\" TIMESTAMP=\"9\"><f TIMESTAMP=\"5\" SIZE=\"7\"/></Caltalog>", 12},
        {"a file without SIZE",
         head + "<Caltalog TYPE=\"Folder\" TIMESTAMP=\"9\"><f TYPE=\"File\" TIMESTAMP=\"5\"/></Caltalog>", 12},
        {"a file without TIMESTAMP",
         head + "<Caltalog TYPE=\"Folder\" TIMESTAMP=\"9\"><f TYPE=\"File\" SIZE=\"5\"/></Caltalog>", 12},
        {"a folder without TIMESTAMP", head + "<Caltalog TYPE=\"Folder\">" + f + "</Caltalog>", 12},
        {"a malformed element deep down",
         head + "<Caltalog TYPE=\"Folder\" TIMESTAMP=\"9\"><a TYPE=\"Folder\" TIMESTAMP=\"1\"><b TYPE=\"Folder\" "
                "TIMESTAMP=\"1\"><c TYPE=\"File\"/></b></a></Caltalog>",
         12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and a new node for each row keep one case from affecting the next.
        TempDir dir;
        WriteFile(dir.file("l.xml"), c.file);
        HierarchyNode node;
        testing::internal::CaptureStderr();
        EXPECT_EQ(FileSystem::ParseHierarchy(node, wide(dir.file("l.xml"))), c.result);
        testing::internal::GetCapturedStderr();
    }

    TempDir dir;
    HierarchyNode node;
    // An absent listing and a folder in its place share one code, which is kept apart from the
    // code for a listing that cannot be parsed.
    EXPECT_EQ(FileSystem::ParseHierarchy(node, wide(dir.file("absent.xml"))), FileSystem::FS_SOURCE_NOT_FOUND);
    EXPECT_EQ(FileSystem::ParseHierarchy(node, wide(dir.path())), FileSystem::FS_SOURCE_NOT_FOUND);
}

TEST(FileHierarchy, ValuesAsTheyAreRead)
{
    TempDir dir;
    WriteFile(dir.file("l.xml"), R"(<?xml version="1.0"?><Caltalog TYPE="Folder" TIMESTAMP="18446744073709551615">)"
                                 R"(<x TYPE="Disk" TIMESTAMP="3"><y TYPE="File" TIMESTAMP="+5" SIZE=" 6" NETPOS="n1"/></x>)"
                                 R"(<z TYPE="File" TIMESTAMP="12" SIZE="34"/><z TYPE="File" TIMESTAMP="1" SIZE="1"/>)"
                                 R"(</Caltalog>)");
    HierarchyNode root;
    ASSERT_EQ(FileSystem::ParseHierarchy(root, wide(dir.file("l.xml"))), FileSystem::FS_SUCCESS);
    // This is 2^64 - 1, the largest value the field can hold, so reading it through a signed
    // 64-bit number would not give the same result.
    EXPECT_EQ(root.folderEntry.timeStamp, UINT64_MAX);
    const HierarchyNode& x = root.folderEntry.children.at("x");
    EXPECT_EQ(x.folder, 1);  // any TYPE but "File" is a folder
    const HierarchyNode& y = x.folderEntry.children.at("y");
    EXPECT_EQ(y.file.netPos, "n1");
    // The usual C conversion functions would skip the blank and accept the sign, giving 5 and 6.
    // Here such text yields 0, and the listing as a whole is still accepted.
    EXPECT_EQ(y.file.timeStamp, 0u);  // a sign or a blank reads as 0
    EXPECT_EQ(y.file.size, 0u);
    const HierarchyNode& z = root.folderEntry.children.at("z");  // of two, the first
    EXPECT_EQ(z.file.netPos, "");
    EXPECT_EQ(z.file.timeStamp, 12u);
    EXPECT_EQ(z.file.size, 34u);
}

TEST(FileHierarchy, ADeepListingFailsWithoutExhaustingTheStack)
{
    std::string text = "<?xml version=\"1.0\"?>";
    // Ten levels more than the reader allows. The text is complete and well-formed, so depth is
    // the one reason left for it to fail.
    const int depth = FileSystem::FileHierarchyParser::MAX_DEPTH + 10;
    for (int i = 0; i < depth; ++i)
        text += "<d TYPE=\"Folder\" TIMESTAMP=\"1\">";
    // The innermost folder needs a child, or the listing would already be rejected for an empty
    // folder.
    text += "<f TYPE=\"File\" TIMESTAMP=\"1\" SIZE=\"1\"/>";
    for (int i = 0; i < depth; ++i)
        text += "</d>";
    TempDir dir;
    WriteFile(dir.file("deep.xml"), text);
    HierarchyNode node;
    EXPECT_EQ(FileSystem::ParseHierarchy(node, wide(dir.file("deep.xml"))), FileSystem::FS_PARSE_FAILED);
}

} // namespace

} // namespace FileHierarchy_test
