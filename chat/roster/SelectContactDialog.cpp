/*
 * Lists roster contacts as rows, adds a row per group in multiple mode, and turns the selected
 * rows into bare addresses. The constructor builds the form, fills and sorts the list, then
 * connects the selection and tab signals that drive the OK button. A row with an address under
 * Qt::UserRole is a contact and a row without one is a group; selectedJids() depends on that
 * difference. Groups are expanded against the roster as it is when selectedJids() is called, not
 * as it was when the list was filled.
 */
#include "SelectContactDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSpacerItem>
#include <QTabWidget>
#include <QVBoxLayout>

#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "RosterPlugin.h"

namespace {

// Shared by the constructor and selectedJids(), so that the rows offered and the members of an
// expanded group are filtered by the same domain.
QString selectSystemDomain()
{
    return StrToQStr(g_GlobalConfig.GetSystemChatDomain());
}

} // namespace

// The dialog's form: its widgets by the names the form gives them.
struct SelectContactDialogForm
{
    QTabWidget* tabWidget = nullptr;
    QWidget* rosterTab = nullptr;
    QLabel* promptLabel = nullptr;
    QListWidget* contactsView = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

    void setupUi(QDialog* dialog)
    {
        dialog->setObjectName(QStringLiteral("SelectContactDialog"));
        dialog->resize(448, 302);
        auto* vboxLayout = new QVBoxLayout(dialog);
        vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
        vboxLayout->setSpacing(6);
        vboxLayout->setContentsMargins(9, 9, 9, 9);
        tabWidget = new QTabWidget(dialog);
        tabWidget->setObjectName(QStringLiteral("tabWidget"));
        // Created without a parent: addTab() below hands the page to the tab widget, which then
        // owns it.
        rosterTab = new QWidget;
        rosterTab->setObjectName(QStringLiteral("rosterTab"));
        auto* vboxLayout1 = new QVBoxLayout(rosterTab);
        vboxLayout1->setObjectName(QStringLiteral("vboxLayout1"));
        vboxLayout1->setSpacing(6);
        vboxLayout1->setContentsMargins(9, 9, 9, 9);
        promptLabel = new QLabel(rosterTab);
        promptLabel->setObjectName(QStringLiteral("promptLabel"));
        promptLabel->setWordWrap(true);
        contactsView = new QListWidget(rosterTab);
        contactsView->setObjectName(QStringLiteral("contactsView"));
        contactsView->setProperty("isWrapping", true);
        vboxLayout1->addWidget(promptLabel);
        vboxLayout1->addWidget(contactsView);
        // This page has index 0, the index tabChanged() tests for.
        tabWidget->addTab(rosterTab, SelectContactDialog::tr("My &Roster"));
        vboxLayout->addWidget(tabWidget);
        // Has no parent until addLayout() below puts it into the outer layout; the buttons belong
        // to the dialog itself.
        auto* hboxLayout = new QHBoxLayout;
        hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
        hboxLayout->setSpacing(6);
        hboxLayout->setContentsMargins(0, 0, 0, 0);
        hboxLayout->addItem(new QSpacerItem(131, 31, QSizePolicy::Expanding, QSizePolicy::Minimum));
        okButton = new QPushButton(dialog);
        okButton->setObjectName(QStringLiteral("okButton"));
        // Nothing is selected at the start, so OK stays off until contactsSelChanged() sees a
        // selection.
        okButton->setEnabled(false);
        cancelButton = new QPushButton(dialog);
        cancelButton->setObjectName(QStringLiteral("cancelButton"));
        hboxLayout->addWidget(okButton);
        hboxLayout->addWidget(cancelButton);
        vboxLayout->addLayout(hboxLayout);
        QObject::connect(okButton, &QPushButton::clicked, dialog, &QDialog::accept);
        QObject::connect(cancelButton, &QPushButton::clicked, dialog, &QDialog::reject);
        tabWidget->setCurrentIndex(0);

        dialog->setWindowTitle(SelectContactDialog::tr("Select Contacts"));
        okButton->setText(SelectContactDialog::tr("OK"));
        cancelButton->setText(SelectContactDialog::tr("Cancel"));
    }
};

