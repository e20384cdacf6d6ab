// The subscription URL of ad-block lists (links and saved settings): another
// scheme or path gives nothing; what is taken is written back to a URL of
// scheme "abp" and path "subscribe" that, as text, gives the same items (the
// date to the second, as Qt::ISODate writes it).

#include <cstdlib>

#include <QByteArray>
#include <QUrl>

#include "AdBlockSubscriptionUrl.h"
#include "FuzzTarget.h"

namespace {

void checkSubscriptionUrl(const QUrl& url)
{
    const AdBlockSubscriptionUrl parsed = AdBlockSubscriptionUrl::parse(url);
    if (!parsed.valid) {
        if (!parsed.title.isEmpty() || !parsed.location.isEmpty() || parsed.lastUpdate.isValid())
            std::abort();
        return;
    }
    const QUrl written = parsed.toUrl();
    if (written.scheme() != QLatin1String("abp") || written.path() != QLatin1String("subscribe"))
        std::abort();
    const AdBlockSubscriptionUrl back = AdBlockSubscriptionUrl::parse(QUrl::fromEncoded(written.toEncoded()));
    if (!back.valid || back.title != parsed.title || back.location != parsed.location ||
        back.enabled != parsed.enabled ||
        back.lastUpdate.toString(Qt::ISODate) != parsed.lastUpdate.toString(Qt::ISODate))
        std::abort();
}

}  // namespace

DV_FUZZ_TARGET(browser_adblock_subscribe)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // As the settings keep it (encoded text) and as a page's link gives it.
    checkSubscriptionUrl(QUrl::fromEncoded(bytes));
    checkSubscriptionUrl(QUrl(QString::fromUtf8(bytes)));
    return 0;
}
