// A 1 MB page's source put into a QPlainTextEdit that colours it with the
// source window's highlighter, beside the same editor without one. The page
// mixes what the highlighter scans for: tags with quoted values, entities,
// comments over several lines and Chinese text.

#include <benchmark/benchmark.h>

#include <QPlainTextEdit>

#include "SourceHighlighter.h"
#include "WidgetBenchMain.h"

namespace {

constexpr int PAGE_BYTES = 1024 * 1024;

QString MegabytePage()
{
    QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>行情</title></head>\n<body>\n");
    for (int row = 0; page.toUtf8().size() < PAGE_BYTES; ++row) {
        QString block;
        for (int i = 0; i < 100; ++i, ++row) {
            block += QStringLiteral("<tr class=\"row\" data-code=\"%1\"><td><a href=\"/quote/%1\">沪深 %1</a></td>"
                                    "<td>12.5 &amp; 3 &lt; 4</td></tr>\n")
                         .arg(row);
            if (row % 20 == 0)
                block += QStringLiteral("<!-- section %1\n  still the comment\n-->\n").arg(row);
        }
        page += block;
    }
    return page + QStringLiteral("</body></html>\n");
}

const QString& Page()
{
    static const QString page = MegabytePage();
    return page;
}

void RunPosted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ShowPage(benchmark::State& state, bool highlighted)
{
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.resize(640, 480);
    edit.show();
    if (highlighted)
        new SourceHighlighter(edit.document());
    for (auto _ : state) {
        edit.setPlainText(Page());
        RunPosted();
        edit.clear();
        RunPosted();
    }
    state.SetBytesProcessed(state.iterations() * Page().toUtf8().size());
}

void BM_HighlightedSource(benchmark::State& state)
{
    ShowPage(state, true);
}
BENCHMARK(BM_HighlightedSource)->Unit(benchmark::kMillisecond);

void BM_PlainSource(benchmark::State& state)
{
    ShowPage(state, false);
}
BENCHMARK(BM_PlainSource)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWidgetRatioBenchmarks(argc, argv, {{"BM_HighlightedSource", "BM_PlainSource"}}, RatioReporter::Show::Times);
}
