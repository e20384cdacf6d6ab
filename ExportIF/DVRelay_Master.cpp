#include "DVRelay_Master.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <sstream>

#include "ChannelObjects.h"
#include "InterMessageCodes.h"
#include "ProgramStatics.h"
#include "RelayQueue.h"
#include "SegmentLock.h"

namespace {

constexpr std::string_view LogTag = "DVRelay_Master";
using MasterClock = std::chrono::steady_clock;

// The process id a client put in `detail`: decimal digits only; 0 when absent
// or not a plausible pid.
uint32_t parseClientPid(const std::string& text)
{
    if (text.empty() || text.size() > 10)
        return 0;
    uint64_t pid = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + static_cast<uint64_t>(c - '0');
    }
    return pid > 0 && pid <= INT_MAX ? static_cast<uint32_t>(pid) : 0;
}

int millisecondsSince(MasterClock::time_point then)
{
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(MasterClock::now() - then).count());
}

// Descriptors a new client may not take: what the rest of the program
// (its windows, sockets, files) needs to go on. A client costs three.
constexpr int DESCRIPTOR_RESERVE = 64;
constexpr int CLIENT_DESCRIPTORS = 3;
// How long a client that read its leave's confirmation stays quiet before
// its slot goes.
constexpr int64_t LEFT_QUIET_MS = 100;
// How often the mappings of a client that left are looked at.
constexpr int64_t MAPS_LOOK_MS = 10;
// Ids given back that a REGIST may still name.
constexpr std::size_t RELEASED_KEPT = 1024;
// Names in a row a REGIST may find unusable before it is refused.
constexpr int UNUSABLE_NAMES_TRIED = 16;

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(MasterClock::now().time_since_epoch()).count();
}

} // namespace

struct DVRelay_Master::Client
{
    std::unique_ptr<RelayQueue> in;
    std::unique_ptr<RelayQueue> out;
    uint32_t pid = 0;  // 0: registered without one; guarded by m_mapMutex
    std::unique_ptr<ProcessWatch> watch;  // guarded by m_mapMutex
    // Held around each look at the client's availability and the copy into
    // its input queue, so nothing goes in after its UNREGIST_CONFIRM.
    std::mutex sendMutex;
    // Since when its input queue has been seen full with no change (nowMs;
    // 0: not seen so), and the queue's change count then.
    std::atomic<int64_t> noRoomSince{0};
    std::atomic<uint32_t> noRoomChanges{0};
    // Master's thread only: since when (nowMs) its UNREGIST_CONFIRM is in
    // its queue (0: none), the queue's change count then, and since when it
    // has been seen read with nothing more from the client (0: not seen so).
    int64_t confirmedAt = 0;
    uint32_t confirmChanges = 0;
    int64_t quietSince = 0;
    int64_t lastMapsLook = 0;
};

struct DVRelay_Master::PendingConfirm
{
    unsigned id;
    std::shared_ptr<Client> client;
    MasterClock::time_point deadline;
};

DVRelay_Master::DVRelay_Master() = default;

DVRelay_Master::~DVRelay_Master()
{
    // The pump runs this object's members: it ends before they go.
    Stop();
    closeChannel();
}

void DVRelay_Master::closeChannel()
{
    m_segment.reset();
    if (!m_shmName.empty())
        SharedObject::Remove(m_shmName);
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        for (const auto& [id, client] : m_clients) {
            RelayQueue::Remove(ChannelNames::Queue(m_prefix, true, id));
            RelayQueue::Remove(ChannelNames::Queue(m_prefix, false, id));
        }
        m_clients.clear();
    }
    if (!m_prefix.empty()) {
        RelayQueue::Remove(ChannelNames::Queue(m_prefix, true, 0));
        RelayQueue::Remove(ChannelNames::Queue(m_prefix, false, 0));
    }
    m_publicIn.reset();
    m_publicOut.reset();
    m_block = nullptr;
    // Last: while it is held no other master takes these names for stale.
    m_nameLock.reset();
}

