/*
 * Connects the configuration form to the ad-block manager. The tree shows AdBlockModel through a
 * filtering proxy, so indexes must be mapped: to the proxy before they go to the view, and back to
 * the model when they come from it. Subscription commands work on the tree's current row, and
 * their results come back through the manager's change signal, which resets the model.
 */
#include "AdBlockDialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QMenu>

#include "AdBlockManager.h"
#include "AdBlockModel.h"
#include "AdBlockSubscription.h"
#include "TreeSortFilterProxyModel.h"

// Outside any namespace: Q_INIT_RESOURCE declares the resource's own
// function. A static library's resources register only when asked.
static void LoadAdBlockDialogImages()
{
    // The initialiser of a local static runs once, so further dialogs do not register the
    // resources again.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(AdBlockDialog);
        return true;
    }();
    (void)loaded;
}

AdBlockDialog::AdBlockDialog(QWidget* parent)
    : QDialog(parent), m_model(nullptr), m_proxyModel(nullptr), m_actionMenu(nullptr)
{
    // Registered before the form is built and the icon below is loaded, as both may ask for
    // images.
    LoadAdBlockDialogImages();
    setupUi(this);
    m_model = new AdBlockModel(this);
    m_proxyModel = new TreeSortFilterProxyModel(this);
    m_proxyModel->setSourceModel(m_model);
    treeView->setModel(m_proxyModel);
    connect(search, &QLineEdit::textChanged, m_proxyModel, &QSortFilterProxyModel::setFilterFixedString);

    AdBlockManager* manager = AdBlockManager::instance();
    // Shown before it is connected: opening the dialog switches nothing.
    adblockCheckBox->setChecked(manager->isEnabled());
    connect(adblockCheckBox, &QCheckBox::toggled, manager, &AdBlockManager::setEnabled);

    m_actionMenu = new QMenu(this);
    connect(m_actionMenu, &QMenu::aboutToShow, this, &AdBlockDialog::aboutToShowActionMenu);
    actionToolButton->setMenu(m_actionMenu);
    actionToolButton->setIcon(QIcon(QStringLiteral(":128x128/run.png")));
    actionToolButton->setPopupMode(QToolButton::InstantPopup);

    // Makes the custom list when there is none, so the tree has that row to expand.
    AdBlockSubscription* custom = manager->customRules();
    treeView->expand(m_proxyModel->mapFromSource(m_model->index(custom)));
}

void AdBlockDialog::addCustomRule()
{
    addCustomRule(QString());
}

void AdBlockDialog::addCustomRule(const QString& rule)
{
    AdBlockSubscription* custom = AdBlockManager::instance()->customRules();
    custom->addRule(AdBlockRule(rule));
    // The tree takes the manager's reset before the new row is looked for.
    QCoreApplication::processEvents();
    const QModelIndex parent = m_model->index(custom);
    const int rows = m_model->rowCount(parent);
    if (rows == 0)
        return;
    // Takes the new rule to be the last row: with 5 rules after the addition, row 4 is edited.
    const QModelIndex added = m_model->index(rows - 1, 0, parent);
    treeView->expand(m_proxyModel->mapFromSource(parent));
    treeView->edit(m_proxyModel->mapFromSource(added));
}

void AdBlockDialog::learnAboutWritingFilters()
{
    QDesktopServices::openUrl(AdBlockManager::filtersPage());
}

void AdBlockDialog::browseSubscriptions()
{
    QDesktopServices::openUrl(AdBlockManager::subscriptionsPage());
}

void AdBlockDialog::aboutToShowActionMenu()
{
    // Built afresh at each showing, so the enabled state of the two subscription entries follows
    // the current row.
    m_actionMenu->clear();
    m_actionMenu->addAction(tr("Add Custom Rule"), this, qOverload<>(&AdBlockDialog::addCustomRule));
    m_actionMenu->addAction(tr("Learn more about writing rules..."), this, &AdBlockDialog::learnAboutWritingFilters);
    m_actionMenu->addSeparator();
    const bool current = treeView->currentIndex().isValid();
    QAction* update = m_actionMenu->addAction(tr("Update Subscription"), this, &AdBlockDialog::updateSubscription);
    update->setEnabled(current);
    m_actionMenu->addAction(tr("Browse Subscriptions..."), this, &AdBlockDialog::browseSubscriptions);
    m_actionMenu->addSeparator();
    QAction* remove = m_actionMenu->addAction(tr("Remove Subscription"), this, &AdBlockDialog::removeSubscription);
    remove->setEnabled(current);
}

AdBlockSubscription* AdBlockDialog::currentSubscription() const
{
    // The tree has two levels, so one step up from a rule reaches its subscription: with the third
    // rule of the second subscription current, row 2 becomes its parent, row 1. Without a current
    // row the mapped index is invalid too, and the result is null.
    QModelIndex row = m_proxyModel->mapToSource(treeView->currentIndex());
    if (!row.isValid())
        return nullptr;
    if (row.parent().isValid())
        row = row.parent();
    return m_model->subscription(row);
}

void AdBlockDialog::updateSubscription()
{
    if (AdBlockSubscription* subscription = currentSubscription())
        subscription->updateNow();
}

void AdBlockDialog::removeSubscription()
{
    if (AdBlockSubscription* subscription = currentSubscription())
        AdBlockManager::instance()->removeSubscription(subscription);
}
