/*
 * Lets the user pick one contact's groups with two radio buttons and a checkable list. The form
 * struct builds the widgets and switches the list and the create button with the radios; the
 * dialog fills the list, sorts it once and then checks a radio, which also sets the enabled state.
 * Nothing is written back: groups() reads the answer from the widgets, so the dialog must still
 * exist when it is called. m_knownGroups holds the names that have a row and keeps
 * slotCreateGroup() from adding one twice.
 */
#include "EditGroupsDialog.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

// The dialog's form: its widgets by the names the form gives them.
struct EditGroupsDialogForm
{
    // The dialog owns the widgets; these pointers are null until setupUi() has run. Both radios
    // have the dialog as parent, so Qt unchecks one when the other is checked.
    QRadioButton* unfiledRadio = nullptr;
    QRadioButton* groupsRadio = nullptr;
    QPushButton* createGroupButton = nullptr;
    QListWidget* groupsList = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

    void setupUi(QDialog* dialog)
    {
        dialog->setObjectName(QStringLiteral("EditGroupsDialog"));
        dialog->resize(343, 307);
        auto* vboxLayout = new QVBoxLayout(dialog);
        vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
        vboxLayout->setSpacing(6);
        vboxLayout->setContentsMargins(9, 9, 9, 9);
        unfiledRadio = new QRadioButton(dialog);
        unfiledRadio->setObjectName(QStringLiteral("unfiledRadio"));
        vboxLayout->addWidget(unfiledRadio);
        // Made without a parent: addLayout() gives the inner layouts theirs.
        auto* hboxLayout = new QHBoxLayout;
        hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
        hboxLayout->setSpacing(6);
        hboxLayout->setContentsMargins(0, 0, 0, 0);
        groupsRadio = new QRadioButton(dialog);
        groupsRadio->setObjectName(QStringLiteral("groupsRadio"));
        hboxLayout->addWidget(groupsRadio);
        auto* hboxLayout1 = new QHBoxLayout;
        hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
        hboxLayout1->setSpacing(6);
        hboxLayout1->setContentsMargins(0, 0, 0, 0);
        // Takes the free width, which pushes the create button to the right end of the row.
        hboxLayout1->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        createGroupButton = new QPushButton(dialog);
        createGroupButton->setObjectName(QStringLiteral("createGroupButton"));
        // Push buttons in a dialog are auto-default, and Return clicks the one that becomes the
        // default. With this one left out, OK is the first candidate in the tab order.
        createGroupButton->setAutoDefault(false);
        hboxLayout1->addWidget(createGroupButton);
        hboxLayout->addLayout(hboxLayout1);
        vboxLayout->addLayout(hboxLayout);
        groupsList = new QListWidget(dialog);
        groupsList->setObjectName(QStringLiteral("groupsList"));
        vboxLayout->addWidget(groupsList);
        auto* hboxLayout2 = new QHBoxLayout;
        hboxLayout2->setObjectName(QStringLiteral("hboxLayout2"));
        hboxLayout2->setSpacing(6);
        hboxLayout2->setContentsMargins(0, 0, 0, 0);
        hboxLayout2->addItem(new QSpacerItem(131, 31, QSizePolicy::Expanding, QSizePolicy::Minimum));
        okButton = new QPushButton(dialog);
        okButton->setObjectName(QStringLiteral("okButton"));
        cancelButton = new QPushButton(dialog);
        cancelButton->setObjectName(QStringLiteral("cancelButton"));
        hboxLayout2->addWidget(okButton);
        hboxLayout2->addWidget(cancelButton);
        vboxLayout->addLayout(hboxLayout2);

        // Each call builds on the one before, so the pairs must stay in this order. The list comes
        // before the create button, although the button stands above it.
        QWidget::setTabOrder(unfiledRadio, groupsRadio);
        QWidget::setTabOrder(groupsRadio, groupsList);
        QWidget::setTabOrder(groupsList, createGroupButton);
        QWidget::setTabOrder(createGroupButton, okButton);
        QWidget::setTabOrder(okButton, cancelButton);
        QObject::connect(okButton, &QPushButton::clicked, dialog, &QDialog::accept);
        QObject::connect(cancelButton, &QPushButton::clicked, dialog, &QDialog::reject);
        // The lambdas capture the form, so it must keep its address while the dialog runs; the
        // dialog holds it on the heap.
        QObject::connect(unfiledRadio, &QRadioButton::toggled, dialog, [this](bool checked) {
            // A switch makes both radios emit toggled; only the one turned on acts. Disabling
            // keeps the check marks, so they count again when the user returns to the groups
            // radio.
            if (checked) {
                createGroupButton->setEnabled(false);
                groupsList->setEnabled(false);
            }
        });
        QObject::connect(groupsRadio, &QRadioButton::toggled, dialog, [this](bool checked) {
            if (checked) {
                createGroupButton->setEnabled(true);
                groupsList->setEnabled(true);
            }
        });

        unfiledRadio->setText(EditGroupsDialog::tr("&Unfiled"));
        groupsRadio->setText(EditGroupsDialog::tr("&Groups:"));
        createGroupButton->setText(EditGroupsDialog::tr("&Create New Group..."));
        okButton->setText(EditGroupsDialog::tr("OK"));
        cancelButton->setText(EditGroupsDialog::tr("Cancel"));
    }

