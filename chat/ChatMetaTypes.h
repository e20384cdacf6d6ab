#pragma once
// The chat values that travel through Qt signals: declared once here, so a
// queued connection or a QVariant can carry them. registerChatMetaTypes()
// makes them known at run time (the event queue and the iq requests call it).

#include <QMetaType>

#include "Jid.h"
#include "XmlStanza.h"

Q_DECLARE_METATYPE(Jid)
Q_DECLARE_METATYPE(XmlStanza)

// Idempotent; GUI thread.
void registerChatMetaTypes();
