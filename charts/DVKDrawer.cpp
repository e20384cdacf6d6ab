#include "DVKDrawer.h"

#include <mutex>
#include <vector>

#include <QHBoxLayout>
#include <QPainter>

#include "DVSecurity.h"
#include "DrawerLookup.h"
#include "KLineMath.h"

DVKDrawer::DVKDrawer(QWidget* parent) : DVSWidget_KRelated(parent), m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (DVWPluginHolder* holder = g_GlobalConfig.GetPluginHolder())
        connect(holder, &DVWPluginHolder::DrawerUnloading_SIGNAL, this, &DVKDrawer::drawerUnloading);
}

DVKDrawer::~DVKDrawer()
{
    // The widget is the plug-in's: Qt must not delete it with this pane.
    releaseWidget();
}

void DVKDrawer::Notify(const SecurityID_t& id, int kind)
{
    if (!m_security || !(m_security->GetSecurityID() == id) || (kind != 0 && kind != 1))
        return;
    // Bars may have changed in place (today's bar) with the same count.
    forget();
    update();
}

void DVKDrawer::SetShowRange(int last, int first)
{
    m_lastIndex = last;
    m_firstIndex = first;
    update();
}

void DVKDrawer::SetDrawerKey(DrawerKey key)
{
    m_drawerKey = key;
    releaseWidget();
    forget();
    IGenDrawer* general = FindDrawer<IGenDrawer>(key);
    IKBlankDrawer* drawer = FindDrawer<IKBlankDrawer>(key);
    if (general && drawer) {
        general->SetWidget(this);
        if (QWidget* widget = drawer->Widget()) {
            m_pluginWidget = widget;
            m_layout->addWidget(widget);
            widget->show();
        }
    }
    update();
}

void DVKDrawer::releaseWidget()
{
    if (!m_pluginWidget)
        return;
    // A drawer serving two panes hands both the same widget, and the later
    // pane took it over: it is not this pane's to hide any more.
    if (m_pluginWidget->parent() == this) {
        m_layout->removeWidget(m_pluginWidget);
        m_pluginWidget->hide();
        m_pluginWidget->setParent(nullptr);
    }
    m_pluginWidget = nullptr;
}

void DVKDrawer::drawerUnloading(const DrawerKey& key)
{
    if (key == m_drawerKey)
        releaseWidget();
}

void DVKDrawer::PassCursor()
{
    std::lock_guard<std::mutex> lock(m_securityMutex);
    IKBlankDrawer* drawer = FindDrawer<IKBlankDrawer>(m_drawerKey);
    if (!m_security || !drawer)
        return;
    const int x = m_whitePos.mode == WhitePos_s::MODE_MOUSE
        ? m_whitePos.x
        : KLine::KeyCursorX(m_whitePos.barIndex, {m_lastIndex, m_firstIndex}, m_xStep);
    drawer->SetCursor(m_whitePos.barIndex, x, m_whitePos.shown);
}

void DVKDrawer::calculate()
{
    const Calculation now{m_security->GetSecurityID(), m_lastIndex, m_firstIndex,
                          m_security->GetKCount(DVSecurity::PERIOD_DAY), m_xStep};
    if (m_cache && *m_cache == now)
        return;
    m_cache = now;
    IKBlankDrawer* drawer = FindDrawer<IKBlankDrawer>(m_drawerKey);
    if (!drawer)
        return;
    // The bars are kept while only the range moves (a scroll, a zoom); a
    // notice, a new drawer or security and "Reha" make them again.
    drawer->Calculate(&drawerBars(), m_lastIndex, m_firstIndex, m_security->GetPriceDecimals());
}

void DVKDrawer::paintEvent(QPaintEvent*)
{
    if (m_pluginWidget && m_pluginWidget->parent() == this) {
        std::lock_guard<std::mutex> lock(m_securityMutex);
        if (m_security)
            calculate();
        return;
    }
    QPainter painter(this);
    painter.setPen(QColor(255, 255, 0));
    painter.drawText(rect(), Qt::AlignCenter, tr("Press mouse right button to select drawer"));
}

void DVKDrawer::mouseMoveEvent(QMouseEvent* event)
{
    DVSWidget_KRelated::mouseMoveEvent(event);
    PassCursor();
}
