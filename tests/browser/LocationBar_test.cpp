// The location bars of the terminal's window on a real X server, against
// the program's nginx: what a user sees of the address while pages load and
// while typing, Return completion, a typed address loaded, an https page,
// and the private-browsing sign in every tab.

#include <QLineEdit>
#include <QStringList>
#include <QUrl>
#include <QWebView>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "LocationBar.h"
#include "TabWidget.h"
#include "TestSupport.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

using BrowserTestSupport::TerminalWindow;
using BrowserTestSupport::TestNginx;
using WidgetTestSupport::WaitUntil;

namespace {

QUrl LocationPage(const std::string& path)
{
    return QUrl(QString::fromStdString(BrowserTestSupport::TestNginxAddress(path)));
}

// Pages of this file in the program's nginx, each titled in Chinese.
void WriteLocationPages()
{
    static const bool written = [] {
        for (const char* name : {"loc-a", "loc-b", "loc-c"}) {
            TestSupport::WriteFile(TestNginx().www(std::string(name) + ".html"),
                                   std::string("<html><head><meta charset=\"utf-8\"><title>行情页 ") + name +
                                       "</title></head><body><p>" + name + "</p></body></html>");
        }
        return true;
    }();
    (void)written;
}

class LocationBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestNginx().ready) << TestNginx().log();
        WriteLocationPages();
    }

    // A new current web tab that has loaded the page.
    WebView* openTab(const QUrl& url)
    {
        t.tabs->loadUrl(url, TabWidget::NewSelectedTab);
        WebView* view = t.tabs->currentWebView();
        if (view == nullptr || !BrowserTestSupport::WaitForLoad(view))
            ADD_FAILURE() << "no page " << url.toString().toStdString();
        return view;
    }

    TerminalWindow t;
};

} // namespace

TEST_F(LocationBarTest, AddressWhileLoadingTypingAndLeaving)
{
    ASSERT_FALSE(TestSupport::Nginx::echoModule().empty()) << "libnginx-mod-http-echo is not installed";
    const QUrl a = LocationPage("loc-a.html");
    WebView* view = openTab(a);
    ASSERT_NE(view, nullptr);
    LocationBar* bar = t.tabs->currentLineEdit();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->webView(), view);
    EXPECT_EQ(bar->text(), a.toString());
    // The start of the address is what shows.
    EXPECT_EQ(bar->cursorPosition(), 0);

    // Typed text stays when a slow page's address arrives. The text is
    // typed first and the load started after, so the new address reaches a
    // focused bar whatever the machine's speed.
    const QUrl slow = LocationPage("echo-sleep/0.4/slow");
    QSignalSpy urlChanged(view, &QWebView::urlChanged);
    QSignalSpy finished(view, &QWebView::loadFinished);
    QList<bool> focusedAtChange;
    QObject listener;
    QObject::connect(view, &QWebView::urlChanged, &listener, [&] { focusedAtChange << bar->hasFocus(); });
    bar->setFocus();
    ASSERT_TRUE(WaitUntil([bar] { return bar->hasFocus(); }));
    bar->selectAll();
    QTest::keyClicks(bar, QStringLiteral("typed words"));
    ASSERT_TRUE(urlChanged.isEmpty());
    view->loadUrl(slow);
    ASSERT_TRUE(WaitUntil([&] { return !urlChanged.isEmpty() && !finished.isEmpty(); }));
    EXPECT_EQ(urlChanged.first().value(0).toUrl(), slow);
    EXPECT_FALSE(focusedAtChange.contains(false));
    EXPECT_TRUE(finished.first().value(0).toBool());
    EXPECT_EQ(view->title(), QStringLiteral("slow"));
    EXPECT_EQ(bar->text(), QStringLiteral("typed words"));

    // Escape puts the address back, all selected.
    QTest::keyClick(bar, Qt::Key_Escape);
    EXPECT_EQ(bar->text(), slow.toString());
    EXPECT_EQ(bar->selectedText(), slow.toString());

    // Leaving an emptied bar puts the address back too; a typed one stays.
    QTest::keyClick(bar, Qt::Key_Backspace);
    ASSERT_TRUE(bar->text().isEmpty());
    view->setFocus();
    ASSERT_TRUE(WaitUntil([bar] { return !bar->hasFocus(); }));
    EXPECT_EQ(bar->text(), slow.toString());
    EXPECT_EQ(bar->cursorPosition(), 0);
    bar->setFocus();
    ASSERT_TRUE(WaitUntil([bar] { return bar->hasFocus(); }));
    bar->selectAll();
    QTest::keyClicks(bar, QStringLiteral("elsewhere"));
    view->setFocus();
    ASSERT_TRUE(WaitUntil([bar] { return !bar->hasFocus(); }));
    EXPECT_EQ(bar->text(), QStringLiteral("elsewhere"));
}

