#pragma once
// Helpers of the channel tests: a channel tag of this test process (so
// parallel tests never meet), epif_probe children spoken to line by line
// (EPIFProbeChild.h), and
// a decoder that answers requests the way the interface loop will: bodies
// read under the master mutex, the segment lock given back, the reply sent
// from a thread of its own.

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DVRelay_MaDecoder.h"
#include "EPIFProbeChild.h"
#include "DVRelay_Master.h"
#include "InterMessageCodes.h"
#include "RecordArchive.h"
#include "RelayChannelNames.h"

namespace ChannelTest {

// Gives this process (and its children) channel names of their own.
inline void UseOwnChannelTag(const std::string& test)
{
    const std::string tag = test + "-" + std::to_string(getpid());
    setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
    // A line to a probe that was killed must fail, not end the test.
    signal(SIGPIPE, SIG_IGN);
}

inline DVRelay_Master::Timeouts ShortTimeouts()
{
    DVRelay_Master::Timeouts t;
    t.sendMs = 600;
    t.lockMs = 600;
    t.staleSetIdMs = 300;
    t.liveCheckMs = 50;
    t.quitPasses = 100;
    t.quitSleepMs = 10;
    return t;
}

inline bool OpenMaster(DVRelay_Master& master)
{
    return master.Open(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix);
}

// Answers MES_EPIF_GET_KDATA (a vector of SecurityID_t) with MES_EPIF_KDATA
// (a vector of DayData_t, one bar for each identifier) and MES_EPIF_GET_RTDATA
// (no body) with MES_EPIF_RTDATA (no body).
class AnsweringDecoder final : public DVRelay_MaDecoder
{
public:
    explicit AnsweringDecoder(DVRelay_Master* master) : DVRelay_MaDecoder(master)
    {
        m_worker = std::thread([this] { work(); });
    }
    ~AnsweringDecoder() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_worker.join();
    }

    static std::vector<DayData_t> BarsFor(const std::vector<SecurityID_t>& ids)
    {
        std::vector<DayData_t> bars;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            DayData_t bar;
            bar.date = 20100101 + static_cast<int32_t>(i);
            bar.open = ids[i].market + 0.5;
            bar.close = static_cast<double>(ids[i].code.size());
            bar.year = 2010;
            bars.push_back(bar);
        }
        return bars;
    }

    void OnAvailableChange(unsigned id, bool available) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changes.emplace_back(id, available);
    }
    void Decode(const DVAI_InterMessage_t& message, unsigned id) override
    {
        Job job{id, message.type, {}};
        if (message.type == MES_EPIF_GET_KDATA) {
            RelaySharedBlock* block = m_master->Lock();
            block->SetEnd();
            EPIFIArchive in(block->Area(), block->AreaSize());
            const bool ok = LoadVector(in, job.ids);
            m_master->Unlock();
            if (!ok)
                job.type = 0;
        }
        m_master->ReleaseSegmentLock(id);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back({id, message.type});
        if (job.type == MES_EPIF_GET_KDATA || job.type == MES_EPIF_GET_RTDATA)
            m_jobs.push_back(std::move(job));
        m_wake.notify_all();
    }

    std::vector<std::pair<unsigned, bool>> Changes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_changes;
    }
    std::vector<std::pair<unsigned, uint64_t>> Received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    int Answered() const { return m_answered.load(); }

private:
    struct Job
    {
        unsigned id;
        uint64_t type;
        std::vector<SecurityID_t> ids;
    };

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
            answer(job);
            lock.lock();
        }
    }
    void answer(const Job& job)
    {
        if (!m_master->LockForClient(job.id))
            return;
        DVAI_InterMessage_t reply;
        if (job.type == MES_EPIF_GET_KDATA) {
            RelaySharedBlock* block = m_master->Lock();
            block->SetEnd();
            EPIFOArchive out(block->Area(), block->AreaSize());
            SaveVector(out, BarsFor(job.ids));
            m_master->Unlock();
            reply.type = MES_EPIF_KDATA;
        } else {
            reply.type = MES_EPIF_RTDATA;
        }
        if (m_master->SendToClient(job.id, reply))
            ++m_answered;
        else
            m_master->ReleaseSegmentLock(job.id);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::deque<Job> m_jobs;
    std::vector<std::pair<unsigned, bool>> m_changes;
    std::vector<std::pair<unsigned, uint64_t>> m_received;
    std::atomic<int> m_answered{0};
    std::thread m_worker;
};

} // namespace ChannelTest
