#include "ProgramStatics.h"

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

namespace {
// Builds the chain before main, while the program has one thread.
const bool g_built = (PayloadPools(), true);
} // namespace

} // namespace ProgramStatics
