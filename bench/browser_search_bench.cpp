// Reading 1,000 search engine descriptions into engines, beside a bare
// QXmlStreamReader token pass over the same bytes: what the description
// reader and its limits cost over the XML parse itself. The descriptions
// are the form the browser writes, each with its own names, a result and a
// suggestions template, parameters and an icon address.

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QXmlStreamReader>

#include "OpenSearchDescriptionReader.h"
#include "OpenSearchDescriptionWriter.h"
#include "OpenSearchEngine.h"
#include "WidgetBenchMain.h"

namespace {

constexpr int DESCRIPTIONS = 1000;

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
            while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid)
                ++tokens;
        }
    }
    benchmark::DoNotOptimize(tokens);
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(BM_TokenPass)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWidgetRatioBenchmarks(argc, argv, {{"BM_ReadDescriptions", "BM_TokenPass"}}, RatioReporter::Show::Times);
}
