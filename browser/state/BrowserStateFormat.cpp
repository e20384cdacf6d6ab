/*
 * Writes tab, window and session records as a marker, a version and fields in a fixed order, and
 * reads them back. The records nest: a session holds encoded window states, and a window state
 * carries its tab state as plain bytes that are not decoded along with it. Tab and window decoders
 * check the header, read the fields and insist that the stream ends exactly there. The session
 * decoder is more lenient: past a good header it keeps the window states that decode and notes in
 * the damage text why others were lost. Encoder and decoder must change together, since nothing in
 * the bytes names a field.
 */
#include "BrowserStateFormat.h"

#include <QDataStream>

namespace BrowserState {

namespace {

// Reads a counted list element by element: the count is checked against the
// bytes left (each element takes at least its 4-byte length) before anything
// is allocated, which Qt's own list reader does not do.
template <typename T>
bool readList(QDataStream& in, quint32 cap, QList<T>& out)
{
    // On failure the list may be partly filled, so the caller has to discard it. The cap is tested
    // first, which also keeps the later cast to int in range.
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count > cap)
        return false;
    const qint64 left = in.device()->bytesAvailable();
    // With 10 bytes left, a count of 3 needs at least 12 and is refused before the reserve. A
    // count of 0 passes and gives an empty list.
    if (static_cast<qint64>(count) * 4 > left)
        return false;
    out.clear();
    out.reserve(static_cast<int>(count));
    for (quint32 i = 0; i < count; ++i) {
        T item;
        in >> item;
        if (in.status() != QDataStream::Ok)
            return false;
        out.append(item);
    }
    return true;
}

template <typename T>
Decoded<T> refused(const char* why)
{
    Decoded<T> result;
    result.error = QString::fromLatin1(why);
    return result;
}

bool atEndCleanly(const QDataStream& in)
{
    // A failed stream keeps its status through later reads, so one check at the end catches a
    // failure in an earlier field.
    return in.status() == QDataStream::Ok && in.atEnd();
}

} // namespace

QByteArray EncodeTabState(const TabState& state)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The two constants are qint32, so each takes 4 bytes, as the decoder expects. Giving one
    // another type would shift every field after it.
    out << TAB_STATE_MARKER << TAB_STATE_VERSION << state.addresses << state.currentIndex << state.histories;
    return bytes;
}

Decoded<TabState> DecodeTabState(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return refused<TabState>("empty tab state");
    QDataStream in(bytes);
    qint32 marker = 0;
    qint32 version = 0;
    in >> marker >> version;
    if (in.status() != QDataStream::Ok)
        return refused<TabState>("tab state shorter than its header");
    if (marker != TAB_STATE_MARKER || version != TAB_STATE_VERSION)
        return refused<TabState>("tab state of another marker or version");
    TabState state;
    if (!readList(in, MAX_SAVED_TABS, state.addresses))
        return refused<TabState>("tab state: damaged address list");
    in >> state.currentIndex;
    if (!readList(in, MAX_SAVED_TABS, state.histories))
        return refused<TabState>("tab state: damaged history list");
    if (!atEndCleanly(in))
        return refused<TabState>("tab state: bytes after the record");
    Decoded<TabState> result;
    // Only a record that passed every check gets here; the earlier returns leave the value unset,
    // so partly read fields never reach the caller.
    result.value = std::move(state);
    return result;
}

QByteArray EncodeWindowState(const WindowState& state)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << WINDOW_STATE_MARKER << state.version << state.size << state.toolBarShown << state.bookmarksBarShown
        << state.statusBarShown << state.tabState << state.splitterState << state.tabBarAlwaysShown
        << state.toolBarArea << state.bookmarksBarArea;
    // The version written is the state's own, so the tail has to match it: an old-version state
    // ends after bookmarksBarArea, and its decoder branch would leave extra bytes unread and
    // refuse the record.
    if (state.version >= WINDOW_STATE_VERSION)
        out << state.maximized << state.fullScreen << state.menuBarVisible << state.menuBarFlag
            << state.statusBarFlag << state.layout;
    return bytes;
}

