// The simulator's log page taking 100,000 lines through its stream (each a
// line header, the text and a queued hand-over to the view), with and
// without a block limit on the view, beside appending the same lines to a
// QString.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextEdit>

#include "DVLogPage.h"
#include "RatioReporter.h"

namespace {

constexpr int LINES = 100000;
const wchar_t* const LINE = L"收到实时数据请求：SZ 000001 ";

// A blockLimit of 0 is Qt's value for no limit; with 1000 the document drops its oldest blocks as
// new ones come in. Each pass builds and destroys a page of its own, so no pass starts with the
// text of an earlier one, and both steps are part of the time.
void appendThroughPage(benchmark::State& state, int blockLimit)
{
    for (auto _ : state) {
        DVLogPage page(true, nullptr);
        page.SetLinePrefix(true);
        page.SetServerTime(600);
        page.TextView()->document()->setMaximumBlockCount(blockLimit);
        for (int i = 0; i < LINES; ++i)
            page.LogStream() << LINE << i << std::endl;
        // The hand-overs to the view are queued, so they run only here; without this call the time
        // would leave out the view's share of the work.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(page.TextView()->document()->blockCount());
    }
    // The rate divides all lines of the run by its time: one pass that takes 2 s gives 50,000
    // lines/s.
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(LINES) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_LogPageUnlimited(benchmark::State& state)
{
    appendThroughPage(state, 0);
}
BENCHMARK(BM_LogPageUnlimited)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_LogPageLimited(benchmark::State& state)
{
    appendThroughPage(state, 1000);
}
BENCHMARK(BM_LogPageLimited)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_ReferenceQString(benchmark::State& state)
{
    const QString line = QString::fromWCharArray(LINE);
    for (auto _ : state) {
        QString text;
        for (int i = 0; i < LINES; ++i) {
            // The header is a fixed literal, so the reference pays for copying its characters but
            // not for formatting a time.
            text += QStringLiteral("[Thursday,2024/03/07 10:00:00][1][INFO]:\t[10:00]: ");
            text += line;
            text += QString::number(i);
            text += QLatin1Char('\n');
        }
        benchmark::DoNotOptimize(text.size());
    }
}
BENCHMARK(BM_ReferenceQString)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    // A platform already set in the environment is kept. This has to come before the QApplication,
    // whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_LogPageUnlimited", "BM_ReferenceQString"}, {"BM_LogPageLimited", "BM_ReferenceQString"}},
                           RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
