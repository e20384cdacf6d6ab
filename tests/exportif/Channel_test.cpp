// The channel master with epif_probe clients in their own processes: ids and
// registration, a body each way under the segment lock, leaving, quitting,
// the master's Chinese message log, and the named objects in /dev/shm.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "ChannelObjects.h"
#include "ChannelTestSupport.h"
#include "LogCapture.h"
#include "ScopedVariable.h"
#include "RelayQueue.h"
#include "TestChannelTag.h"
#include "TestSupport.h"

namespace Channel_test {

namespace {

using ChannelTest::AnsweringDecoder;
using ChannelTest::Probe;

std::vector<std::wstring> linesOf(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    std::wistringstream in(text);
    std::wstring line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

bool hasLine(const std::vector<TestSupport::LogLine>& lines, const std::string& text)
{
    for (const auto& line : lines)
        if (line.text == text)
            return true;
    return false;
}

// The /dev/shm names of this test's channel.
std::vector<std::string> channelNames()
{
    const char* tag = std::getenv("DV_CHANNEL_TAG");
    std::vector<std::string> names;
    DIR* dir = opendir("/dev/shm");
    while (const dirent* e = dir ? readdir(dir) : nullptr)
        if (std::string(e->d_name).find(tag) != std::string::npos)
            names.push_back(e->d_name);
    if (dir)
        closedir(dir);
    return names;
}

class Channel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ChannelTest::UseOwnChannelTag("chan");
        m_master = std::make_unique<DVRelay_Master>();
        m_master->TEST_SetTimeouts(ChannelTest::ShortTimeouts());
        m_master->SetLogSink(&m_sink);
        ASSERT_TRUE(ChannelTest::OpenMaster(*m_master));
        m_decoder = std::make_unique<AnsweringDecoder>(m_master.get());
        ASSERT_TRUE(m_master->Start());
    }
    void TearDown() override
    {
        if (m_master)
            m_master->Stop();
        m_decoder.reset();
        m_master.reset();
    }

