#include "LocalCopyFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include "LocalCopyName.h"

namespace {

std::string errnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

LocalCopyFolder::~LocalCopyFolder()
{
    if (m_fd < 0)
        return;
    // An empty folder goes with the run; one that holds copies stays.
    ::rmdir(m_path.c_str());
    ::close(m_fd);
}

void LocalCopyFolder::RemoveStale(const std::string& root)
{
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return;
    DIR* listing = ::fdopendir(::dup(rootFd));
    if (listing == nullptr) {
        ::close(rootFd);
        return;
    }
    const std::string prefix = "DVSheet-";
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const int fd = ::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info{};
        // Ours, and no run holds it: its lock is free. A folder with copies
        // in it stays (rmdir fails), as at a run's end.
        if (::fstat(fd, &info) == 0 && info.st_uid == ::getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(rootFd, name.c_str(), AT_REMOVEDIR);
        ::close(fd);
    }
    ::closedir(listing);
    ::close(rootFd);
}

bool LocalCopyFolder::Create(const std::string& base, std::string* error)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        m_path.clear();
    }
    std::string root = base.empty() ? QDir::tempPath().toStdString() : base;
    RemoveStale(root);
    std::string pattern = root + "/DVSheet-XXXXXX";
    // Another run's clean-up may take a folder made an instant ago, before
    // its lock was taken: then a new one is made.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        // mkdtemp makes the folder 0700 whatever the umask.
        if (::mkdtemp(buffer.data()) == nullptr) {
            if (error != nullptr)
                *error = errnoText(("cannot make a folder in " + root).c_str());
            return false;
        }
        const int fd = ::open(buffer.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;
            if (error != nullptr)
                *error = errnoText("cannot open the local copies' folder");
            ::rmdir(buffer.data());
            return false;
        }
        // Held while the run lasts: it tells other runs the folder is in use.
        struct stat info{};
        if (::flock(fd, LOCK_SH) != 0 || ::fstat(fd, &info) != 0 || info.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_path = buffer.data();
        return true;
    }
    if (error != nullptr)
        *error = "the local copies' folder went as it was made in " + root;
    return false;
}

std::string LocalCopyFolder::PathOf(const std::wstring& name) const
{
    if (m_fd < 0 || !LocalCopyName::IsSafeFileName(name, nullptr))
        return {};
    return m_path + "/" + LocalCopyName::ToFileName(name);
}

bool LocalCopyFolder::Remove(const std::wstring& name)
{
    if (m_fd < 0 || !LocalCopyName::IsSafeFileName(name, nullptr))
        return false;
    return ::unlinkat(m_fd, LocalCopyName::ToFileName(name).c_str(), 0) == 0;
}

bool LocalCopyFolder::Claim(const std::wstring& name, std::string* error)
{
    if (m_fd < 0) {
        if (error != nullptr)
            *error = "the local copies' folder is not open";
        return false;
    }
    if (!LocalCopyName::IsSafeFileName(name, error))
        return false;
    const int fd = ::openat(m_fd, LocalCopyName::ToFileName(name).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error != nullptr)
            *error = errnoText("cannot create the local copy");
        return false;
    }
    ::close(fd);
    return true;
}
