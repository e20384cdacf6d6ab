// The MX lookup's reading of a DNS reply: any bytes give a refusal or
// records that the bytes hold, never a read outside them. The id is taken
// from the input, so the search goes past the id check.

#include <cstdlib>

#include "DnsMx.h"
#include "FuzzTarget.h"

DV_FUZZ_TARGET(mx_reply)
{
    const uint16_t id = size >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0;
    const DnsMx::Reply reply = DnsMx::ParseReply(data, size, id, "mail.test");
    if (!reply.ok && !reply.records.empty())
        std::abort();
    // A header, and per record at least the fixed fields and a preference.
    if (!reply.records.empty() && DnsMx::HEADER_SIZE + reply.records.size() * (DnsMx::RECORD_MIN + 2) > size)
        std::abort();
    for (const DnsMx::Record& record : reply.records)
        if (record.exchange.empty() || record.exchange.size() > DnsMx::NAME_BYTES_MAX
            || record.exchange.front() == '.' || record.exchange.back() == '.')
            std::abort();
    return 0;
}
