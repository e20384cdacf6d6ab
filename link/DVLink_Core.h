/*
 * Declares the process-wide link as one class that is both the requesting side and the sink for
 * decoded replies. A request goes out through the coder and attendant, then sleeps on a slot; the
 * decoded reply comes back as a call to one of the On... methods, which fills that slot and wakes
 * the request. The slots carry the shared state between the two threads, each with its own locks,
 * so requests of different kinds can be under way together. Shutdown has an order: Unregister
 * first, then StopTransport, because the receive thread must still run while the terminal's
 * confirmation is awaited.
 */
#pragma once
// The one link of a process to the terminal: owns the attendant, the coder
// and the decoder, and keeps one reply slot per kind of reply. A request
// takes its slot for its whole life (clear, send, wait, copy out), so two
// threads never share one reply; a reply for another security than the one
// asked, or one nobody waits for, is dropped.
//
// Threads: requests from any caller thread; the sink operations on the
// receive thread. DV_UnLink closes the core: waits end at once and the core
// is deleted once no caller is inside (DVLinkState.h).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DVInterMesInIF.h"
#include "DVLink_AtDecoder.h"
#include "DVLink_Coder.h"
#include "DVRelay_Attendant.h"

// Only pointers to this type appear in the header, so a forward declaration is enough.
struct DV_SelfDBBuffer;

namespace DVLinkSlots {

// The part of a slot that doesn't depend on the reply's type, so that code can match, refuse or
// wake a wait without knowing what content the slot carries.
struct SlotBase
{
    // Separate from `mutex` because it stays held while the request sleeps. Waiting on `cond`
    // releases `mutex`, which lets the receive thread in to deliver, while `turn` still keeps a
    // second request of the same kind out.
    std::mutex turn;  // one request of the slot at a time, clearing to copy-out
    std::mutex mutex;
    std::condition_variable cond;
    bool waiting = false;  // guarded by mutex, as everything below
    // A wait on a condition variable can wake without cause, so the flags, not the wake-up, say
    // whether a reply came. They belong to one request and must be cleared before the next one is
    // sent, or it would take the old outcome for its own.
    bool arrived = false;
    bool refused = false;
    // Needed because a slot can serve more than one kind of reply: a late reply with another code
    // must not fill a request that is waiting for something else.
    uint32_t expect = 0;  // the reply code asked for
    // False for requests whose reply has no security to compare; `asked` means nothing then.
    bool matchSecurity = false;
    SecurityID_t asked;
};

// The content is written by the receive thread and read by the requesting thread, so it falls
// under `mutex` like the flags.
template <typename T>
struct Slot : SlotBase
{
    // Value-initialised, so a slot of a plain number starts at 0 and a slot of a pointer at null.
    T content{};
};

// Keeps a trade reply's data and its error text together, so both are stored and copied out as
// one. A reply with an error still counts as arrived; the text is what turns the request's result
// to false.
template <typename T>
struct Trade
{
    T data{};
    std::wstring error;
};

// Stands in as the data of trade replies that bring nothing but an error text, so they can use
// Trade and the trade templates like the others.
struct Empty
{
};

// Single and multiple quotes share one slot: `one` belongs to the reply that names a security,
// `many` to the list reply. A request must read only the member that matches the reply code it
// asked for.
struct RtContent
{
    RTData_t one;
    std::vector<RTData_t> many;
};

// Page and security come in one reply and are kept together, so a caller can't get the page of one
// reply with the security of another.
struct PageContent
{
    int page = 0;
    SecurityID_t id;
};

struct ZJGPContent
{
    THSZJ_t funds;
    std::vector<THSGP_t> positions;
};

} // namespace DVLinkSlots

// Can't be copied, as the slots hold mutexes and threads sleep on them in place; the object must
// stay at its address for as long as a request or the receive thread uses it.
class DVLink_Core final : public DVInterMesInIF
{
public:
    using RtFreshCallback = void (*)(int);

    DVLink_Core();
    ~DVLink_Core();
    DVLink_Core(const DVLink_Core&) = delete;
    DVLink_Core& operator=(const DVLink_Core&) = delete;

