#pragma once
// Base of the per-security fillers: the security pool and the fill mutex,
// which a filler holds for the whole of one fill so that calls from the
// quote loop and from a monitor thread run one after the other.
// Lock order: the fill mutex, then the connection lock.

#include <memory>
#include <mutex>

#include "DVAbstractFiller.h"

class DVSecurity;
class SecurityPoolAccess;
struct SecurityID_t;

class DVSecurityFiller : public DVAbstractFiller
{
public:
    // REQUIRES: transport and pool outlive the filler.
    DVSecurityFiller(DVTDXTransport* transport, SecurityPoolAccess* pool);
    ~DVSecurityFiller() override;

protected:
    // The security a fill may ask the server about: null when the pool
    // gives none or its market has no wire byte (only 1 and 2 do; logged
    // under `what`).
    std::shared_ptr<DVSecurity> SecurityToAsk(const SecurityID_t& id, const char* what) const;

    SecurityPoolAccess* const m_pool;
    std::mutex m_fillMutex;
};
