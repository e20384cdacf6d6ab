/*
 * Runs the monitor connection: counts who wants which contract, sends the resulting set to the
 * server and turns pushed chunks into security updates. Callers queue additions and removals; the
 * Run loop flushes them, waits for data and passes the chunks of real-time replies to
 * ParseRTChunk. That decodes through DecodeRTChunk, updates the securities and the stored server
 * time, then raises the two signals. Connect must succeed before Run has anything to read. A
 * failed send or receive closes the connection, while the counted set survives and is sent again
 * when Run next starts.
 */
#include "DVRTMonitor_Future.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "ByteReader.h"
#include "DVFutuGenInfoHolder.h"
#include "DVSecurity.h"
#include "DVZoruTransport.h"
#include "ELException.h"
#include "FuturesProtocol.h"
#include "FuturesQuoteConfig.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"
#include "SecurityContext.h"
#include "SecurityPoolAccess.h"
#include "ServerClock.h"
#include "ZlibFunctions.h"

namespace {

constexpr std::string_view LogTag = "DVRTMonitor_Future";

using namespace FuturesProtocol;

constexpr uint8_t SUBSCRIPTION_TYPE = 0x64;
constexpr uint8_t OPENING_TYPE = 0xCA;
// This offset is also the first byte of the seventh 3-byte entry (6 * 3 = 18), so with seven or
// more contracts the id written there replaces the 1.
constexpr std::size_t TEMPLATE_MARK_OFFSET = 18;  // body byte that the template sets to 1
constexpr std::size_t TEMPLATE_TAIL_OFFSET = 772;
constexpr std::size_t ID_SIZE = 3;
constexpr std::size_t RT_CODE_TEXT = sizeof(FuturesRTRecord::code) - 1;
constexpr uint16_t MINUTE_SHIFT = 480;
constexpr uint16_t MINUTES_PER_DAY = 1440;
// Results of ZUncompress.
constexpr int Z_RESULT_OK = 0;
constexpr int Z_RESULT_OUTPUT_FULL = -5;

// Prices arrive as unsigned whole thousandths: 3456500 becomes 3456.5.
double thousandths(uint32_t value) { return static_cast<double>(value) / 1000.0; }

// A negative, zero or non-finite amount is no amount.
double clamped(float value)
{
    return std::isfinite(value) && value > 0 ? static_cast<double>(value) : 0.0;
}

// Assembles the value from single bytes, least significant first, so neither the host's byte order
// nor the alignment of the record matters.
uint32_t u32At(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
           | (static_cast<uint32_t>(p[3]) << 24);
}

float f32At(const uint8_t* p)
{
    const uint32_t bits = u32At(p);
    float value = 0;
    // Copying the bits avoids reading the integer through a float pointer, which the language does
    // not allow.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint16_t u16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void putDouble(RTData_t& out, std::size_t offset, double value) { std::memcpy(out.block.bytes + offset, &value, 8); }
void putInt(RTData_t& out, std::size_t offset, uint32_t value)
{
    // The block keeps signed 32-bit values; the bits stay as received, so 0xFFFFFFFF is stored as
    // -1.
    const int32_t v = static_cast<int32_t>(value);
    std::memcpy(out.block.bytes + offset, &v, 4);
}

} // namespace

DVRTMonitor_Future::DVRTMonitor_Future(DVZoruTransport* connection, SecurityPoolAccess* pool,
                                       const DVFutuGenInfoHolder* holder, FuturesQuoteConfig* config)
    : m_connection(connection),
      m_pool(pool),
      m_holder(holder),
      m_config(config),
      m_port(MONITOR_PORT),
      m_reply(REPLY_BUFFER_SIZE),
      m_inflated(INFLATE_SIZE)
{
    std::memset(m_subscription, 0, sizeof m_subscription);
}

DVRTMonitor_Future::~DVRTMonitor_Future() { Stop(); }

bool DVRTMonitor_Future::Connect()
{
    // Without a config the host is an empty string.
    const std::string host = m_config ? m_config->GetCurFurServer() : std::string();
    // A flush on another thread sends under this lock, and closes the
    // connection when its send fails: never the one being opened here.
    std::lock_guard<std::mutex> lock(m_subscriptionMutex);
    // Not tested: a failed connect makes the send throw.
    m_connection->ConnectTo(host, m_port);
    try {
        // The frame is the header plus a 4-byte body whose first byte is 4; the rest stay zero.
        uint8_t opening[HEADER_SIZE + 4] = {};
        PutRequestHeader(opening, OPENING_TYPE, 4);
        opening[HEADER_SIZE] = 4;
        m_connection->Send(opening, sizeof opening);
        std::vector<uint8_t> reply(OPEN_REPLY_SIZE);
        uint8_t type = 0;
        // The reply's content is not used, but it has to be taken off the connection here, or the
        // Run loop would meet it as its first package. The lock is still held, so no subscription
        // goes out before this reply is read.
        m_connection->ReceivePackage(reply.data(), reply.size(), m_chunks, type);
        m_chunks.clear();
        return true;
    } catch (ELException& e) {
        m_connection->Disconnect();
        ELLOG_ERROR(e);
        return false;
    }
}

void DVRTMonitor_Future::AddSecurities(const std::list<SecurityID_t>& ids)
{
    // Queued in any state: a stopped monitor applies them at its first flush
    // after the restart, so a view's subscription during a reconnection is kept.
    if (ids.empty())
        return;
    std::lock_guard<std::mutex> lock(m_addMutex);
    ELLOG_DEBUG("Add monitor " << ids);
    // Counts add up: an id listed twice, or queued by two callers before a flush, adds 2 and needs
    // two removals.
    for (const SecurityID_t& id : ids)
        ++m_pendingAdd[id];
}

void DVRTMonitor_Future::RemoveSecurities(const std::list<SecurityID_t>& ids)
{
    if (ids.empty())
        return;
    std::lock_guard<std::mutex> lock(m_delMutex);
    ELLOG_DEBUG("Del monitor " << ids);
    for (const SecurityID_t& id : ids)
        ++m_pendingDel[id];
}

void DVRTMonitor_Future::FlushChanges()
{
    // Both locks are held until the subscription is sent, so the maps and the monitored set change
    // as one step. Run and TEST_Monitored take them in the same order; reversing it in one place
    // could deadlock.
    std::lock_guard<std::mutex> adds(m_addMutex);
    std::lock_guard<std::mutex> dels(m_delMutex);
    if (m_pendingAdd.empty() && m_pendingDel.empty())
        return;
    for (const auto& [id, n] : m_pendingAdd) {
        const auto it = m_monitored.find(id);
        if (it != m_monitored.end()) {
            // The contract is already subscribed and flagged, so just its count grows.
            it->second += n;
            continue;
        }
        m_monitored.emplace(id, n);
        if (const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id))
            security->SetTSPPackageFlag(1);
    }
    for (const auto& [id, n] : m_pendingDel) {
        // Removing a contract that is not monitored has no effect on the set. Since additions were
        // applied first, a contract added and removed once before the same flush goes to 1, then
        // 0, and is erased.
        const auto it = m_monitored.find(id);
        if (it == m_monitored.end())
            continue;
        // A count of 1 with three removals falls to -2: it is logged and erased, and the next
        // addition starts again from 1.
        it->second -= n;
        if (it->second > 0)
            continue;
        // More removals than additions: a caller lost count. Leaving the
        // contract subscribed until the count climbs back would keep it forever.
        if (it->second < 0)
            ELLOG_WARN("Monitor count of " << id << " fell to " << it->second);
        m_monitored.erase(it);
        if (const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id))
            security->SetTSPPackageFlag(0);
    }
    // Cleared before the send and not restored if it fails, because m_monitored already holds the
    // result and Run resends from there.
    m_pendingAdd.clear();
    m_pendingDel.clear();
    sendSubscription();
}

