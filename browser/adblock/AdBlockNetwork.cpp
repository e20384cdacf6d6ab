#include "AdBlockNetwork.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "AdBlockBlockedNetworkReply.h"
#include "AdBlockManager.h"
#include "AdBlockRule.h"
#include "AdBlockSubscription.h"

AdBlockNetwork::AdBlockNetwork(QObject* parent) : QObject(parent) {}

AdBlockManager* AdBlockNetwork::owningManager() const
{
    if (auto* manager = qobject_cast<AdBlockManager*>(parent()))
        return manager;
    return AdBlockManager::instance();
}

QNetworkReply* AdBlockNetwork::block(const QNetworkRequest& request)
{
    // The cheap tests first: this runs for every GET.
    const QUrl url = request.url();
    if (url.scheme() == QLatin1String("data"))
        return nullptr;
    AdBlockManager* manager = owningManager();
    if (manager == nullptr || !manager->isEnabled())
        return nullptr;
    const QString encoded = QString::fromUtf8(url.toEncoded());
    // The first list with a matching exception or blocking rule decides; an
    // exception in a later list does not lift an earlier list's block.
    for (AdBlockSubscription* subscription : manager->subscriptions()) {
        if (subscription == nullptr)
            continue;
        if (subscription->allow(encoded) != nullptr)
            return nullptr;
        if (const AdBlockRule* rule = subscription->block(encoded))
            return new AdBlockBlockedNetworkReply(request, rule, this);
    }
    return nullptr;
}
