/*
 * Reads the text once with a stream reader and rebuilds it as a DOM tree, where current is the
 * innermost open element. The tree grows in a local document and is stored in the member only
 * after the last check, so a failure never exposes a partial tree.
 */
#include "DVXmppParser.h"

#include <QXmlStreamReader>

bool DVXmppParser::Parse(const QString& text)
{
    m_document = QDomDocument();
    m_error.clear();
    // Counts encoded bytes, not characters: 600000 letters "é" make 1200000 bytes and exceed the
    // limit of 1048576.
    if (text.toUtf8().size() > MAX_TEXT_BYTES) {
        m_error = QStringLiteral("reply longer than %1 bytes").arg(MAX_TEXT_BYTES);
        return false;
    }
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    QDomDocument document;
    QDomElement current;
    bool rootClosed = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            m_error = QStringLiteral("a document type declaration is not accepted");
            return false;
        case QXmlStreamReader::EntityReference:
            m_error = QStringLiteral("an entity reference is not accepted");
            return false;
        case QXmlStreamReader::StartElement: {
            if (rootClosed) {
                m_error = QStringLiteral("more than one root element");
                return false;
            }
            const QXmlStreamAttributes attributes = reader.attributes();
            const QString ns = attributes.value(QLatin1String("xmlns")).toString();
            const QString name = reader.qualifiedName().toString();
            // The namespace is not inherited: in <a xmlns="x"><b/></a> only a is created with one.
            QDomElement element = ns.isEmpty() ? document.createElement(name) : document.createElementNS(ns, name);
            for (const QXmlStreamAttribute& attribute : attributes) {
                if (attribute.qualifiedName() != QLatin1String("xmlns"))
                    element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            }
            if (current.isNull())
                document.appendChild(element);
            else
                current.appendChild(element);
            current = element;
            break;
        }
        case QXmlStreamReader::EndElement: {
            // The root's parent is the document, not an element, so closing the root makes current
            // null. For <a><b/></a>, the end of b returns to a, and the end of a sets rootClosed.
            const QDomNode parent = current.parentNode();
            current = parent.isElement() ? parent.toElement() : QDomElement();
            rootClosed = current.isNull();
            break;
        }
        case QXmlStreamReader::Characters:
            // Text outside the root, such as a trailing line break, has no element to go to and is
            // dropped.
            if (!current.isNull())
                current.appendChild(document.createTextNode(reader.text().toString()));
            break;
        default:
            break;
        }
    }
    // The loop also ends on a reader error, so reaching this point does not yet mean success.
    if (reader.hasError()) {
        m_error = reader.errorString();
        return false;
    }
    if (!rootClosed) {
        m_error = QStringLiteral("no complete root element");
        return false;
    }
    m_document = document;
    return true;
}