    std::wostringstream m_sink;
    std::unique_ptr<DVRelay_Master> m_master;
    std::unique_ptr<AnsweringDecoder> m_decoder;
};

TEST_F(Channel, ClientsGetIdsExchangeBodiesAndLeave)
{
    TestSupport::LogCapture log;
    Probe p1, p2, p3;
    EXPECT_EQ(p1.Ask("register 0"), "id 1");
    EXPECT_EQ(p2.Ask("register 0"), "id 2");
    EXPECT_EQ(p3.Ask("register 0"), "id 3");

    // A vector of identifiers up, a vector of bars back, each under the lock.
    const std::vector<SecurityID_t> ids = {{1, "000001"}, {2, "600000"}, {2, "510050"}};
    EXPECT_EQ(p3.Ask("send-ids " + std::to_string(MES_EPIF_GET_KDATA) + " 1:000001 2:600000 2:510050"), "sent");
    std::istringstream reply(p3.Ask("recv-days 10000"));
    std::string word, hex;
    std::size_t count = 0;
    reply >> word >> count >> hex;
    ASSERT_EQ(word, "days");
    ASSERT_EQ(count, ids.size());
    const std::vector<uint8_t> body = fromHex(hex);
    EPIFIArchive in(body.data(), body.size());
    std::vector<DayData_t> days;
    ASSERT_TRUE(LoadVector(in, days));
    const std::vector<DayData_t> sent = AnsweringDecoder::BarsFor(ids);
    ASSERT_EQ(days.size(), sent.size());
    for (std::size_t i = 0; i < days.size(); ++i)
        EXPECT_EQ(std::memcmp(&days[i], &sent[i], sizeof(DayData_t)), 0) << i;
    // The client gave the master's lock back: the next request goes through.
    EXPECT_EQ(p3.Ask("lock"), "locked");
    EXPECT_EQ(p3.Ask("release"), "released");

    // Leaving, and an old id named again.
    EXPECT_EQ(p1.Ask("unregister"), "sent");
    EXPECT_EQ(p1.Ask("recv 5000"), "msg " + std::to_string(MES_GEN_UNREGIST_CONFIRM) + " 0");
    EXPECT_EQ(p1.Ask("register 1"), "id 1");
    Probe p4, p5;
    EXPECT_EQ(p4.Ask("register 99"), "id 4");  // never given: the next
    EXPECT_EQ(p5.Ask("register 2"), "id 5");   // another live process's id: not handed over
    p2.Kill();
    ASSERT_TRUE(TestSupport::PollUntil([&] {
        std::map<unsigned, bool> map;
        m_master->CopyAvailableMap(map);
        return !map[2];
    }, 20000));
    Probe p6;
    EXPECT_EQ(p6.Ask("register 2"), "id 2");  // its process ended: the id comes back

    // Quitting: every available client hears it and leaves.
    auto quit = std::async(std::launch::async, [&] { m_master->WaitClientsQuit(); });
    for (Probe* p : {&p1, &p3, &p4, &p5, &p6}) {
        EXPECT_EQ(p->Ask("recv 10000"), "msg " + std::to_string(MES_GEN_MASTER_QUIT) + " 0");
        EXPECT_EQ(p->Ask("unregister"), "sent");
    }
    quit.get();
    EXPECT_TRUE(log.Starting("AI dose not respond").empty());

    m_master->Stop();  // the sink is read without the master's log mutex
    std::vector<std::wstring> lines = linesOf(m_sink.str());
    // The reply's line is written once it is sent, so p1's leaving may be logged before it.
    const auto asked = std::find(lines.begin(), lines.end(), L"收到消息(获取K线数据)来自消息通道(3)。");
    const auto answered = std::find(lines.begin(), lines.end(), L"发送消息(MES_EPIF_KDATA)至消息通道(3)。");
    ASSERT_TRUE(asked < answered && answered != lines.end());
    lines.erase(answered);
    const std::vector<std::wstring> first = {
        L"收到消息(插件注册)来自公共消息通道。", L"分配ID(1)。",
        L"收到消息(插件注册)来自公共消息通道。", L"分配ID(2)。",
        L"收到消息(插件注册)来自公共消息通道。", L"分配ID(3)。",
        L"收到消息(获取K线数据)来自消息通道(3)。",
        L"收到消息(插件注销)来自消息通道(1)。",
        L"收到消息(插件注册)来自公共消息通道。", L"分配ID(1)。",
    };
    ASSERT_GE(lines.size(), first.size());
    EXPECT_EQ(std::vector<std::wstring>(lines.begin(), lines.begin() + static_cast<long>(first.size())), first);
    EXPECT_NE(m_sink.str().find(L"发送消息(主程序退出)至消息通道(5)。"), std::wstring::npos);
    EXPECT_NE(m_sink.str().find(L"收到消息(插件注销)来自消息通道(2)。"), std::wstring::npos);
}

TEST_F(Channel, IdZeroUnknownIdsAndBadMessages)
{
    TestSupport::LogCapture log;
    // A message other than REGIST on the public queue reaches the decoders as id 0.
    std::string error;
    auto publicOut = RelayQueue::Open(ChannelNames::Queue(m_master->QueuePrefix(), false, 0), error);
    auto publicIn = RelayQueue::Open(ChannelNames::Queue(m_master->QueuePrefix(), true, 0), error);
    ASSERT_TRUE(publicOut && publicIn) << error;
    DVAI_InterMessage_t message;
    message.type = MES_EPIF_GET_GCONF;
    ASSERT_TRUE(publicOut->TimedSend(&message, sizeof(message), 2000));
    ASSERT_TRUE(TestSupport::PollUntil([&] { return !m_decoder->Received().empty(); }, 10000));
    EXPECT_EQ(m_decoder->Received().front(), (std::pair<unsigned, uint64_t>(0, MES_EPIF_GET_GCONF)));
    EXPECT_FALSE(m_master->LockForClient(0));
    EXPECT_FALSE(m_master->SendToClient(0, message));
    EXPECT_TRUE(hasLine(log.Lines(), "Can not find ID(0) in available map!"));

    // A REGIST without a process id is answered as before, with the next id.
    DVAI_InterMessage_t regist;
    regist.type = MES_GEN_REGIST;
    ASSERT_TRUE(publicOut->TimedSend(&regist, sizeof(regist), 2000));
    DVAI_InterMessage_t setId;
    std::size_t size = 0;
    ASSERT_TRUE(publicIn->TimedReceive(&setId, size, 5000));
    EXPECT_EQ(size, sizeof(setId));
    EXPECT_EQ(setId.type, MES_GEN_SETID);
    EXPECT_EQ(setId.value, 1u);
    EXPECT_EQ(setId.Detail(), "");

    // Messages not 1296 bytes long are dropped with a line, on either queue.
    ASSERT_TRUE(publicOut->TimedSend(&regist, 100, 2000));
    Probe probe;
    EXPECT_EQ(probe.Ask("register 0"), "id 2");
    EXPECT_EQ(probe.Ask("short 1295"), "sent");
    ASSERT_TRUE(TestSupport::PollUntil([&] { return !log.Starting("Message of 1295 bytes dropped").empty(); }, 10000));
    EXPECT_TRUE(hasLine(log.Lines(), "Message of 100 bytes dropped from the public queue"));
    EXPECT_TRUE(hasLine(log.Lines(), "Message of 1295 bytes dropped from channel(2)"));

    // An unregistered id is known but not active.
    EXPECT_EQ(probe.Ask("unregister"), "sent");
    EXPECT_EQ(probe.Ask("recv 5000"), "msg 3 0");
    EXPECT_FALSE(m_master->LockForClient(2));
    EXPECT_TRUE(hasLine(log.Lines(), "ID(2) is not active in available map!"));
    // What it sends up to its confirmation's read and a little after still
    // reaches the decoders (the relay's add-ins answer after their leave).
    const auto asked = [&] {
        int n = 0;
        for (const auto& r : m_decoder->Received())
            n += r == std::pair<unsigned, uint64_t>(2, MES_EPIF_GET_GUIPAGE) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(probe.Ask("send " + std::to_string(MES_EPIF_GET_GUIPAGE) + " 0"), "sent");
    ASSERT_TRUE(TestSupport::PollUntil([&] { return asked() == 1; }, 10000));
    // Then its queues are given back; its id, named again, links again.
    const std::string prefix = m_master->QueuePrefix();
    EXPECT_TRUE(TestSupport::PollUntil([&] {
        return !SharedObject::Occupied(ChannelNames::Queue(prefix, true, 2))
               && !SharedObject::Occupied(ChannelNames::Queue(prefix, false, 2));
    }, 5000));
    EXPECT_EQ(probe.Ask("register 2"), "id 2");
    EXPECT_EQ(probe.Ask("send " + std::to_string(MES_EPIF_GET_GUIPAGE) + " 0"), "sent");
    EXPECT_TRUE(TestSupport::PollUntil([&] { return asked() == 2; }, 10000));
}

TEST_F(Channel, WaitClientsQuitNamesTheLiveClientsThatStay)
{
    TestSupport::LogCapture log;
    // Nobody available: one pass.
    const auto start = std::chrono::steady_clock::now();
    m_master->WaitClientsQuit();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(log.Starting("AI dose not respond").empty());

    Probe stays, leaves;
    EXPECT_EQ(stays.Ask("register 0"), "id 1");
    EXPECT_EQ(leaves.Ask("register 0"), "id 2");
    leaves.Kill();  // ended without UNREGIST: no wait on it
    m_master->WaitClientsQuit();
    // The ids on the line after the text, each followed by a blank.
    const std::vector<TestSupport::LogLine> lines = log.Lines();
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [](const auto& l) { return l.text == "AI dose not respond, ID:"; });
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(at->level, 3u);
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ((at + 1)->text, "1 ");
    EXPECT_EQ(log.Starting("AI dose not respond").size(), 1u);
    EXPECT_EQ(stays.Ask("recv 5000"), "msg 5 0");
}

ino_t inodeOf(const std::string& name)
{
    struct stat st {};
    return stat(("/dev/shm/" + name).c_str(), &st) == 0 ? st.st_ino : 0;
}

// Whether this process maps the object under its name (not "(deleted)").
bool mapsLive(const std::string& name)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.size() > name.size() && line.compare(line.size() - name.size() - 1, std::string::npos, "/" + name) == 0)
            return true;
    return false;
}