bool DVRelay_Master::Open(const std::string& sharedMemoryName, const std::string& queuePrefix)
{
    if (m_block)
        return false;
    std::string error;
    m_shmName = ChannelNames::Scoped(sharedMemoryName);
    m_prefix = ChannelNames::Scoped(queuePrefix);
    bool ok = !m_shmName.empty() && !m_prefix.empty();
    if (ok) {
        m_nameLock = std::make_unique<ChannelLock>(m_shmName);
        ok = m_nameLock->TryLock(error);
        if (!ok)
            m_nameLock.reset();
    }
    if (ok) {
        // We hold the names: whatever is left under them is stale (a master
        // killed, perhaps between the segment and the queues).
        if (SharedObject::Remove(m_shmName))
            ELLOG_WARN("Stale " << m_shmName << " removed");
        for (const std::string& name : SharedObject::List(&ChannelNames::IsQueueOf, m_prefix))
            RelayQueue::Remove(name);
        m_segment = SharedObject::Create(m_shmName, RELAY_SEGMENT_BYTES, error);
        ok = m_segment != nullptr;
    }
    if (ok) {
        auto* block = static_cast<RelaySharedBlock*>(m_segment->Address());
        block->lock.holder.store(0);
        block->lock.heldForId = 0;
        block->lock.changes.store(0);
        block->dataCapacity = 0;
        block->rowCount = 0;
        block->columnCount = 0;
        block->areaOffset = 0;
        block->dataCapacity = RelaySharedBlock::DATA_CAPACITY;
        block->SetEnd();
        m_block = block;
        m_publicIn = RelayQueue::Create(ChannelNames::Queue(m_prefix, true, 0), error);
        ok = m_publicIn != nullptr;
    }
    if (ok) {
        m_publicOut = RelayQueue::Create(ChannelNames::Queue(m_prefix, false, 0), error);
        ok = m_publicOut != nullptr;
    }
    if (ok)
        return true;
    const bool heldElsewhere = !m_nameLock;
    if (!heldElsewhere) {
        m_segment.reset();
        SharedObject::Remove(m_shmName);
        RelayQueue::Remove(ChannelNames::Queue(m_prefix, true, 0));
        RelayQueue::Remove(ChannelNames::Queue(m_prefix, false, 0));
    }
    m_publicIn.reset();
    m_publicOut.reset();
    m_block = nullptr;
    m_nameLock.reset();
    m_shmName.clear();
    m_prefix.clear();
    ELLOG_ERROR("Create shared memory failed!");
    if (!error.empty())
        ELLOG_ERROR("Channel: " << error);
    return false;
}

void DVRelay_Master::sinkLine(const std::wstring& line)
{
    // REQUIRES: m_logMutex held by the caller.
    if (m_logSink)
        *m_logSink << line << std::endl;
}

void DVRelay_Master::Run()
{
    m_lastLiveCheck = MasterClock::now();
    while (!StopRequested() && m_publicOut) {
        pollPublic();
        flushSetIds();
        pollClients();
        flushConfirms();
        releaseLeft();
        if (millisecondsSince(m_lastLiveCheck) >= m_timeouts.liveCheckMs) {
            m_lastLiveCheck = MasterClock::now();
            checkLiveness();
        }
        firePending();
        waitPass();
    }
}

void DVRelay_Master::waitPass()
{
    // The pass's pause of 1 ms, which a message from the client heard last
    // ends: an answer to a request is read as it arrives. One left waiting
    // by a busy queue lock is tried again once at once, then after a plain
    // pause: never spun on.
    RelayQueue* queue = nullptr;
    if (!m_lastWaiting) {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        const auto it = m_clients.find(m_lastHeard);
        if (it != m_clients.end())
            queue = it->second->out.get();
    }
    if (queue != nullptr) {
        m_lastWaiting = queue->WaitForMessage(1);
    } else {
        m_lastWaiting = false;
        ThreadSleep(1);
    }
}

void DVRelay_Master::pollPublic()
{
    DVAI_InterMessage_t message;
    std::size_t size = 0;
    if (!m_publicOut->TryReceive(&message, size))
        return;
    if (size != sizeof(message)) {
        ELLOG_ERROR("Message of " << size << " bytes dropped from the public queue");
        return;
    }
    std::unique_lock<std::mutex> logLock(m_logMutex);
    sinkLine(L"收到消息(" + InterMessageText(message.type) + L")来自公共消息通道。");
    if (message.type != MES_GEN_REGIST) {
        logLock.unlock();
        m_messageSignal(message, 0);
        return;
    }
    handleRegist(message);
    logLock.unlock();
    flushSetIds();
}

