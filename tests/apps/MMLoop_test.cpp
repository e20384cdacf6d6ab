// The main message loop over recording loops: where every code goes and in
// which mode, the real-time copy, the start-up chain as sequences, and
// PROGRAM_EXIT; every payload goes back to its pool in every case.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "BlockPar.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "MMLoop.h"
#include "MMLoopTestSupport.h"
#include "MessageCodes.h"
#include "ProcessLock.h"
#include "TestSupport.h"

namespace MMLoop_test {

using namespace MMLoopTest;
using Loop = MMLoopFactory::Loop;

namespace {

// The limit for waits on other threads, long enough for a loaded machine.
constexpr int WAIT_MS = 10000;
// Loop numbers start at 0, so -1 can't be taken for one of them.
constexpr int NO_LOOP = -1;

// Indexed by the loop's number, so the order must follow the Loop values. Used for the messages of
// failed checks.
const char* const LOOP_NAMES[] = {"system", "quote", "futures quote", "client database",
                                  "GUI",    "interface", "stock trading", "futures trading"};

// One row of the routing table: a run of codes that go to the same loop.
struct Range
{
    // Both ends belong to the range: {1, 2} stands for two codes and {517, 517} for one.
    int first;
    int last;
    int loop;
};

// The routing as the loops' owners expect it, by number.
const Range EXPECTED_ROUTES[] = {
    {1, 2, MMLoopFactory::QUOTE_LOOP},          {6, 9, MMLoopFactory::QUOTE_LOOP},
    {257, 259, MMLoopFactory::QUOTE_LOOP},      {513, 514, MMLoopFactory::QUOTE_LOOP},
    {517, 517, MMLoopFactory::QUOTE_LOOP},      {769, 777, MMLoopFactory::QUOTE_LOOP},
    {1025, 1025, MMLoopFactory::QUOTE_LOOP},    {1027, 1028, MMLoopFactory::QUOTE_LOOP},
    {1031, 1031, MMLoopFactory::QUOTE_LOOP},    {1033, 1033, MMLoopFactory::QUOTE_LOOP},
    {1051, 1051, MMLoopFactory::QUOTE_LOOP},    {1053, 1053, MMLoopFactory::QUOTE_LOOP},
    {1807, 1807, MMLoopFactory::QUOTE_LOOP},    {4353, 4357, MMLoopFactory::FUTURE_QUOTE_LOOP},
    {4360, 4360, MMLoopFactory::FUTURE_QUOTE_LOOP}, {4362, 4362, MMLoopFactory::FUTURE_QUOTE_LOOP},
    {4364, 4364, MMLoopFactory::FUTURE_QUOTE_LOOP}, {4366, 4366, MMLoopFactory::FUTURE_QUOTE_LOOP},
    {4368, 4368, MMLoopFactory::FUTURE_QUOTE_LOOP}, {1892, 1892, MMLoopFactory::FUTURE_QUOTE_LOOP},
    {3, 5, MMLoopFactory::GUI_LOOP},            {518, 519, MMLoopFactory::GUI_LOOP},
    {778, 784, MMLoopFactory::GUI_LOOP},        {1029, 1030, MMLoopFactory::GUI_LOOP},
    {1032, 1032, MMLoopFactory::GUI_LOOP},      {1034, 1034, MMLoopFactory::GUI_LOOP},
    {1052, 1052, MMLoopFactory::GUI_LOOP},      {1054, 1054, MMLoopFactory::GUI_LOOP},
    {1303, 1303, MMLoopFactory::GUI_LOOP},      {1306, 1308, MMLoopFactory::GUI_LOOP},
    {1539, 1539, MMLoopFactory::GUI_LOOP},      {2561, 2561, MMLoopFactory::GUI_LOOP},
    {2563, 2570, MMLoopFactory::GUI_LOOP},      {3616, 3619, MMLoopFactory::GUI_LOOP},
    {4359, 4359, MMLoopFactory::GUI_LOOP},      {4361, 4361, MMLoopFactory::GUI_LOOP},
    {4363, 4363, MMLoopFactory::GUI_LOOP},      {4365, 4365, MMLoopFactory::GUI_LOOP},
    {4367, 4367, MMLoopFactory::GUI_LOOP},      {4369, 4369, MMLoopFactory::GUI_LOOP},
    {2817, 2818, MMLoopFactory::CLIENTDB_LOOP}, {3600, 3603, MMLoopFactory::EPIF_LOOP},
    {3606, 3606, MMLoopFactory::EPIF_LOOP},     {3608, 3609, MMLoopFactory::EPIF_LOOP},
    {3611, 3612, MMLoopFactory::EPIF_LOOP},     {3614, 3615, MMLoopFactory::EPIF_LOOP},
    {3620, 3653, MMLoopFactory::EPIF_LOOP},     {4609, 4609, MMLoopFactory::SYSTEM_LOOP},
    {4865, 4874, MMLoopFactory::STRADER_LOOP},  {5121, 5130, MMLoopFactory::FTRADER_LOOP},
    {5132, 5137, MMLoopFactory::FTRADER_LOOP},
};

// Codes the main loop keeps for itself; they drive the chain and are tested there.
bool isOwnCode(int code)
{
    // Left out of the sweep over the codes, because sending one would move the start-up chain or
    // begin a restart or an exit in the middle of it.
    return code == 515 || code == 1026 || code == 4358 || code == 1537 || code == 1538 ||
           (code >= 1793 && code <= 1796) || code == 1798 || (code >= 1803 && code <= 1806) || code == 1810 ||
           code == 1813 || code == 1841 || code == 1842 || code == 1891 || code == 1921 || code == 1922;
}

// Finds the loop that should own a code. 5130 lies in 5121 to 5130 and gives the futures trading
// loop; 5131 falls in the gap before 5132 and gives NO_LOOP.
int expectedLoop(int code)
{
    for (const Range& range : EXPECTED_ROUTES)
        if (code >= range.first && code <= range.last)
            return range.loop;
    return NO_LOOP;
}

// Gives each test a fresh main loop over recording loops, and checks after it that the payload
// pools are back where they were. A test that leaks a payload therefore fails in TearDown, even if
// its own checks pass.
class MMLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counted before the main loop exists, so whatever it or its loops take later shows up as
        // a difference.
        m_poolsAtStart = PoolsInUse();
        MMLoopObjects objects;
        objects.appDir = L"/nonexistent";
        objects.startupDialog = &m_dialog;
        m_loop = std::make_unique<MMLoop>(objects, m_factory);
    }
    void TearDown() override
    {
        // Stop comes first so that no thread is still handling messages, then the loops are
        // destroyed, and only then are the pools counted. Counting earlier could take a payload
        // still held by a loop for a lost one.
        m_loop->Stop();
        m_loop.reset();
        EXPECT_EQ(PoolsInUse(), m_poolsAtStart) << "a payload was not given back";
    }

