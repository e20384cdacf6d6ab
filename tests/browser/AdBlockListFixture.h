#pragma once
// A filter list read from a file and sorted as a subscription sorts it, with
// an index per cache, and the walk of its caches in list order (skipping by
// a substring test only rules that cannot match). Shared by the list test
// and the benchmark. Main thread; the rules must not move once indexed.

#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QTextStream>
#include <QVector>

#include "AdBlockRule.h"
#include "AdBlockRuleIndex.h"

namespace AdBlockListFixture {

// EasyList and EasyPrivacy of the packaged filter lists (PEERS.md 6c).
inline QString listPath(const char* name)
{
    return QStringLiteral("/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/"
                          "uBlock0@raymondhill.net/assets/thirdparties/easylist/") +
           QLatin1String(name);
}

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
    return true;
}

// The walk of one cache in list order, given the URL and its folded form.
inline const AdBlockRule* walkFirst(const LoadedList& list, const QList<const AdBlockRule*>& rules, const QString& url,
    const QString& foldedUrl)
{
    for (const AdBlockRule* rule : rules) {
        if (rule->canNetworkMatch() && foldedUrl.contains(list.longestPiece.value(rule)) && rule->networkMatch(url))
            return rule;
    }
    return nullptr;
}

struct Decision
{
    bool blocked = false;
    // The exception that allowed, the rule that blocked, or none.
    const AdBlockRule* rule = nullptr;

    bool operator==(const Decision& other) const { return blocked == other.blocked && rule == other.rule; }
};

// Lists in order, exceptions first within each: the first that has a
// matching rule decides.
inline Decision walkDecision(const QVector<const LoadedList*>& lists, const QString& url)
{
    const QString folded = url.toCaseFolded();
    for (const LoadedList* list : lists) {
        if (const AdBlockRule* allowed = walkFirst(*list, list->exceptionRules, url, folded))
            return {false, allowed};
        if (const AdBlockRule* blocked = walkFirst(*list, list->blockRules, url, folded))
            return {true, blocked};
    }
    return {};
}

inline Decision indexDecision(const QVector<const LoadedList*>& lists, const QString& url)
{
    for (const LoadedList* list : lists) {
        if (const AdBlockRule* allowed = list->allowIndex.firstMatch(url))
            return {false, allowed};
        if (const AdBlockRule* blocked = list->blockIndex.firstMatch(url))
            return {true, blocked};
    }
    return {};
}

} // namespace AdBlockListFixture
