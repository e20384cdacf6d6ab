/*
 * Builds the account and the options a simulated broker is set up with, from the header's
 * constants, so that prices, positions and funds agree.
 */
#include "BrokerFixture.h"

#include "BrokerCrypto.h"

namespace BrokerFixture {

BrokerSim::BrokerAccount Account()
{
    BrokerSim::BrokerAccount a;
    a.id = ACCOUNT;
    BrokerSim::ParseMd5Hex(BrokerSim::Md5Hex(PASSWORD), a.passwordMd5);
    a.shareholders[2] = SHANGHAI_HOLDER;
    a.shareholders[1] = SHENZHEN_HOLDER;
    a.funds[0] = 100000;
    a.funds[1] = 90000;
    a.funds[2] = 10000;
    // 100000 + 800 + 2000 = 102800, where 800 is 100 at SHANGHAI_PRICE, not at the position's 8.5;
    // a changed price or quantity has to be carried into all of these.
    a.funds[3] = 102800;  // the balance and the positions at the market
    a.funds[4] = 0;
    a.positions.push_back({2, "600000", "浦发银行", 100, 100, 8.5, 800});
    a.positions.push_back({1, "000001", "平安银行", 200, 200, 10.0, 2000});
    a.deals.push_back({12, 20240103, 93000, 2, "600000", "浦发银行", 'B', 100, 8.5, "00000077"});
    a.settlements.push_back({7, 20240103, 93000, 2, "600000", "浦发银行", 'B', 100, 8.5, ""});
    return a;
}

BrokerSim::BrokerSimulator::Options Options()
{
    BrokerSim::BrokerSimulator::Options o;
    o.today = TODAY;
    o.nowTime = NOW;
    o.prices = [](int market, const std::string& code, double& price) {
        // Market and code must both match; any other pair returns false and leaves price as it
        // came.
        if (market == 2 && code == "600000")
            price = SHANGHAI_PRICE;
        else if (market == 1 && code == "000001")
            price = SHENZHEN_PRICE;
        else
            return false;
        return true;
    };
    return o;
}

std::string ServerText(const BrokerSim::BrokerSimulator& broker)
{
    return "127.0.0.1:" + std::to_string(broker.Port());
}

} // namespace BrokerFixture