    // The main loop owns the recording loops; the factory just notes their addresses. The
    // reference is good until m_loop is reset.
    RecordingLoop& loop(int which) { return *m_factory.loops[static_cast<std::size_t>(which)]; }
    // Sums over the eight loops, so a message that reached the wrong loop, or two loops, is seen
    // as well as one that is missing.
    std::size_t countEverywhere(int code)
    {
        std::size_t total = 0;
        for (RecordingLoop* l : m_factory.loops)
            total += l->Count(code);
        return total;
    }
    // Called between the rows of a table, so that the counts of one row don't include those of the
    // row before.
    void clearAll()
    {
        for (RecordingLoop* l : m_factory.loops)
            l->Clear();
    }
    bool send(int code, int value = 0, void* data = nullptr) { return m_loop->SendMessage(code, value, data); }

    // Pool count from SetUp, compared in TearDown.
    std::size_t m_poolsAtStart = 0;
    RecordingFactory m_factory;
    RecordingDialog m_dialog;
    // Declared last and so destroyed first: it refers to the factory and the dialog above.
    std::unique_ptr<MMLoop> m_loop;
};

TEST_F(MMLoopTest, CreatesTheEightLoopsInOrderAndSumsTheStartupSteps)
{
    // Asserted, as the loop below indexes both lists up to LOOP_COUNT.
    ASSERT_EQ(m_factory.order.size(), 8u);
    for (int i = 0; i < MMLoopFactory::LOOP_COUNT; ++i) {
        EXPECT_EQ(m_factory.order[static_cast<std::size_t>(i)], i) << LOOP_NAMES[i];
        // Each loop is given the main loop it belongs to, already at its creation.
        EXPECT_EQ(m_factory.mainLoops[static_cast<std::size_t>(i)], m_loop.get());
    }
    // system, both quote loops, interface and GUI; neither the client
    // database nor the traders count.
    m_factory.steps[MMLoopFactory::CLIENTDB_LOOP] = 100;
    // These two count 0 steps by default, which would hide a mistake. With 100 each, a loop
    // wrongly included would turn the expected 39 into 139 or 239.
    m_factory.steps[MMLoopFactory::STRADER_LOOP] = 100;
    EXPECT_EQ(m_loop->GetTotalSteps(), 4u + 25 + 2 + 1 + 7);
    EXPECT_EQ(m_loop->GetState(), MMLoop::STATE_NOT_FINISHED);
}

