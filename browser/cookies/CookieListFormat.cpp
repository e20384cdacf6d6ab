/*
 * Turns a cookie list into stream bytes and back, with write and read as the one place where the
 * layout is spelled out. Two routes lead there: registerType hooks them into Qt's meta-type system
 * for lists held in a QVariant, while encode and decode work on plain byte arrays. Damage never
 * discards what was already read: read returns the cookies gathered so far and tells through its
 * flags why it stopped.
 */
#include "CookieListFormat.h"

#include <QDataStream>
#include <QIODevice>
#include <QMetaType>
#include <QtDebug>

namespace CookieListFormat {

namespace {

// A null QByteArray's length in the stream form.
constexpr quint32 NULL_BYTES = 0xffffffffu;

void saveList(QDataStream& out, const void* list)
{
    write(out, *static_cast<const QList<QNetworkCookie>*>(list));
}

// The flags of the ReadResult end here, so a list loaded through QVariant shows damage only as
// fewer or no cookies.
void loadList(QDataStream& in, void* list)
{
    *static_cast<QList<QNetworkCookie>*>(list) = read(in).cookies;
}

} // namespace

void registerType()
{
    // A static local runs its initializer once, even when several threads make the first call
    // together, so repeated calls register nothing again.
    static const int type = [] {
        const int id = qRegisterMetaType<QList<QNetworkCookie>>(TypeName());
        QMetaType::registerStreamOperators(id, saveList, loadList);
        return id;
    }();
    (void)type;
}

void write(QDataStream& out, const QList<QNetworkCookie>& cookies)
{
    out << VERSION << static_cast<quint32>(cookies.size());
    for (const QNetworkCookie& cookie : cookies)
        out << cookie.toRawForm(QNetworkCookie::Full);
}

ReadResult read(QDataStream& in)
{
    ReadResult result;
    quint32 version = 0;
    quint32 count = 0;
    in >> version;
    // The count is left unread here, so the stream stands just behind the version and its status
    // stays Ok.
    if (in.status() == QDataStream::Ok && version != VERSION) {
        result.wrongVersion = true;
        return result;
    }
    in >> count;
    if (in.status() != QDataStream::Ok) {
        result.cut = true;
        return result;
    }
    QIODevice* device = in.device();
    // Each round reads at least the four bytes of a length, so the count
    // bounds nothing but the rounds.
    for (quint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        in >> length;
        if (in.status() != QDataStream::Ok) {
            result.cut = true;
            break;
        }
        QByteArray entry;
        if (length != NULL_BYTES) {
            // Checked before the resize: a length of 500 with 20 bytes left stops here and
            // allocates nothing.
            if (device == nullptr || static_cast<qint64>(length) > device->bytesAvailable()) {
                in.setStatus(QDataStream::ReadPastEnd);
                result.cut = true;
                break;
            }
            entry.resize(static_cast<int>(length));
            if (in.readRawData(entry.data(), static_cast<int>(length)) != static_cast<int>(length)) {
                result.cut = true;
                break;
            }
        }
        const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(entry);
        if (parsed.isEmpty() && !entry.isEmpty()) {
            qWarning() << "CookieJar: Unable to parse saved cookie:" << entry;
            ++result.unparsable;
            continue;
        }
        // One entry can hold several cookies on separate lines, so the result may be longer than
        // count.
        result.cookies += parsed;
    }
    return result;
}

QByteArray encode(const QList<QNetworkCookie>& cookies)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Fixed so that the bytes do not depend on the Qt in use; decode has to set the same version.
    out.setVersion(QDataStream::Qt_4_0);
    write(out, cookies);
    return bytes;
}

ReadResult decode(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_0);
    return read(in);
}

} // namespace CookieListFormat
