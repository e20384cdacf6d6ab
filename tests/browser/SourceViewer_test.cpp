// The page-source window of the terminal's window on a real X server,
// against the program's nginx: the server's text in its own encoding (UTF-8
// by the page's declaration, GBK by the reply's charset) with comments and
// line breaks, the live HTML of a page its script changed, nothing of the
// page run again, the size kept, Ctrl+F, and a look at the window.

#include <QUrl>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTextCodec>
#include <QWebFrame>

#include "BrowserApplication.h"
#include "BrowserMainWindow.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "PlainTextEditSearch.h"
#include "SourceViewer.h"
#include "TabWidget.h"
#include "TestSupport.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace SourceViewer_test {
namespace {

using BrowserTestSupport::TerminalWindow;
using BrowserTestSupport::TestNginx;
using WidgetTestSupport::WaitUntil;

// Each page's script asks for /beacon as it loads; a comparison that ran it
// again would ask once more.
const char UTF8_PAGE[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>源码 行情</title></head>\n"
    "<body>\n<!-- 注释: kept -->\n<p class=\"quote\">沪深 &amp; 港股</p>\n"
    "<script>new Image().src = \"/beacon?utf8\";</script>\n</body></html>\n";
const char GBK_TEXT[] =
    "<html><head><title>国标 页面</title></head>\n<body>\n<!-- 国标注释 -->\n"
    "<p>中文 GBK</p>\n<script>new Image().src = \"/beacon?gbk\";</script>\n</body></html>\n";
const char SCRIPTED_PAGE[] =
    "<html><head><meta charset=\"utf-8\"><title>脚本</title></head>\n<body><p id=\"x\">old text</p>\n"
    "<script>document.getElementById(\"x\").textContent = \"新的 text\";</script>\n</body></html>\n";

void WriteSourcePages()
{
    static const bool written = [] {
        TestSupport::WriteFile(TestNginx().www("source-utf8.html"), UTF8_PAGE);
        const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8(GBK_TEXT));
        TestSupport::WriteFile(TestNginx().www("source.gbk.html"), gbk.toStdString());
        TestSupport::WriteFile(TestNginx().www("source-scripted.html"), SCRIPTED_PAGE);
        return true;
    }();
    (void)written;
}

QList<SourceViewer*> OpenViewers()
{
    QList<SourceViewer*> viewers;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* viewer = qobject_cast<SourceViewer*>(w))
            viewers.append(viewer);
    return viewers;
}

class SourceViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestNginx().ready) << TestNginx().log();
        WriteSourcePages();
    }
    void TearDown() override
    {
        for (SourceViewer* viewer : OpenViewers())
            delete viewer;
    }

    // Loads the page in a new tab, then opens its source window through the
    // window's command; the window once it shows its text.
    SourceViewer* openSource(const std::string& path)
    {
        const QUrl url(QString::fromStdString(BrowserTestSupport::TestNginxAddress(path)));
        t.tabs->loadUrl(url, TabWidget::NewSelectedTab);
        WebView* view = t.tabs->currentWebView();
        if (view == nullptr || !BrowserTestSupport::WaitForLoad(view)) {
            ADD_FAILURE() << "no page " << path;
            return nullptr;
        }
        const QList<SourceViewer*> before = OpenViewers();
        t.window->findChild<QAction*>(QStringLiteral("pageSource"))->trigger();
        SourceViewer* viewer = nullptr;
        for (SourceViewer* v : OpenViewers())
            if (!before.contains(v))
                viewer = v;
        if (viewer == nullptr) {
            ADD_FAILURE() << "no source window";
            return nullptr;
        }
        EXPECT_TRUE(viewer->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_EQ(viewer->textEdit()->toPlainText(), QStringLiteral("Loading..."));
        EXPECT_TRUE(WaitUntil([viewer] { return !viewer->isLoading(); }));
        return viewer;
    }

    int beaconLines() const
    {
        int count = 0;
        for (const std::string& line : TestNginx().accessLines())
            count += line.find("GET /beacon") != std::string::npos ? 1 : 0;
        return count;
    }

    TerminalWindow t;
};

