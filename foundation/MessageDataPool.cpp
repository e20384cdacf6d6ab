#include "MessageDataPool.h"

#include <algorithm>

#include "ProgramStatics.h"

namespace MessageDataPools {

void Register(MessageDataPoolBase* pool)
{
    PayloadPoolRegistry& registry = ProgramStatics::PayloadPools();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.pools.push_back(pool);
}

void Unregister(MessageDataPoolBase* pool)
{
    PayloadPoolRegistry& registry = ProgramStatics::PayloadPools();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto& pools = registry.pools;
    pools.erase(std::remove(pools.begin(), pools.end(), pool), pools.end());
}

void GiveBack(const void* object)
{
    if (object == nullptr)
        return;
    PayloadPoolRegistry& registry = ProgramStatics::PayloadPools();
    // Registry lock, then one pool lock at a time; no pool takes the registry
    // lock while it holds its own.
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (MessageDataPoolBase* pool : registry.pools)
        if (pool->GiveBack(object))
            return;
}

} // namespace MessageDataPools
