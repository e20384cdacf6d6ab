/*
 * Moves each message to the loop that owns its code and runs the start-up chain on top of that
 * routing. HandleMessage passes a message to route, which looks the code up in ROUTES and either
 * forwards it or handles it in handleOwn. The chain runs from INIT_RUN through the system loop,
 * the interface loop and both quote loops to the window build, each finish message triggering the
 * next run message. Its progress lives in atomic flags, while the dialog pointer has its own
 * mutex, because sent messages are handled on the sender's thread.
 */
#include "MMLoop.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <list>

#include <QFileInfo>
#include <QProcess>
#include <QString>

#include "BlockPar.h"
#include "CodePage.h"
#include "DVWPluginHolder.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "MessageDataPool.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "SecurityID_t.h"
#include "StartupDialogAccess.h"

namespace {

constexpr std::string_view LogTag = "MMLoop";

using Loop = MMLoopFactory::Loop;

// One row of the routing table; both ends belong to the range, so a single code has first equal to
// last.
struct CodeRange
{
    int first;
    int last;
    MMLoop::Destination to;
};

// Every routed code by number; anything else is not routed.
constexpr CodeRange ROUTES[] = {
    {1, 2, MMLoop::TO_QUOTE},
    {3, 5, MMLoop::TO_GUI},
    {6, 9, MMLoop::TO_QUOTE},
    {257, 259, MMLoop::TO_QUOTE},
    {513, 514, MMLoop::TO_QUOTE},
    {515, 515, MMLoop::TO_BLOCK_OWNER},
    {517, 517, MMLoop::TO_QUOTE},
    {518, 519, MMLoop::TO_GUI},
    {769, 777, MMLoop::TO_QUOTE},
    {778, 784, MMLoop::TO_GUI},
    {1025, 1025, MMLoop::TO_QUOTE},
    {1026, 1026, MMLoop::TO_GUI_AND_EPIF},
    {1027, 1028, MMLoop::TO_QUOTE},
    {1029, 1030, MMLoop::TO_GUI},
    {1031, 1031, MMLoop::TO_QUOTE},
    {1032, 1032, MMLoop::TO_GUI},
    {1033, 1033, MMLoop::TO_QUOTE},
    {1034, 1034, MMLoop::TO_GUI},
    {1051, 1051, MMLoop::TO_QUOTE},
    {1052, 1052, MMLoop::TO_GUI},
    {1053, 1053, MMLoop::TO_QUOTE},
    {1054, 1054, MMLoop::TO_GUI},
    {1303, 1303, MMLoop::TO_GUI},
    {1306, 1308, MMLoop::TO_GUI},
    {1537, 1538, MMLoop::TO_SELF},
    {1539, 1539, MMLoop::TO_GUI},
    {1793, 1796, MMLoop::TO_SELF},
    {1798, 1798, MMLoop::TO_SELF},
    {1803, 1805, MMLoop::TO_SELF},
    {1806, 1806, MMLoop::TO_SELF},  // INIT_CANCEL ends the chain
    {1807, 1807, MMLoop::TO_QUOTE},
    {1810, 1810, MMLoop::TO_SELF},
    {1813, 1813, MMLoop::TO_SELF},
    {1841, 1842, MMLoop::TO_SELF},
    {1891, 1891, MMLoop::TO_SELF},
    {1892, 1892, MMLoop::TO_FUTURE_QUOTE},
    {1921, 1922, MMLoop::TO_SELF},
    {2561, 2561, MMLoop::TO_GUI},
    {2563, 2570, MMLoop::TO_GUI},
    {2817, 2818, MMLoop::TO_CLIENTDB},
    {3600, 3603, MMLoop::TO_EPIF},
    {3606, 3606, MMLoop::TO_EPIF},
    {3608, 3609, MMLoop::TO_EPIF},
    {3611, 3612, MMLoop::TO_EPIF},
    {3614, 3615, MMLoop::TO_EPIF},
    {3616, 3619, MMLoop::TO_GUI},
    {3620, 3653, MMLoop::TO_EPIF},
    {4353, 4357, MMLoop::TO_FUTURE_QUOTE},
    {4358, 4358, MMLoop::TO_GUI_AND_EPIF},
    {4359, 4359, MMLoop::TO_GUI},
    {4360, 4360, MMLoop::TO_FUTURE_QUOTE},
    {4361, 4361, MMLoop::TO_GUI},
    {4362, 4362, MMLoop::TO_FUTURE_QUOTE},
    {4363, 4363, MMLoop::TO_GUI},
    {4364, 4364, MMLoop::TO_FUTURE_QUOTE},
    {4365, 4365, MMLoop::TO_GUI},
    {4366, 4366, MMLoop::TO_FUTURE_QUOTE},
    {4367, 4367, MMLoop::TO_GUI},
    {4368, 4368, MMLoop::TO_FUTURE_QUOTE},
    {4369, 4369, MMLoop::TO_GUI},
    {4609, 4609, MMLoop::TO_SYSTEM},
    {4865, 4874, MMLoop::TO_STRADER},
    {5121, 5130, MMLoop::TO_FTRADER},
    {5132, 5137, MMLoop::TO_FTRADER},
};

// Compares each range with its predecessor: it must begin after the previous one ended and must
// not be reversed. RouteOf's binary search relies on this order.
constexpr bool routesAscending()
{
    for (std::size_t i = 1; i < std::size(ROUTES); ++i)
        if (ROUTES[i].first <= ROUTES[i - 1].last || ROUTES[i].first > ROUTES[i].last)
            return false;
    return true;
}
// A misplaced or overlapping row stops the build here instead of sending messages to the wrong
// loop at run time.
static_assert(routesAscending(), "route ranges must ascend without overlap");

// PROGRAM_EXIT tells these loops, in this order; the client-database loop is
// never told.
constexpr Loop EXIT_ORDER[] = {MMLoopFactory::STRADER_LOOP, MMLoopFactory::FTRADER_LOOP, MMLoopFactory::EPIF_LOOP,
                               MMLoopFactory::GUI_LOOP,     MMLoopFactory::QUOTE_LOOP,   MMLoopFactory::FUTURE_QUOTE_LOOP,
                               MMLoopFactory::SYSTEM_LOOP};
// Started in this order and stopped in the reverse one.
constexpr Loop START_ORDER[] = {MMLoopFactory::SYSTEM_LOOP, MMLoopFactory::QUOTE_LOOP, MMLoopFactory::FUTURE_QUOTE_LOOP,
                                MMLoopFactory::GUI_LOOP,    MMLoopFactory::EPIF_LOOP,  MMLoopFactory::STRADER_LOOP,
                                MMLoopFactory::FTRADER_LOOP};

// Step codes only advance the dialog's progress display; handleOwn answers them before its switch
// and isTracedCode logs them with the chain.
bool isStepCode(int code)
{
    switch (code) {
    case INIT_TRANSPORT_STEP:
    case INIT_CODELIST_STEP:
    case INIT_GUI_STEP:
    case INIT_SYSTEM_STEP:
    case INIT_BASEDBF_STEP:
    case INIT_ZHB_STEP:
    case INIT_FUTURE_TRANSPORT_STEP:
    case INIT_FUTURE_CODELIST_STEP:
    case INIT_EPIF_STEP:
        return true;
    default:
        return false;
    }
}

// What the message log of the whole-program tests holds: the start-up
// chain and the lost connections.
bool isTracedCode(int code)
{
    switch (code) {
    case INIT_FINISH_SYSTEM:
    case INIT_FINISH_GUI:
    case INIT_FINISH_QUOTE:
    case INIT_FINISH_FURQUOTE:
    case QUOTE_CONNECTION_ERROR:
    case QUOTE_FORMAT_ERROR:
    case QUOTE_RECONNECT:
    case FUR_QUOTE_CONNECTION_ERROR:
    case FUR_QUOTE_RECONNECT:
    case PROGRAM_CLOSE:
        return true;
    default:
        return isStepCode(code);
    }
}

} // namespace

