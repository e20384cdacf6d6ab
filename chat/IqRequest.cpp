/*
 * Decides whether an incoming iq answers a waiting request, by comparing its sender with the
 * address that was asked.
 */
#include "IqRequest.h"

#include "ChatMetaTypes.h"

IqRequest::IqRequest(const QString& to, QObject* parent) : QObject(parent), m_to(to)
{
    registerChatMetaTypes();
}

bool IqRequest::acceptsReplyFrom(const QString& fromText, const Jid& ownJid) const
{
    if (m_to.isValid()) {
        const Jid from(fromText);
        return from.isValid() && from.equals(m_to, true);
    }
    if (fromText.isEmpty())
        return true;
    const Jid from(fromText);
    if (!from.isValid() || !ownJid.isValid())
        return false;
    if (from.node().isEmpty() && from.resource().isEmpty())
        return from.domain() == ownJid.domain();
    if (!from.equals(ownJid, false))
        return false;
    // Another resource of the same account, such as a second client, does not match.
    return from.resource().isEmpty() || from.resource() == ownJid.resource();
}
