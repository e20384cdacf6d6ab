#pragma once
// Writes each request of the library as one message: takes the segment lock
// (2,000 ms), clears the data area, writes the body as an archive, sends the
// header. The terminal's reader gives the lock back. Caller's threads.
//
//   coder.Request(MES_EPIF_GET_NAME, 0, [&](EPIFOArchive& out) { SaveObject(out, id); });

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "DVRelay_Attendant.h"
#include "EPIFArchive.h"
#include "RecordArchive.h"

class DVLink_Coder final : public DVRelay_AtCoder
{
public:
    using Body = std::function<void(EPIFOArchive&)>;

    explicit DVLink_Coder(DVRelay_Attendant* attendant) : DVRelay_AtCoder(attendant) {}

    // False when the lock was not had, the body did not fit the area or the
    // header could not be sent; the lock is given back then. No body: the
    // area stays all zero.
    bool Request(uint32_t code, uint64_t value, const Body& body = Body());

    // Common bodies.
    bool RequestSecurity(uint32_t code, uint64_t value, const SecurityID_t& id);
    bool RequestSecurities(uint32_t code, const std::list<SecurityID_t>& ids);
    // Texts in order; each is wiped from memory once written (logins).
    bool RequestSecretTexts(uint32_t code, std::string* texts, std::size_t count);
};

// Overwrites a text's bytes so a password copy does not linger.
void DVLinkWipe(std::string& text);
