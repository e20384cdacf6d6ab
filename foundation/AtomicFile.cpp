/*
 * Replaces a file in one step: the new content goes to a hidden temporary beside the target, which
 * is then renamed onto it. Calls run Open, then Write as often as needed, then Commit, sharing the
 * descriptor and the temporary's path; Write and Commit fail without an open descriptor. An
 * attempt that does not commit is unlinked by discard, while RemoveLeftovers sweeps up temporaries
 * that a dead process could not.
 */
#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int TEMP_NAME_ATTEMPTS = 100;
constexpr std::size_t SUFFIX_LENGTH = 8;
// With 8 suffix characters the temporary's name is 1 + 4 + 8 = 13 bytes longer than the target's,
// and the header's constant must follow any change here.
static_assert(1 + 4 + SUFFIX_LENGTH == AtomicFile::TEMP_NAME_EXTRA, "\".\" + name + \".tmp\" + suffix");

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

std::string randomSuffix()
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    // Both bounds are inclusive, so 0 to 35 covers the 36 digits and not the terminating null.
    std::uniform_int_distribution<int> pick(0, 35);
    for (std::size_t i = 0; i < SUFFIX_LENGTH; ++i)
        suffix.push_back(DIGITS[pick(generator)]);
    return suffix;
}

// Makes the rename itself durable; a failure here loses nothing already renamed.
void syncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : m_target(std::move(target)) {}

// The name cannot tell an abandoned temporary from one in use, so call this while nothing is
// writing the target. A folder that cannot be read gives 0.
std::size_t AtomicFile::RemoveLeftovers(const std::filesystem::path& target)
{
    const std::string stem = "." + target.filename().string() + ".tmp";
    std::error_code ec;
    std::filesystem::directory_iterator it(target.parent_path().empty() ? "." : target.parent_path(), ec);
    std::size_t removed = 0;
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // For "a.txt" the stem ".a.txt.tmp" has 10 characters, so only names of 18 go further.
        if (name.size() != stem.size() + SUFFIX_LENGTH || name.compare(0, stem.size(), stem) != 0)
            continue;
        if (name.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", stem.size()) != std::string::npos)
            continue;
        std::error_code kind;
        // symlink_status does not follow links, so a link with a matching name is left alone.
        if (!std::filesystem::is_regular_file(it->symlink_status(kind)))
            continue;
        std::error_code gone;
        if (std::filesystem::remove(it->path(), gone))
            ++removed;
    }
    return removed;
}

AtomicFile::~AtomicFile()
{
    if (!m_committed)
        discard();
}

bool AtomicFile::Open(std::error_code& ec)
{
    discard();
    m_committed = false;
    const std::filesystem::path folder = m_target.parent_path();
    const std::string stem = "." + m_target.filename().string() + ".tmp";
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        // Same folder as the target, because rename cannot cross file systems.
        std::filesystem::path candidate = folder / (stem + randomSuffix());
        // The kernel applies the umask to 0666, as for any new file.
        m_fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_tempPath = std::move(candidate);
            break;
        }
        // Only a name collision is worth another suffix; other errors would just repeat.
        if (errno != EEXIST) {
            ec = lastError();
            return false;
        }
    }
    if (m_fd < 0) {
        ec = std::make_error_code(std::errc::file_exists);
        return false;
    }
    // An explicit mode wins; otherwise a regular target passes on its permissions, 0100644 masked
    // to 0644. With neither, the umask's result stands.
    std::optional<mode_t> mode = m_mode;
    struct stat old {};
    if (!mode && ::stat(m_target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        mode = old.st_mode & 07777;
    if (mode && ::fchmod(m_fd, *mode) != 0) {
        ec = lastError();
        discard();
        return false;
    }
    ec.clear();
    return true;
}

bool AtomicFile::Write(const void* data, std::size_t size, std::error_code& ec)
{
    if (m_fd < 0) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    // write may accept only part of the buffer, so the loop advances by what was taken.
    while (size > 0) {
        const ssize_t n = ::write(m_fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ec = lastError();
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    ec.clear();
    return true;
}

bool AtomicFile::Commit(std::error_code& ec, bool replace)
{
    if (m_fd < 0) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return false;
    }
    // Data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    const bool synced = ::fsync(m_fd) == 0;
    const int syncErrno = errno;
    const bool closed = ::close(m_fd) == 0;
    const int closeErrno = errno;
    // Reset even if close failed, so that discard cannot close a number since reused elsewhere.
    m_fd = -1;
    if (!synced || !closed) {
        ec = std::error_code(!synced ? syncErrno : closeErrno, std::generic_category());
        discard();
        return false;
    }
    int rc;
    if (replace) {
        rc = ::rename(m_tempPath.c_str(), m_target.c_str());
    } else {
        rc = ::renameat2(AT_FDCWD, m_tempPath.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without RENAME_NOREPLACE: a hard link fails the same
            // way on an existing target.
            rc = ::link(m_tempPath.c_str(), m_target.c_str());
            // After link the file has two names; this drops the temporary one.
            if (rc == 0)
                ::unlink(m_tempPath.c_str());
        }
    }
    if (rc != 0) {
        ec = lastError();
        discard();
        return false;
    }
    m_committed = true;
    m_tempPath.clear();
    syncFolder(m_target.parent_path());
    ec.clear();
    return true;
}

// Resets what it releases, so repeated calls do nothing.
void AtomicFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}
