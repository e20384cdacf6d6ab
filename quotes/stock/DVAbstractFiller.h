#pragma once
// Base of every stock filler: the shared stock quote connection (not owned),
// the filler's 16-bit request counter and its 32,768-byte reply buffer, into
// which DVTDXTransport::Receive writes the reply header and the unpacked body.
// Not safe for concurrent use: the counter and the buffer take no lock, so a
// filler is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

class DVTDXTransport;

class DVAbstractFiller
{
public:
    // REQUIRES: transport is not null and outlives the filler.
    explicit DVAbstractFiller(DVTDXTransport* transport);
    virtual ~DVAbstractFiller();
    DVAbstractFiller(const DVAbstractFiller&) = delete;
    DVAbstractFiller& operator=(const DVAbstractFiller&) = delete;

protected:
    // The counter's current value; the counter then goes up by one.
    uint16_t NextRequestNumber() { return m_requestCounter++; }
    // Receives one reply into the buffer and keeps its length. The kept
    // length is set to 0 first, so after a throw (ELException, as
    // DVTDXTransport::Receive) no stale bytes decode; the buffer itself is
    // zeroed by Receive when the connection is up, else left as it was.
    int ReceiveReply();
    // One request and its reply under the connection lock: FILLER_DONE with
    // the reply in the buffer, FILLER_CONNECTION_FAILED when the lock timed
    // out (nothing sent) or the connection threw, FILLER_BAD_REPLY for a body
    // that did not unpack (the trace logged at level 3 under `who`). The lock
    // is released on every path.
    int ExchangeLocked(const uint8_t* request, int length, const char* who);
    // The same into a buffer of the caller's, for a filler whose threads
    // each receive on their own; `replyLength` is 0 unless FILLER_DONE.
    int ExchangeLocked(const uint8_t* request, int length, const char* who, std::vector<uint8_t>& reply,
                       std::size_t& replyLength);
    // One request and its reply into the filler's buffer, for a fill that
    // holds the connection lock across several (REQUIRES: the lock held).
    // The results of ExchangeLocked but for the lock's time-out.
    int ExchangeHeld(const uint8_t* request, int length, const char* who);
    // Decodes the packed number at the position of the reply buffer and
    // returns the bytes it took. Throws ELException (a position only) for a
    // number that runs past the reply, takes more than five bytes or leaves
    // the 32-bit range.
    std::size_t DecodeNumber(std::size_t position, int32_t& value) const;

    DVTDXTransport* const m_transport;
    uint16_t m_requestCounter = 1;
    std::vector<uint8_t> m_reply;
    std::size_t m_replyLength = 0;  // bytes of the last reply in m_reply

private:
    int exchange(const uint8_t* request, int length, const char* who, std::vector<uint8_t>& reply,
                 std::size_t& replyLength);
};
