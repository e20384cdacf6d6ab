#pragma once
// The program's security pool as the stock side reads it.

#include "DVSecurityPool.h"
#include "SecurityPoolAccess.h"

class SecurityPoolAccessImpl final : public SecurityPoolAccess
{
public:
    explicit SecurityPoolAccessImpl(DVSecurityPool* pool) : m_pool(pool) {}
    std::shared_ptr<DVSecurity> GetSecurity(const SecurityID_t& id) override
    {
        // The pool keeps its securities for the program's life.
        return std::shared_ptr<DVSecurity>(std::shared_ptr<DVSecurity>(), m_pool->GetSecurity(id));
    }
    bool Contains(const SecurityID_t& id) const override { return m_pool->Contains(id); }

private:
    DVSecurityPool* const m_pool;
};
