// The broker session's frame reception on arbitrary bytes: the first byte
// chooses whether 0xC401 replies are skipped and how many bytes one read
// gives; the rest is the stream, which closes at its end. Whatever comes,
// reception ends (with a reply, an unreadable reply or a broken connection),
// never holds more than the caps allow, and a reply it gives is whole.

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "THSPacket.h"

namespace {

using DVFuzz::Check;

const uint8_t FRAMES_KEY[24] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
const uint8_t FRAMES_IV[8] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr int READ_PIECES[4] = {1, 7, 512, 1 << 20};

} // namespace

DV_FUZZ_TARGET(ths_frames)
{
    if (size < 1)
        return 0;
    const bool skip = (data[0] & 1) != 0;
    const int piece = READ_PIECES[(data[0] >> 1) & 3];
    const uint8_t* stream = data + 1;
    const std::size_t length = size - 1;
    std::size_t at = 0;
    const THSPacket::ReadSome read = [&](char* out, int capacity) {
        if (at >= length)
            throw std::runtime_error("closed");
        const std::size_t n = std::min<std::size_t>({std::size_t(capacity), std::size_t(piece), length - at});
        std::memcpy(out, stream + at, n);
        at += n;
        return int(n);
    };
    std::vector<uint8_t> receive(THSWire::RECEIVE_BUFFER_INITIAL);
    std::vector<uint8_t> reply;
    std::string why;
    const THSCipherKeys keys{FRAMES_KEY, FRAMES_IV, nullptr};
    const THSPacket::ReplyStatus status = THSPacket::ReceiveReply(read, keys, skip, receive, reply, why);
    Check(status != THSPacket::ReplyStatus::Skip);
    Check(receive.size() <= std::size_t(THSWire::MAX_REPLY_BYTES) + THSWire::BUFFER_GROWTH);
    Check(reply.size() <= THSWire::MAX_REPLY_BYTES);
    Check(at <= length);
    if (status != THSPacket::ReplyStatus::Reply)
        Check(!why.empty());
    return 0;
}
