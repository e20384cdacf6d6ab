// The channel against misbehaving and dying clients, with the master's waits
// shortened: a lock holder killed, a SETID nobody takes, registrations at the
// same moment, a client that ends without leaving, and many clients killed at
// random points (inside queue and lock operations too) while another client
// keeps a request loop going. DV_CHANNEL_STRESS scales the counts (1 = 200
// paired registrations and 1,000 victims); a sanitizer build, whose processes
// start and end several times slower, runs 400 victims unless it is set.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "ChannelObjects.h"
#include "ChannelTestSupport.h"
#include "LogCapture.h"
#include "RelayQueue.h"
#include "TestSupport.h"

namespace ChannelStress_test {

namespace {

using ChannelTest::AnsweringDecoder;
using ChannelTest::Probe;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DV_CHANNEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DV_CHANNEL_SANITIZED 1
#endif
#endif

int scaled(int count, double sanitizedFactor = 1.0)
{
    const char* env = std::getenv("DV_CHANNEL_STRESS");
#ifdef DV_CHANNEL_SANITIZED
    const double fallback = sanitizedFactor;
#else
    const double fallback = 1.0;
    (void)sanitizedFactor;
#endif
    const double factor = env ? std::atof(env) : fallback;
    return std::max(1, static_cast<int>(count * (factor > 0 ? factor : 1.0)));
}

unsigned idOf(const std::string& answer)
{
    return answer.rfind("id ", 0) == 0 ? static_cast<unsigned>(std::stoul(answer.substr(3))) : 0;
}

class ChannelStress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ChannelTest::UseOwnChannelTag("stress");
        m_master = std::make_unique<DVRelay_Master>();
        m_master->TEST_SetTimeouts(Timeouts());
        ASSERT_TRUE(ChannelTest::OpenMaster(*m_master));
        m_decoder = std::make_unique<AnsweringDecoder>(m_master.get());
        ASSERT_TRUE(m_master->Start());
    }
    void TearDown() override
    {
        m_master->Stop();
        m_decoder.reset();
        m_master.reset();
    }
    virtual DVRelay_Master::Timeouts Timeouts()
    {
        DVRelay_Master::Timeouts timeouts = ChannelTest::ShortTimeouts();
        timeouts.staleSetIdMs = 100;
        return timeouts;
    }
    bool available(unsigned id)
    {
        std::map<unsigned, bool> map;
        m_master->CopyAvailableMap(map);
        return map[id];
    }
    int unavailableSignals(unsigned id)
    {
        int n = 0;
        for (const auto& [changed, on] : m_decoder->Changes())
            n += changed == id && !on ? 1 : 0;
        return n;
    }

    std::unique_ptr<DVRelay_Master> m_master;
    std::unique_ptr<AnsweringDecoder> m_decoder;
};

// A child that prints far more than a pipe holds while nobody asks it
// anything (the relay's decoder line for every add-in message) still runs
// on, ends when its input does, and loses no line.
TEST(ChannelStressProbeChild, OutputPrintedBetweenQuestionsIsDrainedAndKept)
{
    constexpr int LINES = 100000;  // 500 KB, several pipes' worth
    Probe child("/bin/sh", {"-c", "yes line | head -n " + std::to_string(LINES) + "; echo end; cat >/dev/null"});
    ASSERT_GT(child.Pid(), 0);
    EXPECT_EQ(child.Finish(), 0);
    int lines = 0;
    std::string line;
    while ((line = child.Read(1000)) == "line")
        ++lines;
    EXPECT_EQ(lines, LINES);
    EXPECT_EQ(line, "end");
}

