// The terminal's entry: one instance per user, the crash handler, the
// configuration and domain, the log folder's owner, the core objects built
// and registered in order, the main loop started, the start-up dialog run,
// then the terminal, the chat client alone or the start-up failure, and the
// shut-down in reverse order. Built twice: DV_CRASHTEST makes a loop thread
// crash once the terminal runs.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>


#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QStringList>
#include <QTranslator>

#include "AppPathConstants.h"
#include "BrowserApplication.h"
#include "LanguageManager.h"
#include "ChatImages.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "CodePage.h"
#include "CrashHandler.h"
#include "DVBaseFinaHolder.h"
#include "DVBlockInfoParser.h"
#include "DVBondInfoHolder.h"
#include "DVDomainSelDia.h"
#include "DVDrawerConfig.h"
#include "DVFutuGenInfoHolder.h"
#include "DVGBBQHolder.h"
#include "DVGUIMLoop.h"
#include "DVGeneralInfoHolder.h"
#include "DVInitialProcessDialog.h"
#include "DVMainWindow.h"
#include "DVRelationHolder.h"
#include "DVSecurityPool.h"
#include "DVSelfDefBlockHolder.h"
#include "DVTimeZoneDB.h"
#include "DVTradeTimeHolder.h"
#include "DVUpdateChecker.h"
#include "DVWPluginHolder.h"
#include "DVXmppChargeHolder.h"
#include "ELEnvir.h"
#include "ELNtp.h"
#include "EntryBoxes.h"
#include "GlobalConfigHolder.h"
#include "MMLoop.h"
#include "MMLoopFactoryImpl.h"
#include "MaintenanceSettings.h"
#include "MessageCodes.h"
#include "MetaXMLParser.h"
#include "ModuleConstants.h"
#include "ParloMainWindow.h"
#include "PinyinTable.h"
#include "ProcessLock.h"
#include "ProgramEntry.h"
#include "ProgramStatics.h"
#include "SealkitBinding.h"
#include "SecurityContext.h"
#include "UserConfig.h"

int DrovaneMain(int argc, char** argv);

namespace {

constexpr std::string_view LogTag = "MainProcess";
// How long the end waits for the chat server to close a logged-out stream.
constexpr int LOGOUT_WAIT_MS = 3000;

// A SIGTERM or SIGINT that came before there was a window to close.
bool g_closePending = false;

QString qstr(const std::wstring& text) { return QString::fromStdWString(text); }

// A market terminal is read across the whole screen: the window opens over
// the screen's free area, maximised where a window manager does that, and
// not at the minimum its splitter allows.
void fillScreen(QWidget* window)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->setGeometry(screen->availableGeometry());
    window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

#ifdef DV_CRASHTEST
extern "C" __attribute__((noinline, no_sanitize("address", "undefined"))) void Drovane_CrashTestOnLoop()
{
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
}
#endif

} // namespace

