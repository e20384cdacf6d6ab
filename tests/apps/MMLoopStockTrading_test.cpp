// The stock trading requests through the main message loop's routing of
// their family to the real stock trading loop, its sessions against the
// simulated broker: each request runs on the sender's thread and answers
// what the session did; the other loops are recording ones.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "BrokerWire.h"  // before the simulator's header, which uses its constants
#include "BrokerSimulator.h"
#include "DVSTraderAccountData.h"
#include "DVTHSTrader.h"
#include "DVTHSTraderMLoop.h"
#include "EPIFPayloadPools.h"
#include "GlobalConfigHolder.h"
#include "MMLoop.h"
#include "MMLoopTestSupport.h"
#include "MessageCodes.h"
#include "RecordingLoop.h"
#include "SealkitBinding.h"
#include "THSCipher.h"

namespace MMLoopStockTrading_test {

using namespace MMLoopTest;

namespace {

// Recording loops, except the stock trading loop, which is the connector's.
class StockFactory final : public MMLoopFactory
{
public:
    std::unique_ptr<ELThread> CreateLoop(Loop which, ELThread*, const MMLoopObjects&) override
    {
        if (which != STRADER_LOOP)
            return std::make_unique<RecordingLoop>();
        return std::make_unique<DVTHSTraderMLoop>([] {
            auto session = std::make_unique<DVTHSTrader>();
            session->TEST_SkipPauses(true);
            return std::unique_ptr<THSTraderSession>(std::move(session));
        });
    }
    unsigned InitStepCount(Loop) const override { return 0; }
    void SetQuoteMode(bool) override {}
};

TEST(MMLoopStockTrading, RequestsReachTheStockTradingLoopAndItsBroker)
{
    ASSERT_TRUE(LoadSealkitFrom(DV_SEALKIT_LIBRARY));
    BrokerSim::BrokerSimulator::Options options;
    options.site.greeting = THSTradingConfig().greeting + "\r\n";
    options.site.keyMask = THSTradingConfig().mask;
    options.prices = [](int, const std::string&, double& price) {
        price = 10.0;
        return true;
    };
    BrokerSim::BrokerSimulator broker(options);
    ASSERT_TRUE(broker.Ok()) << broker.Error();
    BrokerSim::BrokerAccount account;
    account.id = "88005555";
    Md5Digest(reinterpret_cast<const uint8_t*>("246810"), 6, account.passwordMd5.data());
    account.shareholders = {{2, "A000000001"}, {1, "0000000001"}};
    account.funds[0] = 5000;
    account.funds[1] = 5000;  // available for the buy
    broker.AddAccount(account);

    StockFactory factory;
    RecordingDialog dialog;
    MMLoopObjects objects;
    objects.appDir = L"/nonexistent";
    objects.startupDialog = &dialog;
    auto mmloop = std::make_unique<MMLoop>(objects, factory);

    const std::string server = "127.0.0.1:" + std::to_string(broker.Port());
    const int key = static_cast<int>(GlobalConfigHolder::STraderAccountID(server, account.id));
    const std::size_t inUse = EPIFPayloadsInUse();
    // Before any login the account has no session.
    EXPECT_FALSE(mmloop->SendMessage(THSTRADER_REQUIRE_ZJGP, key, nullptr));

    THSLoginPar* login = EPIFPool<THSLoginPar>().Acquire();
    login->value = 1;
    login->texts[0] = server;
    login->texts[1] = account.id;
    login->texts[2] = "";
    login->texts[3] = "246810";
    ASSERT_TRUE(mmloop->SendMessage(THSTRADER_LOGIN, 1, login));
    DVSTraderAccountData* data = g_GlobalConfig.GetSTraderAccountData(static_cast<uint32_t>(key));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetFunds().value1, 5000);

    THSOrderPar* buy = EPIFPool<THSOrderPar>().Acquire();
    buy->handle = key;
    buy->security = SecurityID_t(2, "600036");
    buy->price = 10.0f;  // at the market: fills
    buy->amount = 100;
    ASSERT_TRUE(mmloop->SendMessage(THSTRADER_BUY, key, buy));
    ASSERT_TRUE(mmloop->SendMessage(THSTRADER_REQUIRE_ZJGP, key, nullptr));
    ASSERT_EQ(data->GetPositions().size(), 1u);
    EXPECT_EQ(data->GetPositions()[0].text1, "600036");
    EXPECT_TRUE(mmloop->SendMessage(THSTRADER_LOGOUT, key, nullptr));
    EXPECT_FALSE(mmloop->SendMessage(THSTRADER_REQUIRE_DRWT, key, nullptr));
    EXPECT_EQ(data->GetLastError(), L"服务器连接不可用！");
    EXPECT_EQ(EPIFPayloadsInUse(), inUse);

    const std::vector<uint16_t> expected{0, 16, 4096, 1541, 2304, 1570, 1537, 50, 1025, 1025, 258, 5, 1570, 1537};
    const auto record = broker.WaitRequests(expected.size());
    std::vector<uint16_t> types;
    for (const auto& r : record)
        types.push_back(r.type);
    EXPECT_EQ(types, expected);
    mmloop->Stop();
}

} // namespace

} // namespace MMLoopStockTrading_test
