#pragma once
// "AdBlock Configuration": the ad-blocking switch, and every subscription
// with its rules as a tree to switch, rename, edit, add to and remove from,
// filtered by the search field. Each change goes to the manager at once;
// Ok only closes. The form is Ui_AdBlockDialog (AdBlockDialog.ui). Made by
// AdBlockManager::showDialog. GUI thread only.

#include <QDialog>
#include <QString>

#include "ui_AdBlockDialog.h"

class AdBlockModel;
class AdBlockSubscription;
class QMenu;
class TreeSortFilterProxyModel;

class AdBlockDialog final : public QDialog, public Ui_AdBlockDialog
{
    Q_OBJECT

public:
    explicit AdBlockDialog(QWidget* parent = nullptr);

    AdBlockModel* model() const { return m_model; }
    TreeSortFilterProxyModel* proxyModel() const { return m_proxyModel; }
    QMenu* actionMenu() const { return m_actionMenu; }

public slots:
    // Appends the rule to the custom rules (made again when missing) and
    // opens its editor in the tree.
    void addCustomRule(const QString& rule);
    void addCustomRule();
    void learnAboutWritingFilters();
    void browseSubscriptions();
    void aboutToShowActionMenu();
    // On the current row's subscription (a rule row's parent); nothing
    // without a current row.
    void updateSubscription();
    void removeSubscription();

private:
    AdBlockSubscription* currentSubscription() const;

    AdBlockModel* m_model;
    TreeSortFilterProxyModel* m_proxyModel;
    QMenu* m_actionMenu;
};
