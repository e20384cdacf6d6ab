// The named locks of the user's processes: one holder at a time, in this
// process or another; a dead holder's lock is free again; a release removes
// the file; the runtime folder falls back to a private folder of ours.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ProcessLock.h"
#include "TestSupport.h"

namespace ProcessLock_test {

namespace {

bool exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

class ProcessLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldRuntime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        m_oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        setenv("XDG_RUNTIME_DIR", m_dir.path().c_str(), 1);
    }
    void TearDown() override
    {
        restore("XDG_RUNTIME_DIR", m_oldRuntime);
        restore("TMPDIR", m_oldTmp);
    }
    static void restore(const char* name, const std::string& value)
    {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }

    TestSupport::TempDir m_dir;
    std::string m_oldRuntime;
    std::string m_oldTmp;
};

TEST_F(ProcessLockTest, OneHolderAtATimeAndTheFileGoesWithTheLock)
{
    ProcessLock first("Drovane");
    ASSERT_TRUE(first.TryLock());
    EXPECT_TRUE(first.TryLock());  // already held
    EXPECT_EQ(first.Path(), m_dir.file("Drovane.lock"));
    struct stat info {};
    ASSERT_EQ(stat(first.Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ProcessLock second("Drovane");
    EXPECT_FALSE(second.TryLock());
    ProcessLock other("Drovane_Log");  // another name is another lock
    EXPECT_TRUE(other.TryLock());

    first.Release();
    EXPECT_FALSE(exists(m_dir.file("Drovane.lock")));
    EXPECT_TRUE(second.TryLock());
    second.Release();
    other.Release();
    EXPECT_FALSE(exists(m_dir.file("Drovane_Log.lock")));
}

TEST_F(ProcessLockTest, AnotherProcessHoldsItUntilItDies)
{
    int ready[2];
    int hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(hold[1]);  // so that the parent's close ends our read
        ProcessLock lock("Drovane");
        const char result = lock.TryLock() ? 'y' : 'n';
        (void)!write(ready[1], &result, 1);
        char wait;
        (void)!read(hold[0], &wait, 1);
        _exit(0);  // dies holding it: no release, the file stays
    }
    char result = 0;
    ASSERT_EQ(read(ready[0], &result, 1), 1);
    ASSERT_EQ(result, 'y');
    ProcessLock mine("Drovane");
    EXPECT_FALSE(mine.TryLock());
    // Refused by a holder, who is named.
    EXPECT_TRUE(mine.HeldElsewhere());
    EXPECT_EQ(mine.HolderPid(), child);
    close(hold[1]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(exists(m_dir.file("Drovane.lock")));
    EXPECT_TRUE(mine.TryLock());
    close(ready[0]);
    close(ready[1]);
    close(hold[0]);
}

// A lock of a folder's own: its file there, with the holder's id in it, not
// in the runtime folder; a folder where no file can be made holds none (and
// that is no holder); one we may only read still serves by a file left there.
TEST_F(ProcessLockTest, AFolderOfItsOwn)
{
    TestSupport::TempDir folder;
    ProcessLock claim("Drovane", folder.path());
    ASSERT_TRUE(claim.TryLock());
    EXPECT_EQ(claim.Path(), folder.file("Drovane.lock"));
    EXPECT_EQ(TestSupport::ReadFile(claim.Path()), std::to_string(getpid()) + "\n");
    EXPECT_FALSE(exists(m_dir.file("Drovane.lock")));
    ProcessLock user("Drovane");  // the runtime folder's is another lock
    EXPECT_TRUE(user.TryLock());
    claim.Release();
    EXPECT_FALSE(exists(folder.file("Drovane.lock")));

    ProcessLock missing("Drovane", folder.file("no such folder"));
    EXPECT_FALSE(missing.TryLock());
    EXPECT_FALSE(missing.HeldElsewhere());
    if (geteuid() == 0)
        return;  // the modes below do not bind root
    TestSupport::WriteFile(folder.file("Left.lock"), "");
    ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
    ProcessLock readOnly("Drovane", folder.path());
    EXPECT_FALSE(readOnly.TryLock());
    EXPECT_FALSE(readOnly.HeldElsewhere());
    ProcessLock left("Left", folder.path());
    EXPECT_TRUE(left.TryLock());
    left.Release();
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
}

TEST_F(ProcessLockTest, WithoutARuntimeFolderAPrivateOneIsUsed)
{
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", m_dir.path().c_str(), 1);
    const std::string folder = m_dir.file("drovane-" + std::to_string(geteuid()));
    EXPECT_EQ(ProcessLock::RuntimeFolder(), folder);
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ProcessLock lock("Drovane");
    EXPECT_TRUE(lock.TryLock());
    lock.Release();

    // A folder others may write, or a link, is refused.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(ProcessLock::RuntimeFolder(), "");
    ProcessLock refused("Drovane");
    EXPECT_FALSE(refused.TryLock());
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    ASSERT_EQ(symlink(m_dir.path().c_str(), folder.c_str()), 0);
    EXPECT_EQ(ProcessLock::RuntimeFolder(), "");

    // A runtime folder that is not ours is not used either.
    setenv("XDG_RUNTIME_DIR", "relative/path", 1);
    EXPECT_EQ(ProcessLock::RuntimeFolder(), "");
}

} // namespace

} // namespace ProcessLock_test
