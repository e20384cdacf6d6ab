/*
 * Builds, reads and answers XMPP stanzas held as a DOM document with one root element. The
 * attribute accessors go through root(), the add methods append below it or below a given parent,
 * and the reply methods start a new document from the root's tag, sender and id. Error conditions
 * are negative numbers that index one table, used both to write an error and to recognise one. A
 * stanza without a document is null: reads give empty values, and setters and add methods leave it
 * null.
 */
#include "XmlStanza.h"

#include <cassert>

#include <QDomNodeList>

#include "RandomHex.h"

namespace {

// The order decides the look-ups: a code several rows share gives the first.
const StanzaErrorCondition STANZA_ERROR_TABLE[StanzaErrors::COUNT] = {
    {400, "modify", "bad-request"},
    {409, "cancel", "conflict"},
    {501, "cancel", "feature-not-implemented"},
    {403, "auth", "forbidden"},
    {302, "modify", "gone"},
    {500, "wait", "internal-server-error"},
    {404, "cancel", "item-not-found"},
    {400, "modify", "jid-malformed"},
    {406, "modify", "not-acceptable"},
    {405, "cancel", "not-allowed"},
    {401, "auth", "not-authorized"},
    {402, "auth", "payment-required"},
    {404, "wait", "recipient-unavailable"},
    {302, "modify", "redirect"},
    {407, "auth", "registration-required"},
    {404, "cancel", "remote-server-not-found"},
    {504, "wait", "remote-server-timeout"},
    {500, "wait", "resource-constraint"},
    {503, "cancel", "service-unavailable"},
    {407, "auth", "subscription-required"},
    {400, "wait", "unexpected-request"},
};

// Indexed by StanzaKind, so the order here has to match the values of that enum, counted from 0.
const char* const ROOT_TAGS[] = {"presence", "message", "iq"};

QString stanzaLatin1(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

// Maps -1 to the first row, -2 to the second and so on: -7 gives index 6, "item-not-found". The
// assert is gone in release builds, so callers have to pass a number in range.
const StanzaErrorCondition& StanzaErrors::row(int number)
{
    assert(number <= -1 && number >= -COUNT);
    return STANZA_ERROR_TABLE[-number - 1];
}

XmlStanza::XmlStanza() = default;

XmlStanza::XmlStanza(StanzaKind kind)
{
    assert(kind == StanzaPresence || kind == StanzaMessage || kind == StanzaIq);
    // In a release build an unknown kind gives a null stanza instead of an index outside
    // ROOT_TAGS.
    if (kind < StanzaPresence || kind > StanzaIq)
        return;
    m_document.appendChild(m_document.createElement(stanzaLatin1(ROOT_TAGS[kind])));
}

// Shares the tree with the caller's document: a change made through either one shows in both.
XmlStanza::XmlStanza(const QDomDocument& document) : m_document(document) {}

XmlStanza::XmlStanza(const QDomNode& node)
{
    // A deep copy, independent of the node's tree. Any node other than a document gives a null
    // stanza.
    if (node.isDocument())
        m_document = node.cloneNode(true).toDocument();
}

// Copies share one tree, as QDomDocument copies do, so setTo() on a copy changes the original too.
XmlStanza::XmlStanza(const XmlStanza& other) = default;
XmlStanza& XmlStanza::operator=(const XmlStanza& other) = default;
XmlStanza::~XmlStanza() = default;

bool XmlStanza::isNull() const
{
    return m_document.isNull();
}

QDomElement XmlStanza::root() const
{
    return m_document.documentElement();
}

// Judged by the root's tag name alone; a null stanza has an empty tag and so counts as
// StanzaOther.
StanzaKind XmlStanza::kind() const
{
    const QString tag = root().tagName();
    for (int kind = StanzaPresence; kind <= StanzaIq; ++kind)
        if (tag == QLatin1String(ROOT_TAGS[kind]))
            return static_cast<StanzaKind>(kind);
    return StanzaOther;
}

// A missing attribute and an empty one both read as an empty string.
QString XmlStanza::rootAttribute(const char* name) const
{
    return root().attribute(stanzaLatin1(name));
}

void XmlStanza::setRootAttribute(const char* name, const QString& value)
{
    QDomElement element = root();
    // The element is a handle into the document's tree, so setting the attribute changes the
    // stanza itself; a null stanza is left as it is.
    if (!element.isNull())
        element.setAttribute(stanzaLatin1(name), value);
}

QString XmlStanza::to() const
{
    return rootAttribute("to");
}

QString XmlStanza::from() const
{
    return rootAttribute("from");
}

QString XmlStanza::type() const
{
    return rootAttribute("type");
}

QString XmlStanza::id() const
{
    return rootAttribute("id");
}

void XmlStanza::setTo(const QString& to)
{
    setRootAttribute("to", to);
}

void XmlStanza::setFrom(const QString& from)
{
    setRootAttribute("from", from);
}

void XmlStanza::setType(const QString& type)
{
    setRootAttribute("type", type);
}

void XmlStanza::setId(const QString& id)
{
    setRootAttribute("id", id);
}

// The id is returned so that the caller can match the answer to it; on a null stanza it is
// returned but stored nowhere.
QString XmlStanza::newId()
{
    const QString id = randomHexString(8);
    setId(id);
    return id;
}

// Finds the first direct child with this tag, whereas elementNS() searches the whole tree below
// the root.
QDomElement XmlStanza::element(const QString& tag) const
{
    return root().firstChildElement(tag);
}

QDomElement XmlStanza::elementNS(const QString& namespaceURI, const QString& localName) const
{
    // Depth first, in document order, below the root only.
    const QDomElement top = root();
    QDomNode node = top.firstChild();
    while (!node.isNull()) {
        // Qt gives elements made without a namespace a null localName(), so they do not match an
        // ordinary name here.
        if (node.isElement() && node.namespaceURI() == namespaceURI && node.localName() == localName)
            return node.toElement();
        if (node.hasChildNodes()) {
            node = node.firstChild();
            continue;
        }
        // Climbs from a finished branch to the nearest ancestor that has a next sibling. With
        // children a and c under the root and b inside a, the walk visits a, b, climbs back to a,
        // goes on to c, then climbs to the root and ends.
        while (!node.isNull() && node != top && node.nextSibling().isNull())
            node = node.parentNode();
        if (node.isNull() || node == top)
            break;
        node = node.nextSibling();
    }
    return QDomElement();
}

void XmlStanza::appendTo(const QDomElement& parent, const QDomElement& element)
{
    // A null parent stands for the root element.
    QDomElement target = parent.isNull() ? root() : parent;
    target.appendChild(element);
}

QDomElement XmlStanza::addElement(const QString& tag, const QDomElement& parent)
{
    if (isNull())
        return QDomElement();
    QDomElement element = m_document.createElement(tag);
    appendTo(parent, element);
    return element;
}

QDomElement XmlStanza::addElementNS(const QString& namespaceURI, const QString& qualifiedName,
                                    const QDomElement& parent)
{
    if (isNull())
        return QDomElement();
    QDomElement element = m_document.createElementNS(namespaceURI, qualifiedName);
    appendTo(parent, element);
    return element;
}

QDomElement XmlStanza::addTextElement(const QString& tag, const QString& text, const QDomElement& parent)
{
    // Null when the stanza is null, in which case no text node is made either.
    QDomElement element = addElement(tag, parent);
    if (!element.isNull())
        element.appendChild(m_document.createTextNode(text));
    return element;
}

// An error is never answered, so two sides cannot bounce errors back and forth. An iq is answered
// only when it asks something: "result" is itself an answer.
bool XmlStanza::canReply() const
{
    if (isNull())
        return false;
    const QString stanzaType = type();
    if (stanzaType == QLatin1String("error"))
        return false;
    if (kind() == StanzaIq)
        return stanzaType == QLatin1String("get") || stanzaType == QLatin1String("set");
    return true;
}

// Gives a null stanza when no reply is due. The children of the original are not copied.
XmlStanza XmlStanza::createReply(const QString& type) const
{
    if (!canReply())
        return XmlStanza();
    // Same root tag, so a stanza of another kind is answered in kind too.
    XmlStanza reply;
    reply.m_document.appendChild(reply.m_document.createElement(root().tagName()));
    reply.setType(type);
    const QString sender = from();
    // A stanza without a sender gets a reply without "to", rather than one with an empty address.
    if (!sender.isEmpty())
        reply.setTo(sender);
    const QString stanzaId = id();
    if (!stanzaId.isEmpty())
        reply.setId(stanzaId);
    return reply;
}

// Appends the error element and leaves the root's type alone; createErrorReply() sets that. For -7
// the element carries type "cancel" and code 404 and holds item-not-found in the stanzas
// namespace.
void XmlStanza::setError(int number)
{
    assert(number <= -1 && number >= -StanzaErrors::COUNT);
    if (isNull() || number > -1 || number < -StanzaErrors::COUNT)
        return;
    const StanzaErrorCondition& row = StanzaErrors::row(number);
    QDomElement error = addElement(QStringLiteral("error"));
    error.setAttribute(QStringLiteral("type"), stanzaLatin1(row.type));
    error.setAttribute(QStringLiteral("code"), QString::number(row.code));
    addElementNS(stanzaLatin1(StanzaErrors::STANZAS_NS), stanzaLatin1(row.condition), error);
}

XmlStanza XmlStanza::createErrorReply(int number) const
{
    XmlStanza reply = createReply(QStringLiteral("error"));
    // Stays null for stanzas that must not be answered, so callers test the result before sending
    // it.
    if (!reply.isNull())
        reply.setError(number);
    return reply;
}

// Returns the condition's negative number, taken from the named condition first and from the
// numeric code second. 0 means that there is no error element or that it was not recognised, so 0
// alone does not prove success.
int XmlStanza::error() const
{
    const QDomElement error = element(QStringLiteral("error"));
    if (error.isNull())
        return 0;
    const QString stanzasNs = stanzaLatin1(StanzaErrors::STANZAS_NS);
    // The stream's parser gives an element a namespace only when it declares
    // one itself, so a condition inheriting the namespace from "error" (or
    // from nowhere) does not count.
    for (QDomElement child = error.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        // The optional "text" element shares the namespace but is a description, not a condition.
        if (child.tagName() == QLatin1String("text") || child.namespaceURI() != stanzasNs)
            continue;
        const QString condition = child.tagName();
        for (int i = 0; i < StanzaErrors::COUNT; ++i)
            if (condition == QLatin1String(STANZA_ERROR_TABLE[i].condition))
                return -(i + 1);
        break;  // a condition of a later standard: the code may still say what it is
    }
    bool ok = false;
    // A missing or non-numeric code leaves ok false.
    const int code = error.attribute(QStringLiteral("code")).toInt(&ok);
    if (!ok)
        return 0;
    // Several conditions share a code and the first row wins: 404 gives -7, item-not-found, not
    // recipient-unavailable further down.
    for (int i = 0; i < StanzaErrors::COUNT; ++i)
        if (STANZA_ERROR_TABLE[i].code == code)
            return -(i + 1);
    return 0;
}

QString XmlStanza::errorText() const
{
    // Checked for 0 before the look-up, because row() has no entry for it.
    const int number = error();
    return number == 0 ? QString() : stanzaLatin1(StanzaErrors::row(number).condition);
}
