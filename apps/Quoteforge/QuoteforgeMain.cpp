// The simulator's entry: one instance per user, the crash handler, the
// configuration, the translators, the log folder, the reference holders
// built and registered in order, the master loop started, the repository's
// check, the window; then the shut-down in reverse order.
//
//   Quoteforge [--serve H:MM]   start the server at once from that minute
//              [--broker [HOST:]PORT]   run the simulated stock broker there too

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <QApplication>
#include <QMessageBox>
#include <QTranslator>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "CrashHandler.h"
#include "DVBaseFinaHolder.h"
#include "DVBlockInfoParser.h"
#include "DVDrawerConfig.h"
#include "DVGBBQHolder.h"
#include "DVGeneralInfoHolder.h"
#include "DVQuoteforge_Frame.h"
#include "DVRelationHolder.h"
#include "DVSecurityPool.h"
#include "DVSelfDefBlockHolder.h"
#include "DVTimeZoneDB.h"
#include "DVTradeTimeHolder.h"
#include "DVVSQuoteMLoop.h"
#include "DVVSServer.h"
#include "DVWPluginHolder.h"
#include "ELEnvir.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "MetaXMLParser.h"
#include "PinyinTable.h"
#include "ProcessLock.h"
#include "ProgramEntry.h"
#include "ProgramStatics.h"
#include "QuoteforgeBoxes.h"
#include "QuoteforgeBroker.h"
#include "Quoteforge_MMLoop.h"
#include "SecurityContext.h"
#include "UserConfig.h"

int QuoteforgeMain(int argc, char** argv);

namespace {

constexpr std::string_view LogTag = "Quoteforge";
// Named in the program-error box.
constexpr const char* SERVICE_HOME_PAGE = "https://www.drovane.example/";
constexpr int CRASH_EXIT_CODE = 5;

// The window SIGTERM and SIGINT close; until there is one they only mark
// the start-up to end.
QWidget* g_quoteforgeFront = nullptr;
bool g_quoteforgeClosePending = false;

// SIGTERM and SIGINT close the window on the GUI thread, as its close box would.
// The stop is marked either way: a window closed before the loop runs asks
// for a quit that no loop is there to take.
void closeWindowOnTerminate(QObject* owner)
{
    ProgramEntry::CloseOnTerminate(owner, [] {
        g_quoteforgeClosePending = true;
        if (g_quoteforgeFront)
            g_quoteforgeFront->close();
    });
}

// "Quoteforge-<FNV-1a of the folder>": a file name whatever the folder holds,
// the same in every process.
std::string instanceLockName(const std::wstring& appDir)
{
    uint64_t hash = 1469598103934665603ULL;
    for (const unsigned char c : CodePage::WideToUTF8(appDir)) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
    return std::string("Quoteforge-") + hex;
}

void loadTranslators(const std::wstring& appDir, QTranslator& own, QTranslator& qt)
{
    // A missing file leaves the English texts.
    if (own.load(QString::fromStdWString(appDir + L"/DV_ch"), QString(), QString(), QString()))
        QApplication::installTranslator(&own);
    if (qt.load(QString::fromStdWString(appDir + L"/qt_zh_CN"), QString(), QString(), QString()))
        QApplication::installTranslator(&qt);
}

// The crashed program started again ("--crash-box") shows the box.
int runProgramErrorBox(int argc, char** argv)
{
    ProgramEntry::UseDesktopDpi();
    QApplication app(argc, argv);
    ProgramEntry::UseChineseSystemFont();
    std::wstring appDir;
    ELEnvir::GetAppDir(appDir);
    QTranslator own;
    QTranslator qt;
    loadTranslators(appDir, own, qt);
    QuoteforgeBoxes::Show(nullptr, QMessageBox::Critical, QApplication::translate("QuoteforgeMain", "Program error!"),
                          QApplication::translate("QuoteforgeMain", "Program error, please report this situation to ") +
                              QString::fromLatin1(SERVICE_HOME_PAGE) +
                              QApplication::translate("QuoteforgeMain", ", thanks!"),
                          QMessageBox::Ok);
    return 0;
}

// "H:MM" (or "HH:MM") as a minute of the day; -1 when it does not read.
int minuteOf(const char* text)
{
    int hours = 0;
    int minutes = 0;
    char rest = 0;
    if (std::sscanf(text, "%d:%d%c", &hours, &minutes, &rest) != 2 || hours < 0 || hours > 23 || minutes < 0 ||
        minutes > 59)
        return -1;
    return hours * 60 + minutes;
}

} // namespace

