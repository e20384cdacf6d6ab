#pragma once
// The terminal's reply coder of the interface channel: writes each answer of
// the interface loop as an archive body into the channel's data area and
// sends the reply message to the client's queue, one sender per reply code.
//
// Every sender takes the client's segment lock first (the client gives it
// back once it has read the body), then the master mutex for the body only.
// A client the master does not know or holds unavailable gets nothing and no
// lock stays taken; so does one whose queue refuses the reply. A body larger
// than the area goes out as the same code with value all ones and no body
// (a trading reply: the failure with "服务器过载！").
//
// Trading replies: an empty error text gives value 0 and the data; any other
// gives value all ones and the text alone as the body.
//
// Threads: the interface loop's thread and its push timer's; the master's
// locks serialise them.

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <type_traits>
#include <vector>

#include "DVBondInfo.h"
#include "InterMessageCodes.h"
#include "QuoteRecords.h"
#include "RecordArchive.h"
#include "ReferenceRecords.h"
#include "SecurityID_t.h"
#include "TradeRecords.h"

class DVRelay_Master;
struct RelaySharedBlock;
struct DVAI_InterMessage_t;

// What the sheet reply copies: `rows` x `columns` offsets (in 16-bit units,
// rows of 256) into `text`, which holds `textLength` units.
struct EPIFSheetView
{
    int32_t rows = 0;
    int32_t columns = 0;
    const int32_t (*offsets)[256] = nullptr;
    const char16_t* text = nullptr;
    int64_t textLength = 0;
};

namespace EPIFCoderDetail {
inline void SaveItem(EPIFOArchive& out, int32_t value) { out.I32(value); }
inline void SaveItem(EPIFOArchive& out, const std::wstring& text) { out.WideText(text); }
inline void SaveItem(EPIFOArchive& out, const std::list<SecurityID_t>& ids) { SaveList(out, ids); }
template <typename T>
void SaveItem(EPIFOArchive& out, const std::vector<T>& items)
{
    SaveVector(out, items);
}
template <typename T>
void SaveItem(EPIFOArchive& out, const T& record)
{
    SaveObject(out, record);
}
} // namespace EPIFCoderDetail

class DVRelay_EPIFCoder
{
public:
    static constexpr uint64_t FAILURE = ~uint64_t{0};
    static const wchar_t* const OVERLOADED_TEXT;  // "服务器过载！"

    // The master must outlive the coder.
    explicit DVRelay_EPIFCoder(DVRelay_Master* master) : m_master(master) {}
    virtual ~DVRelay_EPIFCoder() = default;
    DVRelay_EPIFCoder(const DVRelay_EPIFCoder&) = delete;
    DVRelay_EPIFCoder& operator=(const DVRelay_EPIFCoder&) = delete;

    // One or two body items, as the table of replies lists them. True when
    // the reply was handed to the client's queue.
    template <typename... Items>
    bool SendRecord(unsigned id, uint64_t code, const Items&... items)
    {
        return send(id, code, 0, [&](EPIFOArchive& out) { (EPIFCoderDetail::SaveItem(out, items), ...); });
    }
    template <typename... Items>
    bool SendTradeReply(unsigned id, uint64_t code, const std::wstring& error, const Items&... items)
    {
        if (!error.empty())
            return sendTradeError(id, code, error);
        return sendTrade(id, code, [&](EPIFOArchive& out) { (EPIFCoderDetail::SaveItem(out, items), ...); });
    }

    bool SendName(unsigned id, const SecurityID_t& security, const std::wstring& name)
    {
        return SendRecord(id, MES_EPIF_NAME, security, name);
    }
    bool SendRTData(unsigned id, const SecurityID_t& security, const RTData_t& data);
    bool SendKData(unsigned id, const SecurityID_t& security, const std::vector<DayData_t>& bars);
    bool SendTSPData(unsigned id, const SecurityID_t& security, const std::vector<TSPData_t>& points);
    bool SendTDPData(unsigned id, const SecurityID_t& security, const std::vector<TDPData_t>& ticks);
    bool SendGBBQData(unsigned id, const SecurityID_t& security, const std::vector<GBBQ_t>& items);
    bool SendDBF(unsigned id, const SecurityID_t& security, const DBFField_t& field);
    bool SendSelfDB(unsigned id, const EPIFSheetView& sheet);
    bool SendGUIPage(unsigned id, const SecurityID_t& security, int32_t page);
    bool SendIDKB(unsigned id, const SecurityID_t& security);
    bool SendGConf(unsigned id, int32_t address);
    bool SendCodeList(unsigned id, const std::list<SecurityID_t>& ids);
    bool SendBondInfo(unsigned id, const SecurityID_t& security, const BondInfo_t& info);
    bool SendRTDataMulti(unsigned id, const std::vector<RTData_t>& data);
    bool SendFurSTime(unsigned id, uint64_t time);
    // Kind 0 stock, 1 futures: a reply without body to every available
    // client, in id order. The number of clients it went to.
    int BroadcastRTNotify(int kind);

