/*
 * Looks the security up, writes its contract into a request buffer kept as a member and sends the
 * frame without waiting for the reply; every step after the first log line runs under the fill
 * lock.
 */
#include "DVF10Filler_Fur.h"

#include <cstring>

#include "DVSecurity.h"
#include "FillerResult.h"
#include "FuturesProtocol.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVF10Filler_Fur";

// Body: market byte, code (8), 1, four zero bytes.
constexpr uint8_t F10_TEMPLATE[DVF10Filler_Fur::REQUEST_SIZE] = {0x40, 0x28, 0x01, 0x00, 0x00, 0x00, 0x0E, 0x00,
                                                                 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
constexpr std::size_t F10_ITEM_CODE_FIELD = 8;

} // namespace

DVF10Filler_Fur::DVF10Filler_Fur(DVZoruTransport* connection, SecurityPoolAccess* pool)
    : DVAbstractFiller_Fur(connection), m_pool(pool)
{
}

int DVF10Filler_Fur::Fill(const SecurityID_t& id)
{
    ELLOG_DEBUG("Fill future F10 " << id);
    std::lock_guard<std::mutex> fill(m_fillMutex);
    const std::shared_ptr<DVSecurity> security = SecurityFor(m_pool, id, false, "F10 fill");
    if (!security)
        return FILLER_NO_SECURITY;
    // Copied afresh on each call, since the buffer still holds the previous security's market byte
    // and code. Nothing is sent unless PutContract then succeeds.
    std::memcpy(m_request, F10_TEMPLATE, sizeof(m_request));
    uint8_t* body = m_request + FuturesProtocol::HEADER_SIZE;
    if (!PutContract(*security, body, body + 1, F10_ITEM_CODE_FIELD, "F10 fill"))
        return FILLER_NO_SECURITY;
    return SendFrame(m_request, sizeof(m_request), "F10 fill");
}
