// The browser history over 100,000 visits: loading the history file beside
// reading the same bytes and decoding them with a bare QDataStream loop; the
// address-bar completion's update over 100,000 addresses beside a loop that
// matches and scores each row once and stable-sorts the matches.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <QDataStream>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include "HistoryCompletionModel.h"
#include "HistoryFile.h"
#include "HistoryFilterModel.h"
#include "HistoryManager.h"
#include "HistoryModel.h"
#include "WidgetBenchMain.h"

namespace {

constexpr int VISITS = 100000;

// Hosts of a few syllables, paths and titles in Chinese or Latin, oldest
// first, one visit every 15 seconds (17 days, none near expiry).
QList<HistoryEntry> generatedVisits()
{
    static const char* const SYLLABLES[] = {"ka", "lo", "mi", "ne", "su", "ta", "ri", "po", "ze", "qu", "an", "el"};
    static const char16_t* const CHINESE[] = {u"行情", u"新闻", u"股票", u"期货", u"研究", u"公告", u"财经", u"数据"};
    static const char* const LATIN[] = {"Market", "News", "Quotes", "Futures", "Research", "Report", "Index", "Daily"};
    QList<HistoryEntry> visits;
    visits.reserve(VISITS);
    const QDateTime start = QDateTime::currentDateTime().addSecs(-15LL * VISITS);
    for (int i = 0; i < VISITS; ++i) {
        const unsigned n = static_cast<unsigned>(i) * 2654435761u;
        QString host;
        for (unsigned k = 0, v = n; k < 3; ++k, v /= 12)
            host += QLatin1String(SYLLABLES[v % 12]);
        const QString url = QStringLiteral("https://www.%1%2.com/page/%3.html").arg(host).arg(n % 97).arg(i);
        QString title;
        if (i % 2 == 0)
            title = QString::fromUtf16(CHINESE[n % 8]) + QStringLiteral(" %1 ").arg(i) +
                    QString::fromUtf16(CHINESE[(n >> 3) % 8]);
        else
            title = QLatin1String(LATIN[n % 8]) + QStringLiteral(" %1 ").arg(i) + QLatin1String(LATIN[(n >> 3) % 8]);
        visits.prepend(HistoryEntry(url, start.addSecs(15LL * i), title));
    }
    return visits;
}

struct HistoryFixture
{
    HistoryFixture()
    {
        // Nothing expires, so no manager rewrites the file as it goes.
        QSettings().setValue(QStringLiteral("history/historyLimit"), -1);
        fileName = dir.filePath(QStringLiteral("history"));
        const QList<HistoryEntry> visits = generatedVisits();
        QString error;
        HistoryFile::rewrite(fileName, HistoryFile::encodeRecords(visits, visits.size() - 1), &error);
    }
    QTemporaryDir dir;
    QString fileName;
};

HistoryFixture& fixture()
{
    static HistoryFixture f;
    return f;
}

void BM_LoadHistoryFile(benchmark::State& state)
{
    const QString fileName = fixture().fileName;
    int loaded = 0;
    for (auto _ : state) {
        HistoryManager history(nullptr, HistoryClock(), fileName);
        loaded = history.historyList().size();
        // The manager would rewrite nothing: the loaded file is in order.
        benchmark::DoNotOptimize(loaded);
    }
    if (loaded != VISITS)
        state.SkipWithError("not every visit loaded");
}
BENCHMARK(BM_LoadHistoryFile)->Unit(benchmark::kMillisecond);

void BM_DecodeWithQDataStream(benchmark::State& state)
{
    const QString fileName = fixture().fileName;
    int loaded = 0;
    for (auto _ : state) {
        QFile file(fileName);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        QDataStream in(bytes);
        in.setVersion(HistoryFile::STREAM_VERSION);
        QList<HistoryEntry> list;
        while (!in.atEnd()) {
            QByteArray record;
            in >> record;
            QDataStream body(record);
            body.setVersion(HistoryFile::STREAM_VERSION);
            quint32 version = 0;
            HistoryEntry entry;
            body >> version >> entry.url >> entry.dateTime >> entry.title;
            list.prepend(entry);
        }
        loaded = list.size();
        benchmark::DoNotOptimize(loaded);
    }
    if (loaded != VISITS)
        state.SkipWithError("not every record decoded");
}
BENCHMARK(BM_DecodeWithQDataStream)->Unit(benchmark::kMillisecond);

// One row of the address model, as the reference reads it once.
struct AddressRow
{
    QString url;
    QString host;
    QString title;
    int frecency;
};

std::vector<AddressRow> addressRows(HistoryFilterModel* addresses)
{
    std::vector<AddressRow> rows;
    rows.reserve(static_cast<std::size_t>(addresses->rowCount()));
    for (int i = 0; i < addresses->rowCount(); ++i) {
        const QModelIndex index = addresses->index(i, 0);
        rows.push_back({index.data(HistoryModel::UrlStringRole).toString(),
                        index.data(HistoryModel::UrlRole).toUrl().host(), index.data(HistoryModel::TitleRole).toString(),
                        index.data(HistoryFilterModel::FrecencyRole).toInt()});
    }
    return rows;
}

// A match at the start of a word: at the text's start or after a character
// that is neither a letter, a digit nor "_".
bool startsAWord(const QString& text, const QString& typed)
{
    for (int from = 0;;) {
        const int at = text.indexOf(typed, from, Qt::CaseInsensitive);
        if (at < 0)
            return false;
        if (at == 0 || !(text.at(at - 1).isLetterOrNumber() || text.at(at - 1) == QLatin1Char('_')))
            return true;
        from = at + 1;
    }
}

// The address rows that match the typed text, best first (the completion's
// order): the row numbers of the address model.
std::vector<int> referenceOrder(const std::vector<AddressRow>& rows, const QString& typed)
{
    std::vector<std::pair<int, int>> matches;  // row, score
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const AddressRow& row = rows[static_cast<std::size_t>(i)];
        if (!row.url.contains(typed, Qt::CaseInsensitive) && !row.title.contains(typed, Qt::CaseInsensitive))
            continue;
        const bool wordStart = startsAWord(row.host, typed) || startsAWord(row.title, typed);
        matches.emplace_back(i, wordStart ? row.frecency * 2 : row.frecency);
    }
    std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<int> order;
    order.reserve(matches.size());
    for (const auto& match : matches)
        order.push_back(match.first);
    return order;
}

