/*
 * Gives the senders of futures requests their common steps: finding the security, writing its
 * market and code into a request, and sending the frame. Failures are logged under the caller's
 * name and come back as a result code, null or false.
 */
#include "DVAbstractFiller_Fur.h"

#include "DVFutures.h"
#include "DVSecurity.h"
#include "DVZoruTransport.h"
#include "ELException.h"
#include "FillerResult.h"
#include "FuturesProtocol.h"
#include "ProgramStatics.h"
#include "SecurityPoolAccess.h"

namespace {
constexpr std::string_view LogTag = "DVAbstractFiller_Fur";
} // namespace

DVAbstractFiller_Fur::DVAbstractFiller_Fur(DVZoruTransport* connection)
    : m_connection(connection), m_reply(REPLY_BUFFER_SIZE)
{
}

DVAbstractFiller_Fur::~DVAbstractFiller_Fur() = default;

// Only an ELException becomes a result code; an exception of another type passes on to the caller.
int DVAbstractFiller_Fur::SendFrame(const uint8_t* frame, std::size_t length, const char* who)
{
    try {
        m_connection->Send(frame, length);
        return FILLER_DONE;
    } catch (ELException& e) {
        ELLOG_ERROR(who << " failed: " << e);
        return FILLER_CONNECTION_FAILED;
    }
}

std::shared_ptr<DVSecurity> DVAbstractFiller_Fur::SecurityFor(SecurityPoolAccess* pool, const SecurityID_t& id,
                                                              bool futuresOnly, const char* who)
{
    // A null pool is treated like a missing security. The shared pointer returned keeps the
    // security alive while the caller fills its request.
    std::shared_ptr<DVSecurity> security = pool ? pool->GetSecurity(id) : nullptr;
    if (!security) {
        ELLOG_WARN(who << ": no security " << id);
        return nullptr;
    }
    if (futuresOnly && dynamic_cast<DVFutures*>(security.get()) == nullptr) {
        ELLOG_WARN(who << ": " << id << "is not a futures contract");
        return nullptr;
    }
    return security;
}

bool DVAbstractFiller_Fur::PutContract(const DVSecurity& security, uint8_t* market, uint8_t* code, std::size_t width,
                                       const char* who)
{
    const std::string text = security.GetCode();
    // The code goes first, so when it does not fit, the market byte is left unwritten.
    if (!FuturesProtocol::PutCode(code, width, text)) {
        ELLOG_WARN(who << ": the code " << text << " is longer than its field of " << width << " bytes");
        return false;
    }
    *market = FuturesProtocol::MarketByte(security.GetMarket());
    return true;
}
