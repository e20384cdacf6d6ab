#pragma once
// A chat window and its login pane for tests of what uses them (the start-up
// dialog): no server and no boxes. Each call is recorded; slotLogin and
// slotRegister answer as the test sets, and a started login may report its
// result from the event loop, as a real one does, never inside the call. The
// test emits any other result itself (connected, StreamClosed_SIGNAL,
// Canceled_SGNAL, Registered_SIGNAL are public). GUI thread only.
//
//   auto* chat = new ChatWindowDouble;           // the dialog takes it over
//   chat->pane->reportLater = LoginPaneDouble::Report::Connected;
//   dialog.ConnectButton()->click();             // -> connected, queued

#include <functional>
#include <utility>
#include <vector>

#include <QDomElement>
#include <QMainWindow>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include "DVChatWindowIF.h"
#include "DVLoginPaneIF.h"

class LoginPaneDouble final : public DVLoginPaneIF
{
public:
    // What a started login reports from the event loop.
    enum class Report
    {
        Nothing,
        Connected,
        StreamClosed,
        Canceled
    };

    LoginPaneDouble() : DVLoginPaneIF(nullptr) {}

    void setLoginFields(const QString& newId, const QString& newPassword) override
    {
        id = newId;
        password = newPassword;
        fields.emplace_back(newId, newPassword);
    }
    bool slotLogin() override
    {
        ++logins;
        const bool started = onLogin ? onLogin() : loginAnswer;
        if (started && reportLater != Report::Nothing)
            QMetaObject::invokeMethod(this, [this, report = reportLater] { emitReport(report); },
                                      Qt::QueuedConnection);
        return started;
    }
    bool slotRegister() override
    {
        ++registrations;
        return registerAnswer;
    }

    void emitReport(Report report)
    {
        switch (report) {
        case Report::Connected:
            emit connected(roster);
            break;
        case Report::StreamClosed:
            emit StreamClosed_SIGNAL();
            break;
        case Report::Canceled:
            emit Canceled_SGNAL();
            break;
        case Report::Nothing:
            break;
        }
    }

    // The fields as last set, and every setLoginFields in order.
    QString id;
    QString password;
    std::vector<std::pair<QString, QString>> fields;
    // slotLogin's answer: onLogin's when set (it runs inside the call), else loginAnswer.
    std::function<bool()> onLogin;
    bool loginAnswer = true;
    bool registerAnswer = true;
    Report reportLater = Report::Nothing;
    QDomElement roster;  // what a reported connected carries
    int logins = 0;
    int registrations = 0;
};

class ChatWindowDouble final : public QMainWindow, public DVChatWindowIF
{
public:
    ChatWindowDouble() : QMainWindow(nullptr), pane(new LoginPaneDouble) { pane->setParent(this); }

    QWidget* Widget() override { return this; }
    DVLoginPaneIF* loginPane() override { return pane; }
    void reclaimLoginPane() override
    {
        ++reclaims;
        if (pane->parentWidget() != this)
            pane->setParent(this);
    }
    bool logout() override
    {
        ++logouts;
        return logoutAnswer;
    }
    void publishAdvice(const QString& recipient, const QString& title, const QString& text) override
    {
        advice << recipient << title << text;
    }
    void createTrayIcon() override { ++trayIcons; }
    void StartLogin() override { ++startLogins; }

    LoginPaneDouble* pane;  // owned by the window
    bool logoutAnswer = true;
    int reclaims = 0;
    int logouts = 0;
    int trayIcons = 0;
    int startLogins = 0;
    QStringList advice;  // recipient, title and text of each publishAdvice
};
