/*
 * Registers both value types once, guarded by a function-local static.
 */
#include "ChatMetaTypes.h"

void registerChatMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<Jid>("Jid");
        qRegisterMetaType<XmlStanza>("XmlStanza");
        return true;
    }();
    (void)registered;
}
