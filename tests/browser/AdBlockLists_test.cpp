// EasyList and EasyPrivacy as the terminal reads them (PEERS.md 6c): every
// line a rule, the counts adblock_list_counts.py predicts for the caches, and
// decisions over a table of URLs by the rule index equal to the walk of both
// lists in list order, exceptions first within each list.

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QTextStream>
#include <QVector>

#include "AdBlockRule.h"
#include "AdBlockRuleIndex.h"

namespace AdBlockLists_test {

const char* const LIST_FOLDER = "/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/"
                                "uBlock0@raymondhill.net/assets/thirdparties/easylist/";

// One list sorted as a subscription sorts it, with an index per cache.
struct LoadedList
{
    QString header;
    QVector<AdBlockRule> rules;
    QList<const AdBlockRule*> pageRules;
    QList<const AdBlockRule*> exceptionRules;
    QList<const AdBlockRule*> blockRules;
    // Per rule, its longest literal piece folded: a URL without it cannot
    // match, which spares the walk most searches (and their compiles).
    QHash<const AdBlockRule*, QString> longestPiece;
    AdBlockRuleIndex allowIndex;
    AdBlockRuleIndex blockIndex;
    int canMatch = 0;
};

void loadList(const char* name, LoadedList* list)
{
    QFile file(QLatin1String(LIST_FOLDER) + QLatin1String(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text))
        << file.fileName().toStdString() << ": scripts/install.sh installs webext-ublock-origin-firefox";
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    list->header = stream.readLine(1024);
    while (!stream.atEnd())
        list->rules.append(AdBlockRule(stream.readLine()));
    for (const AdBlockRule& rule : qAsConst(list->rules)) {
        if (!rule.isEnabled())
            continue;
        if (rule.isCSSRule())
            list->pageRules.append(&rule);
        else if (rule.isException())
            list->exceptionRules.append(&rule);
        else
            list->blockRules.append(&rule);
        list->canMatch += rule.canNetworkMatch();
        QString longest;
        for (const QString& piece : rule.literalPieces()) {
            if (piece.size() > longest.size())
                longest = piece;
        }
        list->longestPiece.insert(&rule, longest.toCaseFolded());
    }
    list->allowIndex.setRules(list->exceptionRules);
    list->blockIndex.setRules(list->blockRules);
}

// The walk in list order; the piece test skips only rules that cannot match.
const AdBlockRule* walkFirst(const LoadedList& list, const QList<const AdBlockRule*>& rules, const QString& url)
{
    const QString folded = url.toCaseFolded();
    for (const AdBlockRule* rule : rules) {
        if (rule->canNetworkMatch() && folded.contains(list.longestPiece.value(rule)) && rule->networkMatch(url))
            return rule;
    }
    return nullptr;
}

struct Decision
{
    bool blocked = false;
    // The exception that allowed, the rule that blocked, or none.
    const AdBlockRule* rule = nullptr;
};

template <typename First>
Decision decide(const QVector<const LoadedList*>& lists, const QString& url, First first)
{
    for (const LoadedList* list : lists) {
        if (const AdBlockRule* allowed = first(list, true, url))
            return {false, allowed};
        if (const AdBlockRule* blocked = first(list, false, url))
            return {true, blocked};
    }
    return {};
}

class AdBlockLists : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        easyList = new LoadedList;
        easyPrivacy = new LoadedList;
        loadList("easylist.txt", easyList);
        loadList("easyprivacy.txt", easyPrivacy);
    }
    static void TearDownTestSuite()
    {
        delete easyList;
        delete easyPrivacy;
        easyList = nullptr;
        easyPrivacy = nullptr;
    }
    static LoadedList* easyList;
    static LoadedList* easyPrivacy;
};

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
        const Decision walked = decide(lists, url, [](const LoadedList* list, bool exceptions, const QString& u) {
            return walkFirst(*list, exceptions ? list->exceptionRules : list->blockRules, u);
        });
        const Decision indexed = decide(lists, url, [](const LoadedList* list, bool exceptions, const QString& u) {
            return (exceptions ? list->allowIndex : list->blockIndex).firstMatch(u);
        });
        SCOPED_TRACE(c.url);
        EXPECT_EQ(indexed.blocked, walked.blocked);
        EXPECT_EQ(indexed.rule, walked.rule);
        EXPECT_EQ(walked.blocked, c.blocked);
        EXPECT_EQ(walked.rule ? walked.rule->filter() : QString(), QString::fromUtf8(c.rule));
    }
}

} // namespace AdBlockLists_test
