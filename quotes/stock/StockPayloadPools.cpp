#include "StockPayloadPools.h"

#include "PayloadPools.h"

namespace {

// Touches the program's pools first, so they are built before and destroyed
// after the pool of T.
template <typename T>
MessageDataPool<T>& stockPool()
{
    ProgramPools();
    static MessageDataPool<T> pool;
    return pool;
}

} // namespace

MessageDataPool<BlockPar>& BlockParPool() { return stockPool<BlockPar>(); }

MessageDataPool<F10ItemRequest>& F10ItemRequestPool() { return stockPool<F10ItemRequest>(); }

MessageDataPool<RepositoryKPar_t>& RepositoryKParPool() { return stockPool<RepositoryKPar_t>(); }

MessageDataPool<RepositoryDownloadStep_t>& RepositoryDownloadStepPool()
{
    return stockPool<RepositoryDownloadStep_t>();
}
