/*
 * Builds a new stanza for each command and passes it to the stream last given to SetStream.
 */
#include "DVXmppProxy.h"

#include "XmlStanza.h"
#include "XmppStream.h"

void DVXmppProxy::send(const QString& to, const QString& text)
{
    if (m_stream == nullptr)
        return;
    XmlStanza message(StanzaMessage);
    message.setType(QStringLiteral("chat"));
    message.setTo(to);
    message.addTextElement(QStringLiteral("body"), text);
    m_stream->sendStanza(message);
}
