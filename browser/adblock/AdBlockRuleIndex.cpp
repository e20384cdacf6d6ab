#include "AdBlockRuleIndex.h"

#include <algorithm>

#include <QVarLengthArray>

#include "AdBlockRule.h"

namespace {

constexpr int INDEX_KEY_LENGTH = 4;
// A character that no key holds: keys are made of ASCII only.
constexpr quint32 INDEX_NO_KEY_CHARACTER = 0xff;

// The case-insensitive search compares characters by Unicode case, and only
// two characters outside ASCII have an ASCII letter as their other case.
quint32 foldedIndexCharacter(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x80)
        return (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u;
    if (u == 0x212a) // KELVIN SIGN
        return 'k';
    if (u == 0x017f) // LATIN SMALL LETTER LONG S
        return 's';
    return INDEX_NO_KEY_CHARACTER;
}

quint32 indexKeyAt(const quint32* folded)
{
    return folded[0] << 24 | folded[1] << 16 | folded[2] << 8 | folded[3];
}

// Bit of a key in the quick filter that spares most hash look-ups.
quint32 indexFilterBit(quint32 key)
{
    return (key * 2654435761u) >> 16;
}

// The distinct keys of a rule's literal text: every run of four ASCII
// characters inside one piece.
QVector<quint32> ruleIndexKeys(const AdBlockRule& rule)
{
    QVector<quint32> keys;
    for (const QString& piece : rule.literalPieces()) {
        if (piece.size() < INDEX_KEY_LENGTH)
            continue;
        QVarLengthArray<quint32, 64> folded(piece.size());
        for (int i = 0; i < piece.size(); ++i)
            folded[i] = foldedIndexCharacter(piece.at(i));
        for (int i = 0; i + INDEX_KEY_LENGTH <= piece.size(); ++i) {
            const quint32* at = folded.constData() + i;
            // Only ASCII keys: a character outside it may match others
            // that fold to something else.
            if (piece.at(i).unicode() >= 0x80 || piece.at(i + 1).unicode() >= 0x80 || piece.at(i + 2).unicode() >= 0x80
                || piece.at(i + 3).unicode() >= 0x80)
                continue;
            keys.append(indexKeyAt(at));
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

} // namespace

void AdBlockRuleIndex::setRules(const QList<const AdBlockRule*>& rules)
{
    clear();
    m_rules = rules.toVector();

    // Each rule goes under its key that the fewest rules share, so a common
    // run such as ".com" or "http" does not make every URL try many rules.
    QVector<QVector<quint32>> keysOfRule(m_rules.size());
    QHash<quint32, int> rulesWithKey;
    for (int i = 0; i < m_rules.size(); ++i) {
        if (!m_rules.at(i)->canNetworkMatch())
            continue;
        keysOfRule[i] = ruleIndexKeys(*m_rules.at(i));
        for (quint32 key : keysOfRule.at(i))
            ++rulesWithKey[key];
    }
    for (int i = 0; i < m_rules.size(); ++i) {
        if (!m_rules.at(i)->canNetworkMatch())
            continue;
        const QVector<quint32>& keys = keysOfRule.at(i);
        if (keys.isEmpty()) {
            m_unkeyed.append(i);
            continue;
        }
        quint32 rarest = keys.first();
        for (quint32 key : keys) {
            if (rulesWithKey.value(key) < rulesWithKey.value(rarest))
                rarest = key;
        }
        m_byKey[rarest].append(i);
        const quint32 bit = indexFilterBit(rarest);
        m_keyFilter[bit >> 6] |= quint64(1) << (bit & 63);
    }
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
    m_keyFilter.fill(0);
}

int AdBlockRuleIndex::indexOf(const QString& encodedUrl) const
{
    if (m_byKey.isEmpty() && m_unkeyed.isEmpty())
        return -1;
    // The search finds nothing in broken UTF-16; checking it once here lets
    // every rule skip the check.
    if (!encodedUrl.isValidUtf16())
        return -1;

    QVarLengthArray<int, 64> candidates;
    candidates.append(m_unkeyed.constData(), m_unkeyed.size());
    if (!m_byKey.isEmpty() && encodedUrl.size() >= INDEX_KEY_LENGTH) {
        QVarLengthArray<quint32, 256> folded(encodedUrl.size());
        for (int i = 0; i < encodedUrl.size(); ++i)
            folded[i] = foldedIndexCharacter(encodedUrl.at(i));
        for (int i = 0; i + INDEX_KEY_LENGTH <= folded.size(); ++i) {
            const quint32 key = indexKeyAt(folded.constData() + i);
            const quint32 bit = indexFilterBit(key);
            if (!(m_keyFilter[bit >> 6] & (quint64(1) << (bit & 63))))
                continue;
            const auto found = m_byKey.constFind(key);
            if (found != m_byKey.constEnd())
                candidates.append(found->constData(), found->size());
        }
    }
    std::sort(candidates.begin(), candidates.end());
    const int* end = std::unique(candidates.begin(), candidates.end());
    for (const int* position = candidates.begin(); position != end; ++position) {
        if (m_rules.at(*position)->networkMatchChecked(encodedUrl, true))
            return *position;
    }
    return -1;
}

const AdBlockRule* AdBlockRuleIndex::firstMatch(const QString& encodedUrl) const
{
    const int position = indexOf(encodedUrl);
    return position < 0 ? nullptr : m_rules.at(position);
}
