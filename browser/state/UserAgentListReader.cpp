/*
 * Collects user agent entries from XML in one forward pass. Both read() overloads only set the
 * input and leave the work to readEntries(), which looks at start elements alone. An entry is
 * appended only after its attributes were read and its agent passed isSendable(), so a failure
 * never leaves a half-filled entry at the end of the list.
 */
#include "UserAgentListReader.h"

QList<UserAgentListEntry> UserAgentListReader::read(QIODevice* device)
{
    setBoundedInput(device);
    return readEntries();
}

QList<UserAgentListEntry> UserAgentListReader::read(const QByteArray& bytes)
{
    setBoundedInput(bytes);
    return readEntries();
}

bool UserAgentListReader::isSendable(const QString& userAgent)
{
    if (userAgent.size() > MAX_USER_AGENT_LENGTH)
        return false;
    // Tests UTF-16 units, so both halves of a surrogate pair fail as well. An empty agent passes.
    for (const QChar c : userAgent)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

QList<UserAgentListEntry> UserAgentListReader::readEntries()
{
    QList<UserAgentListEntry> entries;
    // Local, so each read() counts from zero; separators do not count towards the limit.
    int agents = 0;
    while (!atEnd() && !hasError() && readNextBounded() != Invalid) {
        if (!isStartElement())
            continue;
        if (name() == QLatin1String("separator")) {
            UserAgentListEntry entry;
            entry.separator = true;
            entries.append(entry);
        } else if (name() == QLatin1String("useragent")) {
            if (!countOne(agents, MAX_USER_AGENTS, QLatin1String("useragent")))
                break;
            UserAgentListEntry entry;
            entry.description = boundedAttribute(QLatin1String("description"));
            entry.userAgent = boundedAttribute(QLatin1String("useragent"));
            // Either attribute may have raised an error; leaving here keeps that error as the one
            // reported.
            if (hasError())
                break;
            if (!isSendable(entry.userAgent)) {
                raiseError(tr("The user agent of \"%1\" is not printable ASCII of at most %2 characters.")
                               .arg(entry.description)
                               .arg(MAX_USER_AGENT_LENGTH));
                break;
            }
            entries.append(entry);
        }
    }
    return entries;
}