int DrovaneMain(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--crash-box") == 0)
        return RunCrashBox(argc, argv);

    // Locals that live until the entry returns, destroyed in reverse order;
    // the XML library first, so it outlives every parser.
    const XMLLibraryScope xmlLibrary;
    std::wstring appDir;
    std::wstring blockFile;
    DVTradeTimeHolder tradeTime;
    DVWPluginHolder plugins;
    DVDrawerConfig drawerConfig;
    DVXmppChargeHolder xmppCharge;
    UserConfig userConfig;
    QTranslator translators[3];

    ProcessLock instance("Drovane");
    if (!instance.TryLock()) {
        ProgramEntry::UseDesktopDpi();
        QApplication app(argc, argv);
        ProgramEntry::UseChineseSystemFont();
        ShowCriticalBox(QStringLiteral("运行中"), QStringLiteral("Drovane已经在运行中！"));
        return 1;
    }
    ELEnvir::GetAppDir(appDir);
    CrashHandler::Options crash;
    crash.reportPath = CodePage::WideToUTF8(appDir + AppPathConstants::CrashDumpFile);
    crash.boxProgram = ProgramEntry::SelfPath();
    crash.boxArguments = {"--crash-box"};
    crash.logFolder = CodePage::WideToUTF8(appDir + AppPathConstants::DVLogFolder);
    CrashHandler::Install(crash);

    ProgramEntry::UseDesktopDpi();
    BrowserApplication app(argc, argv);
    ProgramEntry::UseChineseSystemFont();
    QWidget* front = nullptr;  // what SIGTERM and SIGINT close
    DVInitialProcessDialog* dialog = nullptr;
    ParloMainWindow* chatAlone = nullptr;  // the chat-only start's window
    // The stop is marked either way: a window closed before its loop runs
    // asks for a quit that no loop is there to take.
    ProgramEntry::CloseOnTerminate(&app, [&front, &dialog, &chatAlone] {
        g_closePending = true;
        if (front == nullptr)
            return;
        if (front == dialog)
            dialog->OnCancel_SLOT();
        else if (front == chatAlone)
            chatAlone->quitWithoutAsking();  // a close would only hide it in the tray
        else
            front->close();
    });
    g_GlobalConfig.SetAppDir(appDir);
    if (!g_GlobalConfig.LoadConfigFile(appDir + AppPathConstants::ConfigFile)) {
        ShowCriticalBox(QStringLiteral("读取配置文件出错！"), QStringLiteral("读取配置文件出错！"));
        return 1;
    }
    if (!LoadSealkit()) {
        ShowCriticalBox(QStringLiteral("初始化失败！"), QStringLiteral("程序化交易接口初始化失败！"));
        return 1;
    }
    const auto domains = g_GlobalConfig.GetDomainList();
    std::string chosenDomain;  // logged once there is a log folder
    if (domains.empty()) {
        ShowCriticalBox(QStringLiteral("读取配置文件出错！"), QStringLiteral("读取配置文件出错！"));
        return 1;
    }
    if (domains.size() > 1) {
        QStringList names;
        for (const std::string& domain : domains)
            names << QString::fromStdWString(CodePage::GBKToWide(domain));
        DVDomainSelDia dialog(names, nullptr);
        dialog.exec();
        if (dialog.ExitCode() == 1)
            return 0;
        chosenDomain = CodePage::WideToGBK(dialog.SelectedDomain().toStdWString());
        g_GlobalConfig.SelectDomain(chosenDomain);
    }
    // The browser's interface language as the user last chose it (else the
    // system's, when a translation exists): without this the choice held
    // only until the program ended.
    app.sharedLanguageManager()->loadLanguageFromSettings();
    auto* selfDefBlocks = new DVSelfDefBlockHolder(appDir + AppPathConstants::BlockFolder + L"/sdef.xml");
    const std::wstring translatorFiles[3] = {appDir + L"/DV_ch", appDir + L"/qt_zh_CN", appDir + L"/web/lang/zh_CN"};
    for (int i = 0; i < 3; ++i) {
        if (translators[i].load(qstr(translatorFiles[i])))
            QApplication::installTranslator(&translators[i]);
    }
    initChatImages();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/dv_roster/online.png")));

    auto* updateChecker = new DVUpdateChecker(appDir);
    updateChecker->RecoverSetAsideFiles();
    if (const std::optional<int> exitCode = OfferNewerUpdater(*updateChecker)) {
        delete updateChecker;
        delete selfDefBlocks;
        return *exitCode;
    }
    // The process that owns "Drovane_Log" owns the log folder; another writes none.
    ProcessLock logLock("Drovane_Log");
    if (logLock.TryLock())
        g_Logger.SetLogDir(appDir + AppPathConstants::DVLogFolder);
    // A developer's look at what the panes trace (frame times among them).
    if (const char* debug = std::getenv("DV_LOG_DEBUG"); debug != nullptr && std::strcmp(debug, "1") == 0) {
        g_Logger.SetDebugWritten(true);
        g_WLogger.SetDebugWritten(true);
    }
    // Said here, not at the choice: before the folder is set a line goes nowhere.
    if (!chosenDomain.empty())
        ELLOG_INFO("Use domain: " << chosenDomain);

    auto* pinyin = new PinyinTable();
    auto* ntp = new ELNtp(MaintenanceSettings::TimeServers(g_GlobalConfig), MaintenanceSettings::NtpPort());
    auto* bonds = new DVBondInfoHolder(appDir + AppPathConstants::BondFolder);
    bonds->Load();
    auto* stockInfo = new DVGeneralInfoHolder(appDir);
    auto* futuresInfo = new DVFutuGenInfoHolder();
    auto* fina = new DVBaseFinaHolder(appDir);
    auto* gbbq = new DVGBBQHolder(appDir);
    auto* relation = new DVRelationHolder(appDir);
    auto* securityPool = new DVSecurityPool(stockInfo, futuresInfo, bonds);
    blockFile = appDir + AppPathConstants::BlockFolder + L"/predefined.xml";
    auto* blockParser = new DVBlockInfoParser(blockFile);
    auto* clientDBTree = new ClientDBTree(1);
    auto* clientDBSheet = new ClientDBSheet();

    g_GlobalConfig.SetSecurityPool(securityPool);
    g_GlobalConfig.SetBondInfoFiller(bonds);
    g_GlobalConfig.SetGeneralInfoHolder(stockInfo);
    g_GlobalConfig.SetFutuGenInfoHolder(futuresInfo);
    g_GlobalConfig.SetRelationHolder(relation);
    g_GlobalConfig.SetTradeTimeHolder(&tradeTime);
    g_GlobalConfig.SetBaseDBFHolder(fina);
    g_GlobalConfig.SetNtp(ntp);
    g_GlobalConfig.SetSelfDefBlockHolder(selfDefBlocks);
    g_GlobalConfig.SetPinyinTable(pinyin);
    g_GlobalConfig.SetGBBQHolder(gbbq);
    g_GlobalConfig.SetPluginHolder(&plugins);
    g_GlobalConfig.SetDrawerConfig(&drawerConfig);
    g_GlobalConfig.SetUpdateChecker(updateChecker);
    g_GlobalConfig.SetXmppChargeHolder(&xmppCharge);
    SecurityContext::SetClock(ntp);
    SecurityContext::SetTradeTimeHolder(&tradeTime);
    SecurityContext::SetCapitalChanges(gbbq);
    g_GlobalConfig.SetTimeZoneDB(std::make_unique<DVTimeZoneDB>());
    g_GlobalConfig.LoadTimeZones();
    userConfig.Load(appDir);
    g_GlobalConfig.SetUserConfig(&userConfig);
    g_GlobalConfig.SetClientDBSheet(clientDBSheet);
    g_GlobalConfig.InitLastUpdateDates();

    auto* mainWindow = new DVMainWindow(updateChecker, clientDBTree, clientDBSheet);
    app.addMainWindow(mainWindow);
    auto* parlo = new ParloMainWindow(nullptr);
    DVChatWindowIF* chatWindow = parlo;
    mainWindow->SetChatMainWindow(chatWindow);
    dialog = new DVInitialProcessDialog(appDir, chatWindow, nullptr);

    MMLoopObjects objects;
    objects.appDir = appDir;
    objects.pinyin = pinyin;
    objects.securityPool = securityPool;
    objects.blockParser = blockParser;
    objects.infoHolder = stockInfo;
    objects.futuInfoHolder = futuresInfo;
    objects.finaHolder = fina;
    objects.gbbqHolder = gbbq;
    objects.relationHolder = relation;
    objects.bondHolder = bonds;
    objects.updateChecker = updateChecker;
    objects.startupDialog = dialog;
    objects.mainWindow = mainWindow;
    objects.clientDBTree = clientDBTree;
    objects.clientDBSheet = clientDBSheet;
    // Read here, on this thread: the report's thread reads no settings. The
    // user is the one the crashed run saved.
    objects.crashReport = MaintenanceSettings::ReadCrashReport(g_GlobalConfig, userConfig, appDir);
    objects.crashReportUser = userConfig.GetValue(ModuleConstants::LoginSettingsKeys[ModuleConstants::LOGIN_USER]);
    MMLoopFactoryImpl factory;
    auto* mmloop = new MMLoop(objects, factory);
    g_GlobalConfig.SetMMLoop(mmloop);
    dialog->SetMMLoop(mmloop);
    mainWindow->SetMMLoop(mmloop);
    mmloop->Start();

    front = dialog;
    if (g_closePending)
        QMetaObject::invokeMethod(dialog, &DVInitialProcessDialog::OnCancel_SLOT, Qt::QueuedConnection);
    dialog->SetAutoConnect(argc == 2 && std::strcmp(argv[1], "-a") == 0);
    dialog->exec();
    front = nullptr;
    dialog->DisconnectChat();
    // The dialog owns the chat window while it runs; the window outlives it.
    chatWindow->Widget()->hide();
    chatWindow->Widget()->setParent(nullptr);
    chatWindow->reclaimLoginPane();
    const bool kavoOnly = dialog->IsKavoOnly();
    // Nothing of the chain may reach the dialog once it is deleted.
    mmloop->ClearStartupDialog();

    if (kavoOnly) {
        app.stopListening();
        g_GlobalConfig.SetMainWidget(chatWindow->Widget());
        chatWindow->createTrayIcon();
        // A full terminal may start beside the chat client.
        instance.Release();
        front = chatWindow->Widget();
        chatAlone = parlo;
        chatWindow->Widget()->show();
        chatWindow->StartLogin();
        if (!g_closePending)
            QApplication::exec();
        front = nullptr;
        // The quit came with the logout: its last bytes are still to go.
        parlo->waitForLogout(LOGOUT_WAIT_MS);
        // The window must not reach the chat window once it is gone.
        mainWindow->SetChatMainWindow(nullptr);
        delete chatWindow;
        delete dialog;
        // The window dies here, so the GUI loop must not reach it any more.
        factory.GUILoop()->DetachWindow();
        delete mainWindow;
        mmloop->Stop();
    } else {
        g_GlobalConfig.SetMainWidget(mainWindow);
        BoxText failure;
        // A close asked during the start-up (a signal, a required update
        // declined) ends it here: the window is not shown only to go.
        if (mmloop->GetState() == MMLoop::STATE_READY && !g_closePending) {
            front = mainWindow;
            fillScreen(mainWindow);
            mainWindow->show();
            ELLOG_INFO("Main window shown");
            mainWindow->SetReady(true);
            mainWindow->DisableDownloads(mmloop->IsLocalHost());
            mmloop->PostMessage(INIT_START_QUOTELOOPS, 0, nullptr);
            mmloop->PostMessage(INIT_START_FURQUOTELOOPS, 0, nullptr);
            mainWindow->ShowStartPages();
            if (mmloop->IsAutoFillK() && !mmloop->IsLocalHost())
                mainWindow->DownloadK_SLOT();
#ifdef DV_CRASHTEST
            static ELThread crasher([] { Drovane_CrashTestOnLoop(); });
            crasher.Start();
#endif
            if (!g_closePending)
                QApplication::exec();
            front = nullptr;
            parlo->waitForLogout(LOGOUT_WAIT_MS);
        } else if (mmloop->GetState() != MMLoop::STATE_READY && StartupStateBox(mmloop->GetState(), failure)) {
            ShowCriticalBox(failure.title, failure.text);
        }
        g_GlobalConfig.SetMainWidget(nullptr);
        // The GUI loop deletes the main window here, on this thread.
        mmloop->SendMessage(PROGRAM_EXIT, 0, nullptr);
        delete dialog;
        mainWindow = nullptr;
        mmloop->Stop();
        drawerConfig.Save();
        userConfig.Save();
        instance.Release();
        delete chatWindow;
    }

    logLock.Release();
    // Nothing may reach the objects through the registries once they are gone.
    SecurityContext::SetClock(nullptr);
    SecurityContext::SetTradeTimeHolder(nullptr);
    SecurityContext::SetCapitalChanges(nullptr);
    g_GlobalConfig.SetMMLoop(nullptr);
    delete mmloop;
    delete clientDBSheet;
    delete clientDBTree;
    delete blockParser;
    delete securityPool;
    delete relation;
    delete gbbq;
    delete fina;
    delete futuresInfo;
    delete stockInfo;
    delete bonds;
    delete ntp;
    delete pinyin;
    delete updateChecker;
    delete selfDefBlocks;
    UnloadSealkit();
    drawerConfig.Clear();
    return 0;
}
