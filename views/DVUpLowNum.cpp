#include "DVUpLowNum.h"

#include <mutex>

#include <QPainter>

#include "DVSecurity.h"
#include "QuoteViewStyles.h"

using namespace QuotePanelCells;

DVUpLowNum::DVUpLowNum(QWidget* parent) : DVSecurityWidget(parent)
{
    InitLabels();
}

DVUpLowNum::DVUpLowNum(DVSecurity* security, QWidget* parent) : DVUpLowNum(parent)
{
    SetSecurity(security);
}

void DVUpLowNum::InitLabels()
{
    m_labels = {tr("Up_Num"), tr("Down_Num")};
}

void DVUpLowNum::SetSecurity(DVSecurity* security)
{
    DVSecurityWidget::SetSecurity(security);
    if (security)
        ApplyKind(*this, security->GetKind() == 6, 0);
}

void DVUpLowNum::Notify(const SecurityID_t& id, int kind)
{
    if (NotifyConcerns(m_security, id, kind, false))
        update();
}

QuotePanelCells::Cells DVUpLowNum::Cells(const RTData_t& rt, int w, int h) const
{
    // An index record counts the rising securities in its first bid volume
    // and the falling ones in its first ask volume.
    const QColor grey = ViewConstants::NeutralColour();
    const int q = w / 4;
    return {Cell{QRectF(0, 0, q, h), m_labels[0], grey, LEFT},
            Cell{QRectF(q, 0, q, h), QString::number(Whole64(rt.block.stock.bid[0].volume)), QColor(255, 0, 0), RIGHT},
            Cell{QRectF(2 * q, 0, q, h), m_labels[1], grey, LEFT},
            Cell{QRectF(3 * q, 0, q, h), QString::number(Whole64(rt.block.stock.ask[0].volume)), QColor(0, 128, 0),
                 RIGHT}};
}

void DVUpLowNum::paintEvent(QPaintEvent*)
{
    QuotePanelCells::PaintRecord(*this, m_securityMutex, m_security, 11,
                [this](const RTData_t& rt, int w, int h) { return Cells(rt, w, h); }, &m_cellTips);
}