    bool Register();
    bool IsLinked() const { return m_attendant.IsRegistered(); }
    // Leaves the receive thread running; only StopTransport ends it.
    void Unregister() { m_attendant.Unregister(); }
    // After Unregister: the terminal's confirmation is awaited (2,000 ms at
    // most) with the receive thread still giving back the lock of every
    // reply and push before it, then the thread stops.
    void StopTransport()
    {
        // The wait is bounded and its outcome isn't looked at: Stop follows whether the
        // confirmation came or the 2,000 ms ran out, so a silent terminal can't hold up the
        // shutdown for longer.
        m_attendant.WaitUnregisterConfirm(2000);
        m_attendant.Stop();
    }
    // Ends every wait with a failure; later requests fail at once.
    void Close();
    void SetRtFreshCallback(RtFreshCallback callback) { m_callback.store(callback); }
    // Null until a callback is set. Load it once into a local and test that copy; a second load
    // may see another value if the callback is changed in between.
    RtFreshCallback RtFreshCallbackNow() const { return m_callback.load(); }

    // Requests; true when the answer came (trade ones: and carried no error).
    bool GetName(const SecurityID_t& id, std::wstring& name);
    bool GetRtData(const SecurityID_t& id, RTData_t& data);
    bool GetRtDataMulti(const std::vector<SecurityID_t>& ids, std::vector<RTData_t>& data);
    bool GetKData(const SecurityID_t& id, int period, char refresh, char option, std::vector<DayData_t>& bars);
    bool GetTSPData(const SecurityID_t& id, int day, char refresh, std::vector<TSPData_t>& points);
    bool GetTDPData(const SecurityID_t& id, char refresh, std::vector<TDPData_t>& ticks);
    bool GetGBBQ(const SecurityID_t& id, std::vector<GBBQ_t>& changes);
    bool GetBaseDB(const SecurityID_t& id, DBFField_t& data);
    bool GetBondInfo(const SecurityID_t& id, BondInfo_t& data);
    // The slot for this reply holds a pointer to the caller's buffer rather than a copy, so the
    // buffer must stay alive until the call returns.
    bool GetSelfDB(const std::string& server, const std::wstring& workbook, const std::wstring& worksheet,
                   DV_SelfDBBuffer* buffer);
    bool GetFurServerTime(int& time);
    bool GetGConf(uint32_t& address);

    bool AddMonitor(const std::list<SecurityID_t>& ids);
    bool DelMonitor(const std::list<SecurityID_t>& ids);
    bool AddToBlock(const std::wstring& block, const std::list<SecurityID_t>& ids);
    bool DelFromBlock(const std::wstring& block, const std::list<SecurityID_t>& ids);
    // `code` selects which list is requested, but all lists come back through OnCodeList and its
    // one slot, so two list requests run one after the other.
    bool GetCodeList(uint32_t code, int kind, const std::wstring& text, std::list<SecurityID_t>& ids);
    bool GetGUIPage(int& page, SecurityID_t& id);
    bool SetGUIPage(int page, const SecurityID_t& id);
    bool SetHisTSPPage(int day, const SecurityID_t& id);
    bool SetNotice(const std::wstring& text);
    bool AppendLog(const std::wstring& title, const std::wstring& text);
    bool SendAdvice(const std::wstring& recipient, const std::wstring& title, const std::wstring& text);
    bool PlaySound(const std::wstring& file);
    bool GetIDKB(int x, int y, int kind, SecurityID_t& id);

    // Trading: `error` holds the terminal's text when false came with one.
    bool STraderLogin(std::string texts[4], int& handle, std::wstring& error);
    // Logouts wait for the terminal's answer (nothing else may take it) but
    // succeed once sent.
    bool STraderLogout(int handle);
    bool STraderRequireZJGP(int handle, THSZJ_t& funds, std::vector<THSGP_t>& positions, std::wstring& error);
    bool STraderRequireDRWT(int handle, std::vector<THSDRWT_t>& orders, std::wstring& error);
    bool STraderRequireCJ(int handle, int fromDate, int toDate, std::vector<THSCJ_t>& deals, std::wstring& error);
    bool STraderRequireJGD(int handle, int fromDate, int toDate, std::vector<THSJGD_t>& lines, std::wstring& error);
    bool STraderOrder(uint32_t code, int handle, const SecurityID_t& id, float price, int amount,
                      std::wstring& error);
    bool STraderWithDraw(int handle, const SecurityID_t& id, const std::string& orderNo, std::wstring& error);

