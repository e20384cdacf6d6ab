// What a client leaves behind when it goes, and what another process of the
// user can do to the channel's names: a long run of links and leaves (and
// clients killed) gives back every descriptor and queue file; out of
// descriptors a new client is refused while the linked ones go on; a folder
// planted at a queue's name is skipped; deleted names are made again or
// their loss told; no deletion lets a second master in.
// DV_CHANNEL_STRESS scales the cycles (1 = 10,000; a sanitizer build runs
// 1,000 unless it is set).

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ChannelObjects.h"
#include "ChannelTestSupport.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace ChannelSlots_test {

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

int scaledCycles()
{
    const char* env = std::getenv("DV_CHANNEL_STRESS");
#ifdef DV_CHANNEL_SANITIZED
    double factor = 0.1;
#else
    double factor = 1.0;
#endif
    if (env && std::atof(env) > 0)
        factor = std::atof(env);
    return std::max(1, static_cast<int>(10000 * factor));
}

int openDescriptors()
{
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (const dirent* entry = dir ? readdir(dir) : nullptr)
        n += entry->d_name[0] != '.' ? 1 : 0;
    if (dir)
        closedir(dir);
    return n - 1;  // the listing's own
}

std::vector<std::string> channelNames()
{
    const std::string tag = std::getenv("DV_CHANNEL_TAG");
    std::vector<std::string> names;
    DIR* dir = opendir("/dev/shm");
    while (const dirent* entry = dir ? readdir(dir) : nullptr)
        if (std::string(entry->d_name).find(tag) != std::string::npos)
            names.push_back(entry->d_name);
    if (dir)
        closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

class ChannelSlots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ChannelTest::UseOwnChannelTag("slots");
        m_master = std::make_unique<DVRelay_Master>();
        m_master->TEST_SetTimeouts(ChannelTest::ShortTimeouts());
        ASSERT_TRUE(ChannelTest::OpenMaster(*m_master));
        m_decoder = std::make_unique<AnsweringDecoder>(m_master.get());
        ASSERT_TRUE(m_master->Start());
        m_prefix = m_master->QueuePrefix();
    }
    void TearDown() override
    {
        m_master->Stop();
        m_decoder.reset();
        m_master.reset();
        EXPECT_TRUE(channelNames().empty());
    }
    static bool roundTrip(Probe& client)
    {
        return client.Ask("send-ids " + std::to_string(MES_EPIF_GET_KDATA) + " 1:000001") == "sent"
               && client.Ask("recv-days 10000").rfind("days 1 ", 0) == 0;
    }
    std::string queue(bool in, unsigned id) const { return ChannelNames::Queue(m_prefix, in, id); }

    std::unique_ptr<DVRelay_Master> m_master;
    std::unique_ptr<AnsweringDecoder> m_decoder;
    std::string m_prefix;
};

// Links and leaves by the thousand, and clients killed without leaving: the
// master's descriptors and the names in /dev/shm end as they began, the
// linked client is served throughout, and ids are never given twice.
TEST_F(ChannelSlots, LinksLeavesAndDeathsGiveBackEveryDescriptorAndName)
{
    Probe linked;
    ASSERT_EQ(linked.Ask("register 0"), "id 1");
    ASSERT_TRUE(roundTrip(linked));
    Probe cycler;
    ASSERT_EQ(cycler.Ask("cycles 3"), "cycles 3 0");  // anything made once, made before the count
    // Settled: the last confirmation's queues go with it.
    ASSERT_TRUE(TestSupport::PollUntil([&] { return channelNames().size() == 5; }, 5000));
    const int descriptors = openDescriptors();
    const std::vector<std::string> names = channelNames();

    const int cycles = scaledCycles();
    EXPECT_EQ(cycler.Ask("cycles " + std::to_string(cycles), 600000), "cycles " + std::to_string(cycles) + " 0");
    for (int i = 0; i < 20; ++i) {
        Probe dies;
        ASSERT_EQ(dies.Ask("register 0").rfind("id ", 0), 0u);
        dies.Kill();
    }
    EXPECT_TRUE(roundTrip(linked));
    EXPECT_TRUE(TestSupport::PollUntil([&] { return openDescriptors() == descriptors && channelNames() == names; },
                                       10000))
        << openDescriptors() << " descriptors, " << descriptors << " before; " << channelNames().size() << " names";
    // Every id went to one client only.
    Probe next;
    EXPECT_EQ(next.Ask("register 0"), "id " + std::to_string(1 + 3 + cycles + 20 + 1));
    std::cout << "cycles: " << cycles << ", master descriptors before and after: " << descriptors << "\n";
}

