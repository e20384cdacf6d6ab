#pragma once
// A pop-up menu over the rows under one index of an item model, refilled
// each time it is about to show: a row with children becomes a submenu
// (filled when opened), a row the separator role marks a separator, any
// other row an action carrying its index. Rows are dragged out and dropped
// in through the model's own mime operations. The base of the history and
// bookmarks menus. GUI thread only.

#include <QList>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>

class QAbstractItemModel;

class ModelMenu : public QMenu
{
    Q_OBJECT

public:
    explicit ModelMenu(QWidget* parent = nullptr);

    // Not owned; it must outlive every showing of the menu. The setters only
    // store: the next showing reads them.
    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* model() const { return m_model; }
    void setRootIndex(const QModelIndex& index);
    QModelIndex rootIndex() const { return m_root; }
    // -1: every row; otherwise the rows shown after the first separator row.
    void setMaxRows(int rows);
    int maxRows() const { return m_maxRows; }
    // N: a separator after the first N rows; 0 or -1: none.
    void setFirstSeparator(int rows);
    int firstSeparator() const { return m_firstSeparator; }
    void setStatusBarTextRole(int role);
    int statusBarTextRole() const { return m_statusBarTextRole; }
    // 0: no row is a separator.
    void setSeparatorRole(int role);
    int separatorRole() const { return m_separatorRole; }

    // The row an action stands for; invalid for a hook's action.
    QModelIndex index(QAction* action) const;
    // A new action for the row, parented to this menu.
    QAction* createAction(const QModelIndex& index);

signals:
    // A row's action was triggered here or in a submenu (emitted once, by the
    // top menu).
    void activated(const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Called on the cleared menu before any row; true asks for a separator
    // after what it added. It may change the model, root and first separator.
    virtual bool addLeadingActions();
    // Called after the rows.
    virtual void addTrailingActions();
    // The menu for a row with children; a subclass returns its own class.
    virtual ModelMenu* createSubMenu();
    // With no `menu`, makes the submenu for the folder `parent` in
    // `parentMenu`; otherwise adds up to `max` rows under `parent` to `menu`.
    void createMenu(const QModelIndex& parent, int max, QMenu* parentMenu, QMenu* menu);

private slots:
    void aboutToShow();
    void actionTriggered(QAction* action);

private:
    int m_maxRows = -1;
    int m_firstSeparator = -1;
    int m_maxWidth = -1;
    int m_statusBarTextRole = Qt::DisplayRole;
    int m_separatorRole = 0;
    QAbstractItemModel* m_model = nullptr;
    QPersistentModelIndex m_root;
    QPoint m_dragStartPos;
    // Submenus of the last showing, deleted when the menu is refilled.
    QList<QPointer<ModelMenu>> m_subMenus;
};
