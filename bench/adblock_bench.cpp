// EasyList as one list: deciding requests through the rule index beside a
// reference loop that scans every enabled network rule with a plain
// substring search of its longest literal piece (and searches the rule only
// where that piece occurs). One iteration is the 100 requests of a page,
// taken in turn from 10,000 URLs made from the list's own host names and
// from plain ones. Before timing, both decide all 10,000 URLs and must agree
// on every decision and every rule named.

#include <benchmark/benchmark.h>

#include <cstdio>

#include <QRegularExpression>
#include <QStringList>
#include <QVector>

#include "AdBlockListFixture.h"
#include "RatioReporter.h"

namespace {

using namespace AdBlockListFixture;

constexpr int BENCH_URLS = 10000;
constexpr int PAGE_REQUESTS = 100;

LoadedList& easyList()
{
    static LoadedList list;
    return list;
}

QVector<QString>& benchUrls()
{
    static QVector<QString> urls;
    return urls;
}

// Half from hosts of "||host^" rules (with paths of pages and of ad
// images), half plain pages of made-up sites, interleaved.
QVector<QString> makeUrls(const LoadedList& list)
{
    static const QRegularExpression hostRule(QStringLiteral("^\\|\\|([a-z0-9.-]+\\.[a-z]+)\\^"));
    QStringList hosts;
    for (const AdBlockRule* rule : list.blockRules) {
        const QRegularExpressionMatch m = hostRule.match(rule->filter());
        if (m.hasMatch())
            hosts.append(m.captured(1));
    }
    static const char* const PATHS[] = {"/", "/index.html", "/js/app.min.js?v=3", "/img/banner_468x60.gif",
        "/static/css/site.css", "/api/v1/items?page=2&sort=new", "/ads/slot.js", "/news/2026/12/20/story.html"};
    QVector<QString> urls;
    urls.reserve(BENCH_URLS);
    for (int i = 0; urls.size() < BENCH_URLS; ++i) {
        const unsigned n = static_cast<unsigned>(i) * 2654435761u;
        const QString path = QLatin1String(PATHS[n % 8]);
        if (i % 2 == 0 && !hosts.isEmpty())
            urls.append(QStringLiteral("https://%1%2").arg(hosts.at(int(n % unsigned(hosts.size()))), path));
        else
            urls.append(QStringLiteral("https://www.site%1.example/%2%3").arg(n % 5000).arg(i).arg(path));
    }
    return urls;
}

void decidePage(benchmark::State& state, Decision (*decide)(const QVector<const LoadedList*>&, const QString&))
{
    const QVector<const LoadedList*> lists = {&easyList()};
    const QVector<QString>& urls = benchUrls();
    int next = 0;
    int blocked = 0;
    for (auto _ : state) {
        for (int i = 0; i < PAGE_REQUESTS; ++i) {
            blocked += decide(lists, urls.at(next)).blocked;
            next = (next + 1) % urls.size();
        }
    }
    benchmark::DoNotOptimize(blocked);
    state.SetItemsProcessed(state.iterations() * PAGE_REQUESTS);
}

void BM_IndexedDecisions(benchmark::State& state)
{
    decidePage(state, &indexDecision);
}
BENCHMARK(BM_IndexedDecisions)->Unit(benchmark::kMicrosecond);

void BM_ReferenceLoop(benchmark::State& state)
{
    decidePage(state, &walkDecision);
}
BENCHMARK(BM_ReferenceLoop)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (!loadList(listPath("easylist.txt"), &easyList())) {
        std::fprintf(stderr, "adblock_bench: %s unreadable (scripts/install.sh installs webext-ublock-origin-firefox)\n",
            qPrintable(listPath("easylist.txt")));
        return 1;
    }
    benchUrls() = makeUrls(easyList());
    // Every decision and named rule equal, which also compiles every rule
    // either loop will search.
    const QVector<const LoadedList*> lists = {&easyList()};
    int blocked = 0;
    for (const QString& url : benchUrls()) {
        const Decision indexed = indexDecision(lists, url);
        if (!(indexed == walkDecision(lists, url))) {
            std::fprintf(stderr, "adblock_bench: the index and the walk decide %s apart\n", qPrintable(url));
            return 1;
        }
        blocked += indexed.blocked;
    }
    std::printf("adblock_bench: %d URLs, %d blocked, equal decisions and rules\n", int(benchUrls().size()), blocked);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_IndexedDecisions", "BM_ReferenceLoop"}}, RatioReporter::Show::Speeds);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
