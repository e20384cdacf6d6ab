#pragma once
// Filter lists for the list tests and the benchmark: the packaged EasyList
// and EasyPrivacy (PEERS.md 6c), a list read from a file and sorted as a
// subscription sorts it, and the walk of a cache in list order (skipping by
// a substring test only rules that cannot match). Main thread; the rules must
// not move while a cache or an index points at them.

#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QTextStream>
#include <QVector>

#include "AdBlockRule.h"
#include "AdBlockRuleIndex.h"

namespace AdBlockListFixture {

inline QString listPath(const char* name)
{
    return QStringLiteral("/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/"
                          "uBlock0@raymondhill.net/assets/thirdparties/easylist/") +
           QLatin1String(name);
}

// A cache of rules in list order with, per rule, its longest literal piece
// folded: a URL without it cannot match, which spares the walk most searches
// (and their compiles).
struct WalkCache
{
    QList<const AdBlockRule*> rules;
    QVector<QString> longestPiece;

    void setRules(const QList<const AdBlockRule*>& cache)
    {
        rules = cache;
        longestPiece.clear();
        for (const AdBlockRule* rule : cache) {
            QString longest;
            for (const QString& piece : rule->literalPieces()) {
                if (piece.size() > longest.size())
                    longest = piece;
            }
            longestPiece.append(longest.toCaseFolded());
        }
    }

    // The first rule that matches, given the URL and its folded form.
    const AdBlockRule* walkFirst(const QString& url, const QString& foldedUrl) const
    {
        for (int i = 0; i < rules.size(); ++i) {
            if (rules.at(i)->canNetworkMatch() && foldedUrl.contains(longestPiece.at(i)) && rules.at(i)->networkMatch(url))
                return rules.at(i);
        }
        return nullptr;
    }
};

struct LoadedList
{
    QString header;
    QVector<AdBlockRule> rules;
    QList<const AdBlockRule*> pageRules;
    WalkCache exceptions;
    WalkCache blocks;
    AdBlockRuleIndex allowIndex;
    AdBlockRuleIndex blockIndex;
};

// False when the file cannot be read.
inline bool loadList(const QString& path, LoadedList* list)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    list->header = stream.readLine(1024);
    while (!stream.atEnd())
        list->rules.append(AdBlockRule(stream.readLine()));
    QList<const AdBlockRule*> exceptionRules;
    QList<const AdBlockRule*> blockRules;
    for (const AdBlockRule& rule : qAsConst(list->rules)) {
        if (!rule.isEnabled())
            continue;
        if (rule.isCSSRule())
            list->pageRules.append(&rule);
        else if (rule.isException())
            exceptionRules.append(&rule);
        else
            blockRules.append(&rule);
    }
    list->exceptions.setRules(exceptionRules);
    list->blocks.setRules(blockRules);
    list->allowIndex.setRules(exceptionRules);
    list->blockIndex.setRules(blockRules);
    return true;
}

// A row of AdBlockListsUrls.inc: a URL and what the walk of EasyList then
// EasyPrivacy decides for it.
struct UrlCase
{
    const char* url;
    bool blocked;
    // The deciding rule's text; empty when no rule decides.
    const char* rule;
};

struct Decision
{
    bool blocked = false;
    // The exception that allowed, the rule that blocked, or none.
    const AdBlockRule* rule = nullptr;

    bool operator==(const Decision& other) const { return blocked == other.blocked && rule == other.rule; }
};

// Lists in order as (exception cache, blocking cache) pairs, exceptions first
// within each: the first list that has a matching rule decides.
inline Decision walkDecision(const QVector<QPair<const WalkCache*, const WalkCache*>>& lists, const QString& url)
{
    const QString folded = url.toCaseFolded();
    for (const auto& list : lists) {
        if (const AdBlockRule* allowed = list.first->walkFirst(url, folded))
            return {false, allowed};
        if (const AdBlockRule* blocked = list.second->walkFirst(url, folded))
            return {true, blocked};
    }
    return {};
}

} // namespace AdBlockListFixture