// Finds the first range starting beyond the code and steps back to the only one that can contain
// it. For 3 the search stops at {6, 9}, and the range before it, {3, 5}, gives TO_GUI. For 516 it
// stops at 517, and {515, 515} ends too early, so the answer is TO_NONE.
MMLoop::Destination MMLoop::RouteOf(int code)
{
    const auto* end = std::end(ROUTES);
    const auto* it = std::upper_bound(std::begin(ROUTES), end, code,
                                      [](int c, const CodeRange& range) { return c < range.first; });
    // A code below the first range has no predecessor, and stepping back from the beginning would
    // leave the table.
    if (it == std::begin(ROUTES))
        return TO_NONE;
    --it;
    return code <= it->last ? it->to : TO_NONE;
}

MMLoop::MMLoop(const MMLoopObjects& objects, MMLoopFactory& factory)
    : m_objects(objects), m_factory(factory), m_dialog(objects.startupDialog)
{
    // An unset or empty variable leaves m_trace null, which turns tracing off; a file that cannot
    // be opened only costs a warning.
    if (const char* file = std::getenv("DV_TEST_MESSAGE_LOG"); file != nullptr && file[0] != '\0') {
        m_trace = std::fopen(file, "a");
        if (m_trace == nullptr)
            ELLOG_WARN("The message log " << file << " could not be opened");
    }
    for (int i = 0; i < MMLoopFactory::LOOP_COUNT; ++i) {
        // The loops receive this pointer while later slots of m_loops are still null, so a loop
        // must not send anything to the hub from its own constructor.
        m_loops[i] = factory.CreateLoop(static_cast<Loop>(i), this, m_objects);
        assert(m_loops[i]);
    }
}