int QuoteforgeMain(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--crash-box") == 0)
        return runProgramErrorBox(argc, argv);
    int serveMinute = -1;
    bool broker = false;
    std::string brokerHost;
    int brokerPort = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--broker") == 0) {
            if (i + 1 >= argc || !QuoteforgeBroker::ParseAddress(argv[i + 1], brokerHost, brokerPort)) {
                std::fprintf(stderr, "usage: Quoteforge [--serve H:MM] [--broker [127.x.x.x:]PORT]\n");
                return 2;
            }
            broker = true;
            ++i;
            continue;
        }
        if (std::strcmp(argv[i], "--serve") == 0) {
            serveMinute = i + 1 < argc ? minuteOf(argv[i + 1]) : -1;
            if (serveMinute < 0) {
                std::fprintf(stderr, "usage: Quoteforge [--serve H:MM]\n");
                return 2;
            }
            ++i;
        }
    }

    const XMLLibraryScope xmlLibrary;
    DVTradeTimeHolder tradeTime;
    DVWPluginHolder plugins;
    DVDrawerConfig drawerConfig;
    UserConfig userConfig;
    QTranslator ownTranslator;
    QTranslator qtTranslator;
    ProgramEntry::UseDesktopDpi();
    QApplication app(argc, argv);
    ProgramEntry::UseChineseSystemFont();
    closeWindowOnTerminate(&app);

    std::wstring appDir;
    ELEnvir::GetAppDir(appDir);
    QTranslator bootTranslators[2];
    // One simulator per application folder: a second one leaves the first
    // one's log folder and data alone, while a demo in another folder runs
    // beside it.
    ProcessLock instance(instanceLockName(appDir));
    if (!instance.TryLock()) {
        loadTranslators(appDir, bootTranslators[0], bootTranslators[1]);
        const QString text = QApplication::translate("QuoteforgeMain", "Quoteforge is already running!");
        // Also on stderr: a script that started it sees why it never serves.
        std::fprintf(stderr, "Quoteforge: %s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
        QuoteforgeBoxes::Critical(nullptr, QApplication::translate("QuoteforgeMain", "Running"), text,
                                  QMessageBox::Ok);
        return 1;
    }

    // SIGSEGV and SIGABRT: the report, the box from the program started
    // again, then exit code 5.
    CrashHandler::Options crash;
    crash.reportPath = CodePage::WideToUTF8(appDir + AppPathConstants::CrashDumpFile);
    crash.boxProgram = ProgramEntry::SelfPath();
    crash.boxArguments = {"--crash-box"};
    crash.handledSignals = {SIGSEGV, SIGABRT};
    crash.exitCode = CRASH_EXIT_CODE;
    CrashHandler::Install(crash);

    g_GlobalConfig.SetAppDir(appDir);
    if (!g_GlobalConfig.LoadConfigFile(appDir + AppPathConstants::ConfigFile)) {
        QuoteforgeBoxes::Show(nullptr, QMessageBox::Critical, QStringLiteral("Read config file failed!"),
                              QStringLiteral("Read config file failed!"), QMessageBox::Ok);
        return 1;
    }
    loadTranslators(appDir, ownTranslator, qtTranslator);
    g_Logger.SetLogDir(appDir + AppPathConstants::QuoteforgeLogFolder);

    auto* pinyin = new PinyinTable();
    auto* holder = new DVGeneralInfoHolder(appDir);
    auto* pool = new DVSecurityPool(holder, nullptr, nullptr);
    auto* blockParser = new DVBlockInfoParser(appDir + AppPathConstants::BlockFolder + L"/predefined.xml");
    auto* fina = new DVBaseFinaHolder(appDir);
    auto* gbbq = new DVGBBQHolder(appDir);
    auto* relation = new DVRelationHolder(appDir);
    auto* selfDefBlocks = new DVSelfDefBlockHolder(appDir + AppPathConstants::BlockFolder + L"/sdef.xml");
    pinyin->Start();
    fina->Load();
    gbbq->Load();
    relation->Load();

    g_GlobalConfig.SetSecurityPool(pool);
    g_GlobalConfig.SetGeneralInfoHolder(holder);
    g_GlobalConfig.SetRelationHolder(relation);
    g_GlobalConfig.SetTradeTimeHolder(&tradeTime);
    g_GlobalConfig.SetBaseDBFHolder(fina);
    g_GlobalConfig.SetSelfDefBlockHolder(selfDefBlocks);
    g_GlobalConfig.SetPinyinTable(pinyin);
    g_GlobalConfig.SetGBBQHolder(gbbq);
    g_GlobalConfig.SetPluginHolder(&plugins);
    g_GlobalConfig.SetDrawerConfig(&drawerConfig);
    SecurityContext::SetTradeTimeHolder(&tradeTime);
    SecurityContext::SetCapitalChanges(gbbq);
    g_GlobalConfig.SetTimeZoneDB(std::make_unique<DVTimeZoneDB>());
    g_GlobalConfig.LoadTimeZones();
    // A damaged user.xml is kept beside and left as it is (the terminal says
    // so too); the download it dated is the one the stored code lists carry.
    if (userConfig.Load(appDir) == UserConfig::LoadResult::Damaged) {
        if (const uint32_t date = holder->StoredCodeListsAltDate(); date != 0) {
            const std::wstring text = std::to_wstring(date);
            userConfig.SetValue(AppPathConstants::KLUDateStockKey, text);
            userConfig.SetValue(AppPathConstants::TSPLUDateStockKey, text);
            ELLOG_WARN("The last download's date went with the user settings; the stored code lists' " << date
                                                                                                     << " is taken");
        }
    }
    g_GlobalConfig.SetUserConfig(&userConfig);
    g_GlobalConfig.InitLastUpdateDates();

    auto* window = new DVQuoteforge_Frame(appDir, pool, holder);
    auto* master = new Quoteforge_MMLoop(appDir, pool, blockParser, holder, window);
    g_GlobalConfig.SetMMLoop(master);
    window->SetMMLoop(master);
    master->Start();

    std::unique_ptr<BrokerSim::BrokerSimulator> brokerServer;
    if (broker && master->QuoteLoop()) {
        std::string error;
        brokerServer = QuoteforgeBroker::Start(appDir, brokerHost, brokerPort,
                                               master->QuoteLoop()->GetServer().GetDataBase(), error);
        if (!brokerServer)
            ELLOG_ERROR("Broker not started: " << error);
    }

    if (!master->SendMessage(INIT_RUN_VSQUOTE, 0, nullptr)) {
        ELLOG_ERROR("The repository holds no complete day");
        QuoteforgeBoxes::Critical(nullptr, QStringLiteral("failed"),
                                  QStringLiteral("Initialize failed, please get all K, tsp data through Drovane.exe first!"));
    } else {
        master->SendMessage(FILLER_INIT_EDK, 0, nullptr);
        master->SendMessage(FILLER_INIT_EDTSP, 0, nullptr);
        master->SendMessage(INIT_RUN_VSGUI, 0, nullptr);
        window->LoadFirstSecurity();
        window->show();
        ELLOG_INFO("Main window shown");
        if (serveMinute >= 0) {
            if (window->SetStartTime(serveMinute))
                window->StartServer_SLOT();
            else
                ELLOG_WARN("Start time " << serveMinute << " is outside the trading hours; the server waits");
        }
        g_quoteforgeFront = window;
        // A stop asked for during the start-up ends the run at once. So does
        // a window manager's close taken here: it closes the window, but its
        // quit finds no event loop running yet and would be lost.
        QCoreApplication::processEvents();
        if (!g_quoteforgeClosePending && window->isVisible())
            QApplication::exec();
        else
            ELLOG_INFO("Closed during the start-up");
        g_quoteforgeFront = nullptr;
    }

    // Before the market it reads its prices from.
    brokerServer.reset();
    // The GUI loop deletes the window here, on this thread.
    master->SendMessage(PROGRAM_EXIT, 0, nullptr);
    window = nullptr;
    master->Stop();
    g_GlobalConfig.SetMMLoop(nullptr);
    delete master;
    SecurityContext::SetTradeTimeHolder(nullptr);
    SecurityContext::SetCapitalChanges(nullptr);
    g_GlobalConfig.SetSecurityPool(nullptr);
    g_GlobalConfig.SetGeneralInfoHolder(nullptr);
    g_GlobalConfig.SetRelationHolder(nullptr);
    g_GlobalConfig.SetTradeTimeHolder(nullptr);
    g_GlobalConfig.SetBaseDBFHolder(nullptr);
    g_GlobalConfig.SetSelfDefBlockHolder(nullptr);
    g_GlobalConfig.SetPinyinTable(nullptr);
    g_GlobalConfig.SetGBBQHolder(nullptr);
    g_GlobalConfig.SetPluginHolder(nullptr);
    g_GlobalConfig.SetDrawerConfig(nullptr);
    g_GlobalConfig.SetUserConfig(nullptr);
    delete blockParser;
    delete pool;
    delete relation;
    delete gbbq;
    delete fina;
    delete holder;
    delete pinyin;
    delete selfDefBlocks;
    instance.Release();
    return 0;
}
