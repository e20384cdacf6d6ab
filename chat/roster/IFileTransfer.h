#pragma once
// The interface of a file-transfer plug-in, found by the roster through
// IUser::plugin. GUI thread only.

#include <QString>
#include <QtPlugin>

class Jid;

class IFileTransfer
{
public:
    virtual ~IFileTransfer() = default;
    // Offers the local file at path to the address.
    virtual void sendFile(const Jid& jid, const QString& path) = 0;
};

#define IFileTransfer_iid "com.parlonet.IFileTransfer/0.1"
Q_DECLARE_INTERFACE(IFileTransfer, IFileTransfer_iid)
