// The NTP client's decoding of a reply header: any bytes decode to the fields
// that encode back to the same 48 bytes, or fail when fewer are given.

#include <cstdlib>
#include <cstring>

#include "FuzzTarget.h"
#include "NtpProtocol.h"

DV_FUZZ_TARGET(ntp_reply)
{
    Ntp::Header header;
    if (!Ntp::DecodeHeader(data, size, header)) {
        if (size >= Ntp::HEADER_SIZE)
            std::abort();
        return 0;
    }
    uint8_t again[Ntp::HEADER_SIZE];
    Ntp::EncodeHeader(header, again);
    if (std::memcmp(again, data, Ntp::HEADER_SIZE) != 0)
        std::abort();
    return 0;
}
