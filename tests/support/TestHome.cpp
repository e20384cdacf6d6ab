/*
 * Gives the process a private home by making one folder, pointing HOME and the XDG variables into
 * it and removing it through an exit handler. The folder's path and the pid that made it are kept
 * in function statics, which the handler checks before it deletes anything. The folder's own path
 * is also exported, so test programs started from here nest theirs inside it.
 */
#include "TestHome.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace TestHome {

namespace {

constexpr char PARENT_VARIABLE[] = "DV_TEST_HOME_PARENT";

std::string& ownFolder()
{
    static std::string folder;
    return folder;
}

// Only the process that made the folder removes it: a child forked without
// exec runs the handlers too.
pid_t& owner()
{
    static pid_t pid = 0;
    return pid;
}

void removeOwnFolder()
{
    if (ownFolder().empty() || owner() != getpid())
        return;
    std::error_code ec;
    std::filesystem::remove_all(ownFolder(), ec);
}

bool inside(const std::string& path, const std::string& folder)
{
    // The slash keeps siblings apart: "/home/anna" is not inside "/home/ann". An empty folder
    // contains nothing.
    return !folder.empty() && (path == folder || path.rfind(folder + "/", 0) == 0);
}

} // namespace

void UseOwnFolders()
{
    // A second call changes nothing.
    if (!ownFolder().empty())
        return;
    // A test program started by another (a child it may SIGKILL, which runs
    // no exit handler) makes its home inside its parent's, which goes with
    // the parent.
    const char* parent = std::getenv(PARENT_VARIABLE);
    struct stat parentInfo {};
    std::string pattern;
    if (parent != nullptr && *parent == '/' && stat(parent, &parentInfo) == 0 && S_ISDIR(parentInfo.st_mode) &&
        parentInfo.st_uid == geteuid() && access(parent, W_OK) == 0) {
        pattern = std::string(parent) + "/child.XXXXXX";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dvtest-home.XXXXXX";
    }
    // mkdtemp replaces the X's in place, so pattern is the real path from here on. Without a
    // folder the program stops rather than run on the user's home.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("TestHome: mkdtemp");
        std::abort();
    }
    chmod(pattern.c_str(), 0700);
    ownFolder() = pattern;
    owner() = getpid();
    // Registered after ownFolder() built its string, so the handler runs before that string is
    // destroyed.
    std::atexit(removeOwnFolder);
    setenv(PARENT_VARIABLE, pattern.c_str(), 1);

    // Read before HOME is replaced below, and copied because setenv may invalidate the pointer.
    const char* realHome = std::getenv("HOME");
    const std::string real = realHome != nullptr ? realHome : "";
    const std::string home = pattern + "/home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    const struct
    {
        const char* variable;
        const char* folder;
    } xdg[] = {{"XDG_CONFIG_HOME", "/.config"},
               {"XDG_DATA_HOME", "/.local/share"},
               {"XDG_CACHE_HOME", "/.cache"},
               {"XDG_STATE_HOME", "/.local/state"}};
    for (const auto& entry : xdg) {
        const char* set = std::getenv(entry.variable);
        if (set != nullptr && *set != '\0' && !inside(set, real))
            continue;
        const std::string folder = home + entry.folder;
        std::filesystem::create_directories(folder);
        setenv(entry.variable, folder.c_str(), 1);
    }
}

} // namespace TestHome
