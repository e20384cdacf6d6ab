#include "PayloadPools.h"

#include "ProgramStatics.h"

ProgramPayloadPools& ProgramPools()
{
    ProgramStatics::PayloadPools();
    static ProgramPayloadPools pools;
    return pools;
}

namespace {
// Built before main, while the program has one thread.
const bool g_built = (ProgramPools(), true);
} // namespace
