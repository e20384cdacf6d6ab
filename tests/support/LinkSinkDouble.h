/*
 * The callbacks reduce a decoded reply to a short key and end in count(), which raises that key's
 * tally and the total together. Those that carry both an error text and a payload worth judging
 * pass through trade() first, which ends the process when the two contradict each other. A test
 * feeds a body to the decoder with this sink and then reads calls and total.
 */
#pragma once
// A reply sink for the interface library's decoder tests and fuzz target:
// counts each operation and checks what a decoder that accepted a body must
// have got right (a refused trade reply hands on no payload). Receive
// thread or the test's own thread; not thread-safe.

#include <cstdlib>
#include <map>
#include <string>

#include "DVInterMesInIF.h"

namespace LinkSinkDouble {

class CountingSink final : public DVInterMesInIF
{
public:
    // A key exists only once its callback has run. Reading an absent one with operator[] inserts
    // it with 0, so use find() or count() where the map's size matters.
    std::map<std::string, int> calls;
    // Refused replies count here too, so this is the number of callbacks, not of accepted bodies.
    int total = 0;

    void OnName(const SecurityID_t&, const std::wstring&) override { count("name"); }
    void OnCodeList(const std::list<SecurityID_t>&) override { count("codelist"); }
    void OnRtDataMulti(const std::vector<RTData_t>&) override { count("rtmulti"); }
    void OnRtData(const SecurityID_t&, const RTData_t&) override { count("rt"); }
    void OnKData(const SecurityID_t&, const std::vector<DayData_t>&) override { count("k"); }
    void OnTSPData(const SecurityID_t&, const std::vector<TSPData_t>&) override { count("tsp"); }
    void OnTDPData(const SecurityID_t&, const std::vector<TDPData_t>&) override { count("tdp"); }
    void OnGBBQData(const SecurityID_t&, const std::vector<GBBQ_t>&) override { count("gbbq"); }
    void OnDBF(const SecurityID_t&, const DBFField_t&) override { count("dbf"); }
    void OnBondInfo(const SecurityID_t&, const BondInfo_t&) override { count("bond"); }
    void OnGUIPage(const SecurityID_t&, int) override { count("page"); }
    void OnIDKB(const SecurityID_t&) override { count("idkb"); }
    void OnGConf(uint32_t) override { count("gconf"); }
    void OnMasterQuit() override { count("quit"); }
    void OnSelfDB(const RelaySharedBlock&) override { count("selfdb"); }
    void OnFurServerTime(int) override { count("furtime"); }
    // A handle has no empty() to ask, so 0 stands for the empty payload: an error text with handle
    // 5 aborts, with handle 0 it is counted, and without an error either handle passes.
    void OnTHSHandle(int handle, const std::wstring& error) override { trade("thshandle", error, handle == 0); }
    void OnTHSResult(const std::wstring&) override { count("thsresult"); }
    // Only the list is judged. The THSZJ_t beside it is ignored, so its contents cannot trip the
    // check even when an error is set.
    void OnTHSZJGP(const THSZJ_t&, const std::vector<THSGP_t>& p, const std::wstring& error) override
    {
        trade("zjgp", error, p.empty());
    }
    void OnTHSDRWT(const std::vector<THSDRWT_t>& v, const std::wstring& e) override { trade("drwt", e, v.empty()); }
    void OnTHSCJ(const std::vector<THSCJ_t>& v, const std::wstring& e) override { trade("cj", e, v.empty()); }
    void OnTHSJGD(const std::vector<THSJGD_t>& v, const std::wstring& e) override { trade("jgd", e, v.empty()); }
    void OnRtNotify(int kind) override
    {
        // Kinds other than 0 and 1 must not get past the decoder; the check comes before the
        // count, so a bad one ends the process untallied.
        if (kind != 0 && kind != 1)
            std::abort();
        count("notify");
    }
    void OnThostHandle(int handle, const std::wstring& e) override { trade("thosthandle", e, handle == 0); }
    void OnThostResult(const std::wstring&) override { count("thostresult"); }
    // A single structure offers no emptiness test, so this reply and the other single-structure
    // ones below are counted whether or not an error text came with them.
    void OnThostMaxOrderVolume(const CThostFtdcQueryMaxOrderVolumeField&, const std::wstring&) override
    {
        count("maxvolume");
    }
    void OnThostOrder(const std::vector<CThostFtdcOrderField>& v, const std::wstring& e) override
    {
        trade("orders", e, v.empty());
    }
    void OnThostTrade(const std::vector<CThostFtdcTradeField>& v, const std::wstring& e) override
    {
        trade("trades", e, v.empty());
    }
    void OnThostInvestorPosition(const std::vector<CThostFtdcInvestorPositionField>& v,
                                 const std::wstring& e) override
    {
        trade("positions", e, v.empty());
    }
    void OnThostTradingAccount(const CThostFtdcTradingAccountField&, const std::wstring&) override
    {
        count("account");
    }
    void OnThostInvestor(const CThostFtdcInvestorField&, const std::wstring&) override { count("investor"); }
    void OnThostInstrumentMarginRate(const CThostFtdcInstrumentMarginRateField&, const std::wstring&) override
    {
        count("margin");
    }
    void OnThostInstrumentCommissionRate(const CThostFtdcInstrumentCommissionRateField&,
                                         const std::wstring&) override
    {
        count("commission");
    }
    void OnThostInstrument(const CThostFtdcInstrumentField&, const std::wstring&) override { count("instrument"); }
    // The payload is itself a text here, so the empty string plays the part that the empty vector
    // has in the list replies.
    void OnThostSettlementInfo(const std::wstring& text, const std::wstring& e) override
    {
        trade("settlement", e, text.empty());
    }
    void OnThostInvestorPositionDetail(const std::vector<CThostFtdcInvestorPositionDetailField>& v,
                                       const std::wstring& e) override
    {
        trade("details", e, v.empty());
    }
    void OnThostNotice(const std::wstring& text, const std::wstring& e) override { trade("notice", e, text.empty()); }
    void OnReplyRefused(uint32_t) override { count("refused"); }

private:
    // Sole writer of both tallies within the class; a new callback should end here or in trade()
    // to keep them in step.
    void count(const char* what)
    {
        ++calls[what];
        ++total;
    }
    // With an error text the payload must be the empty one.
    void trade(const char* what, const std::wstring& error, bool payloadEmpty)
    {
        // The rule runs one way: an empty payload without an error is a valid answer, such as an
        // account with no orders. abort() also works in builds where assert is compiled out, and a
        // fuzzer sees it as a crash.
        if (!error.empty() && !payloadEmpty)
            std::abort();
        count(what);
    }
};

} // namespace LinkSinkDouble
