/*
 * Tests the file functions in both their forms: narrow strings hold code page 936 and wide strings
 * hold Unicode. FileSystemTest gives each of its tests a temporary folder, which the helpers fill
 * through the standard library before the functions under test are called. Many failures come back
 * as FS_ codes, while some narrow operations throw filesystem_error instead, and the tests pin
 * down which is which. Output lists often start with a "stale" entry, to show that a call clears
 * them first.
 */
#include "FileSystem.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "TestSupport.h"

namespace FileSystem_test {

namespace {

namespace fs = std::filesystem;
using TestSupport::ReadFile;
using TestSupport::WriteFile;
using Strings = std::vector<std::string>;
using WStrings = std::vector<std::wstring>;

// "昞" in code page 936 is 0x95 0x5C: its second byte is the code of "\".
const std::string GBK_5C = "\x95\x5c";

class FileSystemTest : public testing::Test
{
protected:
    // Gives UTF-8 bytes, which match code page 936 as long as the name is ASCII. Tests with
    // Chinese names start from wat() and convert to the narrow form from there.
    std::string at(const std::string& name) const { return m_dir.file(name); }
    std::wstring wat(const std::string& name) const { return CodePage::UTF8ToWide(at(name)); }
    void mkdir(const std::string& name) const { fs::create_directories(at(name)); }
    void touch(const std::string& name, const std::string& bytes = "") const { WriteFile(at(name), bytes); }
    // Names other than the given files: leftovers of a temporary file.
    std::size_t entries(const std::string& folder) const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(at(folder)), fs::directory_iterator()));
    }

    TestSupport::TempDir m_dir;
};