// The names belong to the live master whatever runtime folder another
// process of the user has: it can neither open a master on them nor make
// them anew. Once the master is killed, the next one takes them over.
TEST_F(Channel, ALiveMastersNamesSurviveAProcessOfAnotherRuntimeFolder)
{
    const std::string segment = m_master->SharedMemoryName();
    const std::string publicIn = ChannelNames::Queue(m_master->QueuePrefix(), true, 0);
    const ino_t segmentInode = inodeOf(segment);
    const ino_t queueInode = inodeOf(publicIn);
    Probe client;
    ASSERT_EQ(client.Ask("register 0"), "id 1");

    TestSupport::TempDir otherRuntime;
    {
        TestSupport::ScopedVariable runtime("XDG_RUNTIME_DIR", otherRuntime.path());
        Probe intruder;
        const std::string opened = intruder.Ask("master");
        EXPECT_EQ(opened.rfind("master fail | Create shared memory failed! | Channel: " + segment + ".lock is held by process "
                                   + std::to_string(getpid()) + ": a live master owns these names",
                               0),
                  0u)
            << opened;
        EXPECT_EQ(intruder.Ask("create-names"), "segment refused queue refused");
        EXPECT_EQ(intruder.Finish(), 0);
    }
    EXPECT_EQ(inodeOf(segment), segmentInode);
    EXPECT_EQ(inodeOf(publicIn), queueInode);
    EXPECT_TRUE(mapsLive(segment));
    EXPECT_EQ(client.Ask("send-ids " + std::to_string(MES_EPIF_GET_KDATA) + " 1:000001").rfind("sent", 0), 0u);
    EXPECT_EQ(client.Ask("recv-days 10000").rfind("days 1 ", 0), 0u);
    Probe newcomer;
    EXPECT_EQ(newcomer.Ask("register 0"), "id 2");

    // A master killed outright: its names are taken over by the next one.
    TestSupport::ScopedVariable tag("DV_CHANNEL_TAG", std::string(std::getenv("DV_CHANNEL_TAG")) + "-k");
    Probe killed;
    ASSERT_EQ(killed.Ask("master"), "master ok");
    const std::string killedSegment = ChannelNames::Scoped(RelayChannelNames::InterfaceSharedMemory);
    const ino_t before = inodeOf(killedSegment);
    killed.Kill();
    // Two would-be masters at once, one of another runtime folder: one gets them.
    Probe next;
    std::string other;
    {
        TestSupport::ScopedVariable runtime("XDG_RUNTIME_DIR", otherRuntime.path());
        Probe rival;
        next.Tell("master");
        rival.Tell("master");
        other = rival.Read();
        const std::string mine = next.Read();
        EXPECT_NE(mine == "master ok", other == "master ok") << mine << " / " << other;
        if (other == "master ok") {
            EXPECT_EQ(rival.Finish(), 0);  // its names go with it; then ours
        }
        if (mine != "master ok") {
            ASSERT_EQ(next.Ask("master"), "master ok");
        }
    }
    EXPECT_NE(inodeOf(killedSegment), before);
    Probe itsClient;
    EXPECT_EQ(itsClient.Ask("register 0"), "id 1");
    itsClient.Kill();
    EXPECT_EQ(next.Finish(), 0);
    EXPECT_EQ(inodeOf(killedSegment), 0u) << "a master that ends removes its names";
    EXPECT_EQ(channelNames().size(), 0u) << "nothing of the killed master's names is left";
}

