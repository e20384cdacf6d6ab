#pragma once
// What the stock side asks of the security pool: the security of an
// identifier, created on first use, and whether it is held already. The
// program's security pool implements it; tests and harnesses give their own.
// Implementations must be safe to call from any thread.

#include <memory>

#include "DVSecurity.h"
#include "SecurityID_t.h"

class SecurityPoolAccess
{
public:
    virtual ~SecurityPoolAccess() = default;

    // Get or create; null for an identifier the pool refuses. The security
    // stays alive while the caller holds the pointer.
    virtual std::shared_ptr<DVSecurity> GetSecurity(const SecurityID_t& id) = 0;
    virtual bool Contains(const SecurityID_t& id) const = 0;
};
