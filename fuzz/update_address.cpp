// The update checker's split of an announced download address: a host of
// the allowed characters only, a port in range, a path that starts with "/"
// and holds no blank or control byte, so nothing of it can change the
// request line or the "Host:" field.

#include <cstdlib>
#include <string>

#include "DVUpdateChecker.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

DV_FUZZ_TARGET(update_address)
{
    const std::string address = DVFuzz::Bytes(data, size);
    std::string host;
    unsigned port = 0;
    std::string path;
    if (!DVUpdateChecker::SplitUpdateAddress(address, host, port, path))
        return 0;
    if (host.empty() || port == 0 || port > 65535 || path.empty() || path[0] != '/')
        std::abort();
    for (const char c : host + path)
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f)
            std::abort();
    if (host.find_first_of(":/@") != std::string::npos)
        std::abort();
    return 0;
}
