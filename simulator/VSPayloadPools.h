#pragma once
// The simulator's own message payload pools: edited day bars and edited
// time-share days that the window sends to the quote server loop. Built on
// first use, after the program's pools, destroyed before the loggers. Any thread.
//
//   KEditMap* edits = KEditMapPool().Acquire();
//   edits->clear();  // an object comes back as its last user left it

#include "DVRepository_ZS.h"
#include "MessageDataPool.h"

MessageDataPool<KEditMap>& KEditMapPool();
MessageDataPool<TSPEditMap>& TSPEditMapPool();
