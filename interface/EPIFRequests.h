#pragma once
// The payloads that the interface decoder builds from other programs'
// requests, one plain record per request shape. Taken from their pools
// (EPIFPayloadPools.h) by the decoder on the channel master's thread and
// given back by the loop that consumes the message; every taker sets each
// field. `handle` is the trading handle the client put in the message's value.

#include <cstdint>
#include <string>

#include "SecurityID_t.h"

// Bar series of KDataRequest.
enum KDataSeries : int32_t { KSERIES_DAY = 0, KSERIES_MIN1 = 1, KSERIES_MIN5 = 2, KSERIES_MIN60 = 3 };

struct KDataRequest
{
    SecurityID_t security;
    int32_t series = KSERIES_DAY;
    char refresh = 0;
    char option = 0;
};

struct TSPDataRequest
{
    SecurityID_t security;
    int32_t day = 0;  // 0 today
};

struct CodeListBlockRequest
{
    int32_t kind = 0;
    std::wstring block;
};

struct CodeListRegexRequest
{
    int32_t key = 0;  // 0 match the code, 1 the name
    int32_t market = 0;
    std::wstring pattern;
};

struct STraderLoginRequest
{
    int32_t value = 0;
    std::string texts[4];
};

struct STraderDateRangeRequest
{
    int32_t handle = 0;
    int32_t fromDate = 0;
    int32_t toDate = 0;

    // The one rule of every reader: a range of days only when both dates
    // are set; a request with either left 0 is for today.
    bool IsRange() const { return fromDate != 0 && toDate != 0; }
};

struct STraderOrderRequest
{
    int32_t handle = 0;
    SecurityID_t security;
    float price = 0;
    int32_t amount = 0;
};

struct STraderWithdrawRequest
{
    int32_t handle = 0;
    SecurityID_t security;
    std::string order;
    int32_t tradeDate = 0;
};

struct FTraderLoginRequest
{
    int32_t value = 0;
    std::string texts[5];
};

struct FTraderOrderInsertRequest
{
    int32_t handle = 0;
    std::string instrument;
    char direction = 0;
    char offsetFlag = 0;
    char hedgeFlag = 0;
    double price = 0;
    int32_t volume = 0;
};

struct FTraderOrderActionRequest
{
    int32_t handle = 0;
    int32_t order = 0;
};

struct FTraderMaxVolumeRequest
{
    int32_t handle = 0;
    std::string instrument;
    char direction = 0;
    char offsetFlag = 0;
    char hedgeFlag = 0;
};

struct FTraderInstrumentRequest
{
    int32_t handle = 0;
    std::string instrument;
    char hedgeFlag = 0;
};

struct FTraderSettlementRequest
{
    int32_t handle = 0;
    std::string tradingDay;
};