MMLoop::~MMLoop()
{
    // Explicit resets give the reverse order of creation; the array's index is the Loop value, so
    // the last enumerator goes first. The trace file is closed after the loops are gone.
    for (int i = MMLoopFactory::LOOP_COUNT - 1; i >= 0; --i)
        m_loops[i].reset();
    if (m_trace != nullptr)
        std::fclose(m_trace);
}

unsigned MMLoop::GetTotalSteps() const
{
    // Read once, so that one total never mixes local and remote counts if another INIT_RUN changes
    // the flag meanwhile. The client-database loop and the two trader loops are not counted.
    const bool local = m_localHost.load();
    unsigned total = 0;
    for (MMLoopFactory::Loop which : {MMLoopFactory::SYSTEM_LOOP, MMLoopFactory::QUOTE_LOOP,
                                      MMLoopFactory::FUTURE_QUOTE_LOOP, MMLoopFactory::EPIF_LOOP,
                                      MMLoopFactory::GUI_LOOP})
        total += local ? m_factory.LocalInitStepCount(which) : m_factory.InitStepCount(which);
    return total;
}

void MMLoop::ClearStartupDialog()
{
    // Waits for a thread that is just using the dialog under the same lock; after the return the
    // caller may delete the dialog.
    std::lock_guard<std::mutex> lock(m_dialogMutex);
    m_dialog = nullptr;
}

bool MMLoop::Start()
{
    // Set before the thread exists, so a message sent while the loops are starting already waits
    // in awaitLoopsStarted.
    m_startCalled.store(true);
    if (ELThread::Start())
        return true;
    // Without a running thread m_loopsStarted would never become true. Clearing the flag under no
    // lock but notifying under it lets senders already waiting see the failed start and go on.
    m_startCalled.store(false);
    std::lock_guard<std::mutex> lock(m_startMutex);
    m_startedCondition.notify_all();
    return false;
}

void MMLoop::Run()
{
    {
        // The thread id must be known before the first loop starts, since awaitLoopsStarted uses
        // it to let this thread's own messages through.
        std::lock_guard<std::mutex> lock(m_startMutex);
        m_runThread = std::this_thread::get_id();
    }
    for (Loop loop : START_ORDER)
        m_loops[loop]->Start();
    {
        // Set under the mutex so that a sender between testing the condition and going to sleep
        // cannot miss the notification.
        std::lock_guard<std::mutex> lock(m_startMutex);
        m_loopsStarted = true;
    }
    m_startedCondition.notify_all();
    // Posted messages are pumped only from here on, after all seven loops were started; that is
    // why only sent ones need to wait.
    ProcessMessages();
    for (auto it = std::rbegin(START_ORDER); it != std::rend(START_ORDER); ++it)
        m_loops[*it]->Stop();
    ELThread::Run();
}

// Keeps the mode of the message: a sent one returns the owner's answer, a posted one returns true,
// which says only that it was queued.
bool MMLoop::forward(Loop to, int code, int value, void* data, bool sync)
{
    if (sync)
        return m_loops[to]->SendMessage(code, value, data);
    m_loops[to]->PostMessage(code, value, data);
    return true;
}

