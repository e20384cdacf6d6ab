#include "LocalCopyFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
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
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LocalCopyFolder::Create(const std::string& base, std::string* error)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        m_path.clear();
    }
    std::string root = base.empty() ? QDir::tempPath().toStdString() : base;
    std::string pattern = root + "/DVSheet-XXXXXX";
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
        if (error != nullptr)
            *error = errnoText("cannot open the local copies' folder");
        ::rmdir(buffer.data());
        return false;
    }
    m_fd = fd;
    m_path = buffer.data();
    return true;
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
