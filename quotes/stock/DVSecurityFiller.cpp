/*
 * Holds the pool for the per-security fillers and vets a security before a request is built for
 * it, so that a null answer tells the caller not to ask.
 */
#include "DVSecurityFiller.h"

#include <cassert>

#include "FillerRequest.h"
#include "ProgramStatics.h"
#include "SecurityPoolAccess.h"

namespace {
constexpr std::string_view LogTag = "DVSecurityFiller";
}

DVSecurityFiller::DVSecurityFiller(DVTDXTransport* transport, SecurityPoolAccess* pool)
    : DVAbstractFiller(transport), m_pool(pool)
{
    assert(pool != nullptr);
}

DVSecurityFiller::~DVSecurityFiller() = default;

std::shared_ptr<DVSecurity> DVSecurityFiller::SecurityToAsk(const SecurityID_t& id, const char* what) const
{
    std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
    // A security the pool lacks falls through to the last return without a log line.
    if (security && !FillerRequest::HasWireMarket(security->GetMarket())) {
        ELLOG_WARN(what << " skips " << id << "of a market without a wire byte");
        return nullptr;
    }
    return security;
}
