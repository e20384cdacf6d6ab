#pragma once
// The master end of an inter-process channel: creates the shared memory and
// the queues, gives each client an id, receives on its own thread and fires
// the message signal, and lends its send and lock operations to the coder.
// Clients register with their process id (in `detail`); a client whose
// process has ended is marked unavailable, checked once a second and before
// every send or lock for it. Queues and the segment lock recover from a peer
// killed at any moment (RelayQueue.h, SegmentLock.h). A client that leaves
// or ends gives its queues and descriptors back; a new one is refused while
// the process has too few descriptors left.
//
// Threads: Open before Start, on the owner's thread; Run on the master's
// thread, which fires every signal; Lock, Unlock, LockForClient,
// SendToClient, ReleaseSegmentLock, CopyAvailableMap and WaitClientsQuit from
// any other thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "DVAI_InterMessage_t.h"
#include "ELThread.h"
#include "RelaySharedBlock.h"

class ChannelLock;
class ProcessWatch;
class RelayQueue;
class SharedObject;

class DVRelay_Master : public ELThread
{
public:
    using MessageSignal = boost::signals2::signal<void(const DVAI_InterMessage_t&, unsigned)>;
    using AvailabilitySignal = boost::signals2::signal<void(unsigned, bool)>;

    // Waits of the master; tests shorten them.
    struct Timeouts
    {
        int sendMs = 20000;          // room in a client's or the public input queue
        int lockMs = 20000;          // LockForClient before the lock is looked at
        int staleSetIdMs = 2000;     // a SETID nobody took is taken out before the next
        int liveCheckMs = 1000;      // clients' processes and the lock's holder
        int quitPasses = 300;        // WaitClientsQuit: a few seconds whatever the clients do
        int quitSleepMs = 10;
        int quitNoticesMs = 1000;    // the quit notices together, before the wait for the ends
        int replyMs = 5000;          // WaitReply
        int stallMs = 1000;          // a client's queue full this long: it reads nothing, nothing waits for it
                                     // (below a client's 2 s lock wait, so a lock held for it is freed in time)
        int quitSendMs = 200;        // the quit message to each client
    };

    DVRelay_Master();
    // Removes every name of the channel.
    ~DVRelay_Master() override;

    // Creates the channel under the user's scoped names (ChannelObjects.h).
    // False, with "Create shared memory failed!", when another master holds
    // the names or an object cannot be made; nothing is left then.
    bool Open(const std::string& sharedMemoryName, const std::string& queuePrefix);

    void Run() override;

    // The master mutex and the block; null before Open.
    RelaySharedBlock* Lock();
    void Unlock();

    // Takes the segment lock on behalf of a client (for its process).
    bool LockForClient(unsigned id);
    // Gives back a segment lock held for the client; nothing when someone else holds it.
    bool ReleaseSegmentLock(unsigned id);
    // REQUIRES: the master mutex (Lock). Whether the segment lock is still
    // held for the client: a lock taken for a client that has ended is freed
    // under the master mutex, and its body must then not be written.
    bool HoldsLockFor(unsigned id);
    bool SendToClient(unsigned id, DVAI_InterMessage_t& message);
    void CopyAvailableMap(std::map<unsigned, bool>& out);
    // Stops broadcasting: from now on sends and locks for clients never
    // wait. WaitClientsQuit begins with it.
    void BeginQuit();
    // Sends each available client its quit message once (a short wait for
    // room) and waits at most quitPasses x quitSleepMs for them to leave.
    void WaitClientsQuit();

    boost::signals2::connection ConnectMessageHandler(const MessageSignal::slot_type& handler);
    boost::signals2::connection ConnectAvailabilityHandler(const AvailabilitySignal::slot_type& handler);

    // Any time; null detaches. The stream must stay valid until it is
    // replaced or detached.
    void SetLogSink(std::wostream* sink);

    // One answer awaited at a time: ArmReply before the request goes out,
    // WaitReply after it; a NotifyReply in between counts. WaitReply is true
    // when woken within replyMs, and disarms.
    void ArmReply();
    bool WaitReply();
    // The same, up to a deadline: a waiter that was woken for nothing of its
    // own waits again for what is left.
    bool WaitReplyUntil(std::chrono::steady_clock::time_point deadline);
    void NotifyReply();
    int ReplyMs() const { return m_timeouts.replyMs; }

    // The scoped names in use; empty before Open.
    const std::string& SharedMemoryName() const { return m_shmName; }
    const std::string& QueuePrefix() const { return m_prefix; }

