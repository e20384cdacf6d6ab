#pragma once
// The tab bar of every tab widget: Ctrl+1 … Ctrl+9 select a tab by position,
// a show/hide action, the tab context menu's slots, and the mouse, drag and
// drop rules (a middle click closes a tab, a drop opens an address). GUI
// thread only.

#include <QPoint>
#include <QShortcut>
#include <QTabBar>
#include <QUrl>

#include "TabWidget.h"

class QAction;

// A window-wide shortcut that selects the tab at its index.
class TabShortcut final : public QShortcut
{
    Q_OBJECT

public:
    TabShortcut(int tab, const QKeySequence& key, QWidget* parent);
    int tab() const { return m_tab; }

private:
    int m_tab;
};

class TabBar final : public QTabBar
{
    Q_OBJECT

public:
    explicit TabBar(QWidget* parent);

    bool showTabBarWhenOneTab() const { return m_showTabBarWhenOneTab; }
    void setShowTabBarWhenOneTab(bool enabled);
    QAction* viewTabBarAction() const { return m_viewTabBarAction; }
    // The side of a tab the style leaves free of its close button.
    QTabBar::ButtonPosition freeSide() const;
    void updateVisibility();

public slots:
    void updateViewToolBarAction();

signals:
    void newTab();
    void cloneTab(int index);
    void closeTab(int index);
    void closeOtherTabs(int index);
    void reloadTab(int index);
    void reloadAllTabs();
    void loadUrl(const QUrl& url, TabWidget::OpenUrlIn openIn);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QSize tabSizeHint(int index) const override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private slots:
    void selectTabAction();
    void cloneTab();
    void closeTab();
    void closeOtherTabs();
    void reloadTab();
    void contextMenuRequested(const QPoint& position);
    void viewTabBar();

private:
    // The index carried by the sending action; -1 when the sender is none.
    int senderIndex() const;

    QPoint m_dragStartPos;
    QAction* m_viewTabBarAction = nullptr;
    bool m_showTabBarWhenOneTab = true;
};
