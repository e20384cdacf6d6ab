/*
 * Supplies the operating-system objects that a channel between processes is built on: scoped
 * names, shared memory, a name lock, and checks on other processes. A base name is first scoped to
 * the user and an optional tag, and the result names the shared objects and the lock. Shared
 * memory objects are mapped while their SharedObject lives, but their names stay until Remove is
 * called. The lock is a bound abstract socket, which the kernel drops with its process, so a
 * killed holder leaves nothing behind. Failures come back as false, null or an empty string, in
 * several calls with a text in the error argument.
 */
#include "ChannelObjects.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <cstddef>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>

#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "ChannelObjects";
constexpr std::size_t MAX_TAG_LENGTH = 32;

std::string shmPath(const std::string& name)
{
    return "/" + name;
}

// Reads errno, so it has to run before any call that may change it.
std::string errnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// An empty tag passes and means no tag. '_' is refused because it separates the parts of a name,
// and '/' because a name must stay a single path component.
bool validChannelTag(const std::string& tag)
{
    if (tag.size() > MAX_TAG_LENGTH)
        return false;
    for (const char c : tag)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    return true;
}

} // namespace

namespace ChannelNames {

// Keeps the kind of ending the base has: with uid 1000 and tag "a", "X_" becomes "X_1000_a_" and
// "X" becomes "X_1000_a"; without a tag they become "X_1000_" and "X_1000". An empty result means
// the tag was refused, and callers must check for it before using the name.
std::string Scoped(const std::string& base)
{
    const char* env = std::getenv("DV_CHANNEL_TAG");
    const std::string tag = env ? env : "";
    if (!validChannelTag(tag)) {
        ELLOG_ERROR("DV_CHANNEL_TAG refused: only letters, digits, '-' and '.', at most 32");
        return std::string();
    }
    const std::string uid = std::to_string(geteuid());
    if (!base.empty() && base.back() == '_')
        return base + uid + "_" + (tag.empty() ? std::string() : tag + "_");
    return base + "_" + uid + (tag.empty() ? std::string() : "_" + tag);
}

std::string Queue(const std::string& scopedPrefix, bool in, unsigned number)
{
    return scopedPrefix + (in ? "I_" : "O_") + std::to_string(number);
}

// Accepts the prefix, then "I_" or "O_", then digits only. With the prefix "X_1000_" the name
// "X_1000_I_3" matches, but "X_1000_a_I_3" of a tagged channel does not, so clearing one channel's
// queues leaves the other's alone.
bool IsQueueOf(const std::string& scopedPrefix, const std::string& name)
{
    // The + 2 is the direction part; with <= at least one digit has to follow it.
    if (name.size() <= scopedPrefix.size() + 2 || name.compare(0, scopedPrefix.size(), scopedPrefix) != 0)
        return false;
    const std::string rest = name.substr(scopedPrefix.size());
    if (rest.compare(0, 2, "I_") != 0 && rest.compare(0, 2, "O_") != 0)
        return false;
    for (std::size_t i = 2; i < rest.size(); ++i)
        if (rest[i] < '0' || rest[i] > '9')
            return false;
    return true;
}

} // namespace ChannelNames

// Takes over the mapping and the descriptor; the destructor gives both back but leaves the name in
// place for other processes.
SharedObject::SharedObject(std::string name, void* address, std::size_t size, int fd)
    : m_name(std::move(name)), m_address(address), m_size(size), m_fd(fd)
{
}

SharedObject::~SharedObject()
{
    if (m_address)
        munmap(m_address, m_size);
    if (m_fd >= 0)
        close(m_fd);
}

// Asks the descriptor, not the name, so it still works after the name was deleted. Touching mapped
// pages past a shrunken end raises SIGBUS, hence a check before use.
bool SharedObject::SizeIntact() const
{
    struct stat st {};
    return fstat(m_fd, &st) == 0 && static_cast<std::size_t>(st.st_size) == m_size;
}

