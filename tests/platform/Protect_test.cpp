// Per-user protection: texts of every size come back whole, a stored form
// with any byte changed or under another key does not, and the key lives in
// a 0600 file of a 0700 folder that two processes starting at once make only
// once.

#include "Protect.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TestSupport.h"

namespace Protect_test {

namespace {

using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;

// The mask drops the file type and keeps the permission bits with set-uid, set-gid and sticky. A
// path that can't be read gives 0, which fails a comparison with 0600 or 0700.
mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The order of the names is unspecified, so compare the result directly only when a single entry
// is expected.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Points the key folder, a setting shared by the whole process, at a temporary folder of the
// test's own and puts the default back afterwards. The folder isn't made here: the first Protect
// has to make it along with the key.
class ProtectTest : public ::testing::Test
{
protected:
    void SetUp() override { Protect::SetKeyFolder(keyFolder); }
    void TearDown() override { Protect::SetKeyFolder(std::string()); }

    // A failure in here is recorded but doesn't stop the calling test, which goes on with whatever
    // the output then holds.
    std::string Stored(const std::string& clear)
    {
        std::string stored;
        EXPECT_TRUE(Protect::Protect(clear, stored));
        return stored;
    }

    // Must stay declared before keyFolder: members are initialised in the order of declaration,
    // and keyFolder is built from dir.path().
    TempDir dir;
    const std::string keyFolder = dir.path() + "/config/Drovane/protect";
};

TEST_F(ProtectTest, TextsOfEverySizeComeBackWhole)
{
    std::string megabyte(1024 * 1024, '\0');
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (char& c : megabyte)
        c = static_cast<char>(random());
    struct Row
    {
        const char* name;
        std::string clear;
    };
    const Row rows[] = {{"empty", ""},
                        {"ascii", "secret-Password1"},
                        {"utf-8", "密码 пароль"},
                        {"with zero bytes", std::string("a\0b\0", 4)},
                        {"1 MB of any bytes", megabyte}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string stored = Stored(row.clear);
        EXPECT_TRUE(Protect::IsProtected(stored));
        EXPECT_EQ(stored.compare(0, 5, "dvp1:"), 0);
        // The search means nothing for the shortest texts: an empty one is found at position 0 of
        // any string, and a very short one might turn up by chance.
        if (row.clear.size() > 4) {
            EXPECT_EQ(stored.find(row.clear), std::string::npos);
        }
        // A fresh nonce each time: the same text never gives the same form.
        EXPECT_NE(Stored(row.clear), stored);
        // Old content shows that Unprotect replaces the output and doesn't append to it; for the
        // empty row it has to become empty.
        std::string clear = "left over";
        ASSERT_TRUE(Protect::Unprotect(stored, clear));
        EXPECT_EQ(clear, row.clear);
    }
}

TEST_F(ProtectTest, AnyChangedByteCutOrAdditionFails)
{
    const std::string stored = Stored("secret-Password1");
    std::vector<std::string> damaged;
    // Each position gives up to six replaced bytes, one text cut off before it and one with just
    // that byte taken out. Position 0 also yields the empty text.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        for (const char c : {'A', 'z', '+', '=', '!', '\0'}) {
            // Putting the same character back would leave the text undamaged, and it would rightly
            // unprotect.
            if (stored[i] == c)
                continue;
            std::string copy = stored;
            copy[i] = c;
            damaged.push_back(copy);
        }
        damaged.push_back(stored.substr(0, i));
        damaged.push_back(stored.substr(0, i) + stored.substr(i + 1));
    }
    // These would pass if decoding skipped white space or surplus padding at the end, so the
    // stored form has to be matched exactly.
    for (const char* tail : {"A", "AAAA", "====", "\n", " "})
        damaged.push_back(stored + tail);
    for (const std::string& text : damaged) {
        std::string clear = "left over";
        EXPECT_FALSE(Protect::Unprotect(text, clear)) << text;
        EXPECT_TRUE(clear.empty());
    }
    // Shows that the failures above come from the damage and not from a key that has gone missing.
    std::string clear;
    EXPECT_TRUE(Protect::Unprotect(stored, clear)) << "the original still unprotects";
}

