// The script objects of a web tab's page on a real X server, against the
// program's nginx: window.external in every frame and its AddSearchProvider
// going through the engine manager's question (escaped, naming both hosts,
// one at a time, web addresses only); window.verando on the built-in start
// page only; the start page's texts, engine name, project link and search,
// through a translator too. Screenshot: build/artifacts/start_page.png.

#include <QStringList>
#include <QUrl>
#include <QWebView>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <QWebElement>
#include <QWebFrame>

#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "OpenSearchDescriptionReader.h"
#include "OpenSearchDescriptionWriter.h"
#include "OpenSearchEngine.h"
#include "OpenSearchManager.h"
#include "TestSupport.h"
#include "ToolbarSearch.h"
#include "WebPage.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace PageScripts_test {
namespace {

using BrowserTestSupport::TerminalWindow;
using BrowserTestSupport::TestNginx;
using WidgetTestSupport::WaitUntil;

const QUrl START_PAGE(QStringLiteral("qrc:/startpage.html"));

QString Address(const std::string& path)
{
    return QString::fromStdString(BrowserTestSupport::TestNginxAddress(path));
}

QString Script(QWebFrame* frame, const QString& source)
{
    return frame->evaluateJavaScript(source).toString();
}

QString Script(WebView* view, const QString& source)
{
    return Script(view->page()->mainFrame(), source);
}

// An engine's description, as the browser itself writes one, into nginx's folder.
void WriteDescription(const std::string& path, const QString& name, const QString& result, const QString& suggestions)
{
    OpenSearchEngine engine;
    engine.setName(name);
    engine.setDescription(name);
    engine.setSearchUrlTemplate(result);
    engine.setSuggestionsUrlTemplate(suggestions);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OpenSearchDescriptionWriter().write(&buffer, &engine);
    TestSupport::WriteFile(TestNginx().www(path), buffer.data().toStdString());
}

// A fresh process manager over an empty engines folder, before and after.
void WipeEngines()
{
    ToolbarSearch::deleteOpenSearchManager();
    QDir(BrowserApplication::dataLocationFile(QStringLiteral("searchengines"))).removeRecursively();
    QSettings().remove(QStringLiteral("openSearch"));
}

int VisibleMessageBoxes()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return static_cast<int>(std::count_if(windows.cbegin(), windows.cend(), [](QWidget* w) {
        return qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible();
    }));
}

class PageScriptsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestNginx().ready) << TestNginx().log();
        static const bool written = [] {
            std::filesystem::create_directories(TestNginx().www("scripts"));
            const std::string page = "<html><head><meta charset=\"utf-8\"><title>脚本</title></head><body>"
                                     "<p>页面</p><iframe src=\"inner.html\"></iframe></body></html>\n";
            TestSupport::WriteFile(TestNginx().www("scripts/page.html"), page);
            TestSupport::WriteFile(TestNginx().www("scripts/inner.html"),
                                   "<html><body><p>内框</p></body></html>\n");
            TestSupport::WriteFile(TestNginx().www("scripts/startpage.html"),
                                   "<html><body><p>not the start page</p></body></html>\n");
            TestSupport::WriteFile(TestNginx().www("scripts/result.html"),
                                   "<html><head><meta charset=\"utf-8\"><title>结果</title></head><body>结果</body></html>\n");
            const QString port = QString::number(TestNginx().port);
            WriteDescription("scripts/engine.xml", QStringLiteral("<b>行情</b> & Co"),
                             Address("scripts/result.html?q={searchTerms}"),
                             QStringLiteral("http://localhost:%1/suggest?q={searchTerms}").arg(port));
            WriteDescription("scripts/second.xml", QStringLiteral("Second"), Address("scripts/result.html?s={searchTerms}"),
                             Address("suggest?s={searchTerms}"));
            return true;
        }();
        (void)written;
        WipeEngines();
        view = t.tabs->makeNewTab(true);
    }
    void TearDown() override { WipeEngines(); }

    // An engine of ours made current: its results on nginx.
    OpenSearchEngine* useEngine(const QString& name)
    {
        auto* engine = new OpenSearchEngine();
        engine->setName(name);
        engine->setDescription(name);
        engine->setSearchUrlTemplate(Address("scripts/result.html?q={searchTerms}"));
        OpenSearchManager* manager = ToolbarSearch::openSearchManager();
        if (!manager->addEngine(engine)) {
            delete engine;
            return nullptr;
        }
        manager->setCurrentEngineName(name);
        return engine;
    }

    // Every download of the manager over.
    static bool downloadsDone()
    {
        return WaitUntil([] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return ToolbarSearch::openSearchManager()->findChildren<QNetworkReply*>().isEmpty();
        });
    }

    void addSearchProvider(const QString& address)
    {
        Script(view, QStringLiteral("window.external.AddSearchProvider('%1')").arg(address));
    }

    TerminalWindow t;
    WebView* view = nullptr;
};

