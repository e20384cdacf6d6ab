#include "DVSecurityWidget.h"

DVSecurityWidget::DVSecurityWidget(QWidget* parent) : DVDynPage(parent) {}

DVSecurityWidget::~DVSecurityWidget() = default;

void DVSecurityWidget::SetSecurity(DVSecurity* security)
{
    std::lock_guard<std::mutex> lock(m_securityMutex);
    m_security = security;
}