void DVRelay_Master::handleRegist(const DVAI_InterMessage_t& message)
{
    // REQUIRES: m_logMutex held.
    const uint64_t requested = message.value;
    const std::string pidText = message.Detail();
    const uint32_t pid = parseClientPid(pidText);
    // Whatever wrote the public queue may be no client: a pid is taken only
    // from a live process of this user that has the queue open.
    if ((!pidText.empty() && pid == 0)
        || (pid != 0 && !ProcessMapsObject(static_cast<int>(pid), ChannelNames::Queue(m_prefix, false, 0)))) {
        ELLOG_ERROR("REGIST refused: \"" << pidText.substr(0, 16)
                                          << "\" is no live process of this user with the channel open");
        return;
    }
    if (m_segmentLost) {
        ELLOG_ERROR("REGIST refused: shared memory " << m_shmName
                                                     << " was deleted; clients link again once Drovane starts again");
        refuse(pid, pidText);
        return;
    }
    unsigned id = 0;
    bool reused = false;
    uint32_t releasedPid = 0;
    bool released = false;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        const auto it = requested != 0 && requested <= UINT32_MAX ? m_clients.find(static_cast<unsigned>(requested))
                                                                  : m_clients.end();
        if (it != m_clients.end()) {
            Client& client = *it->second;
            // A known id goes back only to its own process, or once that ended.
            const bool same = client.pid == 0 || (pid != 0 && client.pid == pid)
                              || (client.watch && client.watch->Ended());
            if (same) {
                id = it->first;
                reused = true;
                if (pid != client.pid) {
                    client.pid = pid;
                    client.watch = pid ? std::make_unique<ProcessWatch>(static_cast<int>(pid)) : nullptr;
                }
                client.confirmedAt = 0;
                m_available[id] = true;
            }
        } else if (requested != 0 && requested <= UINT32_MAX) {
            const auto gone = m_released.find(static_cast<unsigned>(requested));
            if (gone != m_released.end()) {
                released = true;
                releasedPid = gone->second;
            }
        }
    }
    // A given-back id on the same rules; its process is looked at outside the map's lock.
    if (released && !(releasedPid == 0 || (pid != 0 && releasedPid == pid)
                      || ProcessWatch::HasEnded(static_cast<int>(releasedPid))))
        released = false;
    if (reused) {
        // A confirmation of the earlier leave would end the new link.
        m_pendingConfirms.erase(std::remove_if(m_pendingConfirms.begin(), m_pendingConfirms.end(),
                                               [&](const PendingConfirm& p) { return p.id == id; }),
                                m_pendingConfirms.end());
        // Its names deleted meanwhile: the one who registers opens them by name.
        std::shared_ptr<Client> client;
        {
            std::lock_guard<std::mutex> lock(m_mapMutex);
            client = m_clients[id];
        }
        if (!client->in->NameIntact() || !client->out->NameIntact()) {
            std::string error;
            if (makeQueues(id, *client, error) != Made::OK) {
                ELLOG_ERROR("Create message queue failed! ID(" << id << ") " << error);
                releaseClient(id);
                refuse(pid, pidText);
                return;
            }
        }
        sinkLine(L"分配ID(" + std::to_wstring(id) + L")。");
    } else {
        // Three descriptors a client, never the last ones of the program:
        // out of them, its windows could no longer be painted.
        const int free = FreeDescriptors();
        if (free < DESCRIPTOR_RESERVE + CLIENT_DESCRIPTORS) {
            ELLOG_ERROR("REGIST refused: " << free << " descriptors left, "
                                           << DESCRIPTOR_RESERVE + CLIENT_DESCRIPTORS << " needed for another client");
            refuse(pid, pidText);
            return;
        }
        auto client = std::make_shared<Client>();
        std::string error;
        Made made = Made::FAILED;
        if (released) {
            id = static_cast<unsigned>(requested);
            made = makeQueues(id, *client, error);
        }
        for (int tried = 0; made != Made::OK && tried < UNUSABLE_NAMES_TRIED; ++tried) {
            if (made == Made::UNUSABLE)
                ELLOG_ERROR("Message queue of ID(" << id << ") cannot be used, the ID is skipped: " << error);
            id = m_nextId++;
            made = makeQueues(id, *client, error);
            if (made == Made::FAILED)
                break;
        }
        if (made != Made::OK) {
            ELLOG_ERROR("Create message queue failed! ID(" << id << ") " << error);
            refuse(pid, pidText);
            return;
        }
        sinkLine(L"分配ID(" + std::to_wstring(id) + L")。");
        client->pid = pid;
        if (pid)
            client->watch = std::make_unique<ProcessWatch>(static_cast<int>(pid));
        {
            std::lock_guard<std::mutex> lock(m_mapMutex);
            if (released) {
                m_released.erase(id);
                m_releasedOrder.erase(std::remove(m_releasedOrder.begin(), m_releasedOrder.end(), id),
                                      m_releasedOrder.end());
            }
            m_clients[id] = std::move(client);
            m_available[id] = true;
        }
    }
    m_availabilitySignal(id, true);

    DVAI_InterMessage_t answer;
    answer.type = MES_GEN_SETID;
    answer.value = id;
    answer.SetDetail(pid ? pidText : std::string());
    // Never waited for on this thread (flushSetIds): a SETID left on "I_0"
    // by a client killed while registering would hold up every other client.
    m_pendingSetIds.push_back({answer, id, MasterClock::now() + std::chrono::milliseconds(m_timeouts.sendMs)});
}

DVRelay_Master::Made DVRelay_Master::makeQueues(unsigned id, Client& client, std::string& error)
{
    // Ours while we hold the names: one left there is stale. What cannot be
    // removed (a folder, another user's object) makes the id unusable.
    const std::string inName = ChannelNames::Queue(m_prefix, true, id);
    const std::string outName = ChannelNames::Queue(m_prefix, false, id);
    for (const std::string& name : {inName, outName}) {
        RelayQueue::Remove(name);
        if (SharedObject::Occupied(name)) {
            error = name + " is taken by something that cannot be removed";
            return Made::UNUSABLE;
        }
    }
    auto in = RelayQueue::Create(inName, error);
    auto out = in ? RelayQueue::Create(outName, error) : nullptr;
    if (!out) {
        RelayQueue::Remove(inName);
        const bool taken = SharedObject::Occupied(inName) || SharedObject::Occupied(outName);
        return taken ? Made::UNUSABLE : Made::FAILED;
    }
    client.in = std::move(in);
    client.out = std::move(out);
    return Made::OK;
}

