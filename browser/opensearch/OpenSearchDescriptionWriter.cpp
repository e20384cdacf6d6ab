/*
 * Writes an engine as an indented XML document, leaving out the parts that are empty. The write
 * method checks its arguments, binds the device, writes the parts in a fixed order and unbinds the
 * device, so one writer can serve several calls. The helpers work on the same writer: one keeps
 * carriage returns in text alive, the other writes a Url with its parameters.
 */
#include "OpenSearchDescriptionWriter.h"

#include <QIODevice>
#include <QStringList>

#include "OpenSearchDescriptionReader.h"
#include "OpenSearchEngine.h"

namespace {

// A reader folds a written carriage return into a line feed; as a character
// reference it reads back as itself.
void writeTextKeepingReturns(QXmlStreamWriter& writer, const QString& name, const QString& text)
{
    writer.writeStartElement(name);
    // "a\rb" is split into "a" and "b" and written as a, the reference, b. A return at either end
    // gives an empty piece, which adds only the reference.
    const QStringList pieces = text.split(QLatin1Char('\r'));
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            writer.writeEntityReference(QStringLiteral("#13"));
        if (!pieces.at(i).isEmpty())
            writer.writeCharacters(pieces.at(i));
    }
    writer.writeEndElement();
}

void writeUrl(QXmlStreamWriter& writer, const QString& method, const QString& type, const QString& urlTemplate,
              const OpenSearchEngine::Parameters& parameters)
{
    writer.writeStartElement(QStringLiteral("Url"));
    writer.writeAttribute(QStringLiteral("method"), method);
    writer.writeAttribute(QStringLiteral("type"), type);
    writer.writeAttribute(QStringLiteral("template"), urlTemplate);
    if (!parameters.isEmpty()) {
        // The Url start tag is still open here, so the declaration lands on the Url itself and the
        // elements below can use the prefix p.
        writer.writeNamespace(OpenSearchDescriptionReader::PARAMETERS_NAMESPACE, QStringLiteral("p"));
        for (const OpenSearchEngine::Parameter& parameter : parameters) {
            writer.writeEmptyElement(OpenSearchDescriptionReader::PARAMETERS_NAMESPACE, QStringLiteral("Parameter"));
            writer.writeAttribute(QStringLiteral("name"), parameter.first);
            writer.writeAttribute(QStringLiteral("value"), parameter.second);
        }
    }
    writer.writeEndElement();
}

} // namespace

OpenSearchDescriptionWriter::OpenSearchDescriptionWriter()
{
    setAutoFormatting(true);
}

bool OpenSearchDescriptionWriter::write(QIODevice* device, const OpenSearchEngine* engine)
{
    if (engine == nullptr || device == nullptr)
        return false;
    // A device opened here stays open on return; closing it is up to the caller.
    if (!device->isOpen() && !device->open(QIODevice::WriteOnly))
        return false;
    setDevice(device);
    writeStartDocument();
    writeStartElement(QStringLiteral("OpenSearchDescription"));
    // Must directly follow the start element to be declared on the root.
    writeDefaultNamespace(OpenSearchDescriptionReader::OPENSEARCH_NAMESPACE);
    if (!engine->name().isEmpty())
        writeTextKeepingReturns(*this, QStringLiteral("ShortName"), engine->name());
    if (!engine->description().isEmpty())
        writeTextKeepingReturns(*this, QStringLiteral("Description"), engine->description());
    // Each Url gets a type that the reader maps back to the same role, results or suggestions.
    if (!engine->searchUrlTemplate().isEmpty())
        writeUrl(*this, engine->searchMethod(), QStringLiteral("text/html"), engine->searchUrlTemplate(),
                 engine->searchParameters());
    if (!engine->suggestionsUrlTemplate().isEmpty())
        writeUrl(*this, engine->suggestionsMethod(), QStringLiteral("application/x-suggestions+json"),
                 engine->suggestionsUrlTemplate(), engine->suggestionsParameters());
    if (!engine->imageUrl().isEmpty())
        writeTextKeepingReturns(*this, QStringLiteral("Image"), engine->imageUrl());
    writeEndElement();
    writeEndDocument();
    // Lets go of the device, which the caller may delete before this writer does.
    setDevice(nullptr);
    return true;
}