    // The bound in the parameter isn't enforced by the language: the method gets a plain pointer,
    // so the caller must pass an array of at least five strings (four for STraderLogin).
    bool FTraderLogin(std::string texts[5], int& handle, std::wstring& error);
    bool FTraderLogout(int handle);
    bool FTraderOrderInsert(int handle, const std::string& instrument, char direction, char offset, char hedge,
                            double price, int volume, std::wstring& error);
    bool FTraderOrderAction(int handle, int order, std::wstring& error);
    // Read the result together with `came`: true means a good record, false with `came` true means
    // the terminal answered with an error, and false with `came` false means there was no answer
    // and `out` holds nothing new.
    bool FTraderQryMaxOrderVolume(int handle, const std::string& instrument, char direction, char offset,
                                  char hedge, CThostFtdcQueryMaxOrderVolumeField& out, bool& came,
                                  std::wstring& error);
    bool FTraderQryOrder(int handle, std::vector<CThostFtdcOrderField>& out, std::wstring& error);
    bool FTraderQryTrade(int handle, std::vector<CThostFtdcTradeField>& out, std::wstring& error);
    bool FTraderQryInvestorPosition(int handle, std::vector<CThostFtdcInvestorPositionField>& out,
                                    std::wstring& error);
    bool FTraderQryInvestorPositionDetail(int handle, std::vector<CThostFtdcInvestorPositionDetailField>& out,
                                          std::wstring& error);
    // Single records: `came` says whether a reply came at all (the record is
    // copied then, zero-filled with an error).
    bool FTraderQryTradingAccount(int handle, CThostFtdcTradingAccountField& out, bool& came, std::wstring& error);
    bool FTraderQryInvestor(int handle, CThostFtdcInvestorField& out, bool& came, std::wstring& error);
    bool FTraderQryInstrumentMarginRate(int handle, const std::string& instrument, char hedge,
                                        CThostFtdcInstrumentMarginRateField& out, bool& came, std::wstring& error);
    bool FTraderQryInstrumentCommissionRate(int handle, const std::string& instrument,
                                            CThostFtdcInstrumentCommissionRateField& out, bool& came,
                                            std::wstring& error);
    bool FTraderQryInstrument(int handle, const std::string& instrument, CThostFtdcInstrumentField& out, bool& came,
                              std::wstring& error);
    bool FTraderQrySettlementInfo(int handle, const std::string& tradingDay, std::wstring& text, std::wstring& error);
    bool FTraderQryNotice(int handle, std::wstring& text, std::wstring& error);

    // DVInterMesInIF
    void OnName(const SecurityID_t& id, const std::wstring& name) override;
    // Carries no security, so a list can be matched to its request only by the reply code.
    void OnCodeList(const std::list<SecurityID_t>& ids) override;
    void OnRtDataMulti(const std::vector<RTData_t>& data) override;
    void OnRtData(const SecurityID_t& id, const RTData_t& data) override;
    void OnKData(const SecurityID_t& id, const std::vector<DayData_t>& data) override;
    void OnTSPData(const SecurityID_t& id, const std::vector<TSPData_t>& data) override;
    void OnTDPData(const SecurityID_t& id, const std::vector<TDPData_t>& data) override;
    void OnGBBQData(const SecurityID_t& id, const std::vector<GBBQ_t>& data) override;
    void OnDBF(const SecurityID_t& id, const DBFField_t& data) override;
    void OnBondInfo(const SecurityID_t& id, const BondInfo_t& data) override;
    // The security here is part of the answer, not an echo of the question: GetGUIPage sends none,
    // so there is nothing to compare it with. The same goes for OnIDKB.
    void OnGUIPage(const SecurityID_t& id, int page) override;
    void OnIDKB(const SecurityID_t& id) override;
    void OnGConf(uint32_t address) override;
    void OnMasterQuit() override;
    void OnSelfDB(const RelaySharedBlock& block) override;
    void OnFurServerTime(int time) override;
    void OnTHSHandle(int handle, const std::wstring& error) override;
    void OnTHSResult(const std::wstring& error) override;
    void OnTHSZJGP(const THSZJ_t& funds, const std::vector<THSGP_t>& positions, const std::wstring& error) override;
    void OnTHSDRWT(const std::vector<THSDRWT_t>& orders, const std::wstring& error) override;
    void OnTHSCJ(const std::vector<THSCJ_t>& deals, const std::wstring& error) override;
    void OnTHSJGD(const std::vector<THSJGD_t>& lines, const std::wstring& error) override;
    void OnRtNotify(int kind) override;
    void OnThostHandle(int handle, const std::wstring& error) override;
    void OnThostResult(const std::wstring& error) override;
    void OnThostMaxOrderVolume(const CThostFtdcQueryMaxOrderVolumeField& r, const std::wstring& error) override;
    void OnThostOrder(const std::vector<CThostFtdcOrderField>& r, const std::wstring& error) override;
    void OnThostTrade(const std::vector<CThostFtdcTradeField>& r, const std::wstring& error) override;
    void OnThostInvestorPosition(const std::vector<CThostFtdcInvestorPositionField>& r,
                                 const std::wstring& error) override;
    void OnThostTradingAccount(const CThostFtdcTradingAccountField& r, const std::wstring& error) override;
    void OnThostInvestor(const CThostFtdcInvestorField& r, const std::wstring& error) override;
    void OnThostInstrumentMarginRate(const CThostFtdcInstrumentMarginRateField& r,
                                     const std::wstring& error) override;
    void OnThostInstrumentCommissionRate(const CThostFtdcInstrumentCommissionRateField& r,
                                         const std::wstring& error) override;
    void OnThostInstrument(const CThostFtdcInstrumentField& r, const std::wstring& error) override;
    void OnThostSettlementInfo(const std::wstring& text, const std::wstring& error) override;
    void OnThostInvestorPositionDetail(const std::vector<CThostFtdcInvestorPositionDetailField>& r,
                                       const std::wstring& error) override;
    void OnThostNotice(const std::wstring& text, const std::wstring& error) override;
    // Brings only the code of the reply that won't come, so the waiting slot has to be found from
    // that code; the request can then fail at once instead of sitting out the timeout.
    void OnReplyRefused(uint32_t code) override;

