// The client end of the channel: registration failures in the log, the kept
// id, a message of the wrong size, a failed send, and which messages are logged.

#include <gtest/gtest.h>

#include "ChannelObjects.h"
#include "DVRelay_Attendant.h"
#include "LinkTestSupport.h"
#include "LogCapture.h"
#include "RelayQueue.h"

namespace LinkAttendant_test {

namespace LinkAttendantTest {

// Runs a DVRelay_Attendant against a LinkTest::ScriptedTerminal, or against no terminal at all,
// and checks what it reports, logs and leaves in its queues. The fixture sets the channel tag
// before a test creates its objects; a terminal must be open before the attendant can register.
// Tests then reach past the attendant by opening its queues by client id. The decoder double notes
// message types under a mutex, because the test thread polls them while messages arrive.
class RecordingDecoder final : public DVRelay_AtDecoder
{
public:
    using DVRelay_AtDecoder::DVRelay_AtDecoder;
    void Decode(const DVAI_InterMessage_t& message) override
    {
        // The segment goes back before the type is noted, so a later push that needs it does not
        // wait for this decoder.
        m_attendant->ReleaseSharedMemory();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_types.push_back(message.type);
    }
    std::vector<uint64_t> Types()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_types;
    }

private:
    std::mutex m_mutex;
    std::vector<uint64_t> m_types;
};

class LinkAttendant : public ::testing::Test
{
protected:
    void SetUp() override { LinkTest::UseOwnChannelTag("link-attendant"); }
    bool registerWith(DVRelay_Attendant& attendant)
    {
        return attendant.Register(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix);
    }
    // Opens the queue a second time, beside the attendant: in = true is the one the attendant
    // reads, false the one it sends on. A failure comes back as null, so callers assert the
    // pointer.
    std::unique_ptr<RelayQueue> clientQueue(unsigned id, bool in)
    {
        std::string error;
        return RelayQueue::Open(
            ChannelNames::Queue(ChannelNames::Scoped(RelayChannelNames::InterfaceQueuePrefix), in, id), error);
    }
};

TEST_F(LinkAttendant, WithoutMasterRegistrationFailsAndSaysSo)
{
    TestSupport::LogCapture log;
    DVRelay_Attendant attendant;
    EXPECT_FALSE(registerWith(attendant));
    EXPECT_FALSE(attendant.IsRegistered());
    EXPECT_EQ(log.Starting("Exception in register!").size(), 1u);
    EXPECT_EQ(attendant.LockSharedMemory(), nullptr);
    DVAI_InterMessage_t message;
    EXPECT_FALSE(attendant.Send(message));
}

TEST_F(LinkAttendant, ARegistrationAfterUnregisterAsksForTheSameId)
{
    LinkTest::ScriptedTerminal terminal;
    ASSERT_TRUE(terminal.Opened());
    DVRelay_Attendant attendant;
    ASSERT_TRUE(registerWith(attendant));
    const unsigned id = attendant.ClientId();
    attendant.Unregister();
    attendant.Stop();
    EXPECT_FALSE(attendant.IsRegistered());
    // The terminal must have dropped the client first; otherwise the second registration could
    // meet the old entry for the same id.
    ASSERT_TRUE(LinkTest::WaitUntil([&] { return terminal.Clients().empty(); }));
    ASSERT_TRUE(registerWith(attendant));
    EXPECT_EQ(attendant.ClientId(), id);
    attendant.Stop();
}

TEST_F(LinkAttendant, AMessageOfTheWrongSizeEndsTheLink)
{
    LinkTest::ScriptedTerminal terminal;
    ASSERT_TRUE(terminal.Opened());
    DVRelay_Attendant attendant;
    std::atomic<int> lost{0};
    auto connection = attendant.ConnectDisconnectHandler([&] { ++lost; });
    ASSERT_TRUE(registerWith(attendant));
    auto in = clientQueue(attendant.ClientId(), true);
    ASSERT_TRUE(in);
    // Goes straight into the queue, because Send takes a whole DVAI_InterMessage_t and could not
    // produce a short one.
    const char shortMessage[100] = {};
    ASSERT_TRUE(in->TimedSend(shortMessage, sizeof(shortMessage), 1000));
    EXPECT_TRUE(LinkTest::WaitUntil([&] { return !attendant.IsRegistered(); }, 5000));
    EXPECT_EQ(lost.load(), 1);
    attendant.Stop();
}

TEST_F(LinkAttendant, AFailedSendEndsTheLinkAndUnregisterThenSendsNothing)
{
    LinkTest::ScriptedTerminal terminal;
    ASSERT_TRUE(terminal.Opened());
    DVRelay_Attendant attendant;
    DVRelay_Client::Timeouts quick;
    quick.sendMs = 100;
    attendant.TEST_SetTimeouts(quick);
    ASSERT_TRUE(registerWith(attendant));
    terminal.Master().Stop();  // nobody takes the next message off the queue
    DVAI_InterMessage_t message;
    message.type = MES_EPIF_GET_NAME;
    // With no reader the queue holds one message: the first send fills it, the second waits out
    // its 100 ms and fails.
    EXPECT_TRUE(attendant.Send(message));
    EXPECT_FALSE(attendant.Send(message));
    attendant.Unregister();
    auto out = clientQueue(attendant.ClientId(), false);
    ASSERT_TRUE(out);
    DVAI_InterMessage_t waiting;
    std::size_t size = 0;
    ASSERT_TRUE(out->TryReceive(&waiting, size));
    EXPECT_EQ(waiting.type, MES_EPIF_GET_NAME);
    // Receiving freed the slot. 200 ms is twice the send timeout, so a send still waiting for room
    // would have shown up by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(out->TryReceive(&waiting, size));
    EXPECT_TRUE(LinkTest::WaitUntil([&] { return !attendant.IsRegistered(); }, 5000));
    attendant.Stop();
}

TEST_F(LinkAttendant, EveryInputIsLoggedButTheFuturesPush)
{
    LinkTest::ScriptedTerminal terminal;
    ASSERT_TRUE(terminal.Opened());
    DVRelay_Attendant attendant;
    ASSERT_TRUE(registerWith(attendant));
    // Connected after registration: sees what comes from now on.
    RecordingDecoder decoder(&attendant);
    // Starts after registration, so the messages exchanged there are not counted among the inputs.
    TestSupport::LogCapture log;
    LinkTest::Reply fur;
    fur.code = MES_EPIF_RTNOTIFY_FUR;
    LinkTest::Reply stock;
    stock.code = MES_EPIF_RTNOTIFY_STOCK;
    terminal.Push(attendant.ClientId(), fur);
    terminal.Push(attendant.ClientId(), stock);
    ASSERT_TRUE(LinkTest::WaitUntil([&] { return decoder.Types().size() == 2; }));
    EXPECT_EQ(decoder.Types()[0], MES_EPIF_RTNOTIFY_FUR);
    const auto inputs = log.Starting("Input message ");
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_NE(inputs[0].text.find("MES_EPIF_RTNOTIFY_STOCK"), std::string::npos);
    attendant.Stop();
}

} // namespace LinkAttendantTest

} // namespace LinkAttendant_test
