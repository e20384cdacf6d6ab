// The futures engine run whole against a futures quote server on loopback
// (fur_quote_server): start-up, the market-5 block, a K fill (of CU1105, the
// fixtures' contract, unless --k-code names another), a few seconds of
// pushed quotes, shut-down. Prints every message the engine sends its
// main loop by name, one a line, and exits 0 when the start-up succeeded.
// The login comes from DV_FUR_LOGIN, DV_FUR_PASSWORD, DV_FUR_LOGIN_WORDS and
// DV_FUR_LOGIN_VALUES.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "BlockPar.h"
#include "DVFutuGenInfoHolder.h"
#include "DVFutureQuoteMLoop.h"
#include "DVSecurityPool.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "PinyinTable.h"
#include "ProgramStatics.h"
#include "RecordingLoop.h"
#include "SecurityID_t.h"
#include "ShowItemSort.h"
#include "StockPayloadPools.h"

namespace {

void usage()
{
    std::cerr << "usage: fur_engine_probe [--address 127.0.0.x] [--login-port N] [--request-port N]\n"
                 "         [--monitor-port N] [--seconds S] [--k-code CODE]\n"
                 "  ports default to 13130, 13152, 13153; S (default 3) is how long quotes are watched;\n"
                 "  CODE (default CU1105) is the market-5 contract whose day bars are filled\n";
}

// Accepts one to six decimal digits and nothing else, so a sign, a space or an empty text is
// refused and atoi cannot overflow an int (the largest value is 999999). On refusal out keeps its
// old value.
bool number(const std::string& text, int& out)
{
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::atoi(text.c_str());
    return true;
}

// Builds the text for one message: its name, its value, " sent" when m.sync is set, then the
// security codes if the payload holds them. The pointer form of any_cast gives null on a type
// mismatch instead of throwing, so a payload of another type just adds nothing.
std::string describe(const RecordedMessage& m)
{
    std::string line = MessageName(static_cast<unsigned>(m.code)) + " " + std::to_string(m.value);
    if (m.sync)
        line += " sent";
    if (const auto* ids = std::any_cast<std::list<SecurityID_t>>(&m.payload)) {
        line += " [";
        // A space goes before each code except the one right after the bracket: two codes give "
        // [A B]", an empty list " []".
        for (const SecurityID_t& id : *ids)
            line += (line.back() == '[' ? "" : " ") + id.code;
        line += "]";
    } else if (const auto* id = std::any_cast<SecurityID_t>(&m.payload)) {
        line += " " + id->code;
    }
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    std::string address = "127.0.0.1";
    // Login, request and monitor port, in that order; the option parsing and SetServerPorts below
    // rely on these indexes.
    int ports[3] = {13130, 13152, 13153};
    int seconds = 3;
    std::string kCode = "CU1105";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        }
        // The help switches are handled above because each remaining option needs a value after
        // it.
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        const std::string value = argv[++i];
        int n = 0;
        bool ok = true;
        if (arg == "--address")
            address = value;
        else if (arg == "--login-port" || arg == "--request-port" || arg == "--monitor-port")
            ok = number(value, ports[arg == "--login-port" ? 0 : arg == "--request-port" ? 1 : 2]);
        else if (arg == "--seconds")
            ok = number(value, n) && (seconds = n) >= 0;
        else if (arg == "--k-code")
            ok = !(kCode = value).empty();
        else
            ok = false;
        if (!ok) {
            std::cerr << "fur_engine_probe: bad argument " << arg << " " << value << "\n";
            usage();
            return 2;
        }
    }

    g_GlobalConfig.SetFurServers({address});
    PinyinTable pinyin;
    pinyin.Fill();
    DVFutuGenInfoHolder holder;
    DVSecurityPool pool(nullptr, &holder, nullptr);
    RecordingLoop main;
    std::mutex out;
    const auto started = std::chrono::steady_clock::now();
    // The time printed comes from m.when, not from the moment of printing, so a wait for the mutex
    // does not shift it. The flush after each line gets it out at once even when the output is a
    // pipe.
    main.SetObserver([&](const RecordedMessage& m) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m.when - started).count();
        std::lock_guard<std::mutex> lock(out);
        std::printf("%6lld ms %s\n", static_cast<long long>(ms), describe(m).c_str());
        std::fflush(stdout);
    });
    {
        // The loop is given pointers to main, pinyin, pool and holder, so these are declared
        // earlier and outlive it.
        DVFutureQuoteMLoop loop(&main, &pinyin, &pool, &holder);
        // Set before either loop starts, so the route is in place for the first reconnect message.
        main.Route(FUR_QUOTE_RECONNECT, &loop);
        loop.SetServerPorts(ports[0], ports[1], ports[2]);
        main.Start();
        loop.Start();

        // The result decides the rest: on failure the posts and the wait are skipped, but the
        // shut-down below still runs and the exit code is 1.
        const bool started = loop.SendMessage(INIT_RUN_FURQUOTE, 0, nullptr);
        if (started) {
            loop.PostMessage(INIT_START_FURQUOTELOOPS, 0, nullptr);
            // A pooled object may carry values from earlier use, hence the reset before its fields
            // are set.
            BlockPar* par = BlockParPool().Acquire();
            *par = BlockPar();
            par->blockKind = 0xFF23;  // market 5
            par->sortColumn = ShowItemSort::CUR_PRICE;
            loop.PostMessage(BLOCK_SETPAR, 0, par);
            SecurityID_t* id = PayloadPool<SecurityID_t>().Acquire();
            *id = SecurityID_t(5, kCode);
            loop.PostMessage(FUR_FILLER_K, 0, id);
            // This thread only waits while the observer prints what arrives; with --seconds 0 the
            // shut-down follows the posts directly.
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
        }
        // The engine stops first, while main still runs to take its last messages. Once main has
        // stopped too, the closing line is printed without the mutex.
        loop.SendMessage(PROGRAM_EXIT, 0, nullptr);
        loop.Stop();
        main.Stop();
        std::printf("%s\n", started ? "probe: engine ran" : "probe: start-up failed");
        return started ? 0 : 1;
    }
}
