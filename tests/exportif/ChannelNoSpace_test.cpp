// The master on a /dev/shm too small for its segment: a private mount
// namespace with a small tmpfs there, in a child process. Skipped with a
// message where namespaces or mounts are not permitted.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ChannelTestSupport.h"
#include "LogCapture.h"

namespace ChannelNoSpace_test {

namespace {

constexpr int SKIP = 77;

bool privateShm(const char* size)
{
    const int flags = geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWNS | CLONE_NEWUSER;
    if (unshare(flags) != 0)
        return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const std::string options = std::string("size=") + size + ",mode=1777";
    return mount("tmpfs", "/dev/shm", "tmpfs", 0, options.c_str()) == 0;
}

// Runs the body in a child in its own mount namespace: 0 passed, SKIP, else failed.
int inPrivateShm(const char* size, int (*body)())
{
    const pid_t child = fork();
    if (child == 0) {
        if (!privateShm(size)) {
            std::fprintf(stderr, "no private tmpfs: %s\n", std::strerror(errno));
            _exit(SKIP);
        }
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

int openFailsCleanly()
{
    TestSupport::LogCapture log;
    DVRelay_Master master;
    if (ChannelTest::OpenMaster(master)) {
        std::fprintf(stderr, "Open succeeded on a 16 MiB /dev/shm\n");
        return 1;
    }
    bool logged = false;
    for (const auto& line : log.Lines())
        logged |= line.level == 3 && line.text == "Create shared memory failed!";
    if (!logged) {
        std::fprintf(stderr, "no \"Create shared memory failed!\" line\n");
        return 2;
    }
    if (!master.SharedMemoryName().empty() || master.Lock() != nullptr) {
        master.Unlock();
        std::fprintf(stderr, "a failed Open kept a channel\n");
        return 3;
    }
    master.Unlock();
    // Nothing is left under the names.
    if (system("test -z \"$(ls /dev/shm)\"") != 0) {
        std::fprintf(stderr, "objects left in /dev/shm\n");
        return 4;
    }
    return 0;
}

int reservedSegmentNeverFaults()
{
    DVRelay_Master master;
    if (!ChannelTest::OpenMaster(master))
        return 1;
    // Someone else fills the rest of /dev/shm; the reserved pages stay ours.
    if (system("dd if=/dev/zero of=/dev/shm/filler bs=1M count=64 2>/dev/null; true") != 0)
        return 2;
    RelaySharedBlock* block = master.Lock();
    std::memset(block->Area(), 0x5A, RelaySharedBlock::AREA_BYTES);
    std::memset(block->cells, 0x11, sizeof(block->cells));
    master.Unlock();
    return 0;
}

TEST(ChannelNoSpace, OpenFailsWithItsLineWhenTheSegmentCannotBeHeld)
{
    ChannelTest::UseOwnChannelTag("nospace");
    const int result = inPrivateShm("16m", &openFailsCleanly);
    if (result == SKIP)
        GTEST_SKIP() << "a private mount namespace is not permitted here";
    EXPECT_EQ(result, 0);
}

TEST(ChannelNoSpace, AReservedSegmentNeverRaisesSigbus)
{
    ChannelTest::UseOwnChannelTag("reserved");
    const int result = inPrivateShm("80m", &reservedSegmentNeverFaults);
    if (result == SKIP)
        GTEST_SKIP() << "a private mount namespace is not permitted here";
    EXPECT_EQ(result, 0) << (result == 128 + SIGBUS ? "SIGBUS" : "");
}

} // namespace

} // namespace ChannelNoSpace_test