TEST_F(LocationBarTest, ReturnCompletesBeforeTheLoadAndLoadsTypedAddresses)
{
    WebView* view = openTab(LocationPage("loc-a.html"));
    ASSERT_NE(view, nullptr);
    LocationBar* bar = t.tabs->currentLineEdit();
    // This bar's Return loads nothing here: the table looks at the text
    // that returnPressed finds.
    QObject::disconnect(bar, &QLineEdit::returnPressed, t.tabs, nullptr);
    QStringList seen;
    QObject::connect(bar, &QLineEdit::returnPressed, bar, [&] { seen << bar->text(); });
    struct Row
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* expected;
    };
    const Row rows[] = {
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, "http://word.com"},
        {"Ctrl+Shift+Return", Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, "http://word.org"},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, "http://word.net"},
        {"Return", Qt::Key_Return, Qt::NoModifier, "word"},
        {"Ctrl+Alt+Return", Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, "word"},
        {"Ctrl+keypad Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, "word"},
    };
    bar->setFocus();
    ASSERT_TRUE(WaitUntil([bar] { return bar->hasFocus(); }));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        seen.clear();
        bar->selectAll();
        QTest::keyClicks(bar, QStringLiteral("word"));
        QTest::keyClick(bar, row.key, row.modifiers);
        EXPECT_EQ(seen, QStringList{QString::fromUtf8(row.expected)});
        EXPECT_EQ(bar->text(), QString::fromUtf8(row.expected));
    }

    // In a new tab, an address typed without scheme and Return loads it.
    t.tabs->newTab();
    LocationBar* fresh = t.tabs->currentLineEdit();
    ASSERT_NE(fresh, bar);
    WebView* freshView = t.tabs->currentWebView();
    const std::size_t from = TestNginx().accessLines().size();
    fresh->setFocus();
    ASSERT_TRUE(WaitUntil([fresh] { return fresh->hasFocus(); }));
    QSignalSpy finished(freshView, &QWebView::loadFinished);
    QTest::keyClicks(fresh, QStringLiteral("127.0.0.1:%1/loc-b.html").arg(TestNginx().port));
    QTest::keyClick(fresh, Qt::Key_Return);
    EXPECT_GE(TestNginx().waitForAccessLine("\"GET /loc-b.html ", 10000, from, [] { QCoreApplication::processEvents(); }),
              0);
    ASSERT_TRUE(WaitUntil([&] { return finished.count() > 0; }));
    EXPECT_EQ(freshView->title(), QStringLiteral("行情页 loc-b"));
    EXPECT_EQ(fresh->text(), LocationPage("loc-b.html").toString());
    EXPECT_FALSE(fresh->hasFocus());

    // A password in the address is not shown, nor carried by the icon's drag.
    QUrl withPassword = LocationPage("loc-c.html");
    withPassword.setUserName(QStringLiteral("user"));
    withPassword.setPassword(QStringLiteral("secret"));
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(freshView, withPassword));
    EXPECT_FALSE(fresh->text().contains(QStringLiteral("secret"))) << fresh->text().toStdString();
    EXPECT_TRUE(fresh->text().contains(QStringLiteral("user@127.0.0.1"))) << fresh->text().toStdString();
    std::unique_ptr<QMimeData> drag = fresh->siteIcon()->dragData();
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->text(), QStringLiteral("行情页 loc-c"));
    ASSERT_EQ(drag->urls().size(), 1);
    EXPECT_TRUE(drag->urls().first().password().isEmpty());
}