// Every code from 0 to 5200 sent from another thread before the loops run:
// a routed code reaches its owner once, handled on the sender's thread; any
// other answers true and reaches no loop; payloads come back either way.
TEST_F(MMLoopTest, EverySentCodeReachesItsOwnerOnceOnTheSendersThread)
{
    // Sent from a thread of its own, so that "the sender's thread" can be told from the test's.
    // The loops have not been started, so a code that was queued instead of handled would count 0.
    std::thread sender([&] {
        const std::thread::id self = std::this_thread::get_id();
        // Runs past 5137, the last routed code, and through the gaps between the ranges, where a
        // code must reach nobody.
        for (int code = 0; code <= 5200; ++code) {
            if (isOwnCode(code))
                continue;
            SCOPED_TRACE(code);
            const int owner = expectedLoop(code);
            // Codes without an owner carry a payload, because there the main loop itself has to
            // give it back. Routed codes go without one.
            SecurityID_t* payload = nullptr;
            if (owner == NO_LOOP)
                payload = PayloadPool<SecurityID_t>().Acquire();
            EXPECT_TRUE(send(code, 7, payload));
            EXPECT_EQ(countEverywhere(code), owner == NO_LOOP ? 0u : 1u);
            if (owner == NO_LOOP)
                continue;
            const std::vector<RecordedMessage> got = loop(owner).Of(code);
            // Leaves the lambda and not the test: the sweep ends here, but the thread can still be
            // joined.
            ASSERT_EQ(got.size(), 1u) << LOOP_NAMES[owner];
            EXPECT_TRUE(got[0].sync);
            EXPECT_EQ(got[0].value, 7);
            EXPECT_EQ(got[0].thread, self);
        }
    });
    // The lambda uses the fixture by reference, so the thread must be over before the test
    // returns.
    sender.join();
}

TEST_F(MMLoopTest, EveryPostedCodeReachesItsOwnerOnceOnItsThread)
{
    // A posted code needs running threads: the main loop's takes it from its queue and passes it
    // on, and the owner's handles it.
    ASSERT_TRUE(m_loop->Start());
    std::vector<int> routed;
    for (const Range& range : EXPECTED_ROUTES)
        for (int code = range.first; code <= range.last; ++code)
            routed.push_back(code);
    // The whole batch is posted before the first wait, so the queues hold many codes at once and a
    // lost or doubled one would show.
    for (int code : routed)
        m_loop->PostMessage(code, 3, nullptr);
    for (int code : routed) {
        SCOPED_TRACE(code);
        const int owner = expectedLoop(code);
        // Waiting on the client-database loop would run into the time limit, since it doesn't
        // handle what is posted to it.
        if (owner != MMLoopFactory::CLIENTDB_LOOP) {
            ASSERT_TRUE(loop(owner).WaitCount(code, 1, WAIT_MS)) << LOOP_NAMES[owner];
        }
    }
    // The counts below are final only once the threads have ended; a second delivery can't slip in
    // after the check.
    m_loop->Stop();
    // Never started, the client-database loop keeps what was posted to it.
    EXPECT_EQ(loop(MMLoopFactory::CLIENTDB_LOOP).TEST_QueueLength(), 2u);
    for (int code : routed) {
        SCOPED_TRACE(code);
        if (expectedLoop(code) == MMLoopFactory::CLIENTDB_LOOP) {
            EXPECT_EQ(countEverywhere(code), 0u);
            continue;
        }
        // Counted over the eight loops: the wait above proves that the owner got the code, this
        // proves that no other loop did and that it came once.
        EXPECT_EQ(countEverywhere(code), 1u);
        const RecordedMessage got = loop(expectedLoop(code)).Of(code).at(0);
        // Not sync and on another thread, the opposite of what the sweep of sent codes expects.
        EXPECT_FALSE(got.sync);
        EXPECT_NE(got.thread, std::this_thread::get_id());
    }
}

TEST_F(MMLoopTest, ABlockGoesToTheQuoteLoopOfItsKind)
{
    // The border lies between 65312 and 65313. 0xFF20 is 65312 in hexadecimal, so those two rows
    // ask the same thing in two spellings; 0xFFFF is 65535, well on the futures side.
    struct Row
    {
        int kind;
        // Without a payload there is no kind to look at, and the stock quote loop is the default.
        bool hasPayload;
        int owner;
    } const rows[] = {
        {6, true, MMLoopFactory::QUOTE_LOOP},
        {0xFF20, true, MMLoopFactory::QUOTE_LOOP},
        {65312, true, MMLoopFactory::QUOTE_LOOP},
        {65313, true, MMLoopFactory::FUTURE_QUOTE_LOOP},
        {0xFFFF, true, MMLoopFactory::FUTURE_QUOTE_LOOP},
        {0, false, MMLoopFactory::QUOTE_LOOP},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // Both counts below expect exactly 1 for the row.
        clearAll();
        BlockPar* par = nullptr;
        if (row.hasPayload) {
            par = BlockParPool().Acquire();
            par->blockKind = row.kind;
        }
        EXPECT_TRUE(send(BLOCK_SETPAR, 0, par));
        EXPECT_EQ(loop(row.owner).Count(BLOCK_SETPAR), 1u);
        EXPECT_EQ(countEverywhere(BLOCK_SETPAR), 1u);
        if (row.hasPayload) {
            // Read from what the loop recorded, not through par, which went back to its pool after
            // the send.
            EXPECT_EQ(PayloadOf<BlockPar>(loop(row.owner).Of(BLOCK_SETPAR).at(0)).blockKind, row.kind);
        }
    }
}

