#include "ProcessLock.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "ProcessLock";
// A holder that releases between our open and our flock unlinks the file we
// opened; we then try a fresh file. More rounds than that mean a fight.
constexpr int MAX_ROUNDS = 16;

bool isOurFolder(const std::string& path, bool privateOnly)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return false;
    return !privateOnly || (info.st_mode & 077) == 0;
}

} // namespace

ProcessLock::ProcessLock(std::string name) : m_name(std::move(name)) {}

ProcessLock::ProcessLock(std::string name, std::string folder) : m_name(std::move(name)), m_folder(std::move(folder))
{
}

ProcessLock::~ProcessLock() { Release(); }

std::string ProcessLock::RuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && isOurFolder(runtime, false))
        return runtime;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    const std::string folder = base + "/drovane-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        ELLOG_ERROR("Cannot create lock folder " << folder << ": " << std::strerror(errno));
        return std::string();
    }
    // Someone else's folder, a link or one others may write is not ours to trust.
    if (!isOurFolder(folder, true)) {
        ELLOG_ERROR("Lock folder " << folder << " is not a private folder of this user");
        return std::string();
    }
    return folder;
}

int ProcessLock::openFile() const
{
    const int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 || (errno != EACCES && errno != EROFS))
        return fd;
    // A folder we may only read: a lock file left there still serves.
    return open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

int ProcessLock::findHolder(int fd) const
{
    // The kernel's table names the holder even before it wrote its id.
    struct stat held {};
    if (fstat(fd, &held) == 0) {
        std::ifstream locks("/proc/locks");
        const std::string inode = ":" + std::to_string(held.st_ino) + " ";
        for (std::string line; std::getline(locks, line);) {
            if (line.find("FLOCK") == std::string::npos || line.find(inode) == std::string::npos)
                continue;
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 5 && fields >> field; ++i) {
            }
            const int pid = std::atoi(field.c_str());
            if (pid > 0)
                return pid;
        }
    }
    char text[24] = {};
    if (pread(fd, text, sizeof text - 1, 0) <= 0)
        return 0;
    const int pid = std::atoi(text);
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM) ? pid : 0;
}

bool ProcessLock::TryLock()
{
    if (m_fd >= 0)
        return true;
    m_heldElsewhere = false;
    m_holderPid = 0;
    const std::string folder = m_folder.empty() ? RuntimeFolder() : m_folder;
    if (folder.empty())
        return false;
    m_path = folder + "/" + m_name + ".lock";
    for (int round = 0; round < MAX_ROUNDS; ++round) {
        const int fd = openFile();
        if (fd < 0) {
            ELLOG_ERROR("Cannot open lock file " << m_path << ": " << std::strerror(errno));
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                m_heldElsewhere = true;
                m_holderPid = findHolder(fd);
                close(fd);
                return false;
            }
            close(fd);
            ELLOG_ERROR("Cannot lock " << m_path << ": " << std::strerror(error));
            return false;
        }
        struct stat held {};
        struct stat named {};
        if (fstat(fd, &held) == 0 && stat(m_path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            m_fd = fd;
            // Who holds it, for the one refused (and a user who looks).
            const std::string pid = std::to_string(getpid()) + "\n";
            if (ftruncate(fd, 0) == 0)
                (void)!pwrite(fd, pid.data(), pid.size(), 0);
            return true;
        }
        close(fd);  // the file was unlinked under us: lock the new one
    }
    ELLOG_ERROR("Cannot lock " << m_path << ": it keeps being replaced");
    return false;
}

void ProcessLock::Release()
{
    if (m_fd < 0)
        return;
    // Unlinked while still locked, so no one can lock the old file after us.
    unlink(m_path.c_str());
    close(m_fd);
    m_fd = -1;
}