void DVRelay_Master::refuse(uint32_t pid, const std::string& pidText)
{
    // Only a process that told us its pid knows the answer is its own.
    if (pid == 0)
        return;
    DVAI_InterMessage_t answer;
    answer.type = MES_GEN_SETID;
    answer.value = 0;
    answer.SetDetail(pidText);
    m_pendingSetIds.push_back({answer, 0, MasterClock::now() + std::chrono::milliseconds(m_timeouts.sendMs)});
}

void DVRelay_Master::releaseClient(unsigned id)
{
    std::shared_ptr<Client> client;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        const auto it = m_clients.find(id);
        if (it == m_clients.end())
            return;
        client = std::move(it->second);
        m_clients.erase(it);
        auto available = m_available.find(id);
        if (available != m_available.end() && available->second) {
            available->second = false;
            m_pendingUnavailable.push_back(id);
        }
        m_available[id] = false;
        m_released[id] = client->pid;
        m_releasedOrder.push_back(id);
        while (m_releasedOrder.size() > RELEASED_KEPT) {
            m_released.erase(m_releasedOrder.front());
            m_available.erase(m_releasedOrder.front());
            m_releasedOrder.pop_front();
        }
    }
    m_pendingConfirms.erase(std::remove_if(m_pendingConfirms.begin(), m_pendingConfirms.end(),
                                           [&](const PendingConfirm& p) { return p.id == id; }),
                            m_pendingConfirms.end());
    // The names go now; the mappings and descriptors once the last sender
    // of another thread lets go of the client.
    if (client->in->NameIntact())
        RelayQueue::Remove(client->in->Name());
    if (client->out->NameIntact())
        RelayQueue::Remove(client->out->Name());
}

void DVRelay_Master::flushSetIds()
{
    while (!m_pendingSetIds.empty()) {
        PendingSetId& next = m_pendingSetIds.front();
        if (m_publicIn->Full())
            clearStaleSetId();
        if (m_publicIn->TimedSend(&next.answer, sizeof(next.answer), 0)) {
            m_lastSetId = MasterClock::now();
            m_pendingSetIds.pop_front();
            continue;
        }
        if (MasterClock::now() < next.deadline)
            return;
        {
            std::lock_guard<std::mutex> logLock(m_logMutex);
            sinkLine(L"分配ID(" + std::to_wstring(next.id) + L")超时！");
        }
        ELLOG_ERROR("SETID(" << next.id << ") not taken by the public queue in time");
        m_pendingSetIds.pop_front();
    }
}

void DVRelay_Master::clearStaleSetId()
{
    // A SETID left longer than any client waits is nobody's; so is one whose
    // process has ended (looked at now and then: it is taken out to be read).
    const bool stale = millisecondsSince(m_lastSetId) > m_timeouts.staleSetIdMs;
    if (!stale && millisecondsSince(m_lastOccupantCheck) < 20)
        return;
    m_lastOccupantCheck = MasterClock::now();
    DVAI_InterMessage_t occupant;
    std::size_t size = 0;
    if (!m_publicIn->TryReceive(&occupant, size))
        return;
    const uint32_t owner = size == sizeof(occupant) ? parseClientPid(occupant.Detail()) : 0;
    if (stale || size != sizeof(occupant) || (owner != 0 && ProcessWatch::HasEnded(static_cast<int>(owner)))) {
        ELLOG_WARN("SETID not taken, removed: ID(" << occupant.value << ")");
        return;
    }
    // Still awaited: back for its owner, who polls every millisecond.
    if (!m_publicIn->TimedSend(&occupant, size, 5))
        ELLOG_ERROR("SETID(" << occupant.value << ") lost while looking at it");
}

bool DVRelay_Master::pollClients()
{
    std::vector<std::pair<unsigned, std::shared_ptr<Client>>> clients;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        clients.reserve(m_clients.size());
        for (const auto& [id, client] : m_clients)
            clients.emplace_back(id, client);
    }
    // A client released meanwhile is skipped: nothing is read from it.
    for (const auto& [id, client] : clients) {
        {
            std::lock_guard<std::mutex> lock(m_mapMutex);
            if (m_clients.count(id) == 0)
                continue;
        }
        DVAI_InterMessage_t message;
        std::size_t size = 0;
        if (!client->out->TryReceive(&message, size))
            continue;
        m_lastHeard = id;
        m_lastWaiting = false;
        {
            std::lock_guard<std::mutex> lock(m_segmentMutex);
            if (segmentUsable())
                SegmentLock::NoteReceived(m_block->lock);
        }
        if (size != sizeof(message)) {
            ELLOG_ERROR("Message of " << size << " bytes dropped from channel(" << id << ")");
            continue;
        }
        {
            std::lock_guard<std::mutex> logLock(m_logMutex);
            sinkLine(L"收到消息(" + InterMessageText(message.type) + L")来自消息通道(" + std::to_wstring(id) + L")。");
        }
        if (message.type != MES_GEN_UNREGIST) {
            m_messageSignal(message, id);
            continue;
        }
        bool wasAvailable = false;
        bool ended = false;
        {
            std::lock_guard<std::mutex> lock(m_mapMutex);
            bool& available = m_available[id];
            wasAvailable = available;
            available = false;
            ended = client->watch && client->watch->Ended();
        }
        if (wasAvailable)
            m_availabilitySignal(id, false);
        if (ended) {
            releaseClient(id);  // nobody reads the confirmation
            continue;
        }
        // Never waited for on this thread: a client whose queue is full would
        // hold up every other client's registration and requests.
        m_pendingConfirms.push_back({id, client, MasterClock::now() + std::chrono::milliseconds(m_timeouts.sendMs)});
        if (flushConfirms())
            return true;  // no more clients this pass
    }
    return false;
}

