/*
 * Builds the one pool set on first call, after calling ProgramStatics::PayloadPools().
 */
#include "PayloadPools.h"

#include "ProgramStatics.h"

ProgramPayloadPools& ProgramPools()
{
    ProgramStatics::PayloadPools();
    static ProgramPayloadPools pools;
    return pools;
}

void ProgramStatics::BuildPayloadPools()
{
    ProgramPools();
}