// The GUI loop gets the list itself, the interface loop an equal copy of its
// own; sent, the interface loop hears of it only when the GUI loop said yes.
TEST_F(MMLoopTest, RealTimeListsReachTheGUIAndTheInterfaceLoop)
{
    using IdList = std::list<SecurityID_t>;
    // Columns: the code, sent or posted, what the GUI loop answers, what the send must return, and
    // whether the interface loop hears of the list. The posted rows have no answer to compare, so
    // their result column goes unread.
    struct Row
    {
        const char* name;
        int code;
        bool sync;
        bool guiAnswer;
        bool result;
        bool epifGetsCopy;
    } const rows[] = {
        {"stock posted", FILLER_RT_NOTIFY, false, true, true, true},
        {"futures posted", FUR_FILLER_RT_NOTIFY, false, true, true, true},
        {"stock sent", FILLER_RT_NOTIFY, true, true, true, true},
        {"futures sent", FUR_FILLER_RT_NOTIFY, true, true, true, true},
        {"stock sent, GUI refuses", FILLER_RT_NOTIFY, true, false, false, false},
        {"futures sent, GUI refuses", FUR_FILLER_RT_NOTIFY, true, false, false, false},
    };
    // Set before the threads start, so the loops are ready for the lists when the first one
    // arrives.
    for (RecordingLoop* l : m_factory.loops)
        l->KeepPayload<IdList>(FUR_FILLER_RT_NOTIFY);
    // The posted rows need the threads; the sent ones would work without them.
    ASSERT_TRUE(m_loop->Start());
    RecordingLoop& gui = loop(MMLoopFactory::GUI_LOOP);
    RecordingLoop& epif = loop(MMLoopFactory::EPIF_LOOP);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearAll();
        gui.SetAnswer(row.code, row.guiAnswer);
        // Two ids in an order that isn't sorted, so a copy that drops or reorders entries compares
        // unequal.
        IdList* ids = PayloadPool<IdList>().Acquire();
        *ids = {SecurityID_t(2, "600000"), SecurityID_t(1, "000001")};
        // Copied before the message goes out. Afterwards the list belongs to the loops and may be
        // back in its pool, so ids serves below as an address to compare and is never read
        // through.
        const IdList expected = *ids;
        if (row.sync) {
            EXPECT_EQ(send(row.code, 0, ids), row.result);
        } else {
            m_loop->PostMessage(row.code, 0, ids);
            // The two loops run on threads of their own, so each has to be waited for.
            ASSERT_TRUE(gui.WaitCount(row.code, 1, WAIT_MS));
            ASSERT_TRUE(epif.WaitCount(row.code, 1, WAIT_MS));
        }
        const std::vector<RecordedMessage> atGui = gui.Of(row.code);
        ASSERT_EQ(atGui.size(), 1u);
        EXPECT_EQ(atGui[0].address, ids);
        EXPECT_EQ(PayloadOf<IdList>(atGui[0]), expected);
        const std::vector<RecordedMessage> atEpif = epif.Of(row.code);
        ASSERT_EQ(atEpif.size(), row.epifGetsCopy ? 1u : 0u);
        if (row.epifGetsCopy) {
            // A list of its own lets each loop give back what it got without taking it from the
            // other.
            EXPECT_NE(atEpif[0].address, ids);
            EXPECT_TRUE(atEpif[0].hadData);
            EXPECT_EQ(PayloadOf<IdList>(atEpif[0]), expected);
            // The copy travels in the same mode as the list it was made from.
            EXPECT_EQ(atEpif[0].sync, row.sync);
        }
        // No third loop may have seen the code.
        EXPECT_EQ(countEverywhere(row.code), row.epifGetsCopy ? 2u : 1u);
        gui.SetAnswer(row.code, true);
    }
    m_loop->Stop();
}

// The value holds two flags: bit 0 for the local host, bit 1 for filling the K data by itself. 3
// sets both. The system loop gets the reverse of bit 0, so 0 and 2 give it 1, while 1 and 3 give
// it 0.
TEST_F(MMLoopTest, InitRunTakesItsBitsAndStartsTheSystemLoop)
{
    struct Row
    {
        int value;
        bool localHost;
        bool autoFillK;
        int systemValue;
    } const rows[] = {{0, false, false, 1}, {1, true, false, 0}, {2, false, true, 1}, {3, true, true, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        clearAll();
        EXPECT_TRUE(send(INIT_RUN, row.value));
        EXPECT_EQ(m_loop->IsLocalHost(), row.localHost);
        EXPECT_EQ(m_loop->IsAutoFillK(), row.autoFillK);
        EXPECT_EQ(g_GlobalConfig.IsLocalHost(), row.localHost);
        const std::vector<RecordedMessage> got = loop(MMLoopFactory::SYSTEM_LOOP).Of(INIT_RUN_SYSTEM);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].value, row.systemValue);
        // The sum 4 + 25 + 2 + 1 + 7 of the factory's steps.
        EXPECT_EQ(m_dialog.totalSteps.load(), 39u);
    }
    // One call for each of the four rows, so the total is announced again at every INIT_RUN.
    EXPECT_EQ(m_dialog.totalCalls.load(), 4);
    // The global settings outlive the fixture, and the last row left the flag on.
    g_GlobalConfig.SetLocalHost(false);
}

