#pragma once
// An open conversation window as plug-ins and the chat main window see it
// (IUser::openedConversation). qobject_cast<IConversation*> and a cast by
// the plain name "IConversation" both yield it. Not deleted through this
// interface: the window deletes itself when it closes. GUI thread only.

#include <QString>
#include <QtPlugin>

class IUser;
class Jid;
class QWidget;

class IConversation
{
public:
    virtual QWidget* widget() = 0;
    // Not owned.
    virtual IUser* user() = 0;
    // The partner's address.
    virtual const Jid& jid() const = 0;
    // The message type the conversation sends ("chat").
    virtual QString type() const = 0;
    // Asks for the user's attention: the window flashes, the chat sound plays.
    virtual void alert() = 0;

protected:
    ~IConversation() = default;
};

#define IConversation_iid "IConversation"
Q_DECLARE_INTERFACE(IConversation, IConversation_iid)
