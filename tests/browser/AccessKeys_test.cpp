// Access keys of a web view at 800 x 600 on a real X server, against the
// program's nginx: Ctrl alone shows a label over each visible link and form
// control once the 300 ms timer fires (the tests fire it at once), in the
// order of the element kinds; the label's place and colour; a key clicks its
// element and goes no further; what arms nothing; what takes the labels
// away. Screenshot: build/artifacts/access_keys.png.

#include <QStringList>
#include <QUrl>
#include <QWebView>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebElementCollection>
#include <QWebFrame>

#include "BrowserTestNginx.h"
#include "TestSupport.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace AccessKeys_test {
namespace {

using BrowserTestSupport::TestNginx;
using WidgetTestSupport::WaitUntil;

// Chinese texts give the text rule no letter, so the kinds' order alone
// decides: the input names its key, then links, button, label, legend,
// textarea. The hidden, far and wide links lie outside the visible area.
const char MAIN_PAGE[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>访问键</title>\n<style>\n"
    "body { margin: 10px; font: 16px sans-serif; background: #fff; }\n"
    "p { margin: 14px 0; }\n"
    "#box { display: inline-block; width: 240px; height: 80px; background: #fff; border: 1px solid #ccc; }\n"
    "#far { position: absolute; top: 1500px; left: 10px; }\n"
    "#wide { position: absolute; top: 40px; left: 1300px; }\n"
    "</style></head><body>\n<h3>访问键 行情</h3>\n"
    "<p><input id=\"q\" accesskey=\"s\" placeholder=\"代码\"> <label id=\"lab\" for=\"q\">代码</label></p>\n"
    "<p><a id=\"l1\" href=\"/ak-first.html\">上证指数</a> <a id=\"l2\" href=\"/ak-second.html\">深证成指</a>"
    " <a id=\"l3\" href=\"/ak-third.html\">创业板</a></p>\n"
    "<p><a id=\"box\" href=\"/ak-box.html\">方框</a></p>\n"
    "<p><button id=\"b1\">刷新</button></p>\n"
    "<fieldset><legend id=\"leg\">备注</legend><textarea id=\"ta\" rows=\"2\">留言</textarea></fieldset>\n"
    "<a id=\"gone\" href=\"/ak-gone.html\" style=\"display: none\">隐藏</a>\n"
    "<a id=\"far\" href=\"/ak-far.html\">远处</a>\n<a id=\"wide\" href=\"/ak-wide.html\">右边</a>\n"
    "<script>\nvar keys = \"\", clicked = \"\";\n"
    "document.addEventListener(\"keydown\", function (e) {\n"
    "  if (e.keyCode >= 65 && e.keyCode <= 90) keys += String.fromCharCode(e.keyCode); });\n"
    "document.getElementById(\"b1\").addEventListener(\"click\", function () { clicked += \"b1\"; });\n"
    "</script>\n</body></html>\n";
// The pairs stand in the order the keys are given out, so a test passes them through Sorted()
// before comparing with LabelledIds(). The input takes S by its accesskey and the other eight take
// A to H, nine labels in all. The ids gone, far and wide are missing because they must get none.
const char MAIN_LABELS[] = "S:q A:l1 B:l2 C:l3 D:box E:b1 F:lab G:leg H:ta";

void WritePages()
{
    // SetUp() calls this for each test, but the initialiser of a static local runs once per
    // process, so the files are written only the first time.
    static const bool written = [] {
        for (const char* name : {"ak-first", "ak-second", "ak-third", "ak-box"})
            TestSupport::WriteFile(TestNginx().www(std::string(name) + ".html"),
                                   std::string("<html><head><meta charset=\"utf-8\"><title>") + name +
                                       "</title></head><body><p>目标 " + name + "</p></body></html>");
        return true;
    }();
    (void)written;
}

QUrl PageUrl(const std::string& path)
{
    return QUrl(QString::fromStdString(BrowserTestSupport::TestNginxAddress(path)));
}

// Labels that are direct children of the view and visible now. A label that is hidden but not yet
// deleted does not count, and none counts while the view itself is hidden.
QList<QLabel*> ShownLabels(const WebView* view)
{
    QList<QLabel*> shown;
    for (QLabel* label : view->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (label->isVisible())
            shown.append(label);
    return shown;
}

// Fires the running access-key timer now instead of in 300 ms; false when
// it does not run.
bool FireAccessKeyTimer(WebView* view)
{
    // The timer is found by its object name, so renaming that object in the view makes this return
    // false and fails the tests that need labels.
    auto* timer = view->findChild<QTimer*>(QStringLiteral("accessKeyTimer"));
    if (timer == nullptr || !timer->isActive())
        return false;
    // Restarting with 0 ms makes the timer due at once, but it still fires only from the event
    // loop, which WaitUntil() has to turn. A single-shot timer goes inactive when it fires, and
    // that ends the wait.
    timer->start(0);
    return WaitUntil([&] { return !timer->isActive(); });
}

void TapCtrl(WebView* view)
{
    // QKeyEvent counts the Ctrl being pressed among its modifiers, as X does.
    QTest::keyPress(view, Qt::Key_Control);
    // The release matters as much as the press: the application remembers the modifiers of the
    // last key event, and TearDown() expects none.
    QTest::keyRelease(view, Qt::Key_Control);
}

void TapCtrlAndFire(WebView* view)
{
    TapCtrl(view);
    // The expectation records a timer that was not armed but lets the caller go on, so its own
    // comparison of labels also shows in the output.
    EXPECT_TRUE(FireAccessKeyTimer(view));
}

// "K:id ..." in key order: for each shown label its key and the id of the
// element whose centre, less the scroll, is the label's top centre ("?" for
// none); a label text of another form shows whole.
QString LabelledIds(WebView* view)
{
    QWebFrame* frame = view->page()->mainFrame();
    // Element geometry counts from the top left of the document, label positions from that of the
    // view. At scroll (0, 25) an element centred at y 200 has its label at y 175.
    const QPoint scroll = frame->scrollPosition();
    const QWebElementCollection elements = frame->findAllElements(QStringLiteral("[id]"));
    QMap<QString, QString> ids;
    for (QLabel* label : ShownLabels(view)) {
        QString key = label->text();
        // The usual text is 7 characters of opening tags, the key, and 4 of closing tag, 12 in
        // all, which puts the key at index 7: "<qt><b>A</b>" gives "A".
        if (key.size() == 12 && key.startsWith(QLatin1String("<qt><b>")) && key.endsWith(QLatin1String("</b>")))
            key = key.mid(7, 1);
        QString id = QStringLiteral("?");
        for (const QWebElement& element : elements) {
            const QPoint centre = element.geometry().center() - scroll;
            // The match is exact, with no tolerance. Half the width is rounded down here, so a
            // view that placed its labels with another rounding would miss by a pixel and show as
            // "?".
            if (label->x() + label->width() / 2 == centre.x() && label->y() == centre.y()) {
                id = element.attribute(QStringLiteral("id"));
                break;
            }
        }
        // Two labels with the same key join their ids, as in "A:l1+l2", so a key given out twice
        // fails the comparison instead of one label hiding the other.
        ids[key] += ids.contains(key) ? QLatin1Char('+') + id : id;
    }
    QStringList pairs;
    // QMap iterates by key, digits before letters, so the result does not depend on the order in
    // which the labels were made.
    for (auto it = ids.cbegin(); it != ids.cend(); ++it)
        pairs.append(it.key() + QLatin1Char(':') + it.value());
    return pairs.join(QLatin1Char(' '));
}

// The same form, sorted, of "K:id ..." written in any order.
QString Sorted(const QString& pairs)
{
    // The map does the sorting, as in LabelledIds(): "S:q A:l1" comes back as "A:l1 S:q". A key
    // written twice would keep only its last id.
    QMap<QString, QString> ids;
    for (const QString& pair : pairs.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        ids[pair.section(QLatin1Char(':'), 0, 0)] = pair.section(QLatin1Char(':'), 1);
    QStringList sorted;
    for (auto it = ids.cbegin(); it != ids.cend(); ++it)
        sorted.append(it.key() + QLatin1Char(':') + it.value());
    return sorted.join(QLatin1Char(' '));
}

// Reads a global variable of the loaded page as text. MAIN_PAGE declares two for this: keys
// gathers the letters A to Z that reached the document, clicked the presses of its button.
QString PageText(WebView* view, const char* variable)
{
    return view->page()->mainFrame()->evaluateJavaScript(QLatin1String(variable)).toString();
}

// Counts the pixels whose red, green and blue each lie within the tolerance, limits included. The
// three channels are judged separately, so one channel too far off is enough to leave a pixel out.
int CountNear(const QImage& image, const QRect& rect, const QColor& colour, int tolerance)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = WidgetTestSupport::PixelAt(image, x, y);
            if (qAbs(c.red() - colour.red()) <= tolerance && qAbs(c.green() - colour.green()) <= tolerance &&
                qAbs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

// Gives each test a new view that is shown, active and focused, with access keys at their default
// setting. A failed assertion in SetUp() skips the test's body but TearDown() still runs, so
// TearDown() must cope with a view that was never made.
class AccessKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestNginx().ready) << TestNginx().log();
        WritePages();
        // A value left behind by an interrupted run could switch the keys off. It has to go before
        // loadSettings() below reads the settings.
        QSettings().remove(QStringLiteral("WebView/enableAccessKeys"));
        view = std::make_unique<WebView>();
        // The view's own constructor makes these too; twice does no harm.
        QObject::connect(view->page(), SIGNAL(loadStarted()), view.get(), SLOT(hideAccessKeys()));
        QObject::connect(view->page(), SIGNAL(scrollRequested(int, int, QRect)), view.get(), SLOT(hideAccessKeys()));
        view->loadSettings();
        view->resize(800, 600);
        view->show();
        view->activateWindow();
        // Keyboard focus takes effect only in an active window, so the activation is awaited
        // before setFocus(). Without focus the tests about losing it would check nothing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        view->setFocus();
        ASSERT_TRUE(view->hasFocus());
    }
    void TearDown() override
    {
        EXPECT_EQ(QGuiApplication::keyboardModifiers(), Qt::NoModifier) << "a key left down";
        view.reset();
        QSettings().remove(QStringLiteral("WebView/enableAccessKeys"));
    }

    // The main page at nginx's address, so its links go there; only the
    // clicks and loads of the tests reach the server.
    bool loadMain()
    {
        // The spy is in place before the load starts, so a load that finishes quickly is not
        // missed.
        QSignalSpy finished(view.get(), &QWebView::loadFinished);
        view->setHtml(QString::fromUtf8(MAIN_PAGE), PageUrl("ak-main.html"));
        // The first argument of loadFinished is the success flag, so a page that failed to load
        // gives false just as a timeout does.
        return WaitUntil([&] { return !finished.isEmpty(); }) && finished.first().value(0).toBool();
    }
    // Loads a small page around the given body. Unlike loadMain() it reports only that the load
    // ended, not whether it succeeded.
    bool loadHtml(const QString& body)
    {
        QSignalSpy finished(view.get(), &QWebView::loadFinished);
        view->setHtml(QStringLiteral("<html><head><meta charset=\"utf-8\"><style>body { margin: 8px; "
                                     "font: 16px sans-serif; } a { margin: 0 6px; }</style></head><body>") +
                          body + QStringLiteral("</body></html>"),
                      PageUrl(""));
        return WaitUntil([&] { return !finished.isEmpty(); });
    }
    void hideLabels()
    {
        // Calling the slot by name goes through the meta-object, which does not look at C++
        // access. A renamed slot would therefore fail at run time, not when compiling.
        QMetaObject::invokeMethod(view.get(), "hideAccessKeys");
        // Runs pending deletions now, so that no label of the last round is still a child of the
        // view in the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The window has no parent, so the fixture owns it; the tests hand out plain pointers that are
    // good until TearDown().
    std::unique_ptr<WebView> view;
};

TEST_F(AccessKeysTest, CtrlShowsLabelsInTheKindsOrderOverTheirElements)
{
    ASSERT_TRUE(loadMain());
    QTest::keyPress(view.get(), Qt::Key_Control);
    auto* timer = view->findChild<QTimer*>(QStringLiteral("accessKeyTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());
    // This has to be checked before FireAccessKeyTimer(), which overwrites the interval with 0.
    EXPECT_EQ(timer->interval(), 300);
    QTest::keyRelease(view.get(), Qt::Key_Control);
    EXPECT_TRUE(ShownLabels(view.get()).isEmpty()) << "the labels wait for the timer";
    ASSERT_TRUE(FireAccessKeyTimer(view.get()));
    EXPECT_EQ(LabelledIds(view.get()), Sorted(QLatin1String(MAIN_LABELS)));

    const QList<QLabel*> labels = ShownLabels(view.get());
    ASSERT_FALSE(labels.isEmpty());
    QLabel* overBox = nullptr;
    for (QLabel* label : labels) {
        // The comparison includes the alpha of 175, so an opaque label of the same yellow fails.
        EXPECT_EQ(label->palette().color(QPalette::Window).rgba(), qRgba(255, 255, 127, 175)) << label->text().toStdString();
        EXPECT_TRUE(label->autoFillBackground());
        EXPECT_EQ(label->frameStyle(), QFrame::Box | QFrame::Plain);
        // D belongs to the element box, as MAIN_LABELS says. Its plain white area is what makes
        // the blended colour below predictable.
        if (label->text() == QLatin1String("<qt><b>D</b>"))
            overBox = label;
    }
    QCoreApplication::processEvents();
    const QImage shot = view->grab().toImage();
    EXPECT_FALSE(WidgetTestSupport::SaveArtifact(shot, "access_keys").empty());
    // The label over the white box: lightened yellow, 175 of 255 over white.
    ASSERT_NE(overBox, nullptr);
    // Leaves out the one-pixel frame, whose line is not in the background colour.
    const QRect inside = overBox->geometry().adjusted(1, 1, -1, -1);
    // Over white, blue becomes (127 * 175 + 255 * 80) / 255, about 167, while red and green stay
    // 255. A third of the area is enough because the letter covers some of it.
    EXPECT_GT(CountNear(shot, inside, QColor(255, 255, 167), 2), inside.width() * inside.height() / 3);
    // The unblended yellow would mean that the label was painted without its transparency.
    EXPECT_EQ(CountNear(shot, inside, QColor(255, 255, 127), 2), 0);

    // Placed again over a scrolled page, each sits at its element's centre
    // less the scroll.
    hideLabels();
    // The link at 1500 px makes the page tall enough to scroll, and 25 px is little enough to keep
    // the same nine elements in view, so the expected list stays the same.
    view->page()->mainFrame()->setScrollPosition(QPoint(0, 25));
    QCoreApplication::processEvents();
    // A page too short to scroll would be held at 0, and the comparison below would then pass
    // without testing the scroll.
    ASSERT_EQ(view->page()->mainFrame()->scrollPosition(), QPoint(0, 25));
    TapCtrlAndFire(view.get());
    EXPECT_EQ(LabelledIds(view.get()), Sorted(QLatin1String(MAIN_LABELS)));
}

// Links with the ids n0, n1 and so on. Their Chinese text offers no key, so each takes the next
// one left in the pool.
QString ManyLinks(int count)
{
    QString body;
    for (int i = 0; i < count; ++i)
        body += QStringLiteral("<a id=\"n%1\" href=\"#\">链</a>").arg(i);
    return body;
}

// The expected pairs for ManyLinks(): the pool runs from A to Z and then 0 to 9, so 3 gives "A:n0
// B:n1 C:n2". The argument must not exceed 36, the length of the pool.
QString ManyLinksLabels(int labelled)
{
    const QString keys = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QStringList pairs;
    for (int i = 0; i < labelled; ++i)
        pairs.append(keys.at(i) + QStringLiteral(":n%1").arg(i));
    return pairs.join(QLatin1Char(' '));
}

TEST_F(AccessKeysTest, WhichElementGetsWhichKey)
{
    struct Row
    {
        const char* name;
        QString body;
        // A null point, which is also (0, 0), leaves the page at its top.
        QPoint scroll;
        QString labels;
    };
    // In the text row "apple" takes A, "avocado" finds A gone and takes V, and "aa" has no free
    // character and gets B, the first key left. The link "edge" spans 560 to 620 px in a view 600
    // px high and is still labelled, since its top-left corner shows. Scrolled to (300, 1000),
    // only "mid" at (400, 1100) is inside: "top" lies above the area and "side" to its left.
    const std::vector<Row> rows = {
        {"kinds in their order, document order within a kind",
         QStringLiteral("<textarea id=\"t\">文</textarea><fieldset><legend id=\"lg\">例</legend></fieldset>"
                        "<label id=\"lb\">标</label><button id=\"b\">钮</button><a id=\"a2\" href=\"#\">二</a>"
                        "<input id=\"i\"><a id=\"a1\" href=\"#\">一</a>"),
         {}, QStringLiteral("A:i B:a2 C:a1 D:b E:lb F:lg G:t")},
        {"\"x y\" with X taken gives Y",
         QStringLiteral("<a id=\"t\" accesskey=\"x y\" href=\"#\">一</a> <input id=\"i\" accesskey=\"x\">"), {},
         QStringLiteral("X:i Y:t")},
        {"\"x y\" with X free gives X", QStringLiteral("<a id=\"t\" accesskey=\"x y\" href=\"#\">一</a>"), {},
         QStringLiteral("X:t")},
        {"\"xy\" with X taken falls to its text",
         QStringLiteral("<input id=\"i\" accesskey=\"x\"> <a id=\"t\" accesskey=\"xy\" href=\"#\">zebra</a>"), {},
         QStringLiteral("X:i Z:t")},
        {"a digit key, and one outside the pool",
         QStringLiteral("<a id=\"d\" accesskey=\"7\" href=\"#\">一</a> <a id=\"n\" accesskey=\"!\" href=\"#\">二</a>"),
         {}, QStringLiteral("7:d A:n")},
        {"named keys before text, whatever the document order",
         QStringLiteral("<a id=\"t\" href=\"#\">apple</a> <a id=\"k\" accesskey=\"a\" href=\"#\">一</a>"), {},
         QStringLiteral("A:k P:t")},
        {"text: its first character still free, else the first key left",
         QStringLiteral("<a id=\"a1\" href=\"#\">apple</a> <a id=\"a2\" href=\"#\">avocado</a>"
                        " <a id=\"a3\" href=\"#\">aa</a>"),
         {}, QStringLiteral("A:a1 V:a2 B:a3")},
        {"40 links get 36 labels", ManyLinks(40), {}, ManyLinksLabels(36)},
        {"only elements whose top-left corner is visible and whose size is not empty",
         QStringLiteral("<a id=\"in\" href=\"#\">里</a>"
                        "<a id=\"low\" href=\"#\" style=\"position: absolute; top: 700px; left: 10px\">下</a>"
                        "<a id=\"right\" href=\"#\" style=\"position: absolute; top: 10px; left: 900px\">右</a>"
                        "<a id=\"edge\" href=\"#\" style=\"position: absolute; top: 560px; left: 10px; "
                        "display: block; height: 60px\">边</a>"
                        "<a id=\"none\" href=\"#\" style=\"display: none\">无</a><a id=\"empty\" href=\"#\"></a>"),
         {}, QStringLiteral("A:in B:edge")},
        {"the visible area moves with the scroll",
         QStringLiteral("<div style=\"position: relative; width: 2000px; height: 3000px\">"
                        "<a id=\"top\" href=\"#\" style=\"position: absolute; top: 100px; left: 400px\">上</a>"
                        "<a id=\"side\" href=\"#\" style=\"position: absolute; top: 1100px; left: 100px\">左</a>"
                        "<a id=\"mid\" href=\"#\" style=\"position: absolute; top: 1100px; left: 400px\">中</a>"
                        "</div>"),
         QPoint(300, 1000), QStringLiteral("A:mid")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(loadHtml(row.body));
        if (!row.scroll.isNull()) {
            view->page()->mainFrame()->setScrollPosition(row.scroll);
            QCoreApplication::processEvents();
            // Makes sure that the page was big enough to reach the position, since a scroll beyond
            // the end is cut short.
            ASSERT_EQ(view->page()->mainFrame()->scrollPosition(), row.scroll);
        }
        TapCtrlAndFire(view.get());
        EXPECT_EQ(LabelledIds(view.get()), Sorted(row.labels));
        // A Ctrl tap over shown labels hides them instead of placing new ones, so the next row
        // must start without any.
        hideLabels();
    }
}

TEST_F(AccessKeysTest, AKeyClicksItsElementAndGoesNoFurther)
{
    // A row either names a request, and then only the load is checked, or leaves it null, and then
    // the page is asked what it saw.
    struct Row
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* script;     // run on the page once the labels show
        const char* request;    // the load the click starts, or none
        const char* clicked;    // else what the page saw clicked
        const char* pageKeys;   // and which keys reached it
    };
    // The space that ends each request pattern closes the address in the log line, so "?a" cannot
    // match a longer query. In the last row the label B still shows although its link is gone; the
    // key then counts as unused and reaches the page.
    const std::vector<Row> rows = {
        // A query of each row's own, so no cache answers in nginx's place.
        {"a clicks the first link", Qt::Key_A, Qt::NoModifier, "document.getElementById(\"l1\").search = \"?a\";",
         "\"GET /ak-first.html?a ", "", ""},
        {"Shift+A clicks it too", Qt::Key_A, Qt::ShiftModifier,
         "document.getElementById(\"l1\").search = \"?shift\";", "\"GET /ak-first.html?shift ", "", ""},
        {"e clicks the button, the page sees no key", Qt::Key_E, Qt::NoModifier, "", nullptr, "b1", ""},
        {"a key without a label goes on to the page", Qt::Key_Z, Qt::NoModifier, "", nullptr, "", "Z"},
        {"the key of an element the script took away clicks nothing", Qt::Key_B, Qt::NoModifier,
         "var l2 = document.getElementById(\"l2\"); l2.parentNode.removeChild(l2);", nullptr, "", "B"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(loadMain());
        TapCtrlAndFire(view.get());
        ASSERT_EQ(ShownLabels(view.get()).size(), 9);
        // The script runs after the labels are placed, so it changes the page beneath them.
        // Setting search on a link changes the address its click will load.
        view->page()->mainFrame()->evaluateJavaScript(QLatin1String(row.script));
        // The search starts after the lines already logged, so a request of an earlier row cannot
        // satisfy this one.
        const std::size_t from = TestNginx().accessLines().size();
        // Both spies are made after loadMain() has finished, so they see only what the key sets
        // off.
        QSignalSpy started(view.get(), &QWebView::loadStarted);
        QSignalSpy finished(view.get(), &QWebView::loadFinished);
        QTest::keyClick(view.get(), row.key, row.modifiers);
        // This holds for all rows: a key without a label takes the labels away too.
        EXPECT_TRUE(ShownLabels(view.get()).isEmpty());
        if (row.request != nullptr) {
            // The view loads in this same thread, so the callback must keep the event loop turning
            // during the wait or the request might never leave.
            EXPECT_GE(TestNginx().waitForAccessLine(row.request, 10000, from,
                                                    [] { QCoreApplication::processEvents(); }),
                      0);
            // Letting this load end keeps its loadFinished from being taken for that of the next
            // row's loadMain().
            EXPECT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }));
            // The click has replaced the page, and with it the variables read below.
            continue;
        }
        // Gives a load that was started by mistake the chance to show before the spy is read.
        QCoreApplication::processEvents();
        EXPECT_TRUE(started.isEmpty());
        EXPECT_EQ(PageText(view.get(), "clicked"), QLatin1String(row.clicked));
        EXPECT_EQ(PageText(view.get(), "keys"), QLatin1String(row.pageKeys));
    }
}

TEST_F(AccessKeysTest, WhatShowsAndWhatArmsNothing)
{
    // The action sends the keys, and labels is how many must show after the timer has been given
    // its chance to fire.
    struct Row
    {
        const char* name;
        std::function<void(WebView*)> keys;
        int labels;
    };
    const std::vector<Row> rows = {
        {"a Ctrl tap shows them", [](WebView* v) { TapCtrl(v); }, 9},
        {"a second tap hides them", [](WebView* v) {
             // Here the timer fires between the two taps, so the second one meets shown labels.
             // The count of 0 also proves that it did not arm the timer again, since the loop
             // tries to fire it once more.
             TapCtrlAndFire(v);
             TapCtrl(v);
         }, 0},
        {"Ctrl+C", [](WebView* v) { QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier); }, 0},
        {"Ctrl with Shift", [](WebView* v) { QTest::keyClick(v, Qt::Key_Shift, Qt::ControlModifier); }, 0},
        {"a key let go while Ctrl is down", [](WebView* v) {
             // X goes down first and comes up while Ctrl is held, so its release is the only other
             // key event within the Ctrl press.
             QTest::keyPress(v, Qt::Key_X);
             QTest::keyPress(v, Qt::Key_Control);
             QTest::keyRelease(v, Qt::Key_X);
             QTest::keyRelease(v, Qt::Key_Control);
         }, 0},
        {"the focus lost after the tap", [](WebView* v) {
             TapCtrl(v);
             v->clearFocus();
         }, 0},
        {"switched off in the settings", [](WebView* v) {
             QSettings().setValue(QStringLiteral("WebView/enableAccessKeys"), false);
             v->loadSettings();
             TapCtrl(v);
         }, 0},
    };
    ASSERT_TRUE(loadMain());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.keys(view.get());
        // The result is ignored on purpose: in the rows that arm nothing there is no running timer
        // and false is right. The number of labels decides.
        FireAccessKeyTimer(view.get());
        EXPECT_EQ(ShownLabels(view.get()).size(), row.labels);
        hideLabels();
        // All rows share one loaded page and one view, so the focus, the setting and the view's
        // copy of it are put back for the next row.
        view->setFocus();
        QSettings().remove(QStringLiteral("WebView/enableAccessKeys"));
        view->loadSettings();
    }
}

TEST_F(AccessKeysTest, WhatTakesTheLabelsAway)
{
    struct Row
    {
        const char* name;
        std::function<void(WebView*)> action;
        // Set when the action starts a load, which must then be waited for before the next row.
        bool loads;
    };
    const std::vector<Row> rows = {
        {"a scroll", [](WebView* v) { v->page()->mainFrame()->setScrollPosition(QPoint(0, 60)); }, false},
        {"a load", [](WebView* v) { v->loadUrl(PageUrl("ak-second.html")); }, true},
        {"switching them off", [](WebView* v) {
             QSettings().setValue(QStringLiteral("WebView/enableAccessKeys"), false);
             v->loadSettings();
         }, false},
        {"the focus lost while Ctrl is down", [](WebView* v) {
             QTest::keyPress(v, Qt::Key_Control);
             v->clearFocus();
             // The application keeps the modifiers of the last key event:
             // a Ctrl left down would open the next tests' links in tabs.
             QTest::keyRelease(v, Qt::Key_Control);
         }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Loaded afresh for each row, because an action may have scrolled the page or left it.
        ASSERT_TRUE(loadMain());
        TapCtrlAndFire(view.get());
        ASSERT_EQ(ShownLabels(view.get()).size(), 9);
        QSignalSpy finished(view.get(), &QWebView::loadFinished);
        row.action(view.get());
        EXPECT_TRUE(WaitUntil([&] { return ShownLabels(view.get()).isEmpty(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The search finds hidden labels as well, so the labels must have been deleted, not merely
        // hidden.
        EXPECT_TRUE(view->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
        if (row.loads) {
            EXPECT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }));
        }
        view->setFocus();
        QSettings().remove(QStringLiteral("WebView/enableAccessKeys"));
        view->loadSettings();
    }
}

} // namespace
} // namespace AccessKeys_test