TEST_F(ChannelStress, ALockHolderKilledFreesTheLockALiveOneKeepsIt)
{
    TestSupport::LogCapture log;
    Probe holder, other;
    const unsigned holderId = idOf(holder.Ask("register 0"));
    const unsigned otherId = idOf(other.Ask("register 0"));
    ASSERT_TRUE(holderId && otherId);

    // Alive: the master's take for another client times out and breaks nothing.
    EXPECT_EQ(holder.Ask("hang-lock"), "locked");
    EXPECT_FALSE(m_master->LockForClient(otherId));
    EXPECT_FALSE(log.Starting("Lock shared memory timeout when ask work book ID " + std::to_string(holderId)).empty());
    EXPECT_EQ(other.Ask("lock"), "lock-fail");

    // Killed (and left a zombie): the lock comes free and others go on.
    holder.KillLeaveZombie();
    EXPECT_EQ(other.Ask("lock"), "locked");
    EXPECT_EQ(other.Ask("release"), "released");
    EXPECT_TRUE(m_master->LockForClient(otherId));
    EXPECT_TRUE(m_master->ReleaseSegmentLock(otherId));
    EXPECT_FALSE(m_master->ReleaseSegmentLock(otherId));  // a late release does nothing
    EXPECT_TRUE(TestSupport::PollUntil([&] { return !available(holderId); }, 10000));
    holder.Kill();
}

TEST(ChannelStressAlone, ASetIdNobodyTakesCostsTheNextClientNothing)
{
    ChannelTest::UseOwnChannelTag("setid");
    TestSupport::LogCapture log;
    DVRelay_Master master;
    DVRelay_Master::Timeouts timeouts = ChannelTest::ShortTimeouts();
    timeouts.sendMs = 300;
    timeouts.staleSetIdMs = 1500;  // longer than the send: the second SETID cannot be queued
    master.TEST_SetTimeouts(timeouts);
    ASSERT_TRUE(ChannelTest::OpenMaster(master));
    AnsweringDecoder decoder(&master);
    ASSERT_TRUE(master.Start());
    std::string error;
    auto publicOut = RelayQueue::Open(ChannelNames::Queue(master.QueuePrefix(), false, 0), error);
    ASSERT_TRUE(publicOut) << error;
    // Two registrations whose answers nobody reads (from this process, which
    // has the queue open: the master takes no pid of a process without it).
    for (int i = 0; i < 2; ++i) {
        DVAI_InterMessage_t regist;
        regist.type = MES_GEN_REGIST;
        regist.SetDetail(std::to_string(getpid()));
        ASSERT_TRUE(publicOut->TimedSend(&regist, sizeof(regist), 5000));
    }
    ASSERT_TRUE(TestSupport::PollUntil([&] { return !log.Starting("SETID(2) not taken").empty(); }, 20000));
    // The master goes on, and once the unread SETID is older than any client
    // waits it is taken out: a client registers and is served.
    Probe late;
    unsigned id = 0;
    ASSERT_TRUE(TestSupport::PollUntil([&] { return (id = idOf(late.Ask("register 0"))) != 0; }, 30000));
    EXPECT_GE(id, 3u);
    EXPECT_EQ(late.Ask("serve-loop 3 5000"), "served 3 0");
    master.Stop();
}

TEST_F(ChannelStress, ADeadClientsSetIdIsTakenOutWhileTheNextWaits)
{
    TestSupport::LogCapture log;
    std::string error;
    auto publicOut = RelayQueue::Open(ChannelNames::Queue(m_master->QueuePrefix(), false, 0), error);
    ASSERT_TRUE(publicOut) << error;
    DVAI_InterMessage_t regist;
    regist.type = MES_GEN_REGIST;
    regist.SetDetail(std::to_string(getpid()));
    ASSERT_TRUE(publicOut->TimedSend(&regist, sizeof(regist), 5000));
    // Nobody reads that SETID; the next client still gets its own at once.
    Probe next;
    EXPECT_EQ(idOf(next.Ask("register 0")), 2u);
    EXPECT_TRUE(log.Starting("SETID(2) not taken").empty());
}

