#pragma once
// One line of an ad-block filter list, parsed once into a compiled expression
// plus a few flags: comments, blank lines, "@@" exceptions, "##" element
// hiding, anchors, "^" separators, "*" wildcards, "/regex/" rules and options
// after "$" (only "match-case" and a single "domain=" take effect).
// A value type, cheap to copy; any thread, one thread per object at a time
// (const calls included: the first search builds the expression).

#include <optional>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

class AdBlockRule final
{
public:
    // Longest expression text that is compiled; a longer one never matches, so
    // a list from the network cannot make every request pay for a huge pattern.
    static constexpr int MAX_PATTERN_LENGTH = 4096;
    // Budget of one search; a runaway search past it counts as no match.
    static constexpr int MATCH_LIMIT = 100000;

    AdBlockRule(const QString& filter = QString());

    // The text exactly as read from the list; written back and shown as it is.
    QString filter() const { return m_filter; }
    // Parses the text and replaces every field. Never fails: at worst the rule
    // is disabled or never matches.
    void setFilter(const QString& filter);

    bool isCSSRule() const { return m_cssRule; }
    bool isException() const { return m_exception; }
    void setException(bool exception) { m_exception = exception; }
    bool isEnabled() const { return m_enabled; }
    // Off puts "!" in front of the text, on removes a leading "!"; either way
    // the new text is parsed again, so a blank rule stays off.
    void setEnabled(bool enabled);

    // Whether the rule matches a request URL in its encoded form.
    bool networkMatch(const QString& encodedUrl) const;

    // Compiles the pattern: a wildcard pattern is translated first, a regular
    // expression is taken as written. Case-insensitive.
    void setPattern(const QString& pattern, bool isRegExp);
    // The expression text (without the search budget prefix).
    QString regExpPattern() const;
    Qt::CaseSensitivity caseSensitivity() const;
    // The texts after "$", split at ",", minus the first "match-case".
    QStringList options() const { return m_options; }

    // False when networkMatch is false for every URL: element hiding, disabled,
    // options that never match, an expression that is too long.
    bool canNetworkMatch() const;
    // Runs of text that every URL the rule matches contains, compared without
    // case; empty when the rule's text gives none (regular expressions, a
    // backslash in the pattern). For indexes and quick pre-checks.
    QStringList literalPieces() const;
    // The pattern characters between literal pieces.
    static bool isLiteralSeparator(QChar c)
    {
        return c == QLatin1Char('*') || c == QLatin1Char('^') || c == QLatin1Char('|');
    }

private:
    friend class AdBlockRuleIndex;
    // networkMatch for a URL string whose UTF-16 is already known to be valid.
    bool networkMatchChecked(const QString& encodedUrl, bool subjectChecked) const;
    bool domainMatch(const QString& encodedUrl) const;
    // The pattern setPattern was last given: kept only when it was not
    // parsed from the filter text, which is otherwise parsed again.
    QString pattern() const;
    // The pattern when literalPieces can split it, else a null string.
    QString literalText() const;
    QString expression() const;
    void compilePattern(const QString& pattern, bool isRegExp);
    static QString convertPatternToRegExp(const QString& wildcardPattern);

    QString m_filter;
    bool m_cssRule = false;
    bool m_exception = false;
    bool m_enabled = false;
    bool m_caseSensitive = false;
    bool m_patternIsRegExp = false;
    bool m_patternRefused = false;
    bool m_ownPattern = false;
    // Built on the first search: most rules of a list are never searched, and
    // an expression costs more memory than the rule's text.
    mutable std::optional<QRegularExpression> m_regExp;
    QStringList m_options;
    QString m_ownPatternText;
};
