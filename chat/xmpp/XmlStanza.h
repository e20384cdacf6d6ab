#pragma once
// One XMPP protocol unit (presence, message, iq) held as a DOM document whose
// root element is the stanza. Copies share the document, as QDomDocument
// copies do; only XmlStanza(const QDomNode&) makes an independent deep copy.
// A null stanza (no document) is what the operations return when there is
// nothing to return. Plain values: any thread, one thread per document.
//
//   XmlStanza reply = received.createReply(QStringLiteral("result"));
//   if (!reply.isNull())
//       reply.addElementNS(QStringLiteral("jabber:iq:version"), QStringLiteral("query"));

#include <QDomDocument>
#include <QDomElement>
#include <QString>

// The kind of a stanza, by the root's tag name (compared case-sensitively).
enum StanzaKind : int
{
    StanzaOther = -1,  // another tag, or a null stanza
    StanzaPresence = 0,
    StanzaMessage = 1,
    StanzaIq = 2,
};

// One row of the stanza error table. An error condition is named in the
// program by the negated position of its row (-1 to -21); 0 is no error.
struct StanzaErrorCondition
{
    int code;               // legacy numeric code
    const char* type;       // "cancel", "modify", ...
    const char* condition;  // element name in the stanzas namespace
};

namespace StanzaErrors {

inline constexpr char STANZAS_NS[] = "urn:ietf:params:xml:ns:xmpp-stanzas";
inline constexpr int COUNT = 21;

// Row -number of the table; REQUIRES: -COUNT <= number <= -1.
const StanzaErrorCondition& row(int number);

} // namespace StanzaErrors

class XmlStanza
{
public:
    XmlStanza();
    // REQUIRES: kind is StanzaPresence, StanzaMessage or StanzaIq.
    explicit XmlStanza(StanzaKind kind);
    // Shares the document: the stream hands received documents out this way.
    explicit XmlStanza(const QDomDocument& document);
    // Deep copy of a document node into a new document; any other node gives
    // a null stanza. To keep a copy of a stanza:
    // XmlStanza(static_cast<const QDomNode&>(stanza.document())).
    explicit XmlStanza(const QDomNode& node);
    XmlStanza(const XmlStanza& other);
    XmlStanza& operator=(const XmlStanza& other);
    ~XmlStanza();

    bool isNull() const;
    StanzaKind kind() const;
    // The shared document; callers make further nodes (text) with it.
    QDomDocument document() const { return m_document; }

    // The root's attributes; empty when absent or on a null stanza. The
    // setters do nothing on a null stanza.
    QString to() const;
    QString from() const;
    QString type() const;
    QString id() const;
    void setTo(const QString& to);
    void setFrom(const QString& from);
    void setType(const QString& type);
    void setId(const QString& id);
    // Sets "id" to 8 random lower-case hexadecimal digits and returns it.
    QString newId();

    // First child element of the root with that tag name, else null.
    QDomElement element(const QString& tag) const;
    // First element below the root, in document order, with that namespace
    // and local name, else null.
    QDomElement elementNS(const QString& namespaceURI, const QString& localName) const;
    // Appended to parent, or to the root when parent is null; returns the new
    // element (null on a null stanza).
    QDomElement addElement(const QString& tag, const QDomElement& parent = QDomElement());
    QDomElement addElementNS(const QString& namespaceURI, const QString& qualifiedName,
                             const QDomElement& parent = QDomElement());
    QDomElement addTextElement(const QString& tag, const QString& text, const QDomElement& parent = QDomElement());

    // False for a null stanza and any stanza of type "error"; an iq only when
    // its type is "get" or "set".
    bool canReply() const;
    // A new stanza of the same kind with that type, "to" = our "from" and our
    // "id"; no "from" and no child copied. Null when canReply() is false.
    XmlStanza createReply(const QString& type) const;
    // Appends an "error" element of row -number (an existing one stays).
    // REQUIRES: -21 <= number <= -1.
    void setError(int number);
    // createReply("error") with setError(number) on it; null when no reply is allowed.
    XmlStanza createErrorReply(int number) const;
    // The error number the stanza names, 0 for none: the first condition
    // element of "error" that declares the stanzas namespace itself (as the
    // stream's parser builds elements), else its legacy "code" attribute.
    int error() const;
    // The condition name of error(), e.g. "not-authorized"; empty for 0. Not
    // the content of a "text" element.
    QString errorText() const;

private:
    QDomElement root() const;
    // Appends to parent, or to the root when parent is null.
    void appendTo(const QDomElement& parent, const QDomElement& element);
    QString rootAttribute(const char* name) const;
    void setRootAttribute(const char* name, const QString& value);

    QDomDocument m_document;
};
