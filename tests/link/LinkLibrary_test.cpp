// libDVLink.so as a program meets it: only DV_* exported, the C examples
// build with the strict C11 command alone, and loading starts nothing.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/wait.h>

#include "LinkExampleSupport.h"

namespace LinkLibrary_test {

namespace LinkLibraryTest {



std::set<std::string> entriesOf(const char* folder)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir))
            names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

TEST(LinkLibrary, ExportsOnlyTheCInterface)
{
    int status = 0;
    const std::string symbols = LinkExample::RunCommand("nm -D --defined-only " DVLINK_LIBRARY_PATH, status);
    ASSERT_EQ(status, 0) << symbols;
    std::istringstream lines(symbols);
    std::string line;
    int exports = 0;
    while (std::getline(lines, line)) {
        const std::string name = line.substr(line.rfind(' ') + 1);
        EXPECT_EQ(name.rfind("DV_", 0), 0u) << name;
        ++exports;
    }
    EXPECT_EQ(exports, 60);
}

TEST(LinkLibrary, TheExampleBuildsAsStrictC11AgainstTheHeaderAndLibraryAlone)
{
    if (LinkExample::SanitizedBuild())
        GTEST_SKIP() << "the sanitizer build's library needs the sanitizer runtime";
    const std::string out = std::string(DVLINK_BINARY_DIR) + "/dvlink_quotes_example";
    int status = 0;
    const std::string log = LinkExample::BuildStrictC11(DVLINK_EXAMPLE, out, status);
    ASSERT_EQ(status, 0) << log;
    // No terminal of this test's names: it says so and ends.
    const std::string run = LinkExample::RunCommand("DV_CHANNEL_TAG=link-library-none LD_LIBRARY_PATH=" DVLINK_LIBRARY_DIR " " + out, status);
    EXPECT_NE(status, 0);
    EXPECT_NE(run.find("DV_Link 3"), std::string::npos) << run;
    EXPECT_NE(run.find("Drovane app is not running"), std::string::npos) << run;
}

// The sheet feed builds the same way and, with no terminal, says it waits
// and keeps trying (it is stopped here).
TEST(LinkLibrary, TheSheetFeedBuildsAsStrictC11AndWaitsForTheTerminal)
{
    if (LinkExample::SanitizedBuild())
        GTEST_SKIP() << "the sanitizer build's library needs the sanitizer runtime";
    const std::string out = std::string(DVLINK_BINARY_DIR) + "/dvlink_sheetfeed_example";
    int status = 0;
    const std::string log = LinkExample::BuildStrictC11(DVLINK_SHEETFEED, out, status);
    ASSERT_EQ(status, 0) << log;
    FILE* run = popen(("DV_CHANNEL_TAG=link-library-none LD_LIBRARY_PATH=" DVLINK_LIBRARY_DIR
                       " sh -c 'echo $$; exec \"$0\" 2>&1' " + out).c_str(), "r");
    ASSERT_NE(run, nullptr);
    char line[512] = {};
    ASSERT_NE(fgets(line, sizeof line, run), nullptr);
    const pid_t pid = std::atoi(line);
    ASSERT_GT(pid, 0);
    ASSERT_NE(fgets(line, sizeof line, run), nullptr);
    EXPECT_STREQ(line, "dvlink_sheetfeed: waiting for the terminal (DV_Link 3: Drovane app is not running)\n");
    EXPECT_EQ(kill(pid, 0), 0) << "it gave up";
    kill(pid, SIGTERM);
    pclose(run);
    // A word that is not market:code is refused before anything is linked.
    for (const char* bad : {"600000", "x:600000", "1:", "1:1234567", "0:600000", "--book"}) {
        const std::string refused = LinkExample::RunCommand("LD_LIBRARY_PATH=" DVLINK_LIBRARY_DIR " " + out + " " + bad, status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad;
        EXPECT_NE(refused.find("is not market:code"), std::string::npos) << bad << ": " << refused;
    }
}

TEST(LinkLibrary, LoadingCreatesNoThreadFileOrChannelObject)
{
    const std::set<std::string> threads = entriesOf("/proc/self/task");
    const std::set<std::string> files = entriesOf("/proc/self/fd");
    void* library = dlopen(DVLINK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "DV_Link"), nullptr);
    EXPECT_EQ(entriesOf("/proc/self/task"), threads);
    // Other programs of the machine make and remove channel objects; only
    // this process's own mappings tell.
    {
        std::ifstream maps("/proc/self/maps");
        std::string mapping;
        while (std::getline(maps, mapping))
            EXPECT_EQ(mapping.find("/dev/shm/"), std::string::npos) << mapping;
    }
    EXPECT_EQ(entriesOf("/proc/self/fd").size(), files.size());
    auto unlink = reinterpret_cast<int (*)()>(dlsym(library, "DV_UnLink"));
    ASSERT_NE(unlink, nullptr);
    EXPECT_EQ(unlink(), 4);
    EXPECT_EQ(entriesOf("/proc/self/task"), threads);
}

} // namespace LinkLibraryTest

} // namespace LinkLibrary_test
