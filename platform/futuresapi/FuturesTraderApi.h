#pragma once
// The futures broker trader API as the trading connector uses it: a trader
// API object per session, talking to a simulated broker front inside this
// process (FuturesFront.h), and the callback interface the session derives
// from. Our own classes under the names the connector calls; the records
// are in FuturesTraderRecords.h.
//
// Behaviour (ours):
// - Init starts the API's callback thread. The front connects when
//   RegisterFront's "tcp://host:port" names one of its fronts, and then
//   calls OnFrontConnected; otherwise the API stays silent.
// - A Req* returns 0 when the request was queued, -1 when the front is not
//   connected, -2 or -3 when a flow limit refuses it.
// - Callbacks arrive in order, on the API's callback thread only.
// - Release joins that thread and deletes the object; no callback runs
//   after it returns. The object is never deleted otherwise.

#include "FuturesTraderRecords.h"

class CThostFtdcTraderSpi
{
public:
    virtual void OnFrontConnected() {}
    virtual void OnFrontDisconnected(int /*reason*/) {}
    virtual void OnHeartBeatWarning(int /*timeLapse*/) {}

    virtual void OnRspUserLogin(CThostFtdcRspUserLoginField* /*login*/, CThostFtdcRspInfoField* /*info*/,
                                int /*requestId*/, bool /*isLast*/)
    {
    }
    virtual void OnRspUserLogout(CThostFtdcUserLogoutField* /*logout*/, CThostFtdcRspInfoField* /*info*/,
                                 int /*requestId*/, bool /*isLast*/)
    {
    }
    virtual void OnRspOrderInsert(CThostFtdcInputOrderField* /*order*/, CThostFtdcRspInfoField* /*info*/,
                                  int /*requestId*/, bool /*isLast*/)
    {
    }
    virtual void OnRspOrderAction(CThostFtdcInputOrderActionField* /*action*/, CThostFtdcRspInfoField* /*info*/,
                                  int /*requestId*/, bool /*isLast*/)
    {
    }
    virtual void OnRspQueryMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField* /*volume*/,
                                          CThostFtdcRspInfoField* /*info*/, int /*requestId*/, bool /*isLast*/)
    {
    }
    virtual void OnRspQryOrder(CThostFtdcOrderField* /*order*/, CThostFtdcRspInfoField* /*info*/,
                               int /*requestId*/, bool /*isLast*/)
    {
    }
    virtual void OnRspQryTrade(CThostFtdcTradeField* /*trade*/, CThostFtdcRspInfoField* /*info*/,
                               int /*requestId*/, bool /*isLast*/)
    {
    }
    virtual void OnRspQryInvestorPosition(CThostFtdcInvestorPositionField* /*position*/,
                                          CThostFtdcRspInfoField* /*info*/, int /*requestId*/, bool /*isLast*/)
    {
    }
    virtual void OnRspQryTradingAccount(CThostFtdcTradingAccountField* /*account*/, CThostFtdcRspInfoField* /*info*/,
                                        int /*requestId*/, bool /*isLast*/)
    {
    }
    virtual void OnRspQryInvestor(CThostFtdcInvestorField* /*investor*/, CThostFtdcRspInfoField* /*info*/,
                                  int /*requestId*/, bool /*isLast*/)
    {
    }
    virtual void OnRspQryInstrumentMarginRate(CThostFtdcInstrumentMarginRateField* /*rate*/,
                                              CThostFtdcRspInfoField* /*info*/, int /*requestId*/, bool /*isLast*/)
    {
    }
    virtual void OnRspQryInstrumentCommissionRate(CThostFtdcInstrumentCommissionRateField* /*rate*/,
                                                  CThostFtdcRspInfoField* /*info*/, int /*requestId*/,
                                                  bool /*isLast*/)
    {
    }
    virtual void OnRspQryInstrument(CThostFtdcInstrumentField* /*instrument*/, CThostFtdcRspInfoField* /*info*/,
                                    int /*requestId*/, bool /*isLast*/)
    {
    }
    virtual void OnRspQrySettlementInfo(CThostFtdcSettlementInfoField* /*settlement*/,
                                        CThostFtdcRspInfoField* /*info*/, int /*requestId*/, bool /*isLast*/)
    {
    }
    virtual void OnRspQryInvestorPositionDetail(CThostFtdcInvestorPositionDetailField* /*detail*/,
                                                CThostFtdcRspInfoField* /*info*/, int /*requestId*/,
                                                bool /*isLast*/)
    {
    }
    virtual void OnRspQryNotice(CThostFtdcNoticeField* /*notice*/, CThostFtdcRspInfoField* /*info*/,
                                int /*requestId*/, bool /*isLast*/)
    {
    }
    virtual void OnRspError(CThostFtdcRspInfoField* /*info*/, int /*requestId*/, bool /*isLast*/) {}

    virtual void OnRtnOrder(CThostFtdcOrderField* /*order*/) {}
    virtual void OnRtnTrade(CThostFtdcTradeField* /*trade*/) {}
    virtual void OnErrRtnOrderInsert(CThostFtdcInputOrderField* /*order*/, CThostFtdcRspInfoField* /*info*/) {}
    virtual void OnErrRtnOrderAction(CThostFtdcInputOrderActionField* /*action*/, CThostFtdcRspInfoField* /*info*/)
    {
    }
    virtual void OnRtnInstrumentStatus(const char* /*instrumentId*/, char /*status*/) {}

