/*
 * Fills one security's page with three exchanges in turn: the real-time record, the time-share
 * points, then the newest ticks. The requests share one buffer and so do the replies, so each
 * reply has to be parsed before the next exchange clears it. The real-time record waits in a local
 * map until the ticks are in, because its minute is taken from the last of them.
 */
#include "DVTSPPackageFiller.h"

#include <algorithm>
#include <cstring>
#include <list>

#include "DVTDXTransport.h"
#include "FillerRequest.h"
#include "FillerResult.h"
#include "ProgramStatics.h"
#include "SecurityContext.h"
#include "SecurityPoolAccess.h"
#include "ServerClock.h"

namespace {

constexpr std::string_view LogTag = "DVTSPPackageFiller";

// The fixed heads; the market (16-bit at 12) and the code (14) follow.
constexpr uint8_t RT_HEAD[12] = {0x0C, 0x00, 0x08, 0x00, 0x02, 0x01, 10, 0x00, 10, 0x00, 0x30, 0x05};
// Bytes 6 and 8 both carry the request size less 10: 10 for the 20-byte real-time request, 14 for
// the two 24-byte ones.
constexpr uint8_t TSP_HEAD[12] = {0x0C, 0x00, 0x08, 0x00, 0x01, 0x01, 14, 0x00, 14, 0x00, 0x1D, 0x05};
constexpr uint8_t TICK_HEAD[12] = {0x0C, 0x00, 0x08, 0x00, 0x03, 0x01, 14, 0x00, 14, 0x00, 0xC5, 0x0F};

} // namespace

DVTSPPackageFiller::DVTSPPackageFiller(DVTDXTransport* transport, SecurityPoolAccess* pool)
    : DVDataFiller(transport, pool)
{
    std::memset(m_request, 0, sizeof(m_request));
}

DVTSPPackageFiller::~DVTSPPackageFiller() = default;

int DVTSPPackageFiller::exchange(std::size_t length)
{
    // Zeroed so that a shorter reply is not followed by bytes of the previous one.
    std::fill(m_reply.begin(), m_reply.end(), 0);
    return ExchangeLocked(m_request, static_cast<int>(length), "DVTSPPackageFiller::Fill()");
}

int DVTSPPackageFiller::Fill(const SecurityID_t& id)
{
    ELLOG_DEBUG("Fill tsp package data " << id);
    std::lock_guard<std::mutex> fill(m_fillMutex);
    const std::shared_ptr<DVSecurity> security = SecurityToAsk(id, "Package fill");
    if (!security)
        return FILLER_NO_SECURITY;
    // The security's own identifier, not the argument, is the key for finding its record and for
    // storing.
    const SecurityID_t own = security->GetSecurityID();
    const uint8_t market = StockProtocol::WireMarket(security->GetMarket());
    const std::string code = security->GetCode();
    // Starts from zeroes each time, so a number byte or tick count left by an earlier request
    // cannot slip into this one. Both are therefore set after build, never before.
    auto build = [&](const uint8_t (&head)[12]) {
        std::memset(m_request, 0, sizeof(m_request));
        std::memcpy(m_request, head, sizeof(head));
        m_request[12] = market;
        FillerRequest::PutCode(m_request + 14, code);
    };

    build(RT_HEAD);
    m_request[1] = static_cast<uint8_t>(NextRequestNumber() & 0xFF);
    if (const int result = exchange(RT_REQUEST_SIZE); result != FILLER_DONE)
        return result;
    RTRecordMap records;
    std::list<SecurityID_t> order;
    if (!ParseRTReply(records, order))
        return FILLER_BAD_REPLY;
    const auto found = records.find(own);
    if (found == records.end()) {
        // Applying a cleared record would zero the quote and today's bar.
        ELLOG_ERROR("Real-time reply for the package of " << own << "holds no record of it");
        return FILLER_BAD_REPLY;
    }
    // A copy, changed below and written back into the map only when ticks arrive.
    RTData_t working = found->second;

    build(TSP_HEAD);
    if (const int result = exchange(TSP_REQUEST_SIZE); result != FILLER_DONE)
        return result;
    std::list<TSPData_t> points;
    if (!ParseTSPReply(points, false))
        return FILLER_BAD_REPLY;
    StoreTSPData(own, points);

    build(TICK_HEAD);
    FillerRequest::PutLe16(m_request + 22, TICK_COUNT);
    if (const int result = exchange(TICK_REQUEST_SIZE); result != FILLER_DONE)
        return result;
    std::list<TDPData_t> ticks;
    if (!ParseTDPReply(ticks))
        return FILLER_BAD_REPLY;
    // The list runs from oldest to newest, so the surplus goes from the front: of 25 ticks the
    // first 5 are erased.
    if (ticks.size() > static_cast<std::size_t>(TICK_COUNT)) {
        // A server that ignores the count: the package keeps the newest.
        ticks.erase(ticks.begin(), std::next(ticks.begin(), static_cast<std::ptrdiff_t>(ticks.size() - TICK_COUNT)));
    }
    StoreTDPData(own, ticks);

    // Without ticks the record keeps the time the server gave it, and the package time of the last
    // fill that had some stays.
    if (!ticks.empty()) {
        m_lastTickMinute = ticks.back().time;
        m_lastTickServerTime = SecurityContext::Clock().GetTm();
        working.time = ticks.back().time;
        records[own] = working;
    }
    ApplyRTData(records, m_transport->GetTradeDate());
    // The record is the newest tick's trade, which the update adds to the
    // tick list and the minute's volume once more: the package's own lists
    // are what the server holds.
    StoreTSPData(own, points);
    StoreTDPData(own, ticks);
    return FILLER_DONE;
}

void DVTSPPackageFiller::GetPackageTime(uint16_t& minute, std::tm& serverTime)
{
    // Minute and server time are read under the fill mutex so that both belong to the same fill;
    // the call waits while a fill is running, its exchanges included.
    std::lock_guard<std::mutex> fill(m_fillMutex);
    minute = m_lastTickMinute;
    serverTime = m_lastTickServerTime;
}
