#pragma once
// Turns the relay's messages into the add-in's loop messages for the master:
// the three requests, MASTER_QUIT (the add-in unregisters) and the
// confirmation of an unregistration. Everything else is dropped without a
// log line (the attendant logged it). Only posts, so it never waits for the
// worksheet side.
//
// Threads: Decode on the attendant's receive thread; it touches only the two
// payload pools and the master's queue.

#include "DVRelay_Attendant.h"

class ELThread;

class DVSheet_Decoder final : public DVRelay_AtDecoder
{
public:
    // Both must outlive the decoder.
    DVSheet_Decoder(ELThread* master, DVRelay_Attendant* attendant);

    void Decode(const DVAI_InterMessage_t& message) override;

    // The decoding itself, posting to `master`; Decode calls it.
    static void DecodeTo(const DVAI_InterMessage_t& message, ELThread& master);

private:
    ELThread* const m_master;
};
