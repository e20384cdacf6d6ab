/*
 * Surrounds the history rows of a ModelMenu with fixed actions and handles what is chosen.
 * addLeadingActions() fetches the shared manager and builds the menu's model on its first call, so
 * it has to run before addTrailingActions(), which reads that manager. Pages chosen in the menu or
 * in the dialog leave by the same openUrl signal.
 */
#include "HistoryMenu.h"

#include <QAction>
#include <QMessageBox>

#include "BrowserApplication.h"
#include "HistoryDialog.h"
#include "HistoryManager.h"
#include "HistoryMenuModel.h"
#include "HistoryModel.h"
#include "HistoryTreeModel.h"

namespace {
// Day folders listed after the newest day's pages.
constexpr int HISTORY_MENU_DAYS = 7;
} // namespace

HistoryMenu::HistoryMenu(QWidget* parent) : ModelMenu(parent)
{
    setMaxRows(HISTORY_MENU_DAYS);
    setStatusBarTextRole(HistoryModel::UrlStringRole);
    connect(this, &ModelMenu::activated, this, &HistoryMenu::activated);
}

void HistoryMenu::setInitialActions(const QList<QAction*>& actions)
{
    // Kept as well as added, because addLeadingActions() adds them again whenever it runs.
    m_initialActions = actions;
    for (QAction* action : actions)
        addAction(action);
}

bool HistoryMenu::addLeadingActions()
{
    if (m_history == nullptr) {
        m_history = BrowserApplication::sharedHistoryManager();
        m_historyMenuModel = new HistoryMenuModel(m_history->historyTreeModel(), this);
        setModel(m_historyMenuModel);
    }
    for (QAction* action : qAsConst(m_initialActions))
        addAction(action);
    if (!m_initialActions.isEmpty())
        addSeparator();
    // Asked anew on each call, since the number of pages ahead of the day folders changes with the
    // history.
    setFirstSeparator(m_historyMenuModel->promotedRowCount());
    return false;
}

void HistoryMenu::addTrailingActions()
{
    // With an empty history there are no rows to set apart from the actions below.
    if (m_history->historyModel()->rowCount() > 0)
        addSeparator();
    auto* showAll = new QAction(tr("Show All History"), this);
    showAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    connect(showAll, &QAction::triggered, this, &HistoryMenu::showHistoryDialog);
    addAction(showAll);
    auto* clearAll = new QAction(tr("Clear History..."), this);
    connect(clearAll, &QAction::triggered, this, &HistoryMenu::clearHistoryDialog);
    addAction(clearAll);
}

void HistoryMenu::activated(const QModelIndex& index)
{
    emit openUrl(index.data(HistoryModel::UrlRole).toUrl(), index.data(HistoryModel::TitleRole).toString());
}

void HistoryMenu::showHistoryDialog()
{
    // show() does not wait for the dialog to close, so the dialog is made to delete itself then.
    auto* dialog = new HistoryDialog(this, m_history);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &HistoryDialog::openUrl, this, &HistoryMenu::openUrl);
    dialog->show();
}

void HistoryMenu::clearHistoryDialog()
{
    if (m_history == nullptr)
        return;
    // No is the default button, so a stray Enter does not wipe the history, which clear() would
    // also save at once.
    const QMessageBox::StandardButton answer =
        QMessageBox::question(nullptr, tr("Clear History"), tr("Do you want to clear the history?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        m_history->clear();
}
