#pragma once
// The one place that gives every test program its own channel names: the
// test mains call Apply before any test, so a test never meets the user's
// own terminal or another test's channel on the default names. Also the
// end of a child that owns a channel: SIGTERM as a user's program gets it,
// SIGKILL after a bound, and what a killed one left in /dev/shm removed.
// Header-only; any thread before the tests start, the rest from the test's.

#include <cctype>
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestChannelTag {

// The tag every test starts with.
inline std::string& Applied()
{
    static std::string tag;
    return tag;
}

// Puts the program's tag back before each suite and test when one before
// removed it (to look at the default names), so no later test runs on them.
// A tag a suite set for itself stays.
class Guard final : public ::testing::EmptyTestEventListener
{
    // Before a suite's SetUpTestSuite, which may start its peers, and
    // before each test.
    void OnTestSuiteStart(const ::testing::TestSuite&) override { restore(); }
    void OnTestStart(const ::testing::TestInfo&) override { restore(); }
    static void restore()
    {
        const char* now = std::getenv("DV_CHANNEL_TAG");
        if (now == nullptr || now[0] == '\0')
            setenv("DV_CHANNEL_TAG", Applied().c_str(), 1);
    }
};

// Whether a /dev/shm name is one of this user's channel objects on the
// default, untagged names: "<base>_<uid>" or "<base>_<uid>_I_<n>" (or O_),
// each also with ".lock".
inline bool IsUntaggedObject(const std::string& name)
{
    if (name.rfind("DV_", 0) != 0)
        return false;
    // The base's words ("SharedMemory", "MessageQue_Trans"), then the uid.
    std::size_t at = 3;
    while (true) {
        std::size_t end = at;
        while (end < name.size() && std::isalpha(static_cast<unsigned char>(name[end])))
            ++end;
        if (end == at || end + 1 >= name.size() || name[end] != '_')
            return false;
        at = end + 1;
        if (std::isdigit(static_cast<unsigned char>(name[at])))
            break;
    }
    const std::string uid = std::to_string(geteuid());
    if (name.compare(at, uid.size(), uid) != 0)
        return false;
    std::string rest = name.substr(at + uid.size());
    if (rest.size() >= 5 && rest.compare(rest.size() - 5, 5, ".lock") == 0)
        rest.resize(rest.size() - 5);
    if (rest.empty())
        return true;
    return rest.size() > 3 && rest[0] == '_' && (rest[1] == 'I' || rest[1] == 'O') && rest[2] == '_'
           && rest.find_first_not_of("0123456789", 3) == std::string::npos;
}

// This user's objects in /dev/shm on the untagged names.
inline std::set<std::string> UntaggedObjects()
{
    std::set<std::string> names;
    DIR* dir = opendir("/dev/shm");
    while (const dirent* entry = dir ? readdir(dir) : nullptr) {
        struct stat st {};
        if (IsUntaggedObject(entry->d_name) && fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && st.st_uid == geteuid())
            names.insert(entry->d_name);
    }
    if (dir)
        closedir(dir);
    return names;
}

// Fails a test after which this user has an untagged channel object that
// was not there before it: a test that lost its tag would meet the user's
// own terminal on those names.
class UntaggedWatch final : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo&) override { m_before = UntaggedObjects(); }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        for (const std::string& name : UntaggedObjects())
            if (m_before.count(name) == 0)
                ADD_FAILURE() << "/dev/shm/" << name << " appeared during the test: a channel on the untagged names "
                              << "(the test's DV_CHANNEL_TAG was removed), or a terminal of this user started meanwhile";
    }

private:
    std::set<std::string> m_before;
};

// "t<pid>" unless the test's environment gave one (CTest properties,
// scripts): set once, inherited by every program the test starts. After
// InitGoogleTest.
inline void Apply()
{
    const char* given = std::getenv("DV_CHANNEL_TAG");
    Applied() = given != nullptr && given[0] != '\0' ? given : "t" + std::to_string(getpid());
    setenv("DV_CHANNEL_TAG", Applied().c_str(), 1);
    ::testing::UnitTest::GetInstance()->listeners().Append(new Guard);
    ::testing::UnitTest::GetInstance()->listeners().Append(new UntaggedWatch);
}

// Whether /dev/shm name belongs to the channel names of `tag`
// ("..._<tag>", "..._<tag>_...", "..._<tag>.lock").
inline bool IsObjectOf(const std::string& tag, const std::string& name)
{
    if (tag.empty() || name.rfind("DV_", 0) != 0)
        return false;
    const std::string mark = "_" + tag;
    for (std::size_t at = name.find(mark); at != std::string::npos; at = name.find(mark, at + 1)) {
        const std::string rest = name.substr(at + mark.size());
        if (rest.empty() || rest[0] == '_' || rest == ".lock")
            return true;
    }
    return false;
}

// Removes this user's objects of the tag; the number removed.
inline int RemoveObjectsOf(const std::string& tag)
{
    int removed = 0;
    DIR* dir = opendir("/dev/shm");
    while (const dirent* entry = dir ? readdir(dir) : nullptr) {
        struct stat st {};
        if (IsObjectOf(tag, entry->d_name) && fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && st.st_uid == geteuid() && shm_unlink(("/" + std::string(entry->d_name)).c_str()) == 0)
            ++removed;
    }
    if (dir)
        closedir(dir);
    return removed;
}

// Ends a child as a user's program ends: SIGTERM, then SIGKILL once boundMs
// passed; reaped either way. True when it ended by itself.
inline bool EndChild(pid_t pid, int boundMs = 5000, int* status = nullptr)
{
    int ignored = 0;
    int& result = status ? *status : ignored;
    if (pid <= 0)
        return true;
    kill(pid, SIGTERM);
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, boundMs);
        close(fd);
    }
    if (waitpid(pid, &result, WNOHANG) == pid)
        return true;
    kill(pid, SIGKILL);
    waitpid(pid, &result, 0);
    return false;
}

} // namespace TestChannelTag
