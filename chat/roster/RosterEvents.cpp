#include "RosterEvents.h"

#include <QCoreApplication>

#include "ChatDialog.h"
#include "ChatLog.h"
#include "RosterPlugin.h"
#include "SystemMsgDialog.h"

void RosterNode::setIcon(const QIcon& icon)
{
    m_icon = icon;
    if (INodeDelegate* place = delegate())
        place->nodeChanged();
}

QString RosterNode::displayText()
{
    return QCoreApplication::translate("RosterPlugin", "My Roster");
}

namespace {

// A copy of its own: the received document goes on to other handlers.
XmlStanza rosterEventCopy(const XmlStanza& stanza)
{
    return XmlStanza(static_cast<const QDomNode&>(stanza.document()));
}

} // namespace

SystemEvent::SystemEvent(const XmlStanza& presence)
    : m_stanza(rosterEventCopy(presence)), m_sender(presence.from())
{
}

QIcon SystemEvent::icon()
{
    return RosterPlugin::instance()->systemIcon();
}

void SystemEvent::activate()
{
    // The dialog deletes itself when closed; the queue deletes this event.
    auto* dialog = new SystemMsgDialog(rosterEventCopy(m_stanza), nullptr);
    dialog->show();
    dialog->activateWindow();
    dialog->raise();
}

ChatEvent::ChatEvent(const XmlStanza& message) : m_stanza(rosterEventCopy(message)), m_sender(message.from()) {}

QIcon ChatEvent::icon()
{
    return RosterPlugin::instance()->chatIcon();
}

void ChatEvent::activate()
{
    // The queue activates a chat event only for a window made for its address.
    if (ChatDialog* dialog = RosterPlugin::instance()->findChatDialog(m_sender))
        dialog->receiveMessage(m_stanza);
    else
        qCWarning(chatLog, "ChatEvent: no chat window takes the message of %s",
                  qPrintable(m_sender.toString(false)));
}
