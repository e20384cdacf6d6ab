// Serves the repository of its application folder as the market simulator
// does, without a window, on 127.0.0.1 (port 7709 unless --port is given),
// from the simulated minute of --start-minute (570 unless given), until
// SIGINT or SIGTERM. Stands in for Quoteforge's serve option until that
// program exists. Exit 1 with a line on standard error when it cannot serve.
//
//   QuoteforgeServer [--port N] [--start-minute M]

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DVGeneralInfoHolder.h"
#include "DVSecurityPool.h"
#include "DVVSQuoteMLoop.h"
#include "DVVSServer.h"
#include "ELEnvir.h"
#include "ELThread.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "MessageDataPool.h"
#include "MetaXMLParser.h"
#include "SecurityPoolAccessImpl.h"
#include "StockInfoSourceImpl.h"
#include "StockQuoteConfigImpl.h"
#include "UserConfig.h"

namespace {

// Takes the server loop's reports and gives their payloads back.
class DrainLoop final : public ELThread
{
public:
    void Run() override
    {
        ProcessMessages();
        ELThread::Run();
    }
    bool HandleMessage(ELThreadMessage& message) override
    {
        MessageDataPools::GiveBack(message.data);
        return true;
    }
};

bool portFree(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return free;
}

int numberAfter(int argc, char** argv, const char* option, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    const int port = numberAfter(argc, argv, "--port", 7709);
    const int startMinute = numberAfter(argc, argv, "--start-minute", 570);
    if (port <= 0 || port > 65535 || startMinute < 0 || startMinute >= 24 * 60) {
        std::fprintf(stderr, "usage: QuoteforgeServer [--port N] [--start-minute M]\n");
        return 1;
    }
    if (!portFree(port)) {
        std::fprintf(stderr, "QuoteforgeServer: port %d on 127.0.0.1 is in use\n", port);
        return 1;
    }
    // A closed standard output or client must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    // Every thread started from here on inherits the mask; sigwait takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const XMLLibraryScope xmlLibrary;
    std::wstring appDir;
    ELEnvir::GetAppDir(appDir);
    g_GlobalConfig.SetAppDir(appDir);
    UserConfig userConfig;
    userConfig.Load(appDir);
    g_GlobalConfig.SetUserConfig(&userConfig);
    g_GlobalConfig.InitLastUpdateDates();

    DVGeneralInfoHolder info(appDir);
    DVSecurityPool pool(&info, nullptr, nullptr);
    SecurityPoolAccessImpl access(&pool);
    StockInfoSourceImpl source(&info);
    StockQuoteConfigImpl config(&g_GlobalConfig);
    DrainLoop master;
    master.Start();
    int result = 0;
    {
        DVVSQuoteMLoop loop(appDir, &master, &access, nullptr, &source, &config);
        loop.GetServer().SetListenAddress("127.0.0.1", port);
        loop.Start();
        if (!loop.SendMessage(INIT_RUN_VSQUOTE, 0, nullptr)) {
            std::fprintf(stderr, "QuoteforgeServer: the repository under the application folder holds no full day\n");
            result = 1;
        } else {
            loop.SendMessage(VS_SET_STARTTIME, startMinute, nullptr);
            loop.SendMessage(VS_SERVER_START, 0, nullptr);
            std::fprintf(stdout, "QuoteforgeServer: serving on 127.0.0.1:%d\n", port);
            std::fflush(stdout);
            int signal = 0;
            sigwait(&stopSignals, &signal);
            loop.SendMessage(VS_SERVER_STOP, 0, nullptr);
        }
        loop.Stop();
    }
    master.Stop();
    g_GlobalConfig.SetUserConfig(nullptr);
    return result;
}
