/*
 * Splits an address into node, domain and resource and runs each through its stringprep profile,
 * so that comparing and printing work on prepared text alone. setJid() cuts the text and prep()
 * replaces the parts; a failure in either clears the whole address, so no half-parsed value
 * remains. The profile functions share stringprepString(), which signals failure with an empty
 * string.
 */
#include "Jid.h"

#include <cstring>

#include <stringprep.h>

#include <QByteArray>

Jid::Jid() = default;

Jid::Jid(const QString& text)
{
    setJid(text);
}

Jid::Jid(const Jid& other) = default;
Jid& Jid::operator=(const Jid& other) = default;
Jid::~Jid() = default;

bool Jid::setJid(const QString& text)
{
    clear();
    int start = 0;
    const int at = text.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        m_node = text.left(at);
        start = at + 1;
    }
    // Catches an empty text as well as one that ends at its "@", such as "alice@": neither has a
    // domain.
    if (start >= text.size()) {
        clear();
        return false;
    }
    const int slash = text.indexOf(QLatin1Char('/'), start);
    if (slash < 0) {
        m_domain = text.mid(start);
    } else {
        m_domain = text.mid(start, slash - start);
        m_resource = text.mid(slash + 1);
    }
    if (!prep()) {
        clear();
        return false;
    }
    return true;
}

bool Jid::prep()
{
    // Node and resource are optional, so an empty one is skipped; one that held text and comes
    // back empty was refused.
    if (!m_node.isEmpty()) {
        m_node = nodeprep(m_node);
        if (m_node.isEmpty())
            return false;
    }
    if (!m_resource.isEmpty()) {
        m_resource = resourceprep(m_resource);
        if (m_resource.isEmpty())
            return false;
    }
    m_domain = nameprep(m_domain);
    // Nameprep keeps "@" and "/" (and makes them from their full-width forms):
    // a domain holding one would print as another address.
    if (m_domain.contains(QLatin1Char('@')) || m_domain.contains(QLatin1Char('/')))
        m_domain.clear();
    return !m_domain.isEmpty();
}

void Jid::clear()
{
    m_node.clear();
    m_domain.clear();
    m_resource.clear();
}

bool Jid::equals(const Jid& other, bool withResource) const
{
    // Plain comparison is enough because setJid() stores the parts already prepared.
    return m_node == other.m_node && m_domain == other.m_domain && (!withResource || m_resource == other.m_resource);
}

QString Jid::toString(bool withResource) const
{
    if (!isValid())
        return QString();
    QString text;
    if (!m_node.isEmpty())
        text = m_node + QLatin1Char('@');
    text += m_domain;
    if (withResource && !m_resource.isEmpty())
        text += QLatin1Char('/') + m_resource;
    return text;
}

QString stringprepString(StringprepProfile profile, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // stringprep reads up to the first zero byte: the rest would be lost unsaid.
    if (utf8.size() >= STRINGPREP_BUFFER_BYTES || utf8.contains('\0'))
        return QString();
    char buffer[STRINGPREP_BUFFER_BYTES];
    // The extra byte is the terminating zero that QByteArray keeps behind its data. With at most
    // 1,023 bytes let through above, text and zero fit the buffer exactly.
    std::memcpy(buffer, utf8.constData(), static_cast<std::size_t>(utf8.size()) + 1);
    const Stringprep_profile* table = stringprep_nameprep;
    switch (profile) {
    case StringprepProfile::Nodeprep:
        table = stringprep_xmpp_nodeprep;
        break;
    case StringprepProfile::Nameprep:
        table = stringprep_nameprep;
        break;
    case StringprepProfile::Resourceprep:
        table = stringprep_xmpp_resourceprep;
        break;
    }
    // The text is prepared in place, and a result that outgrows the buffer is an error too, so it
    // also comes back empty.
    if (stringprep(buffer, sizeof buffer, static_cast<Stringprep_profile_flags>(0), table) != STRINGPREP_OK)
        return QString();
    return QString::fromUtf8(buffer);
}

QString nodeprep(const QString& text)
{
    return stringprepString(StringprepProfile::Nodeprep, text);
}

QString nameprep(const QString& text)
{
    if (text.isEmpty())
        return text;
    return stringprepString(StringprepProfile::Nameprep, text);
}

QString resourceprep(const QString& text)
{
    return stringprepString(StringprepProfile::Resourceprep, text);
}

QString userDisplayName(const QString& text)
{
    // Only the last underscore cuts, so names may hold their own: "john_doe_eu" becomes
    // "john_doe".
    const int underscore = text.lastIndexOf(QLatin1Char('_'));
    return underscore < 0 ? text : text.left(underscore);
}