// The page's call asks what the manager asks of a downloaded description;
// Yes keeps the engine, saved under its file name and read back equal. A
// name listed already asks nothing.
TEST_F(PageScriptsTest, AddSearchProviderAsksAndYesSavesTheEngine)
{
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, QUrl(Address("scripts/page.html"))));
    OpenSearchManager* manager = ToolbarSearch::openSearchManager();
    const QString name = QStringLiteral("<b>行情</b> & Co");
    WidgetTestSupport::ModalAnswer reply(
        [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Yes); });
    addSearchProvider(Address("scripts/engine.xml"));
    ASSERT_TRUE(downloadsDone());
    ASSERT_TRUE(reply.Answered());
    EXPECT_EQ(reply.Text(), QStringLiteral("Do you want to add the following engine to your list of search "
                                           "engines?<br /><br />Name: &lt;b&gt;行情&lt;/b&gt; &amp; Co<br />"
                                           "Searches on: 127.0.0.1<br />Suggestions from: localhost"));
    OpenSearchEngine* added = manager->engine(name);
    ASSERT_NE(added, nullptr);
    manager->save();
    const QString file = BrowserApplication::dataLocationFile(QStringLiteral("searchengines/") +
                                                              OpenSearchEngine::engineFileName(name));
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << file.toStdString();
    OpenSearchDescriptionReader reader;
    const std::unique_ptr<OpenSearchEngine> back(reader.read(&saved));
    EXPECT_TRUE(*back == *added);

    // From a frame of the page too; the name is listed, so nothing is asked.
    QWebFrame* inner = view->page()->mainFrame()->childFrames().value(0);
    ASSERT_NE(inner, nullptr);
    WidgetTestSupport::ModalAnswer unexpected(
        [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::No); }, 1000);
    Script(inner, QStringLiteral("window.external.AddSearchProvider('%1')").arg(Address("scripts/engine.xml")));
    ASSERT_TRUE(downloadsDone());
    QCoreApplication::processEvents();
    EXPECT_FALSE(unexpected.Answered());
    QNetworkAccessManager network;
    EXPECT_EQ(BrowserTestSupport::TestNginxRequestsOf(network, "scripts/engine.xml"), 2);
}

// A page calling again while the question is open gets no second box, and
// its engine is not added.
TEST_F(PageScriptsTest, OneQuestionAtATime)
{
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, QUrl(Address("scripts/page.html"))));
    int boxesOpen = 0;
    bool secondDone = false;
    WidgetTestSupport::ModalAnswer first([&](QWidget* box) {
        addSearchProvider(Address("scripts/second.xml"));
        for (QNetworkReply* reply : ToolbarSearch::openSearchManager()->findChildren<QNetworkReply*>()) {
            if (reply->url().path().endsWith(QLatin1String("second.xml"))) {
                // Connected after the manager's slot: it has run when this counts.
                QSignalSpy finished(reply, &QNetworkReply::finished);
                secondDone = finished.wait(5000);
            }
        }
        boxesOpen = VisibleMessageBoxes();
        WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Yes);
    });
    addSearchProvider(Address("scripts/engine.xml"));
    ASSERT_TRUE(downloadsDone());
    ASSERT_TRUE(first.Answered());
    EXPECT_TRUE(secondDone);
    EXPECT_EQ(boxesOpen, 1);
    EXPECT_TRUE(ToolbarSearch::openSearchManager()->engineExists(QStringLiteral("<b>行情</b> & Co")));
    EXPECT_FALSE(ToolbarSearch::openSearchManager()->engineExists(QStringLiteral("Second")));
}

