// An interface server to try clients against (EPIFHost.h). Prints
// "ready <channel tag>" once clients may register, posts a stock notice every
// --step-ms (1000), and on SIGTERM or SIGINT tells the clients to leave and
// exits 0. The tag is DV_CHANNEL_TAG when set, else "epifhost-<pid>".
// With --log-dir the program log goes to that folder (emptied first); with
// --futures each step also brings a futures quote change. The client
// database serves the fixture sheet "账簿"/"表一", 3 x 4 cells or --sheet's,
// and the keyboard popup picks the futures contract IF2503. With --clientdb
// a real client-database loop fetches the sheets from the form service on
// 127.0.0.1 (DV_CDB_PORT, else 8861) instead.
//
// With --app-dir it lays the stock demo folder out there and serves its
// capital changes, user blocks, day bars and today's points (EPIFHost.h).
// With --simulator (and --app-dir, an empty folder) the real stock engine
// answers against the in-process simulator, whose clock moves five seconds
// per step, a step due every --step-ms taken at the quote loop's next stock
// notice (EPIFSimulatorHost.h); it prints "simulator <trade date> <minute>"
// before "ready", then the fills, notices and served quotes, and "step" after
// each step.
//
// The host's stock trading loop trades with a simulated stock broker in
// process on a free port, with the fixture account and prices
// (BrokerFixture.h), its futures trading loop with a simulated futures
// front in process (FuturesFrontFixture.h: broker, investor, password and
// instruments). With --broker it prints "broker 127.0.0.1:<port>", the
// server text of the stock logins (with --simulator, a broker of its own),
// and, without --simulator, "futures 127.0.0.1:<port>", the front host and
// port of the futures logins, before "ready".
//
//   epif_host [--step-ms N] [--app-dir DIR] [--log-dir FOLDER] [--futures]
//   [--simulator] [--sheet ROWSxCOLUMNS] [--broker] [--clientdb]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "BrokerFixture.h"
#include "CodePage.h"
#include "EPIFHost.h"
#include "EPIFSimulatorHost.h"
#include "FuturesFrontFixture.h"
#include "ProgramStatics.h"
#include "RelaySharedBlock.h"

