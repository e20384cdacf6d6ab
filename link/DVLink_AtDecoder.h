#pragma once
// Reads each message the terminal sends: the body as an archive out of the
// shared memory, the result to one sink operation; then gives the segment
// lock back for every message sent under it (all but MASTER_QUIT and
// UNREGIST_CONFIRM), understood or not. A damaged body is dropped.
// Receive thread only.

#include "DVAI_InterMessage_t.h"
#include "DVInterMesInIF.h"
#include "DVRelay_Attendant.h"

class DVLink_AtDecoder final : public DVRelay_AtDecoder
{
public:
    DVLink_AtDecoder(DVRelay_Attendant* attendant, DVInterMesInIF* sink);

    void Decode(const DVAI_InterMessage_t& message) override;

    // The work of Decode over any block (null: no body readable). True when
    // the message came under the segment lock, which the caller gives back.
    static bool DecodeWith(const DVAI_InterMessage_t& message, const RelaySharedBlock* block, DVInterMesInIF& sink);

private:
    DVInterMesInIF* m_sink;
};
