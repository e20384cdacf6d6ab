#pragma once
// The user's or a contact's presence, as the chat main window and the roster
// keep it. Plain values; GUI thread.

#include <QDateTime>
#include <QString>

#include "XmlStanza.h"

// The order of the roster's status icons.
enum PresenceShow {
    PresenceChat = 0,
    PresenceOnline = 1,
    PresenceAway = 2,
    PresenceXa = 3,
    PresenceDnd = 4,
    PresenceOffline = 5,
};

struct PresenceInfo
{
    QString resource;
    int show = PresenceOnline;  // a PresenceShow
    int priority = 0;
    QString status;
    QDateTime time;
};

// The presence stanza that says this presence: its show (none for online),
// its priority unless 0 and its status unless empty.
XmlStanza PresenceStanza(const PresenceInfo& presence);
