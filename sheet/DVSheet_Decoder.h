#pragma once
// Turns the relay's messages into the add-in's loop messages for the master:
// the three requests, MASTER_QUIT (the add-in unregisters) and the
// confirmation of an unregistration. Everything else is dropped without a
// log line (the attendant logged it). Only posts, so it never waits for the
// worksheet side. A request carries, as its value, the segment lock's change
// count seen when it arrived: the worksheet side answers only while the
// exchange is still that one (a later take or release changes the count).
//
// Threads: Decode on the attendant's receive thread; it touches only the two
// payload pools and the master's queue.

#include <cstdint>

#include "DVRelay_Attendant.h"

class ELThread;

class DVSheet_Decoder final : public DVRelay_AtDecoder
{
public:
    // Both must outlive the decoder.
    DVSheet_Decoder(ELThread* master, DVRelay_Attendant* attendant);

    void Decode(const DVAI_InterMessage_t& message) override;

    // The decoding itself, posting to `master` with `lockChanges` as the
    // requests' value; Decode calls it with the block's count.
    static void DecodeTo(const DVAI_InterMessage_t& message, ELThread& master, uint32_t lockChanges);

private:
    ELThread* const m_master;
};
