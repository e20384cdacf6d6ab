// The simulator's master loop over recording loops: where each code goes and
// in which mode, what it absorbs (with the payloads back in their pools), and
// the order of PROGRAM_EXIT.

#include <gtest/gtest.h>

#include <list>

#include "MessageCodes.h"
#include "PayloadPools.h"
#include "QuoteforgeGUIMLoop.h"
#include "QuoteforgeWindow.h"
#include "Quoteforge_MMLoop.h"
#include "RecordingLoop.h"
#include "TestSupport.h"
#include "VSPayloadPools.h"

namespace QuoteforgeLoops_test {

namespace {

// Routing is checked by giving the master loop two loops that record what arrives, then reading
// their records back. The fixture starts the master before each test and stops it afterwards. A
// message that is sent has been handled when the call returns, while the effect of a posted one
// has to be waited for. The last test leaves the fixture aside and drives the GUI loop itself,
// with a window that writes its calls into a list of strings. Pool counts taken before and after
// show whether payloads came back.
struct MasterOverRecorders : ::testing::Test
{
    RecordingLoop quote;
    RecordingLoop gui;
    Quoteforge_MMLoop master{&quote, &gui};

    void SetUp() override { master.Start(); }
    void TearDown() override { master.Stop(); }
};

// Nothing in these tests releases the id: whoever handles the message it travels with has to
// return it to the pool.
SecurityID_t* pooledId(const char* code)
{
    SecurityID_t* id = PayloadPool<SecurityID_t>().Acquire();
    *id = SecurityID_t(SZ, code);
    return id;
}

TEST_F(MasterOverRecorders, ForwardsEachCodeToItsLoopInTheModeItCame)
{
    struct Case
    {
        int code;
        RecordingLoop* target;
        // The code the target records. It differs from the one given only for
        // FILLER_REFILLK_NOTIFY, which reaches the GUI as FILLER_ALL_NOTIFY.
        int arrives;
    };
    const Case cases[] = {
        {FILLER_INIT_EDK, &quote, FILLER_INIT_EDK},       {FILLER_INIT_EDTSP, &quote, FILLER_INIT_EDTSP},
        {FILLER_ALL_QUOTEFORGE, &quote, FILLER_ALL_QUOTEFORGE}, {FILLER_SAVE_EDK, &quote, FILLER_SAVE_EDK},
        {FILLER_RECOVERALL_EDTSP, &quote, FILLER_RECOVERALL_EDTSP},
        {FILLER_REFILLK_QUOTEFORGE, &quote, FILLER_REFILLK_QUOTEFORGE},
        {INIT_RUN_VSQUOTE, &quote, INIT_RUN_VSQUOTE},       {VS_SET_STARTTIME, &quote, VS_SET_STARTTIME},
        {VS_SERVER_START, &quote, VS_SERVER_START},         {VS_SERVER_STOP, &quote, VS_SERVER_STOP},
        {INIT_RUN_VSGUI, &gui, INIT_RUN_VSGUI},             {VS_FRESH_TIME, &gui, VS_FRESH_TIME},
        {FILLER_ALL_NOTIFY, &gui, FILLER_ALL_NOTIFY},       {FILLER_REFILLK_NOTIFY, &gui, FILLER_ALL_NOTIFY},
    };
    for (const Case& c : cases) {
        for (const bool sent : {true, false}) {
            SCOPED_TRACE(std::string(MessageName(static_cast<unsigned>(c.code))) + (sent ? " sent" : " posted"));
            // Without this the record of the sent pass would satisfy the wait of the posted pass
            // at once, with the wrong sync flag.
            quote.Clear();
            gui.Clear();
            if (sent)
                EXPECT_TRUE(master.SendMessage(c.code, 600, nullptr));
            else
                master.PostMessage(c.code, 600, nullptr);
            // An ASSERT, since front() below needs at least one record.
            ASSERT_TRUE(c.target->WaitCount(c.arrives, 1, 5000));
            const RecordedMessage got = c.target->Of(c.arrives).front();
            EXPECT_EQ(got.sync, sent);
            // The start-up requests carry nothing.
            const bool start = c.code == INIT_RUN_VSQUOTE || c.code == INIT_RUN_VSGUI;
            EXPECT_EQ(got.value, start ? 0 : 600);
            RecordingLoop* other = c.target == &quote ? &gui : &quote;
            EXPECT_TRUE(other->Messages().empty());
        }
    }
}

TEST_F(MasterOverRecorders, AbsorbsWhatTheReusedPageAsksWithEveryPayloadBack)
{
    auto& ids = PayloadPool<SecurityID_t>();
    auto& lists = PayloadPool<std::list<SecurityID_t>>();
    // The pools are shared by the whole process, so the counts are compared with a starting value
    // and not with zero.
    const std::size_t idsBefore = ids.InUse();
    const std::size_t listsBefore = lists.InUse();
    for (const int code : {RTMONITOR_ADD_SECURITYMONITOR, RTMONITOR_DEL_SECURITYMONITOR}) {
        auto* list = lists.Acquire();
        list->assign(3, SecurityID_t(SZ, "000001"));
        master.PostMessage(code, 0, list);
    }
    // Each message gets an id of its own: one id shared by four messages would be returned four
    // times.
    for (const int code : {FILLER_RT, FILLER_K, FILLER_TSPPACKAGE, FILLER_TDP})
        master.PostMessage(code, 0, pooledId("000001"));
    // The pump handles one message a pass.
    EXPECT_TRUE(TestSupport::PollUntil(
        [&] { return master.TEST_QueueLength() == 0 && ids.InUse() == idsBefore && lists.InUse() == listsBefore; },
        5000));
    // The same conditions as in the poll, repeated so that a timeout shows which pool is short.
    EXPECT_EQ(ids.InUse(), idsBefore);
    EXPECT_EQ(lists.InUse(), listsBefore);
    EXPECT_TRUE(quote.Messages().empty());
    EXPECT_TRUE(gui.Messages().empty());
}

TEST_F(MasterOverRecorders, ProgramExitStopsTheServerFirstAndGoesNoFurtherWhenRefused)
{
    EXPECT_TRUE(master.SendMessage(PROGRAM_EXIT, 0, nullptr));
    // No wait is needed: the exit was sent, so its messages are already recorded.
    const std::vector<RecordedMessage> toQuote = quote.Messages();
    ASSERT_EQ(toQuote.size(), 3u);
    EXPECT_EQ(toQuote[0].code, VS_SERVER_STOP);
    EXPECT_EQ(toQuote[1].code, VS_SET_LOG);
    EXPECT_FALSE(toQuote[1].hadData);
    EXPECT_EQ(toQuote[2].code, PROGRAM_EXIT);
    EXPECT_EQ(gui.Count(PROGRAM_EXIT), 1u);

    quote.Clear();
    // The GUI's refusal becomes the master's answer, and the quote loop must not see PROGRAM_EXIT.
    // Only that code is counted, so the steps before it may still have arrived.
    gui.SetAnswer(PROGRAM_EXIT, false);
    EXPECT_FALSE(master.SendMessage(PROGRAM_EXIT, 0, nullptr));
    EXPECT_EQ(quote.Count(PROGRAM_EXIT), 0u);
}

// Records its own deletion as well, so the log has to outlive the window and is held by reference.
class RecordingWindow final : public QuoteforgeWindow
{
public:
    explicit RecordingWindow(std::vector<std::string>& log) : m_log(log) {}
    ~RecordingWindow() override { m_log.push_back("deleted"); }
    void EmitInitial() override { m_log.push_back("initial"); }
    void EmitAllNotify() override { m_log.push_back("notify"); }
    void SetServerTime(int minute) override { m_log.push_back("time " + std::to_string(minute)); }

private:
    std::vector<std::string>& m_log;
};

TEST(QuoteforgeGUIMLoop, ReachesTheWindowOnlyUntilProgramExitDeletesIt)
{
    std::vector<std::string> log;
    ELThread master;
    // The loop takes over the window and deletes it on PROGRAM_EXIT, so the test keeps no pointer
    // to it.
    QuoteforgeGUIMLoop loop(&master, new RecordingWindow(log));
    const std::size_t before = PayloadPool<SecurityID_t>().InUse();
    EXPECT_TRUE(loop.SendMessage(INIT_RUN_VSGUI, 0, nullptr));
    EXPECT_TRUE(loop.SendMessage(VS_FRESH_TIME, 601, nullptr));
    EXPECT_TRUE(loop.SendMessage(FILLER_ALL_NOTIFY, 0, pooledId("000002")));
    // EmitAllNotify takes no argument, so the loop itself has to return the id that came with the
    // message.
    EXPECT_EQ(PayloadPool<SecurityID_t>().InUse(), before);
    EXPECT_TRUE(loop.SendMessage(PROGRAM_EXIT, 0, nullptr));
    // Abandoned: nothing reaches the window that is gone.
    EXPECT_FALSE(loop.SendMessage(VS_FRESH_TIME, 602, nullptr));
    // "time 602" is absent and "deleted" appears once, while the loop still exists.
    EXPECT_EQ(log, (std::vector<std::string>{"initial", "time 601", "notify", "deleted"}));
}

} // namespace

} // namespace QuoteforgeLoops_test
