// The location bar on the offscreen platform, over a view that loads
// nothing real: Return completion, the progress band and the secure field,
// a view that goes away, drops, and the site icon's drag.

#include <QUrl>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "BrowserApplication.h"
#include "BrowserTestSupport.h"
#include "LocationBar.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

using WidgetTestSupport::PixelAt;

namespace {

// Colour channels within a tolerance.
::testing::AssertionResult ColourNear(const QColor& actual, const QColor& expected, int tolerance = 14)
{
    if (qAbs(actual.red() - expected.red()) <= tolerance && qAbs(actual.green() - expected.green()) <= tolerance
        && qAbs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not near "
                                         << expected.name().toStdString();
}

QColor Blend(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t);
}

// Ends a drag that a faulty bar would start, so the test fails instead of
// waiting in the drag's loop.
void EndAnyDragSoon(QWidget* widget)
{
    QTimer::singleShot(300, widget, [widget] { QTest::mouseRelease(widget, Qt::LeftButton); });
}

struct BarOverView
{
    BarOverView()
    {
        bar.resize(400, 26);
        bar.setWebView(view);
        bar.show();
        if (!QTest::qWaitForWindowExposed(&bar))
            ADD_FAILURE() << "the bar was not shown";
    }
    ~BarOverView() { delete view.data(); }
    QPointer<WebView> view = new WebView(nullptr);
    LocationBar bar;
};

} // namespace

