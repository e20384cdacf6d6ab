// The reader of "/Plugin_config/global.cfg" on fuzzed bytes. Whole records
// must be exactly what the writer makes of them again, so nothing is read
// that the file did not say; a stop must come with its reason.

#include <cstdlib>
#include <cstring>

#include "DrawerConfigInspect.h"
#include "FuzzTarget.h"

DV_FUZZ_TARGET(drawer_config)
{
    const DrawerConfigFormat::Inspection result = DrawerConfigFormat::Inspect(data, size);
    const std::string& again = result.rewritten;
    if (again.size() > size || (!again.empty() && std::memcmp(again.data(), data, again.size()) != 0))
        std::abort();
    if (result.complete != (again.size() == size) || result.complete != result.error.empty())
        std::abort();
    return 0;
}
