#pragma once
// One presence-subscription message from another user: a request, which
// Add/Auth grants (through the add-contact wizard when the sender is not in
// the roster) and Deny refuses, or a notice that the user's own request was
// granted or revoked, which only shows its text. Not modal; deletes itself
// when closed. GUI thread only.

#include <memory>

#include <QDialog>

#include "Jid.h"

class XmlStanza;
struct SystemMsgDialogForm;

class SystemMsgDialog : public QDialog
{
    Q_OBJECT

public:
    SystemMsgDialog(const XmlStanza& presence, QWidget* parent);
    ~SystemMsgDialog() override;
    Q_DISABLE_COPY_MOVE(SystemMsgDialog)

public slots:
    void slotAddAuth();
    void slotDenyAuth();

private:
    void sendPresence(const QString& type);

    Jid m_sender;
    std::unique_ptr<SystemMsgDialogForm> m_form;
};