    void addGroup(const QString& name, bool checked)
    {
        // The list as parent appends the item and owns it.
        auto* item = new QListWidgetItem(name, groupsList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A check box is drawn only once a state has been set, so unchecked is set explicitly too.
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
};

EditGroupsDialog::EditGroupsDialog(const QSet<QString>& allGroups, const QSet<QString>& contactGroups,
                                   QWidget* parent)
    : QDialog(parent), m_knownGroups(allGroups), m_form(new EditGroupsDialogForm)
{
    m_form->setupUi(this);
    connect(m_form->createGroupButton, &QPushButton::clicked, this, &EditGroupsDialog::slotCreateGroup);
    // Rows come from the known groups alone: with known A and B and a contact in B and C, B is
    // checked and C gets no row, so groups() cannot return it.
    for (const QString& name : qAsConst(m_knownGroups))
        m_form->addGroup(name, contactGroups.contains(name));
    // A QSet has no order of its own.
    m_form->groupsList->sortItems(Qt::AscendingOrder);
    // After setupUi() has connected toggled: a new radio is unchecked, so checking it emits the
    // signal that enables or disables the list.
    if (contactGroups.isEmpty())
        m_form->unfiledRadio->setChecked(true);
    else
        m_form->groupsRadio->setChecked(true);
}

// Defined here, where the form's type is complete, as unique_ptr needs to delete it.
EditGroupsDialog::~EditGroupsDialog() = default;

QSet<QString> EditGroupsDialog::groups() const
{
    QSet<QString> result;
    if (!m_form->groupsRadio->isChecked())
        return result;
    for (int row = 0; row < m_form->groupsList->count(); ++row) {
        const QListWidgetItem* item = m_form->groupsList->item(row);
        // With Friends and Family checked and Work not, the result is Friends and Family. The
        // row's text is the group's name.
        if (item->checkState() == Qt::Checked)
            result.insert(item->text());
    }
    return result;
}

void EditGroupsDialog::slotCreateGroup()
{
    // Cancel gives a null string, so it ends below just as a blank name does.
    const QString name = QInputDialog::getText(this, tr("Create New Group"), tr("Group name:"), QLineEdit::Normal,
                                               QString())
                             .trimmed();
    // Compared trimmed and by case: " Work " is the known Work, while "work" makes a new group. A
    // known name leaves its row's check mark as it is.
    if (name.isEmpty() || m_knownGroups.contains(name))
        return;
    m_knownGroups.insert(name);
    // Appended where the user sees it come; the list is not sorted again.
    m_form->addGroup(name, true);
}
