#pragma once
// The time-share of one past trading day of a stock-side security, stored
// in the security's map of past days (a date it holds keeps its first list).
// Called on the stock quote loop's thread; the fill mutex serialises calls.

#include <cstdint>

#include "DVDataFiller.h"

class DVHistoryTSPFiller final : public DVDataFiller
{
public:
    static constexpr std::size_t REQUEST_SIZE = 23;

    DVHistoryTSPFiller(DVTDXTransport* transport, SecurityPoolAccess* pool);
    ~DVHistoryTSPFiller() override;

    // `date` as yyyymmdd. A FillerResult: 0 the day's points handed to the
    // security, 2 no security (or one of a market without a wire byte), 4
    // connection failure, 5 a reply that did not decode (nothing stored).
    int Fill(const SecurityID_t& id, int date);

private:
    uint8_t m_request[256];
};
