// The link's states as a program sees them: unlinked, no terminal, linked,
// the terminal quitting, a reply that never comes or comes late, DV_UnLink
// while another thread waits.

#include <gtest/gtest.h>

#include <future>

#include "DVLink_Core.h"
#include "LinkTestSupport.h"
#include "LogCapture.h"
#include "SegmentLock.h"

namespace LinkLifecycle_test {

namespace LinkLifecycleTest {

using LinkTest::Reply;
using LinkTest::Request;
using LinkTest::ScriptedTerminal;

// Runs the DV_* calls in this process against a ScriptedTerminal, which answers each request code
// with the replies that a test's Answer lambda returns; nameReply builds such a reply by echoing
// the security id from the request in front of the name. The link is shared by the whole process,
// so the fixture picks a channel tag before each test and unlinks after it. Tests open the
// terminal first, then call DV_Link, and poll with WaitUntil because the terminal's view can lag
// behind the call.
std::vector<Reply> nameReply(const Request& request, const std::wstring& name, int delayMs = 0)
{
    EPIFIArchive in = LinkTest::ReadBody(request);
    SecurityID_t id;
    LoadObject(in, id);
    Reply reply;
    reply.code = MES_EPIF_NAME;
    reply.delayMs = delayMs;
    // Captures by value, since the lambda leaves inside the returned Reply and runs after request
    // and name may be gone.
    reply.body = [id, name](EPIFOArchive& out) {
        SaveObject(out, id);
        out.WideText(name);
    };
    return {reply};
}

class LinkLifecycle : public ::testing::Test
{
protected:
    void SetUp() override { LinkTest::UseOwnChannelTag("link-lifecycle"); }
    void TearDown() override
    {
        // The result is ignored: a test may already have unlinked, and then this gives 4. The
        // test's own terminal is destroyed by now.
        DV_UnLink();
        // The timeout outlives a test, so a shortened one (300 ms below) would otherwise carry
        // over to the tests that follow.
        DVLink_Core::TEST_SetReplyTimeout(std::chrono::milliseconds(120000));
    }
};

TEST_F(LinkLifecycle, NoTerminalThenLinkedThenTheTerminalQuits)
{
    TestSupport::LogCapture log;
    const DV_SecurityID stock = LinkTest::Security(1, "000001");
    DV_RtData rt;
    EXPECT_EQ(DV_UnLink(), 4);
    EXPECT_EQ(DV_Link(), 3);
    EXPECT_FALSE(log.Starting("Exception in register!").empty());
    // The failed DV_Link left no half-made link behind: data calls still give 4, as DV_UnLink did
    // before it.
    EXPECT_EQ(DV_GetRtData(stock, &rt), 4);

    ScriptedTerminal terminal;
    ASSERT_TRUE(terminal.Opened());
    EXPECT_EQ(DV_Link(), 0);
    ASSERT_TRUE(LinkTest::WaitUntil([&] { return terminal.Clients().size() == 1; }));
    // Linked already: nothing is sent, no second registration.
    EXPECT_EQ(DV_Link(), 0);
    // That nothing arrives can't be polled for, so a stray request gets 100 ms to show up before
    // the counts are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(terminal.Count(), 0u);
    EXPECT_EQ(terminal.Clients().size(), 1u);
    EXPECT_TRUE(terminal.RequestsOf(MES_EPIF_GET_GCONF).empty());

    // MASTER_QUIT: the library unregisters and lets go of the channel.
    terminal.Master().WaitClientsQuit();
    EXPECT_TRUE(terminal.Clients().empty());
    ASSERT_TRUE(LinkTest::WaitUntil([&] { return DV_GetRtData(stock, &rt) == 4; }, 2000));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DV_GetRtData(stock, &rt), 4);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // The quit alone does not use up the unlink: the first call still gives 0, and only the second
    // finds nothing linked.
    EXPECT_EQ(DV_UnLink(), 0);
    EXPECT_EQ(DV_UnLink(), 4);
}

TEST_F(LinkLifecycle, LinksAgainAfterUnlink)
{
    ScriptedTerminal terminal;
    ASSERT_TRUE(terminal.Opened());
    ASSERT_EQ(DV_Link(), 0);
    ASSERT_TRUE(LinkTest::WaitUntil([&] { return terminal.Clients().size() == 1; }));
    EXPECT_EQ(DV_UnLink(), 0);
    // Without this wait the old registration could satisfy the size check after the second
    // DV_Link.
    ASSERT_TRUE(LinkTest::WaitUntil([&] { return terminal.Clients().empty(); }));
    ASSERT_EQ(DV_Link(), 0);
    ASSERT_TRUE(LinkTest::WaitUntil([&] { return terminal.Clients().size() == 1; }));
    char16_t name[4] = {};
    terminal.Answer(MES_EPIF_GET_NAME, [](const Request& r) { return nameReply(r, L"平安"); });
    EXPECT_EQ(DV_GetName(LinkTest::Security(1, "000001"), name, 4), 0);
}

TEST_F(LinkLifecycle, NoReplyTimesOutAndALateOneIsNotTheNextAnswer)
{
    DVLink_Core::TEST_SetReplyTimeout(std::chrono::milliseconds(300));
    ScriptedTerminal terminal;
    ASSERT_TRUE(terminal.Opened());
    ASSERT_EQ(DV_Link(), 0);
    // The call gives up after 300 ms and the reply is due at 700 ms, so it comes with no caller
    // waiting.
    terminal.Answer(MES_EPIF_GET_NAME, [](const Request& r) { return nameReply(r, L"迟到", 700); });
    const DV_SecurityID stock = LinkTest::Security(2, "600000");
    char16_t name[16] = {};
    EXPECT_EQ(DV_GetName(stock, name, 16), 5);
    // Sent and decoded (the decoder gave the lock back): nobody waited for it.
    ASSERT_TRUE(LinkTest::WaitUntil([&] { return terminal.Sent() == 1 && terminal.LockFree(); }));
    terminal.Answer(MES_EPIF_GET_NAME, [](const Request& r) { return nameReply(r, L"浦发银行"); });
    // The stock is the same as before, so the id could not tell the late reply from the new one;
    // only the text does.
    EXPECT_EQ(DV_GetName(stock, name, 16), 0);
    EXPECT_EQ(std::u16string(name), u"浦发银行");
}

TEST_F(LinkLifecycle, ARefusedReplyEndsTheWaitAtOnce)
{
    ScriptedTerminal terminal;
    ASSERT_TRUE(terminal.Opened());
    ASSERT_EQ(DV_Link(), 0);
    terminal.Answer(MES_EPIF_GET_NAME, [](const Request&) {
        Reply busy;
        busy.code = MES_EPIF_NAME;
        // A reply with all bits set in value and no body is the refusal; the caller gets 5, the
        // same code as for a timeout.
        busy.value = ~uint64_t{0};
        return std::vector<Reply>{busy};
    });
    char16_t name[8] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DV_GetName(LinkTest::Security(2, "600000"), name, 8), 5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The lock came back with the refusal: the next request goes through.
    terminal.Answer(MES_EPIF_GET_NAME, [](const Request& r) { return nameReply(r, L"浦发银行"); });
    EXPECT_EQ(DV_GetName(LinkTest::Security(2, "600000"), name, 8), 0);
}

TEST_F(LinkLifecycle, UnlinkWhileAnotherThreadWaitsEndsThatWait)
{
    ScriptedTerminal terminal;
    ASSERT_TRUE(terminal.Opened());
    ASSERT_EQ(DV_Link(), 0);
    std::promise<int> result;
    std::thread waiter([&] {
        char16_t name[8] = {};
        result.set_value(DV_GetName(LinkTest::Security(1, "000001"), name, 8));
    });
    // No answer is scripted, so once the request is counted the other thread stays waiting until
    // DV_UnLink ends it.
    ASSERT_TRUE(LinkTest::WaitUntil([&] { return terminal.Count() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DV_UnLink(), 0);
    EXPECT_EQ(result.get_future().get(), 5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    waiter.join();
}

TEST_F(LinkLifecycle, RefreshCallbackNeedsACoreAndFlagsCountOnce)
{
    EXPECT_EQ(DV_RegiInterFun(), 4);
    ScriptedTerminal terminal;
    ASSERT_TRUE(terminal.Opened());
    ASSERT_EQ(DV_Link(), 0);
    ASSERT_EQ(DV_RegiInterFun(), 0);
    // Reading a raised flag clears it, so this drains what earlier activity may have left.
    while (DV_IsRtFreshed(0) == 1) {
    }
    ASSERT_TRUE(LinkTest::WaitUntil([&] { return terminal.Clients().size() == 1; }));
    const unsigned id = terminal.Clients().front();
    Reply push;
    push.code = MES_EPIF_RTNOTIFY_STOCK;
    terminal.Push(id, push);
    terminal.Push(id, push);
    // Both pushes must be out before the flag is read: one landing after the read would raise it
    // again and break the 0 expected next.
    ASSERT_TRUE(LinkTest::WaitUntil([&] { return terminal.Sent() == 2; }));
    // Both delivered (each gave the lock back): one flag.
    ASSERT_TRUE(LinkTest::WaitUntil([&] { return DV_IsRtFreshed(0) == 1; }));
    EXPECT_EQ(DV_IsRtFreshed(0), 0);
    EXPECT_EQ(DV_IsRtFreshed(1), 0);
    EXPECT_EQ(DV_IsRtFreshed(7), 0);
}

} // namespace LinkLifecycleTest

} // namespace LinkLifecycle_test
