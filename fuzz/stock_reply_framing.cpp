// The connection's framing and unpacking of one reply (what Receive does
// with the bytes it got) on arbitrary bytes. The first byte: bit 0 "more
// bytes wait in the socket", bits 1-3 the caller's buffer (from 0 bytes up to
// the fillers' 32,768); the rest is what arrived. Whatever comes, the result
// never reaches past the caller's buffer, an incomplete reply asks for more
// only while the receive buffer has room, and a complete one is exactly the
// declared header and body.

#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "DVTDXTransport.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "StockProtocol.h"

namespace {

using DVFuzz::Check;
using namespace StockProtocol;
using Status = DVTDXTransport::ReplyStatus;

constexpr unsigned BUFFER_SIZES[8] = {0, 1, 15, 16, 300, 4096, LOGIN_BUFFER_SIZE, PACKET_BUFFER_SIZE};

} // namespace

DV_FUZZ_TARGET(stock_reply_framing)
{
    if (size < 1 || size - 1 > RECEIVE_BUFFER_SIZE)
        return 0;
    const bool moreWaiting = (data[0] & 1) != 0;
    const unsigned capacity = BUFFER_SIZES[(data[0] >> 1) & 7];
    const std::vector<uint8_t> raw(data + 1, data + size);  // exactly what arrived
    std::vector<uint8_t> buffer(capacity, 0xEE);
    bool asked = false;
    const auto waiting = [&] {
        asked = true;
        return static_cast<std::size_t>(moreWaiting ? 1 : 0);
    };
    const DVTDXTransport::ReplyFrame frame =
        DVTDXTransport::UnpackReply(raw.data(), raw.size(), waiting, buffer.data(), capacity);

    ByteReader in(raw.data(), raw.size());
    ReplyHeader header;
    if (!DecodeReplyHeader(in, header)) {
        Check(frame.status == Status::Incomplete && !asked);
        return 0;
    }
    const std::size_t total = REPLY_HEADER_SIZE + header.wireLength;
    Check(frame.total == total);
    switch (frame.status) {
    case Status::Incomplete:
        Check(raw.size() < total && total <= RECEIVE_BUFFER_SIZE && !asked);
        break;
    case Status::TooLarge:
        Check(total > RECEIVE_BUFFER_SIZE && !asked);
        break;
    case Status::OutOfStep:
        Check(raw.size() > total || moreWaiting);
        break;
    case Status::BufferTooSmall:
        Check(raw.size() == total && !moreWaiting);
        Check(capacity < (header.Compressed() ? REPLY_HEADER_SIZE + header.bodyLength : total));
        break;
    case Status::BadBody:
        Check(header.Compressed() && raw.size() == total && !moreWaiting);
        for (uint8_t b : buffer)
            Check(b == 0);
        break;
    case Status::Complete: {
        Check(raw.size() == total && !moreWaiting && asked);
        const std::size_t length = static_cast<std::size_t>(frame.length);
        Check(length <= capacity && length >= REPLY_HEADER_SIZE);
        Check(std::memcmp(buffer.data(), raw.data(), REPLY_HEADER_SIZE) == 0);
        if (header.Compressed()) {
            Check(length == REPLY_HEADER_SIZE + header.bodyLength);
        } else {
            Check(length == total && std::memcmp(buffer.data(), raw.data(), total) == 0);
        }
        for (std::size_t i = length; i < capacity; ++i)
            Check(buffer[i] == 0xEE);  // nothing written past the reply
        break;
    }
    }
    return 0;
}
