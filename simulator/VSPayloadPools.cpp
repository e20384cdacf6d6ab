/*
 * Each pool first calls its predecessor, because function statics are destroyed in reverse order
 * of construction.
 */
#include "VSPayloadPools.h"

#include "PayloadPools.h"

MessageDataPool<KEditMap>& KEditMapPool()
{
    ProgramPools();
    static MessageDataPool<KEditMap> pool;
    return pool;
}

MessageDataPool<TSPEditMap>& TSPEditMapPool()
{
    KEditMapPool();
    static MessageDataPool<TSPEditMap> pool;
    return pool;
}
