// The scripted futures quote server as a program: one loopback address, the
// three ports, replies from a fixture folder, every received frame printed
// as hex on standard output; with --push-rt, real-time quotes of the
// fixtures' market-5 contracts pushed on the monitor port once a subscription
// has come. Runs until SIGINT or SIGTERM.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>

#include "FuturesFixture.h"
#include "FuturesQuoteServer.h"
#include "FuturesRTPush.h"

using namespace FuturesTest;

namespace {

void usage()
{
    std::cerr << "usage: fur_quote_server [--address 127.0.0.x] [--login-port N] [--request-port N]\n"
                 "         [--monitor-port N] [--fixtures DIR]\n"
                 "         [--behaviour PORT=answer|refuse|close|split|bad|silent]... [--late PORT=MS]...\n"
                 "         [--push-rt MS]\n"
                 "  PORT is login, request or monitor; ports default to 13130, 13152, 13153 (0: a free one)\n";
}

bool portOf(const std::string& name, FuturesPort& out)
{
    for (FuturesPort p : {FuturesPort::Login, FuturesPort::Request, FuturesPort::Monitor}) {
        if (name == PortName(p)) {
            out = p;
            return true;
        }
    }
    return false;
}

bool behaviourOf(const std::string& name, Behaviour& out)
{
    static const std::pair<const char*, Behaviour> names[] = {
        {"answer", Behaviour::Answer}, {"refuse", Behaviour::Refuse}, {"close", Behaviour::CloseAtOnce},
        {"split", Behaviour::SplitHeader}, {"bad", Behaviour::BadPacket}, {"silent", Behaviour::Silent}};
    for (const auto& [text, behaviour] : names) {
        if (name == text) {
            out = behaviour;
            return true;
        }
    }
    return false;
}

bool number(const std::string& text, int& out)
{
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::atoi(text.c_str());
    return true;
}

std::string clockText()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return text;
}

// One reply of the fixtures' market-5 contracts, the prices moving with n:
// a server-time notice and a compressed chunk of three records.
FuturesReply quotes(unsigned n)
{
    std::string chunk;
    const char* codes[] = {"CU1105", "AL1105", "RU1105"};
    const uint32_t base[] = {71000000, 16000000, 30000000};
    for (int i = 0; i < 3; ++i) {
        RTRecordValues v;
        v.code = codes[i];
        v.last = base[i] + (n % 50) * 10000 * (i + 1);
        v.open = base[i];
        v.high = base[i] + 600000;
        v.low = base[i] - 400000;
        v.volume = static_cast<float>(1000 + n);
        v.curVolume = 1;
        v.openInterest = 5000;
        v.refPrice = base[i] - 100000;
        chunk += RTRecord(v);
    }
    return RTReply({ServerTimeChunk(static_cast<uint16_t>(570 + n % 300)), ZlibChunk(chunk)});
}

} // namespace

int main(int argc, char** argv)
{
    FuturesQuoteServer::Options options;
    options.ports[0] = PRODUCT_LOGIN_PORT;
    options.ports[1] = PRODUCT_REQUEST_PORT;
    options.ports[2] = PRODUCT_MONITOR_PORT;
    std::string fixtures = FuturesFixturePath();
    std::vector<std::pair<FuturesPort, int>> late;
    int pushMs = 0;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        }
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        const std::string value = argv[++i];
        const std::size_t eq = value.find('=');
        FuturesPort port{};
        Behaviour behaviour{};
        int n = 0;
        bool ok = true;
        if (arg == "--address") {
            options.address = value;
        } else if (arg == "--fixtures") {
            fixtures = value;
        } else if (arg == "--login-port" || arg == "--request-port" || arg == "--monitor-port") {
            ok = number(value, n) && n <= 65535;
            options.ports[arg == "--login-port" ? 0 : arg == "--request-port" ? 1 : 2] = n;
        } else if (arg == "--behaviour") {
            ok = eq != std::string::npos && portOf(value.substr(0, eq), port)
                 && behaviourOf(value.substr(eq + 1), behaviour);
            if (ok)
                options.behaviour[static_cast<int>(port)] = behaviour;
        } else if (arg == "--push-rt") {
            ok = number(value, pushMs) && pushMs > 0;
        } else if (arg == "--late") {
            ok = eq != std::string::npos && portOf(value.substr(0, eq), port) && number(value.substr(eq + 1), n);
            if (ok)
                late.emplace_back(port, n);
        } else {
            ok = false;
        }
        if (!ok) {
            std::cerr << "fur_quote_server: bad argument " << arg << " " << value << "\n";
            usage();
            return 2;
        }
    }

    // The server's threads inherit the mask, so the signals reach sigwait only.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    FuturesQuoteServer server(options);
    if (!server.Ok()) {
        std::cerr << "fur_quote_server: " << server.Error() << "\n";
        return 1;
    }
    std::string error;
    if (!server.LoadFixtures(fixtures, error)) {
        std::cerr << "fur_quote_server: " << error << "\n";
        return 1;
    }
    std::mutex out;
    std::atomic<bool> subscribed{false};
    server.SetFrameObserver([&out, &subscribed](const LoggedFrame& frame) {
        if (frame.port == FuturesPort::Monitor && frame.Type() == 0x64)
            subscribed.store(true);
        std::lock_guard<std::mutex> lock(out);
        std::cout << clockText() << ' ' << PortName(frame.port) << " #" << frame.connection << ' ' << frame.HexText()
                  << " -> " << (frame.answer.empty() ? std::string("no answer") : frame.answer) << std::endl;
    });
    for (const auto& [port, ms] : late)
        server.AcceptLate(port, ms);
    {
        std::lock_guard<std::mutex> lock(out);
        std::cout << "fur_quote_server on " << server.Address() << ": login " << server.Port(FuturesPort::Login)
                  << ", request " << server.Port(FuturesPort::Request) << ", monitor "
                  << server.Port(FuturesPort::Monitor) << "; replies from " << fixtures << std::endl;
    }
    std::atomic<bool> stop{false};
    std::thread pusher;
    if (pushMs > 0)
        pusher = std::thread([&] {
            for (unsigned n = 0; !stop.load(); std::this_thread::sleep_for(std::chrono::milliseconds(pushMs)))
                if (subscribed.load())
                    server.Push(FuturesPort::Monitor, quotes(n++));
        });
    int received = 0;
    sigwait(&signals, &received);
    stop.store(true);
    if (pusher.joinable())
        pusher.join();
    return 0;
}
