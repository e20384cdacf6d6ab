#pragma once
// The SASL mechanisms of the chat login and the DIGEST-MD5 helpers of
// RFC 2831 (quality of protection "auth", no authorisation identity).
// Plain functions and per-login objects; GUI thread.

#include <QByteArray>
#include <QHash>
#include <QString>

class Jid;

class SaslMech
{
public:
    virtual ~SaslMech() = default;
    virtual QByteArray mechanism() const = 0;
    // The response (before Base64) to a decoded challenge.
    virtual QByteArray response(const QByteArray& challenge, const Jid& user, const QString& password) = 0;
    // Whether the server's success (with its own data, decoded) ends the
    // exchange well; a mechanism that proves the server refuses one that
    // came before the proof.
    virtual bool acceptSuccess(const QByteArray& data, const Jid& user, const QString& password);
    // The server was not accepted (a wrong rspauth) or its challenge was
    // refused (too long): the exchange ends, nothing is answered.
    bool failed() const { return m_failed; }

protected:
    bool m_failed = false;
};

// Zero byte, node, zero byte, password, whatever the challenge.
class SaslPlain final : public SaslMech
{
public:
    QByteArray mechanism() const override { return QByteArrayLiteral("PLAIN"); }
    QByteArray response(const QByteArray& challenge, const Jid& user, const QString& password) override;
};

class SaslMd5 final : public SaslMech
{
public:
    // A decoded challenge, and each value in it, must stay within these.
    static constexpr int MAX_CHALLENGE_BYTES = 4096;
    static constexpr int MAX_VALUE_BYTES = 1024;

    QByteArray mechanism() const override { return QByteArrayLiteral("DIGEST-MD5"); }
    QByteArray response(const QByteArray& challenge, const Jid& user, const QString& password) override;
    // Only after the rspauth was checked; it may come as the success's own data.
    bool acceptSuccess(const QByteArray& data, const Jid& user, const QString& password) override;

    int step() const { return m_step; }
    // Tests only: the cnonce of the next first response (empty: random).
    void TEST_setCnonce(const QByteArray& cnonce) { m_testCnonce = cnonce; }

private:
    int m_step = 0;
    QByteArray m_realm;
    QByteArray m_nonce;
    QByteArray m_cnonce;
    QByteArray m_qop;
    QByteArray m_digestUri;
    QByteArray m_testCnonce;
};

// The 32 hexadecimal digits of RFC 2831's response value; an empty method
// gives the server's rspauth.
QByteArray saslDigestResponse(const QByteArray& realm, const QByteArray& user, const QByteArray& password,
                              const QByteArray& nonce, const QByteArray& cnonce, const QByteArray& nc,
                              const QByteArray& qop, const QByteArray& digestUri, const QByteArray& method);
// key=value and key="value" pairs, left to right; a later key replaces an earlier one.
QHash<QByteArray, QByteArray> saslParseChallenge(const QByteArray& text);
// A backslash before every double quote.
QByteArray saslQuote(const QByteArray& value);
// Every backslash dropped, the character after it kept.
QByteArray saslUnescape(const QByteArray& value);