    // The reply wait (120,000 ms); tests shorten it.
    static void TEST_SetReplyTimeout(std::chrono::milliseconds timeout);
    DVRelay_Attendant& TEST_Attendant() { return m_attendant; }

private:
    // The common path of the requests: `send` puts the request out and `take` copies the answer
    // from the slot. `asked` is a pointer because some requests have no security. `initial` is the
    // slot's content before sending, which lets a request hand something to the receive thread,
    // such as a destination buffer. With `noTimeout` the reply timeout doesn't apply, but Close
    // still ends the wait.
    template <typename T, typename Send, typename Take>
    bool ask(DVLinkSlots::Slot<T>& slot, uint32_t reply, const SecurityID_t* asked, Send send, Take take,
             bool noTimeout = false, T initial = T{});
    // The receive thread's counterpart of `ask`: `store` may write the content only when a request
    // is waiting and the code, and where required the security, match.
    template <typename T, typename Store>
    void deliver(DVLinkSlots::Slot<T>& slot, uint32_t reply, const SecurityID_t* answered, Store store);
    // `out` and `came` are pointers since not every trade request has them: a login gives back a
    // handle but no `came`, and a logout has no data at all.
    template <typename T>
    bool askTrade(DVLinkSlots::Slot<DVLinkSlots::Trade<T>>& slot, uint32_t request, uint32_t reply, uint64_t value,
                  const DVLink_Coder::Body& body, T* out, bool* came, std::wstring& error);
    // Takes no security, unlike `deliver`: trade replies are told apart by their reply code alone.
    template <typename T>
    void deliverTrade(DVLinkSlots::Slot<DVLinkSlots::Trade<T>>& slot, uint32_t reply, const T& data,
                      const std::wstring& error);
    // Returns the base because the slots differ in content type, and the base has all that is
    // needed to refuse a wait. The slot stays owned by this object.
    DVLinkSlots::SlotBase* slotOfReply(uint32_t code);
    // Sends a logout and takes its answer off the result slot; true once sent.
    bool logoutOn(DVLinkSlots::Slot<DVLinkSlots::Trade<DVLinkSlots::Empty>>& slot, uint32_t request, uint32_t reply,
                  int handle);

    // Declared first and so destroyed last, after the slots. The receive thread must therefore be
    // stopped before the members go, or it could deliver into a slot that no longer exists.
    DVRelay_Attendant m_attendant;
    // Disconnects when destroyed, which happens before the attendant goes because it is declared
    // after it.
    boost::signals2::scoped_connection m_disconnect;
    DVLink_Coder m_coder;
    std::unique_ptr<DVLink_AtDecoder> m_decoder;
    std::atomic<RtFreshCallback> m_callback{nullptr};
    // One flag for all slots, atomic because no single slot's mutex covers it. Setting it doesn't
    // wake anyone: a sleeping request sees it only once its own slot's `cond` is notified.
    std::atomic<bool> m_closed{false};

