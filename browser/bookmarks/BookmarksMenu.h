#pragma once
// The bookmark menus: BookmarksMenu shows one folder's rows and can open all
// of its bookmarks at once; BookmarksMenuBarMenu, the menu bar's bookmarks
// menu, adds its fixed actions and the bar folder before the menu folder's
// rows. They open nothing themselves: they emit openUrl. GUI thread only.

#include <QList>

#include "ModelMenu.h"
#include "TabWidget.h"

class BookmarksManager;
class QAction;

class BookmarksMenu : public ModelMenu
{
    Q_OBJECT

public:
    explicit BookmarksMenu(QWidget* parent = nullptr);

signals:
    // Where to open is left to the receiver (the last user event).
    void openUrl(const QUrl& url, const QString& title);
    void openUrl(const QUrl& url, TabWidget::OpenUrlIn tab, const QString& title);

protected:
    void addTrailingActions() override;
    ModelMenu* createSubMenu() override;

private slots:
    // The bookmarks of the sending action's menu: the first row in the
    // current tab, any later one in a new background tab.
    void openAll();
    void activated(const QModelIndex& index);
};

class BookmarksMenuBarMenu final : public BookmarksMenu
{
    Q_OBJECT

public:
    explicit BookmarksMenuBarMenu(QWidget* parent = nullptr);

    // Shown first, in order, at every showing; not owned.
    void setInitialActions(const QList<QAction*>& actions);

protected:
    // Binds to the shared manager's menu folder at every showing.
    bool addLeadingActions() override;

private:
    BookmarksManager* m_bookmarksManager = nullptr;
    QList<QAction*> m_initialActions;
};
