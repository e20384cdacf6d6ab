// EasyList and EasyPrivacy as two local-file subscriptions of a manager of
// the test's own: the URL table of the list test (the walk's decisions)
// decided through the subscriptions' caches and through the request filter,
// which sees the URL as QUrl encodes it and never blocks "data:".

#include <gtest/gtest.h>

#include <memory>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "AdBlockListFixture.h"
#include "AdBlockManager.h"
#include "AdBlockNetwork.h"
#include "AdBlockSubscription.h"
#include "AdBlockSubscriptionUrl.h"

namespace AdBlockListNetwork_test {

using AdBlockListFixture::listPath;
using AdBlockListFixture::UrlCase;

TEST(AdBlockListNetwork, SubscriptionsAndTheRequestFilterDecideAsTheWalk)
{
    AdBlockManager manager;
    for (const char* name : {"easylist.txt", "easyprivacy.txt"}) {
        AdBlockSubscriptionUrl description;
        description.valid = true;
        description.title = QLatin1String(name);
        description.location = QUrl::fromLocalFile(listPath(name)).toEncoded();
        manager.addSubscription(new AdBlockSubscription(description.toUrl(), &manager));
    }
    ASSERT_EQ(manager.subscriptions().size(), 2);
    ASSERT_GT(manager.subscriptions().at(0)->allRules().size(), 0)
        << listPath("easylist.txt").toStdString() << ": scripts/install.sh installs webext-ublock-origin-firefox";
    ASSERT_TRUE(manager.isEnabled());

    const UrlCase cases[] = {
#include "AdBlockListsUrls.inc"
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        const QString url = QString::fromUtf8(c.url);
        bool blocked = false;
        QString rule;
        for (const AdBlockSubscription* subscription : manager.subscriptions()) {
            if (const AdBlockRule* allowed = subscription->allow(url)) {
                rule = allowed->filter();
                break;
            }
            if (const AdBlockRule* blocking = subscription->block(url)) {
                blocked = true;
                rule = blocking->filter();
                break;
            }
        }
        EXPECT_EQ(blocked, c.blocked);
        EXPECT_EQ(rule, QString::fromUtf8(c.rule));

        const QNetworkRequest request{QUrl(url)};
        const bool data = request.url().scheme() == QLatin1String("data");
        const std::unique_ptr<QNetworkReply> reply(manager.network()->block(request));
        ASSERT_EQ(reply != nullptr, c.blocked && !data);
        if (reply) {
            EXPECT_EQ(reply->errorString(), QStringLiteral("Blocked by AdBlockRule: ") + QString::fromUtf8(c.rule));
            EXPECT_EQ(reply->url(), request.url());
        }
    }
}

} // namespace AdBlockListNetwork_test
