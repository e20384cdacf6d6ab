#include "AdBlockSubscriptionUrl.h"

#include <QUrlQuery>

namespace {

// The item's encoded value decoded once, as UTF-8: the same decoder for a
// link and for what toUrl wrote, so the two read alike.
QString subscriptionUrlItem(const QUrlQuery& query, const QString& key)
{
    return QUrl::fromPercentEncoding(query.queryItemValue(key, QUrl::FullyEncoded).toLatin1());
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
    // Every value percent-encoded whole, "%" included, so that decoding an
    // item once gives back exactly what was written, delimiters and all.
    const auto item = [](const char* key, const QByteArray& value) -> QByteArray {
        return QByteArray(key) + '=' + value.toPercentEncoding();
    };
    QByteArray query = item("location", location) + '&' + item("title", title.toUtf8());
    if (!enabled)
        query += "&enabled=false";
    if (lastUpdate.isValid())
        query += '&' + item("lastUpdate", lastUpdate.toString(Qt::ISODate).toUtf8());
    QUrl url;
    url.setScheme(QStringLiteral("abp"));
    url.setPath(QStringLiteral("subscribe"));
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}