// Sends the nine step codes with the dialog set and once more after it was cleared.
TEST_F(MMLoopTest, StepsReachTheDialogWhileItIsSet)
{
    const int steps[] = {INIT_TRANSPORT_STEP, INIT_CODELIST_STEP,         INIT_GUI_STEP,
                         INIT_SYSTEM_STEP,    INIT_BASEDBF_STEP,          INIT_ZHB_STEP,
                         INIT_FUTURE_TRANSPORT_STEP, INIT_FUTURE_CODELIST_STEP, INIT_EPIF_STEP};
    for (int code : steps)
        EXPECT_TRUE(send(code));
    EXPECT_EQ(m_dialog.stepCalls.load(), 9);
    // From here on the dialog must not be touched, though the same codes go on answering true.
    m_loop->ClearStartupDialog();
    for (int code : steps)
        EXPECT_TRUE(send(code));
    // INIT_RUN would announce the total. Without a dialog it has to leave that out and still
    // succeed.
    EXPECT_TRUE(send(INIT_RUN, 0));
    EXPECT_EQ(m_dialog.stepCalls.load(), 9);
    EXPECT_EQ(m_dialog.totalCalls.load(), 0);
    // The steps end at the main loop; no loop is told of them.
    for (RecordingLoop* l : m_factory.loops)
        for (int code : steps)
            EXPECT_EQ(l->Count(code), 0u);
}

