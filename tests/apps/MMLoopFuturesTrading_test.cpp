// The futures trading requests through the main message loop's routing of
// their family to the real futures trading loop, its session against the
// simulated broker front in process: every code once, in the order a
// trading day would use them, each record the account data keeps equal to
// what the front handed to the callbacks, byte for byte; the other loops
// are recording ones.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DVFTraderAccountData.h"
#include "DVTHostTraderMLoop.h"
#include "EPIFPayloadPools.h"
#include "FuturesFront.h"
#include "FuturesFrontFixture.h"
#include "FuturesTraderApi.h"
#include "GlobalConfigHolder.h"
#include "GlobalTraderAccountAccess.h"
#include "MMLoop.h"
#include "MMLoopTestSupport.h"
#include "MessageCodes.h"
#include "RecordingLoop.h"

namespace MMLoopFuturesTrading_test {

using namespace MMLoopTest;
using FuturesSim::FrontCallback;
using FuturesSim::FrontRequest;
namespace Fixture = FuturesFrontFixture;

namespace {

// Recording loops, except the futures trading loop, which is the connector's.
class FuturesFactory final : public MMLoopFactory
{
public:
    // The FTRADER_LOOP code gets the connector's loop; for any other code a recording loop stands
    // in, so a request routed wrongly never reaches the front and the checks on its records fail.
    std::unique_ptr<ELThread> CreateLoop(Loop which, ELThread*, const MMLoopObjects&) override
    {
        if (which != FTRADER_LOOP)
            return std::make_unique<RecordingLoop>();
        // The loop is handed a function that makes an API object, not a ready object, so this
        // factory opens no connection of its own.
        return std::make_unique<DVTHostTraderMLoop>([] { return CThostFtdcTraderApi::CreateFtdcTraderApi("", false); });
    }
    unsigned InitStepCount(Loop) const override { return 0; }
    void SetQuoteMode(bool) override {}
};

// The id the front saw on the latest request of a kind.
int lastRequestId(const FuturesSim::FuturesFront& front, FrontRequest request)
{
    // Stays -1 when the front has seen no such request. The scan runs on to the end and
    // overwrites, so with ids 4 and 9 for one kind the result is 9.
    int id = -1;
    for (const FuturesSim::FrontReceived& r : front.Received())
        if (r.request == request)
            id = r.requestId;
    return id;
}

// The records the front handed to one callback for one request, in order.
template <typename Record>
std::vector<Record> sentRecords(const FuturesSim::FuturesFront& front, FrontCallback callback, int requestId)
{
    std::vector<Record> out;
    // Both the callback and the id must match, which keeps the answers of an earlier query of the
    // same kind out of the list. A response that carried no record is skipped before As would read
    // it.
    for (const FuturesSim::FrontSent& s : front.Sent())
        if (s.callback == callback && s.requestId == requestId && !s.record.empty())
            out.push_back(s.As<Record>());
    return out;
}

// Compares the whole struct, so padding and the bytes behind a text's terminator count too. That
// holds only for records copied as a block; one rebuilt field by field could differ here.
template <typename Record>
bool sameBytes(const Record& a, const Record& b)
{
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// ASSERT_EQ leaves this helper but not the calling test. It keeps the loop from indexing past the
// end of the shorter list.
template <typename Record>
void expectSameList(const std::vector<Record>& kept, const std::vector<Record>& sent)
{
    ASSERT_EQ(kept.size(), sent.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(sameBytes(kept[i], sent[i])) << "record " << i;
}

// The single record the account keeps, checked against the one response
// of the latest request of its kind.
template <typename Record>
Record expectKeptAsSent(const FuturesSim::FuturesFront& front, const FTraderAccountView& view,
                        void (FTraderAccountView::*get)(Record&) const, FrontCallback callback, FrontRequest request)
{
    // Zeroed first, so a getter that fills nothing in leaves zeros to compare, not leftover
    // memory.
    Record kept{};
    (view.*get)(kept);
    // Looks up the latest request of the kind, so the query must have been sent, and answered,
    // before this is called.
    const auto sent = sentRecords<Record>(front, callback, lastRequestId(front, request));
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void. The
    // empty list is therefore guarded against below.
    EXPECT_EQ(sent.size(), 1u) << FuturesSim::FrontCallbackName(callback);
    if (!sent.empty()) {
        EXPECT_TRUE(sameBytes(kept, sent[0])) << FuturesSim::FrontCallbackName(callback);
    }
    // Handed back so that a caller can go on to check a single field, such as the investor's id.
    return kept;
}

// One long test, because the steps build on each other: the login creates the account data, the
// order number feeds the cancel, and the fill produces the trade. The main loop is never started,
// so everything goes through SendMessage, and its answer is the sign that the account may be read.
TEST(MMLoopFuturesTrading, EveryRequestReachesTheFuturesLoopAndTheFront)
{
    // Has to be up before the login, which needs its port. Declared first, it is also destroyed
    // last, after the loop whose session talks to it.
    FuturesSim::FuturesFront front(Fixture::Config());
    ASSERT_TRUE(front.Ok()) << front.Error();
    FuturesFactory factory;
    RecordingDialog dialog;
    MMLoopObjects objects;
    objects.appDir = L"/nonexistent";
    objects.startupDialog = &dialog;
    auto mmloop = std::make_unique<MMLoop>(objects, factory);
    auto send = [&](int code, int value, void* data) { return mmloop->SendMessage(code, value, data); };

    // The account's id comes from host, broker and investor, without the port. It is known before
    // the login and serves as the message value of the later requests.
    const int key = static_cast<int>(GlobalConfigHolder::FTraderAccountID(Fixture::HOST, Fixture::BROKER,
                                                                          Fixture::INVESTOR));
    const GlobalTraderAccountAccess access;
    // Taken before the first Acquire; the same count at the end shows that each payload of the
    // test went back to its pool.
    const std::size_t inUse = EPIFPayloadsInUse();
    // Must fail without leaving an account entry behind, which the lookup after it checks.
    EXPECT_FALSE(send(THOSTTRADER_QRY_ORDER, key, nullptr)) << "never logged in";
    EXPECT_EQ(access.FindFutures(static_cast<uint32_t>(key)), nullptr);

    // Acquired here and never released here: once sent, the payload is the receiver's, and the
    // test must not touch it again.
    THostLoginPar* login = EPIFPool<THostLoginPar>().Acquire();
    login->value = 1;
    login->texts[0] = Fixture::HOST;
    login->texts[1] = Fixture::Port(front);
    login->texts[2] = Fixture::BROKER;
    login->texts[3] = Fixture::INVESTOR;
    login->texts[4] = Fixture::PASSWORD;
    // The value sent is 1 and not the key, as the texts of the payload say which account is meant.
    ASSERT_TRUE(send(THOSTTRADER_LOGIN, 1, login));
    const FTraderAccountView* view = access.FindFutures(static_cast<uint32_t>(key));
    ASSERT_NE(view, nullptr);
    DVFTraderAccountData* data = g_GlobalConfig.GetFTraderAccountData(static_cast<uint32_t>(key));
    // The view is the account data object itself and no copy, so one lookup is enough for the rest
    // of the test.
    ASSERT_EQ(view, data);

    ASSERT_TRUE(send(THOSTTRADER_QRY_INVESTOR, key, nullptr));
    EXPECT_STREQ(expectKeptAsSent(front, *view, &FTraderAccountView::GetInvestor, FrontCallback::OnRspQryInvestor,
                                  FrontRequest::QryInvestor)
                     .InvestorID,
                 Fixture::INVESTOR);
    ASSERT_TRUE(send(THOSTTRADER_QRY_TRADINGACCOUNT, key, nullptr));
    EXPECT_EQ(expectKeptAsSent(front, *view, &FTraderAccountView::GetTradingAccount,
                               FrontCallback::OnRspQryTradingAccount, FrontRequest::QryTradingAccount)
                  .PreBalance,
              Fixture::PRE_BALANCE);

    // An empty instrument id: every instrument answers; the first response
    // releases the requester, the last one stays.
    THostInstrumentPar* every = EPIFPool<THostInstrumentPar>().Acquire();
    *every = THostInstrumentPar{key, "", '1'};
    ASSERT_TRUE(send(THOSTTRADER_QRY_INSTRUMENT, key, every));
    // The send may return after the first response, so just the id is noted now. The records are
    // compared after the next query, which comes behind them in the callback order.
    const int instrumentRequest = lastRequestId(front, FrontRequest::QryInstrument);

    // Besides asking for the margin rate, this query makes sure the instrument responses before it
    // have been stored.
    THostInstrumentPar* margin = EPIFPool<THostInstrumentPar>().Acquire();
    *margin = THostInstrumentPar{key, "IF2412", FTDC_HEDGE_SPECULATION};
    ASSERT_TRUE(send(THOSTTRADER_QRY_INSTRUMENTMARGINRATE, key, margin));
    {
        // Callbacks come in order: the instrument responses have all been stored.
        const auto instruments =
            sentRecords<CThostFtdcInstrumentField>(front, FrontCallback::OnRspQryInstrument, instrumentRequest);
        // Asserted, since back() needs a record; with several of them, keeping the first instead
        // of the last would show.
        ASSERT_GE(instruments.size(), 3u);
        CThostFtdcInstrumentField kept{};
        view->GetInstrument(kept);
        EXPECT_TRUE(sameBytes(kept, instruments.back()));
        EXPECT_STREQ(expectKeptAsSent(front, *view, &FTraderAccountView::GetMarginRate,
                                      FrontCallback::OnRspQryInstrumentMarginRate,
                                      FrontRequest::QryInstrumentMarginRate)
                         .InstrumentID,
                     "IF2412");
    }
    // The last field is 0 here, where the margin query names the speculation flag.
    THostInstrumentPar* commission = EPIFPool<THostInstrumentPar>().Acquire();
    *commission = THostInstrumentPar{key, "IF2412", 0};
    ASSERT_TRUE(send(THOSTTRADER_QRY_INSTRUMENTCOMMISSIONRATE, key, commission));
    expectKeptAsSent(front, *view, &FTraderAccountView::GetCommissionRate,
                     FrontCallback::OnRspQryInstrumentCommissionRate, FrontRequest::QryInstrumentCommissionRate);
    THostVolumePar* volume = EPIFPool<THostVolumePar>().Acquire();
    *volume = THostVolumePar{key, "IF2412", FTDC_DIRECTION_BUY, FTDC_OFFSET_OPEN, FTDC_HEDGE_SPECULATION};
    ASSERT_TRUE(send(THOSTTRADER_QRY_MAXORDERVOLUME, key, volume));
    EXPECT_GT(expectKeptAsSent(front, *view, &FTraderAccountView::GetMaxOrderVolume,
                               FrontCallback::OnRspQueryMaxOrderVolume, FrontRequest::QueryMaxOrderVolume)
                  .MaxVolume,
              0);

    // A limit below the price rests; true at once, the reference left to the front.
    THostOrderPar* resting = EPIFPool<THostOrderPar>().Acquire();
    *resting = THostOrderPar{key, "IF2412", FTDC_DIRECTION_BUY, FTDC_OFFSET_OPEN, FTDC_HEDGE_SPECULATION,
                             Fixture::IF2412_PRICE - 100, 1};
    ASSERT_TRUE(send(THOSTTRADER_ORDER_INSERT, key, resting));
    {
        // Received returns by now with the order as its newest request, so the front had it before
        // the send came back.
        const auto received = front.Received();
        ASSERT_FALSE(received.empty());
        ASSERT_EQ(received.back().request, FrontRequest::OrderInsert);
        EXPECT_STREQ(received.back().As<CThostFtdcInputOrderField>().OrderRef, "");
    }
    ASSERT_TRUE(send(THOSTTRADER_QRY_ORDER, key, nullptr));
    std::vector<CThostFtdcOrderField> orders;
    view->GetOrders(orders);
    expectSameList(orders, sentRecords<CThostFtdcOrderField>(front, FrontCallback::OnRspQryOrder,
                                                             lastRequestId(front, FrontRequest::QryOrder)));
    ASSERT_EQ(orders.size(), 1u);
    // The number the front gave the order. The cancel below names the order by it, and it must
    // still be the same afterwards.
    const int orderNumber = orders[0].BrokerOrderSeq;
    EXPECT_NE(orderNumber, 0);
    EXPECT_EQ(orders[0].OrderStatus, FTDC_ORDER_NO_TRADE_QUEUEING);

    THostActionPar* cancel = EPIFPool<THostActionPar>().Acquire();
    *cancel = THostActionPar{key, orderNumber};
    ASSERT_TRUE(send(THOSTTRADER_ORDER_ACTION, key, cancel));
    // The cancel's answer does not update the list the test reads, so it is queried again. One
    // order after two queries shows that a new answer replaces the old list and does not add to
    // it.
    ASSERT_TRUE(send(THOSTTRADER_QRY_ORDER, key, nullptr));
    view->GetOrders(orders);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].BrokerOrderSeq, orderNumber);
    EXPECT_EQ(orders[0].OrderStatus, FTDC_ORDER_CANCELED);

    // A limit above the price fills: a trade, a third position, its detail.
    THostOrderPar* crossing = EPIFPool<THostOrderPar>().Acquire();
    *crossing = THostOrderPar{key, "IF2412", FTDC_DIRECTION_BUY, FTDC_OFFSET_OPEN, FTDC_HEDGE_SPECULATION,
                              Fixture::IF2412_PRICE + 50, 2};
    ASSERT_TRUE(send(THOSTTRADER_ORDER_INSERT, key, crossing));
    ASSERT_TRUE(send(THOSTTRADER_QRY_TRADE, key, nullptr));
    std::vector<CThostFtdcTradeField> trades;
    view->GetTrades(trades);
    expectSameList(trades, sentRecords<CThostFtdcTradeField>(front, FrontCallback::OnRspQryTrade,
                                                             lastRequestId(front, FrontRequest::QryTrade)));
    ASSERT_EQ(trades.size(), 1u);
    // The whole order of 2 fills as one trade, not as two trades of 1.
    EXPECT_EQ(trades[0].Volume, 2);

    // Asked after the fill, so that the new position is among the answers.
    ASSERT_TRUE(send(THOSTTRADER_QRY_INVESTORPOSITION, key, nullptr));
    std::vector<CThostFtdcInvestorPositionField> positions;
    view->GetPositions(positions);
    // Three responses, in arrival order, all there when the third released the requester.
    EXPECT_EQ(positions.size(), 3u);
    expectSameList(positions, sentRecords<CThostFtdcInvestorPositionField>(
                                  front, FrontCallback::OnRspQryInvestorPosition,
                                  lastRequestId(front, FrontRequest::QryInvestorPosition)));

    ASSERT_TRUE(send(THOSTTRADER_QRY_INVESTORPOSITIONDETAIL, key, nullptr));
    std::vector<CThostFtdcInvestorPositionDetailField> details;
    view->GetPositionDetails(details);
    EXPECT_GE(details.size(), 3u);
    expectSameList(details, sentRecords<CThostFtdcInvestorPositionDetailField>(
                                front, FrontCallback::OnRspQryInvestorPositionDetail,
                                lastRequestId(front, FrontRequest::QryInvestorPositionDetail)));

    THostSettlementPar* day = EPIFPool<THostSettlementPar>().Acquire();
    *day = THostSettlementPar{key, Fixture::SETTLEMENT_DAY};
    // The statement arrives in three records, and the account must hand them out joined as one
    // text.
    ASSERT_TRUE(send(THOSTTRADER_QRY_SETTLEMENTINFO, key, day));
    EXPECT_EQ(sentRecords<CThostFtdcSettlementInfoField>(front, FrontCallback::OnRspQrySettlementInfo,
                                                         lastRequestId(front, FrontRequest::QrySettlementInfo))
                  .size(),
              3u);
    EXPECT_EQ(view->GetSettlementInfo(), Fixture::SettlementText());
    THostSettlementPar* otherDay = EPIFPool<THostSettlementPar>().Acquire();
    *otherDay = THostSettlementPar{key, "20241101"};
    // Still answers true: a day with nothing to report is no failure, but the text of the day
    // before must be gone.
    ASSERT_TRUE(send(THOSTTRADER_QRY_SETTLEMENTINFO, key, otherDay));
    EXPECT_EQ(view->GetSettlementInfo(), L"") << "a day without a statement starts from nothing";

    ASSERT_TRUE(send(THOSTTRADER_QRY_NOTICE, key, nullptr));
    EXPECT_EQ(view->GetNotice(), Fixture::NoticeText());

    EXPECT_TRUE(send(THOSTTRADER_LOGOUT, key, nullptr));
    // The session is gone but the account data outlives it, so the view can still be asked for the
    // error that this refused query leaves.
    EXPECT_FALSE(send(THOSTTRADER_QRY_ORDER, key, nullptr));
    EXPECT_EQ(view->GetLastError(), L"服务器连接不可用！");
    // Covers the refused queries as well as the ones that were answered.
    EXPECT_EQ(EPIFPayloadsInUse(), inUse);
    // Stopped while the dialog, the factory and the front, which were declared earlier, still
    // exist.
    mmloop->Stop();
}

} // namespace

} // namespace MMLoopFuturesTrading_test
