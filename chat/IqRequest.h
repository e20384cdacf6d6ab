#pragma once
// One iq request waiting for its reply. IUser::sendIq makes it; the chat main
// window finds it by the iq's id, checks the sender with acceptsReplyFrom,
// emits iqReplyReceived once and deletes it. GUI thread only.

#include <QObject>
#include <QString>

#include "Jid.h"
#include "XmlStanza.h"

class IqRequest final : public QObject
{
    Q_OBJECT

public:
    // Keeps the address parsed from to: empty when to is empty or does not parse.
    IqRequest(const QString& to, QObject* parent);
    Q_DISABLE_COPY_MOVE(IqRequest)

    const Jid& to() const { return m_to; }

    // Whether a reply whose "from" is fromText answers this request. A request
    // to an address takes replies from exactly that address (resource
    // included). A request without one went to the user's own account, so
    // its reply comes without "from", from the own bare or full address, or
    // from the own server's domain; anything else is some other stanza.
    bool acceptsReplyFrom(const QString& fromText, const Jid& ownJid) const;

signals:
    // The reply, an iq of type "result" or "error".
    void iqReplyReceived(const XmlStanza& iq);

private:
    Jid m_to;
};
