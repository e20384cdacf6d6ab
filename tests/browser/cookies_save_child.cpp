// The cookie jar saving in a loop, for the test that kills it with SIGKILL:
// a jar over the file named by the first argument gets 600 cookies, then
// one more cookie "n<k>" and a save per round, printing "saved <k>" after
// each, until it is killed. Its settings go to the temporary folder.

#include <cstdio>

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QNetworkCookie>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include "CookieJar.h"

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("cookies_save_child"));
    QCoreApplication::setApplicationName(QStringLiteral("cookies_save_child"));
    if (argc < 2)
        return 2;
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    CookieJar jar(nullptr, QString::fromLocal8Bit(argv[1]));
    const QUrl url(QStringLiteral("http://www.example.com/"));
    QList<QNetworkCookie> many = jar.allCookies();
    if (many.isEmpty()) {
        for (int i = 0; i < 600; ++i) {
            QNetworkCookie cookie(QByteArrayLiteral("bulk") + QByteArray::number(i), QByteArray(100, 'v'));
            cookie.setDomain(QStringLiteral("www.example.com"));
            cookie.setPath(QStringLiteral("/"));
            cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
            many.append(cookie);
        }
        jar.setAllCookies(many);
    }
    for (int n = 0;; ++n) {
        QNetworkCookie cookie(QByteArrayLiteral("n") + QByteArray::number(n), QByteArrayLiteral("1"));
        cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
        jar.setCookiesFromUrl({cookie}, url);
        QMetaObject::invokeMethod(&jar, "save", Qt::DirectConnection);
        std::printf("saved %d\n", n);
        std::fflush(stdout);
    }
}
