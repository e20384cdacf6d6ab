// The futures quote server as a program: one loopback address, the three
// ports (by default the product's, or DV_FUR_LOGIN_PORT, DV_FUR_REQUEST_PORT
// and DV_FUR_MONITOR_PORT), one line on standard output per request. It
// serves either the engine tests' fixture folder (every frame printed as
// hex; with --push-rt, real-time quotes of the fixtures' market-5 contracts
// pushed on the monitor port once a subscription has come) or, with --demo,
// the demo market's futures folder on its own clock. Runs until SIGINT or
// SIGTERM.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>

#include "FuturesDemoData.h"
#include "FuturesDemoMarket.h"
#include "FuturesFixture.h"
#include "FuturesQuoteServer.h"
#include "FuturesRTPush.h"

using namespace FuturesServer;

namespace {

// Goes to standard error, for --help as well as after a bad argument; the caller picks the exit
// code.
void usage()
{
    std::cerr << "usage: fur_quote_server [--address 127.0.0.x] [--login-port N] [--request-port N]\n"
                 "         [--monitor-port N] [--fixtures DIR | --demo DIR [--serve H:MM]]\n"
                 "         [--behaviour PORT=answer|refuse|close|split|bad|silent]... [--late PORT=MS]...\n"
                 "         [--push-rt MS]\n"
                 "  PORT is login, request or monitor; ports default to DV_FUR_LOGIN_PORT, DV_FUR_REQUEST_PORT,\n"
                 "  DV_FUR_MONITOR_PORT, else 13130, 13152, 13153 (0: a free one). --demo serves DIR/futures\n"
                 "  from the minute --serve gives (default: now), in steps of 5 s.\n";
}

// Matches against PortName, so the command line takes the same names the log lines print. `out` is
// left alone when nothing matches.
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

// The match is exact, case included; `out` changes only on success.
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

// Takes digits only, so signs, spaces and an empty text are refused. The limit of six digits keeps
// the result at 999999 or less, which atoi can hold. Callers check their own range, and 0 passes
// here.
bool number(const std::string& text, int& out)
{
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::atoi(text.c_str());
    return true;
}

// "H:MM" or "HH:MM" as a minute of the day; -1 when it does not read.
int minuteOf(const std::string& text)
{
    int hours = 0;
    int minutes = 0;
    // Catches anything after the minutes: "9:30" converts two fields and is accepted, "9:30x"
    // converts three and is refused.
    char rest = 0;
    if (std::sscanf(text.c_str(), "%d:%d%c", &hours, &minutes, &rest) != 2 || hours < 0 || hours > 23 || minutes < 0
        || minutes > 59)
        return -1;
    // "9:30" gives 9 * 60 + 30 = 570; the largest result is 1439.
    return hours * 60 + minutes;
}

// A port from the environment; `fallback` when unset, -1 when malformed.
int environmentPort(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    int n = 0;
    // A variable set to nothing counts as unset.
    if (text == nullptr || *text == '\0')
        return fallback;
    // 0 is accepted and asks for a free port; "70000" and "13x" both give -1.
    return number(text, n) && n <= 65535 ? n : -1;
}

std::string clockText()
{
    // Seconds and milliseconds are taken from one reading, so they belong to the same instant.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // localtime_r fills this local copy instead of the C library's shared buffer, since lines are
    // printed from several threads.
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
        // Each contract moves by its own step and starts over every 50 replies. With n = 3 the
        // first gets 71000000 + 30000 = 71030000 and the second 16000000 + 60000 = 16060000.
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
    // The time value runs from 570 to 869 and then starts over, so it stays in range however long
    // the pushing lasts.
    return RTReply({ServerTimeChunk(static_cast<uint16_t>(570 + n % 300)), ZlibChunk(chunk)});
}

// SIGINT and SIGTERM, blocked in every thread started after this, so only
// sigwait takes them.
sigset_t blockEndSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The mask applies to the calling thread and is copied into threads it starts later. Called
    // after a thread exists, this would leave that thread open to the signals, and one of them
    // could end the program without the orderly shutdown. The returned set is the one sigwait
    // needs.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// The hour wraps at midnight, so a market minute of 1500 prints as 01:00.
std::string marketClock(const DemoClock& c)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", c.minute / 60 % 24, c.minute % 60, c.seconds);
    return text;
}