bool MMLoop::forward(Loop to, const ELThreadMessage& message)
{
    return forward(to, message.code, message.value, message.data, message.sync);
}

// Holds a sender back until the loops run. It returns at once when Start was not called, or when
// the caller is the thread that is starting the loops, which would otherwise wait for itself.
void MMLoop::awaitLoopsStarted()
{
    if (!m_startCalled.load())
        return;
    std::unique_lock<std::mutex> lock(m_startMutex);
    // The loops' own start may send to this loop on its thread.
    if (m_runThread == std::this_thread::get_id())
        return;
    // The second condition ends the wait when Start failed; the message is then routed although no
    // loop was started.
    m_startedCondition.wait(lock, [this] { return m_loopsStarted || !m_startCalled.load(); });
}

bool MMLoop::HandleMessage(ELThreadMessage& message)
{
    if (message.sync)
        awaitLoopsStarted();
    // This one code is kept out of the debug log; it is still routed like the others.
    if (message.code != FUR_FILLER_RT_NOTIFY)
        ELLOG_DEBUG("Deal message " << MessageName(static_cast<unsigned>(message.code)));
    if (m_trace == nullptr || !isTracedCode(message.code))
        return route(message);
    // A sent message gets two lines, one before routing and one with the answer. Messages sent on
    // from inside route write their lines between these two, so the log shows the nesting of the
    // chain.
    const std::string name = MessageName(static_cast<unsigned>(message.code));
    trace(name + '\t' + std::to_string(message.value) + (message.sync ? "\tsent" : "\tposted"));
    const bool result = route(message);
    if (message.sync)
        trace(name + "\tanswer\t" + (result ? "1" : "0"));
    return result;
}

void MMLoop::trace(const std::string& line)
{
    // Senders on several threads share the file; the lock keeps each line whole and the flush
    // makes it readable at once.
    std::lock_guard<std::mutex> lock(m_traceMutex);
    std::fputs((line + '\n').c_str(), m_trace);
    std::fflush(m_trace);
}

// The result is the owner's answer for a sent message. Payloads of forwarded codes travel on with
// the message, while those handled here or not routed are given back to their pool.
bool MMLoop::route(ELThreadMessage& message)
{
    switch (RouteOf(message.code)) {
    case TO_QUOTE:
        return forward(MMLoopFactory::QUOTE_LOOP, message);
    case TO_FUTURE_QUOTE:
        return forward(MMLoopFactory::FUTURE_QUOTE_LOOP, message);
    case TO_BLOCK_OWNER: {
        const auto* par = static_cast<const BlockPar*>(message.data);
        // A missing payload counts as stock. Kind 0xFF20 goes to the stock quote loop, 0xFF21 and
        // above to the futures one.
        const bool futures = par != nullptr && par->blockKind >= FUTURES_BLOCK_KIND;
        return forward(futures ? MMLoopFactory::FUTURE_QUOTE_LOOP : MMLoopFactory::QUOTE_LOOP, message);
    }
    case TO_GUI:
        return forward(MMLoopFactory::GUI_LOOP, message);
    case TO_GUI_AND_EPIF:
        return notifyRealTime(message);
    case TO_CLIENTDB:
        return forward(MMLoopFactory::CLIENTDB_LOOP, message);
    case TO_EPIF:
        return forward(MMLoopFactory::EPIF_LOOP, message);
    case TO_SYSTEM:
        return forward(MMLoopFactory::SYSTEM_LOOP, message);
    case TO_STRADER:
        return forward(MMLoopFactory::STRADER_LOOP, message);
    case TO_FTRADER:
        return forward(MMLoopFactory::FTRADER_LOOP, message);
    case TO_SELF: {
        const bool result = handleOwn(message);
        // The chain's own codes carry none; a stray payload still goes home.
        MessageDataPools::GiveBack(message.data);
        return result;
    }
    case TO_NONE:
        break;
    }
    // An unrouted message has no owner to return its payload, so it is returned here and the
    // answer is true.
    MessageDataPools::GiveBack(message.data);
    return true;
}

