/*
 * Swaps the shown security under the widget's lock, and answers tool tip events from the recorded
 * cells when there are some; other events go to DVDynPage.
 */
#include "DVSecurityWidget.h"

#include <QHelpEvent>

DVSecurityWidget::DVSecurityWidget(QWidget* parent) : DVDynPage(parent) {}

DVSecurityWidget::~DVSecurityWidget() = default;

bool DVSecurityWidget::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && !m_cellTips.Empty())
        return m_cellTips.Show(static_cast<QHelpEvent*>(event), this);
    return DVDynPage::event(event);
}

void DVSecurityWidget::SetSecurity(DVSecurity* security)
{
    std::lock_guard<std::mutex> lock(m_securityMutex);
    m_security = security;
}
