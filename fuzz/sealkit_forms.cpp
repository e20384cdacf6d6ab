// The cryptographic library's readers of revocation lists, PKCS #7 and #12
// files, PEM texts and smart-card files on arbitrary bytes: the first byte
// picks the reader, the rest is its input.

#include <vector>

#include "FuzzTarget.h"
#include "SealkitFormsFeed.h"

DV_FUZZ_TARGET(sealkit_forms)
{
    if (size == 0 || size > 16384)
        return 0;
    const std::vector<unsigned char> input(data + 1, data + size);
    SealkitFormsFeed::FeedForms(data[0], input.empty() ? nullptr : input.data(), static_cast<int>(input.size()));
    return 0;
}