    // One slot per kind of reply from here on: a name request and a bar request can wait side by
    // side, while two name requests queue on the slot's `turn`.
    DVLinkSlots::Slot<std::wstring> m_name;
    DVLinkSlots::Slot<DVLinkSlots::RtContent> m_rt;
    DVLinkSlots::Slot<std::vector<DayData_t>> m_k;
    DVLinkSlots::Slot<std::vector<TSPData_t>> m_tsp;
    DVLinkSlots::Slot<std::vector<TDPData_t>> m_tdp;
    DVLinkSlots::Slot<std::vector<GBBQ_t>> m_gbbq;
    DVLinkSlots::Slot<DBFField_t> m_dbf;
    DVLinkSlots::Slot<DVLinkSlots::PageContent> m_page;
    DVLinkSlots::Slot<SecurityID_t> m_idkb;
    DVLinkSlots::Slot<uint32_t> m_gconf;
    DVLinkSlots::Slot<std::list<SecurityID_t>> m_codeList;
    DVLinkSlots::Slot<DV_SelfDBBuffer*> m_selfDB;
    DVLinkSlots::Slot<BondInfo_t> m_bond;
    DVLinkSlots::Slot<int> m_furTime;
    DVLinkSlots::Slot<DVLinkSlots::Trade<int>> m_thsLogin;
    // The reply behind this slot is an error text without a handle or order number. If a logout
    // didn't wait for its own answer, an order sent right after it could take that answer as its
    // own result.
    DVLinkSlots::Slot<DVLinkSlots::Trade<DVLinkSlots::Empty>> m_thsResult;
    DVLinkSlots::Slot<DVLinkSlots::Trade<DVLinkSlots::ZJGPContent>> m_thsZJGP;
    DVLinkSlots::Slot<DVLinkSlots::Trade<std::vector<THSDRWT_t>>> m_thsDRWT;
    DVLinkSlots::Slot<DVLinkSlots::Trade<std::vector<THSCJ_t>>> m_thsCJ;
    DVLinkSlots::Slot<DVLinkSlots::Trade<std::vector<THSJGD_t>>> m_thsJGD;
    // The second trading interface has its own login and result slots, so a slow answer on one
    // doesn't hold up requests on the other.
    DVLinkSlots::Slot<DVLinkSlots::Trade<int>> m_thostLogin;
    DVLinkSlots::Slot<DVLinkSlots::Trade<DVLinkSlots::Empty>> m_thostResult;
    DVLinkSlots::Slot<DVLinkSlots::Trade<CThostFtdcQueryMaxOrderVolumeField>> m_thostMaxVolume;
    DVLinkSlots::Slot<DVLinkSlots::Trade<std::vector<CThostFtdcOrderField>>> m_thostOrders;
    DVLinkSlots::Slot<DVLinkSlots::Trade<std::vector<CThostFtdcTradeField>>> m_thostTrades;
    DVLinkSlots::Slot<DVLinkSlots::Trade<std::vector<CThostFtdcInvestorPositionField>>> m_thostPositions;
    DVLinkSlots::Slot<DVLinkSlots::Trade<std::vector<CThostFtdcInvestorPositionDetailField>>> m_thostDetails;
    DVLinkSlots::Slot<DVLinkSlots::Trade<CThostFtdcTradingAccountField>> m_thostAccount;
    DVLinkSlots::Slot<DVLinkSlots::Trade<CThostFtdcInvestorField>> m_thostInvestor;
    DVLinkSlots::Slot<DVLinkSlots::Trade<CThostFtdcInstrumentMarginRateField>> m_thostMargin;
    DVLinkSlots::Slot<DVLinkSlots::Trade<CThostFtdcInstrumentCommissionRateField>> m_thostCommission;
    DVLinkSlots::Slot<DVLinkSlots::Trade<CThostFtdcInstrumentField>> m_thostInstrument;
    DVLinkSlots::Slot<DVLinkSlots::Trade<std::wstring>> m_thostSettlement;
    // Same content type as the settlement text but a slot of its own, so the two queries can run
    // at the same time.
    DVLinkSlots::Slot<DVLinkSlots::Trade<std::wstring>> m_thostNotice;
};
