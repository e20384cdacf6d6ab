// libDVLink.so as a program meets it: only DV_* exported, the C example
// builds with the strict C11 command alone, and loading starts nothing.

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <set>
#include <sstream>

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
    EXPECT_EQ(exports, 59);
}

TEST(LinkLibrary, TheExampleBuildsAsStrictC11AgainstTheHeaderAndLibraryAlone)
{
    if (LinkExample::SanitizedBuild())
        GTEST_SKIP() << "the sanitizer build's library needs the sanitizer runtime";
    const std::string out = std::string(DVLINK_BINARY_DIR) + "/dvlink_quotes_example";
    int status = 0;
    const std::string log = LinkExample::RunCommand("gcc -std=c11 -Wall -Wextra -pedantic -Werror " DVLINK_EXAMPLE
                                       " -I" DVLINK_INCLUDE " -L" DVLINK_LIBRARY_DIR " -lDVLink -o " + out, status);
    ASSERT_EQ(status, 0) << log;
    // No terminal of this test's names: it says so and ends.
    const std::string run = LinkExample::RunCommand("DV_CHANNEL_TAG=link-library-none LD_LIBRARY_PATH=" DVLINK_LIBRARY_DIR " " + out, status);
    EXPECT_NE(status, 0);
    EXPECT_NE(run.find("DV_Link 3"), std::string::npos) << run;
    EXPECT_NE(run.find("Drovane app is not running"), std::string::npos) << run;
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
