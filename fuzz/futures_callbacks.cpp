// The futures session's callbacks on arbitrary records: each step of the
// input picks a callback, a request id, the last flag, a response info and
// the record's bytes (texts need not be terminated, ErrorMsg and Content need
// not be GBK). Nothing is read past a field, every list grows by at most one
// record per response, each text piece is at most its field's width (an
// unterminated one is all of it), and no response that nobody waits for
// leaves an error text.

#include <cstring>
#include <string>
#include <vector>

#include "DVFTraderAccountData.h"
#include "DVTHostTraderSpi.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "GlobalConfigHolder.h"

namespace {

// Answers the connect and the login at once, on the caller's thread.
class LoginOnlyApi final : public CThostFtdcTraderApi
{
public:
    void Release() override { delete this; }
    void Init() override { m_spi->OnFrontConnected(); }
    void RegisterFront(const char*) override {}
    void RegisterSpi(CThostFtdcTraderSpi* spi) override { m_spi = spi; }
    void SubscribePublicTopic(THOST_TE_RESUME_TYPE) override {}
    void SubscribePrivateTopic(THOST_TE_RESUME_TYPE) override {}
    int ReqUserLogin(CThostFtdcReqUserLoginField*, int id) override
    {
        m_spi->OnRspUserLogin(nullptr, nullptr, id, true);
        return 0;
    }
    int ReqUserLogout(CThostFtdcUserLogoutField*, int id) override
    {
        m_spi->OnRspUserLogout(nullptr, nullptr, id, true);
        return 0;
    }
    int ReqOrderInsert(CThostFtdcInputOrderField*, int) override { return 0; }
    int ReqOrderAction(CThostFtdcInputOrderActionField*, int) override { return 0; }
    int ReqQueryMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField*, int) override { return -1; }
    int ReqQryOrder(CThostFtdcQryOrderField*, int) override { return -1; }
    int ReqQryTrade(CThostFtdcQryTradeField*, int) override { return -1; }
    int ReqQryInvestorPosition(CThostFtdcQryInvestorPositionField*, int) override { return -1; }
    int ReqQryTradingAccount(CThostFtdcQryTradingAccountField*, int) override { return -1; }
    int ReqQryInvestor(CThostFtdcQryInvestorField*, int) override { return -1; }
    int ReqQryInstrumentMarginRate(CThostFtdcQryInstrumentMarginRateField*, int) override { return -1; }
    int ReqQryInstrumentCommissionRate(CThostFtdcQryInstrumentCommissionRateField*, int) override { return -1; }
    int ReqQryInstrument(CThostFtdcQryInstrumentField*, int) override { return -1; }
    int ReqQrySettlementInfo(CThostFtdcQrySettlementInfoField*, int) override { return -1; }
    int ReqQryInvestorPositionDetail(CThostFtdcQryInvestorPositionDetailField*, int) override { return -1; }
    int ReqQryNotice(CThostFtdcQryNoticeField*, int) override { return -1; }

private:
    ~LoginOnlyApi() override = default;
    CThostFtdcTraderSpi* m_spi = nullptr;
};

// Consumes the input from the front; short reads give zero bytes.
struct FuzzBytes
{
    const uint8_t* data;
    std::size_t size;
    bool empty() const { return size == 0; }
    void take(void* out, std::size_t n)
    {
        std::memset(out, 0, n);
        const std::size_t got = n < size ? n : size;
        std::memcpy(out, data, got);
        data += got;
        size -= got;
    }
    uint8_t byte()
    {
        uint8_t b = 0;
        take(&b, 1);
        return b;
    }
};

struct Lists
{
    std::size_t orders, trades, positions, details;
    std::wstring settlement, notice;
};

