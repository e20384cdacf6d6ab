#pragma once
// The objects every part of a deliverable reaches by name, in their order of
// construction: the two logger streams, the used-numbers set of UnrepeatRand,
// the registry of the payload pools, the payload pools themselves (in the
// library that knows their types, securities/PayloadPools.h) and last the
// configuration holder g_GlobalConfig (GlobalConfigHolder.h). Each is a
// function-local static, and each accessor first touches the objects built
// before it, so the order of construction is fixed whatever the link order
// and destruction runs in reverse: the loggers outlive everything that may
// log while it is destroyed. All are built before main. Any thread.

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "Logger.h"

namespace Logger {
LoggerStream& ProgramLogger();
WLoggerStream& ProgramWLogger();
} // namespace Logger

#define g_Logger (::Logger::ProgramLogger())
#define g_WLogger (::Logger::ProgramWLogger())

struct UsedRandomNumbers
{
    std::mutex mutex;
    std::set<uint32_t> numbers;  // guarded by mutex; never cleared
};

class GlobalConfigHolder;
class MessageDataPoolBase;

struct PayloadPoolRegistry
{
    std::mutex mutex;
    std::vector<MessageDataPoolBase*> pools;  // guarded by mutex; every live pool
};

namespace ProgramStatics {
UsedRandomNumbers& UsedNumbers();
// Built before any pool, destroyed after the last (MessageDataPool.h).
PayloadPoolRegistry& PayloadPools();
// Built after the pools of a program that has them; reached as g_GlobalConfig.
GlobalConfigHolder& GlobalConfig();
} // namespace ProgramStatics

// Log statements of a unit that defines its LogTag.
#define ELLOG(level, expr) EL_LOG_TO(g_Logger, (level), expr)
#define ELLOG_INFO(expr) ELLOG(::Logger::LOG_INFO, expr)
#define ELLOG_WARN(expr) ELLOG(::Logger::LOG_WARNNING, expr)
#define ELLOG_ERROR(expr) ELLOG(::Logger::LOG_ERROR, expr)
#define ELLOG_DEBUG(expr) ELLOG(::Logger::LOG_DEBUG, expr)
#define ELWLOG(level, expr) EL_LOG_TO(g_WLogger, (level), expr)