// Only http and https descriptions are fetched: no request, no question.
TEST_F(PageScriptsTest, AddSearchProviderTakesWebAddressesOnly)
{
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, QUrl(Address("scripts/page.html"))));
    const QStringList before = ToolbarSearch::openSearchManager()->engineNames();
    const QString engineFile = QString::fromStdString(TestNginx().www("scripts/engine.xml"));
    for (const QString& address :
         QStringList{QString(), QStringLiteral("not an address"), QStringLiteral("javascript:alert(1)"),
          QStringLiteral("file://") + engineFile, QStringLiteral("ftp://127.0.0.1/scripts/engine.xml"),
          QStringLiteral("data:text/xml,<x/>"), QStringLiteral("scripts/engine.xml")}) {
        SCOPED_TRACE(address.toStdString());
        // Only a download could ask; none starts.
        addSearchProvider(address);
        EXPECT_TRUE(ToolbarSearch::openSearchManager()->findChildren<QNetworkReply*>().isEmpty());
        EXPECT_EQ(VisibleMessageBoxes(), 0);
        EXPECT_EQ(ToolbarSearch::openSearchManager()->engineNames(), before);
    }
}

// window.external in every frame of every page, after each load; window.verando
// only where the frame shows the start page resource.
TEST_F(PageScriptsTest, OnlyTheStartPageHasVerando)
{
    struct Row
    {
        const char* name;
        QUrl url;
        bool verando;
    };
    const QString notFound = QStringLiteral("qrc:/notfound.html");
    const Row rows[] = {
        {"the start page", START_PAGE, true},
        {"a web page", QUrl(Address("scripts/page.html")), false},
        {"the start page with a query", QUrl(QStringLiteral("qrc:/startpage.html?x=1")), true},
        {"another resource", QUrl(notFound), false},
        {"a web page of the start page's name", QUrl(Address("scripts/startpage.html")), false},
        {"a file of the start page's name",
         QUrl::fromLocalFile(QString::fromStdString(TestNginx().www("scripts/startpage.html"))), false},
        {"the start page again", START_PAGE, true},
    };
    // In one view, one after another: each load binds anew.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, row.url));
        EXPECT_EQ(Script(view, QStringLiteral("typeof window.external.AddSearchProvider")), QStringLiteral("function"));
        EXPECT_EQ(Script(view, QStringLiteral("typeof window.verando")),
                  row.verando ? QStringLiteral("object") : QStringLiteral("undefined"));
        for (QWebFrame* frame : view->page()->mainFrame()->childFrames()) {
            EXPECT_EQ(Script(frame, QStringLiteral("typeof window.external.AddSearchProvider")),
                      QStringLiteral("function"));
            EXPECT_EQ(Script(frame, QStringLiteral("typeof window.verando")), QStringLiteral("undefined"));
        }
    }
    // A second page has objects of its own.
    WebView* other = t.tabs->makeNewTab(false);
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(other, QUrl(Address("scripts/inner.html"))));
    EXPECT_EQ(Script(other, QStringLiteral("typeof window.external")), QStringLiteral("object"));
    EXPECT_EQ(Script(other, QStringLiteral("typeof window.verando")), QStringLiteral("undefined"));
}

