#pragma once
// The simulated broker's fixture for the trading tests and epif_host
// --broker: one account with two shareholder accounts, funds whose market
// value is 0 (the client sums the positions' values, 800 and 2000 at the market), a
// historical deal numbered 12 (a text cell) and a settlement numbered 7 (an
// int cell), and fixed prices: 600000 at 8.00 on market 2, 000001 at 10.00
// on market 1. Any thread.
//
//   BrokerSim::BrokerSimulator broker(BrokerFixture::Options());
//   broker.AddAccount(BrokerFixture::Account());
//   server text BrokerFixture::ServerText(broker)

#include <string>

#include "BrokerSimulator.h"

namespace BrokerFixture {

inline constexpr char ACCOUNT[] = "12345678";      // eight digits, as the account dialog takes
inline constexpr char PASSWORD[] = "135790";
inline constexpr char THIRD_TEXT[] = "";
inline constexpr char SHANGHAI_HOLDER[] = "A123456789";
inline constexpr char SHENZHEN_HOLDER[] = "0123456789";
inline constexpr int TODAY = 20240105;
inline constexpr int NOW = 93500;
inline constexpr int HISTORY_BEGIN = 20240101;
inline constexpr int HISTORY_END = 20240104;
inline constexpr double SHANGHAI_PRICE = 8.0;   // 600000
inline constexpr double SHENZHEN_PRICE = 10.0;  // 000001

BrokerSim::BrokerAccount Account();
// Fixed date, time and prices; a free port on 127.0.0.1.
BrokerSim::BrokerSimulator::Options Options();
// "127.0.0.1:<port>", the server text a client logs in with.
std::string ServerText(const BrokerSim::BrokerSimulator& broker);

} // namespace BrokerFixture
