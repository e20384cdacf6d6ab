/*
 * Takes the URI apart from left to right and stops at the first fault, so a result holds either an
 * error or a complete parse, never half of one. The raw bytes are cut at "?", ";" and "=" before
 * any value is decoded; an escaped separator such as "%3B" therefore stays inside its value. The
 * parts collect in a local XmppUri that reaches the result only at the end.
 */
#include "ChatUri.h"

#include <cctype>

#include <QList>
#include <QTextCodec>

namespace {

const QByteArray SCHEME = QByteArrayLiteral("xmpp:");

// QByteArray::fromPercentEncoding passes a broken escape through as it is;
// here it is an error, so "%zz" never turns silently into a literal text.
bool percentDecode(const QByteArray& in, QByteArray* out)
{
    out->clear();
    out->reserve(in.size());
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out->append(in[i]);
            continue;
        }
        // Both digits must lie inside the input: in "a%4" the "%" is at 1, and 1 + 2 equals the
        // size 3, so it is refused. The casts are needed because isxdigit is undefined for
        // negative char values.
        if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(in[i + 2])))
            return false;
        // fromHex skips characters that are no hexadecimal digits instead of failing, so the check
        // above has to come first.
        out->append(QByteArray::fromHex(in.mid(i + 1, 2)));
        i += 2;
    }
    return true;
}

// UTF-8 that does not decode is refused rather than read with replacement
// characters.
bool utf8(const QByteArray& bytes, QString* text)
{
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    *text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    // A sequence cut off at the end of the input is counted in remainingChars, not in
    // invalidChars, so both are needed.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// Escapes are resolved before the UTF-8 is read because one character can span several of them:
// "%C3%A9" is first two bytes, then one letter.
bool decodedUtf8(const QByteArray& bytes, QString* text)
{
    QByteArray raw;
    return percentDecode(bytes, &raw) && utf8(raw, text);
}

} // namespace

ParsedXmppUri parseXmppUri(const QByteArray& uri)
{
    ParsedXmppUri result;
    // Exactly MAX_XMPP_URI_BYTES still passes.
    if (uri.size() > MAX_XMPP_URI_BYTES) {
        result.error = XmppUriError::TooLong;
        return result;
    }
    if (!uri.startsWith(SCHEME)) {
        result.error = XmppUriError::NotXmpp;
        return result;
    }
    const int query = uri.indexOf('?', SCHEME.size());
    if (query < 0) {
        result.error = XmppUriError::NoQuery;
        return result;
    }
    QString address;
    if (!decodedUtf8(uri.mid(SCHEME.size(), query - SCHEME.size()), &address)) {
        result.error = XmppUriError::BadEncoding;
        return result;
    }
    XmppUri parsed;
    if (!parsed.jid.setJid(address)) {
        result.error = XmppUriError::BadAddress;
        return result;
    }
    // Empty parts are kept: "a;;b" has an empty key between the two.
    const QList<QByteArray> parts = uri.mid(query + 1).split(';');
    // split gives at least one part even for an empty query, so first() has something to read and
    // "xmpp:address?" ends as EmptyAction.
    if (!utf8(parts.first(), &parsed.action)) {
        result.error = XmppUriError::BadEncoding;
        return result;
    }
    if (parsed.action.isEmpty()) {
        result.error = XmppUriError::EmptyAction;
        return result;
    }
    for (int i = 1; i < parts.size(); ++i) {
        const QByteArray& part = parts[i];
        // Only the first "=" divides: "body=a=b" gives the key "body" and the value "a=b". Without
        // any "=" the whole part is the key and the value stays empty.
        const int equals = part.indexOf('=');
        QString key;
        QString value;
        const bool ok = equals < 0 ? utf8(part, &key)
                                   : utf8(part.left(equals), &key) && decodedUtf8(part.mid(equals + 1), &value);
        if (!ok) {
            result.error = XmppUriError::BadEncoding;
            return result;
        }
        parsed.params.insert(key, value);
    }
    result.uri = parsed;
    return result;
}

QString xmppUriErrorText(XmppUriError error)
{
    switch (error) {
    case XmppUriError::None:
        return QStringLiteral("no error");
    case XmppUriError::TooLong:
        return QStringLiteral("longer than %1 bytes").arg(MAX_XMPP_URI_BYTES);
    case XmppUriError::NotXmpp:
        return QStringLiteral("not an xmpp: URI");
    case XmppUriError::NoQuery:
        return QStringLiteral("no \"?\" after the address");
    case XmppUriError::BadEncoding:
        return QStringLiteral("a broken percent escape or UTF-8");
    case XmppUriError::BadAddress:
        return QStringLiteral("an address that does not parse");
    case XmppUriError::EmptyAction:
        return QStringLiteral("an empty action");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new enumerator lacks its text.
    return QStringLiteral("unknown error");
}
