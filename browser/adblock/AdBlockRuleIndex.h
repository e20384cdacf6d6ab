#pragma once
// Finds the first rule, in list order, whose AdBlockRule::networkMatch is true
// for a URL: the same answer as walking the list, but it tries only the rules
// whose literal text occurs in the URL (plus those without usable literal
// text). Keeps pointers to the rules it was given: they must stay valid and
// unchanged until the next setRules or clear. A value type; one thread at a time.
//
//   AdBlockRuleIndex index;
//   index.setRules(blockRules);              // list order
//   if (const AdBlockRule* rule = index.firstMatch(url)) ...

#include <QList>
#include <QString>
#include <QVector>

class AdBlockRule;

class AdBlockRuleIndex final
{
public:
    AdBlockRuleIndex() = default;

    void setRules(const QList<const AdBlockRule*>& rules);
    void setRules(const QList<AdBlockRule*>& rules);
    void clear();

    // Number of rules given to setRules.
    int count() const { return m_rules.size(); }

    // Position in the list given to setRules of the first rule that matches
    // the encoded URL string, or -1.
    int indexOf(const QString& encodedUrl) const;
    // That rule, or nullptr.
    const AdBlockRule* firstMatch(const QString& encodedUrl) const;

private:
    QVector<const AdBlockRule*> m_rules;
    // Positions of rules that can match, by a key of four ASCII characters of
    // their literal text (folded to lower case): slot i of the open-addressing
    // table holds key m_slotKeys[i] (when m_slotBegin[i] >= 0) and its rules
    // m_positions[m_slotBegin[i] .. m_slotEnd[i]), ascending.
    QVector<quint32> m_slotKeys;
    QVector<int> m_slotBegin;
    QVector<int> m_slotEnd;
    QVector<int> m_positions;
    // One bit per hashed key present, to skip most look-ups.
    QVector<quint64> m_keyFilter;
    // Positions of rules that can match but have no key: tried for every URL.
    QVector<int> m_unkeyed;
};