void writeOver(const std::string& name, unsigned seed)
{
    std::mt19937 random(seed);
    std::string garbage(2048, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random());
    std::ofstream(("/dev/shm/" + name).c_str(), std::ios::binary | std::ios::in | std::ios::out) << garbage;
}

// Another process of the user writes over the queues, shrinks the segment,
// and one client reads nothing while notices pile up for it: the master
// serves the others throughout, links new ones, and quits within seconds.
TEST(ChannelDamage, AMasterOutlivesGarbageAShrunkSegmentAndAClientThatReadsNothing)
{
    ChannelTest::UseOwnChannelTag("damage");
    TestSupport::LogCapture log;
    DVRelay_Master master;
    DVRelay_Master::Timeouts timeouts;  // the program's own waits
    timeouts.liveCheckMs = 50;
    master.TEST_SetTimeouts(timeouts);
    ASSERT_TRUE(ChannelTest::OpenMaster(master));
    AnsweringDecoder decoder(&master);
    ASSERT_TRUE(master.Start());
    const std::string prefix = master.QueuePrefix();
    Probe good;
    Probe deaf;  // never reads its queue
    ASSERT_EQ(good.Ask("register 0"), "id 1");
    ASSERT_EQ(deaf.Ask("register 0"), "id 2");
    const std::string request = "send-ids " + std::to_string(MES_EPIF_GET_KDATA) + " 1:000001";
    auto roundTrip = [&] { return good.Ask(request) == "sent" && good.Ask("recv-days 10000").rfind("days 1 ", 0) == 0; };

    // Notices for the deaf client, as the broadcast sends them: once its
    // queue has stayed full for stallMs, none of them waits any more.
    std::atomic<int> notices{0};
    std::thread broadcast([&] {
        for (int i = 0; i < 200; ++i, ++notices) {
            DVAI_InterMessage_t notice;
            notice.type = MES_EPIF_RTNOTIFY_STOCK;
            if (master.LockForClient(2))
                master.SendToClient(2, notice) || master.ReleaseSegmentLock(2);
        }
    });
    EXPECT_TRUE(roundTrip());
    EXPECT_TRUE(TestSupport::PollUntil([&] { return notices.load() == 200; }, timeouts.stallMs + 3000)) << notices.load();
    broadcast.join();
    EXPECT_TRUE(roundTrip()) << "the deaf client's lock was given up";

    // Garbage over the public queues and the deaf client's: each is made again.
    for (const std::string& name : {prefix + "I_0", prefix + "O_0", prefix + "I_2", prefix + "O_2"})
        writeOver(name, 93);
    EXPECT_TRUE(TestSupport::PollUntil([&] { return log.Starting("Message queue ").size() >= 3; }, 3000));
    Probe newcomer;
    EXPECT_EQ(newcomer.Ask("register 0"), "id 3");
    EXPECT_TRUE(roundTrip());

    // A pid in a REGIST that is no live client of the channel gets nothing.
    {
        std::string error;
        auto publicOut = RelayQueue::Open(prefix + "O_0", error);
        ASSERT_TRUE(publicOut) << error;
        for (const char* pid : {"1", "2147483000", "12ab"}) {
            DVAI_InterMessage_t regist;
            regist.type = MES_GEN_REGIST;
            regist.SetDetail(pid);
            ASSERT_TRUE(publicOut->TimedSend(&regist, sizeof(regist), 1000));
        }
        EXPECT_TRUE(TestSupport::PollUntil([&] { return log.Starting("REGIST refused").size() == 3; }, 3000));
    }

    // The segment cut to nothing: no SIGBUS; its size and header come back.
    const std::string segment = "/dev/shm/" + master.SharedMemoryName();
    ASSERT_EQ(truncate(segment.c_str(), 0), 0);
    EXPECT_TRUE(TestSupport::PollUntil([&] {
        return log.Starting("Shared memory " + master.SharedMemoryName() + " changed its size").size() == 1;
    }, 3000));
    struct stat st {};
    ASSERT_EQ(stat(segment.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), RELAY_SEGMENT_BYTES);
    EXPECT_TRUE(roundTrip());
    Probe last;
    EXPECT_EQ(last.Ask("register 0"), "id 4");

    // Quitting with the deaf client's queue full and notices still coming.
    std::atomic<bool> stop{false};
    std::thread more([&] {
        while (!stop) {
            DVAI_InterMessage_t notice;
            notice.type = MES_EPIF_RTNOTIFY_STOCK;
            master.SendToClient(2, notice);
        }
    });
    const auto quitting = std::chrono::steady_clock::now();
    master.WaitClientsQuit();
    master.Stop();
    const auto took = std::chrono::steady_clock::now() - quitting;
    stop = true;
    more.join();
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(ChannelObjects, PrivateNamesRemovedAndGuarded)
{
    ChannelTest::UseOwnChannelTag("objs");
    const std::string uid = std::to_string(geteuid());
    // Stale objects under our names go first.
    std::string error;
    const std::string prefix = ChannelNames::Scoped(RelayChannelNames::InterfaceQueuePrefix);
    ASSERT_TRUE(RelayQueue::Create(ChannelNames::Queue(prefix, true, 7), error)) << error;
    auto master = std::make_unique<DVRelay_Master>();
    ASSERT_TRUE(ChannelTest::OpenMaster(*master));
    ASSERT_TRUE(master->Start());
    Probe probe;
    EXPECT_EQ(probe.Ask("register 0"), "id 1");

    std::vector<std::string> names = channelNames();
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {prefix + "I_0", prefix + "I_1", prefix + "O_0", prefix + "O_1",
                                               master->SharedMemoryName()};
    EXPECT_EQ(names, expected);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_NE(name.find("_" + uid + "_"), std::string::npos);
    }

    // A second master of the same names fails while the first lives.
    {
        TestSupport::LogCapture log;
        DVRelay_Master second;
        EXPECT_FALSE(ChannelTest::OpenMaster(second));
        EXPECT_TRUE(hasLine(log.Lines(), "Create shared memory failed!"));
    }
    EXPECT_EQ(channelNames().size(), expected.size());
    Probe another;
    EXPECT_EQ(another.Ask("register 0"), "id 2");

    // Clients refuse an object open to others, or another user's.
    const std::string segment = "/dev/shm/" + master->SharedMemoryName();
    ASSERT_EQ(chmod(segment.c_str(), 0644), 0);
    Probe refused;
    EXPECT_EQ(refused.Ask("register 0"), "fail");
    ASSERT_EQ(chmod(segment.c_str(), 0600), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(segment.c_str(), 4321, static_cast<gid_t>(-1)), 0);
        EXPECT_FALSE(SharedObject::Open(master->SharedMemoryName(), RELAY_SEGMENT_BYTES, error));
        EXPECT_NE(error.find("refused"), std::string::npos);
        ASSERT_EQ(chown(segment.c_str(), 0, static_cast<gid_t>(-1)), 0);
    } else {
        std::cout << "[ SKIPPED  ] another owner: chown needs root here\n";
    }

    // The guard is no file: a socket of the abstract namespace, gone with the master.
    const std::string guard = "@" + master->SharedMemoryName() + ".lock";
    EXPECT_TRUE(TestSupport::ReadFile("/proc/net/unix").find(" " + guard + "\n") != std::string::npos);
    master->Stop();
    master.reset();
    EXPECT_TRUE(channelNames().empty());
    EXPECT_FALSE(TestSupport::ReadFile("/proc/net/unix").find(" " + guard + "\n") != std::string::npos);
}

} // namespace

