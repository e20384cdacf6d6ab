// EasyList and EasyPrivacy as two local-file subscriptions of a manager of
// the test's own (PEERS.md 6c): every line a rule, the counts
// adblock_list_counts.py predicts, and a table of URLs decided through the
// subscriptions' caches (the rule index) as the walk of their caches in list
// order decides them, and through the request filter, which sees the URL as
// QUrl encodes it and never blocks "data:".

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "AdBlockListFixture.h"
#include "AdBlockManager.h"
#include "AdBlockNetwork.h"
#include "AdBlockSubscription.h"
#include "AdBlockSubscriptionUrl.h"

namespace AdBlockLists_test {

using namespace AdBlockListFixture;

struct CountCase
{
    const char* file;
    int lines;
    int pageRules;
    int exceptionRules;
    int blockRules;
    int canMatch;
};

TEST(AdBlockLists, DecideAsTheWalkInListOrderThroughSubscriptionsAndTheRequestFilter)
{
    AdBlockManager manager;
    // Figures of tests/browser/adblock_list_counts.py over the packaged files.
    const CountCase counts[] = {
        {"easylist.txt", 76535, 23321, 713, 52225, 45000},
        {"easyprivacy.txt", 54784, 30, 761, 53579, 49282},
    };
    QVector<std::pair<WalkCache, WalkCache>> caches;
    for (const CountCase& c : counts) {
        SCOPED_TRACE(c.file);
        AdBlockSubscriptionUrl description;
        description.valid = true;
        description.title = QLatin1String(c.file);
        description.location = QUrl::fromLocalFile(listPath(c.file)).toEncoded();
        auto* list = new AdBlockSubscription(description.toUrl(), &manager);
        manager.addSubscription(list);
        ASSERT_EQ(list->allRules().size(), c.lines)
            << listPath(c.file).toStdString() << ": scripts/install.sh installs webext-ublock-origin-firefox";
        EXPECT_EQ(list->pageRules().size(), c.pageRules);
        EXPECT_EQ(list->TEST_exceptionRules().size(), c.exceptionRules);
        EXPECT_EQ(list->TEST_blockRules().size(), c.blockRules);
        int canMatch = 0;
        for (const AdBlockRule& rule : list->allRules())
            canMatch += rule.canNetworkMatch();
        EXPECT_EQ(canMatch, c.canMatch);
        caches.append(std::pair<WalkCache, WalkCache>());
        caches.last().first.setRules(list->TEST_exceptionRules());
        caches.last().second.setRules(list->TEST_blockRules());
    }
    ASSERT_TRUE(manager.isEnabled());
    QVector<QPair<const WalkCache*, const WalkCache*>> walked;
    for (const auto& cache : qAsConst(caches))
        walked.append(qMakePair(&cache.first, &cache.second));

    const UrlCase cases[] = {
#include "AdBlockListsUrls.inc"
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        const QString url = QString::fromUtf8(c.url);
        const Decision walk = walkDecision(walked, url);
        Decision cached;
        for (const AdBlockSubscription* subscription : manager.subscriptions()) {
            if (const AdBlockRule* allowed = subscription->allow(url)) {
                cached = {false, allowed};
                break;
            }
            if (const AdBlockRule* blocking = subscription->block(url)) {
                cached = {true, blocking};
                break;
            }
        }
        EXPECT_TRUE(cached == walk) << (cached.rule ? cached.rule->filter().toStdString() : "none");
        EXPECT_EQ(walk.blocked, c.blocked);
        EXPECT_EQ(walk.rule ? walk.rule->filter() : QString(), QString::fromUtf8(c.rule));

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

} // namespace AdBlockLists_test
