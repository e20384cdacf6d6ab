// The GUI loop over a recording window: one window call per code with the
// right market, the ready rule, payloads always back, the start-up build,
// PROGRAM_EXIT deleting the window on the GUI thread, and eight threads
// posting and sending while the window goes away.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include <QCoreApplication>

#include "DVGUIMLoop.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"
#include "RecordingWindow.h"
#include "StockPayloadPools.h"
#include "TestSupport.h"

namespace DVGUIMLoop_test {

using namespace GUILoopTest;

namespace {

// Upper bound for a wait, not a delay: a poll ends as soon as its condition holds, so only a
// failing run spends the ten seconds.
constexpr int WAIT_MS = 10000;

MessageDataPool<AppendLogRequest>& logPool()
{
    static MessageDataPool<AppendLogRequest> pool;
    return pool;
}
MessageDataPool<AdviceRequest>& advicePool()
{
    static MessageDataPool<AdviceRequest> pool;
    return pool;
}

// Sums the objects out on loan over the seven pools makePayload draws from. A new Payload kind
// needs its pool added here as well, or a payload of that kind that never comes back goes
// unnoticed in TearDown.
std::size_t poolsInUse()
{
    return PayloadPool<SecurityID_t>().InUse() + PayloadPool<std::list<SecurityID_t>>().InUse() +
           PayloadPool<std::wstring>().InUse() + F10ItemRequestPool().InUse() + RepositoryDownloadStepPool().InUse() +
           logPool().InUse() + advicePool().InUse();
}

// WORD differs from the other kinds: it is a number carried in the pointer itself, so it belongs
// to no pool and must not be dereferenced or released.
enum Payload { NONE, LIST, ID, TEXT, STEP, F10, LOG, ADVICE, WORD };

// Takes a fresh object from its pool and fills it with the values that the call strings in ROWS
// spell out. The caller hands the pointer straight to SendMessage or PostMessage and never
// releases it; giving it back is the loop's duty, even for a refused message or one the window
// does not get to see.
void* makePayload(Payload kind)
{
    switch (kind) {
    case NONE:
        return nullptr;
    case LIST: {
        auto* ids = PayloadPool<std::list<SecurityID_t>>().Acquire();
        *ids = {SecurityID_t(2, "600000"), SecurityID_t(1, "000001")};
        return ids;
    }
    case ID: {
        auto* id = PayloadPool<SecurityID_t>().Acquire();
        *id = SecurityID_t(2, "999999");
        return id;
    }
    case TEXT: {
        auto* t = PayloadPool<std::wstring>().Acquire();
        *t = L"hello";
        return t;
    }
    case STEP: {
        auto* step = RepositoryDownloadStepPool().Acquire();
        *step = RepositoryDownloadStep_t{3, 20240301, 20240307};
        return step;
    }
    case F10: {
        auto* request = F10ItemRequestPool().Acquire();
        request->id = SecurityID_t(1, "000002");
        return request;
    }
    case LOG: {
        auto* record = logPool().Acquire();
        *record = AppendLogRequest{L"page", L"line"};
        return record;
    }
    case ADVICE: {
        auto* advice = advicePool().Acquire();
        *advice = AdviceRequest{L"to", L"title", L"body"};
        return advice;
    }
    case WORD:
        // Packs three numbers into one word: 5 in the low 15 bits, 7 from bit 15 up and 1 at bit
        // 30, together 1073971205. The row for AIMLOOP_EPIF_GET_IDKB sends it with value 9 and
        // expects them unpacked as EmitKBSelID 9 7 5 1.
        return reinterpret_cast<void*>(static_cast<uintptr_t>((1u << 30) | (7u << 15) | 5u));
    }
    return nullptr;
}

struct Row
{
    int code;
    int value;
    Payload payload;
    bool needsReady;
    const char* call;  // the one window call, or "" for none
};

// Drives four of the tests, so a new row is at once sent, posted, refused after the exit and used
// under stress. The first number in a call string is often the market: 0 for the plain code, 1 for
// its FUR twin; in other rows it is the message's value, such as 40 in SetKTotalStep 40.
// QUOTE_K_MODE has two rows because value 1 must arrive as 1 and value 2 as 0. PROGRAM_EXIT must
// stay out of the table: it deletes the window, and two of the tests keep theirs on the stack.
const Row ROWS[] = {
    {PROGRAM_CLOSE, 0, NONE, true, "CloseProgram 0"},
    {QUOTE_CONNECTION_ERROR, 0, NONE, true, "EmitConnectionError 0"},
    {QUOTE_FORMAT_ERROR, 0, NONE, true, "EmitConnectionError 0"},
    {FUR_QUOTE_CONNECTION_ERROR, 0, NONE, true, "EmitConnectionError 1"},
    {QUOTE_K_MODE, 1, NONE, false, "SetKMode 1"},
    {QUOTE_K_MODE, 2, NONE, false, "SetKMode 0"},
    {BLOCK_CUR_LIST, 0, LIST, true, "SetCurrentBlockList 0 2:600000,1:000001,"},
    {BLOCK_CUR_LIST_FUR, 0, LIST, true, "SetCurrentBlockList 1 2:600000,1:000001,"},
    {REPOSITORY_K_TOTALSTEP, 40, NONE, false, "SetKTotalStep 40"},
    {REPOSITORY_K_OPSTEP, 41, NONE, false, "SetKOpStep 41"},
    {REPOSITORY_TSP_STEP, 42, NONE, false, "SetTSPStep 42"},
    {REPOSITORY_K_CURSTEP, 0, STEP, false, "KDownloadStep 3 20240301"},
    {REPOSITORY_TSP_CURSTEP, 0, NONE, false, "TSPDownloadStep 0"},
    {REPOSITORY_K_RESULT, 6, NONE, false, "KDownloadResult 6"},
    {REPOSITORY_TSP_RESULT, 1, NONE, false, "TSPDownloadResult 1"},
    {FILLER_RT_NOTIFY, 0, LIST, true, "RTNotify 0 2:600000,1:000001,"},
    {FUR_FILLER_RT_NOTIFY, 0, LIST, true, "RTNotify 1 2:600000,1:000001,"},
    {FILLER_F10_LIST_NOTIFY, 0, ID, true, "F10ListNotify 0 2:999999"},
    {FUR_FILLER_F10_NOTIFY, 0, ID, true, "F10ListNotify 1 2:999999"},
    {FILLER_F10_ITEM_NOTIFY, 0, F10, true, "F10ItemNotify 0 1:000002"},
    {FILLER_K_NOTIFY, 0, ID, true, "KNotify 0 2:999999"},
    {FUR_FILLER_K_NOTIFY, 0, ID, true, "KNotify 1 2:999999"},
    {FILLER_TSPPACKAGE_NOTIFY, 0, ID, true, "TSPNotify 0 2:999999"},
    {FUR_FILLER_TSP_NOTIFY, 0, ID, true, "TSPNotify 1 2:999999"},
    {FILLER_HISTSP_NOTIFY, 0, ID, true, "FreshHisTSP 0 2:999999"},
    {FUR_FILLER_HISTSP_NOTIFY, 0, ID, true, "FreshHisTSP 1 2:999999"},
    {FILLER_TDP_NOTIFY, 0, ID, true, "TDPNotify 0 2:999999"},
    {FUR_FILLER_TDP_NOTIFY, 0, ID, true, "TDPNotify 1 2:999999"},
    {DVGUIMLOOP_GET_ADLOG_STREAM, 0, NONE, false, "ADLogStream 0"},
    {DVGUIMLOOP_SET_SHOWPAGE, 4, ID, true, "SetShowPage 4 2:999999"},
    {DVGUIMLOOP_SET_HISTSP, 20240306, ID, true, "SetHisTSP 20240306 2:999999"},
    {DVGUIMLOOP_NOTICE, 0, TEXT, true, "Notice 0 hello"},
    {DVGUIMLOOP_SET_WEBPAGE, 0, TEXT, true, "NewWebPage 0 hello"},
    {DVGUIMLOOP_GUILOG, 0, LOG, true, "AppendLog 0 page|line"},
    {DVGUIMLOOP_UPDATE_SEDFBLOCK, 1, TEXT, true, "ResetSdefBlock 1 hello"},
    {DVGUIMLOOP_SEND_ADVICE, 0, ADVICE, true, "SendAdvice 0 to|title|body"},
    {DVGUIMLOOP_PLAY_SOUND, 0, TEXT, true, "PlaySound 0 hello"},
    {AIMLOOP_EPIF_GET_IDKB, 9, WORD, true, "EmitKBSelID 9 7 5 1"},
    // Routed here but not the window's business.
    {MODEL_NOTIFIER_MATCH, 0, ID, false, ""},
    {MODEL_ENG_START_RESULT, 0, TEXT, false, ""},
    {MODEL_CREATE_INDI_RESULT, 0, LIST, false, ""},
    {MODEL_CALONCE_DONE, 0, NONE, false, ""},
    {AIMLOOP_EPIF_GET_GCONF, 0, ID, false, ""},
    {AIMLOOP_EPIF_ADD_MONITOR, 0, LIST, false, ""},
    {AIMLOOP_EPIF_DEL_MONITOR, 0, LIST, false, ""},
};

bool pollUntil(const std::function<bool()>& done)
{
    return TestSupport::PollUntil(done, WAIT_MS);
}

class DVGUIMLoopTest : public ::testing::Test
{
protected:
    // The pools outlive a single test, so the count at the start is the reference instead of zero;
    // an object leaked by an earlier test does not fail this one.
    void SetUp() override { m_poolsAtStart = poolsInUse(); }
    void TearDown() override { EXPECT_EQ(poolsInUse(), m_poolsAtStart) << "a payload was not given back"; }

