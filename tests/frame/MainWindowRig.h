/*
 * Builds a complete main window for a test and records what it would show to or play for the user.
 * Rig points the global configuration at a temporary folder and fixture data, starts a recording
 * main loop and a GUI loop, and gives the window doubles that write into one shared Calls. A test
 * presets answers there (runCodes, fileChoice, the during hooks), calls Build() to have the window
 * built through the GUI loop, then acts and reads the counters. The globals point into the rig's
 * own members, so its destructor stops both loops before clearing them.
 */
#pragma once
// The main window as the entry builds it, for its tests: over the view
// fixture pool, with a recording main loop, the real GUI loop and recording
// doubles of the dialogs, the sounds and the chat window.

#include <QStringList>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QNetworkProxy>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QWebView>
#include <QTextEdit>
#include <QTextDocument>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>

#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVADLog.h"
#include "DVAITreeView.h"
#include "DVBlockQuoteFutures.h"
#include "DVBlockQuoteStock.h"
#include "DVChatWindowIF.h"
#include "DVDownloadProcessDialog.h"
#include "DVGUIMLoop.h"
#include "DVKBGhost.h"
#include "DVMainWindow.h"
#include "DVReconnectDia.h"
#include "DVSecurity.h"
#include "DVStatusBar.h"
#include "DVTopPageFutures.h"
#include "DVTopPageStock.h"
#include "DVTopTab.h"
#include "DVTradeTimeHolder.h"
#include "F10ItemRequest.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "MetaXMLParser.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"
#include "RecordingSounds.h"
#include "RepositoryRecords.h"
#include "StockPayloadPools.h"
#include "TabAnchorButton.h"
#include "TabBar.h"
#include "TestSupport.h"
#include "UserConfig.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace mainwindow_test {

using WidgetTestSupport::WaitUntil;

// The browser's data (the search engines each window's search field loads,
// written at the first start) goes to a folder of the program's own, never
// the user's data folder.
inline const bool BROWSER_DATA_HOME_SET = [] {
    // Static, so the folder outlives this initialiser and lasts until the program ends.
    static QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    return true;
}();

// Decodes UTF-8, so Chinese menu texts can be written as plain literals.
inline QString Q(const char* text) { return QString::fromUtf8(text); }

// Writes the file, making its folders first.
inline void writeFileIn(const std::string& path, const std::string& bytes)
{
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    TestSupport::WriteFile(path, bytes);
}

inline QStringList QL(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << Q(text);
    return list;
}

// The sounds' calls (SoundCalls) beside the dialogs'.
struct Calls : SoundCalls
{
    QStringList boxes;  // "title|text"
    QStringList abouts;
    QStringList started;
    int quits = 0;
    int downloads = 0;
    QString fileChoice;
    // Exit codes of the next Run calls; 1 (cancel) when none is left.
    std::vector<int> runCodes;
    // One title for each Run whose dialog has a parent, taken before the dialog shows; a dialog
    // without a parent adds none.
    std::vector<QString> titlesAtRun;
    int runs = 0;
    int runDepth = 0;
    // Stays at 1 as long as no dialog is run from within another one's duringRun.
    int maxRunDepth = 0;
    // Plays the user while the dialog is up. The counter is raised before the call, so the first
    // dialog sees runs == 1.
    std::function<void(DVECDiag&)> duringRun;
    std::function<void(DVDownloadProcessDialog&)> duringDownload;
    QRect ghostGeometry;
    DVKBGhost* ghostRun = nullptr;
    // What the user does in the quick search; nothing is chosen without it.
    std::function<void(DVKBGhost&)> duringQuickSearch;
};

