/*
 * Packs a stream version into one 16-bit number, so that comparing versions is comparing integers:
 * 1.0 becomes 256, and 1.10 (266) ranks above 1.9 (265), which a text comparison would get wrong.
 */
#include "StreamVersion.h"

#include <QStringList>

namespace {

// Digits only: QString::toUInt would also take signs and spaces.
bool readVersionNumber(const QString& part, unsigned& number)
{
    if (part.isEmpty())
        return false;
    for (const QChar c : part)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    // Fails when the digits exceed an unsigned int.
    number = part.toUInt(&ok);
    return ok;
}

} // namespace

StreamVersion::StreamVersion(int major, int minor)
    : m_value(static_cast<uint16_t>((static_cast<unsigned>(major) << 8) | static_cast<unsigned>(minor)))
{
}

StreamVersion::StreamVersion(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    unsigned major = 0;
    unsigned minor = 0;
    // Otherwise m_value keeps its initial 0: "1" has one part, "1." an empty second one.
    if (parts.size() == 2 && readVersionNumber(parts[0], major) && readVersionNumber(parts[1], minor))
        m_value = static_cast<uint16_t>((major << 8) | minor);
}

int StreamVersion::compare(const StreamVersion& other) const
{
    if (m_value > other.m_value)
        return 1;
    return m_value < other.m_value ? -1 : 0;
}

QString StreamVersion::toString() const
{
    return QStringLiteral("%1.%2").arg(major()).arg(minor());
}