bool DVRelay_Master::flushConfirms()
{
    bool sent = false;
    for (auto it = m_pendingConfirms.begin(); it != m_pendingConfirms.end();) {
        bool ended = false;
        {
            std::lock_guard<std::mutex> lock(m_mapMutex);
            ended = it->client->watch && it->client->watch->Ended();
        }
        if (ended) {
            const unsigned id = it->id;
            it = m_pendingConfirms.erase(it);
            releaseClient(id);
            return sent;  // the list changed under the loop
        }
        bool taken = false;
        {
            std::unique_lock<std::mutex> gate(it->client->sendMutex, std::try_to_lock);
            if (gate.owns_lock()) {
                DVAI_InterMessage_t confirm;
                confirm.type = MES_GEN_UNREGIST_CONFIRM;
                confirm.value = 0;
                taken = it->client->in->TimedSend(&confirm, sizeof(confirm), 0);
            }
        }
        if (taken) {
            // What the client still sends up to its confirmation (answers
            // the other end waits for) is read; its slot goes once it read
            // the confirmation and sent nothing more (checkLiveness).
            sent = true;
            it->client->confirmedAt = nowMs();
            it->client->confirmChanges = it->client->in->Changes();
            it->client->quietSince = 0;
            it = m_pendingConfirms.erase(it);
            continue;
        }
        if (MasterClock::now() < it->deadline) {
            ++it;
            continue;
        }
        {
            std::lock_guard<std::mutex> logLock(m_logMutex);
            sinkLine(L"发送消息(" + InterMessageText(MES_GEN_UNREGIST_CONFIRM) + L")至消息通道(" + std::to_wstring(it->id)
                     + L")超时！");
        }
        ELLOG_ERROR("UNREGIST_CONFIRM to channel(" << it->id << ") not taken in time");
        const unsigned id = it->id;
        it = m_pendingConfirms.erase(it);
        releaseClient(id);
        return sent;
    }
    return sent;
}

bool DVRelay_Master::endedLocked(unsigned id, Client& client)
{
    if (!client.watch || !client.watch->Ended())
        return false;
    auto it = m_available.find(id);
    if (it != m_available.end() && it->second) {
        it->second = false;
        m_pendingUnavailable.push_back(id);
        ELLOG_ERROR("Client process " << client.pid << " has ended, ID(" << id << ") is not available");
    }
    return true;
}

unsigned DVRelay_Master::clientOfPid(uint32_t pid)
{
    std::lock_guard<std::mutex> lock(m_mapMutex);
    for (const auto& [id, client] : m_clients)
        if (client->pid == pid)
            return id;
    return 0;
}

bool DVRelay_Master::segmentUsable()
{
    if (!m_block || !m_segment)
        return false;
    if (m_segment->SizeIntact()) {
        m_segmentBroken = false;
        return true;
    }
    // Another process shrank it: a touch past the new end is SIGBUS. Its
    // size comes back (lost pages read as zeros) with a fresh header, under
    // the same name and inode, so every client that mapped it goes on.
    if (!m_segment->RestoreSize()) {
        // Once, not at every send: /dev/shm may stay full for a while.
        if (!m_segmentBroken)
            ELLOG_ERROR("Shared memory " << m_shmName << " cannot get its size back");
        m_segmentBroken = true;
        return false;
    }
    m_block->lock.holder.store(0);
    m_block->lock.heldForId = 0;
    m_block->lock.changes.store(0);
    m_block->rowCount = 0;
    m_block->columnCount = 0;
    m_block->dataCapacity = RelaySharedBlock::DATA_CAPACITY;
    m_block->SetEnd();
    ELLOG_ERROR("Shared memory " << m_shmName << " changed its size under the master: made again");
    return true;
}

void DVRelay_Master::repairQueues()
{
    std::vector<RelayQueue*> queues = {m_publicIn.get(), m_publicOut.get()};
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        for (const auto& [id, client] : m_clients) {
            queues.push_back(client->in.get());
            queues.push_back(client->out.get());
        }
    }
    for (RelayQueue* queue : queues) {
        if (queue && queue->Damaged()) {
            ELLOG_ERROR("Message queue " << queue->Name() << " was written over: made again");
            queue->Remake();
        }
    }
}

