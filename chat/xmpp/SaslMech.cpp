/*
 * Builds the client's side of a PLAIN or DIGEST-MD5 login and judges whether the server's success
 * counts. The caller hands each decoded challenge to response() and the data of the final success
 * to acceptSuccess(), with the same user and password throughout. PLAIN keeps no state; SaslMd5
 * tracks its progress in m_step and keeps the inputs of its answer, because the server's proof is
 * computed from them again. Parsing, quoting and hashing are stateless functions.
 */
#include "SaslMech.h"

#include "ChatDigests.h"
#include "ChatLog.h"
#include "Jid.h"
#include "RandomHex.h"

namespace {

QByteArray Md5(const QByteArray& bytes)
{
    Md5Context context;
    md5Init(context);
    md5Update(context, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    unsigned char sum[MD5_DIGEST_BYTES];
    md5Final(context, sum);
    // The digest is raw bytes and may contain zeros, so the length is passed instead of being
    // searched for.
    return QByteArray(reinterpret_cast<const char*>(sum), MD5_DIGEST_BYTES);
}

QByteArray Hex(const QByteArray& bytes)
{
    return toHex(bytes.constData(), bytes.size());
}

bool ValuesFit(const QHash<QByteArray, QByteArray>& values)
{
    // The limit is inclusive: 1024 bytes fit, 1025 do not. An empty hash passes.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (it.value().size() > SaslMd5::MAX_VALUE_BYTES || it.key().size() > SaslMd5::MAX_VALUE_BYTES)
            return false;
    return true;
}

} // namespace

bool SaslMech::acceptSuccess(const QByteArray&, const Jid&, const QString&)
{
    return true;
}

QByteArray SaslPlain::response(const QByteArray&, const Jid& user, const QString& password)
{
    QByteArray bytes;
    // Appended as a char; the string literal "\0" would count as empty and add nothing. Node "ann"
    // with password "pw" gives 1 + 3 + 1 + 2 = 7 bytes.
    bytes.append('\0');
    bytes.append(user.node().toUtf8());
    bytes.append('\0');
    bytes.append(password.toUtf8());
    return bytes;
}

QByteArray SaslMd5::response(const QByteArray& challenge, const Jid& user, const QString& password)
{
    // The first call only opens the exchange: its challenge is not looked at and the answer is
    // empty. The nonce is expected with the second call.
    if (m_step == 0) {
        m_step = 1;
        return QByteArray();
    }
    if (m_step >= 3)
        return QByteArray();
    if (challenge.size() > MAX_CHALLENGE_BYTES) {
        qCDebug(chatLog, "SaslMd5: a challenge of %d bytes refused", int(challenge.size()));
        m_failed = true;
        return QByteArray();
    }
    const QHash<QByteArray, QByteArray> values = saslParseChallenge(challenge);
    // Checked before any member is set, so a refused challenge leaves m_step and the stored values
    // as they were. m_failed is not cleared again, so a later good challenge cannot make
    // acceptSuccess() true.
    if (!ValuesFit(values)) {
        qCDebug(chatLog, "SaslMd5: a challenge value over %d bytes refused", MAX_VALUE_BYTES);
        m_failed = true;
        return QByteArray();
    }
    const QByteArray name = user.node().toUtf8();
    const QByteArray secret = password.toUtf8();
    if (m_step == 1) {
        m_realm = values.value(QByteArrayLiteral("realm"));
        // A server that names no realm gets the user's domain, both in the hash and in the text
        // sent back.
        if (m_realm.isEmpty())
            m_realm = user.domain().toUtf8();
        m_nonce = values.value(QByteArrayLiteral("nonce"));
        m_qop = values.value(QByteArrayLiteral("qop"));
        m_cnonce = m_testCnonce.isEmpty() ? randomBytes(32).toBase64() : m_testCnonce;
        m_digestUri = "xmpp/" + user.domain().toUtf8();
        // The nonce is used for one answer only, so the count stays at 1. The check of rspauth
        // below must hash the same eight digits.
        const QByteArray nc = QByteArrayLiteral("00000001");
        const QByteArray value = saslDigestResponse(m_realm, name, secret, m_nonce, m_cnonce, nc, m_qop, m_digestUri,
                                                    QByteArrayLiteral("AUTHENTICATE"));
        m_step = 2;
        return "username=\"" + saslQuote(name) + "\",realm=\"" + saslQuote(m_realm) + "\",nonce=\"" +
               saslQuote(m_nonce) + "\",cnonce=\"" + saslQuote(m_cnonce) + "\",nc=" + nc + ",qop=" + m_qop +
               ",digest-uri=\"" + saslQuote(m_digestUri) + "\",response=" + value + ",charset=utf-8";
    }
    // The server's proof covers the stored realm, nonce, cnonce, qop and URI, not those of the new
    // challenge. A missing rspauth reads as empty, which never equals 32 hex digits, so it fails
    // too.
    const QByteArray expected = saslDigestResponse(m_realm, name, secret, m_nonce, m_cnonce,
                                                   QByteArrayLiteral("00000001"), m_qop, m_digestUri, QByteArray());
    if (values.value(QByteArrayLiteral("rspauth")) != expected) {
        qCDebug(chatLog, "SaslMd5: the server's rspauth does not match; the server is not accepted");
        m_failed = true;
        return QByteArray();
    }
    m_step = 3;
    return QByteArray();
}

bool SaslMd5::acceptSuccess(const QByteArray& data, const Jid& user, const QString& password)
{
    // Success data is run through response() as one more challenge. One call moves at most one
    // step, so only an exchange already at step 2 can reach 3 here; success at step 0 or 1 is
    // refused.
    if (m_step < 3 && !data.isEmpty())
        response(data, user, password);
    return !m_failed && m_step >= 3;
}

QByteArray saslDigestResponse(const QByteArray& realm, const QByteArray& user, const QByteArray& password,
                              const QByteArray& nonce, const QByteArray& cnonce, const QByteArray& nc,
                              const QByteArray& qop, const QByteArray& digestUri, const QByteArray& method)
{
    const QByteArray y = Md5(user + ':' + realm + ':' + password);
    // The first digest goes in as its 16 raw bytes, while the last line takes ha1 and ha2 as hex
    // text. Swapping the two forms gives a value the server will not match.
    const QByteArray ha1 = Md5(y + ':' + nonce + ':' + cnonce);
    const QByteArray ha2 = Md5(method + ':' + digestUri);
    return Hex(Md5(Hex(ha1) + ':' + nonce + ':' + nc + ':' + cnonce + ':' + qop + ':' + Hex(ha2)));
}

QHash<QByteArray, QByteArray> saslParseChallenge(const QByteArray& text)
{
    QHash<QByteArray, QByteArray> pairs;
    int position = 0;
    while (position < text.size()) {
        const int equals = text.indexOf('=', position);
        // Covers both no '=' left (-1) and an empty key; parsing stops and the pairs read so far
        // are kept.
        if (equals <= position)
            break;
        const QByteArray key = text.mid(position, equals - position);
        QByteArray value;
        bool last = false;
        if (equals + 1 < text.size() && text.at(equals + 1) == '"') {
            int close = equals + 2;
            // A comma inside quotes belongs to the value. For realm="a,b",nonce="n" the equals
            // sign is at 5 and the closing quote at 10, so 3 bytes from 7 are taken and the next
            // key starts at 12.
            while (close < text.size() && !(text.at(close) == '"' && text.at(close - 1) != '\\'))
                ++close;
            // A quoted value that is never closed is dropped together with its key.
            if (close >= text.size())
                break;
            value = saslUnescape(text.mid(equals + 2, close - equals - 2));
            position = close + 1;
            if (position >= text.size() || text.at(position) != ',')
                last = true;
            else
                ++position;
        } else {
            const int comma = text.indexOf(',', equals + 1);
            if (comma < 0) {
                value = text.mid(equals + 1);
                // Position is not moved here, so without this flag the loop would read the same
                // pair forever.
                last = true;
            } else {
                value = text.mid(equals + 1, comma - equals - 1);
                position = comma + 1;
            }
        }
        pairs.insert(key, value);
        if (last)
            break;
    }
    return pairs;
}

QByteArray saslQuote(const QByteArray& value)
{
    QByteArray quoted;
    for (const char c : value) {
        if (c == '"')
            quoted.append('\\');
        quoted.append(c);
    }
    return quoted;
}

QByteArray saslUnescape(const QByteArray& value)
{
    QByteArray plain;
    for (int i = 0; i < value.size(); ++i) {
        if (value.at(i) == '\\') {
            // Skipping to the next character first means a doubled backslash yields one. A lone
            // backslash at the end is dropped.
            if (++i >= value.size())
                break;
        }
        plain.append(value.at(i));
    }
    return plain;
}
