#pragma once
// The interface of a privacy plug-in, found by the roster through
// IUser::plugin at session activation. GUI thread only.

#include <QtPlugin>

class Jid;

class IPrivacy
{
public:
    virtual ~IPrivacy() = default;
    // Whether the user blocks the address.
    virtual bool isBlocked(const Jid& jid) = 0;
};

#define IPrivacy_iid "com.parlonet.IPrivacy/0.1"
Q_DECLARE_INTERFACE(IPrivacy, IPrivacy_iid)
