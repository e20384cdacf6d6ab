// The stock and futures trading exports.

#include <algorithm>
#include <cstring>

#include "DVLinkState.h"
#include "InterMessageCodes.h"

namespace {

// A failed trade: 10 with the terminal's text kept for DV_STraderLastError,
// 5 without one.
int dvlinkTradeFailure(const std::wstring& error)
{
    // An empty text leaves the stored one untouched, so after a 5 the text of an earlier 10 can
    // still be there.
    if (error.empty())
        return 5;
    // Stock and futures calls both report through here, so they share one slot and a later failure
    // on either side replaces the text.
    DVLinkState::SetLastTradeError(error);
    return 10;
}

// The overload is picked by the record type, which lets DVLINK_FILL serve several lists. Numbers
// are copied as they are; texts are cut to the size of their field.
void dvlinkFill(DV_THSPosition& o, const THSGP_t& r)
{
    // Clears the padding and the space behind short texts too, so nothing the caller's buffer held
    // before shows through between the fields.
    std::memset(&o, 0, sizeof(o));
    DVLinkText::NarrowField(o.text1, sizeof(o.text1), r.text1);
    // The limit of a wide field counts UTF-16 units, not bytes. For 128 units sizeof would give
    // 256 and let the text run past the field, so the number is written out here while the narrow
    // fields can use sizeof.
    DVLinkText::WideFieldFromGbk(o.text2, 128, r.text2);
    o.int1 = r.int1;
    o.int2 = r.int2;
    o.int3 = r.int3;
    o.value1 = r.value1;
    o.value2 = r.value2;
    DVLinkText::WideFieldFromGbk(o.text3, 128, r.text3);
    DVLinkText::NarrowField(o.text4, sizeof(o.text4), r.text4);
}

// The 128 means bytes in the narrow calls and units in the wide ones, so 127 of either fit before
// the terminator. A Chinese character takes two bytes in GBK but usually one unit in UTF-16: a
// text of 100 such characters fits a wide field but not a narrow one.
void dvlinkFill(DV_THSOrder& o, const THSDRWT_t& r)
{
    std::memset(&o, 0, sizeof(o));
    DVLinkText::NarrowField(o.text1, 128, r.text1);
    DVLinkText::NarrowField(o.text2, 128, r.text2);
    DVLinkText::NarrowField(o.text3, 128, r.text3);
    DVLinkText::WideFieldFromGbk(o.text4, 128, r.text4);
    DVLinkText::WideFieldFromGbk(o.text5, 128, r.text5);
    o.value1 = r.value1;
    o.int1 = r.int1;
    o.int2 = r.int2;
    o.value2 = r.value2;
    DVLinkText::WideFieldFromGbk(o.text6, 128, r.text6);
    DVLinkText::NarrowField(o.text7, 128, r.text7);
    DVLinkText::WideFieldFromGbk(o.text8, 128, r.text8);
    DVLinkText::NarrowField(o.text9, 128, r.text9);
    o.int3 = r.int3;
    DVLinkText::WideFieldFromGbk(o.text10, 128, r.text10);
}

// Serves both deal exports, since DV_STraderRequire_DRCJ goes through DV_STraderRequire_LSCJ.
// Which call fits a text depends on the type of the output field, so a field changed from narrow
// to wide needs its line changed with it.
void dvlinkFill(DV_THSDeal& o, const THSCJ_t& r)
{
    std::memset(&o, 0, sizeof(o));
    o.int1 = r.int1;
    DVLinkText::NarrowField(o.text1, 128, r.text1);
    DVLinkText::NarrowField(o.text2, 128, r.text2);
    DVLinkText::WideFieldFromGbk(o.text3, 128, r.text3);
    DVLinkText::WideFieldFromGbk(o.text4, 128, r.text4);
    o.int2 = r.int2;
    o.value1 = r.value1;
    o.value2 = r.value2;
    DVLinkText::WideFieldFromGbk(o.text5, 128, r.text5);
    DVLinkText::NarrowField(o.text6, 128, r.text6);
    o.int3 = r.int3;
    o.int4 = r.int4;
    DVLinkText::WideFieldFromGbk(o.text7, 128, r.text7);
    o.value3 = r.value3;
    o.value4 = r.value4;
    o.value5 = r.value5;
    o.int5 = r.int5;
    o.value6 = r.value6;
    DVLinkText::WideFieldFromGbk(o.text8, 128, r.text8);
}

// Close to the deal record but not the same: text5 is narrow here and wide there, and the numbers
// sit in other places. Lines can't be carried over from one to the other unchecked.
void dvlinkFill(DV_THSSettlement& o, const THSJGD_t& r)
{
    std::memset(&o, 0, sizeof(o));
    o.int1 = r.int1;
    DVLinkText::NarrowField(o.text1, 128, r.text1);
    DVLinkText::NarrowField(o.text2, 128, r.text2);
    DVLinkText::WideFieldFromGbk(o.text3, 128, r.text3);
    DVLinkText::WideFieldFromGbk(o.text4, 128, r.text4);
    o.int2 = r.int2;
    o.value1 = r.value1;
    o.value2 = r.value2;
    DVLinkText::NarrowField(o.text5, 128, r.text5);
    o.value3 = r.value3;
    o.value4 = r.value4;
    o.value5 = r.value5;
    o.value6 = r.value6;
    DVLinkText::WideFieldFromGbk(o.text6, 128, r.text6);
    o.value7 = r.value7;
}

// Copies the first min(maxCount, answered) items; writes the count.
template <typename Out, typename In, typename Fill>
void dvlinkCopyList(Out* out, unsigned int maxCount, const std::vector<In>& items, int* gotCount, Fill fill)
{
    // With maxCount 10 and 25 items answered, 10 are copied and gotCount becomes 10: it tells how
    // many were written, not how many came. With maxCount 0 nothing is written to out and the
    // count is 0.
    const std::size_t n = std::min<std::size_t>(maxCount, items.size());
    for (std::size_t i = 0; i < n; ++i)
        fill(out[i], items[i]);
    *gotCount = static_cast<int>(n);
}

// The two ways an answered item becomes the caller's: field by field (the
// stock records), byte for byte (the futures records).
constexpr auto DVLINK_FILL = [](auto& o, const auto& r) { dvlinkFill(o, r); };
constexpr auto DVLINK_BYTES = [](auto& o, const auto& r) {
    // Checked while compiling, for each pair of types the lambda is used with. It compares sizes
    // only; the order and types of the fields must be kept equal by hand, because memcpy would
    // carry a mismatch over silently.
    static_assert(sizeof(o) == sizeof(r), "futures records cross byte for byte");
    std::memcpy(&o, &r, sizeof(o));
};

// Hands a text out by length: len and gotLen count UTF-16 units, and no terminator is added. A
// statement of 5,000 units with len 4,096 gives the first 4,096 and sets gotLen to 4,096.
int dvlinkCopyText(const std::wstring& text, DV_WChar* out, unsigned int len, int* gotLen)
{
    const std::u16string units = DVLinkText::ToUTF16(text);
    const std::size_t n = std::min<std::size_t>(len, units.size());
    std::memcpy(out, units.data(), n * sizeof(DV_WChar));
    *gotLen = static_cast<int>(n);
    return 0;
}

// Leading decimal digits, at most 15.
std::string dvlinkOrderNumber(const char* text)
{
    std::string digits;
    // The terminating zero is not a digit, so it ends the loop as well. "123456A7" gives "123456",
    // and a text that starts with a letter or a blank gives an empty number.
    for (const char* p = text; *p >= '0' && *p <= '9' && digits.size() < 15; ++p)
        digits.push_back(*p);
    return digits;
}

// The common frame of the trading exports, and the source of their shared return codes: 4 when not
// linked, 5 when something was thrown, otherwise what the body returns. Bodies use 0 for success,
// and 5 or 10 for a failure.
template <typename Body>
int dvlinkLinked(Body body)
{
    return DVLinkState::Guarded([&] {
        // Lives until the body has returned, so DV_UnLink can't delete the core in the middle of a
        // trade call. The reference given to the body must not be kept beyond it.
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        return body(*use.Core());
    });
}

// A list query: `query(core, items, error)` asks the terminal; the first
// maxCount items answered go to `out` through `fill`.
template <typename Record, typename Out, typename Query, typename Fill>
int dvlinkListQuery(Out* out, unsigned int maxCount, int* gotCount, Query query, Fill fill)
{
    // Pointers are tested before the link, so a null one gives 1 even while unlinked.
    if (!out || !gotCount)
        return 1;
    return dvlinkLinked([&](DVLink_Core& core) {
        std::vector<Record> items;
        std::wstring error;
        // On a failure neither out nor gotCount is written; the caller must look at the return
        // code before using them.
        if (!query(core, items, error))
            return dvlinkTradeFailure(error);
        dvlinkCopyList(out, maxCount, items, gotCount, fill);
        return 0;
    });
}

// Buying and selling differ only in the message code. Price and amount go to the core unchanged,
// and the security is converted from the exported form to the terminal's.
int dvlinkStockOrder(int code, int handle, DV_SecurityID security, float price, int amount)
{
    return dvlinkLinked([&](DVLink_Core& core) {
        std::wstring error;
        return core.STraderOrder(code, handle, DVLink_MakeSecurityID(security), price, amount, error)
                   ? 0
                   : dvlinkTradeFailure(error);
    });
}

// Asks for a single futures record and copies it byte for byte. Out and Record are named by the
// caller and must have the same layout; Query is deduced from the lambda.
template <typename Out, typename Record, typename Query>
int dvlinkRecordQuery(Out* out, Query query)
{
    if (!out)
        return 1;
    return dvlinkLinked([&](DVLink_Core& core) {
        static_assert(sizeof(Out) == sizeof(Record), "futures records cross byte for byte");
        Record record;
        std::memset(&record, 0, sizeof(record));  // padding too: the caller gets every byte
        bool came = false;
        std::wstring error;
        // Two separate answers: came decides whether out is written, ok decides the return code. A
        // failed query that still brought a record overwrites out and returns 5 or 10; a success
        // without a record returns 0 and leaves out as it was.
        const bool ok = query(core, record, came, error);
        if (came)
            std::memcpy(out, &record, sizeof(*out));
        return ok ? 0 : dvlinkTradeFailure(error);
    });
}

} // namespace

