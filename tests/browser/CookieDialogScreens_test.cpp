// The cookie list and the cookie exceptions dialog on a real X server, with
// Chinese cookie values and websites in the CJK font: screenshots
// (build/artifacts/cookie_dialog.png, cookie_exceptions_dialog.png) and
// probes of their sizes, rows and columns.

#include <gtest/gtest.h>

#include <memory>

#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>

#include "CookieDialog.h"
#include "CookieExceptionsDialog.h"
#include "CookieJar.h"
#include "CookieTables.h"
#include "EditTableView.h"
#include "WidgetTestSupport.h"

namespace {

QNetworkCookie screenCookie(const QString& domain, const QByteArray& name, const QString& value, bool secure,
                            const QDateTime& expires)
{
    QNetworkCookie cookie(name, value.toUtf8());
    cookie.setDomain(domain);
    cookie.setPath(QStringLiteral("/"));
    cookie.setSecure(secure);
    cookie.setExpirationDate(expires);
    return cookie;
}

// The dialogs' own metrics: their font at 10 points.
QFontMetrics tableMetrics(const QWidget& dialog)
{
    QFont font = dialog.font();
    font.setPointSize(10);
    return QFontMetrics(font);
}

int withXx(const QFontMetrics& metrics, const QString& text)
{
    return metrics.horizontalAdvance(text) + metrics.horizontalAdvance(QStringLiteral("xx"));
}

// The cell as it was drawn on the screen; none when it is not all in view
// (a copy beyond the shot would be black, as dark as text).
QImage shotCell(const QImage& shot, const QWidget& dialog, const QTableView* table, int row, int column)
{
    const QRect cell = table->visualRect(table->model()->index(row, column));
    if (!table->viewport()->rect().contains(cell))
        return QImage();
    const QPoint origin = table->viewport()->mapTo(&dialog, cell.topLeft());
    return shot.copy(QRect(origin, cell.size()));
}

class CookieDialogScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        jar = std::make_unique<CookieJar>(nullptr, home.filePath(QStringLiteral("cookies.ini")));
    }

    QTemporaryDir home;
    std::unique_ptr<CookieJar> jar;
};

} // namespace