// True only while the name still leads to the very object mapped here. An object deleted and
// created again under the same name has another inode and gives false.
bool SharedObject::NameIntact() const
{
    struct stat mine {};
    struct stat named {};
    return fstat(m_fd, &mine) == 0 && fstatat(AT_FDCWD, ("/dev/shm/" + m_name).c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
           && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// Tells whether anything at all has the name, even a folder or a dangling link, since links are
// not followed.
bool SharedObject::Occupied(const std::string& name)
{
    struct stat st {};
    return !name.empty() && fstatat(AT_FDCWD, ("/dev/shm/" + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Growing the file alone reserves no memory; posix_fallocate does, so a full /dev/shm shows up
// here as false and not later as SIGBUS on a write. The existing mapping stays valid because the
// inode is the same.
bool SharedObject::RestoreSize()
{
    return ftruncate(m_fd, static_cast<off_t>(m_size)) == 0
           && posix_fallocate(m_fd, 0, static_cast<off_t>(m_size)) == 0;
}

std::unique_ptr<SharedObject> SharedObject::Create(const std::string& name, std::size_t size, std::string& error)
{
    if (name.empty() || name.find('/') != std::string::npos) {
        error = "bad object name";
        return nullptr;
    }
    const std::string path = shmPath(name);
    // O_EXCL makes an existing name an error, so an object in use is never adopted. It also means
    // that the name removed on a later failure is the one made here.
    const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error = errno == EEXIST ? name + " exists and is not removed: its owner may live" : errnoText("shm_open");
        return nullptr;
    }
    // The text is built first because close and shm_unlink may overwrite errno.
    auto fail = [&](const char* what) {
        error = errnoText(what);
        close(fd);
        shm_unlink(path.c_str());
        return nullptr;
    };
    // Exactly 0600 whatever the umask did to the mode asked for.
    if (fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        return fail("fchmod");
    if (ftruncate(fd, static_cast<off_t>(size)) != 0)
        return fail("ftruncate");
    // posix_fallocate returns its error number and does not set errno, so it is copied there for
    // the message.
    const int reserved = posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (reserved != 0) {
        errno = reserved;
        return fail("posix_fallocate");
    }
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
        return fail("mmap");
    return std::unique_ptr<SharedObject>(new SharedObject(name, address, size, fd));
}

// Maps an object another process created, after checking its owner, mode and size. The checks use
// the open descriptor, so they hold for the object that gets mapped even if the name changes
// meanwhile.
std::unique_ptr<SharedObject> SharedObject::Open(const std::string& name, std::size_t size, std::string& error)
{
    if (name.empty() || name.find('/') != std::string::npos) {
        error = "bad object name";
        return nullptr;
    }
    const int fd = shm_open(shmPath(name).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) {
        error = errnoText("shm_open");
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = errnoText("fstat");
        close(fd);
        return nullptr;
    }
    // Create sets mode 0600, so any group or other permission bit means the object was not left as
    // Create made it.
    if (st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0 || !S_ISREG(st.st_mode)) {
        error = "refused " + name + ": not this user's, or open to others";
        close(fd);
        return nullptr;
    }
    // Exactly the size asked for: an object of another size is not one of ours.
    if (static_cast<std::size_t>(st.st_size) != size) {
        error = "object " + name + " has " + std::to_string(st.st_size) + " bytes, not " + std::to_string(size);
        close(fd);
        return nullptr;
    }
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        error = errnoText("mmap");
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<SharedObject>(new SharedObject(name, address, size, fd));
}

// Only the name goes: processes that mapped the object keep using it until they unmap it.
bool SharedObject::Remove(const std::string& name)
{
    return !name.empty() && shm_unlink(shmPath(name).c_str()) == 0;
}

// The callback gets the prefix first and the name second, as IsQueueOf expects. Objects of other
// users are left out, and an unreadable folder gives an empty list.
std::vector<std::string> SharedObject::List(bool (*match)(const std::string&, const std::string&),
                                            const std::string& prefix)
{
    std::vector<std::string> names;
    DIR* dir = opendir("/dev/shm");
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (match(prefix, name) && fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && st.st_uid == geteuid())
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

ChannelLock::ChannelLock(std::string objectName) : m_file(std::move(objectName) + ".lock") {}

ChannelLock::~ChannelLock()
{
    Release();
}

// Binding is the lock: the kernel lets only one socket have the address and frees it when the
// descriptor closes, also when the process is killed. A second call while held returns true at
// once.
bool ChannelLock::TryLock(std::string& error)
{
    if (m_fd >= 0)
        return true;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Abstract: a NUL first, then the name, not NUL-terminated.
    if (m_file.size() <= 5 || m_file.find('/') != std::string::npos || m_file.size() + 1 > sizeof(address.sun_path)) {
        error = "bad object name";
        return false;
    }
    std::memcpy(address.sun_path + 1, m_file.data(), m_file.size());
    // An abstract name is as long as the given length says, so only the bytes in use are counted;
    // the rest of sun_path would otherwise become part of the name.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + m_file.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errnoText("socket for the lock");
        return false;
    }
    // Listening is what lets HolderOf connect and read the holder's credentials.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && listen(fd, 4) == 0) {
        m_fd = fd;
        return true;
    }
    // Saved because close may change errno.
    const int why = errno;
    close(fd);
    if (why != EADDRINUSE) {
        errno = why;
        error = errnoText("bind of the lock");
        return false;
    }
    // Held: who holds it, from the listener's credentials.
    std::string holder;
    // The five characters of ".lock" come off, as HolderOf adds them again.
    const int pid = HolderOf(m_file.substr(0, m_file.size() - 5));
    if (pid > 0)
        holder = " by process " + std::to_string(pid);
    else if (pid < 0)
        holder = " by another user's process " + std::to_string(-pid);
    error = m_file + " is held" + holder + ": a live master owns these names";
    return false;
}

// Connects to the lock's socket and reads the listener's credentials. Gives the pid for a holder
// of this user, the negated pid for another user's, and 0 when nobody answers or the holder cannot
// be told.
int ChannelLock::HolderOf(const std::string& objectName)
{
    const std::string file = objectName + ".lock";
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (file.find('/') != std::string::npos || file.size() + 1 > sizeof(address.sun_path))
        return 0;
    std::memcpy(address.sun_path + 1, file.data(), file.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + file.size());
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return 0;
    int pid = 0;
    ucred peer {};
    socklen_t size = sizeof(peer);
    if (connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0
        && getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0)
        pid = peer.uid == geteuid() ? peer.pid : -peer.pid;
    close(probe);
    return pid;
}

// A probe stays in the listen queue even after HolderOf closed its end. Unless they are taken out,
// the short queue fills up and later probes fail and report no holder. The socket does not block,
// and the bound of 64 keeps a stream of callers from holding the thread.
void ChannelLock::DropCallers()
{
    if (m_fd < 0)
        return;
    for (int i = 0; i < 64; ++i) {
        const int caller = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (caller < 0)
            return;
        close(caller);
    }
}

void ChannelLock::Release()
{
    if (m_fd < 0)
        return;
    close(m_fd);
    m_fd = -1;
}

// INT_MAX stands for no usable limit. With a limit of 1024 and 11 entries listed, one of them the
// listing itself, the result is 1024 - 10 = 1014.
int FreeDescriptors()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX)
        return INT_MAX;
    int open = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return 0;  // no descriptor even for that
    while (const dirent* entry = readdir(dir))
        open += entry->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
    // The listing's own descriptor is counted; it is free again now.
    return static_cast<int>(limit.rlim_cur) - (open - 1);
}

// False for a process of another user, and also when its map cannot be read.
bool ProcessMapsObject(int pid, const std::string& objectName)
{
    if (pid <= 0 || objectName.empty())
        return false;
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat st {};
    if (stat(proc.c_str(), &st) != 0 || st.st_uid != geteuid())
        return false;
    std::ifstream maps(proc + "/maps");
    const std::string mapped = "/dev/shm/" + objectName;
    for (std::string line; std::getline(maps, line);) {
        const std::size_t at = line.find(mapped);
        // The name must end the line or be followed by a space, as in " (deleted)". So "I_1" is
        // not found in a line for "I_12", while a mapping whose name was deleted still counts.
        if (at != std::string::npos && line.size() >= at + mapped.size()
            && (line.size() == at + mapped.size() || line[at + mapped.size()] == ' '))
            return true;
    }
    return false;
}

// A pidfd stays tied to this one process, so a later process that gets the same pid is not
// mistaken for it. Errors other than ESRCH leave m_fd negative, and Ended then falls back to
// asking by pid.
ProcessWatch::ProcessWatch(int pid) : m_pid(pid)
{
    if (pid <= 0) {
        m_ended = true;
        return;
    }
    m_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (m_fd < 0 && errno == ESRCH)
        m_ended = true;
}

ProcessWatch::~ProcessWatch()
{
    if (m_fd >= 0)
        close(m_fd);
}

// Never waits. Once true it stays true, so a reused pid cannot bring the process back. A pidfd
// becomes readable when its process ends.
bool ProcessWatch::Ended()
{
    if (m_ended)
        return true;
    if (m_fd >= 0) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0)
            m_ended = true;
        return m_ended;
    }
    // Without pidfds: only a vanished pid counts as ended.
    if (kill(m_pid, 0) != 0 && errno == ESRCH)
        m_ended = true;
    return m_ended;
}

bool ProcessWatch::HasEnded(int pid)
{
    ProcessWatch watch(pid);
    return watch.Ended();
}
