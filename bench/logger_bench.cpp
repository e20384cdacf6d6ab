// Log statements per second through the narrow and the wide logger, with the
// files on disk and a line flush per statement, as the program runs.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "CodePage.h"
#include "Logger.h"

namespace {

constexpr std::string_view LogTag = "LoggerBench";

// One folder of this run for both loggers' folders and the generations a
// start keeps beside them, removed when the run ends.
// A plain array: it outlives every static the exit destroys before the
// handler runs.
char g_runFolder[4096];

const char* runFolder()
{
    if (g_runFolder[0] == '\0') {
        const std::string pattern = (std::filesystem::temp_directory_path() / "dv_logger_bench.XXXXXX").string();
        if (pattern.size() >= sizeof(g_runFolder))
            std::abort();
        pattern.copy(g_runFolder, pattern.size());
        if (mkdtemp(g_runFolder) == nullptr)
            std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(g_runFolder, ec);
        });
    }
    return g_runFolder;
}

std::wstring benchFolder(const char* name)
{
    return CodePage::UTF8ToWide((std::filesystem::path(runFolder()) / name).string());
}

Logger::LoggerStream& narrowLogger()
{
    static Logger::LoggerStream* logger = [] {
        auto* l = new Logger::LoggerStream;
        l->SetLogDir(benchFolder("dv_logger_bench_narrow"));
        return l;
    }();
    return *logger;
}

Logger::WLoggerStream& wideLogger()
{
    static Logger::WLoggerStream* logger = [] {
        auto* l = new Logger::WLoggerStream;
        l->SetLogDir(benchFolder("dv_logger_bench_wide"));
        return l;
    }();
    return *logger;
}

void BM_NarrowLog(benchmark::State& state)
{
    Logger::LoggerStream& logger = narrowLogger();
    int n = 0;
    for (auto _ : state)
        EL_LOG_TO(logger, 1 + n % 3, "Deal message FILLER_RT_DATA security " << 600000 + n++ << " price " << 12.34);
    state.SetItemsProcessed(state.iterations());
}

void BM_WideLog(benchmark::State& state)
{
    Logger::WLoggerStream& logger = wideLogger();
    int n = 0;
    for (auto _ : state)
        EL_LOG_TO(logger, 1 + n % 3, L"处理消息 FILLER_RT_DATA 证券 " << 600000 + n++ << L" 价格 " << 12.34);
    state.SetItemsProcessed(state.iterations());
}

void BM_DebugLevelLog(benchmark::State& state)
{
    Logger::LoggerStream& logger = narrowLogger();
    for (auto _ : state)
        EL_LOG_TO(logger, 4, "Deal message " << "FILLER_RT_DATA");
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_NarrowLog)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_WideLog)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_DebugLevelLog)->Threads(1)->UseRealTime();
BENCHMARK_MAIN();
