// The cryptographic library's DER and key-record decoders on arbitrary
// bytes: the first byte picks the decoder, the rest is its input. Each
// answers a library code; what it accepts reads back consistently.

#include <vector>

#include "FuzzTarget.h"
#include "SealkitDerFeed.h"

DV_FUZZ_TARGET(sealkit_der)
{
    if (size == 0 || size > 16384)
        return 0;
    const std::vector<unsigned char> input(data + 1, data + size);
    SealkitDerFeed::Feed(data[0], input.empty() ? nullptr : input.data(), static_cast<int>(input.size()));
    return 0;
}
