#pragma once
// The way a system-account handler's commands leave: a command text to an
// address.

#include <QString>

class IXmppProxy
{
public:
    virtual ~IXmppProxy() = default;
    virtual void send(const QString& to, const QString& text) = 0;
};