Decoded<WindowState> DecodeWindowState(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return refused<WindowState>("empty window state");
    QDataStream in(bytes);
    qint32 marker = 0;
    WindowState state;
    in >> marker >> state.version;
    if (in.status() != QDataStream::Ok)
        return refused<WindowState>("window state shorter than its header");
    if (marker != WINDOW_STATE_MARKER ||
        (state.version != WINDOW_STATE_VERSION && state.version != WINDOW_STATE_OLD_VERSION))
        return refused<WindowState>("window state of another marker or version");
    in >> state.size >> state.toolBarShown >> state.bookmarksBarShown >> state.statusBarShown >> state.tabState >>
        state.splitterState >> state.tabBarAlwaysShown >> state.toolBarArea >> state.bookmarksBarArea;
    if (state.version == WINDOW_STATE_VERSION) {
        in >> state.maximized >> state.fullScreen >> state.menuBarVisible >> state.menuBarFlag >>
            state.statusBarFlag >> state.layout;
    } else {
        // The old layout has no such fields, so they are set here. The status bar flag follows the
        // stored visibility instead of a fixed default, so a hidden bar keeps its flag off.
        state.maximized = false;
        state.fullScreen = false;
        state.menuBarVisible = true;
        state.menuBarFlag = true;
        state.statusBarFlag = state.statusBarShown;
    }
    // The field reads above are not checked one by one; a short record shows up here as a bad
    // status, a long one as bytes left over.
    if (!atEndCleanly(in))
        return refused<WindowState>(in.status() == QDataStream::Ok ? "window state: bytes after the record"
                                                                   : "window state: damaged or truncated");
    Decoded<WindowState> result;
    result.value = std::move(state);
    return result;
}

QByteArray EncodeSession(const QList<QByteArray>& windowStates)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << SESSION_MARKER << SESSION_VERSION << static_cast<qint32>(windowStates.size());
    for (const QByteArray& state : windowStates)
        out << state;
    return bytes;
}

Decoded<Session> DecodeSession(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return refused<Session>("empty session");
    QDataStream in(bytes);
    qint32 marker = 0;
    qint32 version = 0;
    Session session;
    in >> marker >> version >> session.declaredCount;
    if (in.status() != QDataStream::Ok)
        return refused<Session>("session shorter than its header");
    if (marker != SESSION_MARKER || version != SESSION_VERSION)
        return refused<Session>("session of another marker or version");
    // The loop below then runs zero times, and the result is still a value, with no windows and
    // this damage text.
    if (session.declaredCount < 0)
        session.damage = QStringLiteral("negative window count");
    int dropped = 0;
    // Each state takes at least its 4-byte length, so the loop ends with the
    // bytes whatever the count says.
    for (qint32 i = 0; i < session.declaredCount; ++i) {
        if (in.device()->bytesAvailable() < 4) {
            session.damage = QStringLiteral("fewer window states than the count");
            break;
        }
        // A length past the bytes left is damage: refused before Qt's reader
        // allocates for it.
        const QByteArray lengthBytes = in.device()->peek(4);
        // The peek leaves the stream where it is, so the read below sees the length again. The
        // casts to quint8 keep bytes above 127 from extending their sign; bytes 0, 0, 1, 2 give
        // 258.
        const quint32 length = (quint32(quint8(lengthBytes[0])) << 24) | (quint32(quint8(lengthBytes[1])) << 16) |
                               (quint32(quint8(lengthBytes[2])) << 8) | quint32(quint8(lengthBytes[3]));
        // All ones is how a null byte array is stored, with no data after it, so it must not count
        // as a length. Otherwise, with 10 bytes left, a length of 7 exceeds the 6 behind the
        // length field and ends the loop.
        if (length != 0xFFFFFFFFu && length > in.device()->bytesAvailable() - 4) {
            session.damage = QStringLiteral("window state %1 truncated").arg(i);
            break;
        }
        QByteArray state;
        in >> state;
        if (in.status() != QDataStream::Ok) {
            session.damage = QStringLiteral("window state %1 truncated").arg(i);
            break;
        }
        // The stream is already past this state, so a bad one costs only itself and the next can
        // still be read. A null or empty state is dropped here too.
        if (!DecodeWindowState(state)) {
            ++dropped;
            continue;
        }
        // The decoded form serves only as a check; the session keeps the encoded bytes, which need
        // decoding again before use.
        session.windows.append(state);
    }
    // A reason set earlier says why reading stopped, so neither this count nor the leftover-bytes
    // text replaces it.
    if (dropped > 0 && session.damage.isEmpty())
        session.damage = QStringLiteral("%1 damaged window states").arg(dropped);
    if (session.damage.isEmpty() && !in.atEnd())
        session.damage = QStringLiteral("bytes after the session");
    Decoded<Session> result;
    result.value = std::move(session);
    return result;
}

} // namespace BrowserState
