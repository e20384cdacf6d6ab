/*
 * Forwards security lookups to the program's pool; with a null pool, GetSecurity gives null and
 * Contains gives false.
 */
#include "SecurityPoolAccessImpl.h"

#include "DVSecurityPool.h"

SecurityPoolAccessImpl::SecurityPoolAccessImpl(DVSecurityPool* pool) : m_pool(pool) {}

std::shared_ptr<DVSecurity> SecurityPoolAccessImpl::GetSecurity(const SecurityID_t& id)
{
    return m_pool ? m_pool->GetSharedSecurity(id) : nullptr;
}

bool SecurityPoolAccessImpl::Contains(const SecurityID_t& id) const
{
    return m_pool && m_pool->Contains(id);
}