TEST_F(LocationBarTest, HttpsPageFillsTheFieldPale)
{
    QFile caFile(QString::fromStdString(BrowserTestSupport::TestNginxCaCertificate()));
    ASSERT_TRUE(caFile.open(QIODevice::ReadOnly));
    const QList<QSslCertificate> ca = QSslCertificate::fromData(caFile.readAll(), QSsl::Pem);
    ASSERT_FALSE(ca.isEmpty());
    // Only this test's configuration knows the test CA.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    trusting.setCaCertificates(ca);
    QSslConfiguration::setDefaultConfiguration(trusting);

    QUrl secure(QStringLiteral("https://127.0.0.1/loc-a.html"));
    secure.setPort(TestNginx().httpsPort);
    t.tabs->loadUrl(secure, TabWidget::NewSelectedTab);
    WebView* view = t.tabs->currentWebView();
    QSignalSpy finished(view, &QWebView::loadFinished);
    const bool loaded = WaitUntil([&] { return finished.count() > 0; }) && finished.first().value(0).toBool();
    QSslConfiguration::setDefaultConfiguration(before);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(view->title(), QStringLiteral("行情页 loc-a"));
    LocationBar* bar = t.tabs->currentLineEdit();
    EXPECT_EQ(bar->text(), secure.toString());
    const QImage image = bar->grab().toImage();
    WidgetTestSupport::SaveArtifact(image, "location-bar-https");
    int pale = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            pale += WidgetTestSupport::PixelAt(image, x, y) == QColor(248, 248, 210) ? 1 : 0;
    EXPECT_GT(pale, image.width() * image.height() / 2);

    // An http page in the same bar has the plain field.
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, LocationPage("loc-b.html")));
    bar->repaint();
    EXPECT_FALSE(WidgetTestSupport::HasPixel(bar->grab().toImage(), bar->rect(), QColor(248, 248, 210)));
}

TEST_F(LocationBarTest, PrivacySignInEveryTabUntilClicked)
{
    ASSERT_NE(openTab(LocationPage("loc-a.html")), nullptr);
    ASSERT_NE(openTab(LocationPage("loc-b.html")), nullptr);
    BrowserApplication* app = BrowserApplication::instance();
    app->setPrivateBrowsing(true);
    LocationBar* bar = t.tabs->currentLineEdit();
    ASSERT_TRUE(WaitUntil([bar] { return bar->privacyIndicator()->isVisible(); }));
    const QImage shot = WidgetTestSupport::ShootWindow(*t.window, "location-bar-private");
    ASSERT_FALSE(shot.isNull());
    QStringList hidden;
    for (int i = 0; i < t.tabs->count(); ++i) {
        if (LocationBar* each = t.tabs->lineEdit(i); each != nullptr && !each->privacyIndicator()->isVisibleTo(each))
            hidden << QString::number(i);
    }
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join(QLatin1Char(',')).toStdString();
    // A tab opened while private browsing is on shows the sign from the start.
    t.tabs->newTab();
    EXPECT_TRUE(t.tabs->currentLineEdit()->privacyIndicator()->isVisible());
    // The sign sits inside the field, right of the text and of the clear
    // button: the rightmost of the bar's widgets.
    PrivacyIndicator* sign = bar->privacyIndicator();
    const QRect signRect(sign->mapTo(bar, QPoint(0, 0)), sign->size());
    EXPECT_TRUE(bar->rect().contains(signRect));
    EXPECT_GT(signRect.x(), bar->width() / 2);
    const ClearButton* clear = bar->findChild<ClearButton*>();
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(clear->isVisibleTo(bar));
    EXPECT_LT(clear->mapTo(bar, QPoint(0, 0)).x(), signRect.x());
    EXPECT_FALSE(sign->pixmap(Qt::ReturnByValue).isNull());

    QTest::mouseClick(sign, Qt::LeftButton);
    EXPECT_FALSE(app->privateBrowsing());
    for (int i = 0; i < t.tabs->count(); ++i) {
        SCOPED_TRACE(i);
        if (LocationBar* each = t.tabs->lineEdit(i)) {
            EXPECT_FALSE(each->privacyIndicator()->isVisibleTo(each));
        }
    }
    WidgetTestSupport::ShootWindow(*t.window, "location-bar-public");
}
