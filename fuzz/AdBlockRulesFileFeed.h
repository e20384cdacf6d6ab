#pragma once
// An input as the bytes of an ad-block rules file, for the rule targets: the
// reader either refuses it whole (no rules) or gives every line after the
// header within the caps; what it gives, written back, reads the same; and
// the subscription's sorting of those rules, searched through the index,
// names the same rule as the walk in list order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QList>
#include <QStringList>

#include "AdBlockRule.h"
#include "AdBlockRuleIndex.h"
#include "AdBlockRulesFile.h"

namespace DVFuzz {

inline const AdBlockRule* FirstInListOrder(const QList<const AdBlockRule*>& rules, const QString& url)
{
    for (const AdBlockRule* rule : rules)
        if (rule->networkMatch(url))
            return rule;
    return nullptr;
}

inline void FeedAdBlockRulesFile(const uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const AdBlockRulesFile::ReadResult read = AdBlockRulesFile::read(bytes);
    if (read.status != AdBlockRulesFile::ReadStatus::Read) {
        if (!read.lines.isEmpty() || AdBlockRulesFile::describe(read).isEmpty())
            std::abort();
        return;
    }
    if (read.lines.size() > AdBlockRulesFile::MAX_LINES || read.header.size() > AdBlockRulesFile::HEADER_SHOWN_CHARS)
        std::abort();
    for (const QString& line : read.lines)
        if (line.size() > AdBlockRulesFile::MAX_LINE_CHARS || line.contains(QLatin1Char('\n')))
            std::abort();
    const AdBlockRulesFile::ReadResult again = AdBlockRulesFile::read(AdBlockRulesFile::encode(read.lines));
    if (again.status != AdBlockRulesFile::ReadStatus::Read || again.lines != read.lines)
        std::abort();

    // As a subscription keeps them: enabled rules only, element hiding apart.
    QList<AdBlockRule> rules;
    for (const QString& line : read.lines)
        rules.append(AdBlockRule(line));
    QList<const AdBlockRule*> exceptions;
    QList<const AdBlockRule*> blocks;
    for (const AdBlockRule& rule : rules) {
        if (!rule.isEnabled() || rule.isCSSRule())
            continue;
        (rule.isException() ? exceptions : blocks).append(&rule);
    }
    AdBlockRuleIndex allowIndex;
    allowIndex.setRules(exceptions);
    AdBlockRuleIndex blockIndex;
    blockIndex.setRules(blocks);
    // The list's own lines as addresses too, so its literal pieces occur.
    QStringList urls = {QStringLiteral("http://ads.example.com/banner/ad.png?x=1"), QStringLiteral("data:,ad")};
    for (int i = 0; i < read.lines.size() && i < 4; ++i)
        urls.append(QStringLiteral("http://example.com/") + read.lines.at(i));
    for (const QString& url : urls)
        if (allowIndex.firstMatch(url) != FirstInListOrder(exceptions, url) ||
            blockIndex.firstMatch(url) != FirstInListOrder(blocks, url))
            std::abort();
}

}  // namespace DVFuzz
