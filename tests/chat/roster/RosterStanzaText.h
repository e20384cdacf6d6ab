#pragma once
// The roster tests' one-line text of a stanza, so that expectations compare
// parsed XML (QDom's attribute order varies per process), never XML text.

#include <QDomElement>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace RosterStanzaText {

// One line per stanza: tag, sorted attributes, children in order; our own
// fresh ids (eight lower-case hex digits) show as "#id".
inline QString Canon(const QDomElement& element)
{
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr attribute = map.item(i).toAttr();
        QString value = attribute.value();
        if (attribute.name() == QLatin1String("id")
            && QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(value).hasMatch())
            value = QStringLiteral("#id");
        attributes << attribute.name() + QLatin1Char('=') + value;
    }
    attributes.sort();
    QString text = element.tagName();
    if (element.parentNode().isElement() && !element.namespaceURI().isEmpty()
        && element.namespaceURI() != element.parentNode().namespaceURI())
        text += QLatin1Char('{') + element.namespaceURI() + QLatin1Char('}');
    if (!attributes.isEmpty())
        text += QLatin1Char(' ') + attributes.join(QLatin1Char(' '));
    QStringList children;
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement())
            children << Canon(child.toElement());
        else if (child.isText())
            children << QLatin1Char('"') + child.nodeValue() + QLatin1Char('"');
    }
    if (!children.isEmpty())
        text += QStringLiteral(" (") + children.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text;
}

} // namespace RosterStanzaText