    std::size_t m_poolsAtStart = 0;
};

// Each code sent and posted, before and after the window is ready.
TEST_F(DVGUIMLoopTest, EachCodeCallsTheWindowOnceWhenItMay)
{
    for (const Row& row : ROWS) {
        for (bool sync : {true, false}) {
            SCOPED_TRACE(MessageName(static_cast<unsigned>(row.code)) + (sync ? " sent" : " posted"));
            RecordingLoop main;
            RecordingWindow window;
            DVGUIMLoop loop(&main, &window);
            // Sent messages are handled inside SendMessage on the calling thread, so the sent half
            // runs without starting either loop; only posted ones need the loop's own thread.
            if (!sync) {
                ASSERT_TRUE(loop.Start());
                ASSERT_TRUE(main.Start());
            }
            const std::string expected = row.call;
            for (bool ready : {false, true}) {
                SCOPED_TRACE(ready ? "ready" : "not ready");
                window.SetReady(ready);
                window.Clear();
                const std::size_t before = window.CallCount();
                if (sync) {
                    EXPECT_TRUE(loop.SendMessage(row.code, row.value, makePayload(row.payload)));
                }
                if (!sync) {
                    loop.PostMessage(row.code, row.value, makePayload(row.payload));
                    // A marker behind it: once it is handled, so is the message.
                    loop.PostMessage(REPOSITORY_K_TOTALSTEP, -77, nullptr);
                    // The marker's code reaches the window even before it is ready, so it ends the
                    // wait in both passes. Its value -77 occurs in no row, which keeps it apart
                    // from the row that itself calls SetKTotalStep with 40.
                    ASSERT_TRUE(pollUntil([&] {
                        const std::vector<std::string> calls = window.Calls();
                        return window.CallCount() > before && !calls.empty() && calls.back() == "SetKTotalStep -77";
                    }));
                }
                std::vector<std::string> calls = window.Calls();
                if (!sync) {
                    calls.pop_back();
                }
                const bool acts = !expected.empty() && (ready || !row.needsReady);
                if (acts) {
                    ASSERT_EQ(calls.size(), 1u);
                    EXPECT_EQ(calls[0], expected);
                } else {
                    // The message is evaluated only when the check fails, that is when there is a
                    // first call; calling front() on the empty list of a passing run would be
                    // undefined.
                    EXPECT_TRUE(calls.empty()) << calls.front();
                }
            }
            loop.Stop();
            // This code is answered with a message to the main loop as well as a window call. One
            // answer comes from each ready pass, hence two, and it travels as the request did:
            // sent for a sent request, posted for a posted one.
            if (row.code == DVGUIMLOOP_GET_ADLOG_STREAM) {
                ASSERT_TRUE(main.WaitCount(DVGUIMLOOP_SET_ADLOG_STREAM, 2, WAIT_MS));
                const std::vector<RecordedMessage> answers = main.Of(DVGUIMLOOP_SET_ADLOG_STREAM);
                ASSERT_EQ(answers.size(), 2u);
                for (const RecordedMessage& answer : answers) {
                    EXPECT_EQ(answer.sync, sync);
                    EXPECT_EQ(answer.address, nullptr);
                }
            }
            EXPECT_EQ(poolsInUse(), m_poolsAtStart);
        }
    }
}

// Before the window is ready only the K mode, the interface log stream and
// the repository's download progress reach it: the download runs while the
// window is still being built, so its progress must not be dropped. Taken
// from what the loop does, not from the table's column.
TEST_F(DVGUIMLoopTest, BeforeTheWindowIsReadyOnlyKModeLogStreamAndDownloadProgressAct)
{
    const std::set<int> expected = {QUOTE_K_MODE,          REPOSITORY_K_TOTALSTEP, REPOSITORY_K_OPSTEP,
                                    REPOSITORY_TSP_STEP,   REPOSITORY_K_CURSTEP,   REPOSITORY_TSP_CURSTEP,
                                    REPOSITORY_K_RESULT,   REPOSITORY_TSP_RESULT,  DVGUIMLOOP_GET_ADLOG_STREAM};
    std::set<int> acting;
    RecordingLoop main;
    RecordingWindow window;
    DVGUIMLoop loop(&main, &window);
    window.SetReady(false);
    for (const Row& row : ROWS) {
        const std::size_t before = window.CallCount();
        EXPECT_TRUE(loop.SendMessage(row.code, row.value, makePayload(row.payload)));
        if (window.CallCount() > before)
            acting.insert(row.code);
    }
    EXPECT_EQ(acting, expected);
}

TEST_F(DVGUIMLoopTest, TheWindowsBuildReportsOnceAndIsForgotten)
{
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        RecordingLoop main;
        ASSERT_TRUE(main.Start());
        RecordingWindow window;
        DVGUIMLoop loop(&main, &window);
        EXPECT_EQ(loop.GetStepCount(), 7u);
        EXPECT_TRUE(loop.SendMessage(INIT_RUN_GUI, 0, nullptr));
        EXPECT_EQ(window.Calls(), std::vector<std::string>{"EmitInitial 0"});
        // The build's end is signalled from a thread other than the test's. The join makes sure
        // that report has been made before the second one is fired below.
        std::thread gui([&] { window.FireInitFinished(ok); });
        gui.join();
        window.FireInitFinished(!ok);  // disconnected: nothing more
        main.PostMessage(INIT_GUI_STEP, 0, nullptr);  // behind anything posted before
        ASSERT_TRUE(main.WaitCount(INIT_GUI_STEP, 1, WAIT_MS));
        const std::vector<RecordedMessage> finished = main.Of(INIT_FINISH_GUI);
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].value, ok ? 1 : 0);
        EXPECT_FALSE(finished[0].sync);
        EXPECT_FALSE(finished[0].hadData);
    }
    // A loop destroyed while the build runs leaves no callback behind.
    RecordingLoop main;
    RecordingWindow window;
    {
        DVGUIMLoop loop(&main, &window);
        EXPECT_TRUE(loop.SendMessage(INIT_RUN_GUI, 0, nullptr));
    }
    window.FireInitFinished(true);
    EXPECT_EQ(main.Count(INIT_FINISH_GUI), 0u);
}