// Folders are read in no fixed order, so a list must be sorted before it is compared. The
// parameter is a copy, and the caller's list stays as it was.
Strings sorted(Strings v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST(FileSystemText, NamesAndParentsSplitAtEitherSeparator)
{
    struct Row
    {
        const char* path;
        const char* fileName;
        const char* baseName;
        const char* parent;
    };
    const Row rows[] = {
        {"a/b/c.txt", "c.txt", "c", "a/b"},
        {"a\\b\\c.txt", "c.txt", "c", "a\\b"},
        {"a\\b/c.tar.gz", "c.tar.gz", "c", "a\\b"},
        {"a/b\\c", "c", "c", "a/b"},
        {"a\\b\\", "a\\b\\", "a\\b\\", "a\\b"},
        {"a\\b/", "b/", "b/", "a\\b"},
        {"dir/.hidden", ".hidden", "", "dir"},
        {"plain", "plain", "plain", "plain"},
        {"", "", "", ""},
        {"/x", "x", "x", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        std::string name, base;
        FileSystem::GetFileName(r.path, name);
        FileSystem::GetBaseName(r.path, base);
        EXPECT_EQ(name, r.fileName);
        EXPECT_EQ(FileSystem::GetFileName(std::string(r.path)), r.fileName);
        EXPECT_EQ(base, r.baseName);
        EXPECT_EQ(FileSystem::GetParent(std::string(r.path)), r.parent);

        // The wide forms have to give the same answers, so the same rows are converted and run
        // again.
        const std::wstring wpath = CodePage::UTF8ToWide(r.path);
        std::wstring wname, wbase;
        FileSystem::GetFileName(wpath, wname);
        FileSystem::GetBaseName(wpath, wbase);
        EXPECT_EQ(wname, CodePage::UTF8ToWide(r.fileName));
        EXPECT_EQ(wbase, CodePage::UTF8ToWide(r.baseName));
        EXPECT_EQ(FileSystem::GetParent(wpath), CodePage::UTF8ToWide(r.parent));
    }
}

TEST(FileSystemText, ACodePageCharacterEndingInTheBackslashByteIsNotASeparator)
{
    // A plain byte search from the end would stop at the 0x5C inside the character and return "x".
    // The scan has to treat the two bytes as one unit.
    EXPECT_EQ(FileSystem::GetFileName("dir/" + GBK_5C + "x"), GBK_5C + "x");
    EXPECT_EQ(FileSystem::GetParent("a\\" + GBK_5C), "a");
    // There is no real separator here, so the whole path comes back, as with "plain" in the table
    // above.
    EXPECT_EQ(FileSystem::GetParent(GBK_5C + "b"), GBK_5C + "b");
    // Converting to the native form turns backslashes into slashes, but the second byte of this
    // character must survive as part of it.
    EXPECT_EQ(FileSystem::nativePath(GBK_5C), "昞");
}

TEST_F(FileSystemTest, ExistenceTestsMakeThePathAbsoluteAndTakeBothSeparators)
{
    mkdir("d/sub");
    touch("d/f.txt");
    EXPECT_TRUE(FileSystem::IsFile(at("d/f.txt")));
    // A backslash is an ordinary name character on Linux, so this succeeds only because the path
    // is converted first.
    EXPECT_TRUE(FileSystem::IsFile(at("d\\f.txt")));
    EXPECT_TRUE(FileSystem::IsFile(at("d/sub/../f.txt")));
    EXPECT_FALSE(FileSystem::IsFile(at("d/sub")));
    EXPECT_TRUE(FileSystem::IsDirectory(wat("d/sub")));
    EXPECT_FALSE(FileSystem::IsDirectory(wat("d/f.txt")));
    EXPECT_FALSE(FileSystem::IsFile(std::string()));
    EXPECT_FALSE(FileSystem::IsDirectory(std::wstring()));

    // GetDirectory looks at the disk: a path that is already a folder comes back unchanged, and a
    // file gives the folder it is in.
    std::string folder;
    FileSystem::GetDirectory(at("d/sub"), folder);
    EXPECT_EQ(folder, at("d/sub"));
    FileSystem::GetDirectory(at("d/f.txt"), folder);
    EXPECT_EQ(folder, at("d"));

    // d/x does not exist, so the comparison has to work on the normalised path and cannot depend
    // on every step being present. The trailing slash makes no difference.
    EXPECT_TRUE(FileSystem::IsSamePath(at("d/./sub"), at("d/x/../sub/")));
    EXPECT_TRUE(FileSystem::IsSamePath(wat("d\\sub"), wat("d/sub")));
    EXPECT_FALSE(FileSystem::IsSamePath(at("d/sub"), at("d/SUB")));

    // The current folder belongs to the whole process, so it is restored at the end. The checks in
    // between are EXPECTs, which do not leave the test before that happens.
    const fs::path before = fs::current_path();
    fs::current_path(at("d"));
    EXPECT_TRUE(FileSystem::IsFile(std::string("f.txt")));
    EXPECT_EQ(FileSystem::GetCurrentDir(), at("d"));
    fs::current_path(before);
}

TEST_F(FileSystemTest, ListFilesMatchesFiltersAnywhereInTheNameCaseSensitively)
{
    // A folder whose name matches the filter must appear among the folders and not among the
    // files.
    mkdir("p/sub.dll");
    for (const char* name : {"a.dll", "b.dll.bak", "c.DLL", "d.txt"})
        touch(std::string("p/") + name);
    Strings files{"stale"};
    // A filter matches anywhere in the name, so b.dll.bak is found too, while c.DLL differs in
    // case and is not.
    EXPECT_EQ(FileSystem::ListFiles(at("p"), {".dll"}, files), FileSystem::FS_SUCCESS);
    EXPECT_EQ(sorted(files), (Strings{"a.dll", "b.dll.bak"}));

    Strings folders, others{"stale"};
    EXPECT_EQ(FileSystem::ListDirectory(at("p"), {"a.", ".dll"}, files, folders, others), 0);
    // a.dll contains both "a." and ".dll" and is therefore listed twice; b.dll.bak contains just
    // the second.
    EXPECT_EQ(sorted(files), (Strings{"a.dll", "a.dll", "b.dll.bak"}));  // once per matching filter
    EXPECT_EQ(folders, Strings{"sub.dll"});
    EXPECT_TRUE(others.empty());

    // An empty filter list lets everything through, so all four files are counted.
    EXPECT_EQ(FileSystem::ListDirectory(at("p"), {}, files, folders, others), 0);
    EXPECT_EQ(files.size(), 4u);

    files = {"stale"};
    // The output list is cleared on failure as well, so a caller cannot mistake old names for a
    // result.
    EXPECT_EQ(FileSystem::ListFiles(at("missing"), {}, files), FileSystem::FS_PATH_NOT_FOUND);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(FileSystem::ListFiles(at("p/a.dll"), {}, files), FileSystem::FS_NOT_A_FOLDER);
}

TEST_F(FileSystemTest, NamesCrossTheBoundaryInTheirCodePage)
{
    mkdir("数据");
    touch("数据/股票.dll");
    WStrings wide;
    EXPECT_EQ(FileSystem::ListFiles(wat("数据"), {L".dll"}, wide), 0);
    EXPECT_EQ(wide, WStrings{L"股票.dll"});

    const std::string gbkFolder = CodePage::WideToGBK(wat("数据"));
    Strings narrow;
    EXPECT_EQ(FileSystem::ListFiles(gbkFolder, {".dll"}, narrow), 0);
    EXPECT_EQ(narrow, Strings{CodePage::WideToGBK(L"股票.dll")});
    // A name returned by the narrow form can be joined to a narrow folder and passed straight back
    // in.
    EXPECT_TRUE(FileSystem::IsFile(gbkFolder + "/" + narrow[0]));
}

TEST_F(FileSystemTest, WideCopyReplacesTheTargetAndNeverLosesItOnFailure)
{
    mkdir("c");
    touch("c/src", "new bytes");
    touch("c/dst", "old");
    ::chmod(at("c/src").c_str(), 0640);
    EXPECT_EQ(FileSystem::CopyFile(wat("c/src"), wat("c/dst")), FileSystem::FS_SUCCESS);
    EXPECT_EQ(ReadFile(at("c/dst")), "new bytes");
    struct stat st {};
    ASSERT_EQ(::stat(at("c/dst").c_str(), &st), 0);
    // The permission bits 0640 set on the source travel with the bytes.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The source and the target are all there is, so no temporary file has been left behind.
    EXPECT_EQ(entries("c"), 2u);

    touch("c/dst", "old");
    mkdir("c/folder");
    struct Row
    {
        std::wstring source, target;
        int code;
    };
    // After each of these failures the old target must keep its content and the folder its three
    // entries, including the rows that aim at another target.
    const Row rows[] = {
        {wat("c/src"), L"", FileSystem::FS_EMPTY_ARGUMENT},
        {L"", wat("c/dst"), FileSystem::FS_EMPTY_ARGUMENT},
        {wat("c/missing"), wat("c/dst"), FileSystem::FS_SOURCE_NOT_FOUND},
        {wat("c/folder"), wat("c/dst"), FileSystem::FS_SOURCE_IS_FOLDER},
        {wat("c/src"), wat("c/folder"), FileSystem::FS_LIBRARY_ERROR},
        {wat("c/src"), wat("nowhere/dst"), FileSystem::FS_LIBRARY_ERROR},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(CodePage::WideToUTF8(r.source + L" -> " + r.target));
        EXPECT_EQ(FileSystem::CopyFile(r.source, r.target), r.code);
        EXPECT_EQ(ReadFile(at("c/dst")), "old");
        EXPECT_EQ(entries("c"), 3u);
    }
}

TEST_F(FileSystemTest, NarrowCopyAndMoveRefuseAnExistingTarget)
{
    mkdir("m");
    touch("m/src", "bytes");
    EXPECT_EQ(FileSystem::CopyFile(at("m/src"), at("m/copy")), 0);
    EXPECT_EQ(ReadFile(at("m/copy")), "bytes");
    touch("m/copy", "kept");
    // Unlike the wide form, the narrow form does not replace an existing target, and it reports
    // this by throwing. A missing source or an empty argument still gives a code.
    EXPECT_THROW(FileSystem::CopyFile(at("m/src"), at("m/copy")), fs::filesystem_error);
    EXPECT_THROW(FileSystem::MoveFile(at("m/src"), at("m/copy")), fs::filesystem_error);
    EXPECT_EQ(ReadFile(at("m/copy")), "kept");
    EXPECT_TRUE(FileSystem::IsFile(at("m/src")));
    EXPECT_EQ(entries("m"), 2u);

    EXPECT_EQ(FileSystem::CopyFile(at("m/src"), std::string()), FileSystem::FS_EMPTY_ARGUMENT);
    EXPECT_EQ(FileSystem::MoveFile(at("m/none"), at("m/moved")), FileSystem::FS_SOURCE_NOT_FOUND);
    EXPECT_EQ(FileSystem::MoveFile(at("m/src"), at("m/moved")), 0);
    EXPECT_FALSE(FileSystem::IsFile(at("m/src")));
    EXPECT_EQ(ReadFile(at("m/moved")), "bytes");
}

TEST_F(FileSystemTest, RemoveTakesOneEntryAndRemoveAllATree)
{
    mkdir("r/a/b");
    touch("r/a/b/f");
    touch("r/single");
    EXPECT_TRUE(FileSystem::Remove(at("r/single")));
    EXPECT_FALSE(FileSystem::Remove(at("r/single")));
    // Remove takes a folder only when it is empty; this one still holds b.
    EXPECT_THROW(FileSystem::Remove(at("r/a")), fs::filesystem_error);
    // The count covers a, b and f. A second call finds nothing and returns 0 instead of failing.
    EXPECT_EQ(FileSystem::RemoveAll(wat("r/a")), 3u);
    EXPECT_EQ(FileSystem::RemoveAll(wat("r/a")), 0u);
    // Both entries of r are gone by now, so the folder itself can be removed.
    EXPECT_TRUE(FileSystem::Remove(wat("r")));
}

TEST_F(FileSystemTest, CreateDirectoriesBuildsTheMissingChain)
{
    mkdir("base");
    // A folder that is already there has a code of its own, so a caller can tell it from one that
    // was just created.
    EXPECT_EQ(FileSystem::CreateDirectories(at("base")), FileSystem::FS_FOLDER_EXISTS);
    EXPECT_EQ(FileSystem::CreateDirectories(at("base/one/two/three")), FileSystem::FS_SUCCESS);
    EXPECT_TRUE(fs::is_directory(at("base/one/two/three")));
    // Backslashes and a trailing separator must not create oddly named folders, which the standard
    // library check on the next line confirms.
    EXPECT_EQ(FileSystem::CreateDirectories(wat("base\\w1\\w2\\")), FileSystem::FS_SUCCESS);
    EXPECT_TRUE(fs::is_directory(at("base/w1/w2")));
    EXPECT_EQ(FileSystem::CreateDirectories(std::string()), FileSystem::FS_NOT_CREATED);
    touch("base/file");
    // A file in the way throws, whereas an existing folder and an empty path return codes.
    EXPECT_THROW(FileSystem::CreateDirectories(at("base/file")), fs::filesystem_error);
}

TEST_F(FileSystemTest, ReadLinesKeepsEveryLineWhateverItsLength)
{
    const std::string longLine(5000, 'x');
    struct Row
    {
        const char* name;
        std::string bytes;
        Strings lines;
    };
    // A file with n line feeds gives n + 1 lines. "a\nb\n" has two and gives a, b and an empty
    // line, and an empty file gives one empty line. A carriage return is dropped before a line
    // feed but kept when it stands alone.
    const Row rows[] = {
        {"empty", "", {""}},
        {"one", "a", {"a"}},
        {"ending", "a\nb\n", {"a", "b", ""}},
        {"crlf", "a\r\nb\r\n\r\n", {"a", "b", "", ""}},
        {"lone-cr", "a\rb", {"a\rb"}},
        {"long", longLine + "\nz", {longLine, "z"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        touch(r.name, r.bytes);
        Strings lines{"stale"};
        EXPECT_EQ(FileSystem::ReadLines(at(r.name), lines), 0);
        EXPECT_EQ(lines, r.lines);
        EXPECT_EQ(FileSystem::ReadLines(wat(r.name), lines), 0);
        EXPECT_EQ(lines, r.lines);
    }
    mkdir("folder");
    Strings lines{"stale"};
    EXPECT_EQ(FileSystem::ReadLines(at("missing"), lines), FileSystem::FS_OPEN_FAILED);
    EXPECT_TRUE(lines.empty());
    // On Linux a folder can often be opened for reading and fails at the first read, so it must be
    // reported as an open failure explicitly.
    EXPECT_EQ(FileSystem::ReadLines(at("folder"), lines), FileSystem::FS_OPEN_FAILED);
}

TEST_F(FileSystemTest, LengthAndTime)
{
    touch("five", "12345");
    touch("empty");
    mkdir("folder");
    EXPECT_EQ(FileSystem::FileLength(at("five")), 5);
    EXPECT_EQ(FileSystem::FileLength(wat("empty")), 0);
    // A missing file and a folder give 0, the same as an empty file, so the length alone does not
    // show whether a file exists.
    EXPECT_EQ(FileSystem::FileLength(at("missing")), 0);
    EXPECT_EQ(FileSystem::FileLength(at("folder")), 0);

    // A sparse file: 3 GiB of size, no blocks.
    const int fd = ::open(at("huge").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The LL suffix is needed because 3 << 30 does not fit in an int.
    ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
    ::close(fd);
    // The size is 3221225472 bytes, above the largest signed 32-bit value of 2147483647, and comes
    // back as -1 instead of a wrapped number.
    EXPECT_EQ(FileSystem::FileLength(at("huge")), -1);

    // The array holds the access time first and the modification time second. Both get the same
    // whole second, so the result does not depend on when the test runs.
    const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at("five").c_str(), times, 0), 0);
    EXPECT_EQ(FileSystem::FileTime(at("five")), 1700000000);
    EXPECT_EQ(FileSystem::FileTime(wat("five")), 1700000000);
    // A folder has a modification time on disk, but the function answers 0 for anything that is
    // not a file.
    EXPECT_EQ(FileSystem::FileTime(at("folder")), 0);
    EXPECT_EQ(FileSystem::FileTime(at("missing")), 0);
}

TEST_F(FileSystemTest, WriteTreeFileReproducesTheFixtureDump)
{
    const std::string out = at("tree.txt");
    EXPECT_EQ(FileSystem::WriteTreeFile(out, TestSupport::FixturePath("filetree/root"), {}), 0);
    EXPECT_EQ(ReadFile(out), ReadFile(TestSupport::FixturePath("filetree/expected.txt")));

    // The source fails before the output is touched, so the earlier dump must still be there.
    EXPECT_EQ(FileSystem::WriteTreeFile(out, at("missing"), {}), FileSystem::FS_PATH_NOT_FOUND);
    EXPECT_EQ(ReadFile(out), ReadFile(TestSupport::FixturePath("filetree/expected.txt")));
    EXPECT_EQ(FileSystem::WriteTreeFile(at("nowhere/tree.txt"), at(""), {}), FileSystem::FS_OPEN_FAILED);
    // The first dump is the single entry, so neither failed call has left a partial file.
    EXPECT_EQ(entries(""), 1u);
}

TEST_F(FileSystemTest, ScanTreeKeepsEmptyFoldersAndFiltersFiles)
{
    mkdir("t/empty");
    mkdir("t/plug/cat");
    touch("t/plug/cat/draw.dll");
    touch("t/plug/cat/readme.txt");
    touch("t/top.dll");

    FileSystem::FileTreeNode<std::string> root;
    // The filter applies to files and not to folders. readme.txt is dropped, while the folder
    // named empty stays although nothing in it matches.
    ASSERT_EQ(FileSystem::ScanTree(at("t"), {".dll"}, root), 0);
    EXPECT_EQ(root.folder, 1);
    EXPECT_EQ(root.path, at("t"));
    ASSERT_EQ(root.children.size(), 3u);
    const auto& empty = *root.children.at("empty");
    EXPECT_EQ(empty.folder, 1);
    EXPECT_TRUE(empty.children.empty());
    const auto& cat = *root.children.at("plug")->children.at("cat");
    ASSERT_EQ(cat.children.size(), 1u);
    // The key in the parent is the bare name, and the node carries the full path.
    EXPECT_EQ(cat.children.at("draw.dll")->path, at("t/plug/cat/draw.dll"));
    EXPECT_EQ(cat.children.at("draw.dll")->folder, 0);

    std::ostringstream dump;
    // The last argument is the depth to start from, so the whole dump is shifted right by one tab.
    FileSystem::WriteTree(dump, root, 1);
    EXPECT_EQ(dump.str(),
              "\t<t>\n\t\t<empty>\n\t\t</empty>\n\t\t<plug>\n\t\t\t<cat>\n\t\t\t\tdraw.dll\n"
              "\t\t\t</cat>\n\t\t</plug>\n\t\ttop.dll\n\t</t>\n");
    std::ostringstream failed;
    // A stream that has already failed must receive no text, not even the opening line of the
    // root.
    failed.setstate(std::ios::failbit);
    FileSystem::WriteTree(failed, root, 0);
    EXPECT_TRUE(failed.str().empty());

    FileSystem::FileTreeNode<std::string> file;
    ASSERT_EQ(FileSystem::ScanTree(at("t/top.dll"), {".dll"}, file), 0);
    EXPECT_EQ(file.folder, 0);
    EXPECT_EQ(file.path, at("t/top.dll"));
    ASSERT_EQ(FileSystem::ScanTree(at("t/top.dll"), {".so"}, file), 0);
    // A single file that the filter rejects is still a success, and the empty path is the sign of
    // it. The node is reused from the scan before, so this also shows that old content is cleared.
    EXPECT_TRUE(file.path.empty());
    EXPECT_EQ(FileSystem::ScanTree(at("t/missing"), {}, file), FileSystem::FS_PATH_NOT_FOUND);
}

TEST_F(FileSystemTest, ScanTreeFollowsLinksButEndsALinkCycle)
{
    mkdir("s/inner");
    mkdir("other");
    touch("other/x");
    // The target is relative to the folder holding the link, so up leads from s/inner back to s.
    fs::create_directory_symlink("..", at("s/inner/up"));
    fs::create_directory_symlink(at("s"), at("s/self"));
    // This link leads outside the tree being scanned and forms no cycle, so it must be followed
    // and its file listed.
    fs::create_directory_symlink(at("other"), at("s/shared"));

    FileSystem::FileTreeNode<std::wstring> root;
    ASSERT_EQ(FileSystem::ScanTree(wat("s"), {}, root), 0);
    std::wostringstream dump;
    FileSystem::WriteTree(dump, root, 0);
    // up and self both lead to a folder that is still being scanned, so neither appears, while
    // shared is shown like an ordinary folder.
    EXPECT_EQ(dump.str(), L"<s>\n\t<inner>\n\t</inner>\n\t<shared>\n\t\tx\n\t</shared>\n</s>\n");
}

TEST_F(FileSystemTest, WideScanCarriesWideNames)
{
    mkdir("w/数据");
    touch("w/数据/股票.dll");
    FileSystem::FileTreeNode<std::wstring> root;
    ASSERT_EQ(FileSystem::ScanTree(wat("w"), {L".dll"}, root), 0);
    const auto& leaf = *root.children.at(L"数据")->children.at(L"股票.dll");
    // The full path is built in wide characters from the root down, so Chinese names arrive
    // unchanged at the leaf.
    EXPECT_EQ(leaf.path, wat("w/数据/股票.dll"));
}

} // namespace

} // namespace FileSystem_test