// The chain after the interface loop, as sequences of answers: which
// messages follow, the state it ends in and how often the dialog was hidden.
TEST_F(MMLoopTest, StartupChainSequences)
{
    // One message of the chain and what the send of it must answer.
    struct Step
    {
        int code;
        int value;
        bool result;
    };
    // A sequence with its outcome: the number of times the window build is asked for, the final
    // state, and the number of times the dialog is hidden.
    struct Row
    {
        const char* name;
        // Whether the dialog is on screen. Where it is not, a failure leaves the state at not
        // finished and hides nothing.
        bool visible;
        std::vector<Step> steps;
        int guiRuns;
        int state;
        int hides;
    };
    // The window build needs the channel and both quote loops. In the second row it is asked for
    // at the first INIT_FINISH_QUOTE, and the two repeated finishes add no second request, so
    // guiRuns stays 1. After a failure or a cancel, a late success still answers true but asks for
    // no window.
    const Row rows[] = {
        {"all succeed", true,
         {{INIT_FINISH_SYSTEM, 0, true}, {INIT_FINISH_EPIF, 1, true}, {INIT_FINISH_QUOTE, 1, true},
          {INIT_FINISH_FURQUOTE, 1, true}, {INIT_FINISH_GUI, 1, true}},
         1, MMLoop::STATE_READY, 1},
        {"futures first, a repeated finish runs the window once", true,
         {{INIT_FINISH_EPIF, 1, true}, {INIT_FINISH_FURQUOTE, 1, true}, {INIT_FINISH_QUOTE, 1, true},
          {INIT_FINISH_FURQUOTE, 1, true}, {INIT_FINISH_QUOTE, 1, true}, {INIT_FINISH_GUI, 1, true}},
         1, MMLoop::STATE_READY, 1},
        {"window build fails", true,
         {{INIT_FINISH_EPIF, 1, true}, {INIT_FINISH_QUOTE, 1, true}, {INIT_FINISH_FURQUOTE, 1, true},
          {INIT_FINISH_GUI, 0, false}},
         1, MMLoop::STATE_GUI_ERROR, 1},
        {"interface channel fails", true, {{INIT_FINISH_EPIF, 0, false}}, 0, MMLoop::STATE_EPIF_ERROR, 1},
        {"interface channel fails while hidden", false, {{INIT_FINISH_EPIF, 0, false}}, 0,
         MMLoop::STATE_NOT_FINISHED, 0},
        {"stock quote fails, futures succeeds after", true,
         {{INIT_FINISH_EPIF, 1, true}, {INIT_FINISH_QUOTE, 0, false}, {INIT_FINISH_FURQUOTE, 1, true}}, 0,
         MMLoop::STATE_NETWORK_ERROR, 1},
        {"futures quote fails", true,
         {{INIT_FINISH_EPIF, 1, true}, {INIT_FINISH_QUOTE, 1, true}, {INIT_FINISH_FURQUOTE, 0, false}}, 0,
         MMLoop::STATE_NETWORK_ERROR, 1},
        {"a quote loop fails while hidden: no window build", false,
         {{INIT_FINISH_EPIF, 1, true}, {INIT_FINISH_QUOTE, 0, false}, {INIT_FINISH_FURQUOTE, 1, true}}, 0,
         MMLoop::STATE_NOT_FINISHED, 0},
        {"only the first failure counts", true,
         {{INIT_FINISH_EPIF, 1, true}, {INIT_FINISH_QUOTE, 0, false}, {INIT_FINISH_EPIF, 0, false},
          {INIT_FINISH_GUI, 0, false}},
         0, MMLoop::STATE_NETWORK_ERROR, 1},
        {"cancel ends the chain", true,
         {{INIT_FINISH_EPIF, 1, true}, {INIT_FINISH_QUOTE, 1, true}, {INIT_CANCEL, 0, true},
          {INIT_FINISH_FURQUOTE, 1, true}, {INIT_FINISH_GUI, 1, true}},
         0, MMLoop::STATE_NOT_FINISHED, 0},
        {"a window finish nobody asked for", true, {{INIT_FINISH_GUI, 1, true}, {INIT_FINISH_GUI, 0, false}}, 0,
         MMLoop::STATE_NOT_FINISHED, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The chain keeps its state in the main loop, so each row gets a new loop, dialog and
        // factory; the fixture's own would carry one row's failure into the next.
        RecordingDialog dialog;
        dialog.visible = row.visible;
        RecordingFactory factory;
        MMLoopObjects objects;
        objects.startupDialog = &dialog;
        MMLoop mmloop(objects, factory);
        for (const Step& step : row.steps) {
            SCOPED_TRACE(MessageName(static_cast<unsigned>(step.code)));
            EXPECT_EQ(mmloop.SendMessage(step.code, step.value, nullptr), step.result);
        }
        // The window build is a message to the GUI loop, so its recordings tell how often it was
        // asked for.
        EXPECT_EQ(factory.loops[MMLoopFactory::GUI_LOOP]->Count(INIT_RUN_GUI), static_cast<std::size_t>(row.guiRuns));
        EXPECT_EQ(mmloop.GetState(), row.state);
        EXPECT_EQ(dialog.hideCalls.load(), row.hides);
        // Each channel success starts both quote loops, the stock one first.
        std::size_t epifSuccesses = 0;
        // Worked out from the row itself: a failed channel, with value 0, doesn't count. "only the
        // first failure counts" has one success and one failure of the channel and gives 1.
        for (const Step& step : row.steps)
            epifSuccesses += (step.code == INIT_FINISH_EPIF && step.value != 0) ? 1 : 0;
        EXPECT_EQ(factory.loops[MMLoopFactory::QUOTE_LOOP]->Count(INIT_RUN_QUOTE), epifSuccesses);
        EXPECT_EQ(factory.loops[MMLoopFactory::FUTURE_QUOTE_LOOP]->Count(INIT_RUN_FURQUOTE), epifSuccesses);
        // The quote mode is set once for each start of the quote loops.
        EXPECT_EQ(factory.quoteModes.size(), epifSuccesses);
        // The loops go while the row's dialog and factory still exist.
        mmloop.Stop();
    }
}

TEST_F(MMLoopTest, TheChannelStartsTheQuoteLoopsInTheChosenMode)
{
    // Bit 0 chooses the local host, which must show up in the quote mode further down.
    EXPECT_TRUE(send(INIT_RUN, 1));
    EXPECT_TRUE(send(INIT_FINISH_SYSTEM));
    // The system loop's finish is what starts the interface channel.
    EXPECT_EQ(loop(MMLoopFactory::EPIF_LOOP).Count(INIT_RUN_EPIF), 1u);
    // Sent: the futures quote loop starts only when the stock one said yes.
    loop(MMLoopFactory::QUOTE_LOOP).SetAnswer(INIT_RUN_QUOTE, false);
    // The stock loop's refusal comes back as the answer to the sender.
    EXPECT_FALSE(send(INIT_FINISH_EPIF, 1));
    EXPECT_EQ(loop(MMLoopFactory::FUTURE_QUOTE_LOOP).Count(INIT_RUN_FURQUOTE), 0u);
    loop(MMLoopFactory::QUOTE_LOOP).SetAnswer(INIT_RUN_QUOTE, true);
    // The same finish again, this time accepted: the stock loop has now been asked twice and the
    // futures loop once.
    EXPECT_TRUE(send(INIT_FINISH_EPIF, 1));
    EXPECT_EQ(loop(MMLoopFactory::FUTURE_QUOTE_LOOP).Count(INIT_RUN_FURQUOTE), 1u);
    // Two entries although the first start was refused, so the mode is set even when the stock
    // loop then says no.
    ASSERT_EQ(m_factory.quoteModes.size(), 2u);
    EXPECT_TRUE(m_factory.quoteModes[0]);
    // Undone here, since the flag is global and other tests read it.
    g_GlobalConfig.SetLocalHost(false);

    // Posted: both start, queued, in order.
    ASSERT_TRUE(m_loop->Start());
    m_loop->PostMessage(INIT_FINISH_EPIF, 1, nullptr);
    // Two: one from the accepted send and this posted one. The stock loop below counts three, as
    // it was also asked in the refused send.
    ASSERT_TRUE(loop(MMLoopFactory::FUTURE_QUOTE_LOOP).WaitCount(INIT_RUN_FURQUOTE, 2, WAIT_MS));
    ASSERT_TRUE(loop(MMLoopFactory::QUOTE_LOOP).WaitCount(INIT_RUN_QUOTE, 3, WAIT_MS));
    EXPECT_FALSE(loop(MMLoopFactory::QUOTE_LOOP).Of(INIT_RUN_QUOTE).back().sync);
}

// PROGRAM_EXIT tells seven loops in order, always sent, and stops at the
// first that answers false; the client-database loop is never told.
TEST_F(MMLoopTest, ProgramExitTellsTheLoopsInOrderUntilOneRefuses)
{
    // The order of leaving, which is not the order of creation. The trading loops come first and
    // the system loop last.
    const Loop order[] = {MMLoopFactory::STRADER_LOOP, MMLoopFactory::FTRADER_LOOP, MMLoopFactory::EPIF_LOOP,
                          MMLoopFactory::GUI_LOOP,     MMLoopFactory::QUOTE_LOOP,   MMLoopFactory::FUTURE_QUOTE_LOOP,
                          MMLoopFactory::SYSTEM_LOOP};
    // -1 means that no loop refuses; 0 to 6 is the place in order of the one that does.
    for (int refusing = -1; refusing < 7; ++refusing) {
        for (bool posted : {false, true}) {
            SCOPED_TRACE(refusing);
            SCOPED_TRACE(posted ? "posted" : "sent");
            // Answers and observers stay with a loop, so each combination builds its own.
            RecordingFactory factory;
            MMLoopObjects objects;
            MMLoop mmloop(objects, factory);
            // In the posted case the observers run on another thread than the test, which reads
            // told at the end.
            std::mutex mutex;
            std::vector<int> told;
            for (int i = 0; i < MMLoopFactory::LOOP_COUNT; ++i) {
                // i is captured by value, as the observer outlives the pass of the loop that made
                // it. The observers are set before Start, so none of them can miss a message.
                factory.loops[static_cast<std::size_t>(i)]->SetObserver([&, i](const RecordedMessage& m) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (m.code == PROGRAM_EXIT) {
                        told.push_back(i);
                        // Holds in the posted case too: the main loop takes the exit from its
                        // queue but sends it on and waits for the answer.
                        EXPECT_TRUE(m.sync);
                    }
                });
            }
            if (refusing >= 0)
                factory.loops[order[refusing]]->SetAnswer(PROGRAM_EXIT, false);
            if (posted) {
                ASSERT_TRUE(mmloop.Start());
                mmloop.PostMessage(PROGRAM_EXIT, 0, nullptr);
                // Waits for the last loop that should be told, which is the refusing one or, with
                // none, the system loop. Stop then ends the threads, so a loop told wrongly after
                // it would also be in the list.
                const RecordingLoop& last = *factory.loops[order[refusing >= 0 ? refusing : 6]];
                ASSERT_TRUE(last.WaitCount(PROGRAM_EXIT, 1, WAIT_MS));
                mmloop.Stop();
            } else {
                // True only when none of the seven refused.
                EXPECT_EQ(mmloop.SendMessage(PROGRAM_EXIT, 0, nullptr), refusing < 0);
            }
            std::vector<int> expected;
            // The refusing loop is told as well, hence i <= refusing. For 2 the list is stock
            // trading, futures trading and interface; for -1 it is the whole order.
            for (int i = 0; i < 7 && (refusing < 0 || i <= refusing); ++i)
                expected.push_back(order[i]);
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_EQ(told, expected);
        }
    }
}

