#pragma once
// SecurityPoolAccess over the program's security pool. Any thread, as the
// pool. The pool is not owned and must outlive the adapter.

#include "SecurityPoolAccess.h"

class DVSecurityPool;

class SecurityPoolAccessImpl final : public SecurityPoolAccess
{
public:
    explicit SecurityPoolAccessImpl(DVSecurityPool* pool);
    SecurityPoolAccessImpl(const SecurityPoolAccessImpl&) = delete;
    SecurityPoolAccessImpl& operator=(const SecurityPoolAccessImpl&) = delete;

    std::shared_ptr<DVSecurity> GetSecurity(const SecurityID_t& id) override;
    bool Contains(const SecurityID_t& id) const override;

private:
    DVSecurityPool* const m_pool;
};
