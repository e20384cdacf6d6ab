// libDVLink.so as a program meets it: only DV_* exported, the C example
// builds with the strict C11 command alone, and loading starts nothing.

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <set>
#include <sstream>

namespace LinkLibrary_test {

namespace LinkLibraryTest {

// The sanitizer build's objects call into the sanitizer runtime, which a
// plain C program does not bring.
constexpr bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

std::string runCommand(const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        status = -1;
        return output;
    }
    char chunk[4096];
    std::size_t n = 0;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, n);
    status = pclose(pipe);
    return output;
}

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
    const std::string symbols = runCommand("nm -D --defined-only " DVLINK_LIBRARY_PATH, status);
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
    if (LinkLibraryTest::sanitized())
        GTEST_SKIP() << "the sanitizer build's library needs the sanitizer runtime";
    const std::string out = std::string(DVLINK_BINARY_DIR) + "/dvlink_quotes_example";
    int status = 0;
    const std::string log = runCommand("gcc -std=c11 -Wall -Wextra -pedantic -Werror " DVLINK_EXAMPLE
                                       " -I" DVLINK_INCLUDE " -L" DVLINK_LIBRARY_DIR " -lDVLink -o " + out, status);
    ASSERT_EQ(status, 0) << log;
    // No terminal of this test's names: it says so and ends.
    const std::string run = runCommand("DV_CHANNEL_TAG=link-library-none LD_LIBRARY_PATH=" DVLINK_LIBRARY_DIR " " + out, status);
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
