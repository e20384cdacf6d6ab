#pragma once
// Turns the XML text of a system account's reply into a DOM document, with
// the rules of the chat stream's own parser: no DTD, no entity declarations
// or references beyond the predefined ones, at most MAX_TEXT_BYTES of UTF-8.
// Namespace processing is off: elements keep their qualified names, an
// "xmlns" attribute gives the element its namespace and is not copied.
// Whitespace between elements is kept as text. One parser per reply.
//
//   DVXmppParser parser;
//   if (parser.Parse(body))
//       const QDomElement root = parser.Document().documentElement();

#include <QDomDocument>
#include <QString>

class DVXmppParser final
{
public:
    static constexpr int MAX_TEXT_BYTES = 1 << 20;

    // True when the whole text is one well-formed element; the document is
    // then complete. False leaves a null document and a reason.
    bool Parse(const QString& text);
    QDomDocument Document() const { return m_document; }
    QString ErrorString() const { return m_error; }

private:
    QDomDocument m_document;
    QString m_error;
};
