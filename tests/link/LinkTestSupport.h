/*
 * Requests enter through Decode, which copies what it needs, records it and runs the responder
 * registered for the code. The replies it returns join one job queue, as do messages from Push,
 * and a single worker thread writes them into the shared block one after another. A test first
 * calls UseOwnChannelTag, then builds the ScriptedTerminal, registers its responders and only then
 * links the library. One mutex guards the responders, the records, the queue and the stop flag, so
 * a test may look at the records while calls are running.
 */
#pragma once
// A scripted terminal for the interface library's tests: a channel master in
// the test process whose decoder records every request (code, value, the
// head of its body), gives the segment lock back as the terminal does, and
// answers from a table of responders, from a thread of its own, under the
// lock. The library under test runs in the same process, so the segment
// lock is held for one process id at both ends, as it is per client.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "DVLink.h"
#include "DVRelay_MaDecoder.h"
#include "DVRelay_Master.h"
#include "EPIFArchive.h"
#include "InterMessageCodes.h"
#include "RecordArchive.h"
#include "RelayChannelNames.h"
#include "SegmentLock.h"

namespace LinkTest {

// Call this before the terminal is built and the library links. The process id in the tag keeps
// test programs running side by side on separate channels, and with SIGPIPE ignored a write to a
// closed pipe returns an error instead of ending the process.
inline void UseOwnChannelTag(const std::string& test)
{
    const std::string tag = test + "-" + std::to_string(getpid());
    setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
    signal(SIGPIPE, SIG_IGN);
}

struct Request
{
    unsigned client = 0;
    uint32_t code = 0;
    uint64_t value = 0;
    std::vector<uint8_t> body;  // the head of the data area
};

struct Reply
{
    uint32_t code = 0;
    uint64_t value = 0;
    std::function<void(EPIFOArchive&)> body;      // an archive body, or none
    std::function<void(RelaySharedBlock&)> fill;  // or the block written directly
    int delayMs = 0;
};

using Responder = std::function<std::vector<Reply>(const Request&)>;

// An archive over a recorded request's body.
inline EPIFIArchive ReadBody(const Request& request)
{
    // The archive gets a pointer into the request's body, so keep the request alive while reading.
    // The body is empty if the request came in under KeepBodies(false).
    return EPIFIArchive(request.body.data(), request.body.size());
}

// The condition runs on the calling thread, about every 2 ms. It is tested before the deadline, so
// even a timeout of 0 tests it once, and one that turns true during the last sleep still counts.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Built before the decoder base, which connects to it.
struct MasterHolder
{
    DVRelay_Master m_masterObject;
};

class ScriptedTerminal final : private MasterHolder, public DVRelay_MaDecoder
{
public:
    static constexpr std::size_t BODY_HEAD = 256 * 1024;

    // The timeouts are set before the master opens and starts. The worker starts even if opening
    // failed, so the destructor can join it without asking; tests check Opened() first.
    ScriptedTerminal() : DVRelay_MaDecoder(&m_masterObject)
    {
        DVRelay_Master::Timeouts t;
        t.sendMs = 2000;
        t.lockMs = 2000;
        t.staleSetIdMs = 300;
        t.liveCheckMs = 50;
        t.quitPasses = 200;
        t.quitSleepMs = 10;
        m_masterObject.TEST_SetTimeouts(t);
        m_open = m_masterObject.Open(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix)
                 && m_masterObject.Start();
        m_worker = std::thread([this] { work(); });
    }
    // The stop flag is set under the mutex so that the worker cannot miss it between its test and
    // its wait. The worker is joined before the master stops because send uses the master. A job
    // in hand is finished, while those still queued are dropped.
    ~ScriptedTerminal() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_worker.join();
        m_masterObject.Stop();
    }

    bool Opened() const { return m_open; }
    DVRelay_Master& Master() { return m_masterObject; }

