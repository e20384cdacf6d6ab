#pragma once
// The futures side of a whole-terminal test: a scripted futures quote server
// on free loopback ports answering the terminal's futures start-up from the
// fixtures (login, contract list, monitor), and the environment that points
// the terminal at it, in this process and in the programs it starts: the
// three ports and a login. The test's "drovane.cf" names the server with
// CONFIG_LINE. Tests run one at a time in a process: the environment is the
// process's.
//
//   FuturesTest::FuturesSideHarness futures;
//   ASSERT_TRUE(futures.Ok()) << futures.Error();
//   write "stock_servers = 127.0.0.1\n" + FuturesSideHarness::CONFIG_LINE ...

#include <memory>
#include <string>

#include "FuturesQuoteServer.h"

namespace FuturesTest {

class FuturesSideHarness final
{
public:
    static constexpr const char* CONFIG_LINE = "futures_servers = 127.0.0.1\n";

    // Starts the server and sets the environment.
    FuturesSideHarness();
    // Unsets the environment it set; the server ends with it.
    ~FuturesSideHarness();
    FuturesSideHarness(const FuturesSideHarness&) = delete;
    FuturesSideHarness& operator=(const FuturesSideHarness&) = delete;

    bool Ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    FuturesQuoteServer& Server() { return *m_server; }

private:
    std::unique_ptr<FuturesQuoteServer> m_server;
    std::string m_error;
};

} // namespace FuturesTest
