/*
 * Builds and sends the request for one contract's bars of one period. Fill looks the contract up,
 * copies a fixed frame into the member buffer, patches in the period code, market, contract code
 * and oldest bar time, then hands the frame to SendAndWait, whose result it returns. The fill lock
 * covers all of this, because the buffer is shared between calls.
 */
#include "DVKDataFiller_Fur.h"

#include <cstring>

#include "DVFutures.h"
#include "FillerRequest.h"
#include "FillerResult.h"
#include "FuturesProtocol.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVKDataFiller_Fur";

// Body: server period code, market byte, code (16), oldest bar time (u32).
constexpr uint8_t FUTURES_K_TEMPLATE[DVKDataFiller_Fur::REQUEST_SIZE] = {0x40, 0x0C, 0x01, 0x00, 0x00, 0x00, 0x16,
                                                                 0x00, 0x00, 0x00};
constexpr std::size_t K_CODE_FIELD = 16;
// The 22-byte body (0x16 in the template) holds the period at 0, market at 1, code at 2-17 and
// time at 18-21; with the 10-byte header that makes 32.
constexpr std::size_t TIME_OFFSET = 18;

// The server's period codes of periods 0-3.
constexpr uint8_t SERVER_PERIOD[4] = {8, 1, 4, 7};

} // namespace

DVKDataFiller_Fur::DVKDataFiller_Fur(DVZoruTransport* connection, SecurityPoolAccess* pool)
    : DVCondiFiller_Fur(connection), m_pool(pool)
{
}

int DVKDataFiller_Fur::Fill(const SecurityID_t& id, int period)
{
    ELLOG_DEBUG("Fill K data " << id);
    std::lock_guard<std::mutex> fill(m_fillMutex);
    // The true argument limits the lookup to futures contracts, which the cast to DVFutures below
    // relies on.
    const std::shared_ptr<DVSecurity> security = SecurityFor(m_pool, id, true, "K fill");
    if (!security)
        return FILLER_NO_SECURITY;
    // Every period outside 0-3 reads as complete.
    if (security->IsKReady(period) || period < 0 || period > 3)
        return FILLER_DONE;
    std::memcpy(m_request, FUTURES_K_TEMPLATE, sizeof(m_request));
    uint8_t* body = m_request + FuturesProtocol::HEADER_SIZE;
    body[0] = SERVER_PERIOD[period];
    if (!PutContract(*security, body + 1, body + 2, K_CODE_FIELD, "K fill"))
        return FILLER_NO_SECURITY;
    FillerRequest::PutLe32(body + TIME_OFFSET, static_cast<const DVFutures&>(*security).GetOldestBarTime(period));
    return SendAndWait(m_request, sizeof(m_request), "K fill");
}
