/*
 * Turns an OpenSearch description into an engine in one forward pass over the XML. Both read
 * overloads set the input and share readEngine, which finds the root, takes the parts as their
 * start tags come by, and calls readParameters inside a Url. Failures travel in the XML reader's
 * own error state, so it is checked before a value just read is stored. At the end a CustomError
 * replaces everything gathered with an empty engine, while a plain syntax error leaves the earlier
 * parts in place.
 */
#include "OpenSearchDescriptionReader.h"

#include <QIODevice>

namespace {

const QString SUGGESTIONS_TYPE = QStringLiteral("application/x-suggestions+json");

// A Url without a type counts as a results page.
bool isResultType(const QString& type)
{
    return type.isEmpty() || type == QLatin1String("text/html") || type == QLatin1String("application/xhtml+xml");
}

bool isParameter(const QStringRef& name)
{
    return name == QLatin1String("Param") || name == QLatin1String("Parameter");
}

} // namespace

const QString OpenSearchDescriptionReader::OPENSEARCH_NAMESPACE = QStringLiteral("http://a9.com/-/spec/opensearch/1.1/");
const QString OpenSearchDescriptionReader::PARAMETERS_NAMESPACE =
    QStringLiteral("http://a9.com/-/spec/opensearch/extensions/parameters/1.0/");

OpenSearchEngine* OpenSearchDescriptionReader::read(QIODevice* device)
{
    setBoundedInput(device);
    return readEngine();
}

OpenSearchEngine* OpenSearchDescriptionReader::read(const QByteArray& bytes)
{
    setBoundedInput(bytes);
    return readEngine();
}

OpenSearchEngine* OpenSearchDescriptionReader::readEngine()
{
    OpenSearchEngine* engine = new OpenSearchEngine();
    // Skips what stands before the root element, such as the XML declaration and comments.
    while (!atEnd() && !hasError() && readNextBounded() != StartElement) {
    }
    if (hasError())
        return engine;
    if (!isStartElement() || name() != QLatin1String("OpenSearchDescription") ||
        namespaceUri() != OPENSEARCH_NAMESPACE) {
        raiseError(tr("The file is not an OpenSearch 1.1 file."));
        return engine;
    }

    int urls = 0;
    while (!atEnd() && readNextBounded() != Invalid) {
        if (!isStartElement())
            continue;
        const QStringRef element = name();
        if (element == QLatin1String("ShortName")) {
            const QString text = readBoundedText();
            if (hasError())
                break;
            engine->setName(text);
        } else if (element == QLatin1String("Description")) {
            const QString text = readBoundedText();
            if (hasError())
                break;
            engine->setDescription(text);
        } else if (element == QLatin1String("Url")) {
            // Counted before the type is looked at, so a Url of a kind not used here also takes up
            // part of the limit.
            if (!countOne(urls, MAX_URL_ELEMENTS, QLatin1String("Url")))
                break;
            const QString type = boundedAttribute(QLatin1String("type"));
            const QString urlTemplate = boundedAttribute(QLatin1String("template"));
            const QString method = boundedAttribute(QLatin1String("method"));
            if (hasError())
                break;
            // A type such as "application/rss+xml" makes both flags false: its parameters are read
            // past and nothing is stored.
            const bool suggestions = type == SUGGESTIONS_TYPE;
            const bool results = isResultType(type);
            // The first of each kind wins.
            if ((suggestions && !engine->suggestionsUrlTemplate().isEmpty()) ||
                (results && !engine->searchUrlTemplate().isEmpty()) || urlTemplate.isEmpty())
                continue;
            const OpenSearchEngine::Parameters parameters = readParameters();
            // Only a CustomError stops here. After malformed XML inside the Url, the template and
            // the parameters read so far are still stored, and the check behind the chain then
            // ends the loop.
            if (error() == CustomError)
                break;
            if (suggestions) {
                engine->setSuggestionsUrlTemplate(urlTemplate);
                engine->setSuggestionsParameters(parameters);
                engine->setSuggestionsMethod(method);
            } else if (results) {
                engine->setSearchUrlTemplate(urlTemplate);
                engine->setSearchParameters(parameters);
                engine->setSearchMethod(method);
            }
        } else if (element == QLatin1String("Image")) {
            // Read with the larger limit, since only the text itself shows whether it is a data
            // URL; other addresses must then fit the ordinary limit.
            const QString text = readBoundedText(MAX_DATA_URL_LENGTH);
            if (hasError() || (!OpenSearchEngine::isDataUrl(text) && !checkLength(text, MAX_TEXT_LENGTH, QStringLiteral("Image"))))
                break;
            engine->setImageUrl(text);
        }
        if (hasError())
            break;
        // With all five parts present the rest of the document is not read, so an error further on
        // no longer counts.
        if (!engine->name().isEmpty() && !engine->description().isEmpty() &&
            !engine->suggestionsUrlTemplate().isEmpty() && !engine->searchUrlTemplate().isEmpty() &&
            !engine->imageUrl().isEmpty())
            break;
    }
    // Past a limit nothing of the document counts.
    if (error() == CustomError) {
        delete engine;
        engine = new OpenSearchEngine();
    }
    return engine;
}

// Expects the reader on the Url start tag and moves it to the Url end tag, unless the document
// ends or an error comes first.
OpenSearchEngine::Parameters OpenSearchDescriptionReader::readParameters()
{
    OpenSearchEngine::Parameters parameters;
    int count = 0;
    readNextBounded();
    while (!(isEndElement() && name() == QLatin1String("Url")) && !atEnd() && !hasError()) {
        if (isStartElement() && isParameter(name())) {
            if (!countOne(count, MAX_PARAMETERS, QLatin1String("Param")))
                break;
            const QString parameterName = boundedAttribute(QLatin1String("name"));
            const QString value = boundedAttribute(QLatin1String("value"));
            if (hasError())
                break;
            // A pair with an empty name or value is left out, though it has already counted
            // towards the limit.
            if (!parameterName.isEmpty() && !value.isEmpty())
                parameters.append(qMakePair(parameterName, value));
            // Moves on to the next end tag, normally the parameter's own.
            while (!atEnd() && readNextBounded() != Invalid && !isEndElement()) {
            }
        } else {
            readNextBounded();
        }
    }
    return parameters;
}