void DVRTMonitor_Future::FillOnce(const std::list<SecurityID_t>& ids)
{
    // The order matters: were the removal queued before the flush, both would cancel out in it and
    // a contract nobody else watches would never be sent. As written, a count of 1 goes to 2 now
    // and back to 1 at the next flush.
    AddSecurities(ids);
    FlushChanges();
    RemoveSecurities(ids);
}

void DVRTMonitor_Future::sendSubscription()
{
    std::lock_guard<std::mutex> lock(m_subscriptionMutex);
    // The frame is rebuilt from zero each time, so ids from a longer earlier set cannot remain
    // behind the new ones.
    std::memset(m_subscription, 0, sizeof m_subscription);
    PutRequestHeader(m_subscription, SUBSCRIPTION_TYPE, SUBSCRIPTION_BODY);
    uint8_t* const body = m_subscription + HEADER_SIZE;
    body[TEMPLATE_MARK_OFFSET] = 1;
    body[TEMPLATE_TAIL_OFFSET] = 1;

    std::size_t n = 0;
    for (const auto& entry : m_monitored) {
        // The cap keeps n + 2 within one byte: 253 + 2 = 255. The ids then fill body bytes 0-758,
        // short of the count at 768. The contracts kept are the first in the map's key order.
        if (n == MAX_SUBSCRIBED) {
            ELLOG_WARN("Monitor set of " << m_monitored.size() << " contracts cut to the first " << MAX_SUBSCRIBED);
            break;
        }
        const SecurityID_t& id = entry.first;
        std::array<uint8_t, ID_SIZE> serverId{};
        // A contract without a server id is still subscribed, by its market byte and two zero
        // bytes.
        if (!m_holder || !m_holder->GetServerContractID(id, serverId))
            serverId = {MarketByte(id.market), 0, 0};
        std::memcpy(body + ID_SIZE * n, serverId.data(), ID_SIZE);
        ++n;
    }
    body[COUNT_OFFSET] = static_cast<uint8_t>(n + 2);
    body[COUNT_OFFSET + 2] = static_cast<uint8_t>(n);
    try {
        // A failure is handled here and not passed on, so FlushChanges returns normally to
        // whichever thread called it.
        m_connection->Send(m_subscription, SUBSCRIPTION_SIZE);
    } catch (ELException& e) {
        m_connection->Disconnect();
        ELLOG_ERROR(e);
    }
}

