#pragma once
// Base of the per-security fillers: the security pool and the fill mutex,
// which a filler holds for the whole of one fill so that calls from the
// quote loop and from a monitor thread run one after the other.
// Lock order: the fill mutex, then the connection lock.

#include <mutex>

#include "DVAbstractFiller.h"

class SecurityPoolAccess;

class DVSecurityFiller : public DVAbstractFiller
{
public:
    // REQUIRES: transport and pool outlive the filler.
    DVSecurityFiller(DVTDXTransport* transport, SecurityPoolAccess* pool);
    ~DVSecurityFiller() override;

protected:
    SecurityPoolAccess* const m_pool;
    std::mutex m_fillMutex;
};