protected:
    virtual ~CThostFtdcTraderSpi() = default;
};

class CThostFtdcTraderApi
{
public:
    // A new API object; flowPath and usingUdp are accepted and unused (no
    // flow files, TCP only).
    static CThostFtdcTraderApi* CreateFtdcTraderApi(const char* flowPath = "", bool usingUdp = false);

    // Joins the callback thread, then deletes this object.
    virtual void Release() = 0;
    virtual void Init() = 0;
    virtual void RegisterFront(const char* frontAddress) = 0;
    virtual void RegisterSpi(CThostFtdcTraderSpi* spi) = 0;
    virtual void SubscribePublicTopic(THOST_TE_RESUME_TYPE resumeType) = 0;
    virtual void SubscribePrivateTopic(THOST_TE_RESUME_TYPE resumeType) = 0;

    virtual int ReqUserLogin(CThostFtdcReqUserLoginField* login, int requestId) = 0;
    virtual int ReqUserLogout(CThostFtdcUserLogoutField* logout, int requestId) = 0;
    virtual int ReqOrderInsert(CThostFtdcInputOrderField* order, int requestId) = 0;
    virtual int ReqOrderAction(CThostFtdcInputOrderActionField* action, int requestId) = 0;
    virtual int ReqQueryMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField* volume, int requestId) = 0;
    virtual int ReqQryOrder(CThostFtdcQryOrderField* query, int requestId) = 0;
    virtual int ReqQryTrade(CThostFtdcQryTradeField* query, int requestId) = 0;
    virtual int ReqQryInvestorPosition(CThostFtdcQryInvestorPositionField* query, int requestId) = 0;
    virtual int ReqQryTradingAccount(CThostFtdcQryTradingAccountField* query, int requestId) = 0;
    virtual int ReqQryInvestor(CThostFtdcQryInvestorField* query, int requestId) = 0;
    virtual int ReqQryInstrumentMarginRate(CThostFtdcQryInstrumentMarginRateField* query, int requestId) = 0;
    virtual int ReqQryInstrumentCommissionRate(CThostFtdcQryInstrumentCommissionRateField* query,
                                               int requestId) = 0;
    virtual int ReqQryInstrument(CThostFtdcQryInstrumentField* query, int requestId) = 0;
    virtual int ReqQrySettlementInfo(CThostFtdcQrySettlementInfoField* query, int requestId) = 0;
    virtual int ReqQryInvestorPositionDetail(CThostFtdcQryInvestorPositionDetailField* query, int requestId) = 0;
    virtual int ReqQryNotice(CThostFtdcQryNoticeField* query, int requestId) = 0;

protected:
    virtual ~CThostFtdcTraderApi() = default;
};
