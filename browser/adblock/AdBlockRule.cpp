/*
 * Parses a filter line into flags, options and a pattern, and later searches URLs with the
 * expression made from it. setFilter and setPattern both go through compilePattern, which builds
 * nothing: it notes the kind of pattern, refuses an oversized one and drops the old expression.
 * The first networkMatchChecked that canNetworkMatch lets through derives the text again through
 * pattern() and expression() and keeps the result in m_regExp. Whatever changes the pattern or its
 * case must come before that search or reset m_regExp.
 */
#include "AdBlockRule.h"

#include <QUrl>

namespace {

// Search budget, set in the pattern itself because QRegularExpression has no
// match context; a later "(*LIMIT_...)" in a rule's own expression would raise
// it again, so such expressions are refused.
const QString& ruleLimitPrefix()
{
    static const QString prefix = QStringLiteral("(*LIMIT_MATCH=%1)").arg(AdBlockRule::MATCH_LIMIT);
    return prefix;
}
const QLatin1String RULE_LIMIT_SETTING("(*LIMIT_");

const QLatin1String RULE_HOST_ANCHOR("^[\\w\\-]+:\\/+(?!\\/)(?:[^\\/]+\\.)?");
// Stands for "^": one character that cannot be part of a name, or the end of the URL. "ads.com^"
// finds "ads.com/" and "ads.com:80", not "ads.com.au".
const QLatin1String RULE_SEPARATOR("(?:[^\\w\\d\\-.%]|$)");
const QLatin1String RULE_DOMAIN_OPTION("domain=");
const QLatin1String RULE_MATCH_CASE("match-case");

// These stay unescaped in the translation, since a backslash before a letter or digit can give it
// a special meaning, as in "\d".
bool isRuleWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}

// Every non-overlapping occurrence of `from`, left to right, in one pass.
QString replaceAllInRule(const QString& text, const QString& from, const QString& to)
{
    QString result;
    result.reserve(text.size() + 16);
    int start = 0;
    // The search goes on in the source text, so inserted text is never replaced itself.
    for (int found = text.indexOf(from); found >= 0; found = text.indexOf(from, start)) {
        result += text.midRef(start, found - start);
        result += to;
        start = found + from.size();
    }
    result += text.midRef(start);
    return result;
}

// The pattern of a filter text: without a leading "@@", the slashes of a
// regular expression and the options after the first "$" (cut after the
// slashes, so a "$" inside an expression starts the options too), which are
// split at "," keeping empty parts.
QString rulePatternOf(const QString& filter, bool* exception, bool* isRegExp, QStringList* options)
{
    QString parsed = filter;
    const bool isException = parsed.startsWith(QLatin1String("@@"));
    if (isException)
        parsed.remove(0, 2);
    const bool regExp = parsed.startsWith(QLatin1Char('/')) && parsed.endsWith(QLatin1Char('/'));
    if (regExp)
        parsed = parsed.size() < 2 ? QString() : parsed.mid(1, parsed.size() - 2);
    const int optionsStart = parsed.indexOf(QLatin1Char('$'));
    if (optionsStart >= 0) {
        if (options != nullptr)
            *options = parsed.mid(optionsStart + 1).split(QLatin1Char(','), Qt::KeepEmptyParts);
        parsed.truncate(optionsStart);
    }
    if (exception != nullptr)
        *exception = isException;
    if (isRegExp != nullptr)
        *isRegExp = regExp;
    return parsed;
}

} // namespace

AdBlockRule::AdBlockRule(const QString& filter)
{
    setFilter(filter);
}

void AdBlockRule::setFilter(const QString& filter)
{
    m_filter = filter;
    m_cssRule = false;
    m_enabled = true;
    m_exception = false;
    bool isRegExp = false;

    // Needed for blank text: its empty pattern would otherwise match every URL.
    if (filter.startsWith(QLatin1Char('!')) || filter.trimmed().isEmpty())
        m_enabled = false;
    if (filter.contains(QLatin1String("##")))
        m_cssRule = true;

    // rulePatternOf leaves the list alone when there is no "$", so options of an earlier text
    // would survive.
    m_options.clear();
    // "@@||a.com^$match-case,domain=b.com" gives an exception, the pattern "||a.com^" and two
    // options.
    const QString parsed = rulePatternOf(filter, &m_exception, &isRegExp, &m_options);

    m_ownPattern = false;
    m_ownPatternText.clear();
    compilePattern(parsed, isRegExp);

    // Must follow compilePattern, which sets the flag to false. Taking the option out leaves a
    // lone "domain=" for canNetworkMatch; a second "match-case" would stay and keep the rule from
    // matching.
    if (m_options.removeOne(RULE_MATCH_CASE))
        m_caseSensitive = true;
}

void AdBlockRule::setEnabled(bool enabled)
{
    if (enabled) {
        QString text = m_filter;
        if (text.startsWith(QLatin1Char('!')))
            text.remove(0, 1);
        // Only one "!" was removed, so "!!ads" stays off. Parsing again also discards what
        // setException and setPattern had set.
        setFilter(text);
    } else {
        setFilter(QLatin1Char('!') + m_filter);
    }
}

bool AdBlockRule::networkMatch(const QString& encodedUrl) const
{
    return networkMatchChecked(encodedUrl, false);
}

void AdBlockRule::setPattern(const QString& pattern, bool isRegExp)
{
    // The filter text no longer yields this pattern, so it is kept. The enabled flag and the
    // options stay as they were: a rule made from blank text still matches nothing.
    m_ownPattern = true;
    m_ownPatternText = pattern;
    compilePattern(pattern, isRegExp);
}

