// Under Xvfb: the windows of this library drawn by a real X server, saved to
// build/artifacts/ to be looked at, with probes of their colours. The windows
// ask for SimSun, as the terminal does, which the install script's alias
// serves with a CJK font.

#include <gtest/gtest.h>

#include <string_view>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTextEdit>

#include "CodePage.h"
#include "DVADLog.h"
#include "DVDomainSelDia.h"
#include "DVDownloadProcessDialog.h"
#include "DVReconnectDia.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

namespace ViewsBaseScreens_test {

namespace {

using WidgetTestSupport::HasPixel;
using WidgetTestSupport::PixelAt;
using WidgetTestSupport::SaveArtifact;

class ScreensTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QApplication::setFont(QFont(QStringLiteral("SimSun"), 10)); }

    // The window as the X server shows it.
    static QImage shoot(QWidget& window, const std::string& name)
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Let the first paint reach the server.
        QTest::qWait(200);
        const QImage image = window.screen()->grabWindow(window.winId()).toImage();
        SaveArtifact(image, name);
        return image;
    }
};

TEST_F(ScreensTest, ThePlatformIsARealXServerWithTheCJKFont)
{
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The repository's alias serves SimSun with the half-width face.
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), WidgetTestSupport::SimSunFace());
}

TEST_F(ScreensTest, LogPageWithChineseLines)
{
    DVADLog page(nullptr);
    page.setWindowTitle(QString::fromUtf8("日志"));
    page.resize(640, 320);
    for (std::wstring_view line : {std::wstring_view(L"上证指数 3050.12 深证成指 10234.56"),
                                   std::wstring_view(L"客户端 DVLink 已连接，请求行情 600000 浦发银行"),
                                   std::wstring_view(L"Relay channel opened")}) {
        Logger::WriteStatement(page.LogStream(), "Screens", Logger::LOG_INFO, line);
    }
    const QImage image = shoot(page, "log_page");
    ASSERT_FALSE(image.isNull());

    const QTextEdit* view = page.TextView();
    const QRect viewport(view->viewport()->mapTo(&page, QPoint(0, 0)), view->viewport()->size());
    // Paper: the lower right of the view, below the three lines.
    EXPECT_EQ(PixelAt(image, viewport.right() - 5, viewport.bottom() - 5), QColor(255, 255, 255));
    // Ink: the cores of the glyphs of the first line are pure black.
    const QRect firstLine(viewport.left(), viewport.top(), viewport.width(), 24);
    EXPECT_TRUE(HasPixel(image, firstLine, QColor(0, 0, 0)));

    // The page itself, where the view does not cover it.
    page.TextView()->hide();
    const QImage bare = shoot(page, "log_page_background");
    EXPECT_EQ(PixelAt(bare, bare.width() / 2, bare.height() / 2), QColor(230, 230, 230));
}

TEST_F(ScreensTest, DomainDialogFromTheConfigurationFile)
{
    GlobalConfigHolder holder;
    ASSERT_TRUE(holder.LoadConfigFile(CodePage::UTF8ToWide(TestSupport::FixturePath("config/domains_gbk.cf"))));
    QStringList names;
    for (const std::string& domain : holder.GetDomainList())
        names << StrToQStr(domain);
    DVDomainSelDia dialog(names, nullptr);
    dialog.resize(300, 180);
    const QImage image = shoot(dialog, "domain_dialog");
    EXPECT_FALSE(image.isNull());
}

TEST_F(ScreensTest, ReconnectDialogCounting)
{
    DVReconnectDia dialog(nullptr);
    dialog.show();
    for (int i = 0; i < 12; ++i)
        dialog.TimeCount_SLOT();
    EXPECT_EQ(dialog.Count(), 47);
    const QImage image = shoot(dialog, "reconnect_dialog");
    EXPECT_FALSE(image.isNull());
    dialog.Cancel_SLOT();
}

TEST_F(ScreensTest, DownloadDialogHalfWay)
{
    DVDownloadProcessDialog dialog(1000, 100, 0, nullptr);
    dialog.show();
    for (ulong day = 1; day <= 37; ++day)
        dialog.EmitIncrease(20240100 + day, 20240131);
    const QImage image = shoot(dialog, "download_dialog");
    EXPECT_EQ(image.size(), QSize(210, 80));
    dialog.EmitDownloadFinish(0);
}

} // namespace

} // namespace ViewsBaseScreens_test
