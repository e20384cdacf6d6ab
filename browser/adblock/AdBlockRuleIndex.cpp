#include "AdBlockRuleIndex.h"

#include <algorithm>

#include <QPair>
#include <QVarLengthArray>

#include "AdBlockRule.h"

namespace {

constexpr int INDEX_KEY_LENGTH = 4;
// A character that no key holds: keys are made of ASCII only.
constexpr quint32 INDEX_NO_KEY_CHARACTER = 0xff;
constexpr int INDEX_FILTER_BITS = 18;
constexpr int INDEX_COUNT_BITS = 18;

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

// Four folded characters, mixed: packed ASCII alone falls into few hash
// buckets, since the characters differ in few bits. The mix is one to one.
quint32 indexKey(quint32 a, quint32 b, quint32 c, quint32 d)
{
    quint32 key = (a << 24 | b << 16 | c << 8 | d) * 2654435761u;
    return key ^ (key >> 16);
}

quint32 indexFilterBit(quint32 key)
{
    return (key * 0x85ebca6bu) >> (32 - INDEX_FILTER_BITS);
}

// The distinct keys of a rule's literal text: every run of four ASCII
// characters with no separator between them. A character outside ASCII may
// match others that fold to something else, so none is part of a key.
QVector<quint32> ruleIndexKeys(const QString& literalText)
{
    QVector<quint32> keys;
    quint32 window[INDEX_KEY_LENGTH] = {};
    int run = 0;
    for (const QChar c : literalText) {
        if (c.unicode() >= 0x80 || AdBlockRule::isLiteralSeparator(c)) {
            run = 0;
            continue;
        }
        window[0] = window[1];
        window[1] = window[2];
        window[2] = window[3];
        window[3] = foldedIndexCharacter(c);
        if (++run >= INDEX_KEY_LENGTH)
            keys.append(indexKey(window[0], window[1], window[2], window[3]));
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
    m_keyFilter.fill(0, (1 << INDEX_FILTER_BITS) / 64);

    // Each rule goes under its key that the fewest rules share, so a common
    // run such as ".com" or "http" does not make every URL try many rules.
    // The counts are estimates in a fixed table (a collision only makes a
    // choice worse, never wrong), which stays in the cache where a hash of a
    // million entries would not.
    QVector<QVector<quint32>> keysOfRule(m_rules.size());
    QVector<quint16> rulesWithKey(1 << INDEX_COUNT_BITS, 0);
    const auto countSlot = [](quint32 key) { return int((key * 0x9e3779b1u) >> (32 - INDEX_COUNT_BITS)); };
    for (int i = 0; i < m_rules.size(); ++i) {
        if (!m_rules.at(i)->canNetworkMatch())
            continue;
        keysOfRule[i] = ruleIndexKeys(m_rules.at(i)->literalText());
        for (quint32 key : qAsConst(keysOfRule[i])) {
            quint16& count = rulesWithKey[countSlot(key)];
            if (count < 0xffff)
                ++count;
        }
    }
    QVector<QPair<quint32, int>> keyed;
    for (int i = 0; i < m_rules.size(); ++i) {
        if (!m_rules.at(i)->canNetworkMatch())
            continue;
        const QVector<quint32>& keys = keysOfRule.at(i);
        if (keys.isEmpty()) {
            m_unkeyed.append(i);
            continue;
        }
        quint32 rarest = keys.first();
        quint16 fewest = rulesWithKey.at(countSlot(rarest));
        for (quint32 key : keys) {
            const quint16 count = rulesWithKey.at(countSlot(key));
            if (count < fewest) {
                rarest = key;
                fewest = count;
            }
        }
        keyed.append(qMakePair(rarest, i));
        const quint32 bit = indexFilterBit(rarest);
        m_keyFilter[int(bit >> 6)] |= quint64(1) << (bit & 63);
    }
    std::sort(keyed.begin(), keyed.end());

    // Open addressing, at most half full: a slot per key, its rules a run of
    // m_positions in list order.
    int distinct = 0;
    for (int i = 0; i < keyed.size(); ++i)
        distinct += (i == 0 || keyed.at(i).first != keyed.at(i - 1).first);
    int slotCount = 16;
    while (slotCount < 2 * distinct)
        slotCount *= 2;
    m_slotKeys.fill(0, slotCount);
    m_slotBegin.fill(-1, slotCount);
    m_slotEnd.fill(-1, slotCount);
    m_positions.reserve(keyed.size());
    int slot = -1;
    for (int i = 0; i < keyed.size(); ++i) {
        const quint32 key = keyed.at(i).first;
        if (i == 0 || key != keyed.at(i - 1).first) {
            slot = int(key & quint32(slotCount - 1));
            while (m_slotBegin.at(slot) >= 0)
                slot = (slot + 1) & (slotCount - 1);
            m_slotKeys[slot] = key;
            m_slotBegin[slot] = m_positions.size();
        }
        m_positions.append(keyed.at(i).second);
        m_slotEnd[slot] = m_positions.size();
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
    m_slotKeys.clear();
    m_slotBegin.clear();
    m_slotEnd.clear();
    m_positions.clear();
    m_unkeyed.clear();
    m_keyFilter.clear();
}

int AdBlockRuleIndex::indexOf(const QString& encodedUrl) const
{
    if (m_positions.isEmpty() && m_unkeyed.isEmpty())
        return -1;
    // The search finds nothing in broken UTF-16; checking it once here lets
    // every rule skip the check.
    if (!encodedUrl.isValidUtf16())
        return -1;

    QVarLengthArray<int, 64> candidates;
    candidates.append(m_unkeyed.constData(), m_unkeyed.size());
    if (!m_positions.isEmpty() && encodedUrl.size() >= INDEX_KEY_LENGTH) {
        const quint64* filter = m_keyFilter.constData();
        const quint32 slotMask = quint32(m_slotKeys.size() - 1);
        QVarLengthArray<quint32, 256> folded(encodedUrl.size());
        for (int i = 0; i < encodedUrl.size(); ++i)
            folded[i] = foldedIndexCharacter(encodedUrl.at(i));
        for (int i = 0; i + INDEX_KEY_LENGTH <= folded.size(); ++i) {
            const quint32 key = indexKey(folded[i], folded[i + 1], folded[i + 2], folded[i + 3]);
            const quint32 bit = indexFilterBit(key);
            if (!(filter[bit >> 6] & (quint64(1) << (bit & 63))))
                continue;
            for (quint32 slot = key & slotMask; m_slotBegin.at(int(slot)) >= 0; slot = (slot + 1) & slotMask) {
                if (m_slotKeys.at(int(slot)) == key) {
                    const int begin = m_slotBegin.at(int(slot));
                    candidates.append(m_positions.constData() + begin, m_slotEnd.at(int(slot)) - begin);
                    break;
                }
            }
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
