// Reading 1,000 search engine descriptions into engines, beside a bare
// QXmlStreamReader token pass over the same bytes: what the description
// reader and its limits cost over the XML parse itself. The descriptions
// are the form the browser writes, each with its own names, a result and a
// suggestions template, parameters and an icon address.
// Also the tool-bar search field's completion list rebuilt as suggestions
// come in (20 suggestions, 10 recent searches, two headers: 32 rows), beside
// filling a plain QStandardItemModel with the same 32 rows.

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCompleter>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "OpenSearchDescriptionReader.h"
#include "OpenSearchDescriptionWriter.h"
#include "OpenSearchEngine.h"
#include "OpenSearchManager.h"
#include "ToolbarSearch.h"
#include "WidgetBenchMain.h"

namespace {

constexpr int DESCRIPTIONS = 1000;

// The descriptions come from the project's own writer, and the running number gives each one
// different names and hosts.
std::vector<QByteArray> MakeDescriptions()
{
    std::vector<QByteArray> descriptions;
    OpenSearchDescriptionWriter writer;
    for (int i = 0; i < DESCRIPTIONS; ++i) {
        OpenSearchEngine engine;
        engine.setName(QStringLiteral("行情搜索 %1").arg(i));
        engine.setDescription(QStringLiteral("Quotes and news, engine %1 of the demo site").arg(i));
        engine.setSearchUrlTemplate(QStringLiteral("https://s%1.example.test/search?q={searchTerms}&hl={language}").arg(i));
        engine.setSearchParameters({{QStringLiteral("src"), QStringLiteral("box")},
                                    {QStringLiteral("n"), QStringLiteral("{count}")},
                                    {QStringLiteral("start"), QStringLiteral("{startIndex}")}});
        engine.setSuggestionsUrlTemplate(QStringLiteral("https://s%1.example.test/suggest?q={searchTerms}").arg(i));
        engine.setImageUrl(QStringLiteral("https://s%1.example.test/favicon.ico").arg(i));
        QBuffer buffer;
        writer.write(&buffer, &engine);
        descriptions.push_back(buffer.data());
    }
    return descriptions;
}

// Built on the first call and then shared, so the reader and the token pass go over identical
// bytes.
const std::vector<QByteArray>& Descriptions()
{
    static const std::vector<QByteArray> descriptions = MakeDescriptions();
    return descriptions;
}

int64_t TotalBytes()
{
    int64_t bytes = 0;
    for (const QByteArray& d : Descriptions())
        bytes += d.size();
    return bytes;
}

// Each iteration reads every description with a new reader and frees the engine again, so creating
// and destroying both is part of the cost.
void BM_ReadDescriptions(benchmark::State& state)
{
    int valid = 0;
    for (auto _ : state) {
        for (const QByteArray& bytes : Descriptions()) {
            OpenSearchDescriptionReader reader;
            const std::unique_ptr<OpenSearchEngine> engine(reader.read(bytes));
            valid += engine->isValid() ? 1 : 0;
        }
    }
    // Every read must give a valid engine: 3 iterations need 3000. Otherwise the run is marked as
    // failed, RatioReporter does not record it, and no ratio is printed from a reader that gave up
    // early.
    if (valid != DESCRIPTIONS * static_cast<int>(state.iterations()))
        state.SkipWithError("a description did not read back valid");
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(BM_ReadDescriptions)->Unit(benchmark::kMillisecond);

void BM_TokenPass(benchmark::State& state)
{
    int64_t tokens = 0;
    for (auto _ : state) {
        for (const QByteArray& bytes : Descriptions()) {
            QXmlStreamReader reader(bytes);
            // The loop ends at the end of the document or at the first error, and the invalid
            // token is not counted.
            while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid)
                ++tokens;
        }
    }
    benchmark::DoNotOptimize(tokens);
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(BM_TokenPass)->Unit(benchmark::kMillisecond);

constexpr int SUGGESTIONS = 20;
constexpr int RECENT_SEARCHES = 10;

// Numbers the pattern from 0: a count of 3 gives terms ending in 0, 1 and 2, and a count of 0
// gives an empty list.
QStringList Terms(const QString& pattern, int count)
{
    QStringList terms;
    for (int i = 0; i < count; ++i)
        terms << pattern.arg(i);
    return terms;
}

void BM_CompletionRebuild(benchmark::State& state)
{
    // The recent searches are stored before the field is created, so that they are there when it
    // reads its settings. The row count checked at the end includes them.
    QSettings().setValue(QStringLiteral("toolbarsearch/recentSearches"),
                         Terms(QStringLiteral("股票 recent %1"), RECENT_SEARCHES));
    ToolbarSearch field;
    OpenSearchEngine* engine = ToolbarSearch::openSearchManager()->currentEngine();
    // The signal below is emitted on this engine, so without one the benchmark has to leave before
    // the loop.
    if (engine == nullptr) {
        state.SkipWithError("no current engine");
        return;
    }
    const QStringList suggestions = Terms(QStringLiteral("股票 suggestion %1"), SUGGESTIONS);
    // Emitting the engine's own signal stands in for an answer from the network. No events are
    // processed before the row check, so the list must be rebuilt by the time the emit returns.
    for (auto _ : state)
        emit engine->suggestions(suggestions);
    // The count also shows that each emit replaces the old suggestions. If they piled up, 5
    // iterations would leave 5 * 20 + 10 + 2 = 112 rows.
    if (field.completionModel()->rowCount() != SUGGESTIONS + RECENT_SEARCHES + 2)
        state.SkipWithError("the list does not have 32 rows");
}
BENCHMARK(BM_CompletionRebuild)->Unit(benchmark::kMicrosecond);

// The row texts are prepared before the loop, so only emptying and filling the model is timed.
void BM_PlainModel32(benchmark::State& state)
{
    const QStringList rows = QStringList{QStringLiteral("Suggestions")}
                             + Terms(QStringLiteral("股票 suggestion %1"), SUGGESTIONS)
                             + QStringList{QStringLiteral("Recent Searches")}
                             + Terms(QStringLiteral("股票 recent %1"), RECENT_SEARCHES);
    QStandardItemModel model;
    for (auto _ : state) {
        // Clearing deletes the items, which the model owns once they are appended. Without it the
        // rows would grow by 32 in each iteration and the check below would fail.
        model.clear();
        for (const QString& row : rows)
            model.appendRow(new QStandardItem(row));
    }
    if (model.rowCount() != SUGGESTIONS + RECENT_SEARCHES + 2)
        state.SkipWithError("the model does not have 32 rows");
}
BENCHMARK(BM_PlainModel32)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The field's settings and the engines' folder stay out of the user's.
    QTemporaryDir home;
    // Both variables must be set before anything opens the settings or looks up the data folder,
    // so this comes ahead of the QApplication made in RunWidgetRatioBenchmarks. The temporary
    // folder lasts until main returns, after the last benchmark.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toLocal8Bit());
    return RunWidgetRatioBenchmarks(argc, argv,
                                    {{"BM_ReadDescriptions", "BM_TokenPass"}, {"BM_CompletionRebuild", "BM_PlainModel32"}},
                                    RatioReporter::Show::Times);
}
