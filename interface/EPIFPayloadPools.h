#pragma once
// The interface decoder's payload pools, one per request record
// (EPIFRequests.h), built on first use after the program's pools
// (PayloadPools.h), which serve the identifiers, lists, wide texts and the
// GUI and client-database records. Any thread.
//
//   KDataRequest* request = EPIFPool<KDataRequest>().Acquire();

#include "EPIFRequests.h"
#include "MessageDataPool.h"
#include "PayloadPools.h"

using EPIFPayloadPools = PayloadPoolSet<
    KDataRequest,
    TSPDataRequest,
    CodeListBlockRequest,
    CodeListRegexRequest,
    STraderLoginRequest,
    STraderDateRangeRequest,
    STraderOrderRequest,
    STraderWithdrawRequest,
    FTraderLoginRequest,
    FTraderOrderInsertRequest,
    FTraderOrderActionRequest,
    FTraderMaxVolumeRequest,
    FTraderInstrumentRequest,
    FTraderSettlementRequest>;

EPIFPayloadPools& EPIFPools();

template <typename T>
MessageDataPool<T>& EPIFPool()
{
    return EPIFPools().Get<T>();
}

// Objects of every interface pool and of the program pools the interface
// uses that are handed out and not given back.
std::size_t EPIFPayloadsInUse();
