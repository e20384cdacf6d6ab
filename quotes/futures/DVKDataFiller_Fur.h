#pragma once
// The K request of one futures contract for one period (0 day, 1 one-minute,
// 2 five-minute, 3 sixty-minute), carrying the time of the oldest bar the
// contract holds; then the wait for the receive loop's K reply. A period the
// contract reports complete, and any period outside 0-3, sends nothing.
// Called on the futures quote loop's thread; the fill lock serialises calls.

#include <cstdint>

#include "DVCondiFiller_Fur.h"

class DVKDataFiller_Fur final : public DVCondiFiller_Fur
{
public:
    static constexpr std::size_t REQUEST_SIZE = 32;

    // Neither is owned; both outlive the filler.
    DVKDataFiller_Fur(DVZoruTransport* connection, SecurityPoolAccess* pool);

    // A FillerResult: 0 the reply came or nothing was to be asked, 2 no
    // futures contract (or a code too long), 3 no reply in time, 4
    // connection failure.
    int Fill(const SecurityID_t& id, int period);

private:
    SecurityPoolAccess* const m_pool;
    uint8_t m_request[REQUEST_SIZE];
};
