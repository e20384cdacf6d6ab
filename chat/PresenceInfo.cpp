/*
 * Builds a presence stanza child by child, leaving out what has nothing to say.
 */
#include "PresenceInfo.h"

#include <iterator>

XmlStanza PresenceStanza(const PresenceInfo& presence)
{
    XmlStanza stanza(StanzaPresence);
    // Indexed by PresenceShow, so the order must match the enum; a null slot, like a number
    // outside the table, adds no show element.
    static const char* const SHOW[] = {"chat", nullptr, "away", "xa", "dnd", nullptr};
    const int show = presence.show;
    if (show >= 0 && show < static_cast<int>(std::size(SHOW)) && SHOW[show] != nullptr)
        stanza.addTextElement(QStringLiteral("show"), QLatin1String(SHOW[show]));
    if (presence.priority != 0)
        stanza.addTextElement(QStringLiteral("priority"), QString::number(presence.priority));
    if (!presence.status.isEmpty())
        stanza.addTextElement(QStringLiteral("status"), presence.status);
    return stanza;
}
