/*
 * Reads a settings file's bytes under limits and writes such a file whole. Reading compares the
 * size, then streams the bytes through a tokenizer that builds no tree, and only then gives them
 * to the DOM parser; the first step to object fills the error and yields a null document. Writing
 * goes through AtomicFile, whose steps share one error code.
 */
#include "SettingsDocument.h"

#include <filesystem>
#include <system_error>

#include <QFile>
#include <QXmlStreamReader>

#include "AtomicFile.h"

namespace {

// The bytes' structure before the DOM sees them: no DTD, bounded depth.
QString refusedStructure(const QByteArray& bytes, int maxDepth)
{
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return QStringLiteral("a DOCTYPE");
        case QXmlStreamReader::StartElement:
            // The root counts as 1: with a maxDepth of 2 a root and its children pass and a
            // grandchild is refused.
            if (++depth > maxDepth)
                return QStringLiteral("elements nested deeper than %1").arg(maxDepth);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::EntityReference:
            return QStringLiteral("an entity reference");
        default:
            break;
        }
    }
    // Malformed input also ends the loop, since atEnd turns true on an error, so it is told apart
    // here.
    if (reader.hasError())
        return QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
    return QString();
}

} // namespace

QDomDocument readSettingsDocument(const QByteArray& bytes, int maxBytes, int maxDepth, QString& error)
{
    if (bytes.size() > maxBytes) {
        error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return QDomDocument();
    }
    error = refusedStructure(bytes, maxDepth);
    if (!error.isEmpty())
        return QDomDocument();
    QDomDocument document;
    QString message;
    int line = 0;
    if (!document.setContent(bytes, &message, &line)) {
        error = QStringLiteral("line %1: %2").arg(line).arg(message);
        return QDomDocument();
    }
    return document;
}

bool writeSettingsFile(const QString& path, const QByteArray& bytes, QString* error)
{
    AtomicFile file(std::filesystem::path(QFile::encodeName(path).toStdString()));
    file.SetMode(0600);
    std::error_code ec;
    // The chain stops at the first step that fails, so the message below is taken from that step's
    // code.
    if (file.Open(ec) && file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()), ec) &&
        file.Commit(ec))
        return true;
    if (error != nullptr)
        *error = QString::fromStdString(ec.message());
    return false;
}
