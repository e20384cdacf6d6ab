#pragma once
// The service's admin account: the keep-alive, and the start-up exchange
// that brings the update information and the stock and futures quote server
// lists. Replies count only while a start-up runs (BeginStartup until all
// three came); a newer program is stored with the update checker and either
// downloaded in the background (SYSTEM_UPDATE to the main loop) or, when
// forced, announced with NeedUpdate_SIGNAL. The account going unavailable
// after it was available in the same session ends the terminal (a box, then
// PROGRAM_CLOSE).
// GUI thread only.

#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "DVXmppChargeBase.h"

class QDomElement;

namespace ServiceReplies {

// Whether the offered version is newer than ours: an optional leading "V",
// then "."-separated numbers compared as numbers (a missing part is 0).
// nullopt when either has a part that is not a number.
std::optional<bool> IsNewerVersion(const QString& offered, const QString& own);

// The entries of a server list: each followed by ";" (text after the last
// ";" is not an entry), each a host name (letters, digits, "-" and ".", at
// most 253) or an IP address. nullopt when any entry is neither; an empty
// text gives an empty list.
std::optional<std::vector<std::string>> ParseServerList(const QString& servers);

} // namespace ServiceReplies

class DVXmppCharge_Admin final : public QObject, public DVXmppChargeBase
{
    Q_OBJECT
    Q_INTERFACES(IXmppCharge)

public:
    enum class StartupPhase { Idle, Startup };

    DVXmppCharge_Admin() = default;

    void GetJid(QString& out) override;
    // Available → unavailable within a session: "Server disconnected!",
    // then PROGRAM_CLOSE.
    void SetOnline(bool online) override;
    void Deal(const QString& text) override;

    void KeepActive();
    void CheckUpdate();
    void GetServers();
    void BeginStartup();

    StartupPhase Phase() const { return m_phase; }

signals:
    void NeedUpdate_SIGNAL();

private:
    void send(const QString& command);
    void dealProgram(const QDomElement& reply);
    // False when the list was refused.
    bool dealServers(const QDomElement& reply, bool stock);

    StartupPhase m_phase = StartupPhase::Idle;
    bool m_updateMark = false;
    bool m_stockMark = false;
    bool m_furMark = false;
};