const QString TYPED[] = {QStringLiteral("k"), QStringLiteral("ka"), QStringLiteral("kal"), QStringLiteral("kalo")};

struct AddressFixture
{
    AddressFixture() : history(nullptr, HistoryClock(), fixture().fileName), rows(addressRows(history.completionModel()))
    {
    }
    HistoryManager history;
    std::vector<AddressRow> rows;
};

AddressFixture& addresses()
{
    static AddressFixture f;
    return f;
}

void BM_CompletionReference(benchmark::State& state)
{
    const std::vector<AddressRow>& rows = addresses().rows;
    const QString typed = TYPED[state.range(0) - 1];
    std::size_t matched = 0;
    for (auto _ : state) {
        const std::vector<int> order = referenceOrder(rows, typed);
        matched = order.size();
        benchmark::DoNotOptimize(matched);
    }
    state.counters["matches"] = static_cast<double>(matched);
}
BENCHMARK(BM_CompletionReference)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

// The completion model's update for the typed text as the completer runs it
// (the text set, the sort), from a text that matches nothing; the row order
// must be the reference's.
void BM_CompletionUpdate(benchmark::State& state)
{
    static HistoryCompletionModel model;
    if (model.sourceModel() == nullptr)
        model.setSourceModel(addresses().history.completionModel());
    const QString typed = TYPED[state.range(0) - 1];
    const QString none = QStringLiteral("\u0001");
    model.setSearchString(typed);
    model.sort(0);
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(model.rowCount()));
    for (int row = 0; row < model.rowCount(); ++row)
        order.push_back(model.mapToSource(model.index(row, 0)).row());
    if (order != referenceOrder(addresses().rows, typed)) {
        state.SkipWithError("the completion's order is not the reference's");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        model.setSearchString(none);
        state.ResumeTiming();
        model.setSearchString(typed);
        model.sort(0);
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["matches"] = static_cast<double>(order.size());
}
BENCHMARK(BM_CompletionUpdate)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toLocal8Bit());
    return RunWidgetRatioBenchmarks(argc, argv,
                                    {{"BM_LoadHistoryFile", "BM_DecodeWithQDataStream"},
                                     {"BM_CompletionUpdate/1", "BM_CompletionReference/1"},
                                     {"BM_CompletionUpdate/2", "BM_CompletionReference/2"},
                                     {"BM_CompletionUpdate/3", "BM_CompletionReference/3"},
                                     {"BM_CompletionUpdate/4", "BM_CompletionReference/4"}},
                                    RatioReporter::Show::Times);
}
