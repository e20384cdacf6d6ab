#pragma once
// The version of an XMPP stream header: major in the high 8 bits, minor in
// the low 8; 0 for a missing or unreadable version. Plain value, any thread.
//
//   if (StreamVersion(header.attribute(QStringLiteral("version"))).compare(StreamVersion(1, 0)) < 0)
//       startIqAuth();

#include <cstdint>

#include <QString>

class StreamVersion
{
public:
    StreamVersion() = default;
    StreamVersion(int major, int minor);
    // "major.minor", both unsigned decimal numbers; anything else gives 0.
    explicit StreamVersion(const QString& text);

    uint16_t value() const { return m_value; }
    int major() const { return m_value >> 8; }
    int minor() const { return m_value & 0xFF; }
    // 1 when this one is greater, -1 when smaller, 0 when equal.
    int compare(const StreamVersion& other) const;
    QString toString() const;

private:
    uint16_t m_value = 0;
};