namespace {

// The test mains tag every test program (TestChannelTag.h): none may meet
// the user's terminal on the default names.
TEST(ChannelNamesScoped, EveryTestRunsOnATagOfItsOwn)
{
    const char* tag = std::getenv("DV_CHANNEL_TAG");
    ASSERT_TRUE(tag != nullptr && tag[0] != '\0') << "a test program without a channel tag";
    const std::string untagged = "DV_SharedMemory_" + std::to_string(geteuid());
    EXPECT_NE(ChannelNames::Scoped(RelayChannelNames::InterfaceSharedMemory), untagged);
}

// The watch every test program runs: an object on the untagged names that
// appears during a test fails it; tagged names and other users' never do.
TEST(ChannelNamesScoped, AnObjectOnTheUntaggedNamesFailsTheTestThatMadeIt)
{
    const std::string uid = std::to_string(geteuid());
    const struct
    {
        std::string name;
        bool untagged;
    } cases[] = {
        {"DV_SharedMemory_" + uid, true},
        {"DV_SharedMemory_" + uid + ".lock", true},
        {"DV_MessageQue_" + uid + "_I_0", true},
        {"DV_MessageQue_Trans_" + uid + "_O_12", true},
        {"DV_SharedMemory_" + uid + "_t42", false},
        {"DV_SharedMemory_" + uid + "_t42.lock", false},
        {"DV_MessageQue_" + uid + "_t42_I_0", false},
        {"DV_MessageQue_" + uid + "_I_I_0", false},  // the tag "I"
        {"DV_MessageQue_" + uid + "_I_", false},
        {"DV_SharedMemory_" + uid + "9", false},  // another user's
        {"XX_SharedMemory_" + uid, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TestChannelTag::IsUntaggedObject(c.name), c.untagged) << c.name;

    // A name of the form no program of the family uses (queue 999999).
    static const std::string name = "DV_MessageQue_" + uid + "_O_999999";
    static TestChannelTag::UntaggedWatch watch;
    static const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    static ::testing::EmptyTestEventListener& listener = watch;
    shm_unlink(("/" + name).c_str());
    EXPECT_NONFATAL_FAILURE(
        {
            listener.OnTestStart(*info);
            const int fd = shm_open(("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
            if (fd >= 0)
                close(fd);
            listener.OnTestEnd(*info);
        },
        name + " appeared during the test");
    EXPECT_EQ(shm_unlink(("/" + name).c_str()), 0);
    // Nothing new: nothing said.
    listener.OnTestStart(*info);
    listener.OnTestEnd(*info);
}

TEST(ChannelNamesScoped, UserAndTagInEveryNameAndBadTagsRefused)
{
    const std::string uid = std::to_string(geteuid());
    const struct
    {
        const char* tag;  // null: unset
        std::string queue;
        std::string memory;
    } cases[] = {
        {nullptr, "DV_MessageQue_" + uid + "_", "DV_SharedMemory_" + uid},
        {"t-1.a", "DV_MessageQue_" + uid + "_t-1.a_", "DV_SharedMemory_" + uid + "_t-1.a"},
        {"../x", "", ""},
        {"a/b", "", ""},
        {"with space", "", ""},
        {"abcdefghijklmnopqrstuvwxyz012345", "DV_MessageQue_" + uid + "_abcdefghijklmnopqrstuvwxyz012345_",
         "DV_SharedMemory_" + uid + "_abcdefghijklmnopqrstuvwxyz012345"},  // 32 characters, the most
        {"abcdefghijklmnopqrstuvwxyz0123456", "", ""},  // 33 characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag ? c.tag : "(unset)");
        if (c.tag)
            setenv("DV_CHANNEL_TAG", c.tag, 1);
        else
            unsetenv("DV_CHANNEL_TAG");
        EXPECT_EQ(ChannelNames::Scoped("DV_MessageQue_"), c.queue);
        EXPECT_EQ(ChannelNames::Scoped("DV_SharedMemory"), c.memory);
    }
    // The relay channel's names never fall under the interface channel's prefix.
    unsetenv("DV_CHANNEL_TAG");
    const std::string prefix = ChannelNames::Scoped("DV_MessageQue_");
    EXPECT_TRUE(ChannelNames::IsQueueOf(prefix, prefix + "I_12"));
    EXPECT_FALSE(ChannelNames::IsQueueOf(prefix, ChannelNames::Scoped("DV_MessageQue_Trans_") + "I_0"));
    EXPECT_FALSE(ChannelNames::IsQueueOf(prefix, prefix + "I_1x"));
    EXPECT_FALSE(ChannelNames::IsQueueOf(prefix, prefix + "I_"));
    setenv("DV_CHANNEL_TAG", "T", 1);
    EXPECT_FALSE(ChannelNames::IsQueueOf(prefix, ChannelNames::Scoped("DV_MessageQue_") + "I_0"));
    unsetenv("DV_CHANNEL_TAG");
}

} // namespace

} // namespace Channel_test