TEST_F(ChannelStress, ClientsRegisteringAtOnceNeverTakeTheOthersId)
{
    Probe a, b;
    std::set<unsigned> ids;
    const int rounds = scaled(200);
    for (int round = 0; round < rounds; ++round) {
        a.Tell("register 0");
        b.Tell("register 0");
        const unsigned idA = idOf(a.Read());
        const unsigned idB = idOf(b.Read());
        ASSERT_TRUE(idA && idB) << "round " << round;
        ASSERT_NE(idA, idB);
        ASSERT_TRUE(ids.insert(idA).second && ids.insert(idB).second) << "an id given twice";
    }
    // Each holds its own pair: a request of each is answered to it.
    EXPECT_EQ(a.Ask("serve-loop 2 5000"), "served 2 0");
    EXPECT_EQ(b.Ask("serve-loop 2 5000"), "served 2 0");
}

TEST_F(ChannelStress, AClientEndingWithoutLeavingIsMarkedOnceAndNeverWaitedFor)
{
    TestSupport::LogCapture log;
    Probe gone;
    const unsigned id = idOf(gone.Ask("register 0"));
    ASSERT_NE(id, 0u);
    EXPECT_EQ(gone.Finish(), 0);  // "exit" by end of input, no UNREGIST
    ASSERT_TRUE(TestSupport::PollUntil([&] { return unavailableSignals(id) == 1; }, 10000));
    DVAI_InterMessage_t push;
    push.type = MES_EPIF_RTNOTIFY_STOCK;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_master->SendToClient(id, push));
    EXPECT_FALSE(m_master->LockForClient(id));
    m_master->WaitClientsQuit();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_TRUE(log.Starting("AI dose not respond").empty());
    EXPECT_FALSE(log.Starting("Client process ").empty());
    EXPECT_EQ(unavailableSignals(id), 1);
}

// Victims killed while they register leave SETIDs nobody takes: taken out
// soon, so the next registration does not wait long for room.
class ChannelVictims : public ChannelStress
{
protected:
    DVRelay_Master::Timeouts Timeouts() override
    {
        DVRelay_Master::Timeouts timeouts = ChannelTest::ShortTimeouts();
        timeouts.staleSetIdMs = 20;
        // A victim killed holding the lock for its reply holds up the rest
        // until the check frees it.
        timeouts.liveCheckMs = 10;
        return timeouts;
    }
};

TEST_F(ChannelVictims, KilledAtRandomTheyCostTheServedClientNothing)
{
    Probe served;
    const unsigned servedId = idOf(served.Ask("register 0"));
    ASSERT_NE(servedId, 0u);
    const int victims = scaled(1000, 0.4);
    // Victims are forked by a probe of their own (cheap forks of a small
    // process); meanwhile the served client keeps its request loop going.
    Probe killer;
    killer.Tell("victims " + std::to_string(victims) + " 1000");
    std::string done;
    int rounds = 0;
    while ((done = killer.Read(50)).empty()) {
        ASSERT_EQ(served.Ask("serve-loop 3 5000"), "served 3 0") << "round " << rounds;
        ++rounds;
    }
    unsigned count = 0, registered = 0;
    ASSERT_EQ(std::sscanf(done.c_str(), "victims %u %u", &count, &registered), 2) << done;
    EXPECT_EQ(count, static_cast<unsigned>(victims));
    EXPECT_GT(registered, count / 2);
    EXPECT_EQ(served.Ask("serve-loop 5 5000"), "served 5 0");

    // Every victim that got an id is marked unavailable, once.
    std::set<unsigned> given;
    for (const auto& [id, on] : m_decoder->Changes())
        if (on && id != servedId)
            given.insert(id);
    ASSERT_TRUE(TestSupport::PollUntil([&] {
        for (const unsigned id : given)
            if (available(id))
                return false;
        return true;
    }, 30000));
    for (const unsigned id : given)
        EXPECT_EQ(unavailableSignals(id), 1) << id;
    EXPECT_TRUE(available(servedId));
    EXPECT_GE(given.size(), registered);
    std::cout << "victims: " << victims << ", with an id: " << given.size() << ", served rounds: " << rounds << "\n";
}