// A restart starts the program of the application folder while this
// instance still holds "Drovane": the new one says it is already running and
// ends, and this one keeps the lock.
TEST(MMLoopRestart, TheRestartedProgramMeetsTheRunningInstance)
{
    TestSupport::TempDir app;
    TestSupport::TempDir runtime;
    // The restart looks for a program of this name in the application folder.
    std::filesystem::copy_file(DV_DROVANE_PROGRAM, app.file("Drovane"));
    // XDG asks that the runtime folder be open to its owner alone.
    ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);
    // Set before the lock is taken and inherited by the started program, so both work with the
    // same private runtime folder, apart from the user's real one.
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // The started program writes its box to this file, where the test can read it.
    setenv("DV_TEST_BOX_LOG", app.file("boxes").c_str(), 1);
    // Lets the started Qt program run without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LSAN_OPTIONS", "suppressions=" DV_QT_LSAN_SUPPRESSIONS, 1);
    // The test plays the running instance by holding the lock itself.
    ProcessLock running("Drovane");
    ASSERT_TRUE(running.TryLock());
    {
        RecordingFactory factory;
        MMLoopObjects objects;
        objects.appDir = std::filesystem::path(app.path()).wstring();
        MMLoop loop(objects, factory);
        // True says that the program was started, not that it stayed: it is expected to end after
        // its box.
        EXPECT_TRUE(loop.SendMessage(PROGRAM_RESTART, 0, nullptr));
    }
    // The file is missing until the program has written to it; an empty text therefore means "not
    // yet". The error code keeps exists from throwing meanwhile.
    const auto boxes = [&] {
        std::error_code error;
        return std::filesystem::exists(app.file("boxes"), error) ? TestSupport::ReadFile(app.file("boxes"))
                                                                : std::string();
    };
    EXPECT_TRUE(TestSupport::PollUntil([&] { return !boxes().empty(); }, WAIT_MS));
    // Title, tab, text and line end. Comparing the whole file also shows that there was one box
    // and no second.
    EXPECT_EQ(boxes(), "运行中\tDrovane已经在运行中！\n");
    EXPECT_TRUE(running.IsHeld());
    // Both name folders that vanish with this test, so later tests must not inherit them.
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("DV_TEST_BOX_LOG");
}

