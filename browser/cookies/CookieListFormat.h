#pragma once
// The cookie list as "cookies.ini" keeps it: a QVariant of the type
// "QList<QNetworkCookie>" that QSettings writes in its variant notation,
// whose stream form is the version (unsigned 32-bit, 23), the count
// (unsigned 32-bit) and each cookie's full Set-Cookie line as a QByteArray
// (unsigned 32-bit length, then the bytes), big-endian. The file is outside
// input: every count and length is checked against the bytes present, so a
// damaged count allocates nothing beyond them. Any thread; QtCore and
// QtNetwork only.

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>

class QDataStream;

namespace CookieListFormat {

constexpr quint32 VERSION = 23;

// The meta-type name the list is registered and written under.
inline const char* TypeName() { return "QList<QNetworkCookie>"; }

// Registers the list type with its stream operators (read and write
// below); once per process is enough, more calls do nothing.
void registerType();

void write(QDataStream& out, const QList<QNetworkCookie>& cookies);

struct ReadResult
{
    QList<QNetworkCookie> cookies;
    int unparsable = 0;        // entries that gave no cookie, skipped
    bool wrongVersion = false; // a version other than VERSION: no cookies
    bool cut = false;          // the stream ended before the count was read
};

// Reads one list; an entry that is not empty but parses to no cookie is
// logged as "CookieJar: Unable to parse saved cookie:" with its bytes.
ReadResult read(QDataStream& in);

// The stream form of a list, and a list read back from such bytes (with
// QSettings' stream version).
QByteArray encode(const QList<QNetworkCookie>& cookies);
ReadResult decode(const QByteArray& bytes);

} // namespace CookieListFormat
