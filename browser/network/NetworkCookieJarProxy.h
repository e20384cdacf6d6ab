#pragma once
// The cookie jar of a page's network manager. It stores nothing: every
// question goes to the jar the shared manager holds at that moment, so a
// jar replaced there (private browsing switched) is what every page, and
// its scripts' document.cookie, sees at once. GUI thread only.

#include <QNetworkCookie>
#include <QNetworkCookieJar>

class NetworkCookieJarProxy : public QNetworkCookieJar
{
    Q_OBJECT

public:
    explicit NetworkCookieJarProxy(QObject* parent = nullptr);

    // Without a shared manager: no cookies, none taken.
    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;

private:
    QNetworkCookieJar* sharedJar() const;
};
