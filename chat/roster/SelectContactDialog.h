#pragma once
// Picks one roster contact, or (multiple) several contacts and whole
// groups, for a caller that runs it with exec(). The service's system
// accounts are never offered nor answered. GUI thread only.

#include <memory>

#include <QDialog>
#include <QIcon>
#include <QStringList>

struct SelectContactDialogForm;

class SelectContactDialog : public QDialog
{
    Q_OBJECT

public:
    SelectContactDialog(bool multiple, QWidget* parent);
    ~SelectContactDialog() override;
    Q_DISABLE_COPY_MOVE(SelectContactDialog)

    // Bare addresses of the chosen contacts and of the members of the
    // chosen groups, each once, in no defined order.
    QStringList selectedJids() const;

public slots:
    void contactsSelChanged();
    void tabChanged(int index);

private:
    QIcon m_groupIcon;
    std::unique_ptr<SelectContactDialogForm> m_form;
};