boost::signals2::connection DVRTMonitor_Future::ConnectChanged(const ChangedSlot& slot)
{
    return m_changed.connect(slot);
}

boost::signals2::connection DVRTMonitor_Future::ConnectRecords(const RecordsSlot& slot)
{
    return m_records.connect(slot);
}

void DVRTMonitor_Future::Run()
{
    {
        // Resends the set kept from an earlier run, which FlushChanges would not do with nothing
        // pending. The block ends before the loop because FlushChanges locks the same
        // non-recursive mutexes.
        std::lock_guard<std::mutex> adds(m_addMutex);
        std::lock_guard<std::mutex> dels(m_delMutex);
        if (!m_monitored.empty())
            sendSubscription();
    }
    try {
        while (!StopRequested()) {
            std::memset(m_reply.data(), 0, m_reply.size());
            FlushChanges();
            // Pending changes are picked up once per pass, so with no data arriving they wait for
            // about one 10 ms sleep plus the time WaitReadable takes.
            if (m_connection->WaitReadable() <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(IDLE_SLEEP_MS));
                continue;
            }
            uint8_t type = 0;
            const int got = m_connection->ReceivePackage(m_reply.data(), m_reply.size(), m_chunks, type);
            if (got <= 0 || type != RT_REPLY_TYPE)
                continue;
            for (const FuturesChunk& chunk : m_chunks)
                ParseRTChunk(chunk.data, chunk.length);
        }
    } catch (ELException& e) {
        m_connection->Disconnect();
        ELLOG_ERROR(e);
        RequestStop(true);
    }
    m_chunks.clear();
    m_connection->Disconnect();
    ELThread::Run();
}

uint16_t DVRTMonitor_Future::MinuteOfServerTime(uint16_t serverTime)
{
    // A server time past a day would give no minute of any day.
    return static_cast<uint16_t>((static_cast<unsigned>(serverTime) + MINUTE_SHIFT) % MINUTES_PER_DAY);
}

void DVRTMonitor_Future::DecodeRTRecord(const uint8_t* r, RTData_t& out)
{
#define DV_RT_FIELD(name) (r + offsetof(FuturesRTRecord, name))
    // Fields without a member of their own go into the raw block at fixed offsets: doubles at 0, 8
    // and 16, integers at 24 and then eight at 28-59. Readers of the block depend on these
    // positions.
    out.Clear();
    putInt(out, 24, u32At(DV_RT_FIELD(head)));
    putDouble(out, 8, thousandths(u32At(DV_RT_FIELD(refPrice2))));
    out.openPrice = thousandths(u32At(DV_RT_FIELD(open)));
    out.highPrice = thousandths(u32At(DV_RT_FIELD(high)));
    out.lowPrice = thousandths(u32At(DV_RT_FIELD(low)));
    out.lastPrice = thousandths(u32At(DV_RT_FIELD(last)));
    out.volume = clamped(f32At(DV_RT_FIELD(volume)));
    putDouble(out, 16, clamped(f32At(DV_RT_FIELD(openInterest))));
    out.curVolume = clamped(f32At(DV_RT_FIELD(curVolume)));
    out.bidPrice = thousandths(u32At(DV_RT_FIELD(bid)));
    out.buyVolume = clamped(f32At(DV_RT_FIELD(bidVolume)));
    for (std::size_t i = 0; i < 8; ++i)
        putInt(out, 28 + 4 * i, u32At(DV_RT_FIELD(words) + 4 * i));
    out.askPrice = thousandths(u32At(DV_RT_FIELD(ask)));
    out.sellVolume = clamped(f32At(DV_RT_FIELD(askVolume)));
    const char* code = reinterpret_cast<const char*>(DV_RT_FIELD(code));
    // The length is bounded because a code may fill its field with no terminating zero; at most
    // the field size less one is taken.
    out.code.assign(code, strnlen(code, RT_CODE_TEXT));
    putDouble(out, 0, thousandths(u32At(DV_RT_FIELD(refPrice))));
#undef DV_RT_FIELD
}

