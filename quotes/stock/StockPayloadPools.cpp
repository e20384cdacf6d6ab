/*
 * Each accessor first calls the one whose pool must exist before its own, back to ProgramPools.
 * Function statics are destroyed in reverse order of construction, so the later pools go first.
 */
#include "StockPayloadPools.h"

#include "PayloadPools.h"

MessageDataPool<BlockPar>& BlockParPool()
{
    ProgramPools();
    static MessageDataPool<BlockPar> pool;
    return pool;
}

MessageDataPool<F10ItemRequest>& F10ItemRequestPool()
{
    BlockParPool();
    static MessageDataPool<F10ItemRequest> pool;
    return pool;
}

MessageDataPool<RepositoryKPar_t>& RepositoryKParPool()
{
    F10ItemRequestPool();
    static MessageDataPool<RepositoryKPar_t> pool;
    return pool;
}

MessageDataPool<RepositoryDownloadStep_t>& RepositoryDownloadStepPool()
{
    RepositoryKParPool();
    static MessageDataPool<RepositoryDownloadStep_t> pool;
    return pool;
}
