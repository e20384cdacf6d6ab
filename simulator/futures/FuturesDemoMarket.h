#pragma once
// The demo market's futures quotes, served through a FuturesQuoteServer:
// the login (the account of the folder's account.txt), the contract list,
// K bars, time-share, past-day time-share, ticks and F10 of each contract,
// and the real-time records pushed on the monitor port, all from the
// folder's files at a simulated clock. The clock starts at a chosen minute
// and goes on in steps of 5 s; each contract follows its own exchange's
// sessions: nothing before the open, the last minute held through a break,
// the whole day after the close. docs/futures-engine.md says what each
// request gets.
//
// Threads: any. The answers run on the server's connection threads, Step
// on the caller's (the program's clock thread, or a test's); the clock is
// one atomic value and the sessions' state (login keys, logged-in and
// subscribed connections) is under one lock. The server may outlive the
// market: what its responders use is shared with them.
//
//   FuturesServer::FuturesDemoMarket market(std::move(data));
//   market.SetClock(9 * 60 + 30);
//   FuturesServer::FuturesQuoteServer server(options);
//   market.Serve(server);
//   every 5 s: market.Step();

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "FuturesDemoData.h"
#include "FuturesQuoteServer.h"

namespace FuturesServer {

struct DemoClock
{
    int minute = 0;   // of the day; past 1439 the day is over
    int seconds = 0;  // 0, 5, ... 55
};

class FuturesDemoMarket final
{
public:
    static constexpr int STEP_SECONDS = 5;
    using LogSink = std::function<void(const std::string& line)>;

    // keySeed seeds the login keys (0: a random seed). With DV_TEST_FUR_SERVED_LOG
    // naming a file, every pushed record is appended to it.
    explicit FuturesDemoMarket(FuturesDemoData data, uint32_t keySeed = 0);
    ~FuturesDemoMarket();
    FuturesDemoMarket(const FuturesDemoMarket&) = delete;
    FuturesDemoMarket& operator=(const FuturesDemoMarket&) = delete;

    // Where refusals and closed connections are told, one line each (never
    // a password); by default nowhere.
    void SetLog(LogSink sink);

    void SetClock(int minute, int seconds = 0);
    DemoClock Clock() const;
    // Five seconds on; then every subscribed monitor connection of the served
    // server gets the records at the new clock.
    void Step();

    // Answers every request type of the server from now on and pushes there
    // on Step. REQUIRES: once; the server lives while Step is called.
    void Serve(FuturesQuoteServer& server);

    // What the market answers a request; Serve's responders call it. A
    // malformed request, a wrong account or a request before the login is
    // logged and answered with the connection's end.
    FuturesReply Answer(const LoggedFrame& request);
    // What a step pushes on a monitor connection: a server-time chunk and
    // the subscribed contracts that have traded, as compressed records; no
    // packets when the connection subscribed nothing.
    FuturesReply PushFor(int connection);
    // Forgets the connection's login and subscription.
    void ConnectionEnded(int connection);

    // One line naming the request and its fields (never the password).
    static std::string Describe(const LoggedFrame& request);

private:
    struct State;
    std::shared_ptr<State> m_state;
    FuturesQuoteServer* m_server = nullptr;
};

} // namespace FuturesServer
