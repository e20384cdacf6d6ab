// DV_Link, DV_UnLink, DV_GetErrorInfo and the market-data exports.

#include <algorithm>
#include <climits>
#include <cstring>
#include <unistd.h>

#include "CommonFunction.h"
#include "DVLinkState.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVLink";

// Indexed by the result codes the exports return, so the order is part of the interface: code 4,
// for example, gives the text that asks for DV_Link(). A new text inserted in the middle would
// shift the meaning of the codes after it. The last entry, 12, also serves codes outside the
// table.
constexpr char DVLINK_ERROR_TEXTS[13][256] = {
    "Success",
    "Input pointer is null",
    "Input parameter wrong",
    "Drovane app is not running",
    "Please start Drovane and call DV_Link() first",
    "Operation failed",
    "Market type is wrong",
    "Function only available for stock",
    "Function only available for futures",
    "No corresponding ID",
    "Trade operate error, call DVTraderLastError() to see detailed info",
    "Function not supported",
    "Error code is not defined",
};

// The terminal's program file, whose process may load the library itself.
constexpr const char* DVLINK_HOST_PROGRAM = "Drovane";

// Compares only the last path component of the running executable, so "/opt/app/Drovane" matches
// and "/opt/Drovane/tool" does not. A link that cannot be read counts as not being in the host.
bool dvlinkRunsInHost()
{
    char path[PATH_MAX + 1] = {};
    const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0)
        return false;
    // readlink does not terminate what it writes, so the length comes from its return value.
    const std::string text(path, static_cast<std::size_t>(n));
    const std::size_t slash = text.rfind('/');
    return text.substr(slash == std::string::npos ? 0 : slash + 1) == DVLINK_HOST_PROGRAM;
}

// Translates one quote into the caller's record. The requested market, not the one in the answer,
// decides whether the stock or the futures block is read; markets 1 and 2 are stocks and higher
// ones futures. The record is cleared first, so fields that do not apply to the market stay zero.
void dvlinkFillRtData(DV_RtData& out, const RTData_t& in, int requestedMarket)
{
    std::memset(&out, 0, sizeof(out));
    const DV_SecurityID id = DVLink_ToExportSecurityID(SecurityID_t(in.market, in.code));
    out.market = id.market;
    std::memcpy(out.code, id.code, sizeof(out.code));
    // Copied as one block of ten doubles starting at lastPrice. The order here has to match the
    // order of the fields in DV_RtData, which must lie next to each other without gaps.
    const double values[10] = {in.lastPrice, in.openPrice, in.highPrice, in.lowPrice, in.bidPrice,
                               in.askPrice, in.volume, in.curVolume, in.buyVolume, in.sellVolume};
    std::memcpy(&out.lastPrice, values, sizeof(values));
    out.time = static_cast<int16_t>(in.time);
    // Cut between characters, so a two-byte GBK character that does not fit is dropped whole.
    std::memcpy(out.timeText, in.timeText.data(), DVLinkText::GbkCut(in.timeText, sizeof(out.timeText)));
    if (requestedMarket <= 2) {
        const RTStockBlock& s = in.block.stock;
        out.refPrice = s.prevClose;
        out.refPrice2 = s.amount;
        out.tail.stock.updateCounter = static_cast<int16_t>(s.updateCounter);
        out.tail.stock.value24 = s.value24;
        // Five levels of price and volume are interleaved: level i goes to slots 2i and 2i+1, so
        // the level with i = 3 has its price in slot 6 and its volume in slot 7.
        for (int i = 0; i < 5; ++i) {
            out.tail.stock.bid[2 * i] = s.bid[i].price;
            out.tail.stock.bid[2 * i + 1] = s.bid[i].volume;
            out.tail.stock.ask[2 * i] = s.ask[i].price;
            out.tail.stock.ask[2 * i + 1] = s.ask[i].volume;
        }
        out.tail.stock.value224 = s.value224;
        out.tail.stock.value232 = static_cast<int16_t>(s.value232);
        out.tail.stock.direction = s.direction;
    } else {
        const RTFuturesBlock& f = in.block.futures;
        out.refPrice = f.refPrice;
        out.refPrice2 = f.refPrice2;
        out.tail.futures.openInterest = f.openInterest;
    }
}