class Dialogs final : public MainWindowDialogs
{
public:
    explicit Dialogs(Calls& calls) : m_calls(calls) {}
    void Box(QWidget*, BoxKind, const QString& title, const QString& text) override
    {
        m_calls.boxes << title + QLatin1Char('|') + text;
    }
    void About(QWidget*, const QString& title, const QString& text) override
    {
        m_calls.abouts << title + QLatin1Char('|') + text;
    }
    // Stands in for a modal exec(): shows the dialog, lets duringRun act, hides it and returns the
    // next preset code. With runCodes {0, 0} the first two runs return 0 and a third returns 1.
    int Run(DVECDiag& dialog) override
    {
        ++m_calls.runs;
        m_calls.maxRunDepth = std::max(m_calls.maxRunDepth, ++m_calls.runDepth);
        if (QWidget* window = dialog.parentWidget())
            m_calls.titlesAtRun.push_back(window->windowTitle());
        dialog.show();
        if (m_calls.duringRun)
            m_calls.duringRun(dialog);
        dialog.hide();
        --m_calls.runDepth;
        if (m_calls.runCodes.empty())
            return 1;
        // Taken after duringRun has returned, so the hook may still set the code, and a run nested
        // in the hook uses up its own code first.
        const int code = m_calls.runCodes.front();
        m_calls.runCodes.erase(m_calls.runCodes.begin());
        return code;
    }
    void RunDownload(DVDownloadProcessDialog& dialog) override
    {
        ++m_calls.downloads;
        if (m_calls.duringDownload)
            m_calls.duringDownload(dialog);
    }
    void RunQuickSearch(DVKBGhost& ghost) override
    {
        m_calls.ghostRun = &ghost;
        m_calls.ghostGeometry = ghost.geometry();
        if (m_calls.duringQuickSearch)
            m_calls.duringQuickSearch(ghost);
    }
    QString OpenFileName(QWidget*, const QString&, const QString&) override { return m_calls.fileChoice; }
    bool StartProgram(const QString& path) override
    {
        m_calls.started << path;
        return true;
    }
    void Quit() override { ++m_calls.quits; }

private:
    // A reference to the rig's record: assigning a fresh Calls to it between two phases of a test
    // resets what the doubles write to, without installing them again.
    Calls& m_calls;
};

class Chat final : public QWidget, public DVChatWindowIF
{
public:
    QWidget* Widget() override { return this; }
    DVLoginPaneIF* loginPane() override { return nullptr; }
    void reclaimLoginPane() override {}
    // A refused logout is counted too, so logouts tells the attempts, not the successes.
    bool logout() override
    {
        ++logouts;
        return allowLogout;
    }
    // Adds three entries in a row for one advice, so the recipient of the second advice is
    // advice[3].
    void publishAdvice(const QString& recipient, const QString& title, const QString& text) override
    {
        advice << recipient << title << text;
    }
    void createTrayIcon() override {}
    void StartLogin() override {}
    bool allowLogout = true;
    int logouts = 0;
    QStringList advice;
};

// The window as the entry builds it, over the fixture pool, with a recording
// main loop and the real GUI loop; built when Build() returns.
class Rig
{
public:
    // The order matters: the files are written before m_user loads them, the globals are set
    // before the window is made, and the window exists before the GUI loop that takes it. On
    // return both loops run, but the window's contents wait for Build().
    Rig()
    {
        writeFileIn(m_appDir.path() + "/sounds/ding.wav", "RIFF");
        writeFileIn(m_appDir.path() + "/sounds/alarm.wav", "RIFF");
        writeFileIn(m_appDir.path() + "/user.xml", "<?xml version=\"1.0\"?><Config/>");
        const std::wstring appDir = QString::fromStdString(m_appDir.path()).toStdWString();
        g_GlobalConfig.SetAppDir(appDir);
        g_GlobalConfig.SetSecurityPool(&m_fixture.Pool());
        g_GlobalConfig.SetGeneralInfoHolder(&m_fixture.Stocks());
        g_GlobalConfig.SetFutuGenInfoHolder(&m_fixture.Futures());
        g_GlobalConfig.SetTradeTimeHolder(&m_times);
        m_user.Load(appDir);
        g_GlobalConfig.SetUserConfig(&m_user);
        g_GlobalConfig.SetMMLoop(&main);
        main.KeepPayload<SecurityID_t>(AIMLOOP_EPIF_SET_IDKB);
        main.KeepPayload<SecurityID_t>(FILLER_K);
        main.KeepPayload<RepositoryKPar_t>(REPOSITORY_SET_KPAR);
        main.Start();
        window = new DVMainWindow(nullptr, &m_tree, m_sheet.get());
        window->SetDialogs(std::make_unique<Dialogs>(calls));
        window->SetSoundPlayers(std::make_unique<RecordingSounds>(calls), std::make_unique<RecordingSounds>(calls));
        window->SetChatMainWindow(&chat);
        window->SetMMLoop(&main);
        gui = std::make_unique<DVGUIMLoop>(&main, window);
        main.Route(DVGUIMLOOP_SET_SHOWPAGE, gui.get());
        gui->Start();
    }
    // Ends the GUI loop first, with a synchronous PROGRAM_EXIT, then the main loop it was given.
    // Events still queued for this thread run while the globals point at live objects. The globals
    // are cleared last, because m_fixture, m_times and m_user die right after this body.
    ~Rig()
    {
        if (gui) {
            gui->SendMessage(PROGRAM_EXIT, 0, nullptr);
            gui->Stop();
        }
        main.Stop();
        QCoreApplication::processEvents();
        g_GlobalConfig.SetMMLoop(nullptr);
        g_GlobalConfig.SetUserConfig(nullptr);
        g_GlobalConfig.SetSecurityPool(nullptr);
        g_GlobalConfig.SetGeneralInfoHolder(nullptr);
        g_GlobalConfig.SetFutuGenInfoHolder(nullptr);
        g_GlobalConfig.SetTradeTimeHolder(nullptr);
        g_GlobalConfig.SetPageWidget(0, nullptr);
        g_GlobalConfig.SetPageWidget(1, nullptr);
    }