Lists listsOf(const DVFTraderAccountData& data)
{
    std::vector<CThostFtdcOrderField> o;
    std::vector<CThostFtdcTradeField> t;
    std::vector<CThostFtdcInvestorPositionField> p;
    std::vector<CThostFtdcInvestorPositionDetailField> d;
    data.GetOrders(o);
    data.GetTrades(t);
    data.GetPositions(p);
    data.GetPositionDetails(d);
    return {o.size(), t.size(), p.size(), d.size(), data.GetSettlementInfo(), data.GetNotice()};
}

template <typename Record>
void feedRecord(FuzzBytes& in, DVTHostTraderSpi& spi,
                void (DVTHostTraderSpi::*callback)(Record*, CThostFtdcRspInfoField*, int, bool))
{
    const uint8_t flags = in.byte();
    int32_t requestId = 0;
    in.take(&requestId, sizeof requestId);
    CThostFtdcRspInfoField info;
    in.take(&info, sizeof info);  // ErrorMsg need not be terminated
    Record record;
    in.take(&record, sizeof record);
    (spi.*callback)((flags & 1) != 0 ? &record : nullptr, (flags & 2) != 0 ? &info : nullptr, requestId,
                    (flags & 4) != 0);
}

} // namespace

DV_FUZZ_TARGET(futures_callbacks)
{
    g_GlobalConfig.FuturesAccounts().EnableCreation();
    DVTHostTraderSpi session([] { return static_cast<CThostFtdcTraderApi*>(new LoginOnlyApi()); });
    const int key = session.Login("127.0.0.1", "1", "9999", "fuzz", "pw");
    DVFuzz::Check(key != 0 && session.IsLoggedIn());
    DVFTraderAccountData& account = *g_GlobalConfig.GetFTraderAccountData(static_cast<uint32_t>(key));
    // Only what this input delivers stays in the account.
    account.ClearOrders();
    account.ClearTrades();
    account.ClearPositions();
    account.ClearPositionDetails();
    account.ClearSettlementInfo();
    account.ClearNotice();
    account.SetLastError(L"");

    using S = DVTHostTraderSpi;
    FuzzBytes in{data, size};
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        const Lists before = listsOf(account);
        switch (in.byte() % 12) {
        case 0: feedRecord(in, session, &S::OnRspQryOrder); break;
        case 1: feedRecord(in, session, &S::OnRspQryTrade); break;
        case 2: feedRecord(in, session, &S::OnRspQryInvestorPosition); break;
        case 3: feedRecord(in, session, &S::OnRspQryInvestorPositionDetail); break;
        case 4: feedRecord(in, session, &S::OnRspQrySettlementInfo); break;
        case 5: feedRecord(in, session, &S::OnRspQryNotice); break;
        case 6: feedRecord(in, session, &S::OnRspQryTradingAccount); break;
        case 7: feedRecord(in, session, &S::OnRspQryInstrument); break;
        case 8: feedRecord(in, session, &S::OnRspQueryMaxOrderVolume); break;
        case 9: feedRecord(in, session, &S::OnRspOrderAction); break;
        case 10: {
            int32_t requestId = 0;
            in.take(&requestId, sizeof requestId);
            CThostFtdcRspInfoField info;
            in.take(&info, sizeof info);
            session.OnRspError(&info, requestId, true);
            break;
        }
        default:
            session.OnFrontConnected();
            break;
        }
        const Lists after = listsOf(account);
        DVFuzz::Check(after.orders - before.orders <= 1 && after.trades - before.trades <= 1);
        DVFuzz::Check(after.positions - before.positions <= 1 && after.details - before.details <= 1);
        DVFuzz::Check(after.settlement.compare(0, before.settlement.size(), before.settlement) == 0);
        DVFuzz::Check(after.settlement.size() - before.settlement.size() <= FTDC_CONTENT_LEN);
        DVFuzz::Check(after.notice.compare(0, before.notice.size(), before.notice) == 0);
        DVFuzz::Check(after.notice.size() - before.notice.size() <= FTDC_CONTENT_LEN);
    }
    // Nobody waited: no stray response sets an error text.
    DVFuzz::Check(account.GetLastError().empty());
    return 0;
}