SelectContactDialog::SelectContactDialog(bool multiple, QWidget* parent)
    : QDialog(parent),
      m_groupIcon(QStringLiteral(":images/roster/group.png")),
      m_form(new SelectContactDialogForm)
{
    m_form->setupUi(this);
    // Without multiple the list keeps its default single selection, and no group rows are added
    // further down.
    if (multiple) {
        m_form->promptLabel->setText(
            tr("Please select one or more contacts and/or groups. (use Ctrl or Shift key to select multiple)."));
        m_form->contactsView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    } else {
        m_form->promptLabel->setText(tr("Please select one contact below."));
    }
    RosterPlugin* roster = RosterPlugin::instance();
    const QString systemDomain = selectSystemDomain();
    QSet<QString> groups;
    const QList<IContact*> contacts = roster->contacts();
    for (IContact* each : contacts) {
        // Skipping here comes before the groups are collected, so a group that holds only system
        // accounts gets no row either.
        if (each->jid().domain() == systemDomain)
            continue;
        const QString bare = each->jid().toString(false);
        // Passing the list as parent both appends the row and gives the list its ownership.
        auto* item = new QListWidgetItem(m_form->contactsView);
        // An entry that is not a RosterContact stays in the list, just without an icon.
        if (auto* contact = dynamic_cast<RosterContact*>(each))
            item->setIcon(roster->contactIcon(contact));
        item->setText(each->displayName());
        item->setToolTip(bare);
        // The address travels with the row because the visible text is only a display name, which
        // need not be unique and says nothing about where to send.
        item->setData(Qt::UserRole, bare);
        const QStringList names = each->groups();
        // The set folds repeated names: one contact in Work and Friends and another in Work give
        // two group rows, not three.
        for (const QString& name : names)
            groups.insert(name);
    }
    if (multiple) {
        for (const QString& name : qAsConst(groups)) {
            // No Qt::UserRole data is set, which is what marks the row as a group. Its text must
            // stay the exact group name, since selectedJids() looks members up by it.
            auto* item = new QListWidgetItem(m_groupIcon, name, m_form->contactsView);
            item->setForeground(QColor(Qt::darkBlue));
        }
    }
    // Sorting goes by the row text, so groups and contacts end up mixed in one alphabetical order.
    m_form->contactsView->sortItems(Qt::AscendingOrder);
    connect(m_form->contactsView, &QListWidget::itemSelectionChanged, this, &SelectContactDialog::contactsSelChanged);
    connect(m_form->tabWidget, &QTabWidget::currentChanged, this, &SelectContactDialog::tabChanged);
}

// Defaulted here and not in the header because unique_ptr needs the complete form type to delete
// it.
SelectContactDialog::~SelectContactDialog() = default;

// Works in two passes: selected rows are split into addresses and group names, then the roster is
// searched for members of those groups. The set keeps a contact single when it is picked by its
// own row and through a group as well.
QStringList SelectContactDialog::selectedJids() const
{
    const QString systemDomain = selectSystemDomain();
    QSet<QString> chosenGroups;
    QSet<QString> result;
    const QList<QListWidgetItem*> selected = m_form->contactsView->selectedItems();
    for (QListWidgetItem* item : selected) {
        const QString address = item->data(Qt::UserRole).toString();
        if (address.isEmpty())
            chosenGroups.insert(item->text());
        else
            result.insert(address);
    }
    if (!chosenGroups.isEmpty()) {
        const QList<IContact*> contacts = RosterPlugin::instance()->contacts();
        for (IContact* each : contacts) {
            // A group may hold a system account too: it is never answered.
            if (each->jid().domain() == systemDomain)
                continue;
            const QStringList names = each->groups();
            for (const QString& name : names) {
                // One matching group is enough, so the search stops there; a contact in two chosen
                // groups is still added once.
                if (chosenGroups.contains(name)) {
                    result.insert(each->jid().toString(false));
                    break;
                }
            }
        }
    }
    return result.values();
}

void SelectContactDialog::contactsSelChanged()
{
    m_form->okButton->setEnabled(!m_form->contactsView->selectedItems().isEmpty());
}

// Only the roster page offers something to choose: returning to it restores OK from the selection
// it still has, and another page turns OK off.
void SelectContactDialog::tabChanged(int index)
{
    if (index == 0)
        contactsSelChanged();
    else
        m_form->okButton->setEnabled(false);
}