    bool SendTHSHandle(unsigned id, int32_t handle, const std::wstring& error);
    bool SendTHSResult(unsigned id, const std::wstring& error);
    bool SendTHSZJGP(unsigned id, const THSZJ_t& funds, const std::vector<THSGP_t>& positions, const std::wstring& error);
    bool SendTHSDRWT(unsigned id, const std::vector<THSDRWT_t>& orders, const std::wstring& error);
    bool SendTHSCJ(unsigned id, const std::vector<THSCJ_t>& deals, const std::wstring& error);
    bool SendTHSJGD(unsigned id, const std::vector<THSJGD_t>& lines, const std::wstring& error);
    bool SendThostMaxOrderVolume(unsigned id, const CThostFtdcQueryMaxOrderVolumeField& r, const std::wstring& error);
    bool SendThostOrder(unsigned id, const std::vector<CThostFtdcOrderField>& r, const std::wstring& error);
    bool SendThostTrade(unsigned id, const std::vector<CThostFtdcTradeField>& r, const std::wstring& error);
    bool SendThostInvestorPosition(unsigned id, const std::vector<CThostFtdcInvestorPositionField>& r,
                                   const std::wstring& error);
    bool SendThostTradingAccount(unsigned id, const CThostFtdcTradingAccountField& r, const std::wstring& error);
    bool SendThostInvestor(unsigned id, const CThostFtdcInvestorField& r, const std::wstring& error);
    bool SendThostInstrumentMarginRate(unsigned id, const CThostFtdcInstrumentMarginRateField& r,
                                       const std::wstring& error);
    bool SendThostInstrumentCommissionRate(unsigned id, const CThostFtdcInstrumentCommissionRateField& r,
                                           const std::wstring& error);
    bool SendThostInstrument(unsigned id, const CThostFtdcInstrumentField& r, const std::wstring& error);
    bool SendThostSettlementInfo(unsigned id, const std::wstring& text, const std::wstring& error);
    bool SendThostInvestorPositionDetail(unsigned id, const std::vector<CThostFtdcInvestorPositionDetailField>& r,
                                         const std::wstring& error);
    bool SendThostNotice(unsigned id, const std::wstring& text, const std::wstring& error);
    bool SendThostHandle(unsigned id, int32_t handle, const std::wstring& error);
    bool SendThostResult(unsigned id, const std::wstring& error);

    // The answer to a request that could not be served (queue full, body too
    // large): the reply code, value all ones, no body; for a trading reply
    // the failure with OVERLOADED_TEXT.
    bool SendRefusal(unsigned id, uint64_t code);
    // True for the reply codes whose value says success or failure.
    static bool IsTradingReply(uint64_t code);

private:
    struct BodyWriter
    {
        virtual void operator()(EPIFOArchive& out) = 0;
    };
    template <typename F>
    struct BodyOf final : BodyWriter
    {
        explicit BodyOf(F& f) : f(f) {}
        void operator()(EPIFOArchive& out) override { f(out); }
        F& f;
    };

    template <typename F>
    bool send(unsigned id, uint64_t code, uint64_t value, F&& write)
    {
        BodyOf<std::remove_reference_t<F>> body(write);
        return sendBody(id, code, value, &body, false);
    }
    template <typename F>
    bool sendTrade(unsigned id, uint64_t code, F&& write)
    {
        BodyOf<std::remove_reference_t<F>> body(write);
        return sendBody(id, code, 0, &body, true);
    }
    bool sendTradeError(unsigned id, uint64_t code, const std::wstring& error);
    // The common steps; a null writer leaves the area clear. A body that does
    // not fit is replaced by the refusal.
    bool sendBody(unsigned id, uint64_t code, uint64_t value, BodyWriter* body, bool trading);
    bool deliver(unsigned id, DVAI_InterMessage_t& message);
    // Both locks taken for the client and the area cleared; null, with
    // neither lock kept, when the client cannot be served.
    RelaySharedBlock* lockCleared(unsigned id);

    DVRelay_Master* m_master;
};
