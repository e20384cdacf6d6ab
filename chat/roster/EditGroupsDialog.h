#pragma once
// Chooses the groups of one contact: Unfiled, or the checked ones of every
// known group, to which the user may add new ones. Run with exec(); the
// caller compares groups() with what the contact had. GUI thread only.

#include <memory>

#include <QDialog>
#include <QSet>
#include <QString>

struct EditGroupsDialogForm;

class EditGroupsDialog : public QDialog
{
    Q_OBJECT

public:
    EditGroupsDialog(const QSet<QString>& allGroups, const QSet<QString>& contactGroups, QWidget* parent);
    ~EditGroupsDialog() override;
    Q_DISABLE_COPY_MOVE(EditGroupsDialog)

    // Empty under Unfiled, whatever is checked.
    QSet<QString> groups() const;

public slots:
    void slotCreateGroup();

private:
    QSet<QString> m_knownGroups;
    std::unique_ptr<EditGroupsDialogForm> m_form;
};
