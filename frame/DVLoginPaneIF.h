#pragma once
// What the start-up dialog reaches of the chat client's login pane: the two
// fields, the login and the registration, and the results as signals. The
// chat client's LoginPane (chat/) implements it. GUI thread only.

#include <QDomElement>
#include <QString>
#include <QWidget>

class DVLoginPaneIF : public QWidget
{
    Q_OBJECT

public:
    explicit DVLoginPaneIF(QWidget* parent);
    ~DVLoginPaneIF() override;

    // Puts the texts into the pane's ID and password fields.
    virtual void setLoginFields(const QString& id, const QString& password) = 0;

public slots:
    // False (after the pane's own box) when the fields do not allow a login;
    // true when the login started: connected or StreamClosed_SIGNAL follows.
    virtual bool slotLogin() = 0;
    // False when no registration started; true when one did, and
    // connected (after the follow-up login) or StreamClosed_SIGNAL follows.
    virtual bool slotRegister() = 0;

signals:
    void connected(QDomElement element);
    void StreamClosed_SIGNAL();
    void Canceled_SGNAL();
    // A registration's follow-up login completed: the new account's user
    // name and password, just before its connected.
    void Registered_SIGNAL(QString qstrUser, QString qstrPassword);
};
