#pragma once
// The tick-detail request of any security the pool holds: the recent ticks
// (23 bytes) or the whole day (24 bytes); then the wait for the receive
// loop's tick reply of either kind. Called on the futures quote loop's
// thread; the fill lock serialises calls.

#include <cstdint>

#include "DVCondiFiller_Fur.h"

class DVTDPDataFiller_Fur final : public DVCondiFiller_Fur
{
public:
    static constexpr std::size_t RECENT_REQUEST_SIZE = 23;
    static constexpr std::size_t WHOLE_DAY_REQUEST_SIZE = 24;

    // Neither is owned; both outlive the filler.
    DVTDPDataFiller_Fur(DVZoruTransport* connection, SecurityPoolAccess* pool);

    // A FillerResult: 0 the reply came, 2 no security (or a code too long),
    // 3 no reply in time, 4 connection failure.
    int Fill(const SecurityID_t& id, bool wholeDay);

private:
    SecurityPoolAccess* const m_pool;
    uint8_t m_request[WHOLE_DAY_REQUEST_SIZE];
};
