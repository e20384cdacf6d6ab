#pragma once
// The client end of a channel as the interface library and the spreadsheet
// add-in drive it: registers through DVRelay_Client, then runs a receive
// thread that hands every 1296-byte message to the connected decoders, and
// lends Send and the segment lock to the coders. A failed send, a message of
// the wrong size or MASTER_QUIT (through the owner's decoder) end the thread,
// which then closes the channel in this process.
//
// Threads: Register, Stop and the destructor on the owner's thread; Send,
// LockSharedMemory, Unregister and IsRegistered from any thread; the
// decoders and the message signal on the receive thread. The channel objects
// are closed only once no caller is inside Send or LockSharedMemory.
//
//   DVRelay_Attendant attendant;
//   MyDecoder decoder(&attendant);          // connects itself
//   if (attendant.Register("DV_SharedMemory", "DV_MessageQue_")) ...
//   attendant.Unregister(); attendant.Stop();

#include <atomic>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

#include <boost/signals2/signal.hpp>

#include "DVAI_InterMessage_t.h"
#include "DVRelay_Client.h"
#include "ELThread.h"
#include "RelayBlockLease.h"
#include "RelaySharedBlock.h"

class DVRelay_Attendant : public ELThread
{
public:
    using MessageSignal = boost::signals2::signal<void(const DVAI_InterMessage_t&)>;
    using DisconnectSignal = boost::signals2::signal<void()>;

    DVRelay_Attendant();
    // REQUIRES: the owner stopped the thread first.
    ~DVRelay_Attendant() override;

    // True once registered and the receive thread runs; false (logged) with
    // everything closed again. The client id survives either way.
    bool Register(const std::string& sharedMemoryName, const std::string& queuePrefix);
    bool IsRegistered() const { return m_open.load(); }
    unsigned ClientId() const { return m_clientId.load(); }
    // UNREGIST with the id, unless the thread was already told to stop.
    void Unregister();
    // After Unregister: waits at most timeoutMs, decoding on, until the
    // master's UNREGIST_CONFIRM came, after which it sends nothing more. An
    // owner that stops right after Unregister waits here first, so no reply
    // or push sent under the segment lock stays unread with the lock held.
    bool WaitUnregisterConfirm(int timeoutMs);
    // On the receive thread itself only requests the stop.
    void Stop() override;
    // A sender that holds the segment lock for its body says so: a message
    // that could not be sent then gives the lock back, since nobody reads it.
    bool Send(const DVAI_InterMessage_t& message, bool holdsSegmentLock = false);
    // The block, null when not mapped. Valid while registered.
    RelaySharedBlock* SharedBlock() const { return m_block.load(); }
    // The block for a writer on another thread, kept mapped until the lease
    // is dropped: Stop, a broken link and Register wait for it. Null block
    // when not open. Never held while calling Send or LockSharedMemory.
    RelayBlockLease LeaseBlock() const;
    // The block with the segment lock taken for this process (2,000 ms), or
    // null ("Lock shared memory timeout!"). The reader on the other side
    // gives it back.
    RelaySharedBlock* LockSharedMemory();
    // Gives back a lock held for this process (after decoding a message sent
    // under it).
    void ReleaseSharedMemory();

    boost::signals2::connection ConnectMessageHandler(const MessageSignal::slot_type& handler);
    boost::signals2::connection ConnectDisconnectHandler(const DisconnectSignal::slot_type& handler);

    void Run() override;

    void TEST_SetTimeouts(const DVRelay_Client::Timeouts& timeouts) { m_client.SetTimeouts(timeouts); }

private:
    void release();
    void disconnect();

    std::string m_sharedMemoryName;
    std::string m_queuePrefix;
    std::atomic<unsigned> m_clientId{0};
    DVRelay_Client m_client;
    // Shared by callers inside Send and LockSharedMemory, exclusive to close.
    mutable std::shared_mutex m_channelMutex;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_leaveConfirmed{false};
    std::atomic<RelaySharedBlock*> m_block{nullptr};
    MessageSignal m_messageSignal;
    DisconnectSignal m_disconnectSignal;
};

// Base of the client-side decoders: Decode runs on the receive thread for
// every message, from construction to destruction.
class DVRelay_AtDecoder
{
public:
    // The attendant must outlive the decoder.
    explicit DVRelay_AtDecoder(DVRelay_Attendant* attendant);
    virtual ~DVRelay_AtDecoder();
    DVRelay_AtDecoder(const DVRelay_AtDecoder&) = delete;
    DVRelay_AtDecoder& operator=(const DVRelay_AtDecoder&) = delete;

    virtual void Decode(const DVAI_InterMessage_t& message) = 0;

protected:
    DVRelay_Attendant* m_attendant;

private:
    boost::signals2::connection m_connection;
};

// Base of the client-side coders: the attendant they send through.
class DVRelay_AtCoder
{
public:
    explicit DVRelay_AtCoder(DVRelay_Attendant* attendant) : m_attendant(attendant) {}

protected:
    DVRelay_Attendant* m_attendant;
};
