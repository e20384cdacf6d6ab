#include "EPIFPayloadPools.h"

EPIFPayloadPools& EPIFPools()
{
    // The program's pools first, so they outlive these.
    ProgramPools();
    static EPIFPayloadPools pools;
    return pools;
}

namespace {

template <typename... Ts>
std::size_t epifInUseOf(PayloadPoolSet<Ts...>& set)
{
    return (set.template Get<Ts>().InUse() + ...);
}

} // namespace

std::size_t EPIFPayloadsInUse()
{
    return epifInUseOf(EPIFPools()) + epifInUseOf(ProgramPools());
}
