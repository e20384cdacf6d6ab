#pragma once
// The compressed packet bodies of the futures quote protocol: "WMC15", then
// LZW codes packed most significant bit first, 9 bits wide at the start and
// after each restart. Codes 0-255 are bytes, 256 ends the data, 257 widens
// the codes by one bit, 258 restarts the dictionary, 259 and up are the
// dictionary's strings. DecompressBlock turns one block into its bytes
// without allocating: the work area and the output are the caller's and are
// reused for every block. Reentrant; one context per thread.
//
//   DecompressContext context;                 // about 280 KiB: keep one per connection
//   std::size_t length = 0;
//   if (DecompressBlock(context, body, bodyLength, out, sizeof(out), length) != DECOMPRESS_OK)
//       ... drop the reply ...

#include <cstddef>
#include <cstdint>

enum DecompressResult : int {
    DECOMPRESS_OK = 0,
    DECOMPRESS_OUTPUT_FULL = 201,  // the output cannot take the decoded bytes
    DECOMPRESS_NO_MAGIC = 203,     // the block does not start with "WMC15"
    DECOMPRESS_BAD_CODE = 206,     // a code, a chain or a width out of range
};

// The dictionary of one block. Every string of the dictionary has been
// written to the output once already, so an entry is where that copy starts
// and how long it is; expanding a code copies those bytes again. Entries are
// written from 259 up as the codes arrive and never cleared: a restart only
// resets the next free code, and a code is accepted only at or below it, so
// no entry of an earlier block is read.
struct DecompressContext
{
    // Codes at or above this have no string (the longest string is 35,023 bytes).
    static constexpr uint32_t CODE_LIMIT = 35023;
    static constexpr int MAX_WIDTH = 16;

    struct Entry
    {
        uint32_t offset;  // in this call's output
        uint32_t length;
    };
    Entry table[CODE_LIMIT];
};

constexpr char DECOMPRESS_MAGIC[5] = {'W', 'M', 'C', '1', '5'};
constexpr std::size_t DECOMPRESS_MAGIC_SIZE = 5;

// True when the body starts with the magic of a compressed block.
bool IsCompressedBlock(const uint8_t* data, std::size_t length);

// Decodes one block, magic included, into output. On DECOMPRESS_OK `length`
// is the count of bytes written; on a failure it is left untouched and the
// output holds nothing usable. Never reads past the input nor writes past
// `capacity`, 0 included. A block that ends without code 256, or whose last
// code is cut off, ends where the input does.
int DecompressBlock(DecompressContext& context, const uint8_t* input, std::size_t inputLength, uint8_t* output,
                    std::size_t capacity, std::size_t& length);
