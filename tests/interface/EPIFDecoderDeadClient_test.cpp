// The interface decoder and a client killed while its request waits: the
// master frees the dead client's segment lock, another client takes it and
// writes its own body, and only then does the dead one's request reach the
// decoder. That request must be dropped unread: the other client's body is
// never read, posted or wiped for it.
//
// Two epif_probe children against a master of this process. The master's
// thread is held (a message handler connected before the decoder's) while
// the first client's request is pending, so the order is fixed, not raced.
// The dead client's lock is freed by the master's own LockForClient, as the
// interface loop's coder frees it on its way to a push; its 20,000 ms wait
// is shortened through TEST_SetTimeouts.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DVRelay_EPIFDecoder.h"
#include "EPIFPayloadPools.h"
#include "EPIFProbeChild.h"
#include "EPIFTestSupport.h"
#include "InterMessageCodes.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "RecordingLoop.h"
#include "SegmentLock.h"

namespace EPIFDecoderDeadClient_test {

namespace {

// Holds the master's thread on the first request of one client until opened.
class RequestGate
{
public:
    void HoldFor(unsigned id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdFor = id;
    }
    // On the master's thread, before the decoder sees the message.
    void Pass(const DVAI_InterMessage_t& message, unsigned id)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_holdFor == 0 || id != m_holdFor || m_held)
            return;
        m_held = true;
        m_heldType = message.type;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool WaitHeld(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_held; });
    }
    uint64_t HeldType()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heldType;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // On the master's thread, after the decoder has seen the message.
    void Decoded(unsigned id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_decoded.push_back(id);
        m_changed.notify_all();
    }
    bool WaitDecoded(unsigned id, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return std::find(m_decoded.begin(), m_decoded.end(), id) != m_decoded.end();
        });
    }
    // The clients whose requests the decoder has seen, in order.
    std::vector<unsigned> DecodedOrder()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_decoded;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_holdFor = 0;
    bool m_held = false;
    bool m_open = false;
    uint64_t m_heldType = 0;
    std::vector<unsigned> m_decoded;
};

// Posted to the recording loop after the decoder's posts: once it arrives,
// they have.
constexpr int SENTINEL = 1;

DVRelay_Master::Timeouts ShortMasterTimeouts()
{
    DVRelay_Master::Timeouts t;
    t.sendMs = 600;
    t.lockMs = 600;  // 20,000 ms in the program
    t.staleSetIdMs = 300;
    t.liveCheckMs = 50;
    t.quitPasses = 100;
    t.quitSleepMs = 10;
    return t;
}

unsigned IdOf(const std::string& answer)
{
    return answer.rfind("id ", 0) == 0 ? static_cast<unsigned>(std::stoul(answer.substr(3))) : 0u;
}

bool AreaHolds(const RelaySharedBlock& block, const std::string& text)
{
    const auto* area = block.Area();
    constexpr std::size_t scanned = 4096;
    for (std::size_t i = 0; i + text.size() <= scanned; ++i)
        if (std::memcmp(area + i, text.data(), text.size()) == 0)
            return true;
    return false;
}

bool AreaClear(const RelaySharedBlock& block)
{
    for (std::size_t i = 0; i < 4096; ++i)
        if (block.Area()[i] != 0)
            return false;
    return true;
}

} // namespace

class EPIFDecoderDeadClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        master.TEST_SetTimeouts(ShortMasterTimeouts());
        ASSERT_TRUE(EPIFTest::OpenOwnMaster(master, "EPIFDeadClient"));
        // Before the decoder's: handlers run in connection order.
        gateConnection =
            master.ConnectMessageHandler([this](const DVAI_InterMessage_t& m, unsigned id) { gate.Pass(m, id); });
        main.KeepPayload<FTraderLoginRequest>(AIMLOOP_EPIF_THOST_LOGIN);
        main.KeepPayload<SecurityID_t>(AIMLOOP_EPIF_GET_NAME);
        ASSERT_TRUE(main.Start());
        decoder = std::make_unique<DVRelay_EPIFDecoder>(&master, main);
        afterConnection =
            master.ConnectMessageHandler([this](const DVAI_InterMessage_t&, unsigned id) { gate.Decoded(id); });
        ASSERT_TRUE(master.Start());
        block = master.Lock();
        master.Unlock();
        ASSERT_NE(block, nullptr);
        // Started once the channel's names are set: the children inherit them.
        dead = std::make_unique<ChannelTest::Probe>();
        other = std::make_unique<ChannelTest::Probe>();
    }
    void TearDown() override
    {
        gate.Open();
        dead.reset();  // killed and reaped
        other.reset();
        master.Stop();
        decoder.reset();
        gateConnection.disconnect();
        afterConnection.disconnect();
        main.Stop();
        EXPECT_EQ(EPIFPayloadsInUse(), 0u);
    }

    // Client A asks `deadAsk` and is killed while its request is held; B then
    // asks `otherAsk`, whose body holds `otherMarker` (its last text), and is
    // in the area when A's request reaches the decoder.
    void RaceDeadRequestAgainst(const std::string& deadAsk, const std::string& otherAsk, const std::string& otherMarker,
                                uint64_t requestType)
    {
        deadId = IdOf(dead->Ask("register 0"));
        otherId = IdOf(other->Ask("register 0"));
        ASSERT_NE(deadId, 0u);
        ASSERT_NE(otherId, 0u);
        gate.HoldFor(deadId);

        // A takes the lock, writes its body and sends; the master holds the request.
        dead->Tell(deadAsk);
        ASSERT_TRUE(gate.WaitHeld(20000));
        ASSERT_EQ(gate.HeldType(), requestType);
        ASSERT_EQ(SegmentLock::Holder(block->lock), static_cast<uint32_t>(dead->Pid()));
        dead->Kill();

        // The coder's way to a push for B: LockForClient frees the lock of the
        // dead (under the master mutex) and takes it for B; B reads the push,
        // gives the lock back, takes it for its own request and writes its body.
        ASSERT_TRUE(master.LockForClient(otherId));
        DVAI_InterMessage_t push;
        push.type = MES_EPIF_RTNOTIFY_STOCK;
        ASSERT_TRUE(master.SendToClient(otherId, push));
        other->Tell(otherAsk);
        ASSERT_TRUE(TestSupport::PollUntil(
            [&] {
                return SegmentLock::Holder(block->lock) == static_cast<uint32_t>(other->Pid()) &&
                       AreaHolds(*block, otherMarker);
            },
            20000));

        // Now A's request goes on to the decoder, then B's.
        gate.Open();
        ASSERT_TRUE(gate.WaitDecoded(otherId, 20000)) << "the other client's request never reached the decoder";
        EXPECT_EQ(gate.DecodedOrder(), (std::vector<unsigned>{deadId, otherId}));
        const std::size_t before = main.Count(SENTINEL);
        main.PostMessage(SENTINEL, 0, nullptr);
        ASSERT_TRUE(main.WaitCount(SENTINEL, before + 1, 20000));
    }

    // What the decoder posted for a client, availability changes aside.
    static std::vector<RecordedMessage> PostedFor(unsigned id, const std::vector<RecordedMessage>& messages)
    {
        std::vector<RecordedMessage> found;
        for (const RecordedMessage& m : messages)
            if (m.code != AIMLOOP_AIAVAILABLE_CHANGE && m.value == static_cast<int>(id))
                found.push_back(m);
        return found;
    }

    DVRelay_Master master;
    RequestGate gate;
    boost::signals2::connection gateConnection;
    boost::signals2::connection afterConnection;
    RecordingLoop main;
    std::unique_ptr<DVRelay_EPIFDecoder> decoder;
    RelaySharedBlock* block = nullptr;
    std::unique_ptr<ChannelTest::Probe> dead;
    std::unique_ptr<ChannelTest::Probe> other;
    unsigned deadId = 0;
    unsigned otherId = 0;
};

