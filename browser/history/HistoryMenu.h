#pragma once
// The main window's history menu: its fixed actions, the newest day's pages,
// a folder per day (HistoryMenuModel over the shared manager's day tree,
// taken when the menu first shows), "Show All History" (a HistoryDialog)
// and "Clear History...". A chosen page comes out as openUrl. GUI thread
// only.

#include <QList>
#include <QUrl>

#include "ModelMenu.h"

class HistoryManager;
class HistoryMenuModel;
class QAction;

class HistoryMenu : public ModelMenu
{
    Q_OBJECT

public:
    explicit HistoryMenu(QWidget* parent = nullptr);
    // Shown above the history; not owned, they must outlive the menu.
    void setInitialActions(const QList<QAction*>& actions);

    // Null until the menu was first shown.
    HistoryManager* historyManager() const { return m_history; }
    HistoryMenuModel* historyMenuModel() const { return m_historyMenuModel; }

signals:
    void openUrl(const QUrl& url, const QString& title);

protected:
    bool addLeadingActions() override;
    void addTrailingActions() override;

private slots:
    void activated(const QModelIndex& index);
    void showHistoryDialog();
    void clearHistoryDialog();

private:
    HistoryManager* m_history = nullptr;
    HistoryMenuModel* m_historyMenuModel = nullptr;
    QList<QAction*> m_initialActions;
};
