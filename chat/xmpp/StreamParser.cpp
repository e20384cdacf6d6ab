/*
 * Turns the bytes of one stream into DOM documents, one per child of the stream's root. feed()
 * pulls tokens from the reader, startElement() and endElement() grow and close the tree at
 * m_current, and the receiver gets each finished document. The stream's root is handed over alone
 * as the header and never becomes a parent, so m_current is null between top-level elements. When
 * any step returns false the parse is over, and later calls of feed() return false.
 */
#include "StreamParser.h"

#include <cstring>

#include <QXmlStreamAttributes>

StreamParser::StreamParser(Receiver* receiver, int maxElementBytes)
    : m_receiver(receiver), m_maxElementBytes(maxElementBytes)
{
    // Without namespace processing the reader lists xmlns among the attributes, which is where
    // startElement() looks for it.
    m_reader.setNamespaceProcessing(false);
}

bool StreamParser::feed(const QByteArray& bytes)
{
    if (m_stopped)
        return false;
    // Counted before parsing, so an element that never ends cannot grow
    // the reader's buffer without bound.
    m_bytesSinceElement += bytes.size();
    // The whole chunk counts at once: at the default limit of 1048576, a chunk of 577 bytes after
    // 1048000 uncompleted ones stops the parse.
    if (m_bytesSinceElement > m_maxElementBytes)
        return stop(QStringLiteral("policy-violation"));
    m_reader.addData(bytes);
    while (!m_reader.atEnd()) {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (!startElement())
                return false;
            break;
        case QXmlStreamReader::EndElement:
            if (!endElement())
                return false;
            break;
        case QXmlStreamReader::Characters:
            // Text between top-level elements (the server's keep-alives) is dropped.
            if (!m_current.isNull())
                m_current.appendChild(m_document.createTextNode(m_reader.text().toString()));
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::ProcessingInstruction:
            return stop(QStringLiteral("restricted-xml"));
        case QXmlStreamReader::Invalid:
            if (m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                return true;  // the rest comes with the next chunk
            return stop(QString());
        default:
            break;  // the declaration, comments, the document's end
        }
    }
    return true;
}

// Each name maps to a single slot and a colliding name replaces the old one; strings handed out
// earlier keep their text, as QString shares its data. "jid" gives 3*31 + 106*7 + 105*131 + 100 =
// 14690, slot 34.
QString StreamParser::NameCache::get(const QStringRef& name)
{
    if (name.isEmpty() || name.size() > LONGEST)
        return name.toString();
    // A key from the length and three characters: a full hash of each name
    // took a third of what the cache saves.
    const int size = name.size();
    const QChar* chars = name.unicode();
    const unsigned key = unsigned(size) * 31u + chars[0].unicode() * 7u + chars[size / 2].unicode() * 131u +
                         chars[size - 1].unicode();
    QString& slot = m_slots[key % SLOTS];
    if (slot.size() != size || std::memcmp(slot.unicode(), chars, std::size_t(size) * sizeof(QChar)) != 0)
        slot = name.toString();
    return slot;
}

bool StreamParser::startElement()
{
    // m_depth counts the open elements, root included, so 64 levels below the root pass and the
    // 65th is refused.
    if (m_depth > MAX_DEPTH)
        return stop(QStringLiteral("policy-violation"));
    const QXmlStreamAttributes attributes = m_reader.attributes();
    const QString name = m_names.get(m_reader.qualifiedName());
    const QXmlStreamAttribute* ownNamespace = nullptr;
    for (const QXmlStreamAttribute& attribute : attributes) {
        if (attribute.qualifiedName() == QLatin1String("xmlns")) {
            ownNamespace = &attribute;
            break;
        }
    }
    QDomElement element = ownNamespace ? m_document.createElementNS(m_names.get(ownNamespace->value()), name)
                                       : m_document.createElement(name);
    for (const QXmlStreamAttribute& attribute : attributes) {
        // The plain xmlns already lives on as the element's namespace; a prefixed declaration is
        // kept as an ordinary attribute.
        if (attribute.qualifiedName() != QLatin1String("xmlns"))
            element.setAttribute(m_names.get(attribute.qualifiedName()), attribute.value().toString());
    }
    const int depth = m_depth++;
    if (depth == 0) {
        m_document.appendChild(element);
        const bool accepted = m_receiver->handleStreamHeader(m_document);
        // Taken out again so that the first top-level element finds an empty document.
        m_document.removeChild(element);
        m_bytesSinceElement = 0;
        return accepted || stop(QString());
    }
    if (m_current.isNull())
        m_document.appendChild(element);
    else
        m_current.appendChild(element);
    m_current = element;
    return true;
}

bool StreamParser::endElement()
{
    if (--m_depth <= 0) {
        m_depth = 0;
        return m_receiver->handleStreamEnd() || stop(QString());
    }
    const QDomNode parent = m_current.parentNode();
    // A top-level element's parent is the document, not an element, so m_current becomes null and
    // marks it complete.
    m_current = parent.isElement() ? parent.toElement() : QDomElement();
    if (!m_current.isNull())
        return true;
    // A complete top-level element: the receiver keeps the document, the
    // next element starts a document of its own.
    const QDomDocument complete = m_document;
    // QDomDocument copies share one tree; without a fresh document the next element would land in
    // the receiver's.
    m_document = QDomDocument();
    m_bytesSinceElement = 0;
    return m_receiver->processElement(complete) || stop(QString());
}

// Returns false so that callers can stop and report it in one expression.
bool StreamParser::stop(const QString& reason)
{
    m_stopped = true;
    m_stopReason = reason;
    return false;
}
