#include "AdBlockRuleIndex.h"

#include "AdBlockRule.h"

void AdBlockRuleIndex::setRules(const QList<const AdBlockRule*>& rules)
{
    clear();
    m_rules = rules.toVector();
    for (int i = 0; i < m_rules.size(); ++i)
        m_unkeyed.append(i);
}

void AdBlockRuleIndex::setRules(const QList<AdBlockRule*>& rules)
{
    QList<const AdBlockRule*> constRules;
    constRules.reserve(rules.size());
    for (AdBlockRule* rule : rules)
        constRules.append(rule);
    setRules(constRules);
}

void AdBlockRuleIndex::clear()
{
    m_rules.clear();
    m_byKey.clear();
    m_unkeyed.clear();
}

int AdBlockRuleIndex::indexOf(const QString& encodedUrl) const
{
    for (int position : m_unkeyed) {
        if (m_rules.at(position)->networkMatch(encodedUrl))
            return position;
    }
    return -1;
}

const AdBlockRule* AdBlockRuleIndex::firstMatch(const QString& encodedUrl) const
{
    const int position = indexOf(encodedUrl);
    return position < 0 ? nullptr : m_rules.at(position);
}
