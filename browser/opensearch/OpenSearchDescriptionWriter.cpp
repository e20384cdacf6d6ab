#include "OpenSearchDescriptionWriter.h"

#include <QIODevice>

#include "OpenSearchDescriptionReader.h"
#include "OpenSearchEngine.h"

namespace {

void writeUrl(QXmlStreamWriter& writer, const QString& method, const QString& type, const QString& urlTemplate,
              const OpenSearchEngine::Parameters& parameters)
{
    writer.writeStartElement(QStringLiteral("Url"));
    writer.writeAttribute(QStringLiteral("method"), method);
    writer.writeAttribute(QStringLiteral("type"), type);
    writer.writeAttribute(QStringLiteral("template"), urlTemplate);
    if (!parameters.isEmpty()) {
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
    if (!device->isOpen() && !device->open(QIODevice::WriteOnly))
        return false;
    setDevice(device);
    writeStartDocument();
    writeStartElement(QStringLiteral("OpenSearchDescription"));
    writeDefaultNamespace(OpenSearchDescriptionReader::OPENSEARCH_NAMESPACE);
    if (!engine->name().isEmpty())
        writeTextElement(QStringLiteral("ShortName"), engine->name());
    if (!engine->description().isEmpty())
        writeTextElement(QStringLiteral("Description"), engine->description());
    if (!engine->searchUrlTemplate().isEmpty())
        writeUrl(*this, engine->searchMethod(), QStringLiteral("text/html"), engine->searchUrlTemplate(),
                 engine->searchParameters());
    if (!engine->suggestionsUrlTemplate().isEmpty())
        writeUrl(*this, engine->suggestionsMethod(), QStringLiteral("application/x-suggestions+json"),
                 engine->suggestionsUrlTemplate(), engine->suggestionsParameters());
    if (!engine->imageUrl().isEmpty())
        writeTextElement(QStringLiteral("Image"), engine->imageUrl());
    writeEndElement();
    writeEndDocument();
    setDevice(nullptr);
    return true;
}
