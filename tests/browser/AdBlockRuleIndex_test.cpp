// The rule index against a walk of the same list: the first matching rule in
// list order whatever mix of keyed, unkeyed and never-matching rules, case
// folding in the search, broken UTF-16, and rebuilding.

#include <gtest/gtest.h>

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QVector>

#include "AdBlockRule.h"
#include "AdBlockRuleIndex.h"

namespace AdBlockRuleIndex_test {

int walkIndexOf(const QVector<AdBlockRule>& rules, const QString& url)
{
    for (int i = 0; i < rules.size(); ++i) {
        if (rules.at(i).networkMatch(url))
            return i;
    }
    return -1;
}

QList<const AdBlockRule*> pointersTo(const QVector<AdBlockRule>& rules)
{
    QList<const AdBlockRule*> pointers;
    for (const AdBlockRule& rule : rules)
        pointers.append(&rule);
    return pointers;
}

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

struct LookupCase
{
    const char* url;
    int expected;
};

TEST(AdBlockRuleIndex, GivesTheFirstMatchInListOrderLikeTheWalk)
{
    QVector<AdBlockRule> rules;
    for (const char* filter : {
             "ads$image",                        // 0: never matches
             "||banner.example.com^",            // 1: keyed
             "/ad[0-9]/",                        // 2: unkeyed (expression)
             "-ad-",                             // 3: unkeyed (short)
             "/tracker.js",                      // 4: keyed
             "tracker$domain=track.example.org", // 5: keyed, option
             "&ad_type=",                        // 6: keyed
             "adkey",                            // 7: keyed, K and s fold
             "adsky",                            // 8
             "PIXEL$match-case",                 // 9: keyed, case-sensitive
             "广告图片",                          // 10: no ASCII key
             "ab广告cdef",                        // 11: keyed by its ASCII run
             "##.tracker",                       // 12: element hiding
             "!/tracker.js",                     // 13: comment
             "tracker",                          // 14: keyed, late twin of 4
             "a\\^tracker",                      // 15: unkeyed (backslash)
             "",                                 // 16
             "/",                                // 17: matches everything
         })
        rules.append(AdBlockRule(u(filter)));

    AdBlockRuleIndex index;
    index.setRules(pointersTo(rules));
    EXPECT_EQ(index.count(), rules.size());
    const LookupCase cases[] = {
        {"http://banner.example.com/x.png", 1},
        {"http://BANNER.Example.COM/x.png", 1},
        {"http://x.test/ad7.gif", 2},
        {"http://banner.example.com/ad7.gif", 1},
        {"http://x.test/ad7/tracker.js", 2},
        {"http://x.test/-ad-/tracker.js", 3},
        {"http://x.test/lib/tracker.js", 4},
        {"http://x.test/lib/TRACKER.JS", 4},
        {"http://track.example.org/tracker", 5},
        {"http://x.test/tracker", 14},
        {"http://x.test/?a=1&AD_TYPE=2", 6},
        {"http://x.test/ad\xe2\x84\xaa" "ey", 7},   // KELVIN SIGN
        {"http://x.test/ad\xc5\xbf" "ky", 8},       // LONG S
        {"http://x.test/PIXEL", 9},
        {"http://x.test/pixel", 17},
        {"http://x.test/广告图片", 10},
        {"http://x.test/AB广告CDEF", 11},
        {"http://x.test/a\\tracker", 14},
        {"http://x.test/a/tracker", 14},
        {"http://x.test/plain", 17},
        {"", 17},
        {"abc", 17},
    };
    for (const LookupCase& c : cases) {
        const QString url = u(c.url);
        EXPECT_EQ(walkIndexOf(rules, url), c.expected) << c.url;
        EXPECT_EQ(index.indexOf(url), c.expected) << c.url;
        EXPECT_EQ(index.firstMatch(url), &rules.at(c.expected)) << c.url;
    }

    // Without the catch-all the keyed answers stand and the rest find nothing.
    rules.removeLast();
    index.setRules(pointersTo(rules));
    for (const LookupCase& c : cases) {
        const QString url = u(c.url);
        EXPECT_EQ(index.indexOf(url), walkIndexOf(rules, url)) << c.url;
        EXPECT_EQ(index.indexOf(url), c.expected == 17 ? -1 : c.expected) << c.url;
    }
    EXPECT_EQ(index.firstMatch(QStringLiteral("http://x.test/plain")), nullptr);

    // Broken UTF-16 is never matched by the search, so neither by the index.
    const QString broken = QStringLiteral("http://x.test/tracker.js") + QChar(0xd800);
    EXPECT_EQ(walkIndexOf(rules, broken), -1);
    EXPECT_EQ(index.indexOf(broken), -1);

    index.clear();
    EXPECT_EQ(index.count(), 0);
    EXPECT_EQ(index.indexOf(QStringLiteral("http://x.test/lib/tracker.js")), -1);
}

TEST(AdBlockRuleIndex, TakesMutableCachesAndEmptyLists)
{
    QList<AdBlockRule*> cache;
    AdBlockRule first(QStringLiteral("||one.test^"));
    AdBlockRule second(QStringLiteral("one"));
    cache << &first << &second;
    AdBlockRuleIndex index;
    index.setRules(cache);
    EXPECT_EQ(index.indexOf(QStringLiteral("http://one.test/")), 0);
    EXPECT_EQ(index.indexOf(QStringLiteral("http://x.test/one")), 1);
    index.setRules(QList<AdBlockRule*>());
    EXPECT_EQ(index.indexOf(QStringLiteral("http://one.test/")), -1);
}

// The index folds case with the two non-ASCII characters that have an ASCII
// letter as their other case; the search's Unicode case tables must agree,
// or a URL with another such character would be matched by the walk only.
TEST(AdBlockRuleIndex, CaseInsensitiveSearchFoldsOnlyKelvinAndLongSIntoAscii)
{
    QString everything;
    for (uint code = 0x80; code <= 0x10ffff; ++code) {
        if (code >= 0xd800 && code <= 0xdfff)
            continue;
        if (QChar::requiresSurrogates(code)) {
            everything.append(QChar(QChar::highSurrogate(code)));
            everything.append(QChar(QChar::lowSurrogate(code)));
        } else {
            everything.append(QChar(code));
        }
    }
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const QRegularExpression search(QString(QLatin1Char(letter)),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        QString found;
        for (auto it = search.globalMatch(everything); it.hasNext();)
            found += it.next().captured();
        const QString expected = letter == 'k' ? QString(QChar(0x212a)) : letter == 's' ? QString(QChar(0x17f)) : QString();
        EXPECT_EQ(found, expected) << letter;
    }
}

} // namespace AdBlockRuleIndex_test
