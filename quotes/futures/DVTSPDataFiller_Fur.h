#pragma once
// Today's time-share request of a futures contract, and the past-day
// time-share request of any security the pool holds (the day as the K chart
// posts it); each then waits for the receive loop's reply of either kind.
// Called on the futures quote loop's thread; the fill lock serialises calls.

#include <cstdint>

#include "DVCondiFiller_Fur.h"

class DVTSPDataFiller_Fur final : public DVCondiFiller_Fur
{
public:
    static constexpr std::size_t REQUEST_SIZE = 24;

    // Neither is owned; both outlive the filler.
    DVTSPDataFiller_Fur(DVZoruTransport* connection, SecurityPoolAccess* pool);

    // FillerResults: 0 the reply came, 2 no security of the kind (or a code
    // too long), 3 no reply in time, 4 connection failure.
    int Fill(const SecurityID_t& id);
    int FillHistory(const SecurityID_t& id, int day);

private:
    SecurityPoolAccess* const m_pool;
    uint8_t m_request[REQUEST_SIZE];
};