TEST_F(SourceViewerTest, ShowsTheServersTextInItsEncoding)
{
    struct Case
    {
        const char* path;
        const char* beacon;
        QString text;
        QString title;
    };
    const Case cases[] = {
        {"source-utf8.html", "GET /beacon?utf8", QString::fromUtf8(UTF8_PAGE), QStringLiteral("Source of Page 源码 行情")},
        {"source.gbk.html", "GET /beacon?gbk", QString::fromUtf8(GBK_TEXT), QStringLiteral("Source of Page 国标 页面")},
    };
    for (const Case& c : cases) {
        const std::size_t from = TestNginx().accessLines().size();
        SourceViewer* viewer = openSource(c.path);
        ASSERT_NE(viewer, nullptr) << c.path;
        // The live page's own request has come; the window adds none.
        ASSERT_GE(TestNginx().waitForAccessLine(c.beacon, 10000, from, [] { QCoreApplication::processEvents(); }), 0);
        const int beacons = beaconLines();
        EXPECT_EQ(viewer->textEdit()->toPlainText(), c.text) << c.path;
        EXPECT_EQ(viewer->windowTitle(), c.title);
        EXPECT_TRUE(viewer->textEdit()->isReadOnly());
        // A request sent after the window's work is logged after anything it caused.
        const QUrl marker(QString::fromStdString(BrowserTestSupport::TestNginxAddress("after-source")));
        QNetworkReply* reply = BrowserApplication::sharedNetworkAccessManager()->get(QNetworkRequest(marker));
        EXPECT_GE(TestNginx().waitForAccessLine("GET /after-source", 10000, from,
                                                [] { QCoreApplication::processEvents(); }),
                  0);
        reply->deleteLater();
        EXPECT_EQ(beaconLines(), beacons) << c.path;
        if (std::string(c.path) == "source.gbk.html") {
            viewer->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
            WidgetTestSupport::SaveArtifact(viewer->grab().toImage(), "source-viewer-gbk");
        }
        delete viewer;
    }
}

TEST_F(SourceViewerTest, ScriptChangedPageShowsTheLiveHtml)
{
    SourceViewer* viewer = openSource("source-scripted.html");
    ASSERT_NE(viewer, nullptr);
    const QString text = viewer->textEdit()->toPlainText();
    EXPECT_EQ(text, t.tabs->currentWebView()->page()->mainFrame()->toHtml());
    EXPECT_TRUE(text.contains(QStringLiteral("新的 text")));
    EXPECT_FALSE(text.contains(QStringLiteral("old text")));
}

TEST_F(SourceViewerTest, SizeComesBackAndCtrlFSlidesInTheBar)
{
    SourceViewer* first = openSource("source-utf8.html");
    ASSERT_NE(first, nullptr);
    first->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    first->resize(702, 503);
    ASSERT_TRUE(WaitUntil([first] { return first->size() == QSize(702, 503); }));
    QPointer<SourceViewer> gone(first);
    first->close();
    // Deleted on close, from the event loop.
    ASSERT_TRUE(WaitUntil([&gone] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone.isNull();
    }));

    SourceViewer* second = openSource("source-utf8.html");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->size(), QSize(702, 503));
    second->show();
    second->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second));
    PlainTextEditSearch* bar = second->findBar();
    EXPECT_FALSE(bar->isVisible());
    const int textTop = second->textEdit()->geometry().top();
    QTest::keyClick(second->textEdit(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(bar->isVisible());
    ASSERT_TRUE(WaitUntil([bar] { return bar->height() > 0 && bar->height() == bar->maximumHeight() &&
                                         bar->maximumHeight() == bar->ui.searchLineEdit->parentWidget()->height(); }));
    EXPECT_TRUE(bar->ui.searchLineEdit->hasFocus());
    EXPECT_TRUE(WaitUntil([&] { return second->textEdit()->geometry().top() == textTop + bar->height(); }));
    WidgetTestSupport::TypeInto(bar->ui.searchLineEdit, QStringLiteral("港股"));
    EXPECT_EQ(second->textEdit()->textCursor().selectedText(), QStringLiteral("港股"));
    WidgetTestSupport::SaveArtifact(second->grab().toImage(), "source-viewer-find");
}

// A body past the comparison's limit is not compared: the live HTML shows,
// though the body, in capitals, parses to the very same document.
TEST_F(SourceViewerTest, OversizedBodyShowsTheLiveHtml)
{
    // Short lines: the editor lays out only what shows.
    std::string comment;
    const std::string row = std::string(99, 'x') + "\n";
    while (comment.size() < SourceViewer::MAX_COMPARED_BYTES + 1024 * 1024)
        comment += row;
    static const bool written = [&comment] {
        TestSupport::WriteFile(TestNginx().www("source-big.html"),
                               "<HTML><HEAD></HEAD><BODY><!--" + comment + "--></BODY></HTML>");
        return true;
    }();
    (void)written;
    const QString live = QStringLiteral("<html><head></head><body><!--") + QString::fromStdString(comment) +
                         QStringLiteral("--></body></html>");
    SourceViewer viewer(live, QStringLiteral("big"),
                        QUrl(QString::fromStdString(BrowserTestSupport::TestNginxAddress("source-big.html"))));
    ASSERT_TRUE(WaitUntil([&viewer] { return !viewer.isLoading(); }, 30000));
    EXPECT_TRUE(viewer.textEdit()->toPlainText().startsWith(QStringLiteral("<html><head></head><body><!--xxx")));
}

} // namespace
} // namespace SourceViewer_test