bool DVRelay_Master::stalled(Client& client)
{
    if (!client.in->Full()) {
        client.noRoomSince.store(0);
        return false;
    }
    const uint32_t changes = client.in->Changes();
    const int64_t since = client.noRoomSince.load();
    if (since == 0 || client.noRoomChanges.load() != changes) {
        client.noRoomChanges.store(changes);
        client.noRoomSince.store(nowMs());
        return false;
    }
    return nowMs() - since >= m_timeouts.stallMs;
}

bool DVRelay_Master::holderGone(uint32_t holder)
{
    if (holder == 0 || holder == SegmentLock::UNKNOWN_HOLDER)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        for (const auto& [id, client] : m_clients)
            if (client->pid == holder && client->watch)
                return client->watch->Ended() || stalled(*client);
        // A client that left holds nothing for a request any more.
        for (const auto& [id, pid] : m_released)
            if (pid == holder)
                return true;
    }
    // A pid read from shared memory is no one's word: only a live process
    // of this user with the segment mapped may hold the lock.
    return !ProcessMapsObject(static_cast<int>(holder), m_shmName);
}

void DVRelay_Master::releaseLeft()
{
    // A client that left gives its slot back once it is done with its
    // queues: it has read its confirmation and sent nothing more for
    // LEFT_QUIET_MS (what it sent before reading, answers the other end
    // waits for, is read meanwhile), or its process no longer maps them (a
    // link closed without reading the confirmation), or the confirmation has
    // waited as long as any send.
    std::vector<unsigned> done;
    std::vector<std::pair<unsigned, std::shared_ptr<Client>>> look;
    const int64_t now = nowMs();
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        for (const auto& [id, client] : m_clients) {
            if (client->confirmedAt == 0)
                continue;
            const bool quiet = client->in->Changes() != client->confirmChanges && !client->in->Full()
                               && !client->out->Full();
            if (!quiet)
                client->quietSince = 0;
            else if (client->quietSince == 0)
                client->quietSince = now;
            if ((quiet && now - client->quietSince >= LEFT_QUIET_MS) || now - client->confirmedAt > m_timeouts.sendMs) {
                done.push_back(id);
            } else if (client->pid != 0 && now - client->lastMapsLook >= MAPS_LOOK_MS) {
                client->lastMapsLook = now;
                look.emplace_back(id, client);
            }
        }
    }
    for (const auto& [id, client] : look)
        if (!ProcessMapsObject(static_cast<int>(client->pid), client->in->Name())
            && !ProcessMapsObject(static_cast<int>(client->pid), client->out->Name()))
            done.push_back(id);
    for (const unsigned id : done)
        releaseClient(id);
}

void DVRelay_Master::restoreNames()
{
    // Any process of the user may delete a name: the live links go on on
    // their mappings, but nobody could link again. A public queue is made
    // again under its name; the segment cannot be (every linked client
    // holds the one it mapped), so its loss is told and new links refused.
    for (std::unique_ptr<RelayQueue>* queue : {&m_publicIn, &m_publicOut}) {
        if (!*queue || (*queue)->NameIntact())
            continue;
        const std::string name = (*queue)->Name();
        std::string error;
        RelayQueue::Remove(name);
        auto made = RelayQueue::Create(name, error);
        if (!made) {
            if (!m_publicLost)
                ELLOG_ERROR("Message queue " << name << " was deleted and cannot be made again: " << error);
            m_publicLost = true;
            continue;
        }
        ELLOG_ERROR("Message queue " << name << " was deleted: made again");
        m_publicLost = false;
        *queue = std::move(made);
    }
    if (!m_segmentLost && m_segment && !m_segment->NameIntact()) {
        m_segmentLost = true;
        ELLOG_ERROR("Shared memory " << m_shmName
                                     << " was deleted: linked clients go on, new ones are refused until Drovane starts again");
    }
    if (m_nameLock)
        m_nameLock->DropCallers();
}

void DVRelay_Master::checkLiveness()
{
    restoreNames();
    repairQueues();
    bool usable = false;
    {
        std::lock_guard<std::mutex> lock(m_segmentMutex);
        usable = segmentUsable();
    }
    bool holderEnded = false;
    // Clients are looked at even while the segment cannot be used.
    const uint32_t holder = usable ? SegmentLock::Holder(m_block->lock) : 0;
    std::vector<unsigned> ended;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        for (const auto& [id, client] : m_clients) {
            if (endedLocked(id, *client))
                ended.push_back(id);
            if (holder != 0 && client->pid == holder && client->watch && client->watch->Ended())
                holderEnded = true;
        }
    }
    // An ended client gives its queues and descriptors back; a lock it held
    // is freed below (its pid is no client's any more).
    for (const unsigned id : ended)
        releaseClient(id);
    if (holder == 0 || holder == SegmentLock::UNKNOWN_HOLDER)
        return;
    if (!holderEnded)
        holderEnded = holderGone(holder);
    if (holderEnded)
        freeEndedHolder(holder);
}

