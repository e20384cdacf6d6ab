// EasyList as one local-file subscription of an ad-block manager: deciding
// GET requests through AdBlockNetwork::block (and through the rule index
// alone) beside a reference loop that scans every enabled network rule of
// the list with a plain substring search of its longest literal piece (and
// searches the rule only where that piece occurs). One iteration is the 100
// requests of a page, taken in turn from 10,000 URLs made from the list's
// own host names and from plain ones. Before timing, the filter and the
// reference decide all 10,000 URLs and must agree on every decision and on
// every rule named.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVector>

#include "AdBlockListFixture.h"
#include "AdBlockManager.h"
#include "AdBlockNetwork.h"
#include "AdBlockSubscription.h"
#include "AdBlockSubscriptionUrl.h"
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

// The same URLs as requests, and as the filter encodes them.
QVector<QNetworkRequest>& benchRequests()
{
    static QVector<QNetworkRequest> requests;
    return requests;
}

QVector<QString>& encodedUrls()
{
    static QVector<QString> urls;
    return urls;
}

AdBlockManager*& benchManager()
{
    static AdBlockManager* manager = nullptr;
    return manager;
}

// Half from hosts of "||host^" rules (with paths of pages and of ad
// images), half plain pages of made-up sites, interleaved.
QVector<QString> makeUrls(const LoadedList& list)
{
    static const QRegularExpression hostRule(QStringLiteral("^\\|\\|([a-z0-9.-]+\\.[a-z]+)\\^"));
    QStringList hosts;
    for (const AdBlockRule* rule : list.blocks.rules) {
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

void BM_FilterDecisions(benchmark::State& state)
{
    AdBlockNetwork* network = benchManager()->network();
    const QVector<QNetworkRequest>& requests = benchRequests();
    int next = 0;
    int blocked = 0;
    for (auto _ : state) {
        for (int i = 0; i < PAGE_REQUESTS; ++i) {
            const std::unique_ptr<QNetworkReply> reply(network->block(requests.at(next)));
            blocked += reply != nullptr;
            next = (next + 1) % requests.size();
        }
    }
    benchmark::DoNotOptimize(blocked);
    state.SetItemsProcessed(state.iterations() * PAGE_REQUESTS);
}
BENCHMARK(BM_FilterDecisions)->Unit(benchmark::kMicrosecond);

Decision indexDecision(const QString& url)
{
    if (const AdBlockRule* allowed = easyList().allowIndex.firstMatch(url))
        return {false, allowed};
    if (const AdBlockRule* blocked = easyList().blockIndex.firstMatch(url))
        return {true, blocked};
    return {};
}

Decision referenceDecision(const QString& url)
{
    return walkDecision({qMakePair(&easyList().exceptions, &easyList().blocks)}, url);
}

void decidePage(benchmark::State& state, Decision (*decide)(const QString&))
{
    const QVector<QString>& urls = encodedUrls();
    int next = 0;
    int blocked = 0;
    for (auto _ : state) {
        for (int i = 0; i < PAGE_REQUESTS; ++i) {
            blocked += decide(urls.at(next)).blocked;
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
    decidePage(state, &referenceDecision);
}
BENCHMARK(BM_ReferenceLoop)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The manager's settings and data folder go to a folder of the run's own.
    QTemporaryDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString path = listPath("easylist.txt");
    if (!loadList(path, &easyList())) {
        std::fprintf(stderr, "adblock_bench: %s unreadable (scripts/install.sh installs webext-ublock-origin-firefox)\n",
            qPrintable(path));
        return 1;
    }
    AdBlockManager manager;
    benchManager() = &manager;
    AdBlockSubscriptionUrl description;
    description.valid = true;
    description.title = QStringLiteral("EasyList");
    description.location = QUrl::fromLocalFile(path).toEncoded();
    manager.addSubscription(new AdBlockSubscription(description.toUrl(), &manager));

    benchUrls() = makeUrls(easyList());
    for (const QString& url : qAsConst(benchUrls())) {
        benchRequests().append(QNetworkRequest(QUrl(url)));
        encodedUrls().append(QString::fromUtf8(benchRequests().last().url().toEncoded()));
    }
    // Every decision and named rule equal, which also compiles every rule
    // the loops will search.
    int blocked = 0;
    for (int i = 0; i < benchRequests().size(); ++i) {
        const Decision walked = referenceDecision(encodedUrls().at(i));
        const std::unique_ptr<QNetworkReply> reply(manager.network()->block(benchRequests().at(i)));
        const QString named = walked.blocked ? QStringLiteral("Blocked by AdBlockRule: ") + walked.rule->filter() : QString();
        if ((reply != nullptr) != walked.blocked || (reply && reply->errorString() != named)
            || !(indexDecision(encodedUrls().at(i)) == walked)) {
            std::fprintf(stderr, "adblock_bench: the filter and the walk decide %s apart\n", qPrintable(encodedUrls().at(i)));
            return 1;
        }
        blocked += walked.blocked;
    }
    std::printf("adblock_bench: %d URLs, %d blocked, equal decisions and rules\n", int(benchUrls().size()), blocked);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_FilterDecisions", "BM_ReferenceLoop"}, {"BM_IndexedDecisions", "BM_ReferenceLoop"}},
        RatioReporter::Show::Speeds);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    benchManager() = nullptr;
    return 0;
}
