#include "AdBlockRule.h"

AdBlockRule::AdBlockRule(const QString& filter)
{
    setFilter(filter);
}

void AdBlockRule::setFilter(const QString& filter)
{
    m_filter = filter;
}

void AdBlockRule::setEnabled(bool enabled)
{
    m_enabled = enabled;
}

bool AdBlockRule::networkMatch(const QString& encodedUrl) const
{
    return networkMatchChecked(encodedUrl, false);
}

void AdBlockRule::setPattern(const QString& pattern, bool isRegExp)
{
    m_pattern = pattern;
    m_patternIsRegExp = isRegExp;
}

QString AdBlockRule::regExpPattern() const
{
    return m_regExp.pattern();
}

Qt::CaseSensitivity AdBlockRule::caseSensitivity() const
{
    return Qt::CaseInsensitive;
}

bool AdBlockRule::canNetworkMatch() const
{
    return false;
}

QStringList AdBlockRule::literalPieces() const
{
    return QStringList();
}

bool AdBlockRule::networkMatchChecked(const QString& encodedUrl, bool subjectChecked) const
{
    Q_UNUSED(encodedUrl)
    Q_UNUSED(subjectChecked)
    return false;
}

bool AdBlockRule::domainMatch(const QString& encodedUrl) const
{
    Q_UNUSED(encodedUrl)
    return false;
}

QString AdBlockRule::convertPatternToRegExp(const QString& wildcardPattern)
{
    return wildcardPattern;
}