void DVRelay_Master::freeEndedHolder(uint32_t holder)
{
    // Under the master mutex: a sender of ours that took the lock for this
    // holder may be writing its body, and a client that takes the freed lock
    // writes the area at once. The sender sees the lock gone (HoldsLockFor).
    std::lock_guard<std::mutex> lock(m_masterMutex);
    std::lock_guard<std::mutex> segment(m_segmentMutex);
    if (segmentUsable() && SegmentLock::Release(m_block->lock, holder))
        ELLOG_ERROR("Segment lock freed: process " << holder << " held it and has ended, reads nothing or is no client");
}

bool DVRelay_Master::holderEnded(uint32_t holder)
{
    return holderGone(holder);
}

bool DVRelay_Master::HoldsLockFor(unsigned id)
{
    uint32_t pid = 0;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        const auto client = m_clients.find(id);
        if (client == m_clients.end())
            return false;
        pid = client->second->pid ? client->second->pid : SegmentLock::UNKNOWN_HOLDER;
    }
    return m_block && SegmentLock::Holder(m_block->lock) == pid;
}

bool DVRelay_Master::stillServed(unsigned id)
{
    std::lock_guard<std::mutex> lock(m_mapMutex);
    const auto it = m_available.find(id);
    const auto client = m_clients.find(id);
    return it != m_available.end() && it->second && client != m_clients.end()
           && !endedLocked(id, *client->second);
}

void DVRelay_Master::firePending()
{
    std::vector<unsigned> pending;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        pending.swap(m_pendingUnavailable);
    }
    for (const unsigned id : pending)
        m_availabilitySignal(id, false);
}

RelaySharedBlock* DVRelay_Master::Lock()
{
    m_masterMutex.lock();
    std::lock_guard<std::mutex> segment(m_segmentMutex);
    return segmentUsable() ? m_block : nullptr;
}

void DVRelay_Master::Unlock()
{
    m_masterMutex.unlock();
}

bool DVRelay_Master::LockForClient(unsigned id)
{
    uint32_t pid = 0;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        const auto it = m_available.find(id);
        if (it == m_available.end()) {
            ELLOG_ERROR("Can not find ID(" << id << ") " << "in available map!");
            return false;
        }
        const auto client = m_clients.find(id);
        if (!it->second || client == m_clients.end() || endedLocked(id, *client->second)) {
            ELLOG_ERROR("ID(" << id << ") " << "is not active in available map!");
            return false;
        }
        pid = client->second->pid ? client->second->pid : SegmentLock::UNKNOWN_HOLDER;
        // Nothing sent to a client that reads nothing would arrive.
        if (stalled(*client->second))
            return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_segmentMutex);
        if (!segmentUsable())
            return false;
    }
    SegmentLockWord& word = m_block->lock;
    // Waited for in slices: a holder that has ended never gives it back, and
    // a client that left needs no lock. Quitting, nothing waits.
    const auto deadline = MasterClock::now() + std::chrono::milliseconds(m_quitting ? 0 : m_timeouts.lockMs);
    bool got = false;
    for (;;) {
        const int left = -millisecondsSince(deadline);
        if (SegmentLock::Take(word, pid, id, std::max(0, std::min(left, 10)))) {
            got = true;
            break;
        }
        if (left <= 0 || m_quitting)
            break;
        const uint32_t holder = SegmentLock::Holder(word);
        if (holderEnded(holder))
            freeEndedHolder(holder);
        if (!stillServed(id))
            return false;
    }
    if (!got) {
        const uint32_t holder = SegmentLock::Holder(word);
        const unsigned holderId = holder ? clientOfPid(holder) : 0;
        ELLOG_ERROR("Lock shared memory timeout when ask work book ID "
                    << (holderId ? holderId : m_lockHolder.load()));
        // Broken only when its process has ended (or never told us who it
        // is); taken over in one step, so there are never two holders.
        bool taken = false;
        for (int attempt = 0; attempt < 8 && !taken; ++attempt) {
            const uint32_t now = SegmentLock::Holder(word);
            if (now == 0) {
                taken = SegmentLock::Take(word, pid, id, 0);
                continue;
            }
            const bool ended = now == SegmentLock::UNKNOWN_HOLDER || holderGone(now);
            if (!ended)
                return false;
            taken = SegmentLock::TakeOver(word, now, pid, id);
        }
        if (!taken)
            return false;
    }
    m_lockHolder = id;
    return true;
}

bool DVRelay_Master::ReleaseSegmentLock(unsigned id)
{
    uint32_t pid = 0;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        const auto client = m_clients.find(id);
        const auto gone = m_released.find(id);
        if (client != m_clients.end())
            pid = client->second->pid;
        else if (gone != m_released.end())
            pid = gone->second;  // a lock taken for it before it left
        else
            return false;
        if (pid == 0)
            pid = SegmentLock::UNKNOWN_HOLDER;
    }
    return m_block && SegmentLock::Release(m_block->lock, pid);
}

