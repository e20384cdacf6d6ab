#pragma once
// An xmpp: URI taken apart: "xmpp:" address "?" action (";" key "=" value)*.
// The main window parses it and hands it to the handler of its action.

#include <QHash>
#include <QString>

#include "Jid.h"

struct XmppUri
{
    Jid jid;
    QString action;
    QHash<QString, QString> params;
};