// Another process of the user writes random bytes over every queue of the
// channel and over the segment (its lock, header, cell table, data area and
// tail) every 100 ms for a minute, while one client asks and others link
// and leave: the master (this process) and the asking client live through
// it, and once it stops a new client links and is served.
TEST(ChannelGarbage, RandomBytesOverEveryQueueAndTheSegmentTakeNobodyDown)
{
    ChannelTest::UseOwnChannelTag("garbage");
    TestSupport::LogCapture log;
    DVRelay_Master master;
    DVRelay_Master::Timeouts timeouts;  // the program's own waits, a shorter quit
    timeouts.quitPasses = 100;
    master.TEST_SetTimeouts(timeouts);
    ASSERT_TRUE(ChannelTest::OpenMaster(master));
    AnsweringDecoder decoder(&master);
    ASSERT_TRUE(master.Start());
    const std::string prefix = master.QueuePrefix();
    const std::string segment = "/dev/shm/" + master.SharedMemoryName();

    Probe asking;
    ASSERT_EQ(asking.Ask("register 0"), "id 1");
    Probe cycling;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::mt19937 random(20240307);
        std::vector<char> bytes(RelayQueue::MESSAGE_BYTES + 64);
        auto fill = [&] {
            for (char& c : bytes)
                c = static_cast<char>(random());
        };
        const off_t tail = static_cast<off_t>(RELAY_SEGMENT_BYTES) - 8388608 - 64;
        while (!stop) {
            for (const std::string& name : SharedObject::List(&ChannelNames::IsQueueOf, prefix)) {
                fill();
                const int fd = open(("/dev/shm/" + name).c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0) {
                    (void)!pwrite(fd, bytes.data(), bytes.size(), 0);
                    close(fd);
                }
            }
            const int fd = open(segment.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                std::uniform_int_distribution<off_t> anywhere(0, static_cast<off_t>(RELAY_SEGMENT_BYTES) - 1400);
                for (const off_t at : {off_t(0), off_t(36) + anywhere(random) % 4096, tail, tail + 64,
                                       anywhere(random), anywhere(random)}) {
                    fill();
                    (void)!pwrite(fd, bytes.data(), bytes.size(), at);
                }
                close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled(60000, 0.25));
    int rounds = 0;
    int served = 0;
    while (std::chrono::steady_clock::now() < end) {
        // Answers may be lost or refused under the garbage: only an answer is asked for.
        const std::string asked = asking.Ask("serve-loop 2 2000", 30000);
        ASSERT_EQ(asked.rfind("served ", 0), 0u) << "the asking client is gone, round " << rounds;
        served += asked != "served 0 2" ? 1 : 0;
        const std::string cycled = cycling.Ask("cycles 2", 30000);
        ASSERT_EQ(cycled.rfind("cycles ", 0), 0u) << "the cycling client is gone, round " << rounds;
        ++rounds;
    }
    stop = true;
    writer.join();
    EXPECT_GT(served, 0);
    EXPECT_FALSE(log.Starting("Message queue ").empty()) << "the garbage was never seen";

    // Over: a new client links and is served within the master's looks at the channel.
    EXPECT_TRUE(TestSupport::PollUntil([&] {
        Probe newcomer;
        return newcomer.Ask("register 0").rfind("id ", 0) == 0 && newcomer.Ask("serve-loop 3 5000") == "served 3 0";
    }, 20000));
    EXPECT_EQ(asking.Ask("serve-loop 3 5000"), "served 3 0");
    std::cout << "rounds under garbage: " << rounds << ", with an answer: " << served << "\n";
    master.WaitClientsQuit();
    master.Stop();
}

} // namespace

} // namespace ChannelStress_test