bool DVRelay_Master::SendToClient(unsigned id, DVAI_InterMessage_t& message)
{
    return sendToClientUntil(id, message, MasterClock::now() + std::chrono::milliseconds(m_timeouts.sendMs));
}

bool DVRelay_Master::sendToClientUntil(unsigned id, DVAI_InterMessage_t& message, MasterClock::time_point deadline)
{
    std::shared_ptr<Client> target;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        const auto it = m_available.find(id);
        if (it == m_available.end()) {
            ELLOG_ERROR("Can not find ID(" << id << ") " << "in available map!");
            return false;
        }
        const auto client = m_clients.find(id);
        if (!it->second || client == m_clients.end() || endedLocked(id, *client->second)) {
            ELLOG_ERROR("ID(" << id << ") " << "is not active in available map!");
            return false;
        }
        target = client->second;
    }
    // Tried again as room comes, while the client is still served: one that
    // ended or left costs no 20 s wait, nor does one whose queue has had no
    // room for stallMs (it reads nothing, and a backlog of notices for it
    // must not hold up the others or the exit). Quitting, only the quit
    // message waits, and briefly.
    const bool quit = message.type == MES_GEN_MASTER_QUIT;
    const int waitMs = !m_quitting ? m_timeouts.sendMs : quit ? m_timeouts.quitSendMs : 0;
    deadline = std::min(deadline, MasterClock::now() + std::chrono::milliseconds(waitMs));
    bool sent = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> gate(target->sendMutex);
            if (!stillServed(id))
                break;
            {
                std::lock_guard<std::mutex> lock(m_segmentMutex);
                if (segmentUsable())
                    SegmentLock::NoteSent(m_block->lock);
            }
            sent = target->in->TimedSend(&message, sizeof(message), 0);
        }
        if (sent) {
            target->noRoomSince.store(0);
            break;
        }
        const int left = -millisecondsSince(deadline);
        if (left <= 0 || (!quit && stalled(*target)))
            break;
        target->in->WaitForRoom(std::min(left, 50));
    }
    std::lock_guard<std::mutex> logLock(m_logMutex);
    sinkLine(L"发送消息(" + InterMessageText(message.type) + L")至消息通道(" + std::to_wstring(id)
             + (sent ? L")。" : L")超时！"));
    return sent;
}

void DVRelay_Master::CopyAvailableMap(std::map<unsigned, bool>& out)
{
    std::lock_guard<std::mutex> lock(m_mapMutex);
    out = m_available;
}

void DVRelay_Master::BeginQuit()
{
    m_quitting = true;
}

void DVRelay_Master::WaitClientsQuit()
{
    BeginQuit();
    std::map<unsigned, bool> available;
    CopyAvailableMap(available);
    // One deadline for all notices: a client stopped while it holds its
    // queue's lock (SIGSTOP) would hold the quit up for the whole send wait.
    const auto sendDeadline =
        MasterClock::now() + std::chrono::milliseconds(std::min(m_timeouts.quitNoticesMs, m_timeouts.sendMs));
    for (const auto& [id, on] : available) {
        if (!on)
            continue;
        DVAI_InterMessage_t quit;
        quit.type = MES_GEN_MASTER_QUIT;
        sendToClientUntil(id, quit, sendDeadline);
    }
    std::vector<unsigned> still;
    for (int pass = 0; pass < m_timeouts.quitPasses; ++pass) {
        still.clear();
        {
            std::lock_guard<std::mutex> lock(m_mapMutex);
            for (auto& [id, on] : m_available) {
                if (!on)
                    continue;
                const auto client = m_clients.find(id);
                if (client != m_clients.end() && endedLocked(id, *client->second))
                    continue;
                still.push_back(id);
            }
        }
        ThreadSleep(static_cast<unsigned>(m_timeouts.quitSleepMs));
        if (still.empty())
            return;
    }
    std::ostringstream ids;
    for (const unsigned id : still)
        ids << id << ' ';
    ELLOG_ERROR("AI dose not respond, ID:\n" << ids.str());
}

boost::signals2::connection DVRelay_Master::ConnectMessageHandler(const MessageSignal::slot_type& handler)
{
    return m_messageSignal.connect(handler);
}

boost::signals2::connection DVRelay_Master::ConnectAvailabilityHandler(const AvailabilitySignal::slot_type& handler)
{
    return m_availabilitySignal.connect(handler);
}

void DVRelay_Master::SetLogSink(std::wostream* sink)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_logSink = sink;
}

void DVRelay_Master::ArmReply()
{
    std::lock_guard<std::mutex> lock(m_replyMutex);
    m_replied = false;
}

bool DVRelay_Master::WaitReply()
{
    return WaitReplyUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeouts.replyMs));
}

bool DVRelay_Master::WaitReplyUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_replyMutex);
    const bool woken = m_replyCondition.wait_until(lock, deadline, [this] { return m_replied; });
    m_replied = false;
    return woken;
}

void DVRelay_Master::NotifyReply()
{
    std::lock_guard<std::mutex> lock(m_replyMutex);
    m_replied = true;
    m_replyCondition.notify_one();
}
