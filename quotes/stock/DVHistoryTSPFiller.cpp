/*
 * Asks the server for one past day's time-share and hands the decoded points to the security. Fill
 * holds the fill mutex from the security lookup to the storing, because the request and reply
 * buffers are members.
 */
#include "DVHistoryTSPFiller.h"

#include <algorithm>
#include <cstring>
#include <list>

#include "DVTDXTransport.h"
#include "FillerRequest.h"
#include "FillerResult.h"
#include "ProgramStatics.h"
#include "SecurityPoolAccess.h"

namespace {

constexpr std::string_view LogTag = "DVHistoryTSPFiller";

// No request number; the date (12), market (16) and code (17) follow.
constexpr uint8_t HISTORY_HEAD[12] = {0x0C, 0x01, 0x30, 0x00, 0x01, 0x01, 13, 0x00, 13, 0x00, 0xB4, 0x0F};

} // namespace

DVHistoryTSPFiller::DVHistoryTSPFiller(DVTDXTransport* transport, SecurityPoolAccess* pool)
    : DVDataFiller(transport, pool)
{
    std::memset(m_request, 0, sizeof(m_request));
}

DVHistoryTSPFiller::~DVHistoryTSPFiller() = default;

int DVHistoryTSPFiller::Fill(const SecurityID_t& id, int date)
{
    ELLOG_DEBUG("Fill history tsp data " << id);
    std::lock_guard<std::mutex> fill(m_fillMutex);
    const std::shared_ptr<DVSecurity> security = SecurityToAsk(id, "History time-share fill");
    if (!security)
        return FILLER_NO_SECURITY;
    // Only the first REQUEST_SIZE bytes of the 256-byte buffer are sent.
    std::memset(m_request, 0, sizeof(m_request));
    std::fill(m_reply.begin(), m_reply.end(), 0);
    std::memcpy(m_request, HISTORY_HEAD, sizeof(HISTORY_HEAD));
    // Twelve head bytes, four of date, one of market and six of code make the 23 bytes sent; the
    // head's length 13 counts from its two command bytes on.
    FillerRequest::PutLe32(m_request + 12, static_cast<uint32_t>(date));
    m_request[16] = StockProtocol::WireMarket(security->GetMarket());
    FillerRequest::PutCode(m_request + 17, security->GetCode());
    if (const int result = ExchangeLocked(m_request, REQUEST_SIZE, "DVHistoryTSPFiller::Fill()");
        result != FILLER_DONE)
        return result;
    std::list<TSPData_t> points;
    // Points reach the security only after the whole reply has decoded.
    if (!ParseTSPReply(points, true))
        return FILLER_BAD_REPLY;
    security->AddHistoryTSP(date, points);
    return FILLER_DONE;
}
