/*
 * Checks that a file rewrite through a temporary file is all or nothing. The rewrite helper runs
 * Open, Write and Commit in the order AtomicFile needs, and the tests then compare the target's
 * bytes and mode and count the folder's entries to find a leftover temporary file.
 */
#include "AtomicFile.h"

#include <filesystem>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace AtomicFile_test {

namespace {

namespace fs = std::filesystem;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

std::size_t entries(const std::string& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Keeps just the permission bits, with set-id and sticky, and drops the file type. A failed stat
// gives 0, which no test here expects as a mode.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Stops at the first step that fails, so ec holds that step's error. The AtomicFile is destroyed
// on return, which clears away its temporary file when Commit did not succeed.
bool rewrite(const std::string& path, const std::string& bytes, std::error_code& ec, bool replace = true)
{
    AtomicFile file(path);
    return file.Open(ec) && file.Write(bytes.data(), bytes.size(), ec) && file.Commit(ec, replace);
}

TEST(AtomicFile, CommitReplacesTheTargetAndKeepsItsMode)
{
    TestSupport::TempDir dir;
    const std::string target = dir.file("settings.xml");
    WriteFile(target, "old");
    ::chmod(target.c_str(), 0600);
    std::error_code ec;
    ASSERT_TRUE(rewrite(target, "new", ec)) << ec.message();
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(entries(dir.path()), 1u);

    // A target that does not exist yet is no error, even with replace left true.
    ASSERT_TRUE(rewrite(dir.file("fresh"), "x", ec)) << ec.message();
    EXPECT_EQ(ReadFile(dir.file("fresh")), "x");
}

TEST(AtomicFile, AnUncommittedOrRefusedRewriteLeavesTheOldFileAlone)
{
    TestSupport::TempDir dir;
    const std::string target = dir.file("list.txt");
    WriteFile(target, "old");
    {
        AtomicFile file(target);
        std::error_code ec;
        ASSERT_TRUE(file.Open(ec));
        ASSERT_TRUE(file.Write("partial", 7, ec));
        EXPECT_TRUE(fs::exists(file.TempPath()));
        // The temporary file has to share the target's folder, because a rename is atomic only
        // within one file system.
        EXPECT_EQ(file.TempPath().parent_path(), fs::path(dir.path()));
    }
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(entries(dir.path()), 1u);

    std::error_code ec;
    // With replace false an existing target must stop the rewrite, and the temporary file must
    // still go.
    EXPECT_FALSE(rewrite(target, "new", ec, false));
    EXPECT_EQ(ec, std::errc::file_exists);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(entries(dir.path()), 1u);

    EXPECT_FALSE(rewrite(dir.file("missing/file"), "x", ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

} // namespace

} // namespace AtomicFile_test
