#pragma once
// The simulated broker's accounts: what the accounts file holds (each
// password only as its MD5), the orders placed under contract numbers, the
// deals they made and the positions they changed. Plain values; the
// simulator guards them with its own lock.
//
// The file is UTF-8 text, one record per line, fields split by blanks, "#"
// comments; an "account" line opens an account, the lines after it belong to it:
//   account 12345678 <md5 of the password, 32 hex digits>
//   shareholder 2 A123456789         market 2 Shanghai, 1 Shenzhen
//   funds 100000 90000 10000 0 0     the five numbers of the funds reply
//   position 2 600000 浦发银行 1000 1000 8.5 1.5   market code name amount available cost value
//   deal 12 20240105 2 600000 浦发银行 B 100 8.5 00000007   number date market code name side amount price contract
//   settlement 7 20240105 2 600000 浦发银行 B 100 8.5       number date market code name side amount price

#include <array>
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

namespace BrokerSim {

struct BrokerPosition
{
    int market = 0;
    std::string code;
    std::string name;  // UTF-8
    int amount = 0;
    int available = 0;
    double cost = 0;
    double value = 0;
};

enum class OrderState { Open, Filled, Cancelled };

struct BrokerOrder
{
    std::string contract;
    int market = 0;
    std::string code;
    char side = 'B';
    double price = 0;
    int amount = 0;
    int filled = 0;
    double fillPrice = 0;
    int date = 0;     // YYYYMMDD
    int time = 0;     // HHMMSS
    OrderState state = OrderState::Open;
    // What an open order holds back until it fills or is cancelled: a buy
    // its money (moved from available to frozen), a sell its shares.
    double frozenMoney = 0;
    int frozenShares = 0;
};

struct BrokerDeal
{
    int number = 0;
    int date = 0;
    int time = 0;
    int market = 0;
    std::string code;
    std::string name;
    char side = 'B';
    int amount = 0;
    double price = 0;
    std::string contract;
};

struct BrokerAccount
{
    std::string id;
    std::array<uint8_t, 16> passwordMd5{};
    std::map<int, std::string> shareholders;  // by market
    double funds[5] = {0, 0, 0, 0, 0};
    std::vector<BrokerPosition> positions;
    std::vector<BrokerOrder> orders;
    std::vector<BrokerDeal> deals;        // today's and earlier ones
    std::vector<BrokerDeal> settlements;
};

// Reads the whole file; false with the line and reason of the first bad
// line, leaving `accounts` as it was.
bool ReadAccounts(std::istream& in, std::map<std::string, BrokerAccount>& accounts, std::string& error);
bool ReadAccountsFile(const std::string& path, std::map<std::string, BrokerAccount>& accounts, std::string& error);

} // namespace BrokerSim
