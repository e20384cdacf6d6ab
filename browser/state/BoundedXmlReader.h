#pragma once
// A QXmlStreamReader for the small XML files the browser takes from outside
// (search engine descriptions, the user-agent list), with their limits
// checked in one place: the input is cut at MAX_INPUT_BYTES, a DOCTYPE is
// refused (so no entity of the document's own is ever expanded), elements
// nest at most MAX_DEPTH deep, and texts and counts are checked by the
// helpers below. Past a limit the reader is in error (a custom error naming
// the limit) and reads nothing more. Any thread, one reader per thread.
//
//   BoundedXmlReader reader;
//   reader.setBoundedInput(&file);
//   while (!reader.atEnd() && reader.readNextBounded() != QXmlStreamReader::Invalid)
//       if (reader.isStartElement() && reader.name() == QLatin1String("item"))
//           reader.countOne(items, MAX_ITEMS, QLatin1String("item"));

#include <QCoreApplication>
#include <QXmlStreamReader>

class QIODevice;

class BoundedXmlReader : public QXmlStreamReader
{
    Q_DECLARE_TR_FUNCTIONS(BoundedXmlReader)

public:
    static constexpr qint64 MAX_INPUT_BYTES = 256 * 1024;
    static constexpr int MAX_DEPTH = 16;
    static constexpr int MAX_URL_ELEMENTS = 32;
    static constexpr int MAX_PARAMETERS = 64;
    static constexpr int MAX_TEXT_LENGTH = 4096;
    static constexpr int MAX_DATA_URL_LENGTH = 64 * 1024;
    static constexpr int MAX_USER_AGENTS = 256;

    BoundedXmlReader() = default;
    BoundedXmlReader(const BoundedXmlReader&) = delete;
    BoundedXmlReader& operator=(const BoundedXmlReader&) = delete;

    // Clears the reader and takes at most MAX_INPUT_BYTES from the device,
    // opening it for reading when it is closed; a device that does not open
    // or holds more leaves the reader in error. The device is read no
    // further, so a long reply costs at most the limit plus one byte.
    void setBoundedInput(QIODevice* device);
    void setBoundedInput(const QByteArray& bytes);

    // readNext, refusing a DOCTYPE and an element nested deeper than MAX_DEPTH.
    TokenType readNextBounded();
    // The current start element's text (readElementText, child elements an
    // error); past maxLength characters the reader errs and "" is returned.
    QString readBoundedText(int maxLength = MAX_TEXT_LENGTH);
    // An attribute of the current start element, "" when absent; past
    // MAX_TEXT_LENGTH characters the reader errs and "" is returned.
    QString boundedAttribute(QLatin1String name);
    // Counts one more element of a kind; past max the reader errs naming it
    // and false is returned.
    bool countOne(int& count, int max, QLatin1String element);
    // Refuses a text past maxLength (an error naming what), false then.
    bool checkLength(const QString& text, int maxLength, const QString& what);

    // Elements open at the current token (1 inside the root).
    int depth() const { return m_depth; }

private:
    int m_depth = 0;
};