FuturesRTChunk DVRTMonitor_Future::DecodeRTChunk(const uint8_t* chunk, std::size_t length,
                                                 std::vector<uint8_t>& scratch)
{
    FuturesRTChunk result;
    const uint8_t* data = chunk;
    std::size_t size = length;
    if (length > 0 && length <= static_cast<std::size_t>(INT32_MAX)) {
        if (scratch.size() < INFLATE_SIZE)
            scratch.resize(INFLATE_SIZE);
        for (;;) {
            // Reset on each pass, since ZUncompress takes the capacity in this variable and leaves
            // the inflated size in it.
            unsigned out = static_cast<unsigned>(scratch.size());
            const int rc = ZUncompress(scratch.data(), &out, chunk, static_cast<int>(length));
            if (rc == Z_RESULT_OK) {
                data = scratch.data();
                size = out;
                break;
            }
            if (rc != Z_RESULT_OUTPUT_FULL)
                break;  // not compressed: the chunk is used as it came
            if (scratch.size() >= MAX_INFLATE_SIZE) {
                result.dropped = true;
                return result;
            }
            // Doubles from 16384 up to the 1048576 cap, six steps at most. The larger buffer stays
            // with the caller for later chunks.
            scratch.resize(std::min(scratch.size() * 2, MAX_INFLATE_SIZE));
        }
    }

    ByteReader in(data, size);
    // Tests the length as received, not the inflated size, so a short compressed chunk also counts
    // as a notice. The time is bytes 2-3 of the data; a shorter notice leaves it unset.
    if (length <= MAX_NOTICE) {
        result.notice = true;
        uint16_t time = 0;
        if (in.Skip(2) && in.ReadU16(time))
            result.serverTime = time;
        return result;
    }
    const bool startsZero = size >= 2 && data[0] == 0 && data[1] == 0;
    // Bytes after the last whole record are ignored.
    while (in.Has(sizeof(FuturesRTRecord))) {
        const uint8_t* record = in.Current();
        in.Skip(sizeof(FuturesRTRecord));
        RTData_t rt;
        DecodeRTRecord(record, rt);
        if (!rt.code.empty()) {
            result.records.push_back(std::move(rt));
        } else if (startsZero && size >= 4) {
            // The time comes from the start of the chunk, not from the record without a code. Zero
            // is skipped here, though a notice may set it.
            const uint16_t time = u16At(data + 2);
            if (time != 0)
                result.serverTime = time;
        }
    }
    return result;
}

void DVRTMonitor_Future::ParseRTChunk(const uint8_t* chunk, std::size_t length)
{
    FuturesRTChunk decoded = DecodeRTChunk(chunk, length, m_inflated);
    if (decoded.dropped) {
        ELLOG_ERROR("Real-time chunk of " << length << " bytes inflates past " << MAX_INFLATE_SIZE
                                          << " bytes, dropped");
        return;
    }
    if (decoded.notice) {
        if (decoded.serverTime) {
            g_GlobalConfig.SetFurServerTime(*decoded.serverTime);
            ELLOG_DEBUG("Receive server time:" << *decoded.serverTime);
        }
        return;
    }
    std::list<SecurityID_t> changed;
    const ServerClock& clock = SecurityContext::Clock();
    for (RTData_t& rt : decoded.records) {
        const SecurityID_t found = m_holder ? m_holder->FindSecurityID(rt.code) : SecurityID_t();
        rt.market = static_cast<int32_t>(found.market);
        // Uses the time stored before this chunk: a time the chunk itself carries is stored after
        // the loop and applies to later records.
        rt.time = MinuteOfServerTime(g_GlobalConfig.GetFurServerTime());
        rt.timeText = clock.GetTimeText();
        const std::shared_ptr<DVSecurity> security =
            found.market != 0 ? m_pool->GetSecurity(found) : nullptr;
        // A record with no matching security updates nothing but stays in the list given to the
        // records signal.
        if (!security)
            continue;
        security->UpdateRTData(rt, clock.GetDate());
        // A contract with two records in the chunk is listed twice.
        changed.push_back(security->GetSecurityID());
    }
    if (decoded.serverTime) {
        g_GlobalConfig.SetFurServerTime(*decoded.serverTime);
        ELLOG_DEBUG("Receive server time:" << *decoded.serverTime);
    }
    if (!decoded.records.empty())
        m_records(decoded.records);
    if (!changed.empty())
        m_changed(changed);
}

std::map<SecurityID_t, int> DVRTMonitor_Future::TEST_Monitored() const
{
    std::lock_guard<std::mutex> adds(m_addMutex);
    std::lock_guard<std::mutex> dels(m_delMutex);
    return m_monitored;
}
