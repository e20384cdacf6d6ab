#pragma once
// The F10 list request of one futures-side security: one frame, no wait;
// the receive loop reads the list reply and asks for the item itself.
// Called on the futures quote loop's thread; the fill lock serialises calls.

#include <cstdint>

#include "DVAbstractFiller_Fur.h"

class DVF10Filler_Fur final : public DVAbstractFiller_Fur
{
public:
    static constexpr std::size_t REQUEST_SIZE = 24;

    // Neither is owned; both outlive the filler.
    DVF10Filler_Fur(DVZoruTransport* connection, SecurityPoolAccess* pool);

    // A FillerResult: 0 sent, 2 no security (or a code too long), 4 connection failure.
    int Fill(const SecurityID_t& id);

private:
    SecurityPoolAccess* const m_pool;
    uint8_t m_request[REQUEST_SIZE];
};