TEST_F(DVGUIMLoopTest, ProgramExitDeletesTheWindowAndRefusesWhatFollows)
{
    RecordingLoop main;
    WindowFate fate;
    // Allocated with new because PROGRAM_EXIT makes the loop delete it. The fate object is
    // declared before it and outlives it, so what happened to the window can still be read
    // afterwards.
    auto* window = new RecordingWindow(&fate);
    window->SetReady(true);
    DVGUIMLoop loop(&main, window);
    ASSERT_TRUE(loop.Start());
    EXPECT_TRUE(loop.SendMessage(INIT_RUN_GUI, 0, nullptr));
    // SendMessage returns only after the message is handled, so the deletion can be checked on the
    // next line without waiting, and it happens on the thread that sent it although the loop's own
    // thread runs.
    EXPECT_TRUE(loop.SendMessage(PROGRAM_EXIT, 0, nullptr));
    EXPECT_TRUE(fate.deleted.load());
    {
        std::lock_guard<std::mutex> lock(fate.mutex);
        EXPECT_EQ(fate.deletedOn, std::this_thread::get_id());
    }
    EXPECT_FALSE(loop.TEST_HasWindow());
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.code);
        // A refused send answers false but still has to take the payload off the caller's hands;
        // TearDown counts those of both calls in this loop.
        EXPECT_FALSE(loop.SendMessage(row.code, row.value, makePayload(row.payload)));
        loop.PostMessage(row.code, row.value, makePayload(row.payload));
    }
    loop.Stop();
    EXPECT_FALSE(fate.calledAfterDeath.load());
    EXPECT_EQ(main.Count(INIT_FINISH_GUI), 0u);
}

