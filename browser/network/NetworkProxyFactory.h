#pragma once
// The shared manager's proxies: an HTTP caching proxy (when one is set) for
// plain "http" requests only, ahead of the global proxy, which every request
// gets. Both start as DefaultProxy, the application's proxy, which a query
// answers with what the application's proxy settings give for it (NoProxy
// without any, and for loopback). Not a QObject; the manager's
// QNetworkAccessManager owns it. GUI thread only.

#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

class NetworkProxyFactory final : public QNetworkProxyFactory
{
public:
    NetworkProxyFactory() = default;

    void setHttpProxy(const QNetworkProxy& proxy) { m_httpProxy = proxy; }
    void setGlobalProxy(const QNetworkProxy& proxy) { m_globalProxy = proxy; }

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query = QNetworkProxyQuery()) override;

private:
    QNetworkProxy m_httpProxy;
    QNetworkProxy m_globalProxy;
};