TEST(LocationBarCompletion, ReturnEndingsByModifiers)
{
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    struct Row
    {
        const char* text;
        Qt::KeyboardModifiers modifiers;
        const char* expected;
    };
    const Row rows[] = {
        {"word", ctrl, "http://word.com"},
        {"word", ctrl | shift, "http://word.org"},
        {"word", shift, "http://word.net"},
        {"word", Qt::NoModifier, "word"},
        {"word", ctrl | Qt::AltModifier, "word"},
        // The keypad's Enter carries its own modifier.
        {"word", ctrl | Qt::KeypadModifier, "word"},
        {"  word  ", ctrl, "http://word.com"},
        {"word.com", ctrl, "word.com"},
        {"WORD.COM", ctrl, "WORD.COM"},
        {"word/path?q=1", ctrl, "http://word.com/path?q=1"},
        {"localhost:8080/a", ctrl, "http://localhost.com:8080/a"},
        // A text with a scheme is left alone, http or not.
        {"http://x", ctrl, "http://x"},
        {"HTTP://x", ctrl, "HTTP://x"},
        {"https://x", ctrl, "https://x"},
        {"https://x", shift, "https://x"},
        {"ftp://x", ctrl | shift, "ftp://x"},
        {"javascript:alert(1)", ctrl, "javascript:alert(1)"},
        {"", ctrl, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(LocationBar::completedAddress(QString::fromUtf8(row.text), row.modifiers),
                  QString::fromUtf8(row.expected));
    }
}

TEST(LocationBarPaint, ProgressBandAndSecureField)
{
    BarOverView t;
    LocationBar& bar = t.bar;
    const QColor background = QApplication::palette().color(QPalette::Base);
    const QColor secure(248, 248, 210);
    const QColor band(116, 192, 250);
    const int w = bar.width();
    const int y = bar.height() / 2;
    bar.setText(QString());

    struct Probe
    {
        double at; // share of the width
        double blend; // 0 the band's colour, 1 the background
    };
    struct Row
    {
        const char* name;
        int progress;
        std::vector<Probe> probes;
    };
    const Row rows[] = {
        {"no load", 0, {{0.0, 1}, {0.2, 1}, {0.5, 1}, {0.9, 1}}},
        {"40 percent", 40, {{0.0, 0}, {0.2, 0.5}, {0.41, 1}, {0.6, 1}, {0.9, 1}}},
        {"done", 100, {{0.0, 0}, {0.5, 0.5}, {0.75, 0.75}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        emit t.view->loadProgress(row.progress);
        ASSERT_EQ(t.view->currentProgress(), row.progress);
        QCoreApplication::processEvents();
        const QImage image = bar.grab().toImage();
        WidgetTestSupport::SaveArtifact(image, std::string("location-bar-progress-") + std::to_string(row.progress));
        for (const Probe& p : row.probes) {
            // x = 3: inside the frame, left of the site icon.
            const int x = p.at == 0.0 ? 3 : int(p.at * w);
            SCOPED_TRACE(testing::Message() << "x=" << x);
            const double blend = p.at == 0.0 ? 3.0 / (w * row.progress / 100.0) : p.blend;
            EXPECT_TRUE(ColourNear(PixelAt(image, x, y), Blend(band, background, std::min(1.0, blend))));
        }
    }

    // A load in flight of an https page: the band fades to the pale field;
    // with light text on a dark field the field stays as it is.
    t.view->loadUrl(QUrl(QStringLiteral("https://127.0.0.1:9/secure.html")));
    ASSERT_TRUE(BrowserTestSupport::WaitForLoad(t.view));
    ASSERT_EQ(t.view->url().scheme(), QStringLiteral("https"));
    bar.clear();
    emit t.view->loadProgress(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ColourNear(PixelAt(bar.grab().toImage(), w / 2, y), secure, 2));
    emit t.view->loadProgress(40);
    EXPECT_TRUE(ColourNear(PixelAt(bar.grab().toImage(), int(0.6 * w), y), secure, 2));
    emit t.view->loadProgress(0);
    QPalette light = bar.palette();
    light.setColor(QPalette::Text, Qt::white);
    bar.setPalette(light);
    EXPECT_TRUE(ColourNear(PixelAt(bar.grab().toImage(), w / 2, y), background, 2));
}

TEST(LocationBarView, DestroyedViewLeavesAPlainBar)
{
    BarOverView t;
    LocationBar& bar = t.bar;
    const QColor background = QApplication::palette().color(QPalette::Base);
    t.view->loadUrl(QUrl(QStringLiteral("https://127.0.0.1:9/gone.html")));
    ASSERT_TRUE(BrowserTestSupport::WaitForLoad(t.view));
    bar.clear();
    emit t.view->loadProgress(40);
    QCoreApplication::processEvents();
    const int x = bar.width() / 10;
    const int y = bar.height() / 2;
    ASSERT_FALSE(ColourNear(PixelAt(bar.grab().toImage(), x, y), background, 2));

    // Escape with a view restores the address, selects it and is taken.
    bar.setText(QStringLiteral("typed"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&bar, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_EQ(bar.text(), LocationBar::addressText(t.view->url()));
    EXPECT_EQ(bar.selectedText(), bar.text());

    bar.clear();
    delete t.view.data();
    ASSERT_TRUE(t.view.isNull());
    EXPECT_EQ(bar.webView(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ColourNear(PixelAt(bar.grab().toImage(), x, y), background, 2));
    EXPECT_TRUE(ColourNear(PixelAt(bar.grab().toImage(), bar.width() / 2, y), background, 2));
    EXPECT_EQ(bar.siteIcon()->pixmap(Qt::ReturnByValue).toImage(),
              BrowserApplication::iconForUrl(QUrl()).pixmap(16, 16).toImage());
    EXPECT_EQ(bar.siteIcon()->dragData(), nullptr);

    // Escape now is QLineEdit's, which leaves it to the parent.
    bar.setText(QStringLiteral("typed"));
    QKeyEvent escapeAgain(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&bar, &escapeAgain);
    EXPECT_FALSE(escapeAgain.isAccepted());
    EXPECT_EQ(bar.text(), QStringLiteral("typed"));

    // Focus out of an empty bar without view leaves it empty; no drag starts.
    bar.clear();
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(&bar, &out);
    EXPECT_TRUE(bar.text().isEmpty());
    EndAnyDragSoon(bar.siteIcon());
    QTest::mousePress(bar.siteIcon(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    QMouseEvent move(QEvent::MouseMove, QPointF(15, 15), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar.siteIcon(), &move);
    EXPECT_EQ(bar.siteIcon()->findChild<QDrag*>(), nullptr);
}

TEST(LocationBarDrops, LinksReplaceTheTextOtherTextIsInserted)
{
    BarOverView t;
    LocationBar& bar = t.bar;
    struct Row
    {
        const char* name;
        QList<QUrl> urls;
        const char* text;
        const char* expected;
        bool selected;
    };
    const Row rows[] = {
        {"a link", {QUrl(QStringLiteral("http://127.0.0.1:1/a.html?q=%E4%B8%AD"))}, nullptr,
         "http://127.0.0.1:1/a.html?q=%E4%B8%AD", true},
        {"a link with a password", {QUrl(QStringLiteral("http://user:secret@127.0.0.1:1/p"))}, "x",
         "http://user@127.0.0.1:1/p", true},
        {"the first of two", {QUrl(QStringLiteral("http://127.0.0.1:1/1")), QUrl(QStringLiteral("http://127.0.0.1:1/2"))},
         nullptr, "http://127.0.0.1:1/1", true},
        {"text read as an address", {}, "http://127.0.0.1:1/x y", "http://127.0.0.1:1/x%20y", true},
        // Not an address: inserted where it fell, as QLineEdit does.
        {"broken address text", {}, "http://[x", "keephttp://[x", false},
        // Nothing to drop: the text stays.
        {"empty list and empty text", {}, "", "keep", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bar.setText(QStringLiteral("keep"));
        bar.setCursorPosition(4);
        QMimeData data;
        if (!row.urls.isEmpty())
            data.setUrls(row.urls);
        if (row.text != nullptr)
            data.setText(QString::fromUtf8(row.text));
        // The end of the text, where an insertion lands.
        const QPoint at(bar.width() - 60, bar.height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&bar, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&bar, &drop);
        EXPECT_EQ(bar.text(), QString::fromUtf8(row.expected));
        EXPECT_EQ(!bar.selectedText().isEmpty() && bar.selectedText() == bar.text(), row.selected);
    }
}

TEST(LocationBarIcon, DragCarriesTitleOrAddressWithoutPassword)
{
    BarOverView t;
    LocationBarSiteIcon* icon = t.bar.siteIcon();
    EXPECT_EQ(icon->size(), QSize(16, 16));
    EXPECT_EQ(t.bar.textMargin(LineEdit::Left), 22);
    t.view->loadUrl(QUrl(QStringLiteral("http://user:secret@127.0.0.1:9/page.html")));
    ASSERT_TRUE(BrowserTestSupport::WaitForLoad(t.view));

    std::unique_ptr<QMimeData> data = icon->dragData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls().first(), QUrl(QStringLiteral("http://user@127.0.0.1:9/page.html")));
    EXPECT_FALSE(data->text().contains(QStringLiteral("secret"))) << data->text().toStdString();
    if (t.view->title().isEmpty()) {
        EXPECT_EQ(data->text(), QStringLiteral("http://user@127.0.0.1:9/page.html"));
    }
    EXPECT_FALSE(t.bar.text().contains(QStringLiteral("secret")));

    // Moves that start no drag: too short, another button.
    struct Row
    {
        const char* name;
        Qt::MouseButton press;
        Qt::MouseButtons held;
        QPoint to;
    };
    const int distance = QApplication::startDragDistance();
    const Row rows[] = {
        {"as far as the drag distance", Qt::LeftButton, Qt::LeftButton, QPoint(1 + distance, 1)},
        {"right button", Qt::RightButton, Qt::RightButton, QPoint(1 + distance + 5, 1 + distance)},
        {"left and right held", Qt::LeftButton, Qt::LeftButton | Qt::RightButton, QPoint(1 + distance + 5, 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EndAnyDragSoon(icon);
        QTest::mousePress(icon, row.press, Qt::NoModifier, QPoint(1, 1));
        QMouseEvent move(QEvent::MouseMove, QPointF(row.to), Qt::NoButton, row.held, Qt::NoModifier);
        QApplication::sendEvent(icon, &move);
        QTest::mouseRelease(icon, row.press, Qt::NoModifier, row.to);
        EXPECT_EQ(icon->findChild<QDrag*>(), nullptr);
    }
}

TEST(LocationBarMouse, DoubleClickSelectsAllWithTheLeftButtonOnly)
{
    BarOverView t;
    struct Row
    {
        const char* name;
        Qt::MouseButton button;
        bool all;
    };
    for (const Row& row : {Row{"left", Qt::LeftButton, true}, Row{"right", Qt::RightButton, false}}) {
        SCOPED_TRACE(row.name);
        t.bar.setText(QStringLiteral("http://127.0.0.1:1/some/path words"));
        t.bar.deselect();
        // On the first word, which a plain line edit would select alone.
        QTest::mouseDClick(&t.bar, row.button, Qt::NoModifier, QPoint(t.bar.textMargin(LineEdit::Left) + 8, 13));
        EXPECT_EQ(t.bar.selectedText() == t.bar.text(), row.all) << t.bar.selectedText().toStdString();
    }
}
