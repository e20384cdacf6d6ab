#pragma once
// The login pane until the chat client exists: no server. slotLogin checks
// the fields as the chat client's pane does (an ID; a password unless the ID
// is the guest's, "GUEST") and reports connected from the event loop, as a
// completed login would; registration needs the chat service, so
// slotRegister says so and starts none. GUI thread only.

#include "DVLoginPaneIF.h"

class QLineEdit;

class LocalLoginPane final : public DVLoginPaneIF
{
    Q_OBJECT

public:
    explicit LocalLoginPane(QWidget* parent);

    void setLoginFields(const QString& id, const QString& password) override;
    // True when slotLogin would start a login (no box).
    bool FieldsAllowLogin() const;
    QString Id() const;

public slots:
    bool slotLogin() override;
    bool slotRegister() override;

private:
    QLineEdit* m_id;
    QLineEdit* m_password;
};
