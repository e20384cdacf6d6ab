/*
 * Lets the network manager of a page pass its requests to one manager shared by the process.
 * setSharedManager registers that manager and links this one's signals to it, setWebPage names the
 * page, and createRequest lets the page adjust a copy of the request before the shared manager
 * answers. Without a shared manager or a page, Qt's own stack answers.
 */
#include "NetworkAccessManagerProxy.h"

#include <QAuthenticator>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "NetworkCookieJarProxy.h"
#include "WebPageProxy.h"

NetworkAccessManagerProxy::NetworkAccessManagerProxy(QObject* parent) : QNetworkAccessManager(parent) {}

QPointer<NetworkAccessManagerProxy>& NetworkAccessManagerProxy::sharedManager()
{
    // The QPointer turns null when the manager is destroyed, so createRequest falls back to Qt's
    // stack instead of following a dangling pointer.
    static QPointer<NetworkAccessManagerProxy> manager;
    return manager;
}

void NetworkAccessManagerProxy::setWebPage(WebPageProxy* page)
{
    Q_ASSERT(page != nullptr);
    m_page = page;
}

void NetworkAccessManagerProxy::setSharedManager(NetworkAccessManagerProxy* manager)
{
    // Applies to the whole process, not just this object; null clears it.
    sharedManager() = manager;
    // The shared manager keeps its own jar and signals.
    if (manager == nullptr || manager == this)
        return;
    setCookieJar(new NetworkCookieJarProxy(this));
    // Unique connections keep a repeated call from delivering a signal twice.
    connect(this, &QNetworkAccessManager::authenticationRequired, manager,
            &QNetworkAccessManager::authenticationRequired, Qt::UniqueConnection);
    connect(this, &QNetworkAccessManager::finished, manager, &QNetworkAccessManager::finished,
            Qt::UniqueConnection);
    connect(this, &QNetworkAccessManager::proxyAuthenticationRequired, manager,
            &QNetworkAccessManager::proxyAuthenticationRequired, Qt::UniqueConnection);
}

QNetworkReply* NetworkAccessManagerProxy::createRequest(Operation op, const QNetworkRequest& request,
                                                        QIODevice* outgoingData)
{
    NetworkAccessManagerProxy* shared = sharedManager().data();
    // The shared manager itself (no page) answers with its own stack.
    if (shared == nullptr || shared == this || m_page.isNull())
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    QNetworkRequest copy(request);
    m_page->populateNetworkRequest(copy);
    // A virtual call, so the shared manager's own override handles the request.
    return shared->createRequest(op, copy, outgoingData);
}