namespace {

// Set by a stop signal that reached a thread not blocking it (one that some
// library started before main blocked them): the host still ends cleanly.
volatile sig_atomic_t g_stopCaught = 0;

void catchStop(int)
{
    g_stopCaught = 1;
}

// Waits a step for a stop signal, in short slices; true when one came.
bool stopSignalled(const sigset_t& stop, int stepMs)
{
    for (int left = stepMs; !g_stopCaught; left -= 20) {
        const int slice = left < 20 ? (left > 0 ? left : 0) : 20;
        timespec wait{0, static_cast<long>(slice) * 1000000L};
        const int got = sigtimedwait(&stop, nullptr, &wait);
        if (got == SIGTERM || got == SIGINT)
            return true;
        if (left <= 20)
            break;
    }
    return g_stopCaught != 0;
}

int runSimulated(const std::wstring& appDir, const std::string& tag, const sigset_t& stop, int stepMs)
{
    EPIFSimulatorHost host(appDir);
    std::string error;
    if (!host.Start(error)) {
        std::fprintf(stderr, "epif_host: %s\n", error.c_str());
        return 1;
    }
    host.Announce(tag);
    while (!stopSignalled(stop, stepMs))
        host.StepDue();
    host.Stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int stepMs = 1000;
    std::wstring appDir;
    bool futures = false;
    bool simulator = false;
    bool broker = false;
    bool clientDB = false;
    int sheetRows = EPIFHost::SHEET_ROWS;
    int sheetColumns = EPIFHost::SHEET_COLUMNS;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--step-ms") == 0 && i + 1 < argc) {
            stepMs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--app-dir") == 0 && i + 1 < argc) {
            const std::string dir = argv[++i];
            appDir.assign(dir.begin(), dir.end());
        } else if (std::strcmp(argv[i], "--futures") == 0) {
            futures = true;
        } else if (std::strcmp(argv[i], "--simulator") == 0) {
            simulator = true;
        } else if (std::strcmp(argv[i], "--broker") == 0) {
            broker = true;
        } else if (std::strcmp(argv[i], "--clientdb") == 0) {
            clientDB = true;
        } else if (std::strcmp(argv[i], "--sheet") == 0 && i + 1 < argc) {
            char tail = 0;
            if (std::sscanf(argv[++i], "%dx%d%c", &sheetRows, &sheetColumns, &tail) != 2 || sheetRows < 0
                || sheetColumns < 0 || sheetRows > static_cast<int>(RelaySharedBlock::MAX_ROWS)
                || sheetColumns > static_cast<int>(RelaySharedBlock::MAX_COLUMNS)) {
                std::fprintf(stderr, "epif_host: --sheet wants ROWSxCOLUMNS within %ux%u\n",
                             RelaySharedBlock::MAX_ROWS, RelaySharedBlock::MAX_COLUMNS);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--log-dir") == 0 && i + 1 < argc) {
            g_Logger.SetLogDir(CodePage::UTF8ToWide(argv[++i]));
        } else {
            std::fprintf(stderr,
                "usage: epif_host [--step-ms N] [--app-dir DIR] "
                "[--log-dir FOLDER] [--futures] [--simulator] [--sheet ROWSxCOLUMNS] [--broker] [--clientdb]\n");
            return 2;
        }
    }
    if (stepMs <= 0)
        stepMs = 1000;
    if (simulator && appDir.empty()) {
        std::fprintf(stderr, "epif_host: --simulator needs --app-dir\n");
        return 2;
    }
    const char* given = std::getenv("DV_CHANNEL_TAG");
    const std::string tag = given != nullptr && *given != '\0' ? given : "epifhost-" + std::to_string(getpid());
    setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
    signal(SIGPIPE, SIG_IGN);

    // The signals are taken here, before any thread starts, so every thread
    // inherits the mask and only sigtimedwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    struct sigaction caught {};
    caught.sa_handler = catchStop;
    sigemptyset(&caught.sa_mask);
    caught.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &caught, nullptr);
    sigaction(SIGINT, &caught, nullptr);

    // Started after the mask, so its threads leave the stop signals alone.
    std::unique_ptr<BrokerSim::BrokerSimulator> brokerServer;
    if (broker && simulator) {
        brokerServer = std::make_unique<BrokerSim::BrokerSimulator>(BrokerFixture::Options());
        if (!brokerServer->Ok()) {
            std::fprintf(stderr, "epif_host: %s\n", brokerServer->Error().c_str());
            return 1;
        }
        brokerServer->AddAccount(BrokerFixture::Account());
        std::printf("broker %s\n", BrokerFixture::ServerText(*brokerServer).c_str());
        std::fflush(stdout);
    }
    if (simulator)
        return runSimulated(appDir, tag, stop, stepMs);
    // The host's own broker serves its stock trading loop.
    EPIFHost host(appDir);
    if (broker) {
        std::printf("broker %s\nfutures %s:%s\n", host.BrokerServer().c_str(), FuturesFrontFixture::HOST,
                    host.FuturesPort().c_str());
        std::fflush(stdout);
    }
    host.SetSheetSize(sheetRows, sheetColumns);
    if (clientDB)
        host.UseClientDatabase();
    host.AnswerQuickSearch(EPIFHost::FUTURE_B);
    if (!host.Start()) {
        std::fprintf(stderr, "epif_host: the interface channel did not open\n");
        return 1;
    }
    std::printf("ready %s\n", tag.c_str());
    std::fflush(stdout);

    while (!stopSignalled(stop, stepMs)) {
        host.Step();
        if (futures)
            host.StepFutures();
    }
    host.Stop();
    return 0;
}
