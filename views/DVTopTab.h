#pragma once
// The row of tabs at the top of the main window: the browser's tab widget
// (terminal pages and web pages, with all of its tab behaviour) whose tab
// bar draws in the terminal's look. Terminal tabs get a TabAnchorButton at
// the right through SetTabButton.
//
//   auto* tabs = new DVTopTab(window);
//   const int stock = tabs->addTab(stockPage, tr("Stock"));
//   tabs->addPlaceholderLineEdit();
//   tabs->SetTabButton(stock, QTabBar::RightSide, new TabAnchorButton(tabs));
//
// Threads: GUI thread only.

#include <QTabBar>

#include "TabWidget.h"

class DVTopTabBarStyle;

class DVTopTab final : public TabWidget
{
    Q_OBJECT

public:
    explicit DVTopTab(QWidget* parent);
    ~DVTopTab() override;
    Q_DISABLE_COPY_MOVE(DVTopTab)

    // Hands the button to the tab bar, which takes it as its child.
    void SetTabButton(int index, QTabBar::ButtonPosition position, QWidget* button);
    DVTopTabBarStyle* TabBarStyle() const { return m_style; }

private:
    DVTopTabBarStyle* m_style = nullptr; // owned; the tab bar only uses it
};
