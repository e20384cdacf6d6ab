// EasyList and EasyPrivacy as the terminal reads them (PEERS.md 6c): every
// line a rule, the counts adblock_list_counts.py predicts for the caches, and
// decisions over a table of URLs by the rule index equal to the walk of both
// lists in list order, exceptions first within each list.

#include <gtest/gtest.h>

#include <QString>
#include <QVector>

#include "AdBlockListFixture.h"

namespace AdBlockLists_test {

using namespace AdBlockListFixture;

class AdBlockLists : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        easyList = new LoadedList;
        easyPrivacy = new LoadedList;
        loaded = loadList(listPath("easylist.txt"), easyList);
        loaded = loadList(listPath("easyprivacy.txt"), easyPrivacy) && loaded;
    }
    static void TearDownTestSuite()
    {
        delete easyList;
        delete easyPrivacy;
        easyList = nullptr;
        easyPrivacy = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(loaded) << "EasyList and EasyPrivacy unreadable under " << listPath("").toStdString()
                            << ": scripts/install.sh installs webext-ublock-origin-firefox";
    }
    static bool loaded;
    static LoadedList* easyList;
    static LoadedList* easyPrivacy;
};

bool AdBlockLists::loaded = false;
LoadedList* AdBlockLists::easyList = nullptr;
LoadedList* AdBlockLists::easyPrivacy = nullptr;

struct CountCase
{
    const LoadedList* list;
    const char* header;
    int lines;
    int pageRules;
    int exceptionRules;
    int blockRules;
    int canMatch;
};

// Figures of tests/browser/adblock_list_counts.py over the packaged files.
TEST_F(AdBlockLists, EveryLineIsARuleAndTheCachesHoldThePredictedCounts)
{
    const CountCase cases[] = {
        {easyList, "[Adblock Plus 2.0]", 76535, 23321, 713, 52225, 45000},
        {easyPrivacy, "[Adblock Plus 1.1]", 54784, 30, 761, 53579, 49282},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(c.list->header, QLatin1String(c.header));
        EXPECT_EQ(c.list->rules.size(), c.lines);
        EXPECT_EQ(c.list->pageRules.size(), c.pageRules);
        EXPECT_EQ(c.list->exceptionRules.size(), c.exceptionRules);
        EXPECT_EQ(c.list->blockRules.size(), c.blockRules);
        EXPECT_EQ(c.list->canMatch, c.canMatch);
        EXPECT_EQ(c.list->allowIndex.count(), c.exceptionRules);
        EXPECT_EQ(c.list->blockIndex.count(), c.blockRules);
    }
}

struct UrlCase
{
    const char* url;
    bool blocked;
    // The deciding rule's text; empty when no rule decides.
    const char* rule;
};

TEST_F(AdBlockLists, IndexDecidesUrlsAsTheWalkInListOrder)
{
    const UrlCase cases[] = {
#include "AdBlockListsUrls.inc"
    };
    const QVector<const LoadedList*> lists = {easyList, easyPrivacy};
    for (const UrlCase& c : cases) {
        const QString url = QString::fromUtf8(c.url);
        const Decision walked = walkDecision(lists, url);
        const Decision indexed = indexDecision(lists, url);
        SCOPED_TRACE(c.url);
        EXPECT_TRUE(indexed == walked) << (indexed.rule ? indexed.rule->filter().toStdString() : "none");
        EXPECT_EQ(walked.blocked, c.blocked);
        EXPECT_EQ(walked.rule ? walked.rule->filter() : QString(), QString::fromUtf8(c.rule));
    }
}

} // namespace AdBlockLists_test
