// ZUncompress on arbitrary bytes: a capacity from the first four bytes, then
// the compressed body. Bodies that inflate past the capacity, fall short of it
// or never end must fail cleanly and never write past the capacity.

#include <cstdlib>
#include <vector>

#include "ByteReader.h"
#include "FuzzTarget.h"
#include "ZlibFunctions.h"

DV_FUZZ_TARGET(zlib_uncompress)
{
    ByteReader in(data, size);
    uint32_t declared = 0;
    if (!in.ReadU32(declared))
        return 0;
    const unsigned capacity = declared % (1u << 16);  // wide enough for a reply body
    std::vector<uint8_t> out(capacity);
    unsigned length = capacity;
    const int rc = ZUncompress(out.data(), &length, in.Current(), static_cast<int>(in.Remaining()));
    if (rc == 0 && length > capacity)
        std::abort();
    return 0;
}
