#pragma once
// The two interfaces the plug-in manager and the main window look for on a
// chat plug-in's root object, and the description a plug-in gives. GUI thread.

#include <QIcon>
#include <QList>
#include <QString>
#include <QUuid>
#include <QtPlugin>

#include "XmppUri.h"

class QDomDocument;
class QDomElement;
class QObject;

struct PluginInfo
{
    QString name;
    QIcon icon;
    QString summary;
    QString author;
    QString url;
    QList<QUuid> dependencies;  // started before this one
};

class IPlugin
{
public:
    virtual ~IPlugin() = default;
    // A null UUID makes the plug-in unusable.
    virtual QUuid uuid() = 0;
    // user is the chat main window (cast it to IUser); false refuses to run.
    virtual bool initialize(QObject* user, QDomElement* config) = 0;
    virtual void pluginInfo(PluginInfo* info) = 0;
    // Writes the plug-in's settings as children or attributes of element.
    virtual void saveConfig(QDomDocument* document, QDomElement* element) = 0;
};

class IUriHandler
{
public:
    virtual ~IUriHandler() = default;
    virtual void handleUri(XmppUri uri) = 0;
};

#define IPlugin_iid "com.parlonet.IPlugin/0.1"
#define IUriHandler_iid "com.parlonet.IUriHandler/0.1"
Q_DECLARE_INTERFACE(IPlugin, IPlugin_iid)
Q_DECLARE_INTERFACE(IUriHandler, IUriHandler_iid)
