#pragma once
// Keeps the quotes of the futures contracts on screen fresh over its own
// connection, the monitor connection: it subscribes the monitored set with
// one frame and decodes the real-time replies the server then pushes into
// the contracts' securities, raising the changed signal once per chunk that
// updated any. The replies also carry the server's clock, kept in
// g_GlobalConfig. The set is counted per contract; additions and removals
// wait in their own maps until a flush applies them (additions first) and
// resends the whole set.
//
// Threads: AddSecurities, RemoveSecurities, FlushChanges and FillOnce from
// any thread, under the monitor's own locks only; Connect, Start and Stop
// from the futures quote loop's thread; the decoding and the changed signal
// on the monitor's thread, whose slots must only post or take their own
// locks. Lock order: additions, removals, subscription.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "ELThread.h"
#include "QuoteRecords.h"
#include "SecurityID_t.h"

class DVFutuGenInfoHolder;
class DVZoruTransport;
class FuturesQuoteConfig;
class SecurityPoolAccess;
struct FuturesChunk;

// What one real-time chunk holds, decoded without looking anything up.
struct FuturesRTChunk
{
    // Records with a code, in chunk order; market 0, minute and time text unset.
    std::list<RTData_t> records;
    // From a notice, or from a record without a code in a chunk that starts 00 00.
    std::optional<uint16_t> serverTime;
    bool notice = false;  // a server-time notice (at most 15 bytes received)
    bool dropped = false; // inflated past the cap: nothing taken
};

class DVRTMonitor_Future final : public ELThread
{
public:
    using ChangedSlot = std::function<void(const std::list<SecurityID_t>&)>;

    static constexpr std::size_t SUBSCRIPTION_SIZE = 784;
    static constexpr std::size_t SUBSCRIPTION_BODY = SUBSCRIPTION_SIZE - 10;
    static constexpr std::size_t COUNT_OFFSET = 768;  // in the body: n + 2, then n at 770
    static constexpr std::size_t MAX_SUBSCRIBED = 253;  // n must fit its byte beside n + 2
    static constexpr std::size_t OPEN_REPLY_SIZE = 8192;
    static constexpr std::size_t REPLY_BUFFER_SIZE = 32768;
    static constexpr std::size_t MAX_NOTICE = 15;
    static constexpr std::size_t INFLATE_SIZE = 16384;
    static constexpr std::size_t MAX_INFLATE_SIZE = 1 << 20;
    static constexpr uint8_t RT_REPLY_TYPE = 0x08;
    static constexpr int IDLE_SLEEP_MS = 10;

    // None is owned; all outlive the monitor. The config names the server
    // the request connection chose.
    DVRTMonitor_Future(DVZoruTransport* connection, SecurityPoolAccess* pool, const DVFutuGenInfoHolder* holder,
                       FuturesQuoteConfig* config);
    // REQUIRES: stopped.
    ~DVRTMonitor_Future() override;

    // Opens the monitor connection to the chosen server and sends the
    // opening frame; false, connection closed, when that fails.
    bool Connect();
    // The port Connect uses (13153 unless the loop is given another).
    void SetPort(int port) { m_port = port; }

    void AddSecurities(const std::list<SecurityID_t>& ids);
    void RemoveSecurities(const std::list<SecurityID_t>& ids);
    // Applies what is pending and resends the set; nothing when nothing is.
    void FlushChanges();
    // Subscribes the contracts for one flush; their removal stays pending.
    void FillOnce(const std::list<SecurityID_t>& ids);

    boost::signals2::connection ConnectChanged(const ChangedSlot& slot);
    // Every decoded chunk's records (code, prices; market 0), after the
    // chunk's server time is kept. Same thread rules as the changed signal.
    using RecordsSlot = std::function<void(const std::list<RTData_t>&)>;
    boost::signals2::connection ConnectRecords(const RecordsSlot& slot);

    // The thread body; Start and Stop are the base's.
    void Run() override;

    // Decodes one chunk into the securities; monitor thread (or a test's
    // while it is not started).
    void ParseRTChunk(const uint8_t* chunk, std::size_t length);
    // Inflates (into `scratch`) and decodes one chunk. Pure; any thread.
    static FuturesRTChunk DecodeRTChunk(const uint8_t* chunk, std::size_t length, std::vector<uint8_t>& scratch);
    // One FuturesRTRecord into a cleared RTData_t. REQUIRES: a whole record at record.
    static void DecodeRTRecord(const uint8_t* record, RTData_t& out);
    // The minute of day a record of that server time is stamped with.
    static uint16_t MinuteOfServerTime(uint16_t serverTime);

    std::map<SecurityID_t, int> TEST_Monitored() const;

private:
    // REQUIRES: the addition and removal locks held.
    void sendSubscription();

    // Constant after construction.
    DVZoruTransport* const m_connection;
    SecurityPoolAccess* const m_pool;
    const DVFutuGenInfoHolder* const m_holder;
    FuturesQuoteConfig* const m_config;
    int m_port;  // set before Connect

    mutable std::mutex m_addMutex;
    std::map<SecurityID_t, int> m_pendingAdd;  // guarded by m_addMutex
    mutable std::mutex m_delMutex;
    std::map<SecurityID_t, int> m_pendingDel;  // guarded by m_delMutex
    // Changed only with both m_addMutex and m_delMutex held.
    std::map<SecurityID_t, int> m_monitored;

    // Held by every send of a subscription and by Connect.
    std::mutex m_subscriptionMutex;
    uint8_t m_subscription[SUBSCRIPTION_SIZE];  // guarded by m_subscriptionMutex

    // Monitor thread only (Connect: the loop's, while the thread is stopped).
    std::vector<uint8_t> m_reply;
    std::vector<uint8_t> m_inflated;
    std::vector<FuturesChunk> m_chunks;

    boost::signals2::signal<void(const std::list<SecurityID_t>&)> m_changed;
    boost::signals2::signal<void(const std::list<RTData_t>&)> m_records;
};