// Two loops receive the notification and each needs a list of its own: the GUI loop gets the
// original, the interface loop a pooled copy.
bool MMLoop::notifyRealTime(const ELThreadMessage& message)
{
    using IdList = std::list<SecurityID_t>;
    MessageDataPool<IdList>& pool = PayloadPool<IdList>();
    IdList* copy = pool.Acquire();
    // A pooled list may still hold ids from earlier use; cleared, it stands for an empty
    // notification when the message has no payload. The copy is filled before the first forward,
    // because the original is no longer this method's to read afterwards.
    copy->clear();
    if (message.data != nullptr)
        *copy = *static_cast<const IdList*>(message.data);
    if (!message.sync) {
        forward(MMLoopFactory::GUI_LOOP, message);
        forward(MMLoopFactory::EPIF_LOOP, message.code, message.value, copy, false);
        return true;
    }
    if (!forward(MMLoopFactory::GUI_LOOP, message)) {
        // The GUI loop refused, so the interface loop is not asked and the copy has to go back to
        // the pool here.
        pool.Release(copy);
        return false;
    }
    return forward(MMLoopFactory::EPIF_LOOP, message.code, message.value, copy, true);
}

// A snapshot only: the dialog may be cleared right after the lock is released, so code that uses
// the pointer must test it again under the lock.
bool MMLoop::dialogSet() const
{
    std::lock_guard<std::mutex> lock(m_dialogMutex);
    return m_dialog != nullptr;
}

void MMLoop::failStartup(int32_t state)
{
    // The state is stored before the dialog is told to hide, because the entry reads it once the
    // dialog has closed. Forgetting the dialog makes the first failure final: a second one finds
    // null and leaves the state alone.
    std::lock_guard<std::mutex> lock(m_dialogMutex);
    if (m_dialog == nullptr || !m_dialog->IsDialogVisible())
        return;
    m_state.store(state);
    m_dialog->EmitDiaHide();
    m_dialog = nullptr;
}

bool MMLoop::handleOwn(const ELThreadMessage& message)
{
    // The answer is true even without a dialog, so a loop can report steps after start-up has
    // ended.
    if (isStepCode(message.code)) {
        std::lock_guard<std::mutex> lock(m_dialogMutex);
        if (m_dialog != nullptr)
            m_dialog->EmitStepIncrease();
        return true;
    }
    switch (message.code) {
    case INIT_RUN: {
        // Bit 0 of the value selects the local server and bit 1 the automatic fill: 3 sets both, 2
        // only the fill. The server flag is stored before GetTotalSteps reads it.
        const bool localHost = (message.value & 1) != 0;
        m_localHost.store(localHost);
        m_autoFillK.store((message.value & 2) != 0);
        {
            std::lock_guard<std::mutex> lock(m_dialogMutex);
            if (m_dialog != nullptr)
                m_dialog->EmitSetTotalStep(GetTotalSteps());
        }
        g_GlobalConfig.SetLocalHost(localHost);
        // The system loop's value is the inverse of the flag, 0 for local and 1 otherwise. The
        // dialog lock is already released here: a sent message may bring step codes back on this
        // same thread, and the mutex is not recursive.
        return forward(MMLoopFactory::SYSTEM_LOOP, INIT_RUN_SYSTEM, localHost ? 0 : 1, nullptr, message.sync);
    }
    case INIT_CANCEL:
        // The dialog is going away: nothing of the chain may reach it, and
        // no window build follows.
        ClearStartupDialog();
        return true;
    case INIT_FINISH_SYSTEM:
        return forward(MMLoopFactory::EPIF_LOOP, INIT_RUN_EPIF, 0, nullptr, message.sync);
    case INIT_FINISH_EPIF:
        if (message.value == 0) {
            ELLOG_ERROR("Create export interface failed!");
            failStartup(STATE_EPIF_ERROR);
            return false;
        }
        // The mode has to reach the quote loop before INIT_RUN_QUOTE does.
        m_factory.SetQuoteMode(m_localHost.load());
        // Results of an earlier run are wiped before either quote loop is started, since an answer
        // may arrive while the second one is still being asked.
        m_quoteOk.store(false);
        m_furQuoteOk.store(false);
        m_quoteFinished.store(false);
        m_furQuoteFinished.store(false);
        m_guiRunSent.store(false);
        // When sent, the futures loop is started only if the stock loop answered true; when
        // posted, both are started and their results arrive as finish messages.
        if (message.sync)
            return forward(MMLoopFactory::QUOTE_LOOP, INIT_RUN_QUOTE, 0, nullptr, true) &&
                   forward(MMLoopFactory::FUTURE_QUOTE_LOOP, INIT_RUN_FURQUOTE, 0, nullptr, true);
        forward(MMLoopFactory::QUOTE_LOOP, INIT_RUN_QUOTE, 0, nullptr, false);
        forward(MMLoopFactory::FUTURE_QUOTE_LOOP, INIT_RUN_FURQUOTE, 0, nullptr, false);
        return true;
    case INIT_FINISH_QUOTE:
        return finishQuote(message, false);
    case INIT_FINISH_FURQUOTE:
        return finishQuote(message, true);
    case INIT_FINISH_GUI: {
        // The build's result is returned in every case, even when no dialog is left or the chain
        // did not request this build.
        const bool ok = message.value != 0;
        std::lock_guard<std::mutex> lock(m_dialogMutex);
        // Only the build this chain asked for decides the state.
        if (m_dialog != nullptr && m_guiRunSent.load()) {
            m_state.store(ok ? STATE_READY : STATE_GUI_ERROR);
            m_dialog->EmitDiaHide();
            m_dialog = nullptr;
        }
        return ok;
    }
    case PROGRAM_EXIT:
        return programExit();
    case PROGRAM_RESTART:
        return restartProgram();
    default:
        return true;
    }
}

