// What the roster's tests against prosody share: the accounts of one test,
// a roster set from a plain session, and a chat main window signed in
// through its login pane that logs out as it goes.

#pragma once

#include <initializer_list>
#include <string>

#include <QDir>
#include <QString>

#include "AppPathConstants.h"
#include "EventQueue.h"
#include "GlobalConfigHolder.h"
#include "LoginPane.h"
#include "ParloMainWindow.h"
#include "ParloWindowRig.h"
#include "RosterPlugin.h"
#include "XmlStanza.h"

namespace RosterSessionRig {

using namespace ParloWindowRig;

// The accounts of one test: a number makes the names its own, and the
// goldens write "#" for it.
struct Cast
{
    int number = 0;
    QString node(const char* who) const { return QStringLiteral("%1%2_example").arg(QLatin1String(who)).arg(number); }
    QString bare(const char* who) const { return node(who) + QStringLiteral("@example.test"); }
    QString id(const char* who) const { return QStringLiteral("%1%2").arg(QLatin1String(who)).arg(number); }
    QString golden(const char* text) const { return QString::fromUtf8(text).replace(QLatin1Char('#'), QString::number(number)); }
};

// One roster set ("<item …/>") of a plain session, answered by the server.
inline bool SetRosterItem(Peer& peer, const QString& item)
{
    static int next = 0;
    const QString id = QStringLiteral("setup%1").arg(++next);
    const std::size_t mark = peer.received();
    peer.send(QStringLiteral("<iq type='set' id='%1'><query xmlns='jabber:iq:roster'>%2</query></iq>").arg(id, item));
    return !peer.waitFor([&](const XmlStanza& s) { return s.kind() == StanzaIq && s.id() == id; }, mark).isNull();
}

// The chat's state between tests: no saved settings (the view, Group
// Offline), no roster, no waiting events.
inline void ForgetChatState()
{
    QDir(QString::fromStdWString(g_GlobalConfig.GetAppDir() + AppPathConstants::ChatFolder) + QStringLiteral("/cfg"))
        .removeRecursively();
    RosterPlugin::instance()->TEST_reset();
    EventQueue::instance()->clear();
}

// Registers the cast's accounts: alice with her password, the others with
// the one given.
inline bool RegisterCast(const Cast& cast, std::initializer_list<const char*> who, const char* otherPassword)
{
    for (const char* each : who) {
        const char* password = std::string(each) == "alice" ? ALICE_PASSWORD : otherPassword;
        if (!Peers().prosodyRegister(cast.node(each).toStdString(), DOMAIN, password, ChatPeers::ProsodyMode::TlsRequired))
            return false;
    }
    return true;
}

// A chat main window, signed in through its login pane.
struct SignedInWindow
{
    SignedInWindow()
    {
        QObject::connect(&window, &ParloMainWindow::sessionActivated, [this] { ++activations; });
    }
    ~SignedInWindow()
    {
        EventQueue::instance()->clear();
        if (window.stream() != nullptr) {
            window.logout();
            RunUntil([this] { return window.stream() == nullptr; });
        }
        static_cast<LoginPane*>(window.loginPane())->slotCancelReconn();
    }
    SignedInWindow(const SignedInWindow&) = delete;
    SignedInWindow& operator=(const SignedInWindow&) = delete;

    bool login(const QString& id, const QString& password = QString::fromUtf8(ALICE_PASSWORD))
    {
        auto* loginPane = static_cast<LoginPane*>(window.loginPane());
        loginPane->setLoginFields(id, password);
        window.StartLogin();
        return RunUntil([&] { return activations > 0; }, 20000) && window.stream() != nullptr;
    }

    // Before the window: it reads the application folder as it is built.
    Folder& folder = TestFolder();
    ParloMainWindow window;
    int activations = 0;
};

} // namespace RosterSessionRig