// Out of descriptors (a low open-file limit): the new client hears at once
// that it is refused, the master says why, the linked clients go on, and
// once one leaves a new one links.
TEST_F(ChannelSlots, OutOfDescriptorsANewClientIsRefusedAndTheLinkedGoOn)
{
    TestSupport::LogCapture log;
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Room for a few clients (three descriptors each at the master, two pipes to each probe here).
    low.rlim_cur = static_cast<rlim_t>(openDescriptors() + 67 + 14);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<std::unique_ptr<Probe>> clients;
    std::string answer;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(std::make_unique<Probe>());
        answer = clients.back()->Ask("register 0");
        if (answer != "id " + std::to_string(i + 1))
            break;
    }
    EXPECT_EQ(answer, "fail refused");
    EXPECT_GE(clients.size(), 2u);
    EXPECT_EQ(log.Starting("REGIST refused: ").size(), 1u);
    EXPECT_TRUE(roundTrip(*clients.front()));
    clients.pop_back();
    clients.front()->Kill();
    ASSERT_TRUE(TestSupport::PollUntil([&] { return !SharedObject::Occupied(queue(true, 1)); }, 5000));
    Probe after;
    EXPECT_EQ(after.Ask("register 0").rfind("id ", 0), 0u);
    EXPECT_TRUE(roundTrip(after));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}

// What another process of the user does to the names: a folder at the
// next id's queue is skipped with one line; deleted public queues are made
// again (a folder in their place told once, and made again once it goes);
// a deleted segment is told and new clients refused at once while the
// linked one goes on; and with every name deleted no second master gets in.
TEST_F(ChannelSlots, PlantedAndDeletedNamesNeverBlockTheChannelOrLetASecondMasterIn)
{
    TestSupport::LogCapture log;
    Probe first;
    ASSERT_EQ(first.Ask("register 0"), "id 1");
    const std::string planted = "/dev/shm/" + queue(true, 2);
    ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
    Probe second;
    EXPECT_EQ(second.Ask("register 0"), "id 3");
    EXPECT_EQ(log.Starting("Message queue of ID(2) cannot be used").size(), 1u);
    ASSERT_EQ(rmdir(planted.c_str()), 0);

    for (bool in : {true, false})
        ASSERT_EQ(unlink(("/dev/shm/" + queue(in, 0)).c_str()), 0);
    EXPECT_TRUE(TestSupport::PollUntil([&] { return log.Starting("Message queue " + m_prefix).size() == 2; }, 3000));
    Probe third;
    EXPECT_EQ(third.Ask("register 0"), "id 4");

    const std::string publicIn = "/dev/shm/" + queue(true, 0);
    ASSERT_EQ(unlink(publicIn.c_str()), 0);
    ASSERT_EQ(mkdir(publicIn.c_str(), 0700), 0);
    EXPECT_TRUE(TestSupport::PollUntil(
        [&] { return log.Starting("Message queue " + queue(true, 0) + " was deleted and cannot").size() == 1; }, 3000));
    ASSERT_EQ(rmdir(publicIn.c_str()), 0);
    EXPECT_TRUE(TestSupport::PollUntil([&] { return SharedObject::Occupied(queue(true, 0)); }, 3000));
    EXPECT_EQ(log.Starting("Message queue " + queue(true, 0) + " was deleted and cannot").size(), 1u);
    Probe fourth;
    EXPECT_EQ(fourth.Ask("register 0"), "id 5");

    ASSERT_EQ(unlink(("/dev/shm/" + m_master->SharedMemoryName()).c_str()), 0);
    EXPECT_TRUE(TestSupport::PollUntil(
        [&] { return log.Starting("Shared memory " + m_master->SharedMemoryName() + " was deleted").size() == 1; },
        3000));
    Probe late;
    EXPECT_EQ(late.Ask("register 0"), "fail refused");
    EXPECT_TRUE(roundTrip(first));

    // Every name gone: the guard is none of them.
    for (const std::string& name : channelNames())
        unlink(("/dev/shm/" + name).c_str());
    Probe rival;
    const std::string opened = rival.Ask("master");
    EXPECT_EQ(opened.rfind("master fail | Create shared memory failed! | Channel: " + m_master->SharedMemoryName()
                               + ".lock is held by process " + std::to_string(getpid()) + ": a live master",
                           0),
              0u)
        << opened;
    EXPECT_EQ(rival.Finish(), 0);
    EXPECT_TRUE(roundTrip(first));
    // The public queues come back for the clients to come; the segment's loss stays told.
    EXPECT_TRUE(TestSupport::PollUntil([&] { return SharedObject::Occupied(queue(false, 0)); }, 3000));
    for (const std::string& name : channelNames())
        unlink(("/dev/shm/" + name).c_str());
}

} // namespace

} // namespace ChannelSlots_test
