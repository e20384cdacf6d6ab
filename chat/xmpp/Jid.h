#pragma once
// An XMPP address: node "@" domain "/" resource, each part held in its
// prepared form (Nodeprep, Nameprep, Resourceprep of libidn's stringprep),
// so two spellings that prepare alike compare equal. Valid when the domain
// is not empty. Plain values: any thread.
//
//   Jid jid(QStringLiteral("Alice@Example.COM/Desk"));
//   jid.toString(false);   // "alice@example.com"
//   jid.toString(true);    // "alice@example.com/Desk"

#include <QString>

class Jid
{
public:
    Jid();
    // setJid(text); a text that does not parse leaves the address empty.
    explicit Jid(const QString& text);
    Jid(const Jid& other);
    Jid& operator=(const Jid& other);
    ~Jid();

    // Splits at the first "@" and the first "/" after it, then prep(). On
    // failure all three parts are empty and it returns false.
    bool setJid(const QString& text);
    // Replaces each part by its prepared form; false when a part that was not
    // empty fails to prepare or the domain ends up empty.
    bool prep();
    bool isValid() const { return !m_domain.isEmpty(); }
    void clear();

    const QString& node() const { return m_node; }
    const QString& domain() const { return m_domain; }
    const QString& resource() const { return m_resource; }

    // Exact, case-sensitive comparison of the parts.
    bool equals(const Jid& other, bool withResource) const;
    // Empty when not valid; else [node "@"] domain ["/" resource]. The bare
    // form is toString(false).
    QString toString(bool withResource) const;

private:
    QString m_node;
    QString m_domain;
    QString m_resource;
};

// The stringprep profiles the address parts are prepared with.
enum class StringprepProfile
{
    Nodeprep,
    Nameprep,
    Resourceprep,
};

// Longest input, in UTF-8 bytes with its terminating zero, that the
// preparation takes: 1,023 bytes of text.
inline constexpr int STRINGPREP_BUFFER_BYTES = 1024;

// The prepared text, or an empty string when the profile refuses it, when
// its UTF-8 form is 1,024 bytes or longer, or when it holds a zero character
// (the preparation would end the text there). Unassigned code points are allowed.
QString stringprepString(StringprepProfile profile, const QString& text);
QString nodeprep(const QString& text);
// An empty text comes back unchanged.
QString nameprep(const QString& text);
QString resourceprep(const QString& text);

// The name as the user typed it: the text before the last "_" (a node on the
// service is that name, "_" and a domain tag); the whole text without "_".
QString userDisplayName(const QString& text);
