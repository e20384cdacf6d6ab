#pragma once
// What the chat core reaches of the roster: its contacts, their status icons
// and their chat windows. The roster plug-in implements it. GUI thread only.

#include <QIcon>

class Jid;

class IContact
{
public:
    virtual ~IContact() = default;
    virtual const Jid& jid() const = 0;
};

class IRoster
{
public:
    virtual ~IRoster() = default;
    // The contact of an address in the roster, created when asked; else null.
    virtual IContact* contact(const Jid& jid, bool create) = 0;
    // The icon of a presence show 0..5; an empty icon otherwise.
    virtual QIcon statusIcon(int show) = 0;
    // Finds or opens the chat window of an address and raises it (a slot of
    // the implementing object too).
    virtual void openChatConversation(const Jid& jid) = 0;
};
