#pragma once
// Base of every sender of futures requests but the real-time monitor: the
// request connection it sends on (not owned), the fill lock that a data fill
// holds for its whole run, and the 131,072-byte reply buffer of a filler
// that reads its replies itself. The fills run on the futures quote loop's
// thread; the fill lock keeps two of one filler apart.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "SecurityID_t.h"

class DVSecurity;
class DVZoruTransport;
class SecurityPoolAccess;

class DVAbstractFiller_Fur
{
public:
    static constexpr std::size_t REPLY_BUFFER_SIZE = 131072;

    // REQUIRES: connection is not null and outlives the filler.
    explicit DVAbstractFiller_Fur(DVZoruTransport* connection);
    virtual ~DVAbstractFiller_Fur();
    DVAbstractFiller_Fur(const DVAbstractFiller_Fur&) = delete;
    DVAbstractFiller_Fur& operator=(const DVAbstractFiller_Fur&) = delete;

protected:
    // Sends one whole frame: FILLER_DONE, or FILLER_CONNECTION_FAILED with
    // the trace logged at level 3 after `who`.
    int SendFrame(const uint8_t* frame, std::size_t length, const char* who);

    // The pool's security of the identifier; null, logged after `who`, when
    // there is none or, with futuresOnly, it is not a futures contract.
    static std::shared_ptr<DVSecurity> SecurityFor(SecurityPoolAccess* pool, const SecurityID_t& id,
                                                   bool futuresOnly, const char* who);
    // The market byte at `market` and the code into the zeroed field of
    // `width` bytes at `code`; false, logged, for a code that does not fit.
    static bool PutContract(const DVSecurity& security, uint8_t* market, uint8_t* code, std::size_t width,
                            const char* who);

    DVZoruTransport* const m_connection;
    std::mutex m_fillMutex;       // lock order: this, then a waiting filler's wait mutex
    std::vector<uint8_t> m_reply; // the filler's own thread only
};