extern "C" {

DVLINK_API int DV_STraderLogin(const char* server, const char* account, const char* third, const char* password,
                               int* handle)
{
    if (!server || !account || !third || !password || !handle)
        return 1;
    return dvlinkLinked([&](DVLink_Core& core) {
        std::string texts[4] = {server, account, third, password};
        // Stored in *handle whether or not the login worked, so after a failed login the caller's
        // old handle is gone and reads 0 unless the core set another value. When not linked,
        // *handle is left alone.
        int got = 0;
        std::wstring error;
        const bool ok = core.STraderLogin(texts, got, error);
        *handle = got;
        return ok ? 0 : dvlinkTradeFailure(error);
    });
}

DVLINK_API int DV_STraderLogout(int handle)
{
    // The core gives no text for a logout, so a failure is a plain 5 and the last trade error
    // keeps its value.
    return dvlinkLinked([&](DVLink_Core& core) { return core.STraderLogout(handle) ? 0 : 5; });
}

DVLINK_API int DV_STraderRequire_ZJGP(int handle, DV_THSFunds* funds, DV_THSPosition* positions,
                                      unsigned int maxCount, int* gotCount)
{
    if (!funds || !positions || !gotCount)
        return 1;
    return dvlinkLinked([&](DVLink_Core& core) {
        THSZJ_t f;
        std::vector<THSGP_t> items;
        std::wstring error;
        // Funds and positions come from one request, so they fail together: nothing has been
        // written to the caller's buffers at this point.
        if (!core.STraderRequireZJGP(handle, f, items, error))
            return dvlinkTradeFailure(error);
        // The order in this array is the order the caller sees, and funds->values needs room for
        // five doubles, 40 bytes.
        const double values[5] = {f.value1, f.value2, f.value3, f.value4, f.value5};
        std::memcpy(funds->values, values, sizeof(values));
        dvlinkCopyList(positions, maxCount, items, gotCount,
                       [](DV_THSPosition& o, const THSGP_t& r) { dvlinkFill(o, r); });
        return 0;
    });
}

DVLINK_API int DV_STraderRequire_DRWT(int handle, DV_THSOrder* out, unsigned int maxCount, int* gotCount)
{
    return dvlinkListQuery<THSDRWT_t>(
        out, maxCount, gotCount,
        [&](DVLink_Core& core, auto& items, auto& error) { return core.STraderRequireDRWT(handle, items, error); },
        DVLINK_FILL);
}

DVLINK_API int DV_STraderRequire_LSCJ(int handle, int fromDate, int toDate, DV_THSDeal* out, unsigned int maxCount,
                                      int* gotCount)
{
    return dvlinkListQuery<THSCJ_t>(
        out, maxCount, gotCount,
        [&](DVLink_Core& core, auto& items, auto& error) {
            // The dates are passed on as they come. DV_STraderRequire_DRCJ arrives here as well,
            // with both set to 0.
            return core.STraderRequireCJ(handle, fromDate, toDate, items, error);
        },
        DVLINK_FILL);
}

DVLINK_API int DV_STraderRequire_DRCJ(int handle, DV_THSDeal* out, int maxCount, int* gotCount)
{
    // maxCount is signed in this export. A plain cast would turn -1 into 4,294,967,295 and let the
    // whole answer be copied into out; a negative limit becomes 0 instead, which copies nothing
    // and reports a count of 0.
    return DV_STraderRequire_LSCJ(handle, 0, 0, out, maxCount < 0 ? 0u : static_cast<unsigned int>(maxCount),
                                  gotCount);
}

DVLINK_API int DV_STraderRequire_JGD(int handle, int fromDate, int toDate, DV_THSSettlement* out,
                                     unsigned int maxCount, int* gotCount)
{
    return dvlinkListQuery<THSJGD_t>(
        out, maxCount, gotCount,
        [&](DVLink_Core& core, auto& items, auto& error) {
            return core.STraderRequireJGD(handle, fromDate, toDate, items, error);
        },
        DVLINK_FILL);
}

DVLINK_API int DV_STraderBuy(int handle, DV_SecurityID security, float price, int amount)
{
    return dvlinkStockOrder(MES_EPIF_THS_BUY, handle, security, price, amount);
}

DVLINK_API int DV_STraderSell(int handle, DV_SecurityID security, float price, int amount)
{
    return dvlinkStockOrder(MES_EPIF_THS_SELL, handle, security, price, amount);
}

DVLINK_API int DV_STraderWithDraw(int handle, DV_SecurityID security, const char* orderNo)
{
    if (!orderNo)
        return 1;
    // The order number is reduced to its leading digits before it is sent, so text behind the
    // number does no harm, but an orderNo without leading digits reaches the core as an empty
    // string.
    return dvlinkLinked([&](DVLink_Core& core) {
        std::wstring error;
        return core.STraderWithDraw(handle, DVLink_MakeSecurityID(security), dvlinkOrderNumber(orderNo), error)
                   ? 0
                   : dvlinkTradeFailure(error);
    });
}

DVLINK_API int DV_STraderLastError(DV_WChar* text, unsigned int len)
{
    if (!text)
        return 1;
    // Needs a link although the text itself outlives DV_UnLink: while unlinked the call returns 4,
    // and a text kept from before can be read after linking again. The text may come from a
    // futures call too.
    return dvlinkLinked([&](DVLink_Core&) {
        const std::u16string error = DVLinkState::LastTradeError();
        std::memcpy(text, error.data(), std::min<std::size_t>(len, error.size()) * sizeof(DV_WChar));
        return 0;
    });
}

DVLINK_API int DV_FTraderLogin(const char* host, const char* port, const char* broker, const char* investor,
                               const char* password, int* handle)
{
    if (!host || !port || !broker || !investor || !password || !handle)
        return 1;
    // The five texts go to the core by position, so their order in the array is part of the call.
    // The handle follows the same rule as in DV_STraderLogin: it is written on failure too.
    return dvlinkLinked([&](DVLink_Core& core) {
        std::string texts[5] = {host, port, broker, investor, password};
        int got = 0;
        std::wstring error;
        const bool ok = core.FTraderLogin(texts, got, error);
        *handle = got;
        return ok ? 0 : dvlinkTradeFailure(error);
    });
}

DVLINK_API int DV_FTraderLogout(int handle)
{
    return dvlinkLinked([&](DVLink_Core& core) { return core.FTraderLogout(handle) ? 0 : 5; });
}

DVLINK_API int DV_FTrader_OrderInsert(int handle, const char* instrument, char direction, char offsetFlag,
                                      char hedgeFlag, double price, int volume)
{
    if (!instrument)
        return 1;
    return dvlinkLinked([&](DVLink_Core& core) {
        std::wstring error;
        // The three flag characters are handed on without being interpreted here. A refused order
        // returns 10 with its text, or 5 when the core gave none.
        return core.FTraderOrderInsert(handle, instrument, direction, offsetFlag, hedgeFlag, price, volume, error)
                   ? 0
                   : dvlinkTradeFailure(error);
    });
}

DVLINK_API int DV_FTrader_OrderAction(int handle, int order)
{
    return dvlinkLinked([&](DVLink_Core& core) {
        std::wstring error;
        return core.FTraderOrderAction(handle, order, error) ? 0 : dvlinkTradeFailure(error);
    });
}

DVLINK_API int DV_FTrader_QryMaxOrderVolume(int handle, const char* instrument, char direction, char offsetFlag,
                                            char hedgeFlag, DV_ThostMaxOrderVolume* out)
{
    // dvlinkRecordQuery tests out but knows nothing of the instrument, so that is tested here;
    // both give 1.
    if (!instrument)
        return 1;
    return dvlinkRecordQuery<DV_ThostMaxOrderVolume, CThostFtdcQueryMaxOrderVolumeField>(
        out, [&](DVLink_Core& core, CThostFtdcQueryMaxOrderVolumeField& r, bool& came, std::wstring& error) {
            return core.FTraderQryMaxOrderVolume(handle, instrument, direction, offsetFlag, hedgeFlag, r, came, error);
        });
}

// Writes one export for a futures list that needs no argument besides the handle. A query with
// further arguments, such as an instrument, can't use it and has to be spelled out like the
// exports below.
#define DVLINK_LIST_QUERY(Export, Out, Record, Method)                                                   \
    DVLINK_API int Export(int handle, Out* out, unsigned int maxCount, int* gotCount)                   \
    {                                                                                                    \
        return dvlinkListQuery<Record>(                                                                  \
            out, maxCount, gotCount,                                                                     \
            [&](DVLink_Core& core, auto& items, auto& error) { return core.Method(handle, items, error); }, \
            DVLINK_BYTES);                                                                               \
    }

// Out is the exported record and Record the terminal's. A pair of different size stops the build
// in DVLINK_BYTES; a wrong pair of equal size would not be noticed.
DVLINK_LIST_QUERY(DV_FTrader_QryOrder, DV_ThostOrder, CThostFtdcOrderField, FTraderQryOrder)
DVLINK_LIST_QUERY(DV_FTrader_QryTrade, DV_ThostTrade, CThostFtdcTradeField, FTraderQryTrade)
DVLINK_LIST_QUERY(DV_FTrader_QryInvestorPosition, DV_ThostInvestorPosition, CThostFtdcInvestorPositionField,
                  FTraderQryInvestorPosition)
DVLINK_LIST_QUERY(DV_FTrader_QryInvestorPositionDetail, DV_ThostInvestorPositionDetail,
                  CThostFtdcInvestorPositionDetailField, FTraderQryInvestorPositionDetail)
#undef DVLINK_LIST_QUERY

DVLINK_API int DV_FTrader_QryTradingAccount(int handle, DV_ThostTradingAccount* out)
{
    // Capturing by reference is fine here, since the query runs before dvlinkRecordQuery returns
    // and the lambda is not kept.
    return dvlinkRecordQuery<DV_ThostTradingAccount, CThostFtdcTradingAccountField>(
        out, [&](DVLink_Core& core, CThostFtdcTradingAccountField& r, bool& came, std::wstring& error) {
            return core.FTraderQryTradingAccount(handle, r, came, error);
        });
}

DVLINK_API int DV_FTrader_QryInvestor(int handle, DV_ThostInvestor* out)
{
    return dvlinkRecordQuery<DV_ThostInvestor, CThostFtdcInvestorField>(
        out, [&](DVLink_Core& core, CThostFtdcInvestorField& r, bool& came, std::wstring& error) {
            return core.FTraderQryInvestor(handle, r, came, error);
        });
}

DVLINK_API int DV_FTrader_QryInstrumentMarginRate(int handle, const char* instrument, char hedgeFlag,
                                                  DV_ThostInstrumentMarginRate* out)
{
    if (!instrument)
        return 1;
    return dvlinkRecordQuery<DV_ThostInstrumentMarginRate, CThostFtdcInstrumentMarginRateField>(
        out, [&](DVLink_Core& core, CThostFtdcInstrumentMarginRateField& r, bool& came, std::wstring& error) {
            return core.FTraderQryInstrumentMarginRate(handle, instrument, hedgeFlag, r, came, error);
        });
}

DVLINK_API int DV_FTrader_QryInstrumentCommissionRate(int handle, const char* instrument,
                                                      DV_ThostInstrumentCommissionRate* out)
{
    if (!instrument)
        return 1;
    return dvlinkRecordQuery<DV_ThostInstrumentCommissionRate, CThostFtdcInstrumentCommissionRateField>(
        out, [&](DVLink_Core& core, CThostFtdcInstrumentCommissionRateField& r, bool& came, std::wstring& error) {
            return core.FTraderQryInstrumentCommissionRate(handle, instrument, r, came, error);
        });
}

DVLINK_API int DV_FTrader_QryInstrument(int handle, const char* instrument, DV_ThostInstrument* out)
{
    if (!instrument)
        return 1;
    return dvlinkRecordQuery<DV_ThostInstrument, CThostFtdcInstrumentField>(
        out, [&](DVLink_Core& core, CThostFtdcInstrumentField& r, bool& came, std::wstring& error) {
            return core.FTraderQryInstrument(handle, instrument, r, came, error);
        });
}

DVLINK_API int DV_FTrader_QrySettlementInfo(int handle, const char* tradingDay, DV_WChar* text, unsigned int len,
                                            int* gotLen)
{
    if (!tradingDay || !text || !gotLen)
        return 1;
    return dvlinkLinked([&](DVLink_Core& core) {
        std::wstring statement;
        std::wstring error;
        // The text is copied out only after the query succeeded, so a failure leaves both text and
        // gotLen as they were.
        if (!core.FTraderQrySettlementInfo(handle, tradingDay, statement, error))
            return dvlinkTradeFailure(error);
        return dvlinkCopyText(statement, text, len, gotLen);
    });
}

DVLINK_API int DV_FTrader_QryNotice(int handle, DV_WChar* text, unsigned int len, int* gotLen)
{
    if (!text || !gotLen)
        return 1;
    return dvlinkLinked([&](DVLink_Core& core) {
        std::wstring notice;
        std::wstring error;
        if (!core.FTraderQryNotice(handle, notice, error))
            return dvlinkTradeFailure(error);
        return dvlinkCopyText(notice, text, len, gotLen);
    });
}

} // extern "C"
