// The cookie jar live through QtWebKit and the shared network access
// manager, with the program's nginx as the HTTP proxy of three hosts (one
// server block each, so no name leaves the machine): which cookies each host
// gets back, none of a public suffix, and what a restart of the jar keeps.

#include <gtest/gtest.h>

#include <QNetworkCookie>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "CookieJar.h"
#include "NetworkAccessManager.h"
#include "SettingsTestStore.h"
#include "WebView.h"

namespace CookieJarLive_test {
namespace {

using BrowserTestSupport::TestNginx;

// The cookie names the echo page's title shows, sorted; "?" when the page
// did not load.
QString echoedNames(WebView& view, const char* host)
{
    const QUrl echo(QStringLiteral("http://%1/cookies/echo").arg(QLatin1String(host)));
    if (!BrowserTestSupport::LoadAndWait(&view, echo))
        return QStringLiteral("?");
    const QString title = view.title();
    if (!title.startsWith(QLatin1String("cookie=")))
        return QStringLiteral("?") + title;
    QStringList names;
    for (const QString& pair : title.mid(7).split(QStringLiteral("; "), Qt::SkipEmptyParts))
        names << pair.section(QLatin1Char('='), 0, 0);
    names.sort();
    return names.join(QLatin1Char(' '));
}

TEST(CookieJarLive, EachHostGetsItsOwnAndItsSitesCookiesAndARestartKeepsThePersistentOnes)
{
    SettingsTestStore::Store store;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("cookies.ini"));
    ASSERT_GT(TestNginx().port, 0);
    {
        QSettings settings;
        settings.setValue(QStringLiteral("proxy/enabled"), true);
        settings.setValue(QStringLiteral("proxy/type"), 1);
        settings.setValue(QStringLiteral("proxy/hostName"), QStringLiteral("127.0.0.1"));
        settings.setValue(QStringLiteral("proxy/port"), TestNginx().port);
        settings.setValue(QStringLiteral("network/cacheEnabled"), false);
    }
    NetworkAccessManager* shared = BrowserApplication::sharedNetworkAccessManager();
    shared->loadSettings();
    shared->setCookieJar(new CookieJar(nullptr, file));

    WebView view;
    for (const char* host : {"www.example.com.cn", "b.example2.com.cn"}) {
        SCOPED_TRACE(host);
        ASSERT_TRUE(BrowserTestSupport::LoadAndWait(
            &view, QUrl(QStringLiteral("http://%1/cookies/set").arg(QLatin1String(host)))));
        ASSERT_EQ(view.title(), QStringLiteral("set")) << TestNginx().log();
    }
    struct Echo
    {
        const char* host;
        QString now;
        QString afterRestart;
    };
    const std::vector<Echo> echoes = {
        {"www.example.com.cn", QStringLiteral("dvhost dvsession dvsite"), QStringLiteral("dvhost dvsite")},
        {"a.example.com.cn", QStringLiteral("dvsession dvsite"), QStringLiteral("dvsite")},
        {"b.example2.com.cn", QStringLiteral("dvother"), QStringLiteral("dvother")},
    };
    for (const Echo& echo : echoes)
        EXPECT_EQ(echoedNames(view, echo.host), echo.now) << echo.host;
    for (const QNetworkCookie& cookie : BrowserApplication::sharedCookieJar()->allCookies())
        EXPECT_FALSE(cookie.name().startsWith("dvsuffix")) << cookie.domain().toStdString();

    // The old jar writes its pending save as the manager deletes it.
    QPointer<QNetworkCookieJar> old = shared->cookieJar();
    shared->setCookieJar(new CookieJar(nullptr, file));
    ASSERT_TRUE(old.isNull());
    for (const Echo& echo : echoes)
        EXPECT_EQ(echoedNames(view, echo.host), echo.afterRestart) << echo.host;

    shared->setCookieJar(new CookieJar(nullptr));
}

} // namespace
} // namespace CookieJarLive_test
