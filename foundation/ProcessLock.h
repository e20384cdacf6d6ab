#pragma once
// A lock one user's processes share by name: an exclusive flock on
// "<name>.lock", mode 0600, in the user's runtime folder. The kernel drops
// it when the holder dies; a clean release also removes the file. Used for
// the single-instance test ("Drovane") and the log-folder owner
// ("Drovane_Log"). Not thread-safe: one owner thread per object.
//
//   ProcessLock instance("Drovane");
//   if (!instance.TryLock()) ...  // another process holds it
//   ...
//   instance.Release();           // or let the destructor do it

#include <string>

class ProcessLock final
{
public:
    explicit ProcessLock(std::string name);
    // Releases a lock still held.
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // True when this object now holds the lock (or already did). False when
    // another holder has it, or the folder or file cannot be made (logged).
    bool TryLock();
    bool IsHeld() const { return m_fd >= 0; }
    // Removes the file, then drops the lock. Nothing when not held.
    void Release();

    const std::string& Path() const { return m_path; }

    // $XDG_RUNTIME_DIR when it is an absolute folder of ours; else a folder
    // "drovane-<uid>" of mode 0700 in $TMPDIR (or /tmp), made when missing.
    // Empty, with a log line, when neither is usable.
    static std::string RuntimeFolder();

private:
    const std::string m_name;
    std::string m_path;
    int m_fd = -1;
};
