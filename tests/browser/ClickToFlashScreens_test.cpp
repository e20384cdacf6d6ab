// Click-to-flash over real pages from the program's nginx, through the test
// seam that lists the plug-in (no Flash is installed here, and the engine
// asks a factory only for a type someone announces): a page with three
// Flash embeds, one in an inner frame, shows three placeholders; a click
// swaps exactly that element, "Load All" every one, the frame's too; a
// whitelisted host and the switch off give none; the whitelist dialog.
// Screenshots: build/artifacts/click_to_flash.png and
// click_to_flash_whitelist.png.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QWebFrame>
#include <QWebSettings>

#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "ClickToFlash.h"
#include "TabWidget.h"
#include "TestSupport.h"
#include "WebPage.h"
#include "WebPluginFactory.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace ClickToFlashScreens_test {
namespace {

using BrowserTestSupport::TestNginx;
using WidgetTestSupport::WaitUntil;

std::string Embed(const std::string& id, const std::string& source)
{
    return "<embed id=\"" + id + "\" type=\"application/x-shockwave-flash\" src=\"" + source +
           "\" width=\"172\" height=\"114\">";
}

// The outer page's embeds come from 127.0.0.1 and from "localhost", the
// inner frame's from 127.0.0.1.
void WriteServerFiles()
{
    static const bool written = [] {
        const std::string port = std::to_string(TestNginx().port);
        std::filesystem::create_directories(TestNginx().www("flash"));
        TestSupport::WriteFile(TestNginx().www("flash/inner.html"),
                               "<html><body>" + Embed("inner", "/flash/inner.swf") + "</body></html>\n");
        TestSupport::WriteFile(
            TestNginx().www("flash/page.html"),
            "<html><head><title>flash</title></head><body style=\"margin:8px\">" + Embed("first", "/flash/first.swf") +
                Embed("local", "http://localhost:" + port + "/flash/local.swf") +
                "<iframe src=\"/flash/inner.html\" width=\"220\" height=\"160\"></iframe></body></html>\n");
        return true;
    }();
    (void)written;
}

QString Address(const std::string& path)
{
    return QString::fromStdString(BrowserTestSupport::TestNginxAddress(path));
}

QList<ClickToFlash*> Placeholders(WebView* view)
{
    QList<ClickToFlash*> shown;
    for (ClickToFlash* placeholder : view->findChildren<ClickToFlash*>()) {
        if (!placeholder->isHidden())
            shown << placeholder;
    }
    return shown;
}

ClickToFlash* PlaceholderOf(WebView* view, const QString& file)
{
    for (ClickToFlash* placeholder : Placeholders(view)) {
        if (placeholder->pluginUrl().path() == QStringLiteral("/flash/") + file)
            return placeholder;
    }
    return nullptr;
}

// The type attribute of each embed, "<id>=<type>", the inner frame's last.
QStringList Types(WebView* view)
{
    QStringList types;
    QList<QWebFrame*> frames{view->page()->mainFrame()};
    while (!frames.isEmpty()) {
        QWebFrame* frame = frames.takeFirst();
        for (const QWebElement& element : frame->findAllElements(QStringLiteral("embed")))
            types << element.attribute(QStringLiteral("id")) + QLatin1Char('=') + element.attribute(QStringLiteral("type"));
        frames += frame->childFrames();
    }
    return types;
}

class ClickToFlashScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestNginx().ready) << TestNginx().log();
        WriteServerFiles();
        QWebSettings::globalSettings()->setAttribute(QWebSettings::PluginsEnabled, true);
        WebPluginFactory::setListUnlistedForTests(true);
        setClickToFlash(true, {});
    }
    void TearDown() override
    {
        QSettings settings;
        settings.remove(QStringLiteral("webplugin"));
        settings.remove(QStringLiteral("websettings/enableClickToFlash"));
        WebPluginFactory::setListUnlistedForTests(false);
        WebPage::webPluginFactory()->refreshPlugins();
        QWebSettings::globalSettings()->setAttribute(QWebSettings::PluginsEnabled, false);
    }

    // As the settings dialog does: store, then refresh the factory.
    static void setClickToFlash(bool on, const QStringList& whitelist)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("websettings/enableClickToFlash"), on);
        settings.setValue(QStringLiteral("webplugin/clicktoflash/whitelist"), whitelist);
        settings.sync();
        WebPage::webPluginFactory()->refreshPlugins();
    }
};

const QString FLASH = QStringLiteral("application/x-shockwave-flash");
const QString SWAPPED = QStringLiteral("application/futuresplash");

