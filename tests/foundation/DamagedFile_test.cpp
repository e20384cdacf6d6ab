/*
 * Checks what happens to a file that cannot be used: its bytes are copied under a new name beside
 * it, the original stays in place, and one log line tells of it without quoting the content. The
 * first test goes through a shared table of damages, each in a fresh folder, and calls the
 * function again to see when a new copy is made. The second covers the cases where no copy is
 * possible, which return an empty path but are still logged.
 */
#include "DamagedFile.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "DamagedFiles.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace DamagedFile_test {

namespace {

using TestSupport::LogCapture;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;

// The original's bytes hold a secret: no log line may carry them.
const std::string SECRET = "password=hunter2-secret\n";

TEST(DamagedFile, EachDamageIsKeptBesideOnceAndLoggedWithoutItsBytes)
{
    for (const TestSupport::Damage& damage : TestSupport::DAMAGES) {
        SCOPED_TRACE(damage.name);
        TempDir dir;
        const std::string path = dir.file("front.cf");
        WriteFile(path, SECRET + SECRET);
        WriteFile(dir.file("other.cf"), "other");
        TestSupport::ApplyDamage(path, damage.kind);
        // Taken after the damage and compared at the end. The two must match although copies are
        // added in between, so this covers the neighbouring files and not the copies.
        const auto others = TestSupport::FolderBytes(dir.path(), path);
        // A folder in the file's place has no bytes to read.
        const std::string damagedBytes = damage.kind == TestSupport::DamageKind::Folder ? "" : ReadFile(path);

        // Capturing starts after the set-up, so the single line expected below comes from
        // KeepBeside.
        LogCapture log;
        const std::string copy = DamagedFile::KeepBeside(path, "the front's settings", "it does not parse");
        const auto lines = log.Lines();
        // This must stop the test on failure, because lines[0] is read next.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].text.find(path), std::string::npos) << lines[0].text;
        EXPECT_NE(lines[0].text.find("it does not parse"), std::string::npos) << lines[0].text;
        EXPECT_EQ(lines[0].text.find("hunter2"), std::string::npos) << lines[0].text;

        if (damage.kind == TestSupport::DamageKind::Folder) {
            // Nothing to copy; the folder stays as it was found.
            EXPECT_EQ(copy, "");
            EXPECT_NE(lines[0].text.find("folder"), std::string::npos) << lines[0].text;
            EXPECT_TRUE(std::filesystem::is_directory(path));
            EXPECT_TRUE(TestSupport::KeptCopies(path).empty());
        } else {
            EXPECT_NE(lines[0].text.find(copy), std::string::npos) << lines[0].text;
            // rfind with position 0 asks whether the name starts with the original path and the
            // suffix; what follows the suffix is left open.
            EXPECT_EQ(copy.rfind(path + DamagedFile::SUFFIX, 0), 0u) << copy;
            EXPECT_EQ(ReadFile(copy), damagedBytes);
            EXPECT_EQ(ReadFile(path), damagedBytes);  // left where it was, for no one to write over
            // Met again at the next start: named again, not copied twice.
            EXPECT_EQ(DamagedFile::KeepBeside(path, "the front's settings", "it does not parse"), copy);
            // Other damage to the same file is a new copy.
            WriteFile(path, "other damage");
            // Whether to copy depends on the bytes, not on the reason: new content gets a second
            // name, while the repeated call above added nothing, which leaves two copies.
            const std::string second = DamagedFile::KeepBeside(path, "the front's settings", "again");
            EXPECT_NE(second, copy);
            EXPECT_EQ(ReadFile(second), "other damage");
            EXPECT_EQ(TestSupport::KeptCopies(path).size(), 2u);
        }
        EXPECT_EQ(TestSupport::FolderBytes(dir.path(), path), others);
    }
}

TEST(DamagedFile, NoFileAndAnUnwritableFolderAreSaidNotHidden)
{
    TempDir dir;
    LogCapture log;
    EXPECT_EQ(DamagedFile::KeepBeside(dir.file("absent.xml"), "the list", "it is missing"), "");
    // The capture keeps collecting, so the count is 1 here and 2 after the second call.
    ASSERT_EQ(log.Lines().size(), 1u);

    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    const std::string path = dir.file("user.xml");
    WriteFile(path, "<broken");
    // The owner can still list and read the folder but not create entries in it, so the copy fails
    // while the original stays readable.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(DamagedFile::KeepBeside(path, "the user settings", "it does not parse"), "");
    // Write permission comes back before the next ASSERT, which may leave the test early and would
    // otherwise leave a folder that cannot be emptied.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_NE(log.Lines()[1].text.find("no copy could be kept"), std::string::npos) << log.Lines()[1].text;
    // A failed copy must not cost the original its content.
    EXPECT_EQ(ReadFile(path), "<broken");
}

} // namespace

} // namespace DamagedFile_test