// The start page names the current engine (as text, not markup), links the
// project's site and searches with the engine; an empty field goes nowhere.
TEST_F(PageScriptsTest, TheStartPageShowsTheEngineAndSearchesWithIt)
{
    const QString name = QStringLiteral("<i>行情</i> 搜索");
    OpenSearchEngine* engine = useEngine(name);
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, START_PAGE));
    QWebFrame* frame = view->page()->mainFrame();
    EXPECT_EQ(frame->title(), QStringLiteral("Welcome to Verando!"));
    EXPECT_EQ(frame->findFirstElement(QStringLiteral("#headerTitle")).toPlainText(), QStringLiteral("Verando Start"));
    EXPECT_EQ(Script(view, QStringLiteral("document.getElementById('searchButton').value")), QStringLiteral("Search!"));
    const QWebElement footer = frame->findFirstElement(QStringLiteral("#footer"));
    EXPECT_EQ(footer.toPlainText(), QStringLiteral("Search results provided by ") + name +
                                        QStringLiteral(" | About Verando"));
    EXPECT_TRUE(footer.findFirst(QStringLiteral("i")).isNull());
    const QWebElement about = footer.findFirst(QStringLiteral("a"));
    EXPECT_EQ(QUrl(about.attribute(QStringLiteral("href"))), BrowserApplication::serviceSite());
    EXPECT_EQ(frame->findFirstElement(QStringLiteral("#lineEdit")).attribute(QStringLiteral("placeholder")), name);
    EXPECT_EQ(Script(view, QStringLiteral("document.activeElement.id")), QStringLiteral("lineEdit"));
    EXPECT_EQ(Script(view, QStringLiteral("document.body.getAttribute('dir')")), QStringLiteral("ltr"));
    EXPECT_EQ(Script(view, QStringLiteral("window.verando.currentEngine.name")), name);
    EXPECT_EQ(Script(view, QStringLiteral("window.verando.searchUrl('股 a&b')")),
              QString::fromUtf8(engine->searchUrl(QStringLiteral("股 a&b")).toEncoded()));

    const QImage shot = WidgetTestSupport::ShootWindow(*t.window, "start_page");
    ASSERT_FALSE(shot.isNull());
    // The header's dark blue band behind the white title, where the page says.
    const QImage page = view->grab().toImage();
    const QRect header = frame->findFirstElement(QStringLiteral("#header")).geometry();
    const QColor band = WidgetTestSupport::PixelAt(page, header.left() + 10, header.center().y());
    EXPECT_GT(band.blue(), band.red() + 30);
    EXPECT_LT(band.red(), 80);
    EXPECT_EQ(header.width(), 500);

    const QWebElement button = frame->findFirstElement(QStringLiteral("#searchButton"));
    // Empty: no load starts, the page stays.
    QSignalSpy started(view, &QWebView::loadStarted);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, button.geometry().center());
    QCoreApplication::processEvents();
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(view->url(), START_PAGE);

    Script(view, QStringLiteral("document.getElementById('lineEdit').value = '股 a&b'"));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, button.geometry().center());
    ASSERT_TRUE(BrowserTestSupport::WaitForLoad(view));
    EXPECT_EQ(view->url(), engine->searchUrl(QStringLiteral("股 a&b")));
    EXPECT_EQ(frame->title(), QStringLiteral("结果"));
    EXPECT_GE(TestNginx().waitForAccessLine("GET /scripts/result.html?q=%E8%82%A1%20a%26b ", 5000, 0,
                                            [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }),
              0);
    // The result page is no start page.
    EXPECT_EQ(Script(view, QStringLiteral("typeof window.verando")), QStringLiteral("undefined"));
}

// Answers of our own for two contexts, as a catalogue would give them.
class StartPageTranslator final : public QTranslator
{
public:
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        (void)disambiguation;
        (void)n;
        const QString key = QLatin1String(context) + QLatin1Char('|') + QString::fromUtf8(source);
        if (key == QLatin1String("JavaScriptVerandoObject|Search!"))
            return QStringLiteral("搜索！");
        if (key == QLatin1String("JavaScriptVerandoObject|Verando Start"))
            return QStringLiteral("起始页");
        if (key == QLatin1String("QApplication|QT_LAYOUT_DIRECTION"))
            return QStringLiteral("RTL");
        if (key == QLatin1String("QApplication|Welcome to Verando!"))
            return QStringLiteral("欢迎");
        return QString();
    }
};

// Texts come from the page's own context first, then Qt's; the direction
// entry lays the page out right to left; unknown texts stay as they are.
TEST_F(PageScriptsTest, StartPageTextsComeThroughTheTranslators)
{
    StartPageTranslator translator;
    QCoreApplication::installTranslator(&translator);
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, START_PAGE));
    QWebFrame* frame = view->page()->mainFrame();
    EXPECT_EQ(frame->findFirstElement(QStringLiteral("#headerTitle")).toPlainText(), QStringLiteral("起始页"));
    EXPECT_EQ(Script(view, QStringLiteral("document.getElementById('searchButton').value")), QStringLiteral("搜索！"));
    EXPECT_EQ(frame->title(), QStringLiteral("欢迎"));
    EXPECT_EQ(Script(view, QStringLiteral("document.body.getAttribute('dir')")), QStringLiteral("rtl"));
    EXPECT_EQ(Script(view, QStringLiteral("window.verando.translate('No such text 无')")),
              QStringLiteral("No such text 无"));
    QCoreApplication::removeTranslator(&translator);
}

} // namespace
} // namespace PageScripts_test
