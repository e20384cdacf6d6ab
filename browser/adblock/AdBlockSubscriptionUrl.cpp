#include "AdBlockSubscriptionUrl.h"

#include <QUrlQuery>

namespace {

QString subscriptionUrlItem(const QUrlQuery& query, const QString& key)
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

}  // namespace

AdBlockSubscriptionUrl AdBlockSubscriptionUrl::parse(const QUrl& url)
{
    AdBlockSubscriptionUrl parsed;
    if (url.scheme() != QLatin1String("abp") || url.path() != QLatin1String("subscribe"))
        return parsed;
    parsed.valid = true;
    const QUrlQuery query(url);
    parsed.title = subscriptionUrlItem(query, QStringLiteral("title"));
    parsed.enabled = subscriptionUrlItem(query, QStringLiteral("enabled")) != QLatin1String("false");
    parsed.location = subscriptionUrlItem(query, QStringLiteral("location")).toUtf8();
    parsed.lastUpdate = QDateTime::fromString(subscriptionUrlItem(query, QStringLiteral("lastUpdate")), Qt::ISODate);
    return parsed;
}

QUrl AdBlockSubscriptionUrl::toUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("abp"));
    url.setPath(QStringLiteral("subscribe"));
    QUrlQuery query;
    // Decoded values: QUrlQuery encodes the delimiters they hold.
    QList<QPair<QString, QString>> items;
    items.append({QStringLiteral("location"), QString::fromUtf8(location)});
    items.append({QStringLiteral("title"), title});
    if (!enabled)
        items.append({QStringLiteral("enabled"), QStringLiteral("false")});
    if (lastUpdate.isValid())
        items.append({QStringLiteral("lastUpdate"), lastUpdate.toString(Qt::ISODate)});
    query.setQueryItems(items);
    url.setQuery(query);
    return url;
}