TEST_F(ProtectTest, TextsNotOfTheStoredFormAreNotProtected)
{
    // The mark is compared exactly: without the colon, with another digit or in capitals it
    // doesn't count. Plain base64 without the mark isn't accepted either.
    for (const std::string& text : {std::string(), std::string("secret"), std::string("c2VjcmV0"),
                                    std::string("dvp1"), std::string("dvp2:c2VjcmV0"), std::string("DVP1:AAAA")}) {
        EXPECT_FALSE(Protect::IsProtected(text)) << text;
        std::string clear;
        EXPECT_FALSE(Protect::Unprotect(text, clear)) << text;
    }
    std::string clear;
    EXPECT_FALSE(Protect::Unprotect("dvp1:", clear)) << "too short for nonce and tag";
}

TEST_F(ProtectTest, AnotherKeyDoesNotUnprotectAndNoneIsMadeForReading)
{
    const std::string stored = Stored("secret");
    const std::string otherFolder = dir.path() + "/other";
    // No key exists in this folder yet, so the first failure is that of a missing key. Only after
    // Stored has made one there does the second failure show that a different key is refused.
    Protect::SetKeyFolder(otherFolder);
    std::string clear;
    EXPECT_FALSE(Protect::Unprotect(stored, clear));
    EXPECT_FALSE(std::filesystem::exists(otherFolder)) << "reading makes no key";

    const std::string otherStored = Stored("other");
    EXPECT_FALSE(Protect::Unprotect(stored, clear)) << "under another user's key";

    // Going back to the first folder has to bring its key back into use, so a key held from the
    // other folder must not outlive the change.
    Protect::SetKeyFolder(keyFolder);
    ASSERT_TRUE(Protect::Unprotect(stored, clear));
    EXPECT_EQ(clear, "secret");
    EXPECT_FALSE(Protect::Unprotect(otherStored, clear));

    // A copied settings file without the key is no use either: a new key
    // made where the old one was lost reads nothing of the old.
    std::filesystem::remove(keyFolder + "/key");
    // With the key file gone, Protect makes a new one in the same folder, although the folder
    // setting hasn't changed since the last use.
    const std::string again = Stored("again");
    EXPECT_FALSE(Protect::Unprotect(stored, clear));
    ASSERT_TRUE(Protect::Unprotect(again, clear)) << "the lost key is not kept in memory";
    EXPECT_EQ(clear, "again");
}

TEST_F(ProtectTest, KeyIsAFileOf0600InAFolderOf0700)
{
    Stored("secret");
    EXPECT_EQ(ModeOf(keyFolder), 0700u);
    EXPECT_EQ(ModeOf(dir.path() + "/config/Drovane"), 0700u) << "missing parents are made private too";
    EXPECT_EQ(ModeOf(keyFolder + "/key"), 0600u);
    // The key is kept as 32 raw bytes with no header or line end.
    EXPECT_EQ(ReadFile(keyFolder + "/key").size(), 32u);
    EXPECT_EQ(FolderEntries(keyFolder), std::vector<std::string>{"key"});
}

