// The packed number, decoded two ways: by a filler at a position of its
// reply buffer (DVAbstractFiller::DecodeNumber) and by the shared decoder on
// a reader (StockProtocol::DecodePackedNumber). Input: a 16-bit position,
// then the reply bytes. Both must accept the same bytes with the same value
// and length, never read past the reply, and every value they give (and the
// 32-bit value of the input's first four reply bytes) must come back from
// EncodePackedNumber unchanged.

#include <algorithm>
#include <cstring>

#include "ByteReader.h"
#include "DVAbstractFiller.h"
#include "DVTDXTransport.h"
#include "ELException.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "StockProtocol.h"

namespace {

using DVFuzz::Check;
using namespace StockProtocol;

// A filler whose reply buffer holds the input, on a transport that never connects.
DVTDXTransport* unconnected()
{
    static DVTDXTransport transport(nullptr, nullptr);
    return &transport;
}

class NumberFiller final : public DVAbstractFiller
{
public:
    NumberFiller(const uint8_t* reply, std::size_t length) : DVAbstractFiller(unconnected())
    {
        std::copy(reply, reply + length, m_reply.begin());
        m_replyLength = length;
    }
    using DVAbstractFiller::DecodeNumber;
};

void roundTrip(int32_t value)
{
    uint8_t encoded[MAX_PACKED_NUMBER_BYTES + 1];
    encoded[MAX_PACKED_NUMBER_BYTES] = 0xA5;
    const std::size_t used = EncodePackedNumber(value, encoded);
    Check(used >= 1 && used <= MAX_PACKED_NUMBER_BYTES && encoded[MAX_PACKED_NUMBER_BYTES] == 0xA5);
    ByteReader in(encoded, used);
    int32_t back = 0;
    Check(DecodePackedNumber(in, back) && back == value && in.AtEnd());
}

} // namespace

DV_FUZZ_TARGET(packed_number)
{
    ByteReader header(data, size);
    uint16_t position = 0;
    if (!header.ReadU16(position))
        return 0;
    const std::size_t length = std::min(header.Remaining(), PACKET_BUFFER_SIZE);
    const uint8_t* reply = header.Current();
    if (length >= 4) {
        uint32_t bits = 0;
        std::memcpy(&bits, reply, 4);
        roundTrip(static_cast<int32_t>(bits));
    }

    const NumberFiller filler(reply, length);
    bool fillerOk = false;
    int32_t fillerValue = 0;
    std::size_t fillerUsed = 0;
    try {
        fillerUsed = filler.DecodeNumber(position, fillerValue);
        fillerOk = true;
    } catch (const ELException&) {
    }

    bool readerOk = false;
    int32_t readerValue = 0;
    std::size_t readerUsed = 0;
    if (position < length) {
        ByteReader in(reply + position, length - position);
        readerOk = DecodePackedNumber(in, readerValue);
        readerUsed = in.Position();
        Check(readerOk == in.Ok());
    }
    Check(fillerOk == readerOk);
    if (!readerOk)
        return 0;
    Check(fillerValue == readerValue && fillerUsed == readerUsed);
    Check(readerUsed >= 1 && readerUsed <= MAX_PACKED_NUMBER_BYTES && position + readerUsed <= length);
    roundTrip(readerValue);
    return 0;
}
