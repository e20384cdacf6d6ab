#pragma once
// The named objects of a channel on Linux: their names, scoped to the user
// (and to DV_CHANNEL_TAG when set, so parallel tests and hosts never meet),
// and the POSIX shared-memory objects behind the segment and the queues.
// The master creates every object with mode 0600; a client opens only an
// object of its own user that nobody else may open. The channel trusts every
// process of its user (docs/exportif.md). Any thread; an object is used by
// one owner.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ChannelNames {

// The scoped form of a channel base name, the same at both ends:
//   "DV_MessageQue_"  -> "DV_MessageQue_<uid>_"        (+ "<tag>_" when tagged)
//   "DV_SharedMemory" -> "DV_SharedMemory_<uid>"       (+ "_<tag>")
// Empty when DV_CHANNEL_TAG holds anything but letters, digits, '-' and '.'
// or is longer than 32 characters (logged).
std::string Scoped(const std::string& base);
// prefix + "I_" or "O_" + number.
std::string Queue(const std::string& scopedPrefix, bool in, unsigned number);
// True for prefix + "I_" or "O_" + decimal digits, nothing more.
bool IsQueueOf(const std::string& scopedPrefix, const std::string& name);

} // namespace ChannelNames

// One mapped POSIX shared-memory object.
class SharedObject final
{
public:
    ~SharedObject();
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    // Creates a new object of the name with mode 0600, gives it `size` bytes
    // and reserves them (so a full /dev/shm fails here, not with SIGBUS
    // later), and maps it. Never removes an object that is there: that fails
    // (only the holder of the names' ChannelLock may remove a stale one).
    // Null with `error` set on failure; nothing of the name is left then.
    static std::unique_ptr<SharedObject> Create(const std::string& name, std::size_t size, std::string& error);
    // Opens and maps an existing object of at least `size` bytes. Refuses one
    // owned by another user or open to group or others.
    static std::unique_ptr<SharedObject> Open(const std::string& name, std::size_t size, std::string& error);
    static bool Remove(const std::string& name);
    // Whether anything (of anyone, of any kind) is at the name in /dev/shm.
    static bool Occupied(const std::string& name);
    // Names in /dev/shm of this user that `match` accepts.
    static std::vector<std::string> List(bool (*match)(const std::string& prefix, const std::string& name),
                                         const std::string& prefix);

    void* Address() const { return m_address; }
    std::size_t Size() const { return m_size; }
    const std::string& Name() const { return m_name; }

    // Whether the object still has the size it was mapped with: another
    // process of the user may shrink it, and a touch past its end is SIGBUS.
    bool SizeIntact() const;
    // Gives a shrunk object its size back (its lost pages read as zeros).
    bool RestoreSize();
    // Whether the name still leads to this object: another process of the
    // user may delete it (or put something else there), and whoever opens
    // the name later would not meet us.
    bool NameIntact() const;

private:
    SharedObject(std::string name, void* address, std::size_t size, int fd);

    std::string m_name;
    void* m_address;
    std::size_t m_size;
    int m_fd;  // kept for the size checks
};

// Who owns a channel's names. An exclusive flock on "<name>.lock" beside the
// objects in /dev/shm, so every process of the user meets the same lock,
// whatever its runtime folder. Held by the master for its life; the objects
// of names nobody holds are stale and may be removed. The file goes before
// the lock, and a taker checks it locked the file that is still named.
class ChannelLock final
{
public:
    explicit ChannelLock(std::string objectName);
    ~ChannelLock();
    ChannelLock(const ChannelLock&) = delete;
    ChannelLock& operator=(const ChannelLock&) = delete;

    // True once held; false with `error` set when another process holds it
    // (named by pid when it can be found) or the file cannot be made.
    bool TryLock(std::string& error);
    // Closes the connections would-be takers made to learn the holder, so
    // the next ones learn it too. Now and then, by the holder.
    void DropCallers();
    void Release();
    const std::string& FileName() const { return m_file; }
    // The process that holds the lock of these names: 0 when none holds it
    // or the holder cannot be learnt; a negative pid for another user's.
    static int HolderOf(const std::string& objectName);

private:
    std::string m_file;
    int m_fd = -1;
};

// Descriptors this process may still open (RLIMIT_NOFILE less those open);
// INT_MAX without a limit.
int FreeDescriptors();

// Whether a process of this user with the object mapped is alive under the
// pid: a pid read from a channel's shared memory is trusted only then.
bool ProcessMapsObject(int pid, const std::string& objectName);

// Whether a process has ended, zombies included (kill(pid, 0) still succeeds
// on a zombie; a pidfd reports its exit). Keeps the pidfd, so a reused pid is
// never taken for the process watched. Not thread-safe.
class ProcessWatch final
{
public:
    explicit ProcessWatch(int pid);
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    int Pid() const { return m_pid; }
    bool Ended();

    // For a pid nobody watches yet.
    static bool HasEnded(int pid);

private:
    int m_pid;
    int m_fd = -1;
    bool m_ended = false;
};
