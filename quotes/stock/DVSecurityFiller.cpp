#include "DVSecurityFiller.h"

#include <cassert>

DVSecurityFiller::DVSecurityFiller(DVTDXTransport* transport, SecurityPoolAccess* pool)
    : DVAbstractFiller(transport), m_pool(pool)
{
    assert(pool != nullptr);
}

DVSecurityFiller::~DVSecurityFiller() = default;
