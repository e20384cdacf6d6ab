#pragma once
// A lock one user's processes share by name: an exclusive flock on
// "<name>.lock", mode 0600, in the user's runtime folder, or in a folder
// given (a program's claim of its own folder, whatever the runtime folder).
// The holder writes its process id into the file. The kernel drops the
// lock when the holder dies; a clean release also removes the file. Used
// for the single-instance test ("Drovane"), the log-folder owner
// ("Drovane_Log") and the terminal's claim of its folder. Not thread-safe:
// one owner thread per object.
//
//   ProcessLock instance("Drovane");
//   if (!instance.TryLock()) ...  // another process holds it (HolderPid)
//   ...
//   instance.Release();           // or let the destructor do it

#include <string>

class ProcessLock final
{
public:
    explicit ProcessLock(std::string name);
    // The lock file in this folder instead of the runtime folder.
    ProcessLock(std::string name, std::string folder);
    // Releases a lock still held.
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // True when this object now holds the lock (or already did). False when
    // another holder has it, or the folder or file cannot be made (logged).
    bool TryLock();
    bool IsHeld() const { return m_fd >= 0; }
    // After a TryLock refused because another process holds the lock: true,
    // and that process's id when it can be found (else 0). False after a
    // TryLock that could not make or open the file at all.
    bool HeldElsewhere() const { return m_heldElsewhere; }
    int HolderPid() const { return m_holderPid; }
    // Removes the file, then drops the lock. Nothing when not held.
    void Release();

    const std::string& Path() const { return m_path; }

    // $XDG_RUNTIME_DIR when it is an absolute folder of ours; else a folder
    // "drovane-<uid>" of mode 0700 in $TMPDIR (or /tmp), made when missing.
    // Empty, with a log line, when neither is usable.
    static std::string RuntimeFolder();

private:
    int openFile() const;
    int findHolder(int fd) const;

    const std::string m_name;
    const std::string m_folder;  // empty: the runtime folder
    std::string m_path;
    int m_fd = -1;
    bool m_heldElsewhere = false;
    int m_holderPid = 0;
};
