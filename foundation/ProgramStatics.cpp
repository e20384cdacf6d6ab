#include "ProgramStatics.h"

#include "GlobalConfigHolder.h"

namespace Logger {

LoggerStream& ProgramLogger()
{
    static LoggerStream logger;
    return logger;
}

WLoggerStream& ProgramWLogger()
{
    ProgramLogger();
    static WLoggerStream logger;
    return logger;
}

} // namespace Logger

namespace ProgramStatics {

UsedRandomNumbers& UsedNumbers()
{
    Logger::ProgramWLogger();
    static UsedRandomNumbers used;
    return used;
}

PayloadPoolRegistry& PayloadPools()
{
    UsedNumbers();
    static PayloadPoolRegistry registry;
    return registry;
}

// Builds the program's payload pools; defined beside them (PayloadPools.h).
// A weak reference: it finds them where the program links them and stays
// null in a program without them.
void BuildPayloadPools() __attribute__((weak));

GlobalConfigHolder& GlobalConfig()
{
    PayloadPools();
    if (BuildPayloadPools != nullptr)
        BuildPayloadPools();
    static GlobalConfigHolder holder;
    return holder;
}

namespace {
// Builds the chain before main, while the program has one thread.
const bool g_built = (GlobalConfig(), true);
} // namespace

} // namespace ProgramStatics
