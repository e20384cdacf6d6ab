/*
 * Construction starts the server, loads its fixtures and only then publishes ports and login, so a
 * failure on the way sets m_error and leaves the environment as it was. The destructor unsets the
 * same names in either case.
 */
#include "FuturesSideHarness.h"

#include <cstdlib>
#include <string>

namespace FuturesTest {

namespace {

// The names the terminal reads; the login is the scripted server's, which
// answers any account.
constexpr const char* PORT_VARIABLES[FUTURES_PORT_COUNT] = {"DV_FUR_LOGIN_PORT", "DV_FUR_REQUEST_PORT",
                                                            "DV_FUR_MONITOR_PORT"};
constexpr const char* LOGIN_VARIABLES[][2] = {{"DV_FUR_LOGIN", "futtester"},
                                              {"DV_FUR_PASSWORD", "test-pw"},
                                              {"DV_FUR_LOGIN_WORDS", "1,2,3"},
                                              {"DV_FUR_LOGIN_VALUES", "7,8"}};

} // namespace

FuturesSideHarness::FuturesSideHarness() : m_server(std::make_unique<FuturesQuoteServer>())
{
    if (!m_server->Ok()) {
        m_error = m_server->Error();
        return;
    }
    if (!m_server->LoadFixtures(FuturesFixturePath(), m_error))
        return;
    // The enumerator's value indexes PORT_VARIABLES, so that table has to keep the enum's order.
    // setenv copies its strings, which lets the temporary from to_string die here; the 1 replaces
    // a value already present.
    for (FuturesPort port : {FuturesPort::Login, FuturesPort::Request, FuturesPort::Monitor})
        setenv(PORT_VARIABLES[static_cast<int>(port)], std::to_string(m_server->Port(port)).c_str(), 1);
    for (const auto& [name, value] : LOGIN_VARIABLES)
        setenv(name, value, 1);
}

FuturesSideHarness::~FuturesSideHarness()
{
    for (const char* name : PORT_VARIABLES)
        unsetenv(name);
    for (const auto& variable : LOGIN_VARIABLES)
        unsetenv(variable[0]);
}

} // namespace FuturesTest
