#pragma once
// A file-transfer and a privacy plug-in for the roster's tests: each
// implements its interface and IPlugin, records the calls it gets, and is
// found by its UUID through IUser::plugin once a test offers it
// (RecordingChatUser::plugins). GUI thread only.
//
//   TestFileTransferPlugin transfer;
//   user.plugins.insert(TestFileTransferPlugin::UUID_TEXT, &transfer);

#include <QDomElement>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include "IFileTransfer.h"
#include "IPlugin.h"
#include "IPrivacy.h"
#include "Jid.h"

class TestFileTransferPlugin final : public QObject, public IPlugin, public IFileTransfer
{
    Q_OBJECT
    Q_INTERFACES(IPlugin IFileTransfer)

public:
    static inline const QString UUID_TEXT = QStringLiteral("{a66a4ed6-153c-4460-8662-1d951941a511}");

    QUuid uuid() override { return QUuid(UUID_TEXT); }
    bool initialize(QObject*, QDomElement*) override { return true; }
    void pluginInfo(PluginInfo* info) override { info->name = QStringLiteral("Test file transfer"); }
    void saveConfig(QDomDocument*, QDomElement*) override {}

    void sendFile(const Jid& jid, const QString& path) override { sent.append(qMakePair(jid.toString(true), path)); }

    // Address (with resource), local path; oldest first.
    QList<QPair<QString, QString>> sent;
};

class TestPrivacyPlugin final : public QObject, public IPlugin, public IPrivacy
{
    Q_OBJECT
    Q_INTERFACES(IPlugin IPrivacy)

public:
    static inline const QString UUID_TEXT = QStringLiteral("{c30c84c4-a96d-4270-af39-37c13f72e70c}");

    QUuid uuid() override { return QUuid(UUID_TEXT); }
    bool initialize(QObject*, QDomElement*) override { return true; }
    void pluginInfo(PluginInfo* info) override { info->name = QStringLiteral("Test privacy"); }
    void saveConfig(QDomDocument*, QDomElement*) override {}

    bool isBlocked(const Jid& jid) override
    {
        asked.append(jid.toString(false));
        return blocked.contains(jid.toString(false));
    }

    // Bare addresses the user blocks.
    QSet<QString> blocked;
    // Every address asked about, bare, oldest first.
    QStringList asked;
};
