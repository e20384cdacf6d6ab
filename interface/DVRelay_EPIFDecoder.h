#pragma once
// The terminal's decoder of the interface channel: turns each request of a
// client program into internal messages posted to the main loop, with data
// in payloads from the pools (EPIFPayloadPools.h), and applies the user-block
// edits itself. Reports every change of a client's availability to the
// interface loop (AIMLOOP_AIAVAILABLE_CHANGE).
//
// EPIFRequestDecoder reads one body from bytes and posts; DVRelay_EPIFDecoder
// runs it on the master's thread under the master mutex and gives the
// client's segment lock back. A body that does not decode posts nothing,
// returns what it took to its pool and logs "Error here!" at level 3.
//
// Threads: Decode and OnAvailableChange on the master's thread; the main loop
// only receives posts.

#include <cstddef>
#include <cstdint>

#include "DVRelay_MaDecoder.h"

class ELThread;

class EPIFRequestDecoder
{
public:
    explicit EPIFRequestDecoder(ELThread& mainLoop) : m_loop(mainLoop) {}

    // Decodes the request `type` of client `id` whose body (if it has one)
    // is the archive at the start of `area`. True when it was understood
    // (posted, or dropped by rule); false when the body did not decode or
    // the code is not a request. Login bodies are wiped from the area.
    bool DecodeBody(uint64_t type, uint64_t value, unsigned id, uint8_t* area, std::size_t size);

private:
    void post(int code, int value, void* data);

    ELThread& m_loop;
};

class DVRelay_EPIFDecoder final : public DVRelay_MaDecoder
{
public:
    // The master must outlive the decoder; posts go to mainLoop.
    DVRelay_EPIFDecoder(DVRelay_Master* master, ELThread& mainLoop);

    void OnAvailableChange(unsigned id, bool available) override;
    void Decode(const DVAI_InterMessage_t& message, unsigned id) override;

private:
    ELThread& m_loop;
    EPIFRequestDecoder m_requests;
};
