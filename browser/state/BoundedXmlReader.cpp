/*
 * Feeds a size-limited document into the XML stream reader and checks nesting, text lengths and
 * element counts while the caller pulls tokens. Input comes first, since setting it resets both
 * the base reader and the depth. The depth is right only when start elements are taken through
 * readNextBounded, because readBoundedText undoes one level that method counted. Limit failures go
 * through raiseError, so the caller finds them with the parser's own errors.
 */
#include "BoundedXmlReader.h"

#include <QIODevice>

void BoundedXmlReader::setBoundedInput(QIODevice* device)
{
    clear();
    m_depth = 0;
    if (device == nullptr || (!device->isOpen() && !device->open(QIODevice::ReadOnly))) {
        raiseError(tr("The document could not be opened."));
        return;
    }
    // In pieces: a read of the whole limit at once sets aside the limit's
    // bytes for every small file.
    constexpr qint64 PIECE = 16 * 1024;
    QByteArray bytes;
    while (bytes.size() <= MAX_INPUT_BYTES) {
        // The one byte past the limit lets the other overload tell a full document from a longer
        // one: 262144 bytes pass, 262145 are refused.
        const QByteArray piece = device->read(qMin(PIECE, MAX_INPUT_BYTES + 1 - bytes.size()));
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    setBoundedInput(bytes);
}

void BoundedXmlReader::setBoundedInput(const QByteArray& bytes)
{
    clear();
    m_depth = 0;
    if (bytes.size() > MAX_INPUT_BYTES) {
        raiseError(tr("The document is larger than %1 KiB.").arg(MAX_INPUT_BYTES / 1024));
        return;
    }
    addData(bytes);
}

QXmlStreamReader::TokenType BoundedXmlReader::readNextBounded()
{
    const TokenType token = readNext();
    switch (token) {
    case DTD:
        // The internal subset may declare entities that expand a few bytes
        // into gigabytes; none of our formats needs one.
        raiseError(tr("A document type declaration is not accepted."));
        return Invalid;
    case StartElement:
        if (++m_depth > MAX_DEPTH) {
            raiseError(tr("Elements are nested deeper than %1 levels.").arg(MAX_DEPTH));
            return Invalid;
        }
        break;
    case EndElement:
        // An element counts at its start token but no longer at its end token: "<a><b/></a>" gives
        // depths 1, 2, 1, 0.
        --m_depth;
        break;
    default:
        break;
    }
    return token;
}

QString BoundedXmlReader::readBoundedText(int maxLength)
{
    // This reads on without readNextBounded, but a child element is an error here, so no deeper
    // start goes uncounted.
    const QString text = readElementText();
    // readElementText ends on the element's end without our counting it.
    if (tokenType() == EndElement)
        --m_depth;
    if (hasError())
        return QString();
    return checkLength(text, maxLength, name().toString()) ? text : QString();
}

QString BoundedXmlReader::boundedAttribute(QLatin1String name)
{
    const QString value = attributes().value(name).toString();
    return checkLength(value, MAX_TEXT_LENGTH, QString(name)) ? value : QString();
}

bool BoundedXmlReader::countOne(int& count, int max, QLatin1String element)
{
    if (++count <= max)
        return true;
    raiseError(tr("More than %1 \"%2\" elements.").arg(max).arg(element));
    return false;
}

bool BoundedXmlReader::checkLength(const QString& text, int maxLength, const QString& what)
{
    if (text.size() <= maxLength)
        return true;
    raiseError(tr("The text of \"%1\" is longer than %2 characters.").arg(what).arg(maxLength));
    return false;
}
