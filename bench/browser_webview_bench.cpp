// A 1 MB page's source put into a QPlainTextEdit that colours it with the
// source window's highlighter, beside the same editor without one. The page
// mixes what the highlighter scans for: tags with quoted values, entities,
// comments over several lines and Chinese text.
// Access-key labels placed over a 10,000-link page in an 800 x 600 view, at
// its top and scrolled to its end (where nearly every link is looked at
// before the visible ones), beside one findAll("a") reading each link's
// geometry.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QWebElementCollection>
#include <QWebFrame>

#include "SourceHighlighter.h"
#include "WebView.h"
#include "WidgetBenchMain.h"

class WebViewTestAccess
{
public:
    static void placeAccessKeyLabels(WebView& view) { view.placeAccessKeyLabels(); }
    static void hideAccessKeys(WebView& view) { view.hideAccessKeys(); }
};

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

constexpr int LINK_COUNT = 10000;

QString LinkPage()
{
    QString page = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>\n");
    for (int i = 0; i < LINK_COUNT; ++i) {
        // Now and then one names its own key, so both passes have work.
        const QString key = i % 50 == 0 ? QStringLiteral(" accesskey=\"%1\"").arg(QChar(u'a' + i / 50 % 26)) : QString();
        page += QStringLiteral("<a href=\"/quote/%1\"%2>沪深 %1</a>\n").arg(i).arg(key);
    }
    return page + QStringLiteral("</body></html>\n");
}

// An 800 x 600 view that has loaded the link page, shown offscreen.
class LinkView
{
public:
    LinkView()
    {
        m_view.resize(800, 600);
        m_view.show();
        bool loaded = false;
        QObject::connect(&m_view, &QWebView::loadFinished, [&loaded] { loaded = true; });
        m_view.setHtml(LinkPage(), QUrl(QStringLiteral("http://127.0.0.1/")));
        while (!loaded)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    WebView& view() { return m_view; }
    QWebFrame* frame() { return m_view.page()->mainFrame(); }

private:
    WebView m_view;
};

void BM_PlaceAccessKeys(benchmark::State& state)
{
    LinkView links;
    if (state.range(0) != 0)
        links.frame()->setScrollPosition(QPoint(0, links.frame()->contentsSize().height()));
    for (auto _ : state) {
        WebViewTestAccess::placeAccessKeyLabels(links.view());
        WebViewTestAccess::hideAccessKeys(links.view());
        RunPosted();
    }
    // What one placement shows, to see it had its 36 to place.
    WebViewTestAccess::placeAccessKeyLabels(links.view());
    int shown = 0;
    for (const QLabel* label : links.view().findChildren<QLabel*>())
        shown += label->isVisible() ? 1 : 0;
    state.counters["labels"] = shown;
    WebViewTestAccess::hideAccessKeys(links.view());
    RunPosted();
}
BENCHMARK(BM_PlaceAccessKeys)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FindAllLinksWithGeometry(benchmark::State& state)
{
    LinkView links;
    for (auto _ : state) {
        int sum = 0;
        const QWebElementCollection all = links.frame()->findAllElements(QStringLiteral("a"));
        for (const QWebElement& link : all)
            sum += link.geometry().y();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FindAllLinksWithGeometry)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWidgetRatioBenchmarks(argc, argv,
                                    {{"BM_HighlightedSource", "BM_PlainSource"},
                                     {"BM_PlaceAccessKeys/0", "BM_FindAllLinksWithGeometry"},
                                     {"BM_PlaceAccessKeys/1", "BM_FindAllLinksWithGeometry"}},
                                    RatioReporter::Show::Times);
}