    // Posts INIT_RUN_GUI and waits up to 60 seconds for exactly one INIT_FINISH_GUI at the main
    // loop. A failed wait returns from here only, with the window neither resized nor shown, and
    // the test itself goes on. With ready false the window is shown, but not set ready and without
    // its start pages.
    void Build(bool ready = true)
    {
        gui->PostMessage(INIT_RUN_GUI, 0, nullptr);
        ASSERT_TRUE(WaitUntil([this] { return main.Count(INIT_FINISH_GUI) == 1; }, 60000));
        window->resize(1024, 700);
        window->show();
        if (ready) {
            window->SetReady(true);
            window->ShowStartPages();
        }
        QCoreApplication::processEvents();
    }

    std::string AppDir() const { return m_appDir.path(); }
    DVSecurity* Reference() { return m_fixture.Pool().GetSecurity(SecurityID_t(SH, "999999")); }
    ViewFixturePool& Fixture() { return m_fixture; }
    ClientDBTree& Tree() { return m_tree; }
    ClientDBSheet& Sheet() { return *m_sheet; }

    // Declared before the other members, so it is destroyed after them: the dialog double keeps a
    // reference to it.
    Calls calls;
    Chat chat;
    RecordingLoop main;
    DVMainWindow* window = nullptr;
    std::unique_ptr<DVGUIMLoop> gui;

private:
    // Declared ahead of m_user, so it is constructed before the user's configuration and destroyed
    // after it.
    XMLLibraryScope m_xml;
    TestSupport::TempDir m_appDir;
    ViewFixturePool m_fixture;
    DVTradeTimeHolder m_times;
    UserConfig m_user;
    ClientDBTree m_tree{1};
    // 64 MiB of offsets: never on the stack.
    std::unique_ptr<ClientDBSheet> m_sheet = std::make_unique<ClientDBSheet>();
};

// The top-level entries in bar order, hidden ones included, with the ampersand of their key kept,
// as in "系统(&S)".
inline QStringList menuTitles(QMainWindow& window)
{
    QStringList titles;
    for (QAction* entry : window.menuBar()->actions())
        titles << entry->text();
    return titles;
}

// Sums the payloads handed out and not yet given back over six pools. A total that stays above the
// one taken before a step points to a payload that was not released.
inline std::size_t payloadsInUse()
{
    return PayloadPool<SecurityID_t>().InUse() + PayloadPool<std::list<SecurityID_t>>().InUse() +
           PayloadPool<std::wstring>().InUse() + PayloadPool<AppendLogRequest>().InUse() +
           PayloadPool<AdviceRequest>().InUse() + F10ItemRequestPool().InUse();
}

} // namespace mainwindow_test

