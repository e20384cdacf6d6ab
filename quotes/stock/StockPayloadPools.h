#pragma once
// The stock engine's own message payload pools. Built on first use, after the
// program's pools (PayloadPools.h), so they are destroyed before them; each is
// a MessageDataPool and so registered, and a loop that refuses a message gives
// its payload back to the pool it came from. Any thread.
//
//   BlockPar* par = BlockParPool().Acquire();
//   *par = page;  // an object comes back as its last user left it
//   mainLoop->PostMessage(BLOCK_SETPAR, 0, par);

#include "BlockPar.h"
#include "F10ItemRequest.h"
#include "MessageDataPool.h"
#include "RepositoryRecords.h"

MessageDataPool<BlockPar>& BlockParPool();
// FILLER_F10_ITEM.
MessageDataPool<F10ItemRequest>& F10ItemRequestPool();
// REPOSITORY_SET_KPAR.
MessageDataPool<RepositoryKPar_t>& RepositoryKParPool();
// REPOSITORY_K_CURSTEP.
MessageDataPool<RepositoryDownloadStep_t>& RepositoryDownloadStepPool();
