// Filter lines parsed into expression texts, flags and options, their
// matches against request URLs (anchors, separators, "match-case", the
// "domain=" option, options that never match), the search budget and the
// length cap, and switching rules off and on.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "AdBlockRule.h"

namespace AdBlockRule_test {

const char* const HOST = "^[\\w\\-]+:\\/+(?!\\/)(?:[^\\/]+\\.)?";
// What "^" becomes: one character other than a word character, hyphen, dot or percent sign, or
// else the end of the URL. So "ad^" matches "/ad?x" and "/ad" but not "/ad.gif" or "/ad%20".
const char* const SEP = "(?:[^\\w\\d\\-.%]|$)";

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

struct ParseCase
{
    const char* filter;
    // Expected expression in UTF-8. The rule's QString is converted to std::string for the
    // comparison, so a failure prints as readable text.
    std::string pattern;
    bool exception;
    bool css;
    bool enabled;
    // What is left once "match-case" has been taken out. An empty item counts: "ads$" has one
    // option, "ads" has none.
    QStringList options;
    Qt::CaseSensitivity cs;
};

// The constructor parses each row and the getters read it back. Some rows pin the order of steps:
// "/ad$/" loses its outer slashes before "$" starts the options, leaving "ad" and one empty
// option; "|||x" takes two bars as the host anchor and escapes the third; "ad^|" gets no "$", as
// the separator accepts the end itself. Blank lines and "!" lines still get an expression text but
// are off.
TEST(AdBlockRule, ParsesLinesIntoExpressionTextsFlagsAndOptions)
{
    const Qt::CaseSensitivity ci = Qt::CaseInsensitive;
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
    const QStringList none;
    const ParseCase cases[] = {
        {"||ads.example.com^", std::string(HOST) + "ads\\.example\\.com" + SEP, false, false, true, none, ci},
        {"@@||example.com^", std::string(HOST) + "example\\.com" + SEP, true, false, true, none, ci},
        {"*ad*banner*", "ad.*banner", false, false, true, none, ci},
        {"ad**x", "ad.*x", false, false, true, none, ci},
        {"ad^|", std::string("ad") + SEP, false, false, true, none, ci},
        {"a.b", "a\\.b", false, false, true, none, ci},
        {"|abc|", "^abc$", false, false, true, none, ci},
        {"|||x", std::string(HOST) + "\\|x", false, false, true, none, ci},
        {"a|b", "a\\|b", false, false, true, none, ci},
        {"||", HOST, false, false, true, none, ci},
        {"|", "^", false, false, true, none, ci},
        {"***", "", false, false, true, none, ci},
        {"a\\^b", std::string("a\\\\") + SEP + "b", false, false, true, none, ci},
        {"/ad-?banner*", "\\/ad\\-\\?banner", false, false, true, none, ci},
        {"广告^", std::string("广告") + SEP, false, false, true, none, ci},
        {"/banner[0-9]+/", "banner[0-9]+", false, false, true, none, ci},
        {"/ad$/", "ad", false, false, true, {QString()}, ci},
        {"/", "", false, false, true, none, ci},
        {"//", "", false, false, true, none, ci},
        {"@@/x/", "x", true, false, true, none, ci},
        {"ads$match-case", "ads", false, false, true, none, cs},
        {"ads$", "ads", false, false, true, {QString()}, ci},
        {"ads$domain=example.org,match-case", "ads", false, false, true, {QStringLiteral("domain=example.org")}, cs},
        {"ads$domain=example.org,image", "ads", false, false, true,
            {QStringLiteral("domain=example.org"), QStringLiteral("image")}, ci},
        {"ads$match-case,match-case", "ads", false, false, true, {QStringLiteral("match-case")}, cs},
        {"ads$script,,third-party", "ads", false, false, true,
            {QStringLiteral("script"), QString(), QStringLiteral("third-party")}, ci},
        {"! comment", "\\!\\ comment", false, false, false, none, ci},
        {"", "", false, false, false, none, ci},
        {"   ", "\\ \\ \\ ", false, false, false, none, ci},
        {"##div.ad", "\\#\\#div\\.ad", false, true, true, none, ci},
        {"example.com##.banner", "example\\.com\\#\\#\\.banner", false, true, true, none, ci},
        {"@@example.com##.ad", "example\\.com\\#\\#\\.ad", true, true, true, none, ci},
    };
    for (const ParseCase& c : cases) {
        const AdBlockRule rule(u(c.filter));
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(rule.filter(), u(c.filter));
        EXPECT_EQ(rule.regExpPattern().toStdString(), c.pattern);
        EXPECT_EQ(rule.isException(), c.exception);
        EXPECT_EQ(rule.isCSSRule(), c.css);
        EXPECT_EQ(rule.isEnabled(), c.enabled);
        EXPECT_EQ(rule.options(), c.options);
        EXPECT_EQ(rule.caseSensitivity(), c.cs);
    }
}

struct MatchCase
{
    const char* filter;
    const char* url;
    bool matches;
};

// Neighbouring rows mostly share a filter and vary the URL, so a failure shows which part of the
// expression gave way. The "domain=" rows compare whole hosts of the request URL: "example.org"
// does not cover "sub.example.org", while the port in "example.org:81" is ignored. An option such
// as "image", or an empty one as in "ads$", keeps the rule from matching even where its text is
// found.
TEST(AdBlockRule, MatchesRequestUrls)
{
    const MatchCase cases[] = {
        {"||ads.example.com^", "http://ads.example.com/banner.png", true},
        {"||ads.example.com^", "https://cdn.ads.example.com", true},
        {"||ads.example.com^", "http://ads.example.com:8080/", true},
        {"||ads.example.com^", "http://ads.example.com.evil.test/", false},
        {"||ads.example.com^", "http://badads.example.com/", false},
        {"||ads.example.com^", "http://x.test/?u=http://ads.example.com/", false},
        {"|http://x.test/|", "http://x.test/", true},
        {"|http://x.test/|", "http://x.test/a", false},
        {"|http://x.test/|", "https://y.test/?http://x.test/", false},
        {"*ad*banner*", "http://x.test/ad/top-banner.gif", true},
        {"*ad*banner*", "http://x.test/banner/ad.gif", false},
        {"ad^", "http://x.test/ad?x", true},
        {"ad^", "http://x.test/ad", true},
        {"ad^", "http://x.test/ad.gif", false},
        {"ad^", "http://x.test/ad-1", false},
        {"ad^", "http://x.test/ad%20", false},
        {"a.b", "http://x.test/a.b", true},
        {"a.b", "http://x.test/axb", false},
        {"/banner[0-9]+/", "http://x.test/banner12.gif", true},
        {"/banner[0-9]+/", "http://x.test/banner.gif", false},
        {"/(ad/", "http://x.test/(ad/", false},
        {"/", "http://x.test/", true},
        {"//", "data:text/plain,x", true},
        {"/ad$/", "http://x.test/ad", false},
        {"ads$", "http://x.test/ads", false},
        {"ads", "http://x.test/ADS", true},
        {"ads$match-case", "http://x.test/ads", true},
        {"ads$match-case", "http://x.test/ADS", false},
        {"ads$domain=example.org|~example.net", "http://example.org/ads", true},
        {"ads$domain=example.org|~example.net", "http://example.net/ads", false},
        {"ads$domain=example.org|~example.net", "http://example.edu/ads", true},
        {"ads$domain=example.org|~example.net", "http://example.edu/", false},
        {"ads$domain=~example.org|~example.net", "http://example.org/ads", true},
        {"ads$domain=~example.org|~example.net", "http://example.com/ads", true},
        {"ads$domain=sub.example.org", "http://example.org/ads", false},
        {"ads$domain=example.org", "http://sub.example.org/ads", false},
        {"ads$domain=example.org", "http://example.org:81/ads", true},
        {"ads$domain=example.org,match-case", "http://example.org/ads", true},
        {"ads$domain=example.org,match-case", "http://example.org/ADS", false},
        {"ads$domain=example.org,image", "http://example.org/ads", false},
        {"ads$image", "http://x.test/ads", false},
        {"ads$domain=", "http://x.test/ads", false},
        {"! comment", "http://x.test/! comment", false},
        {"", "http://x.test/", false},
        {"   ", "http://x.test/   ", false},
        {"##div.ad", "http://x.test/##div.ad", false},
        {"example.com##.banner", "http://example.com/##.banner", false},
        {"@@||example.com^", "http://example.com/", true},
        {"广告", "http://x.test/广告", true},
        // A runaway search is stopped as no match, even where a later
        // alternative would have matched; a short subject still matches.
        {"/(a+)+c|b/", "http://x.test/aaaaaaaaaaaaaaaaaab", false},
        {"/(a+)+c|b/", "http://x.test/b", true},
        // The budget cannot be raised by the rule.
        {"/(*LIMIT_MATCH=10000000)b/", "http://x.test/b", false},
    };
    for (const MatchCase& c : cases) {
        const AdBlockRule rule(u(c.filter));
        EXPECT_EQ(rule.networkMatch(u(c.url)), c.matches) << c.filter << " on " << c.url;
        // A rule that can never match says so, which the index relies on.
        if (c.matches) {
            // Checked in this direction alone: a row without a match does not prove that the rule
            // can never match, as "a.b" fails on "axb" but not on "a.b".
            EXPECT_TRUE(rule.canNetworkMatch()) << c.filter;
        }
    }
}

// The cap counts characters of the expression, not of the filter line, and networkMatch() and
// canNetworkMatch() have to agree on both sides of it.
TEST(AdBlockRule, ExpressionsOverTheCapNeverMatch)
{
    // One letter more than the cap, so the URL contains the longer expression too. A missing match
    // can then come from the cap alone.
    const QString url = QStringLiteral("http://x.test/") + QString(AdBlockRule::MAX_PATTERN_LENGTH + 1, QLatin1Char('a'));
    for (int length : {AdBlockRule::MAX_PATTERN_LENGTH, AdBlockRule::MAX_PATTERN_LENGTH + 1}) {
        const QString letters(length, QLatin1Char('a'));
        // The same letters bare and between slashes. The slashes are stripped in parsing, so both
        // forms give an expression of the same length although the second line is two characters
        // longer.
        for (const QString& filter : {letters, QString(QLatin1Char('/') + letters + QLatin1Char('/'))}) {
            const AdBlockRule rule(filter);
            EXPECT_EQ(rule.regExpPattern().size(), length);
            EXPECT_EQ(rule.networkMatch(url), length <= AdBlockRule::MAX_PATTERN_LENGTH) << length;
            EXPECT_EQ(rule.canNetworkMatch(), length <= AdBlockRule::MAX_PATTERN_LENGTH) << length;
        }
    }
    // Each "^" grows to 17 characters: 240 of them fit, 241 do not.
    for (int count : {240, 241}) {
        const AdBlockRule separators(QString(count, QLatin1Char('^')));
        // 17 * 240 is 4080 and 17 * 241 is 4097, so the cap lies between the two.
        EXPECT_EQ(separators.regExpPattern().size(), 17 * count);
        EXPECT_EQ(separators.canNetworkMatch(), 17 * count <= AdBlockRule::MAX_PATTERN_LENGTH) << count;
        // Each separator consumes one character, and the URL ends in at least count slashes, so
        // the expression would match at either count if the cap did not stop it.
        EXPECT_EQ(separators.networkMatch(QStringLiteral("http://x.test/") + QString(count, QLatin1Char('/'))),
                  17 * count <= AdBlockRule::MAX_PATTERN_LENGTH) << count;
    }
    // The cap is on the expression: escaping doubles "." to "\.".
    const AdBlockRule dots(QString(AdBlockRule::MAX_PATTERN_LENGTH / 2 + 1, QLatin1Char('.')));
    // MAX_PATTERN_LENGTH / 2 + 1 dots are within the cap as a filter line, but escaped they take
    // at least one character more than it allows. The URL has dots enough for the match, so only
    // the cap explains the refusal.
    EXPECT_FALSE(dots.networkMatch(QStringLiteral("http://x.test/") + QString(4096, QLatin1Char('.'))));
}

struct SwitchCase
{
    const char* filter;
    bool on;
    // The filter line after the switch. The state lives in the text itself, as a leading "!".
    const char* text;
    bool enabled;
    bool exception;
    const char* url;
    bool matches;
};

// Switching off puts one "!" in front and switching on takes one away, then the new text is parsed
// like any other line. That is why "!!ads" switched on is still off: what remains, "!ads", is a
// comment. "@@ads" switched off is no longer an exception either, because its text no longer
// starts with "@@".
TEST(AdBlockRule, SwitchingEditsTheTextAndParsesItAgain)
{
    const SwitchCase cases[] = {
        {"ads", false, "!ads", false, false, "http://x.test/ads", false},
        {"!ads", true, "ads", true, false, "http://x.test/ads", true},
        {"!!ads", true, "!ads", false, false, "http://x.test/ads", false},
        {"@@ads", false, "!@@ads", false, false, "http://x.test/ads", false},
        {"!@@ads", true, "@@ads", true, true, "http://x.test/ads", true},
        // Blank rules stay off: they would match every request.
        {"", true, "", false, false, "http://x.test/", false},
        {"   ", true, "   ", false, false, "http://x.test/   ", false},
        {"!", true, "", false, false, "http://x.test/", false},
        {"ads", true, "ads", true, false, "http://x.test/ads", true},
        {"##.ad", false, "!##.ad", false, false, "http://x.test/", false},
    };
    for (const SwitchCase& c : cases) {
        AdBlockRule rule(u(c.filter));
        rule.setEnabled(c.on);
        SCOPED_TRACE(std::string(c.filter) + (c.on ? " on" : " off"));
        EXPECT_EQ(rule.filter(), u(c.text));
        EXPECT_EQ(rule.isEnabled(), c.enabled);
        EXPECT_EQ(rule.isException(), c.exception);
        EXPECT_EQ(rule.networkMatch(u(c.url)), c.matches);
        // Compared with a rule built afresh from the new text. A switch that changed the enabled
        // flag and kept the old expression would fail here.
        EXPECT_EQ(rule.regExpPattern(), AdBlockRule(u(c.text)).regExpPattern());
    }
    AdBlockRule twice(QStringLiteral("ads"));
    // From "ads" to "!ads" and back, so the line must return without a stray mark and match again.
    twice.setEnabled(false);
    twice.setEnabled(true);
    EXPECT_EQ(twice.filter(), QStringLiteral("ads"));
    EXPECT_TRUE(twice.networkMatch(QStringLiteral("http://x.test/ads")));
}

// A changed original must leave its copy's text, expression and case sensitivity alone, and the
// original must drop what belonged to its old line.
TEST(AdBlockRule, CopiesAreIndependentValues)
{
    AdBlockRule rule(QStringLiteral("ads$match-case"));
    const AdBlockRule copy = rule;
    // The new line has no "match-case", so the rule goes back to ignoring case. The check on
    // "OTHER" below would fail if the old flag stayed.
    rule.setFilter(QStringLiteral("other"));
    EXPECT_EQ(copy.filter(), QStringLiteral("ads$match-case"));
    EXPECT_TRUE(copy.networkMatch(QStringLiteral("http://x.test/ads")));
    EXPECT_FALSE(copy.networkMatch(QStringLiteral("http://x.test/ADS")));
    EXPECT_TRUE(rule.networkMatch(QStringLiteral("http://x.test/OTHER")));
    // With false the text is filter syntax and its dot is escaped; with true it is taken as an
    // expression as it stands, so the dot matches the "x" of "bxc".
    rule.setPattern(QStringLiteral("b.c"), false);
    EXPECT_EQ(rule.regExpPattern(), QStringLiteral("b\\.c"));
    rule.setPattern(QStringLiteral("b.c"), true);
    EXPECT_EQ(rule.regExpPattern(), QStringLiteral("b.c"));
    EXPECT_TRUE(rule.networkMatch(QStringLiteral("http://x.test/bxc")));
}

struct PiecesCase
{
    const char* filter;
    // Expected pieces in the order they stand in the filter. Empty means that no text can be
    // promised for a match.
    QStringList pieces;
};

// A piece may be used to rule a URL out, so each one has to occur in every match. Wildcards,
// separators and bars cut the text, and the options are dropped: "*ad*banner^x|" gives "ad",
// "banner" and "x". Cutting "a|b" at its literal bar gives less than could be known but stays
// true. Expressions between slashes and filters with a backslash give no pieces.
TEST(AdBlockRule, LiteralPiecesAreTextEveryMatchContains)
{
    const PiecesCase cases[] = {
        {"||ads.example.com^", {QStringLiteral("ads.example.com")}},
        {"*ad*banner^x|", {QStringLiteral("ad"), QStringLiteral("banner"), QStringLiteral("x")}},
        {"@@|http://x.test/$domain=y.test", {QStringLiteral("http://x.test/")}},
        {"a|b", {QStringLiteral("a"), QStringLiteral("b")}},
        {"/banner[0-9]+/", {}},
        {"a\\b", {}},
        {"||^*", {}},
    };
    for (const PiecesCase& c : cases)
        EXPECT_EQ(AdBlockRule(u(c.filter)).literalPieces(), c.pieces) << c.filter;
}

} // namespace AdBlockRule_test
