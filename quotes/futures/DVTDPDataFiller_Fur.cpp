/*
 * Requests a security's ticks in one of two frames, chosen by wholeDay. Fill looks up the
 * security, copies the matching template into the shared buffer, writes market and code, and
 * returns what SendAndWait reports. The fill lock is held until then, so a second call cannot
 * overwrite the frame.
 */
#include "DVTDPDataFiller_Fur.h"

#include <cstring>

#include "DVSecurity.h"
#include "FillerResult.h"
#include "FuturesProtocol.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVTDPDataFiller_Fur";

// Body: market byte, code (8), 30, three zero bytes.
constexpr uint8_t RECENT_TEMPLATE[DVTDPDataFiller_Fur::RECENT_REQUEST_SIZE] = {
    0x40, 0x0B, 0x01, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 30};
// Body: 0, market byte, code (12).
constexpr uint8_t WHOLE_DAY_TEMPLATE[DVTDPDataFiller_Fur::WHOLE_DAY_REQUEST_SIZE] = {0x40, 0x14, 0x01, 0x00,
                                                                                    0x00, 0x00, 0x0E, 0x00};
constexpr std::size_t RECENT_CODE_FIELD = 8;
constexpr std::size_t WHOLE_DAY_CODE_FIELD = 12;

} // namespace

DVTDPDataFiller_Fur::DVTDPDataFiller_Fur(DVZoruTransport* connection, SecurityPoolAccess* pool)
    : DVCondiFiller_Fur(connection), m_pool(pool)
{
}

int DVTDPDataFiller_Fur::Fill(const SecurityID_t& id, bool wholeDay)
{
    ELLOG_DEBUG("Fill TDP data " << id);
    std::lock_guard<std::mutex> fill(m_fillMutex);
    // The false argument admits securities that are not futures contracts.
    const std::shared_ptr<DVSecurity> security = SecurityFor(m_pool, id, false, "TDP fill");
    if (!security)
        return FILLER_NO_SECURITY;
    uint8_t* body = m_request + FuturesProtocol::HEADER_SIZE;
    std::size_t size = 0;
    bool fits = false;
    if (wholeDay) {
        std::memcpy(m_request, WHOLE_DAY_TEMPLATE, WHOLE_DAY_REQUEST_SIZE);
        size = WHOLE_DAY_REQUEST_SIZE;
        // The whole-day body starts with a zero byte, so market and code sit one byte later than
        // in the recent form.
        fits = PutContract(*security, body + 1, body + 2, WHOLE_DAY_CODE_FIELD, "TDP fill");
    } else {
        // Copying the template also clears the code left by the previous request. The buffer has
        // 24 bytes, of which this form uses 23, so the size must go along to SendAndWait.
        std::memcpy(m_request, RECENT_TEMPLATE, RECENT_REQUEST_SIZE);
        size = RECENT_REQUEST_SIZE;
        fits = PutContract(*security, body, body + 1, RECENT_CODE_FIELD, "TDP fill");
    }
    if (!fits)
        return FILLER_NO_SECURITY;
    return SendAndWait(m_request, size, "TDP fill");
}
