#include "StockPayloadPools.h"

#include "PayloadPools.h"

MessageDataPool<BlockPar>& BlockParPool()
{
    ProgramPools();
    static MessageDataPool<BlockPar> pool;
    return pool;
}
