#pragma once
// The simulated stock broker that `Quoteforge --broker [HOST:]PORT` runs
// beside the quote server: accounts from the program folder's accounts file,
// the site's "/trading.cf", prices from the simulated market, one log line
// per request. Started and ended on the main thread.

#include <memory>
#include <string>

#include "BrokerSimulator.h"

class DVVSDataBase;

namespace QuoteforgeBroker {

// The accounts the broker serves, beside the program (written by the demo).
inline const std::wstring AccountsFile = L"/broker_accounts.txt";
inline const std::wstring TradingConfigFile = L"/trading.cf";

// "[HOST:]PORT" with a loopback host (127.0.0.1 when none); false for
// anything else.
bool ParseAddress(const std::string& text, std::string& host, int& port);

// The running broker, or null with the reason. `market` outlives it.
std::unique_ptr<BrokerSim::BrokerSimulator> Start(const std::wstring& appDir, const std::string& host, int port,
                                                  DVVSDataBase& market, std::string& error);

} // namespace QuoteforgeBroker
