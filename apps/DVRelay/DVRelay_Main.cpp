// The relay's entry: the shared tree and sheet, the application with its
// crash handler, translators and icon, the window and the master loop, the
// start through MAINLOOP_INITIAL (the channel's master lock is taken there,
// before the log folder is set, so a second relay leaves the first one's
// logs alone), the run, and the stop in reverse order. Built twice:
// DV_CRASHTEST makes a loop thread crash once the window shows.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTranslator>

#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "CodePage.h"
#include "CrashHandler.h"
#include "DVRelay_LoopMessages.h"
#include "DVRelay_MMLoop.h"
#include "DVRelay_MainFrame.h"
#include "DVRelay_TestVerbs.h"
#include "ELEnvir.h"
#include "Logger.h"
#include "ProgramEntry.h"
#include "ProgramStatics.h"

int DVRelay_Main(int argc, char** argv);

namespace {

// The window while it exists; what SIGTERM closes.
DVRelay_MainFrame* g_relayWindow = nullptr;

void showCriticalBox(const QString& title, const QString& text)
{
    if (ProgramEntry::LogTestBox(title, text))
        return;
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.exec();
}

void loadTranslators(const std::wstring& appDir, QTranslator (&translators)[2])
{
    const wchar_t* const files[2] = {L"/DV_ch", L"/qt_zh_CN"};
    for (int i = 0; i < 2; ++i) {
        if (translators[i].load(QString::fromStdWString(appDir + files[i])))
            QApplication::installTranslator(&translators[i]);
    }
}

// "--crash-box": what a crashed relay's child shows.
int runCrashBox(int argc, char** argv)
{
    ProgramEntry::UseDesktopDpi();
    QApplication app(argc, argv);
    ProgramEntry::UseChineseSystemFont();
    std::wstring appDir;
    ELEnvir::GetAppDir(appDir);
    QTranslator translators[2];
    loadTranslators(appDir, translators);
    EWBaseMainFrame::ShowProgramErrorBox();
    return 0;
}

#ifdef DV_CRASHTEST
extern "C" __attribute__((noinline, no_sanitize("address", "undefined"))) void DVRelay_CrashTestOnLoop()
{
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
}
#endif

} // namespace

int DVRelay_Main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--crash-box") == 0)
        return runCrashBox(argc, argv);

    auto* tree = new ClientDBTree(0);
    auto* sheet = new ClientDBSheet();

    std::wstring appDir;
    ELEnvir::GetAppDir(appDir);
    // Before any thread starts. The box comes from a child: no Qt inside the handler.
    CrashHandler::Options crash;
    crash.reportPath = CodePage::WideToUTF8(appDir + L"/DVRelay_crash.dmp");
    crash.boxProgram = ProgramEntry::SelfPath();
    crash.boxArguments = {"--crash-box"};
    crash.handledSignals = {SIGSEGV, SIGABRT};
    crash.exitCode = 5;
    CrashHandler::Install(crash);

    ProgramEntry::UseDesktopDpi();
    QApplication app(argc, argv);
    ProgramEntry::UseChineseSystemFont();
    QTranslator translators[2];
    loadTranslators(appDir, translators);
    QApplication::setWindowIcon(QIcon(QString::fromStdWString(appDir + L"/resource" + L"/ZEZodezeru.bmp")));

    auto* window = new DVRelay_MainFrame(tree, sheet, appDir);
    g_relayWindow = window;
    auto* mmloop = new DVRelay_MMLoop(tree, sheet, window);
    window->SetMMLoop(mmloop);
    window->SetupUi();
    if (std::getenv("DV_TEST_RELAY_PROBE"))
        new DVRelay_TestVerbs(window);  // the window's child
    ProgramEntry::CloseOnTerminate(&app, [] {
        if (g_relayWindow)
            g_relayWindow->close();
    });
    mmloop->Start();

    if (mmloop->SendMessage(MAINLOOP_INITIAL, 0, nullptr)) {
        // The loops run and may log meanwhile: SetLogDir takes the stream's lock itself.
        g_Logger.SetLogDir(appDir + L"/DVRelay_log");
        window->show();
#ifdef DV_CRASHTEST
        static ELThread crasher([] { DVRelay_CrashTestOnLoop(); });
        crasher.Start();
#endif
        QApplication::exec();
    } else {
        showCriticalBox(QCoreApplication::translate("DVRelay_Main", "error"),
                        QCoreApplication::translate("DVRelay_Main", "Initial failed!"));
    }

    // The master loop lets the log writers go first, then the GUI loop
    // deletes the window here, on this thread.
    mmloop->SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr);
    g_relayWindow = nullptr;
    mmloop->Stop();
    // The loops use the tables until they are gone.
    delete mmloop;
    delete sheet;
    delete tree;
    return 0;
}