// Tells a real quote from an empty one. A code made up only of zero bytes counts as missing,
// because codes can come at the full width of their field with zero padding.
bool dvlinkAnswerKnown(const RTData_t& data)
{
    return data.market != 0 && !data.code.empty() && data.code.find_first_not_of('\0') != std::string::npos;
}

// Clears raw bytes, so it is meant only for the plain C records of the exports, not for types with
// constructors or owned memory. The count is in elements.
template <typename T>
void dvlinkZero(T* out, std::size_t count)
{
    std::memset(static_cast<void*>(out), 0, sizeof(T) * count);
}

// The list exports' common frame: zeroing before the link test, count cap.
template <typename Out, typename In, typename Ask, typename Fill>
int dvlinkListExport(DV_SecurityID security, Out* out, unsigned int maxCount, unsigned int* gotCount, bool stockOnly,
                     Ask ask, Fill fill)
{
    // The order of these tests decides which code a caller sees when several things are wrong:
    // null pointers, then a missing market, then a futures market on a stock-only call, and only
    // then the link.
    if (!out || !gotCount)
        return 1;
    if (security.market == 0)
        return 9;
    if (stockOnly && security.market > 2)
        return 7;
    // Clears the full maxCount elements, so the caller's array must really have that many. It also
    // means that a call failing with 4 or 5 leaves zeros instead of old data, while gotCount keeps
    // its earlier value.
    dvlinkZero(out, maxCount);
    // Keeps the core alive until this function returns, since DV_UnLink waits for each such object
    // to go before it deletes the core.
    DVLinkState::Use use;
    if (!use.Linked())
        return 4;
    std::vector<In> items;
    if (!ask(*use.Core(), DVLink_MakeSecurityID(security), items))
        return 5;
    // Surplus items at the end are dropped without an error. With maxCount 100 and 240 items, the
    // first 100 are filled and gotCount becomes 100, so a count equal to maxCount may mean there
    // was more.
    const std::size_t n = std::min<std::size_t>(maxCount, items.size());
    for (std::size_t i = 0; i < n; ++i)
        fill(out[i], items[i]);
    *gotCount = static_cast<unsigned int>(n);
    return 0;
}

} // namespace