TEST_F(ProtectTest, AccessOfOthersIsTakenAwayFromAnExistingKey)
{
    const std::string stored = Stored("secret");
    // Opens folder and key to others on purpose, so that the calls below have something to
    // tighten.
    ASSERT_EQ(::chmod(keyFolder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((keyFolder + "/key").c_str(), 0644), 0);
    std::string clear;
    // Reading is enough to put the key file back to 0600. The folder's mode is checked only after
    // the Protect that follows.
    ASSERT_TRUE(Protect::Unprotect(stored, clear));
    EXPECT_EQ(ModeOf(keyFolder + "/key"), 0600u);
    Stored("more");
    EXPECT_EQ(ModeOf(keyFolder), 0700u);
}

TEST_F(ProtectTest, AKeyFileOfTheWrongSizeIsNeitherUsedNorReplaced)
{
    std::filesystem::create_directories(keyFolder);
    // Five bytes where 32 are needed. The file must stay as it is, since overwriting a key would
    // make texts stored under it unreadable for good.
    WriteFile(keyFolder + "/key", "short");
    std::string stored = "unchanged";
    EXPECT_FALSE(Protect::Protect("secret", stored));
    // Unlike the reader's key file, the output is changed by a failure: the old content is
    // cleared, so nobody can take it for a stored form.
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(ReadFile(keyFolder + "/key"), "short");
}

// The children wait at a shared pipe and are let go together, then each protects a text of its
// own. Each sends back its stored form with a letter telling whether it made the key. The parent
// has to unprotect all of them with the one key left in the folder, and exactly one child may have
// been the maker.
TEST_F(ProtectTest, TwoProcessesMakingTheKeyAtOnceEndWithOneBothUse)
{
    constexpr int ROUNDS = 20;
    constexpr int CHILDREN = 3;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        // A fresh folder each round: the children find no key and all make one.
        const std::string folder = dir.path() + "/race" + std::to_string(round);
        // Set before the forks, so that the children inherit the folder and the parent later reads
        // the same key.
        Protect::SetKeyFolder(folder);
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<std::pair<pid_t, int>> children;
        for (int c = 0; c < CHILDREN; ++c) {
            int result[2];
            ASSERT_EQ(::pipe(result), 0);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(start[1]);
                ::close(result[0]);
                char byte;
                // Nobody writes to this pipe. The read blocks until the last write end is closed,
                // in the parent and in each child, and then returns 0, which lets all children go.
                while (::read(start[0], &byte, 1) > 0) {
                }
                // The child leaves by _exit on each path, so it neither runs the rest of the test
                // nor destroys its copies of the parent's objects. Status 1 means Protect failed,
                // 2 a short write.
                std::string stored;
                bool made = false;
                {
                    const TestSupport::LogCapture log;
                    if (!Protect::Protect("child " + std::to_string(c), stored))
                        ::_exit(1);
                    // The log is the only sign of who made the key, as the stored forms don't show
                    // it.
                    made = !log.Starting("Made a new key").empty();
                }
                const std::string reply = (made ? "M" : "F") + stored;
                const bool written = ::write(result[1], reply.data(), reply.size())
                                     == static_cast<ssize_t>(reply.size());
                ::_exit(written ? 0 : 2);
            }
            ::close(result[1]);
            // The parent has closed its write end by now, before the next fork, so no later child
            // inherits it and the read below sees the end once this child exits.
            children.emplace_back(pid, result[0]);
        }
        ::close(start[0]);
        ::close(start[1]);  // all start now

        int makers = 0;
        for (int c = 0; c < CHILDREN; ++c) {
            std::string stored;
            char buffer[256];
            ssize_t n;
            // Read to the end before waiting: a child blocked on a full pipe would never exit, and
            // waitpid would hang.
            while ((n = ::read(children[c].second, buffer, sizeof buffer)) > 0)
                stored.append(buffer, static_cast<std::size_t>(n));
            ::close(children[c].second);
            int status = 0;
            ASSERT_EQ(::waitpid(children[c].first, &status, 0), children[c].first);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << c;
            ASSERT_FALSE(stored.empty());
            // The comparison adds 1 for a maker and 0 for a child that found the key.
            makers += stored[0] == 'M';
            stored.erase(0, 1);
            std::string clear;
            ASSERT_TRUE(Protect::Unprotect(stored, clear)) << "child " << c << " used the one key";
            EXPECT_EQ(clear, "child " + std::to_string(c));
        }
        EXPECT_EQ(makers, 1);
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"key"}) << "one key, no temporary file left";
    }
}

TEST(ProtectKeyFolder, UnderTheUsersConfigFolder)
{
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer from getenv. After this, savedXdg only
    // tells whether the variable was set.
    const std::string xdg = savedXdg ? savedXdg : "";
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);

    ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(Protect::KeyFolder(), "/somewhere/config/Drovane/protect");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(Protect::KeyFolder(), std::string(home) + "/.config/Drovane/protect") << "a relative one is ignored";
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Protect::KeyFolder(), std::string(home) + "/.config/Drovane/protect");
    Protect::SetKeyFolder("/tmp/elsewhere");
    EXPECT_EQ(Protect::KeyFolder(), "/tmp/elsewhere");
    // An empty folder isn't taken as a path but ends the override, which is what the fixture's
    // TearDown relies on.
    Protect::SetKeyFolder(std::string());
    EXPECT_EQ(Protect::KeyFolder(), std::string(home) + "/.config/Drovane/protect");

    // If the variable wasn't set before, the unsetenv above has already restored that state.
    if (savedXdg)
        ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
}

TEST(ProtectWipe, OverwritesTheWholeBuffer)
{
    std::string text(100, 'x');
    // Shrinking keeps the buffer, so old characters remain behind the new end. A wipe of only the
    // 10 characters in use would leave them there.
    text.resize(10);
    // Taken before the wipe to show that the string keeps its buffer; had it moved to a new one,
    // the old bytes would stay behind in memory.
    const char* data = text.data();
    Protect::Wipe(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.data(), data) << "wiped in place";
    for (std::size_t i = 0; i < 100; ++i)
        EXPECT_EQ(data[i], '\0') << i;
}

} // namespace

} // namespace Protect_test
