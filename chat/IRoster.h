#pragma once
// What the chat core and other plug-ins reach of the roster: its contacts,
// their status icons, contact nodes and actions, and their chat windows.
// The roster plug-in implements it. GUI thread only.

#include <QIcon>
#include <QList>
#include <QStringList>

class IConversation;
class INode;
class Jid;
class QAction;
class QWidget;
struct PresenceInfo;

// One address the roster knows. Read-only for everyone but the roster
// plug-in, which owns and deletes the contacts.
class IContact
{
public:
    virtual const Jid& jid() const = 0;
    // The roster name; may be empty.
    virtual QString name() const = 0;
    virtual QString displayName() const = 0;
    // Bit 0: "to", bit 1: "from", bit 2: own request pending.
    virtual int subscription() const = 0;
    virtual QStringList groups() const = 0;
    // Highest priority first; the records stay the contact's.
    virtual QList<PresenceInfo*> presences() const = 0;

protected:
    ~IContact() = default;
};

class IRoster
{
public:
    virtual ~IRoster() = default;
    // The contact of an address in the roster, created when asked; else null.
    virtual IContact* contact(const Jid& jid, bool create) = 0;
    // The icon of a presence show 0..5; an empty icon otherwise.
    virtual QIcon statusIcon(int show) = 0;
    // A new node showing the contact; the caller owns it.
    virtual INode* createContactNode(IContact* contact) = 0;
    // Repaints the contact's nodes when the roster has the address.
    virtual void updateContact(const Jid& jid) = 0;
    // "add-contact" or "chat"; null for any other name.
    virtual QAction* action(const char* name) = 0;
    // The action's data (int) orders it among the contact menus' extra actions.
    virtual void addContactAction(QAction* action) = 0;
    // The open chat window's conversation of the address, or null.
    virtual IConversation* conversation(const Jid& jid) = 0;
    // Finds or opens the chat window of an address and raises it (a slot of
    // the implementing object too); null while no chat window can be made.
    virtual IConversation* openChatConversation(const Jid& jid) = 0;
    // Runs the add-contact wizard for the address, modally, without parent.
    virtual void addContact(const Jid& jid) = 0;
    // The contact chosen in a modal selection dialog (its title when not
    // empty): one bare address, or empty when cancelled.
    virtual QString selectContact(QWidget* parent, const QString& title) = 0;
    // The same with several contacts and whole groups; empty when cancelled.
    virtual QStringList selectContacts(QWidget* parent, const QString& title) = 0;
};

#define IRoster_iid "com.parlonet.IRoster/0.6"
#include <QtPlugin>
Q_DECLARE_INTERFACE(IRoster, IRoster_iid)