// The list at 550 x 370, sorted by website: rows as tall as the 10-point
// font plus a third; the website, name and expiry columns as wide as their
// samples plus "xx", the others as their headers plus "xx"; the Chinese
// values drawn.
TEST_F(CookieDialogScreensTest, TheCookieList)
{
    const QDateTime later = QDateTime::currentDateTime().addDays(20);
    jar->setAllCookies({screenCookie(QStringLiteral("www.example.com.cn"), "user", QStringLiteral("张三"), false, later),
                        screenCookie(QStringLiteral(".quote.example.cn"), "_session_id",
                                     QStringLiteral("上证指数行情"), true, QDateTime()),
                        screenCookie(QStringLiteral("a.example.com.cn"), "lang", QStringLiteral("zh-CN"), false,
                                     later.addDays(40)),
                        screenCookie(QStringLiteral("www.行情.example.cn"), "quote", QStringLiteral("600000"), false,
                                     later.addDays(3))});
    const QString before = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    CookieDialog dialog(jar.get());
    const QString after = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    dialog.cookiesTable->sortByColumn(0, Qt::AscendingOrder);
    const QImage shot = WidgetTestSupport::ShootWindow(dialog, "cookie_dialog");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(dialog.size(), QSize(550, 370));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Cookies"));

    const QFontMetrics metrics = tableMetrics(dialog);
    const EditTableView* table = dialog.cookiesTable;
    EXPECT_EQ(table->rowHeight(0), metrics.height() + metrics.height() / 3);
    EXPECT_FALSE(table->verticalHeader()->isVisible());
    const QString sample = QLatin1String(CookieTables::COOKIE_LIST_SAMPLE_HOST);
    EXPECT_EQ(sample.size(), 22);
    EXPECT_EQ(sample.count(QLatin1Char('.')), 2);
    const QHeaderView* header = table->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), withXx(metrics, sample));
    EXPECT_EQ(header->sectionSize(1), withXx(metrics, QStringLiteral("_session_id")));
    const int expires = header->sectionSize(4);
    EXPECT_TRUE(expires == withXx(metrics, before) || expires == withXx(metrics, after)) << expires;
    for (int column : {2, 3})
        EXPECT_EQ(header->sectionSize(column), header->sectionSizeHint(column) + metrics.horizontalAdvance(QStringLiteral("xx")))
            << column;
    EXPECT_TRUE(header->stretchLastSection());

    // Rows by website: .quote.example.cn, a.example.com.cn,
    // www.example.com.cn, www.行情.example.cn.
    ASSERT_EQ(table->model()->index(3, 0).data().toString(), QStringLiteral("www.行情.example.cn"));
    EXPECT_TRUE(QFontMetrics(CookieTables::cellFont()).inFont(QChar(0x884c))); // 行
    EXPECT_GT(WidgetTestSupport::DarkPixels(shotCell(shot, dialog, table, 3, 0)), 40);
    EXPECT_EQ(table->model()->index(0, 4).data().toString(), QStringLiteral("Session cookie"));
    EXPECT_EQ(table->model()->index(0, 3).data().toString(), QStringLiteral("true"));

    // The contents, scrolled to.
    const QModelIndex name = table->model()->index(2, 5);
    ASSERT_EQ(name.data().toString(), QStringLiteral("张三"));
    dialog.cookiesTable->scrollTo(name);
    const QImage contents = WidgetTestSupport::ShootWindow(dialog, "cookie_dialog_contents");
    EXPECT_GT(WidgetTestSupport::DarkPixels(shotCell(contents, dialog, table, 2, 5)), 40);
    EXPECT_GT(WidgetTestSupport::DarkPixels(shotCell(contents, dialog, table, 0, 5)), 40);
}

// The exceptions at 466 x 446: the rows' height as in the list, the website
// column as wide as its 29-character sample plus "xx", the rule column as
// "Allow For Session" plus "xx", the last column not stretched; a Chinese
// website drawn.
TEST_F(CookieDialogScreensTest, TheExceptionsDialog)
{
    jar->setAllowedCookies({QStringLiteral("行情.example.cn")});
    jar->setBlockedCookies({QStringLiteral("ads.example.com")});
    jar->setAllowForSessionCookies({QStringLiteral(".news.example.cn")});
    CookieExceptionsDialog dialog(jar.get());
    dialog.presetDomain(QStringLiteral("资讯.example.cn"));
    const QImage shot = WidgetTestSupport::ShootWindow(dialog, "cookie_exceptions_dialog");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(dialog.size(), QSize(466, 446));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Cookie Exceptions"));

    const QFontMetrics metrics = tableMetrics(dialog);
    const EditTableView* table = dialog.exceptionTable;
    EXPECT_EQ(table->rowHeight(0), metrics.height() + metrics.height() / 3);
    const QString sample = QLatin1String(CookieTables::EXCEPTIONS_SAMPLE_HOST);
    EXPECT_EQ(sample.size(), 29);
    EXPECT_EQ(sample.count(QLatin1Char('.')), 2);
    const QHeaderView* header = table->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), withXx(metrics, sample));
    EXPECT_EQ(header->sectionSize(1), withXx(metrics, QStringLiteral("Allow For Session")));
    EXPECT_FALSE(header->stretchLastSection());

    ASSERT_EQ(table->model()->index(0, 0).data().toString(), QStringLiteral("行情.example.cn"));
    EXPECT_GT(WidgetTestSupport::DarkPixels(shotCell(shot, dialog, table, 0, 0)), 40);
    EXPECT_TRUE(dialog.blockButton->isEnabled());
}