// A login: read for the dead client it would log in with the other's
// account and wipe the other's body, whose own login then fails to decode.
TEST_F(EPIFDecoderDeadClient, TheOtherClientsLoginIsNeitherReadNorWipedForTheDeadOne)
{
    TestSupport::LogCapture log;
    RaceDeadRequestAgainst("thost-login dead-host 1 dead-broker dead-investor dead-secret",
                           "thost-login other-host 2 other-broker other-investor other-secret", "other-secret",
                           MES_EPIF_THOST_LOGIN);
    if (HasFatalFailure())
        return;

    // Nothing for A: its request was dropped unread, with a line that says so.
    const std::vector<RecordedMessage> forDead = PostedFor(deadId, main.Messages());
    for (const RecordedMessage& m : forDead)
        ADD_FAILURE() << "posted for the dead client: " << MessageName(m.code) << " with the login of "
                      << PayloadOf<FTraderLoginRequest>(m).texts[0];
    EXPECT_TRUE(log.Contains(::Logger::LOG_WARNNING, "from client " + std::to_string(deadId) + " dropped"));

    // B's own login is read for B, once (not wiped from under it first).
    const std::vector<RecordedMessage> forOther = PostedFor(otherId, main.Messages());
    ASSERT_EQ(forOther.size(), 1u) << "the other client's login never reached the main loop";
    EXPECT_EQ(forOther[0].code, AIMLOOP_EPIF_THOST_LOGIN);
    const auto login = PayloadOf<FTraderLoginRequest>(forOther[0]);
    EXPECT_EQ(login.texts[0], "other-host");
    EXPECT_EQ(login.texts[4], "other-secret");
    EXPECT_EQ(main.Count(AIMLOOP_EPIF_THOST_LOGIN), 1u);
    EXPECT_TRUE(log.Starting("Error here!").empty());
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.text.find("other-secret"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("dead-secret"), std::string::npos) << line.text;
    }

    // The decoder gave B's lock back after B's request, and the area is clear.
    EXPECT_TRUE(TestSupport::PollUntil([&] { return SegmentLock::Holder(block->lock) == 0; }, 20000));
    RelaySharedBlock* held = master.Lock();
    EXPECT_TRUE(AreaClear(*held));
    master.Unlock();
}

// Any other request: the other client's security is never asked for the dead one.
TEST_F(EPIFDecoderDeadClient, TheOtherClientsBodyIsNeverPostedForTheDeadOne)
{
    TestSupport::LogCapture log;
    RaceDeadRequestAgainst("get-name 2:600000", "get-name 1:000001", "000001", MES_EPIF_GET_NAME);
    if (HasFatalFailure())
        return;

    const std::vector<RecordedMessage> forDead = PostedFor(deadId, main.Messages());
    for (const RecordedMessage& m : forDead)
        ADD_FAILURE() << "posted for the dead client: " << MessageName(m.code) << " of "
                      << PayloadOf<SecurityID_t>(m).code;
    const std::vector<RecordedMessage> forOther = PostedFor(otherId, main.Messages());
    ASSERT_EQ(forOther.size(), 1u);
    EXPECT_EQ(forOther[0].code, AIMLOOP_EPIF_GET_NAME);
    EXPECT_EQ(PayloadOf<SecurityID_t>(forOther[0]), SecurityID_t(SZ, "000001"));
    EXPECT_EQ(main.Count(AIMLOOP_EPIF_GET_NAME), 1u);
    EXPECT_TRUE(log.Contains(::Logger::LOG_WARNNING, "from client " + std::to_string(deadId) + " dropped"));
    EXPECT_TRUE(TestSupport::PollUntil([&] { return SegmentLock::Holder(block->lock) == 0; }, 20000));
}

} // namespace EPIFDecoderDeadClient_test
