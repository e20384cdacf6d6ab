/*
 * Splits decoding the terminal's replies from acting on them through a set of pure virtual
 * callbacks. Market data calls mostly name the security they belong to, while trading calls carry
 * an error text next to their payload. Objects are passed by const reference, so an implementation
 * that needs them after the call returns has to take its own copy. The calls share one receive
 * thread, so an implementation that blocks in one of them holds up the replies behind it.
 */
#pragma once
// Where the reply decoder puts what the terminal sent: one operation per
// reply, called on the attendant's receive thread, in the order the
// messages arrived. The link core implements it.

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "DVBondInfo.h"
#include "InterMessageCodes.h"
#include "QuoteRecords.h"
#include "ReferenceRecords.h"
#include "RelaySharedBlock.h"
#include "SecurityID_t.h"
#include "TradeRecords.h"

// An implementation has to override each operation before it can be instantiated, so adding a
// reply here also means adding its handler in the implementing class.
class DVInterMesInIF
{
public:
    virtual void OnName(const SecurityID_t& id, const std::wstring& name) = 0;
    // The list does not say which request it answers; block, code pattern and name pattern queries
    // all ask for a list of this kind.
    virtual void OnCodeList(const std::list<SecurityID_t>& ids) = 0;
    // No separate id comes along: each record names its own market and code. DV_GetRtDataMulti
    // pairs answers with its request by position, so the order of the vector matters.
    virtual void OnRtDataMulti(const std::vector<RTData_t>& data) = 0;
    virtual void OnRtData(const SecurityID_t& id, const RTData_t& data) = 0;
    virtual void OnKData(const SecurityID_t& id, const std::vector<DayData_t>& data) = 0;
    virtual void OnTSPData(const SecurityID_t& id, const std::vector<TSPData_t>& data) = 0;
    virtual void OnTDPData(const SecurityID_t& id, const std::vector<TDPData_t>& data) = 0;
    virtual void OnGBBQData(const SecurityID_t& id, const std::vector<GBBQ_t>& data) = 0;
    virtual void OnDBF(const SecurityID_t& id, const DBFField_t& data) = 0;
    // An empty name in the record is what DV_GetBondInfo treats as an unknown bond.
    virtual void OnBondInfo(const SecurityID_t& id, const BondInfo_t& data) = 0;
    virtual void OnGUIPage(const SecurityID_t& id, int page) = 0;
    virtual void OnIDKB(const SecurityID_t& id) = 0;
    virtual void OnGConf(uint32_t address) = 0;
    virtual void OnMasterQuit() = 0;
    virtual void OnSelfDB(const RelaySharedBlock& block) = 0;
    virtual void OnFurServerTime(int time) = 0;
    virtual void OnTHSHandle(int handle, const std::wstring& error) = 0;
    virtual void OnTHSResult(const std::wstring& error) = 0;
    virtual void OnTHSZJGP(const THSZJ_t& funds, const std::vector<THSGP_t>& positions, const std::wstring& error) = 0;
    virtual void OnTHSDRWT(const std::vector<THSDRWT_t>& orders, const std::wstring& error) = 0;
    virtual void OnTHSCJ(const std::vector<THSCJ_t>& deals, const std::wstring& error) = 0;
    virtual void OnTHSJGD(const std::vector<THSJGD_t>& lines, const std::wstring& error) = 0;
    virtual void OnRtNotify(int kind) = 0;
    virtual void OnThostHandle(int handle, const std::wstring& error) = 0;
    virtual void OnThostResult(const std::wstring& error) = 0;
    virtual void OnThostMaxOrderVolume(const CThostFtdcQueryMaxOrderVolumeField& r, const std::wstring& error) = 0;
    virtual void OnThostOrder(const std::vector<CThostFtdcOrderField>& r, const std::wstring& error) = 0;
    virtual void OnThostTrade(const std::vector<CThostFtdcTradeField>& r, const std::wstring& error) = 0;
    virtual void OnThostInvestorPosition(const std::vector<CThostFtdcInvestorPositionField>& r,
                                         const std::wstring& error) = 0;
    virtual void OnThostTradingAccount(const CThostFtdcTradingAccountField& r, const std::wstring& error) = 0;
    virtual void OnThostInvestor(const CThostFtdcInvestorField& r, const std::wstring& error) = 0;
    virtual void OnThostInstrumentMarginRate(const CThostFtdcInstrumentMarginRateField& r,
                                             const std::wstring& error) = 0;
    virtual void OnThostInstrumentCommissionRate(const CThostFtdcInstrumentCommissionRateField& r,
                                                 const std::wstring& error) = 0;
    virtual void OnThostInstrument(const CThostFtdcInstrumentField& r, const std::wstring& error) = 0;
    virtual void OnThostSettlementInfo(const std::wstring& text, const std::wstring& error) = 0;
    virtual void OnThostInvestorPositionDetail(const std::vector<CThostFtdcInvestorPositionDetailField>& r,
                                               const std::wstring& error) = 0;
    virtual void OnThostNotice(const std::wstring& text, const std::wstring& error) = 0;
    // A data reply whose value is all ones: the terminal could not answer
    // (too busy, or the body did not fit). Ends the wait of its request.
    virtual void OnReplyRefused(uint32_t code) = 0;

protected:
    // Protected and not virtual: nobody can delete an implementation through this interface, so
    // its lifetime stays with whoever holds the concrete type.
    ~DVInterMesInIF() = default;
};
