// One feed of a K-line drawer over 5,000 day bars, as a pane runs it at every
// paint: the day lock, the KDrawerBar copy, the lookup by key, the cast and a
// Calculate that keeps nothing (a real drawer library loaded by the host).
// Reference in the same run: memcpy of the same 360,000 bytes. Also the
// lookup alone, in ns per GetDrawer.
// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/drawer_feed_bench

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <shared_mutex>
#include <vector>

#include <QApplication>

#include "DVSecurity.h"
#include "DVWPluginHolder.h"
#include "DrawerLookup.h"
#include "GeneralInfo.h"
#include "GlobalConfigHolder.h"
#include "QuoteRecords.h"
#include "RatioReporter.h"
#include "TestDrawerFolder.h"
#include "TestSupport.h"

namespace {

constexpr int BARS = 5000;

// Day bars behind a shared lock, as the security model keeps them.
class BenchSecurity final : public DVSecurity
{
public:
    BenchSecurity() : DVSecurity(GeneralInfo()), m_days(BARS)
    {
        for (int i = 0; i < BARS; ++i) {
            m_days[i].date = 20240101 - i;
            m_days[i].close = 10 + i % 7;
        }
    }
    const std::vector<DayData_t>* LockKData(int) override
    {
        m_lock.lock_shared();
        return &m_days;
    }
    void UnlockKData(int) override { m_lock.unlock_shared(); }
    int GetKind() const override { return 1; }
    int GetPriceDecimals() const override { return 2; }

private:
    std::shared_mutex m_lock;
    std::vector<DayData_t> m_days;
};

struct Setup
{
    Setup()
    {
        std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
        g_GlobalConfig.SetAppDir(QString::fromStdString(dir.path()).toStdWString());
        g_GlobalConfig.SetPluginHolder(&holder);
        const std::string file = dir.path() + "/Plugin/k/libKPairDrawer.so";
        TestDrawers::InstallDrawer("KPairDrawer", file);
        holder.LoadPlugin(L"k", QString::fromStdString(file).toStdWString());
        if (DrawerProbeState* state = TestDrawers::Probe(holder.GetDrawer(key)))
            state->keepData = false;
    }
    ~Setup()
    {
        holder.UnloadAllPlugins();
        g_GlobalConfig.SetPluginHolder(nullptr);
    }

    TestSupport::TempDir dir;
    DVWPluginHolder holder;
    const DrawerKey key{QStringLiteral("k"), QString::fromUtf8("均线")};
    BenchSecurity security;
};

Setup* g_setup = nullptr;

void BM_DrawerFeed(benchmark::State& state)
{
    if (g_setup->holder.GetDrawer(g_setup->key) == nullptr) {
        state.SkipWithError("the drawer did not load");
        return;
    }
    for (auto _ : state)
        FeedKDrawer<IKDrawer>(&g_setup->security, g_setup->key, BARS - 1, 0, 0);
}
BENCHMARK(BM_DrawerFeed);

void BM_MemcpyReference(benchmark::State& state)
{
    std::vector<unsigned char> from(BARS * sizeof(KDrawerBar), 1);
    std::vector<unsigned char> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyReference);

void BM_GetDrawer(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_setup->holder.GetDrawer(g_setup->key));
}
BENCHMARK(BM_GetDrawer);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Setup setup;
    g_setup = &setup;
    RatioReporter reporter({{"BM_DrawerFeed", "BM_MemcpyReference"}}, RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_setup = nullptr;
    return 0;
}