// The demo market of DIR/futures on the server, its clock stepped every 5 s.
int serveDemo(FuturesQuoteServer::Options options, const std::string& demo, int serveMinute)
{
    // Comes first because both the server and the clock thread must start with the signals
    // blocked.
    const sigset_t signals = blockEndSignals();
    const std::string folder = demo + "/futures";
    FuturesDemoData data;
    std::string error;
    if (!LoadFuturesDemoData(folder, data, error)) {
        std::cerr << "fur_quote_server: " << error << "\n";
        return 1;
    }
    // Negative means --serve was not given; the market then starts at the local time of day.
    if (serveMinute < 0) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        serveMinute = local.tm_hour * 60 + local.tm_min;
    }
    FuturesDemoMarket market(std::move(data));
    market.SetClock(serveMinute);
    // Keeps output lines whole, as the market's log, the frame observer and this function all
    // write to standard output.
    std::mutex out;
    const auto print = [&out, &market](const std::string& line) {
        std::lock_guard<std::mutex> lock(out);
        std::cout << clockText() << " [" << marketClock(market.Clock()) << "] " << line << std::endl;
    };
    market.SetLog(print);
    // The frames hold the password: the server keeps none of them.
    options.keepLog = false;
    // Declared after the market, the mutex and `print`, so it is destroyed before them; its
    // observer refers to all three.
    FuturesQuoteServer server(options);
    if (!server.Ok()) {
        std::cerr << "fur_quote_server: " << server.Error() << "\n";
        return 1;
    }
    market.Serve(server);
    server.SetFrameObserver([&print](const LoggedFrame& frame) {
        print(std::string(PortName(frame.port)) + " #" + std::to_string(frame.connection) + " "
              + FuturesDemoMarket::Describe(frame) + " -> " + (frame.answer.empty() ? "no answer" : frame.answer));
    });
    {
        // Prints the ports the server reports, which is how a user learns the number when 0 was
        // asked for.
        std::lock_guard<std::mutex> lock(out);
        std::cout << "fur_quote_server on " << server.Address() << ": login " << server.Port(FuturesPort::Login)
                  << ", request " << server.Port(FuturesPort::Request) << ", monitor "
                  << server.Port(FuturesPort::Monitor) << "; demo market from " << folder << " at "
                  << marketClock(market.Clock()) << std::endl;
    }
    std::mutex stepMutex;
    std::condition_variable stepWake;
    bool stop = false;
    std::thread clock([&] {
        std::unique_lock<std::mutex> lock(stepMutex);
        // wait_for returns false on a timeout, which makes a step, and true once `stop` is set,
        // which ends the loop. A spurious wake-up makes no step, because the condition is checked
        // again.
        while (!stepWake.wait_for(lock, std::chrono::seconds(FuturesDemoMarket::STEP_SECONDS), [&] { return stop; })) {
            // The lock is dropped during the step so that the shutdown can set `stop` without
            // waiting for the market.
            lock.unlock();
            market.Step();
            lock.lock();
        }
    });
    int received = 0;
    // The main thread sleeps here until SIGINT or SIGTERM; the work goes on in the other threads.
    sigwait(&signals, &received);
    {
        // Set under the mutex so the clock thread cannot check the flag, miss the notification and
        // then sleep through another whole interval.
        std::lock_guard<std::mutex> lock(stepMutex);
        stop = true;
    }
    stepWake.notify_all();
    // The thread refers to locals of this function, and destroying a thread that has not been
    // joined would terminate the program.
    clock.join();
    return 0;
}

} // namespace

