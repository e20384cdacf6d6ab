#pragma once
// A page's own network manager. QtWebKit sends a page's requests to the
// manager set on that page; this one lets the page mark each request and
// hands it to the one shared manager (proxy, cache, cookies, scheme handlers
// and filters in one place), whose reply goes back unchanged. It is also the
// base of the shared manager itself. GUI thread only.

#include <QNetworkAccessManager>
#include <QPointer>

class WebPageProxy;

class NetworkAccessManagerProxy : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit NetworkAccessManagerProxy(QObject* parent = nullptr);

    // The page this manager sends for; not owned (the page owns the manager).
    // REQUIRES: page is given.
    void setWebPage(WebPageProxy* page);
    // Sets the one manager every page manager forwards to (each call
    // overwrites it; not owned), gives this manager a cookie jar that asks
    // the shared manager's jar, and re-emits this manager's authentication
    // and finished signals on the shared manager.
    void setSharedManager(NetworkAccessManagerProxy* manager);

protected:
    // Without a page or a shared manager: a plain QNetworkAccessManager.
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData = nullptr) override;

private:
    friend class NetworkCookieJarProxy;

    // Guarded: once the shared manager is gone, page managers work on their
    // own rather than through a dangling pointer.
    static QPointer<NetworkAccessManagerProxy>& sharedManager();

    QPointer<WebPageProxy> m_page;
};
