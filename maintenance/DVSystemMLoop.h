#pragma once
// The maintenance services' loop in the terminal. Told to run, it starts the
// crash report when a dump waits, fills the pinyin table and synchronises the
// server time (none in local-server mode), posting its four start-up steps and
// the finish to the main loop; later it starts the background download of an
// announced updater.
//
// Threads: a loop (ELThread); every message is handled under the handler
// lock, posted or sent. The pinyin and time slots run on the threads that
// report (or on the handling thread in local-server mode) and only post.
// SetCrashReport and TEST_SetMailerFactory from the owner's thread before the
// loop runs; the destructor from the owner's thread once the loop stopped.

#include <memory>
#include <mutex>
#include <string>

#include <boost/signals2/connection.hpp>

#include "CrashReport.h"
#include "ELThread.h"

class DVUpdateChecker;
class PinyinTable;

class DVSystemMLoop final : public ELThread
{
public:
    // None owned; all outlive the loop. The main loop receives the steps.
    DVSystemMLoop(PinyinTable* pinyin, DVUpdateChecker* updateChecker, ELThread* mainLoop);
    // Ends a running crash report at once and waits for its thread.
    ~DVSystemMLoop() override;

    // The INIT_SYSTEM_STEP messages a start-up posts.
    static unsigned InitStepCount() { return 4; }

    // What the crash report sends with, and the user its subject names (the
    // entry read both on the GUI thread; the report reads no settings).
    void SetCrashReport(CrashReportSettings settings, std::wstring user);
    // Tests: another mail client than the SMTP one.
    void TEST_SetMailerFactory(CrashReport::MailerFactory factory);
    // Whether a crash report thread was started.
    bool TEST_ReportStarted() const;

    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override;

    // The pinyin table's and the time's report.
    void OnPinyinReady(bool filled);
    void OnTimeSynced(bool synced);
    // The crash report thread's body.
    void SendCrashReport();

private:
    void runSystem(const std::wstring& dumpPath);
    // Both connections end: no slot posts after this returns.
    void disconnectSlots();
    // Ends the crash report (socket closed) and joins its thread.
    void endReport();

    // Constant after construction.
    ELThread* const m_mainLoop;
    PinyinTable* const m_pinyin;
    DVUpdateChecker* const m_updateChecker;

    // Owner's thread before the loop runs, then the handler's.
    CrashReportSettings m_reportSettings;
    std::wstring m_reportUser;
    CrashReport::MailerFactory m_mailerFactory;

    // Handler only (the handler lock).
    bool m_started = false;
    std::unique_ptr<CrashReport> m_report;
    std::unique_ptr<ELThread> m_reportThread;

    // What the slots reach. They hold it shared, so a slot that a reporting
    // thread entered just before PROGRAM_EXIT or the destructor closed the
    // gate finds it closed, never a loop that is gone; one that holds the
    // gate's lock while it closes posts before the closing returns.
    struct SlotGate
    {
        explicit SlotGate(ELThread* loop) : mainLoop(loop) {}
        ELThread* const mainLoop;
        std::mutex mutex;
        bool closed = false;                        // guarded by mutex
        boost::signals2::connection pinyinConnection; // guarded by mutex
        boost::signals2::connection timeConnection;   // guarded by mutex
        bool pinyinResult = false;                  // guarded by mutex
    };
    static void pinyinReady(SlotGate& gate, bool filled);
    static void timeSynced(SlotGate& gate, bool synced);
    const std::shared_ptr<SlotGate> m_gate;
};
