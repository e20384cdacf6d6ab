// DecompressBlock on arbitrary bodies: the first two bytes give the output
// capacity (0-65,535), the rest is the body. A success writes no more than
// the capacity and decodes the same again into a fresh context; a failure
// leaves the length alone. Bytes past the capacity are never written.

#include <cstring>
#include <memory>
#include <vector>

#include "DecompressBlock.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

DV_FUZZ_TARGET(futures_block)
{
    if (size < 2)
        return 0;
    const std::size_t capacity = data[0] | (static_cast<std::size_t>(data[1]) << 8);
    const uint8_t* body = data + 2;
    const std::size_t length = size - 2;
    static DecompressContext context;  // reused, as the connection does
    std::vector<uint8_t> out(capacity + 8, 0xA5);
    std::size_t written = 0x5A5A;
    const int rc = DecompressBlock(context, body, length, out.data(), capacity, written);
    for (std::size_t i = capacity; i < out.size(); ++i)
        DVFuzz::Check(out[i] == 0xA5);
    if (rc != DECOMPRESS_OK) {
        DVFuzz::Check(written == 0x5A5A);
        DVFuzz::Check(rc == DECOMPRESS_OUTPUT_FULL || rc == DECOMPRESS_NO_MAGIC || rc == DECOMPRESS_BAD_CODE);
        return 0;
    }
    DVFuzz::Check(written <= capacity);
    auto fresh = std::make_unique<DecompressContext>();
    std::vector<uint8_t> again(capacity + 1);
    std::size_t writtenAgain = 0;
    DVFuzz::Check(DecompressBlock(*fresh, body, length, again.data(), capacity, writtenAgain) == DECOMPRESS_OK);
    DVFuzz::Check(writtenAgain == written && std::memcmp(again.data(), out.data(), written) == 0);
    return 0;
}
