#pragma once
// The wizard that puts one contact into the roster: the address, an
// optional nickname and group on the first page, checked here; the second
// page sends one roster set, shows the server's answer and, once the item
// is in, asks for the contact's presence when the box says so. Callers run
// it with exec() and destroy it afterwards. GUI thread only.
//
//   AddContactDialog dialog(Jid(QStringLiteral("bob_example@example.test")), nullptr);
//   dialog.setGroup(QStringLiteral("Friends"));
//   dialog.exec();

#include <memory>

#include "WizardDialog.h"

class Jid;
class XmlStanza;
struct AddContactDialogForm;

class AddContactDialog : public WizardDialog
{
    Q_OBJECT

public:
    explicit AddContactDialog(QWidget* parent);
    // The address's bare form fills the address field.
    AddContactDialog(const Jid& jid, QWidget* parent);
    ~AddContactDialog() override;
    Q_DISABLE_COPY_MOVE(AddContactDialog)

    void setNickname(const QString& nickname);
    // The group field's edit text, whether or not a contact has that group.
    void setGroup(const QString& group);

public slots:
    void addContactReply(const XmlStanza& reply);

protected:
    // Checks the fields page: the current page to stay, null to go on.
    QWidget* nextPage(QWidget* current) override;
    // The submit page sends the roster set.
    void pageEntered(QWidget* page) override;

private:
    void build();
    void showBox(bool critical, const QString& text);
    QString address() const;
    // The nickname typed (trimmed), or the address without one: what the
    // status lines name.
    QString shownName() const;

    std::unique_ptr<AddContactDialogForm> m_form;
};
