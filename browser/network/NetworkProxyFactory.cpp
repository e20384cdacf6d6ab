#include "NetworkProxyFactory.h"

namespace {

// DefaultProxy stands for the application's proxy. Handed to Qt as it is,
// it lets Qt look the request's host name up itself before the socket asks
// the application proxy, so the name would leave through the local resolver
// even where a proxy is to resolve it; the application's own answer (none
// for loopback) carries the proxy's lookup capability.
void appendProxy(QList<QNetworkProxy>& proxies, const QNetworkProxy& proxy, const QNetworkProxyQuery& query)
{
    if (proxy.type() == QNetworkProxy::DefaultProxy)
        proxies << QNetworkProxyFactory::proxyForQuery(query);
    else
        proxies << proxy;
}

} // namespace

QList<QNetworkProxy> NetworkProxyFactory::queryProxy(const QNetworkProxyQuery& query)
{
    QList<QNetworkProxy> proxies;
    // Exactly "http": a caching proxy cannot see into https.
    if (query.protocolTag() == QLatin1String("http") && m_httpProxy.type() != QNetworkProxy::DefaultProxy)
        proxies << m_httpProxy;
    appendProxy(proxies, m_globalProxy, query);
    return proxies;
}
