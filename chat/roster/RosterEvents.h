#pragma once
// The roster's root node "My Roster" and the two events the roster queues:
// a subscription notice (SystemEvent) and a chat message that found no chat
// window (ChatEvent). The root belongs to the roster tree once added; an
// event belongs to the event queue once handed to IUser::addEvent. GUI
// thread only.

#include <QIcon>

#include "AbstractNode.h"
#include "Jid.h"
#include "XmlStanza.h"

class RosterNode final : public AbstractNode
{
public:
    RosterNode() = default;

    // Stores the icon (the user's own show) and has the place repaint it.
    void setIcon(const QIcon& icon);

    // The translated "My Roster".
    QString displayText() override;
    // Null until the first own presence.
    QIcon icon() override { return m_icon; }
    bool isLeaf() override { return false; }
    int sortPriority() override { return 0; }

private:
    QIcon m_icon;
};

// A waiting subscription presence. Consumed when activated (isLeaf true).
class SystemEvent final : public AbstractNode
{
public:
    // Keeps a copy of the presence and its "from" address.
    explicit SystemEvent(const XmlStanza& presence);

    const XmlStanza& stanza() const { return m_stanza; }

    const Jid* jid() override { return &m_sender; }
    // The roster plug-in's system icon.
    QIcon icon() override;
    bool isLeaf() override { return true; }
    int sortPriority() override { return 1000; }
    // Opens a subscription dialog of its own for the presence.
    void activate() override;

private:
    XmlStanza m_stanza;
    Jid m_sender;
};

// A waiting chat message. Stays queued when activated (isLeaf false) until
// the sender's chat window takes it.
class ChatEvent final : public AbstractNode
{
public:
    // Keeps a copy of the message and its "from" address.
    explicit ChatEvent(const XmlStanza& message);

    const XmlStanza& stanza() const { return m_stanza; }

    const Jid* jid() override { return &m_sender; }
    // The roster plug-in's chat icon.
    QIcon icon() override;
    bool isLeaf() override { return false; }
    int sortPriority() override { return -1000; }
    // Hands the message to the sender's open chat window; without one it
    // logs a warning and the message stays unread.
    void activate() override;

private:
    XmlStanza m_stanza;
    Jid m_sender;
};
