#pragma once
// The stock engine's own message payload pools. Built on first use, after the
// program's pools (PayloadPools.h), so they are destroyed before them. Any thread.
//
//   BlockPar* par = BlockParPool().Acquire();
//   *par = page;  // an object comes back as its last user left it
//   mainLoop->PostMessage(BLOCK_SETPAR, 0, par);

#include "BlockPar.h"
#include "F10ItemRequest.h"
#include "MessageDataPool.h"
#include "RepositoryRecords.h"

MessageDataPool<BlockPar>& BlockParPool();
MessageDataPool<F10ItemRequest>& F10ItemRequestPool();
MessageDataPool<RepositoryKPar_t>& RepositoryKParPool();
MessageDataPool<RepositoryDownloadStep_t>& RepositoryDownloadStepPool();
