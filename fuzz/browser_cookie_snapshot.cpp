// The cookie store's snapshot: the input is restored into a store that holds
// one cookie. A refused input leaves that store exactly as it was; the
// snapshot of an accepted one restores again, to the same snapshot.

#include <QByteArray>
#include <QNetworkCookie>
#include <QUrl>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "NetworkCookieJar.h"

DV_FUZZ_TARGET(browser_cookie_snapshot)
{
    NetworkCookieJar jar;
    QNetworkCookie kept(QByteArrayLiteral("kept"), QByteArrayLiteral("1"));
    kept.setDomain(QStringLiteral("www.example.com"));
    kept.setPath(QStringLiteral("/"));
    jar.setAllCookies({kept});
    const QByteArray before = jar.snapshot();

    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (!jar.restoreSnapshot(input)) {
        DVFuzz::Check(jar.snapshot() == before);
        return 0;
    }
    NetworkCookieJar again;
    DVFuzz::Check(again.restoreSnapshot(jar.snapshot()));
    DVFuzz::Check(again.snapshot() == jar.snapshot());
    for (const QNetworkCookie& cookie : jar.allCookies())
        (void)jar.cookiesForUrl(QUrl(QLatin1String("http://") + cookie.domain() + cookie.path()));
    return 0;
}
