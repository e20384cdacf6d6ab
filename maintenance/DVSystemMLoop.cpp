/*
 * Handles the messages of the start-up and maintenance services, one at a time. INIT_RUN_SYSTEM
 * leads to runSystem, which starts a crash report if a dump waits, posts steps 1 and 2 itself and
 * then starts the time and pinyin services. Their answers arrive as slots that post steps 3 and 4
 * and the finish to the main loop. Slots and loop share one gate, whose mutex and closed flag
 * decide whether a late answer may still post. PROGRAM_EXIT and the destructor close that gate
 * before they end the report.
 */
#include "DVSystemMLoop.h"

#include <cstdlib>
#include <ctime>
#include <utility>

#include <sys/stat.h>

#include "AppPathConstants.h"
#include "DVUpdateChecker.h"
#include "ELNtp.h"
#include "FileSystem.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "MessageDataPool.h"
#include "ModuleConstants.h"
#include "PinyinTable.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVSystemMLoop";

// Anything but a folder in the dump's place is the report's to judge, a
// link included (it keeps it and says why).
bool dumpWaits(const std::wstring& path)
{
    struct stat status {};
    return ::lstat(FileSystem::nativePath(path).c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

} // namespace

DVSystemMLoop::DVSystemMLoop(PinyinTable* pinyin, DVUpdateChecker* updateChecker, ELThread* mainLoop)
    : m_mainLoop(mainLoop), m_pinyin(pinyin), m_updateChecker(updateChecker),
      m_gate(std::make_shared<SlotGate>(mainLoop))
{
    serializeHandler();
}

DVSystemMLoop::~DVSystemMLoop()
{
    // Closing the gate first keeps a service that answers during the join below from posting to
    // the main loop.
    disconnectSlots();
    endReport();
}

void DVSystemMLoop::SetCrashReport(CrashReportSettings settings, std::wstring user)
{
    m_reportSettings = std::move(settings);
    m_reportUser = std::move(user);
}

void DVSystemMLoop::TEST_SetMailerFactory(CrashReport::MailerFactory factory)
{
    m_mailerFactory = std::move(factory);
}

bool DVSystemMLoop::TEST_ReportStarted() const
{
    return m_reportThread != nullptr && !m_reportThread->IsNew();
}

void DVSystemMLoop::Run()
{
    ProcessMessages();
}

bool DVSystemMLoop::HandleMessage(ELThreadMessage& message)
{
    ELLOG_DEBUG("Deal message " << MessageName(static_cast<unsigned>(message.code)));
    const std::wstring dumpPath = g_GlobalConfig.GetAppDir() + AppPathConstants::CrashDumpFile;
    switch (message.code) {
    case INIT_RUN_SYSTEM:
        // A second start would replace m_report and m_reportThread while the first thread may
        // still be using them, so a repeat is only logged.
        if (m_started)
            ELLOG_WARN("The system loop runs already: " << MessageName(INIT_RUN_SYSTEM) << " ignored");
        else
            runSystem(dumpPath);
        break;
    case INIT_CANCEL:
        if (m_pinyin != nullptr)
            m_pinyin->Stop();
        break;
    case PROGRAM_EXIT:
        disconnectSlots();
        endReport();
        SetAbandon();
        break;
    case SYSTEM_UPDATE:
        if (m_updateChecker != nullptr)
            m_updateChecker->StartDownload();
        break;
    default:
        ELLOG_WARN("Message not handled: " << MessageName(static_cast<unsigned>(message.code)));
        break;
    }
    // None of the loop's codes carries one; a stray payload goes home.
    MessageDataPools::GiveBack(message.data);
    return true;
}

void DVSystemMLoop::runSystem(const std::wstring& dumpPath)
{
    m_started = true;
    if (dumpWaits(dumpPath)) {
        const std::string version =
            m_updateChecker != nullptr ? m_updateChecker->BuiltinVersion() : ModuleConstants::ProgramVersion;
        m_report = std::make_unique<CrashReport>(FileSystem::nativePath(dumpPath), m_reportSettings, m_reportUser,
                                                 version, m_mailerFactory);
        m_reportThread = std::make_unique<ELThread>([this] { SendCrashReport(); });
        // A thread that does not start costs only the report: the error is logged and the start-up
        // goes on.
        if (!m_reportThread->Start())
            ELLOG_ERROR("The crash report's thread did not start");
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    m_mainLoop->PostMessage(INIT_SYSTEM_STEP, 1, nullptr);
    m_mainLoop->PostMessage(INIT_SYSTEM_STEP, 2, nullptr);

    if (m_pinyin != nullptr) {
        // The gate stays locked until the connection is stored. An answer on another thread waits
        // in pinyinReady, and so disconnects the stored connection and not an empty one.
        std::lock_guard<std::mutex> lock(m_gate->mutex);
        m_gate->pinyinConnection =
            m_pinyin->ConnectReady([gate = m_gate](bool filled) { pinyinReady(*gate, filled); });
    }
    // The time first: in local mode its step is posted here, before any fill
    // can report.
    ELNtp* ntp = g_GlobalConfig.GetNtp();
    if (g_GlobalConfig.IsLocalHost() || ntp == nullptr) {
        if (ntp == nullptr && !g_GlobalConfig.IsLocalHost())
            ELLOG_ERROR("No server time to synchronise");
        // Local mode counts as synchronised (true). A missing time service outside local mode
        // reports false, which adds a warning but still posts step 4.
        OnTimeSynced(g_GlobalConfig.IsLocalHost());
    } else {
        {
            std::lock_guard<std::mutex> lock(m_gate->mutex);
            m_gate->timeConnection = ntp->ConnectSynced([gate = m_gate](bool synced) { timeSynced(*gate, synced); });
        }
        ntp->Start();
    }
    // Without a table the answer is given here as false; otherwise step 3 and the finish would not
    // be posted and the main loop would go without them.
    if (m_pinyin != nullptr)
        m_pinyin->Start();
    else
        OnPinyinReady(false);
}

void DVSystemMLoop::OnPinyinReady(bool filled)
{
    pinyinReady(*m_gate, filled);
}

void DVSystemMLoop::OnTimeSynced(bool synced)
{
    timeSynced(*m_gate, synced);
}

void DVSystemMLoop::pinyinReady(SlotGate& gate, bool filled)
{
    std::lock_guard<std::mutex> lock(gate.mutex);
    if (gate.closed)
        return;
    // One answer is enough for a start-up, so the slot is taken off at its first call.
    gate.pinyinConnection.disconnect();
    gate.mainLoop->PostMessage(INIT_SYSTEM_STEP, 3, nullptr);
    gate.pinyinResult = filled;
    // The finish comes from the pinyin report alone; the time may follow.
    gate.mainLoop->PostMessage(INIT_FINISH_SYSTEM, gate.pinyinResult ? 1 : 0, nullptr);
}

void DVSystemMLoop::timeSynced(SlotGate& gate, bool synced)
{
    std::lock_guard<std::mutex> lock(gate.mutex);
    if (gate.closed)
        return;
    gate.timeConnection.disconnect();
    if (!synced)
        ELLOG_WARN("The server time was not synchronised: the local clock stands in");
    // Posted whether or not the time was synchronised, so that a failed time server does not hold
    // back the fourth step.
    gate.mainLoop->PostMessage(INIT_SYSTEM_STEP, 4, nullptr);
}

void DVSystemMLoop::SendCrashReport()
{
    if (m_report)
        m_report->Run();
}

void DVSystemMLoop::disconnectSlots()
{
    std::lock_guard<std::mutex> lock(m_gate->mutex);
    m_gate->closed = true;
    m_gate->pinyinConnection.disconnect();
    m_gate->timeConnection.disconnect();
}

void DVSystemMLoop::endReport()
{
    // Abort comes before Join, which would otherwise wait for the report to run its full course.
    if (m_report)
        m_report->Abort();
    if (m_reportThread)
        m_reportThread->Join();
}