extern "C" {

// Negative codes and codes above 12 give the last text, so the result is never null. It points
// into static storage and must not be freed.
DVLINK_API const char* DV_GetErrorInfo(int code)
{
    if (code < 0 || code > 12)
        code = 12;
    return DVLINK_ERROR_TEXTS[code];
}

// Creates the core on first use and registers it with the terminal. Calling it again while linked
// returns 0 without registering anew. When registration fails the core stays in place, and the
// next call tries again with the same one.
DVLINK_API int DV_Link(void)
{
    return DVLinkState::Guarded([] {
        DVLinkState::SetInHost(dvlinkRunsInHost());
        DVLink_Core* core = DVLinkState::EnsureCore();
        if (core->IsLinked())
            return 0;
        if (!core->Register())
            return 3;
        if (DVLinkState::InHost()) {
            // Asked as ever; the address is never used (no pointer crosses).
            uint32_t address = 0;
            if (!core->GetGConf(address))
                return 5;
            // An address of 0 is stored as 1, so that a nonzero value records that the host's
            // answer came. Unlinking sets it back to 0.
            DVLinkState::SetHostConfig(address ? address : 1);
        }
        return 0;
    });
}

DVLINK_API int DV_IsLinked(void)
{
    return DVLinkState::Guarded([] {
        DVLinkState::Use use;
        return use.Linked() ? 0 : 4;
    });
}

// Unregisters first, while the core can still talk to the terminal, then withdraws the core from
// other threads, stops its transport and deletes it. Returns 4 when there is no core, also when
// another thread took it between the two steps.
DVLINK_API int DV_UnLink(void)
{
    return DVLinkState::Guarded([] {
        {
            // The inner scope matters: this object counts as a call inside the core, and
            // TakeCoreForDeletion waits until that count is zero. Held any longer, it would make
            // this thread wait for itself.
            DVLinkState::Use use;
            if (!use.Core())
                return 4;
            use.Core()->Unregister();
        }
        DVLink_Core* core = DVLinkState::TakeCoreForDeletion();
        if (!core)
            return 4;
        core->StopTransport();
        delete core;
        return 0;
    });
}

DVLINK_API int DV_GetName(DV_SecurityID security, DV_WChar* name, unsigned int len)
{
    return DVLinkState::Guarded([&] {
        if (!name)
            return 1;
        if (security.market == 0)
            return 9;
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        std::wstring answer;
        if (!use.Core()->GetName(DVLink_MakeSecurityID(security), answer))
            return 5;
        // The length is counted in UTF-16 units, the caller's format, and not in wchar_t, which is
        // wider on this platform. A character outside the basic plane takes two units.
        const std::u16string units = DVLinkText::ToUTF16(answer);
        if (units.empty())
            return 9;
        std::memcpy(name, units.data(), std::min<std::size_t>(len, units.size()) * sizeof(DV_WChar));
        return 0;
    });
}

DVLINK_API int DV_GetRtData(DV_SecurityID security, DV_RtData* out)
{
    return DVLinkState::Guarded([&] {
        if (!out)
            return 1;
        if (security.market == 0)
            return 9;
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        dvlinkZero(out, 1);
        RTData_t data;
        if (!use.Core()->GetRtData(DVLink_MakeSecurityID(security), data))
            return 5;
        // The terminal did answer, but without a usable market and code, so the result is 9 and
        // not 5, and the output stays cleared.
        if (!dvlinkAnswerKnown(data))
            return 9;
        dvlinkFillRtData(*out, data, security.market);
        return 0;
    });
}

DVLINK_API int DV_GetRtDataMulti(const DV_SecurityID* securities, DV_RtData* out, int count)
{
    return DVLinkState::Guarded([&] {
        if (!securities || !out)
            return 1;
        if (count < 1)
            return 1;
        // One entry without a market rejects the whole request before anything is sent or cleared.
        for (int i = 0; i < count; ++i)
            if (securities[i].market == 0)
                return 9;
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        dvlinkZero(out, static_cast<std::size_t>(count));
        std::vector<SecurityID_t> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(DVLink_MakeSecurityID(securities[i]));
        std::vector<RTData_t> answers;
        if (!use.Core()->GetRtDataMulti(ids, answers))
            return 5;
        // Answers are matched by position, and the loop ends at the first one that is absent or
        // unknown. With three securities and the second unknown, out[0] is filled, out[1] and
        // out[2] stay zero and the result is 9.
        for (int i = 0; i < count; ++i) {
            if (static_cast<std::size_t>(i) >= answers.size() || !dvlinkAnswerKnown(answers[i]))
                return 9;
            dvlinkFillRtData(out[i], answers[i], securities[i].market);
        }
        return 0;
    });
}

// The frame in dvlinkListExport does the checks, clearing and counting; the two lambdas only ask
// the core and translate one bar. They capture by reference, which works because both run before
// the frame returns.
DVLINK_API int DV_GetKData(DV_SecurityID security, DV_KData* out, unsigned int maxCount, int period, char refresh,
                           char option, unsigned int* gotCount)
{
    return DVLinkState::Guarded([&] {
        const bool futures = security.market > 2;
        return dvlinkListExport<DV_KData, DayData_t>(
            security, out, maxCount, gotCount, false,
            [&](DVLink_Core& core, const SecurityID_t& id, std::vector<DayData_t>& bars) {
                return core.GetKData(id, period, refresh, option, bars);
            },
            [&](DV_KData& o, const DayData_t& d) {
                // Futures bars carry the trading day here, and their own calendar date and time go
                // into dateTime below.
                o.date = futures ? d.tradeDate : d.date;
                o.open = d.open;
                o.high = d.high;
                o.low = d.low;
                o.close = d.close;
                o.volume = d.volume;
                o.amount = d.amount;
                // For stocks refPrice and dateTime keep the zeros from the frame's clearing.
                if (futures) {
                    o.refPrice = d.refPrice;
                    const int32_t parts[5] = {d.year, d.month, d.day, d.hour, d.minute};
                    // Copies year, month, day, hour and minute as five 32-bit integers, so
                    // dateTime must be at least 20 bytes and keep this order.
                    std::memcpy(o.dateTime, parts, sizeof(parts));
                }
            });
    });
}

DVLINK_API int DV_GetTSPData(DV_SecurityID security, int day, char refresh, DV_TSPData* out, unsigned int maxCount,
                             unsigned int* gotCount)
{
    return DVLinkState::Guarded([&] {
        const bool futures = security.market > 2;
        return dvlinkListExport<DV_TSPData, TSPData_t>(
            security, out, maxCount, gotCount, false,
            [&](DVLink_Core& core, const SecurityID_t& id, std::vector<TSPData_t>& points) {
                return core.GetTSPData(id, day, refresh, points);
            },
            [&](DV_TSPData& o, const TSPData_t& p) {
                o.price = p.price;
                o.average = p.average;
                o.volume = p.volume;
                // Only futures points carry these four values; a stock caller finds zeros there.
                if (futures) {
                    o.totalVolume = p.totalVolume;
                    o.openInterest = p.openInterest;
                    o.askPrice = p.askPrice;
                    o.bidPrice = p.bidPrice;
                }
            });
    });
}

DVLINK_API int DV_GetTDPData(DV_SecurityID security, char refresh, DV_TDPData* out, unsigned int maxCount,
                             unsigned int* gotCount)
{
    return DVLinkState::Guarded([&] {
        const bool futures = security.market > 2;
        return dvlinkListExport<DV_TDPData, TDPData_t>(
            security, out, maxCount, gotCount, false,
            [&](DVLink_Core& core, const SecurityID_t& id, std::vector<TDPData_t>& ticks) {
                return core.GetTDPData(id, refresh, ticks);
            },
            [&](DV_TDPData& o, const TDPData_t& t) {
                o.price = t.price;
                o.volume = t.volume;
                o.time = static_cast<int16_t>(t.time);
                // The market decides which part of the tail is written, so a caller has to read it
                // by the same rule: above 2 the three futures numbers, otherwise the direction.
                if (futures) {
                    o.tail.futures[0] = t.totalVolume;
                    o.tail.futures[1] = t.openInterest;
                    o.tail.futures[2] = t.openInterestChange;
                } else {
                    o.tail.direction = t.direction;
                }
            });
    });
}

DVLINK_API int DV_GetGBBQ(DV_SecurityID security, DV_GBBQData* out, unsigned int maxCount, unsigned int* gotCount)
{
    return DVLinkState::Guarded([&] {
        return dvlinkListExport<DV_GBBQData, GBBQ_t>(
            security, out, maxCount, gotCount, true,
            [&](DVLink_Core& core, const SecurityID_t& id, std::vector<GBBQ_t>& changes) {
                return core.GetGBBQ(id, changes);
            },
            [&](DV_GBBQData& o, const GBBQ_t& g) {
                o.date = static_cast<int32_t>(g.date);
                o.kind = static_cast<char>(g.category);
                // The size is taken from the destination, so the values in GBBQ_t must cover at
                // least as many bytes in the same order.
                std::memcpy(o.values, g.values, sizeof(o.values));
            });
    });
}

DVLINK_API int DV_GetBaseDB(DV_SecurityID security, DV_DBFData* out)
{
    return DVLinkState::Guarded([&] {
        if (!out)
            return 1;
        if (security.market == 0)
            return 9;
        if (security.market > 2)
            return 7;
        dvlinkZero(out, 1);
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        DBFField_t data;
        if (!use.Core()->GetBaseDB(DVLink_MakeSecurityID(security), data))
            return 5;
        // Only the size is checked at compile time. Reordering fields in one of the two records
        // would still compile and hand out wrong values, so change them together.
        static_assert(sizeof(DBFField_t) == sizeof(DV_DBFData), "the financial record crosses as its image");
        std::memcpy(out, &data, sizeof(*out));
        return 0;
    });
}

DVLINK_API int DV_GetBondInfo(DV_SecurityID security, DV_BondInfo* out)
{
    return DVLinkState::Guarded([&] {
        if (!out)
            return 1;
        // The record's 332 bytes; the tail padding is the caller's.
        std::memset(out, 0, offsetof(DV_BondInfo, dates) + sizeof(out->dates));
        if (security.market == 0)
            return 9;
        if (security.market > 2)
            return 7;
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        BondInfo_t bond;
        if (!use.Core()->GetBondInfo(DVLink_MakeSecurityID(security), bond))
            return 5;
        // An empty name is how an unknown bond shows, since the request itself succeeded.
        if (bond.name.empty())
            return 9;
        const std::u16string name = DVLinkText::ToUTF16(bond.name);
        // A name of more than 14 units is left out, not shortened: the field stays zero and the
        // call goes on to fill the rest.
        if (name.size() <= 14)
            std::memcpy(out->name, name.data(), name.size() * sizeof(DV_WChar));
        out->category = bond.category;
        out->status = bond.status;
        const double values[6] = {bond.taxRate, bond.issuePrice, bond.issueQuantity,
                                  bond.redemptionAmount, bond.couponRate, bond.baseRate};
        // The six numbers are copied as one block, so a caller finds them by position: tax rate at
        // 0 and base rate at 5.
        std::memcpy(out->values, values, sizeof(values));
        out->calcType = bond.calcType;
        out->payType = bond.payType;
        const std::wstring* dates[3] = {&bond.issueDate, &bond.listingDate, &bond.maturityDate};
        for (int i = 0; i < 3; ++i) {
            const std::wstring& text = *dates[i];
            // Dates are digits such as "20200301", which becomes the number 20200301. If the
            // listing date is empty, dates holds the issue date followed by two zeros, even when
            // the maturity date is valid.
            if (text.empty() || text.find_first_not_of(L"0123456789") != std::wstring::npos)
                break;  // reading stops at the first date that is not a number
            out->dates[i] = static_cast<int32_t>(CommonFunction::WStrToULong(text));
        }
        return 0;
    });
}

DVLINK_API int DV_GetSelfDB(const char* server, const DV_WChar* workbook, const DV_WChar* worksheet,
                            DV_SelfDBBuffer* buffer)
{
    return DVLinkState::Guarded([&] {
        if (!server || !workbook || !worksheet || !buffer)
            return 1;
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        if (!use.Core()->GetSelfDB(server, DVLinkText::FromUTF16(workbook), DVLinkText::FromUTF16(worksheet),
                                   buffer))
            return 5;
        return 0;
    });
}

DVLINK_API int DV_GetFurServerTime(int* time)
{
    return DVLinkState::Guarded([&] {
        if (!time)
            return 1;
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        int value = 0;
        // A failed request sets the time to 0, whereas a call that finds no link returns 4 and
        // leaves the caller's value alone.
        if (!use.Core()->GetFurServerTime(value)) {
            *time = 0;
            return 5;
        }
        *time = value;
        return 0;
    });
}

} // extern "C"