// Posted from elsewhere, the window still dies on the application's thread.
TEST_F(DVGUIMLoopTest, APostedExitDeletesTheWindowOnTheGUIThread)
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // are declared before it.
    int argc = 1;
    char name[] = "DVGUIMLoop_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    RecordingLoop main;
    WindowFate fate;
    DVGUIMLoop loop(&main, new RecordingWindow(&fate));
    ASSERT_TRUE(loop.Start());
    loop.PostMessage(PROGRAM_EXIT, 0, nullptr);
    ASSERT_TRUE(pollUntil([&] {
        // The loop's thread does not delete the window itself; the deletion waits for this
        // thread's events, and without processEvents here the poll would run into its limit.
        QCoreApplication::processEvents();
        return fate.deleted.load();
    }));
    std::lock_guard<std::mutex> lock(fate.mutex);
    EXPECT_EQ(fate.deletedOn, std::this_thread::get_id());
    loop.Stop();
}

// Eight threads post and send every code with its payload while the loop
// runs; PROGRAM_EXIT arrives halfway. The window is never called after it
// died, and every payload is back once the loop has stopped. Ten seconds
// under ThreadSanitizer with DV_GUIMLOOP_STRESS_SECONDS=10.
TEST_F(DVGUIMLoopTest, EightThreadsWhileTheWindowGoesAway)
{
    const char* env = std::getenv("DV_GUIMLOOP_STRESS_SECONDS");
    // A text that is not a number or a value below one is raised to one second. The time is spent
    // in two halves of 500 ms per second, so 10 gives five seconds before the exit and five after
    // it.
    const int seconds = env != nullptr ? std::max(1, std::atoi(env)) : 1;
    RecordingLoop main;
    main.Start();
    WindowFate fate;
    auto* window = new RecordingWindow(&fate);
    window->CountOnly(true);
    window->SetReady(true);
    DVGUIMLoop loop(&main, window);
    ASSERT_TRUE(loop.Start());
    std::atomic<bool> stop{false};
    std::atomic<long> refusedAfterExit{0};
    std::atomic<bool> exiting{false};  // set before PROGRAM_EXIT is sent
    std::atomic<bool> exited{false};   // set once it returned
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            while (!stop.load()) {
                const Row& row = ROWS[random() % std::size(ROWS)];
                if (row.code == PROGRAM_CLOSE)
                    continue;
                if (random() % 2 == 0) {
                    // Read before the send: only a refusal of a message begun after PROGRAM_EXIT
                    // had returned is counted. Read afterwards, the flag could also cover a
                    // message that raced with the exit.
                    const bool wasExited = exited.load();
                    const bool answer = loop.SendMessage(row.code, row.value, makePayload(row.payload));
                    if (wasExited && !answer)
                        refusedAfterExit.fetch_add(1);
                    // Before the exit a send must succeed. Since exiting is set ahead of
                    // PROGRAM_EXIT and read here after the refusal, a refusal caused by the exit
                    // always finds it true.
                    EXPECT_TRUE(answer || exiting.load());
                } else {
                    loop.PostMessage(row.code, row.value, makePayload(row.payload));
                    if (loop.TEST_QueueLength() > 500)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500 * seconds));
    exiting = true;
    EXPECT_TRUE(loop.SendMessage(PROGRAM_EXIT, 0, nullptr));
    exited = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500 * seconds));
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    // Stopped after the senders have joined, so nothing is posted behind it, and before the main
    // loop, to which it sends answers such as the log stream's.
    loop.Stop();
    main.Stop();
    EXPECT_TRUE(fate.deleted.load());
    EXPECT_FALSE(fate.calledAfterDeath.load());
    // Shows that senders really ran into the closed loop; without a refusal the second half would
    // have proved nothing.
    EXPECT_GT(refusedAfterExit.load(), 0);
}

} // namespace

} // namespace DVGUIMLoop_test
