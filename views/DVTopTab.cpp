#include "DVTopTab.h"

#include "DVTopTabBarStyle.h"
#include "TabBar.h"

DVTopTab::DVTopTab(QWidget* parent) : TabWidget(parent), m_style(new DVTopTabBarStyle)
{
    tabBar()->setStyle(m_style);
    // The style draws the labels in this font; the bar measures and elides
    // them in its own, so the two must be the same.
    tabBar()->setFont(TopTabFont());
}

DVTopTab::~DVTopTab()
{
    // A widget holds its style weakly: the bar falls back to the
    // application's style for the rest of its life.
    delete m_style;
}

void DVTopTab::SetTabButton(int index, QTabBar::ButtonPosition position, QWidget* button)
{
    tabBar()->setTabButton(index, position, button);
}