TEST_F(ClickToFlashScreensTest, ThreePlaceholdersOneClickSwapsItsElementLoadAllTheRest)
{
    BrowserTestSupport::TerminalWindow terminal;
    WebView* view = terminal.tabs->makeNewTab(true);
    EXPECT_TRUE(WebPage::webPluginFactory()->plugins().size() == 1);
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, QUrl(Address("flash/page.html?three"))));
    // A layout makes the engine ask for the objects at once, which the
    // checks for none below rely on.
    view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.body.offsetHeight"));
    ASSERT_EQ(Placeholders(view).size(), 3);
    for (ClickToFlash* placeholder : Placeholders(view)) {
        EXPECT_EQ(placeholder->size(), QSize(172, 114)) << placeholder->toolTip().toStdString();
        EXPECT_TRUE(placeholder->loadFlashButton->isVisible());
    }
    EXPECT_EQ(Types(view), (QStringList{QStringLiteral("first=") + FLASH, QStringLiteral("local=") + FLASH,
                                        QStringLiteral("inner=") + FLASH}));
    const QImage shot = WidgetTestSupport::ShootWindow(*terminal.window, "click_to_flash");
    ASSERT_FALSE(shot.isNull());
    // Each button's text is on the screen.
    for (ClickToFlash* placeholder : Placeholders(view)) {
        QPushButton* button = placeholder->loadFlashButton;
        const QRect onScreen(button->mapTo(terminal.window, QPoint(0, 0)), button->size());
        EXPECT_GT(WidgetTestSupport::DarkPixels(shot.copy(onScreen)), 20) << placeholder->toolTip().toStdString();
    }

    // The button of the inner frame's placeholder swaps only that element.
    ClickToFlash* inner = PlaceholderOf(view, QStringLiteral("inner.swf"));
    ASSERT_NE(inner, nullptr);
    inner->loadFlashButton->click();
    EXPECT_EQ(Types(view), (QStringList{QStringLiteral("first=") + FLASH, QStringLiteral("local=") + FLASH,
                                        QStringLiteral("inner=") + SWAPPED}));
    ASSERT_TRUE(WaitUntil([&] { return Placeholders(view).size() == 2; })) << Placeholders(view).size();
    EXPECT_EQ(PlaceholderOf(view, QStringLiteral("inner.swf")), nullptr);
    // The copy's type is served by no plug-in of ours: it gets none.
    EXPECT_TRUE(view->findChildren<ClickToFlash*>().size() <= 3);

    // "Load All" from one placeholder: every Flash element of the page.
    ClickToFlash* first = PlaceholderOf(view, QStringLiteral("first.swf"));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(first, "loadAll"));
    EXPECT_EQ(Types(view), (QStringList{QStringLiteral("first=") + SWAPPED, QStringLiteral("local=") + SWAPPED,
                                        QStringLiteral("inner=") + SWAPPED}));
    ASSERT_TRUE(WaitUntil([&] { return Placeholders(view).isEmpty(); })) << Placeholders(view).size();
}

TEST_F(ClickToFlashScreensTest, WhitelistedHostAndTheSwitchOffGetNone)
{
    BrowserTestSupport::TerminalWindow terminal;
    WebView* view = terminal.tabs->makeNewTab(true);
    // 127.0.0.1 listed (typed as a user might): only the "localhost" embed
    // waits, so the engine did ask the factory for each.
    setClickToFlash(true, {QStringLiteral(" 127.0.0.1 ")});
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, QUrl(Address("flash/page.html?listed"))));
    ASSERT_TRUE(WaitUntil([&] { return !Placeholders(view).isEmpty(); }));
    ASSERT_EQ(Placeholders(view).size(), 1);
    EXPECT_EQ(Placeholders(view)[0]->pluginUrl().host(), QStringLiteral("localhost"));

    // A whitelist change reaches only objects made later: the placeholder
    // stays until the page is loaded again.
    ClickToFlashPlugin plugin;
    plugin.addToWhitelist(QStringLiteral("LOCALHOST"));
    EXPECT_EQ(Placeholders(view).size(), 1);
    WebPage::webPluginFactory()->refreshPlugins();
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, QUrl(Address("flash/page.html?both-listed"))));
    view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.body.offsetHeight"));
    EXPECT_TRUE(Placeholders(view).isEmpty());

    setClickToFlash(false, {});
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, QUrl(Address("flash/page.html?off"))));
    view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.body.offsetHeight"));
    EXPECT_TRUE(Placeholders(view).isEmpty());
    EXPECT_EQ(Types(view).size(), 3);
}

// The whitelist dialog as the user sees it: its label and the hosts.
TEST_F(ClickToFlashScreensTest, WhitelistDialogShowsItsHosts)
{
    ClickToFlashSettings dialog({QStringLiteral("example.com"), QStringLiteral("行情.example.cn")});
    const QImage shot = WidgetTestSupport::ShootWindow(dialog, "click_to_flash_whitelist");
    ASSERT_FALSE(shot.isNull());
    for (int row = 0; row < 2; ++row) {
        const QRect cell = dialog.whitelist->visualRect(dialog.whitelist->model()->index(row, 0));
        const QPoint origin = dialog.whitelist->viewport()->mapTo(&dialog, cell.topLeft());
        EXPECT_GT(WidgetTestSupport::DarkPixels(shot.copy(QRect(origin, cell.size()))), 20) << row;
    }
    const QRect label(dialog.label->mapTo(&dialog, QPoint(0, 0)), dialog.label->size());
    EXPECT_GT(WidgetTestSupport::DarkPixels(shot.copy(label)), 20);
}

} // namespace
} // namespace ClickToFlashScreens_test