void AdBlockRule::compilePattern(const QString& pattern, bool isRegExp)
{
    m_patternIsRegExp = isRegExp;
    m_caseSensitive = false;
    // Up to 240 wildcard characters fit without a trial translation (240 * 17 = 4080); from 241 on
    // the pattern is translated once to measure it.
    if (isRegExp) {
        m_patternRefused = pattern.size() > MAX_PATTERN_LENGTH || pattern.contains(RULE_LIMIT_SETTING);
    } else {
        // A character grows to at most 17 in the translation (a "^"), so
        // most patterns need not be translated to know they fit.
        m_patternRefused = pattern.size() * 17 > MAX_PATTERN_LENGTH
                           && convertPatternToRegExp(pattern).size() > MAX_PATTERN_LENGTH;
    }
    m_regExp.reset();
}

QString AdBlockRule::pattern() const
{
    if (m_ownPattern)
        return m_ownPatternText;
    return rulePatternOf(m_filter, nullptr, nullptr, nullptr);
}

QString AdBlockRule::expression() const
{
    return m_patternIsRegExp ? pattern() : convertPatternToRegExp(pattern());
}

QString AdBlockRule::regExpPattern() const
{
    return expression();
}

Qt::CaseSensitivity AdBlockRule::caseSensitivity() const
{
    return m_caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

bool AdBlockRule::canNetworkMatch() const
{
    if (m_cssRule || !m_enabled || m_patternRefused)
        return false;
    // An option not handled here, such as "script", rules the whole rule out; ignoring it would
    // let the rule match more than its text says.
    return m_options.isEmpty() || (m_options.size() == 1 && m_options.first().startsWith(RULE_DOMAIN_OPTION));
}

QString AdBlockRule::literalText() const
{
    // Without a backslash every character other than "*", "^" and "|" turns
    // into one literal character of the expression, in order.
    if (m_patternIsRegExp)
        return QString();
    const QString text = pattern();
    return text.contains(QLatin1Char('\\')) ? QString() : text;
}

QStringList AdBlockRule::literalPieces() const
{
    const QString text = literalText();
    QStringList pieces;
    int start = 0;
    // Runs one step past the last character to close the final piece: "||ads.com^*.js" gives
    // "ads.com" and ".js".
    for (int i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLiteralSeparator(text.at(i))) {
            if (i > start)
                pieces.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

bool AdBlockRule::networkMatchChecked(const QString& encodedUrl, bool subjectChecked) const
{
    // The options decide nothing but "never" before the search, so test them first.
    if (!canNetworkMatch())
        return false;
    if (!m_regExp) {
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (!m_caseSensitive)
            options |= QRegularExpression::CaseInsensitiveOption;
        m_regExp.emplace(ruleLimitPrefix() + expression(), options);
    }
    // A malformed "/regex/" ends here; the invalid object is kept, so it is not compiled again for
    // each URL.
    if (!m_regExp->isValid())
        return false;
    const QRegularExpressionMatch hit = m_regExp->match(encodedUrl, 0, QRegularExpression::NormalMatch,
        subjectChecked ? QRegularExpression::DontCheckSubjectStringMatchOption : QRegularExpression::NoMatchOption);
    if (!hit.hasMatch())
        return false;
    // canNetworkMatch has left at most one option, a "domain=", which domainMatch relies on when
    // it takes the first.
    return m_options.isEmpty() || domainMatch(encodedUrl);
}

bool AdBlockRule::domainMatch(const QString& encodedUrl) const
{
    const QString host = QUrl::fromEncoded(encodedUrl.toUtf8()).host();
    const QStringList domains = m_options.first().mid(RULE_DOMAIN_OPTION.size()).split(QLatin1Char('|'), Qt::KeepEmptyParts);
    for (QString domain : domains) {
        const bool negated = domain.startsWith(QLatin1Char('~'));
        if (negated)
            domain.remove(0, 1);
        const bool hit = domain == host;
        if (hit != negated)
            return true;
    }
    return false;
}

// Escapes everything first, then swaps the escaped wildcards for their expressions.
// "||ads.com^*.js|" becomes the host anchor, "ads\.com", the separator, ".*", "\.js" and "$".
QString AdBlockRule::convertPatternToRegExp(const QString& wildcardPattern)
{
    // Runs of wildcards become one.
    QString pattern;
    pattern.reserve(wildcardPattern.size());
    for (const QChar c : wildcardPattern) {
        if (c == QLatin1Char('*') && pattern.endsWith(QLatin1Char('*')))
            continue;
        pattern.append(c);
    }
    // The separator accepts the end of the URL by itself, so "a.com^|" is translated like
    // "a.com^".
    if (pattern.endsWith(QLatin1String("^|")))
        pattern.chop(1);
    // The search is not tied to either end, so outer wildcards are not needed; with runs already
    // merged, one removal per end is enough.
    if (pattern.startsWith(QLatin1Char('*')))
        pattern.remove(0, 1);
    if (pattern.endsWith(QLatin1Char('*')))
        pattern.chop(1);

    QString escaped;
    escaped.reserve(pattern.size() * 2);
    for (const QChar c : pattern) {
        if (!isRuleWordCharacter(c))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }

    // Comes before the single bar below, which would otherwise take the first half of "||" as a
    // plain start anchor.
    if (escaped.startsWith(QLatin1String("\\|\\|")))
        escaped.replace(0, 4, RULE_HOST_ANCHOR);
    escaped = replaceAllInRule(escaped, QStringLiteral("\\^"), RULE_SEPARATOR);
    if (escaped.startsWith(QLatin1String("\\|")))
        escaped.replace(0, 2, QStringLiteral("^"));
    if (escaped.endsWith(QLatin1String("\\|")))
        escaped.replace(escaped.size() - 2, 2, QStringLiteral("$"));
    return replaceAllInRule(escaped, QStringLiteral("\\*"), QStringLiteral(".*"));
}