    void TEST_SetTimeouts(const Timeouts& timeouts) { m_timeouts = timeouts; }
    // The reply wait alone, from any thread while the master runs: WaitReply
    // reads it under the same lock.
    void TEST_SetReplyMs(int milliseconds)
    {
        std::lock_guard<std::mutex> lock(m_replyMutex);
        m_timeouts.replyMs = milliseconds;
    }

private:
    struct Client;
    struct PendingConfirm;
    struct PendingSetId
    {
        DVAI_InterMessage_t answer;
        unsigned id;
        std::chrono::steady_clock::time_point deadline;
    };

    void pollPublic();
    void handleRegist(const DVAI_InterMessage_t& message);
    // Puts the waiting SETIDs on "I_0" as room comes, in order.
    void flushSetIds();
    void clearStaleSetId();
    bool pollClients();
    void checkLiveness();
    // Sends the UNREGIST_CONFIRMs that found no room yet; true when one went.
    bool flushConfirms();
    // REQUIRES: m_masterMutex not held by this thread.
    void freeEndedHolder(uint32_t holder);
    bool holderEnded(uint32_t holder);
    // Available and its process not ended.
    bool stillServed(unsigned id);
    void firePending();
    void waitPass();
    // SendToClient with its own deadline.
    bool sendToClientUntil(unsigned id, DVAI_InterMessage_t& message, std::chrono::steady_clock::time_point deadline);
    // REQUIRES: m_mapMutex held. Marks an available client whose process ended.
    bool endedLocked(unsigned id, Client& client);
    unsigned clientOfPid(uint32_t pid);
    // Master's thread: the client's queues, names and descriptors given
    // back; its id and process kept among the last released ones.
    void releaseClient(unsigned id);
    enum class Made { OK, UNUSABLE, FAILED };
    // Master's thread: the id's queue pair made afresh into the client.
    Made makeQueues(unsigned id, Client& client, std::string& error);
    // Master's thread: the slots of clients done with their leave given back.
    void releaseLeft();
    // Master's thread: a public queue whose name was deleted made again.
    void restoreNames();
    // Master's thread: the SETID that tells the process no id is given.
    void refuse(uint32_t pid, const std::string& pidText);
    // A client whose queue has had no room for stallMs reads nothing.
    bool stalled(Client& client);
    // A holder pid read from the segment that belongs to no live process of
    // this user with the segment mapped (or to a stalled client).
    bool holderGone(uint32_t holder);
    // REQUIRES: m_segmentMutex held. Gives back a segment another process
    // shrank, and its header; false when it cannot be used.
    bool segmentUsable();
    void repairQueues();
    void sinkLine(const std::wstring& line);
    void closeChannel();

    Timeouts m_timeouts;
    std::string m_shmName;
    std::string m_prefix;
    std::unique_ptr<ChannelLock> m_nameLock;
    std::unique_ptr<SharedObject> m_segment;
    RelaySharedBlock* m_block = nullptr;
    std::unique_ptr<RelayQueue> m_publicIn;
    std::unique_ptr<RelayQueue> m_publicOut;

    std::mutex m_masterMutex;
    std::mutex m_segmentMutex;  // innermost: the size check and repair of the segment
    bool m_segmentBroken = false;  // guarded by m_segmentMutex

    uint32_t m_nextId = 1;      // master's thread only
    std::atomic<unsigned> m_lockHolder{0};
    std::atomic<bool> m_quitting{false};
    std::chrono::steady_clock::time_point m_lastSetId{};
    std::chrono::steady_clock::time_point m_lastOccupantCheck{};
    std::deque<PendingSetId> m_pendingSetIds;  // master's thread only
    std::chrono::steady_clock::time_point m_lastLiveCheck{};

    std::mutex m_mapMutex;
    std::map<unsigned, std::shared_ptr<Client>> m_clients;  // guarded by m_mapMutex
    // Ids given back, with their processes (0: none told), the oldest first
    // out; a REGIST naming one gets it again on the rules of a known id.
    std::map<unsigned, uint32_t> m_released;                // guarded by m_mapMutex
    std::deque<unsigned> m_releasedOrder;                   // guarded by m_mapMutex
    bool m_publicLost = false;                              // master's thread only
    bool m_segmentLost = false;                             // master's thread only
    std::map<unsigned, bool> m_available;                   // guarded by m_mapMutex
    std::vector<unsigned> m_pendingUnavailable;             // guarded by m_mapMutex
    std::vector<PendingConfirm> m_pendingConfirms;          // master's thread only
    unsigned m_lastHeard = 0;                               // master's thread only: the client that sent last
    bool m_lastWaiting = false;                             // master's thread only: its queue held one at the pause

    MessageSignal m_messageSignal;
    AvailabilitySignal m_availabilitySignal;

    std::mutex m_logMutex;
    std::wostream* m_logSink = nullptr;

    std::mutex m_replyMutex;
    std::condition_variable m_replyCondition;
    bool m_replied = false;  // guarded by m_replyMutex
};