    // A later responder replaces the earlier one for the same code. Requests of a code without a
    // responder are still recorded but get no reply.
    void Answer(uint32_t requestCode, Responder responder)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_responders[requestCode] = std::move(responder);
    }
    void KeepBodies(bool keep) { m_keepBodies.store(keep); }

    std::vector<Request> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    std::vector<Request> RequestsOf(uint32_t code)
    {
        std::vector<Request> found;
        // Requests() returns a copy, so moving entries out of it leaves the record itself whole.
        for (Request& r : Requests())
            if (r.code == code)
                found.push_back(std::move(r));
        return found;
    }
    std::size_t Count() { return Requests().size(); }
    void ClearRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.clear();
    }
    int Sent() const { return m_sent.load(); }
    // Nobody holds the segment lock (a client gives it back once it decoded).
    bool LockFree()
    {
        RelaySharedBlock* block = m_masterObject.Lock();
        const bool free = SegmentLock::Holder(block->lock) == 0;
        m_masterObject.Unlock();
        return free;
    }

    // A message to a client under the lock, as the terminal's pushes go.
    void Push(unsigned client, Reply reply) { queue(client, std::move(reply)); }
    std::vector<unsigned> Clients()
    {
        std::map<unsigned, bool> available;
        m_masterObject.CopyAvailableMap(available);
        std::vector<unsigned> ids;
        for (const auto& [id, on] : available)
            if (on)
                ids.push_back(id);
        return ids;
    }

    void OnAvailableChange(unsigned, bool) override {}
    void Decode(const DVAI_InterMessage_t& message, unsigned id) override
    {
        if (id == 0 || message.type == MES_GEN_UNREGIST)
            return;
        Request request;
        request.client = id;
        request.code = static_cast<uint32_t>(message.type);
        request.value = message.value;
        RelaySharedBlock* block = m_masterObject.Lock();
        // The body has to be copied before the segment lock is released below, since after that
        // the next writer may overwrite the area.
        if (m_keepBodies.load())
            request.body.assign(block->Area(), block->Area() + std::min(BODY_HEAD, block->AreaSize()));
        m_masterObject.Unlock();
        m_masterObject.ReleaseSegmentLock(id);
        Responder responder;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_responders.find(request.code);
            // The responder is copied here and called after the mutex is released: queue takes the
            // same non-recursive mutex, and a responder may itself call Answer or Requests.
            if (it != m_responders.end())
                responder = it->second;
            m_requests.push_back(request);
        }
        // Replies are only queued here, because sending may sleep for a delay or wait for the
        // segment lock and would hold up decoding.
        if (responder)
            for (Reply& reply : responder(request))
                queue(id, std::move(reply));
    }

private:
    struct Job
    {
        unsigned client;
        Reply reply;
    };

    void queue(unsigned client, Reply reply)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back({client, std::move(reply)});
        m_wake.notify_all();
    }
    // The mutex is released while a job is sent, so requests can be recorded and queued meanwhile.
    // Jobs go strictly in order: a reply with delayMs 100 also holds back one with delay 0 queued
    // behind it.
    void work()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            if (m_jobs.empty()) {
                m_wake.wait(lock);
                continue;
            }
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            send(job);
            lock.lock();
        }
    }
    void send(Job& job)
    {
        if (job.reply.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(job.reply.delayMs));
        // If the client's segment lock cannot be had, the message is dropped and not counted in
        // Sent().
        if (!m_masterObject.LockForClient(job.client))
            return;
        RelaySharedBlock* block = m_masterObject.Lock();
        block->SetEnd();
        // Clears the first 1 MiB, so nothing of an earlier message shows there in a reply with a
        // short body or none. The area must be at least that large.
        std::memset(block->Area(), 0, 1 << 20);
        if (job.reply.body) {
            EPIFOArchive out(block->Area(), block->AreaSize());
            job.reply.body(out);
        }
        // Runs after the archive body, so a reply with both can overwrite parts of what the
        // archive wrote.
        if (job.reply.fill)
            job.reply.fill(*block);
        m_masterObject.Unlock();
        DVAI_InterMessage_t message;
        message.type = job.reply.code;
        message.value = job.reply.value;
        // After a successful send the lock stays held for the client to give back once it has
        // decoded. If the send fails no client will do so, so it is released here.
        if (m_masterObject.SendToClient(job.client, message))
            ++m_sent;
        else
            m_masterObject.ReleaseSegmentLock(job.client);
    }

    bool m_open = false;
    std::atomic<bool> m_keepBodies{true};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::map<uint32_t, Responder> m_responders;
    std::vector<Request> m_requests;
    std::deque<Job> m_jobs;
    std::atomic<int> m_sent{0};
    std::thread m_worker;
};

// A code that fills the field has no terminating zero, so read it back with an explicit length;
// shorter codes are padded with zeros.
inline DV_SecurityID Security(int market, const char* code)
{
    DV_SecurityID id;
    std::memset(&id, 0, sizeof(id));
    id.market = market;
    std::memcpy(id.code, code, std::min<std::size_t>(std::strlen(code), sizeof(id.code)));
    return id;
}

inline std::u16string U16(const char16_t* text)
{
    return std::u16string(text);
}

} // namespace LinkTest
