#pragma once
// A tool bar with one button per row under one index of an item model: a
// row with children gets a drop-down model menu, any other row a plain
// button; a release over a button emits activated with its row. Buttons are
// dragged off and data dropped on through the model's own mime operations.
// Rebuilt on every change of the model; hiding clears it, showing builds it.
// The base of the bookmarks bar. GUI thread only.

#include <QList>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QToolBar>

class QAbstractItemModel;
class ModelMenu;

class ModelToolBar : public QToolBar
{
    Q_OBJECT

public:
    explicit ModelToolBar(QWidget* parent = nullptr);
    ModelToolBar(const QString& title, QWidget* parent = nullptr);

    // Not owned; it must outlive the bar or be replaced first. Connects the
    // model's changes to build, but does not build.
    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* model() const { return m_model; }
    // Only stored: the next build reads it.
    void setRootIndex(const QModelIndex& index);
    QModelIndex rootIndex() const { return m_root; }

    // The row a button's action stands for; invalid for none.
    QModelIndex index(QAction* action) const;

signals:
    void activated(const QModelIndex& index);

protected slots:
    void build();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // The drop-down menu of a folder button; a subclass returns its own class.
    virtual ModelMenu* createSubMenu();

private:
    // Removes the buttons and lets go of the actions and menus made for them;
    // later, since a change may come while a button or menu handles an event.
    void clearButtons();

    QAbstractItemModel* m_model = nullptr;
    QPersistentModelIndex m_root;
    QPoint m_dragStartPos;
    QList<QPointer<QObject>> m_made;
};