// A restart whose program could not be started is no restart: false, and a
// level-3 line that says why (true only once it is started).
TEST(MMLoopRestart, AStartThatFailedAnswersFalseAndSaysWhy)
{
    // What the folder holds under the program's name, and the reason the log must give for it.
    struct Case
    {
        const char* name;
        std::function<void(const std::string& program)> make;  // what the folder holds as "Drovane"
        const char* why;
    };
    const Case cases[] = {
        {"no program", [](const std::string&) {}, "no such file"},
        {"a folder", [](const std::string& program) { std::filesystem::create_directory(program); },
         "a folder, not a program"},
        {"not executable",
         [](const std::string& program) {
             // A valid script, so the missing execute permission of mode 0644 is the one thing
             // that can stop it.
             TestSupport::WriteFile(program, "#!/bin/sh\nexit 0\n");
             chmod(program.c_str(), 0644);
         },
         "not executable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir app;
        c.make(app.file("Drovane"));
        // Listens from before the restart, or the line would be missed.
        TestSupport::LogCapture log;
        RecordingFactory factory;
        MMLoopObjects objects;
        objects.appDir = std::filesystem::path(app.path()).wstring();
        MMLoop loop(objects, factory);
        EXPECT_FALSE(loop.SendMessage(PROGRAM_RESTART, 0, nullptr));
        // The line is expected with the full path, so the log says which program failed and not
        // just why.
        const std::string line = "Restart of " + app.file("Drovane") + " failed: " + c.why;
        EXPECT_TRUE(log.Contains(::Logger::LOG_ERROR, line)) << line;
    }
}

// The check that matters is in TearDown: none of these codes uses a text, so the main loop must
// give it back itself.
TEST_F(MMLoopTest, OwnCodesGiveBackAStrayPayload)
{
    for (int code : {PROGRAM_RESTART + 0, INIT_CANCEL + 0, INIT_GUI_STEP + 0}) {
        SCOPED_TRACE(code);
        if (code == PROGRAM_RESTART)
            continue;  // would start a program
        EXPECT_TRUE(send(code, 0, PayloadPool<std::wstring>().Acquire()));
    }
}

// A loop whose start takes a while, as the quote loops' do on a loaded
// machine; it notes whether PROGRAM_EXIT reached it before it had started.
class SlowStartLoop final : public ELThread
{
public:
    // Sleeps before the real start, which leaves 300 ms in which an exit that doesn't wait would
    // arrive too early.
    bool Start() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const bool started = ELThread::Start();
        // Set after the base class has started, so the flag is never true too soon.
        m_started.store(true);
        return started;
    }
    // Runs on the thread of the sender when the message is sent, which can be while Start is still
    // busy on another; hence the atomic flags.
    bool HandleMessage(ELThreadMessage& message) override
    {
        if (message.code == PROGRAM_EXIT && !m_started.load())
            exitBeforeStart.store(true);
        // A false would end the round of PROGRAM_EXIT at this loop, and the ones after it would go
        // unchecked.
        return true;
    }
    std::atomic<bool> exitBeforeStart{false};

private:
    std::atomic<bool> m_started{false};
};

// Builds the eight loops as slow ones and keeps their addresses; the main loop owns them.
class SlowStartFactory final : public MMLoopFactory
{
public:
    std::unique_ptr<ELThread> CreateLoop(Loop which, ELThread*, const MMLoopObjects&) override
    {
        auto loop = std::make_unique<SlowStartLoop>();
        loops[which] = loop.get();
        return loop;
    }
    unsigned InitStepCount(Loop) const override { return 1; }
    void SetQuoteMode(bool) override {}
    std::array<SlowStartLoop*, LOOP_COUNT> loops{};
};

// A SIGTERM at start-up has the entry send PROGRAM_EXIT while the main loop's
// thread is still starting the others: it waits for them.
TEST(MMLoopStart, ProgramExitSentDuringTheStartWaitsForTheLoops)
{
    SlowStartFactory factory;
    MMLoopObjects objects;
    MMLoop mmloop(objects, factory);
    ASSERT_TRUE(mmloop.Start());
    // Sent right behind Start, while the others are still in their 300 ms. Without the wait, the
    // first loop told would note the exit as too early.
    EXPECT_TRUE(mmloop.SendMessage(PROGRAM_EXIT, 0, nullptr));
    // Read while the main loop still exists, since it owns these loops. A loop that is never told,
    // like the client-database one, simply keeps its false.
    for (SlowStartLoop* loop : factory.loops)
        EXPECT_FALSE(loop->exitBeforeStart.load());
    mmloop.Stop();
}

} // namespace

} // namespace MMLoop_test
