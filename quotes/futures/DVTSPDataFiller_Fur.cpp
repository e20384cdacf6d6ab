/*
 * Requests time-share data, either today's or that of a given past day. Fill and FillHistory
 * follow the same path: look up the security, copy a template, write market and code, send and
 * wait for the reply. They share one request buffer and one lock, so one waits until the other's
 * exchange has ended. A lookup failure or a code that does not fit returns before anything is
 * sent.
 */
#include "DVTSPDataFiller_Fur.h"

#include <cstring>

#include "DVSecurity.h"
#include "FillerRequest.h"
#include "FillerResult.h"
#include "FuturesProtocol.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVTSPDataFiller_Fur";

// Body: 1, market byte, code (12).
constexpr uint8_t TSP_TEMPLATE[DVTSPDataFiller_Fur::REQUEST_SIZE] = {0x40, 0x0A, 0x01, 0x00, 0x00, 0x00,
                                                                     0x0E, 0x00, 0x00, 0x00, 0x01};
// Body: 1, market byte, code (8), day (u32).
constexpr uint8_t HISTORY_TEMPLATE[DVTSPDataFiller_Fur::REQUEST_SIZE] = {0x40, 0x1F, 0x01, 0x00, 0x00, 0x00,
                                                                         0x0E, 0x00, 0x00, 0x00, 0x01};
constexpr std::size_t TSP_REPLY_CODE_FIELD = 12;
// Both bodies are 14 bytes. Today's form gives bytes 2-13 to the code; the past-day form gives it
// 2-9 and keeps 10-13 for the day, so its codes must be shorter.
constexpr std::size_t HISTORY_CODE_FIELD = 8;
constexpr std::size_t DAY_OFFSET = 10;

} // namespace

DVTSPDataFiller_Fur::DVTSPDataFiller_Fur(DVZoruTransport* connection, SecurityPoolAccess* pool)
    : DVCondiFiller_Fur(connection), m_pool(pool)
{
}

int DVTSPDataFiller_Fur::Fill(const SecurityID_t& id)
{
    ELLOG_DEBUG("Fill TSP data " << id);
    std::lock_guard<std::mutex> fill(m_fillMutex);
    const std::shared_ptr<DVSecurity> security = SecurityFor(m_pool, id, true, "TSP fill");
    if (!security)
        return FILLER_NO_SECURITY;
    std::memcpy(m_request, TSP_TEMPLATE, sizeof(m_request));
    uint8_t* body = m_request + FuturesProtocol::HEADER_SIZE;
    if (!PutContract(*security, body + 1, body + 2, TSP_REPLY_CODE_FIELD, "TSP fill"))
        return FILLER_NO_SECURITY;
    return SendAndWait(m_request, sizeof(m_request), "TSP fill");
}

int DVTSPDataFiller_Fur::FillHistory(const SecurityID_t& id, int day)
{
    ELLOG_DEBUG("Fill His TSP data " << id << " day " << day);
    std::lock_guard<std::mutex> fill(m_fillMutex);
    // Unlike Fill, this passes false and so accepts securities other than futures contracts.
    const std::shared_ptr<DVSecurity> security = SecurityFor(m_pool, id, false, "past-day TSP fill");
    if (!security)
        return FILLER_NO_SECURITY;
    std::memcpy(m_request, HISTORY_TEMPLATE, sizeof(m_request));
    uint8_t* body = m_request + FuturesProtocol::HEADER_SIZE;
    if (!PutContract(*security, body + 1, body + 2, HISTORY_CODE_FIELD, "past-day TSP fill"))
        return FILLER_NO_SECURITY;
    // Written least significant byte first: a day value of 258 becomes 02 01 00 00.
    FillerRequest::PutLe32(body + DAY_OFFSET, static_cast<uint32_t>(day));
    return SendAndWait(m_request, sizeof(m_request), "past-day TSP fill");
}
