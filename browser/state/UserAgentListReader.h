#pragma once
// Reads the browser's list of named user agents: every "useragent" element
// is an entry (its "description" and "useragent" attributes), every
// "separator" element a separator, all other elements are passed over.
// Within the limits of BoundedXmlReader and MAX_USER_AGENTS; an agent that
// a page could not send as it is (isSendable) ends the reading with an
// error. After any error the entries before it are kept. Any thread, one
// reader per thread.

#include <QList>
#include <QString>

#include "BoundedXmlReader.h"

class QIODevice;

struct UserAgentListEntry
{
    bool separator = false;
    QString description;
    QString userAgent;
};

class UserAgentListReader final : public BoundedXmlReader
{
    Q_DECLARE_TR_FUNCTIONS(UserAgentListReader)

public:
    // The longest agent the web page sends.
    static constexpr int MAX_USER_AGENT_LENGTH = 512;

    UserAgentListReader() = default;

    // The entries in document order; hasError() and errorString() tell
    // whether the list ended early. The device is opened for reading when
    // it is closed.
    QList<UserAgentListEntry> read(QIODevice* device);
    QList<UserAgentListEntry> read(const QByteArray& bytes);

    // Whether a page can send the agent as it is: printable ASCII only (a
    // line break would end the request header and start another one, and
    // the engine sends any other letter as "?") and not too long.
    static bool isSendable(const QString& userAgent);

private:
    QList<UserAgentListEntry> readEntries();
};
