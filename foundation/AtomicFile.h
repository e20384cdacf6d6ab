#pragma once
// Whole-file rewrites: the bytes go to a temporary file in the target's folder,
// which Commit renames over the target, so a failure or a crash leaves the old
// or the new file and never a partial one. One object per rewrite, one thread.
//
//   AtomicFile file(target);
//   std::error_code ec;
//   if (!file.Open(ec) || !file.Write(bytes.data(), bytes.size(), ec) || !file.Commit(ec))
//       report(ec);   // the old target is untouched
//
// Paths are native (UTF-8) file-system paths.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <system_error>

#include <sys/types.h>

class AtomicFile final
{
public:
    // Bytes the temporary file's name adds to the target's: "." before it,
    // ".tmp" and eight random characters after. A target name longer than
    // NAME_MAX less this cannot be written.
    static constexpr std::size_t TEMP_NAME_EXTRA = 13;

    explicit AtomicFile(std::filesystem::path target);
    // Removes the temporary file unless it was committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Permission bits of the new file; by default those of the existing target,
    // or the usual 0666 less the umask for a new one.
    void SetMode(mode_t mode) { m_mode = mode; }

    // Creates the temporary file. Fails when the folder is missing or not writable.
    bool Open(std::error_code& ec);
    // REQUIRES: Open succeeded.
    bool Write(const void* data, std::size_t size, std::error_code& ec);
    // Flushes the data to disk and renames it over the target. With replace
    // false an existing target is left alone and the result is file_exists.
    bool Commit(std::error_code& ec, bool replace = true);

    const std::filesystem::path& TempPath() const { return m_tempPath; }

    // Removes the temporary files a killed rewrite of the target left
    // (regular files named as Open names them); the count removed. Call it
    // when no rewrite of the target can be under way.
    static std::size_t RemoveLeftovers(const std::filesystem::path& target);

private:
    void discard();

    std::filesystem::path m_target;
    std::filesystem::path m_tempPath;
    std::optional<mode_t> m_mode;
    int m_fd = -1;
    bool m_committed = false;
};
