// Search engine formats from outside: the first byte picks what the rest is
// (0: a description file, 1: a suggestions reply, 2: the user-agent list).
// A description never opens a file an entity or DTD names, past a limit
// gives an empty engine, and a valid engine searches only on http or https,
// keeps within the limits and reads back equal from what the writer makes
// of it. A reply gives at most the entries' limit, and only from a
// top-level array. The list opens no trap either, keeps at most the agents'
// limit, each one a page sends as it is, and what it keeps of the first half
// of a document agrees with what it keeps of the whole.

#include <iostream>
#include <memory>
#include <optional>

#include <QBuffer>
#include <QFile>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "OpenSearchDescriptionReader.h"
#include "OpenSearchDescriptionWriter.h"
#include "OpenSearchEngine.h"
#include "UserAgentListReader.h"
#include "XmlTraps.h"

namespace {

using DVFuzz::Check;

bool isWeb(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

bool leaks(const QString& text)
{
    return text.contains(QLatin1String(DVFuzz::LEAK_MARKER));
}

void checkEngine(const OpenSearchEngine& engine)
{
    for (const QString& text : {engine.name(), engine.description(), engine.searchUrlTemplate(),
                                engine.suggestionsUrlTemplate(), engine.imageUrl()})
        Check(!leaks(text) && text.size() <= BoundedXmlReader::MAX_DATA_URL_LENGTH);
    Check(engine.searchParameters().size() <= BoundedXmlReader::MAX_PARAMETERS);
    Check(engine.suggestionsParameters().size() <= BoundedXmlReader::MAX_PARAMETERS);
    for (const QString& method : {engine.searchMethod(), engine.suggestionsMethod()})
        Check(method == QLatin1String("get") || method == QLatin1String("post"));
    const QUrl search = engine.searchUrl(QStringLiteral("a b"));
    const QUrl suggestions = engine.suggestionsUrl(QStringLiteral("a b"));
    Check(search.isEmpty() || isWeb(search));
    Check(suggestions.isEmpty() || isWeb(suggestions));
    if (!engine.isValid())
        return;
    Check(isWeb(search));

    QBuffer written;
    OpenSearchDescriptionWriter writer;
    Check(writer.write(&written, &engine));
    written.close();
    OpenSearchDescriptionReader reader;
    const std::unique_ptr<OpenSearchEngine> back(reader.read(written.data()));
    Check(!reader.hasError());
    Check(*back == engine && back->isValid());
    Check(back->searchMethod() == engine.searchMethod() && back->suggestionsMethod() == engine.suggestionsMethod());
}

void readDescription(const std::string& bytes)
{
    DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
    scratch.Clear();
    const DVFuzz::XmlTraps traps(scratch);
    QFile file(QString::fromStdString(scratch.Write("description.xml", bytes)));
    OpenSearchDescriptionReader reader;
    const std::unique_ptr<OpenSearchEngine> engine(reader.read(&file));
    Check(engine != nullptr);
    Check(!traps.Opened());
    // Refused (a limit, not a description): nothing of the document counts.
    if (reader.error() == QXmlStreamReader::CustomError)
        Check(engine->name().isEmpty() && engine->searchUrlTemplate().isEmpty() &&
              engine->suggestionsUrlTemplate().isEmpty() && engine->imageUrl().isEmpty());
    checkEngine(*engine);
}

void readSuggestions(const std::string& bytes)
{
    const QByteArray body = QByteArray::fromStdString(bytes);
    const std::optional<QStringList> list = OpenSearchEngine::parseSuggestions(body);
    if (!list)
        return;
    Check(list->size() <= OpenSearchEngine::MAX_SUGGESTIONS);
    const QString text = QString::fromUtf8(body).trimmed();
    Check(text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')));
}

QList<UserAgentListEntry> readAgentFile(const std::string& bytes, UserAgentListReader& reader)
{
    DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
    scratch.Clear();
    const DVFuzz::XmlTraps traps(scratch);
    QFile file(QString::fromStdString(scratch.Write("useragents.xml", bytes)));
    const QList<UserAgentListEntry> entries = reader.read(&file);
    Check(!traps.Opened());
    return entries;
}

bool sameEntry(const UserAgentListEntry& a, const UserAgentListEntry& b)
{
    return a.separator == b.separator && a.description == b.description && a.userAgent == b.userAgent;
}

void readUserAgents(const std::string& bytes)
{
    UserAgentListReader reader;
    const QList<UserAgentListEntry> entries = readAgentFile(bytes, reader);
    int agents = 0;
    for (const UserAgentListEntry& entry : entries) {
        Check(!leaks(entry.description) && !leaks(entry.userAgent));
        if (entry.separator) {
            Check(entry.description.isEmpty() && entry.userAgent.isEmpty());
            continue;
        }
        ++agents;
        Check(UserAgentListReader::isSendable(entry.userAgent));
        Check(entry.description.size() <= BoundedXmlReader::MAX_TEXT_LENGTH);
    }
    Check(agents <= BoundedXmlReader::MAX_USER_AGENTS);
    // Past the size limit the whole is refused while its half may not be.
    if (static_cast<qint64>(bytes.size()) > BoundedXmlReader::MAX_INPUT_BYTES)
        return;
    UserAgentListReader halfReader;
    const QList<UserAgentListEntry> half = readAgentFile(bytes.substr(0, bytes.size() / 2), halfReader);
    // The engine decodes a block at a time: a wrong byte anywhere in it may
    // end the whole before entries the half keeps.
    if (!reader.hasError())
        Check(half.size() <= entries.size());
    for (int i = 0; i < half.size() && i < entries.size(); ++i)
        Check(sameEntry(half.at(i), entries.at(i)));
}

} // namespace

DV_FUZZ_TARGET(browser_search_formats)
{
    if (size == 0)
        return 0;
    const std::string rest = DVFuzz::Bytes(data + 1, size - 1);
    const DVFuzz::QuietStream quiet(std::cerr);
    switch (data[0] % 3) {
    case 1:
        readSuggestions(rest);
        break;
    case 2:
        readUserAgents(rest);
        break;
    default:
        readDescription(rest);
        break;
    }
    return 0;
}