// Port settings come from the environment first and are then overridden by the options. Exit
// codes: 2 for bad settings or arguments, 1 when the data cannot be loaded or the server is not
// usable, 0 for --help or after a stop signal.
int main(int argc, char** argv)
{
    FuturesQuoteServer::Options options;
    // Both arrays follow the index order of options.ports: login, request, monitor.
    const char* const portVariables[] = {"DV_FUR_LOGIN_PORT", "DV_FUR_REQUEST_PORT", "DV_FUR_MONITOR_PORT"};
    const int productPorts[] = {PRODUCT_LOGIN_PORT, PRODUCT_REQUEST_PORT, PRODUCT_MONITOR_PORT};
    for (int p = 0; p < FUTURES_PORT_COUNT; ++p) {
        options.ports[p] = environmentPort(portVariables[p], productPorts[p]);
        // Checked before the options are read, so a malformed variable ends the program even if an
        // option names that port.
        if (options.ports[p] < 0) {
            std::cerr << "fur_quote_server: " << portVariables[p] << " is no port number\n";
            return 2;
        }
    }
    std::string fixtures = FuturesFixturePath();
    // Tells a folder given by the user from the default one, which must not clash with --demo.
    bool fixturesGiven = false;
    std::string demo;
    int serveMinute = -1;
    std::vector<std::pair<FuturesPort, int>> late;
    int pushMs = 0;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        }
        // Every option other than the help takes a value, so a last argument standing alone is an
        // error.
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
            fixturesGiven = true;
        } else if (arg == "--demo") {
            demo = value;
        } else if (arg == "--serve") {
            serveMinute = minuteOf(value);
            // A time that does not read is refused here, so -1 after the loop can only mean that
            // none was given.
            ok = serveMinute >= 0;
        } else if (arg == "--login-port" || arg == "--request-port" || arg == "--monitor-port") {
            ok = number(value, n) && n <= 65535;
            // On a refused number the port is overwritten too, but `ok` then ends the program
            // before it is used.
            options.ports[arg == "--login-port" ? 0 : arg == "--request-port" ? 1 : 2] = n;
        } else if (arg == "--behaviour") {
            ok = eq != std::string::npos && portOf(value.substr(0, eq), port)
                 && behaviourOf(value.substr(eq + 1), behaviour);
            // A repeated option for the same port replaces the earlier one, while --late entries
            // are collected and applied in order.
            if (ok)
                options.behaviour[static_cast<int>(port)] = behaviour;
        } else if (arg == "--push-rt") {
            // 0 is refused because it stands for no pushing at all.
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
    if (!demo.empty() && (fixturesGiven || pushMs > 0)) {
        std::cerr << "fur_quote_server: --demo serves the demo market; --fixtures and --push-rt are the fixtures'\n";
        return 2;
    }
    if (demo.empty() && serveMinute >= 0) {
        std::cerr << "fur_quote_server: --serve sets the demo market's clock; it needs --demo\n";
        return 2;
    }
    if (!demo.empty())
        return serveDemo(options, demo, serveMinute);

    // The server's threads inherit the mask, so the signals reach sigwait only.
    const sigset_t signals = blockEndSignals();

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
    // Written in the frame observer and read by the pusher thread, hence atomic.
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
            // The sleep sits in the loop's step, so it also runs while nobody has subscribed. `n`
            // advances only on a push, so the first subscriber's quotes begin with quotes(0).
            for (unsigned n = 0; !stop.load(); std::this_thread::sleep_for(std::chrono::milliseconds(pushMs)))
                if (subscribed.load())
                    server.Push(FuturesPort::Monitor, quotes(n++));
        });
    int received = 0;
    sigwait(&signals, &received);
    // The pusher sees the flag after its current sleep, so the exit can take up to one push
    // interval. It must be joined while the server it pushes to still exists.
    stop.store(true);
    if (pusher.joinable())
        pusher.join();
    return 0;
}
