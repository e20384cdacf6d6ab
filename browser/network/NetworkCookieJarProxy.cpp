/*
 * Answers each cookie question by looking up the shared manager's jar anew and passing the call
 * on, so no jar pointer is kept between calls.
 */
#include "NetworkCookieJarProxy.h"

#include "NetworkAccessManagerProxy.h"

NetworkCookieJarProxy::NetworkCookieJarProxy(QObject* parent) : QNetworkCookieJar(parent) {}

QNetworkCookieJar* NetworkCookieJarProxy::sharedJar() const
{
    NetworkAccessManagerProxy* shared = NetworkAccessManagerProxy::sharedManager().data();
    QNetworkCookieJar* jar = shared != nullptr ? shared->cookieJar() : nullptr;
    // Never this jar itself, which would ask itself for ever.
    return jar != this ? jar : nullptr;
}

QList<QNetworkCookie> NetworkCookieJarProxy::cookiesForUrl(const QUrl& url) const
{
    QNetworkCookieJar* jar = sharedJar();
    return jar != nullptr ? jar->cookiesForUrl(url) : QList<QNetworkCookie>();
}

bool NetworkCookieJarProxy::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url)
{
    QNetworkCookieJar* jar = sharedJar();
    // False both when there is no jar to ask and when the shared jar takes none of the cookies.
    return jar != nullptr && jar->setCookiesFromUrl(cookies, url);
}