// Called once for each quote loop, in either order and possibly on two threads; the call that
// finds both results good asks for the window build.
bool MMLoop::finishQuote(const ELThreadMessage& message, bool futures)
{
    const bool ok = message.value != 0;
    // The result before the flag, so whoever sees both flags sees both results.
    (futures ? m_furQuoteOk : m_quoteOk).store(ok);
    (futures ? m_furQuoteFinished : m_quoteFinished).store(true);
    // One failed connection ends start-up without waiting for the other loop; as its result stays
    // false, a later success there cannot trigger the build.
    if (!ok) {
        ELLOG_INFO("Connection error!");
        failStartup(STATE_NETWORK_ERROR);
        return false;
    }
    if (!(m_quoteFinished.load() && m_furQuoteFinished.load() && m_quoteOk.load() && m_furQuoteOk.load()))
        return true;
    // The exchange lets a single caller through when both threads get this far. The dialog is
    // tested first, so the flag stays clear after a cancelled start-up, and it is set before the
    // send because INIT_FINISH_GUI checks it.
    if (!dialogSet() || m_guiRunSent.exchange(true))
        return true;
    return forward(MMLoopFactory::GUI_LOOP, INIT_RUN_GUI, 0, nullptr, message.sync);
}

bool MMLoop::restartProgram()
{
    // True only once the program is started: a start that failed is no
    // restart, and the asker must not go on as if it were.
    const std::wstring program = m_objects.appDir + L"/Drovane";
    const QString path = QString::fromStdWString(program);
    if (QProcess::startDetached(path, {}))
        return true;
    // QProcess does not say why a detached start failed.
    const QFileInfo file(path);
    // The folder test precedes the executable test, as a folder usually carries the execute
    // permission too and would otherwise be reported as a failed process start.
    const char* why = !file.exists()        ? "no such file"
                      : file.isDir()        ? "a folder, not a program"
                      : !file.isExecutable() ? "not executable"
                                             : "the process could not be started";
    ELLOG_ERROR("Restart of " << CodePage::WideToGBK(program) << " failed: " << why);
    return false;
}

bool MMLoop::programExit()
{
    // Plugins are unloaded while the loops have not yet been told to exit; without a holder this
    // step is skipped.
    if (DVWPluginHolder* plugins = g_GlobalConfig.GetPluginHolder())
        plugins->UnloadAllPlugins();
    for (Loop loop : EXIT_ORDER) {
        // Always sent, even if PROGRAM_EXIT itself was posted, so each loop has answered before
        // the next is told. The first false ends the walk and becomes the answer, leaving the
        // remaining loops untold.
        if (!m_loops[loop]->SendMessage(PROGRAM_EXIT, 0, nullptr))
            return false;
    }
    return true;
}
