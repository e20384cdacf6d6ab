#include "NetworkProxyFactory.h"

QList<QNetworkProxy> NetworkProxyFactory::queryProxy(const QNetworkProxyQuery& query)
{
    QList<QNetworkProxy> proxies;
    // Exactly "http": a caching proxy cannot see into https.
    if (query.protocolTag() == QLatin1String("http") && m_httpProxy.type() != QNetworkProxy::DefaultProxy)
        proxies << m_httpProxy;
    proxies << m_globalProxy;
    return proxies;
}
