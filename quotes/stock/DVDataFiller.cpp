/*
 * Sits between the raw exchange and the securities: a derived filler calls ExchangeLocked, which
 * leaves the reply in m_reply and m_replyLength, then one Parse method that reads that buffer,
 * then an Apply or Store method that writes the result to the pool's securities. The Parse methods
 * run their decoder through decoded, which turns a false return or an ELException into one
 * format-error signal. Prices of warrants and funds are scaled only when they are stored, so
 * parsed records still hold the server's values.
 */
#include "DVDataFiller.h"

#include "DVSecurity.h"
#include "DVTDXTransport.h"
#include "ELException.h"
#include "FillerResult.h"
#include "ProgramStatics.h"
#include "SecurityContext.h"
#include "SecurityPoolAccess.h"
#include "ServerClock.h"

namespace {

constexpr std::string_view LogTag = "DVDataFiller";

// Divided rather than scaled by 0.1, so 12.34 becomes exactly 1.234.
void tenthsToDisplay(RTData_t& r)
{
    // The five bid and ask levels are handled in the loop below; a price field missing from both
    // places would stay ten times too large for these kinds.
    for (double* price : {&r.lastPrice, &r.openPrice, &r.highPrice, &r.lowPrice, &r.bidPrice, &r.askPrice,
                          &r.block.stock.prevClose})
        *price /= 10;
    for (int i = 0; i < 5; ++i) {
        r.block.stock.bid[i].price /= 10;
        r.block.stock.ask[i].price /= 10;
    }
}

} // namespace

DVDataFiller::DVDataFiller(DVTDXTransport* transport, SecurityPoolAccess* pool) : DVSecurityFiller(transport, pool) {}

DVDataFiller::~DVDataFiller() = default;

boost::signals2::connection DVDataFiller::ConnectFormatError(const std::function<void()>& slot)
{
    return m_formatError.connect(slot);
}

int DVDataFiller::ExchangeLocked(const uint8_t* request, int length, const char* who)
{
    return ExchangeLocked(request, length, who, m_reply, m_replyLength);
}

int DVDataFiller::ExchangeLocked(const uint8_t* request, int length, const char* who, std::vector<uint8_t>& reply,
                                 std::size_t& replyLength)
{
    const int result = DVAbstractFiller::ExchangeLocked(request, length, who, reply, replyLength);
    // Only a bad body is signalled. Other failures, such as a lost connection, are just returned,
    // since they say nothing about the reply's format.
    if (result == FILLER_BAD_REPLY)
        m_formatError();
    return result;
}

// True for 7 and for 14 to 17, both ends included; 13 and 18 are false.
bool DVDataFiller::IsPriceInTenths(int kind) { return kind == WARRANT || (kind >= CLOSEFUND && kind <= ETFFUND); }

// Catches ELException only; other exceptions pass through to the caller without a signal.
bool DVDataFiller::decoded(const std::function<bool()>& decode)
{
    bool ok = false;
    try {
        ok = decode();  // a decoder that returns false has logged its own line
    } catch (ELException& e) {
        ELLOG_ERROR(e);
    }
    if (!ok)
        m_formatError();
    return ok;
}

bool DVDataFiller::ParseRTReply(RTRecordMap& records, std::list<SecurityID_t>& order)
{
    if (!decoded([&] { return StockReplies::ParseRTReply(m_reply.data(), m_replyLength, records, order); })) {
        // The decoder may have added records before it failed; clearing both keeps a partial reply
        // from being applied.
        records.clear();
        order.clear();
        return false;
    }
    const ServerClock& clock = SecurityContext::Clock();
    for (auto& [id, record] : records) {
        record.time = clock.GetMinuteOfDay();
        record.timeText = clock.GetTimeText();
    }
    return true;
}

bool DVDataFiller::ParseKReply(std::list<DayData_t>& bars, bool index)
{
    if (decoded([&] { return StockReplies::ParseKReply(m_reply.data(), m_replyLength, index, bars); }))
        return true;
    bars.clear();
    return false;
}

// On failure only the points are cleared, so a value behind referencePrice counts only when this
// returns true.
bool DVDataFiller::ParseTSPReply(std::list<TSPData_t>& points, bool pastDate, float* referencePrice)
{
    if (decoded([&] {
            return StockReplies::ParseTSPReply(m_reply.data(), m_replyLength, pastDate, points, referencePrice);
        }))
        return true;
    points.clear();
    return false;
}

bool DVDataFiller::ParseTDPReply(std::list<TDPData_t>& ticks, std::size_t* records)
{
    if (decoded([&] { return StockReplies::ParseTDPReply(m_reply.data(), m_replyLength, ticks, records); }))
        return true;
    ticks.clear();
    return false;
}

// For fillers that do not need the reply's order, which is dropped here; DVBlockFiller_S parses
// and applies in two steps to keep it.
int DVDataFiller::ApplyRTReply()
{
    RTRecordMap records;
    std::list<SecurityID_t> order;
    if (!ParseRTReply(records, order))
        return FILLER_BAD_REPLY;
    ApplyRTData(records, m_transport->GetTradeDate());
    return FILLER_DONE;
}

void DVDataFiller::ApplyRTData(const RTRecordMap& records, int tradeDate)
{
    for (const auto& [id, record] : records) {
        const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
        // An identifier the pool does not provide is skipped, and the remaining records are still
        // applied.
        if (!security)
            continue;
        if (IsPriceInTenths(security->GetKind())) {
            // The caller's records are const and stay in server units, so the division works on a
            // copy: 12.34 is passed on as 1.234 while the map keeps 12.34.
            RTData_t copy = record;
            tenthsToDisplay(copy);
            security->UpdateRTData(copy, tradeDate);
        } else {
            security->UpdateRTData(record, tradeDate);
        }
    }
}

void DVDataFiller::StoreTSPData(const SecurityID_t& id, const std::list<TSPData_t>& points)
{
    if (const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id))
        security->SetTSPData(points);
}

void DVDataFiller::StoreTDPData(const SecurityID_t& id, const std::list<TDPData_t>& ticks)
{
    const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
    if (!security)
        return;
    if (!IsPriceInTenths(security->GetKind())) {
        security->SetTDPData(ticks);
        return;
    }
    // Copied only for the scaled kinds; for others the caller's list is handed over directly
    // above.
    std::list<TDPData_t> scaled = ticks;
    for (TDPData_t& tick : scaled)
        tick.price /= 10;
    security->SetTDPData(scaled);
}
