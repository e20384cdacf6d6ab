#pragma once
// The tab bar of every tab widget: Ctrl+1 … Ctrl+9 select a tab by position,
// a show/hide action, the tab context menu's slots, and the mouse, drag and
// drop rules (a middle click closes a tab or opens the selected address, a
// drag straight up carries a tab's address out, a drop opens an address).
// Addresses pasted or dropped open only when InstanceMessages::DroppedAddress
// lets them; others leave one log line. GUI thread only.

#include <QPoint>
#include <QPointer>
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
    // A drag of a tab's address starts when the pointer went more than
    // DRAG_UP pixels up and less than DRAG_SIDEWAYS to either side.
    static constexpr int DRAG_UP = 10;
    static constexpr int DRAG_SIDEWAYS = 3;
    // A tab's title gets at most this many widths of "M" in the bar's font.
    static constexpr int MAX_TAB_WIDTH_IN_M = 18;
    // Of a refused drop or paste, the log keeps this many characters.
    static constexpr int LOGGED_CHARS = 200;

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
    // Drags the tab's address, text and place out of the bar; blocks until
    // the drop or the cancel.
    void dragTab(int index);
    static void logNotOpened(const char* what, const QString& refusal, const QString& offered);

    QPoint m_dragStartPos;
    QPointer<QWidget> m_draggedPage;  // while dragTab runs
    QAction* m_viewTabBarAction = nullptr;
    bool m_showTabBarWhenOneTab = true;
};
