/*
 * Lists ten figures of an index, one per row, with prices coloured against the previous close.
 * SetSecurity applies the panel to kind 6, Notify requests a repaint, and paintEvent passes Cells
 * as a callback to the shared painting helper, which supplies the record and the size.
 */
#include "DVIndexDetail.h"

#include <cmath>
#include <mutex>

#include <QPainter>

#include "CommonFunction.h"
#include "DVSecurity.h"
#include "QuoteViewStyles.h"

using namespace QuotePanelCells;

DVIndexDetail::DVIndexDetail(QWidget* parent) : DVSecurityWidget(parent)
{
    InitLabels();
}

// Delegating first fills the labels before the security is set. During construction the call
// reaches this class's SetSecurity, not an override further down.
DVIndexDetail::DVIndexDetail(DVSecurity* security, QWidget* parent) : DVIndexDetail(parent)
{
    SetSecurity(security);
}

// Labels are matched to the values in Cells by position alone, so both lists must be reordered
// together.
void DVIndexDetail::InitLabels()
{
    m_labels = {tr("Cur_Index"), tr("Open_Index"), tr("YClose_Index"), tr("UpDown"),     tr("UpDown_Rate"),
                tr("Surge_Rate"), tr("Volume"),    tr("CapTurnover"),  tr("High_Index"), tr("Low_Index")};
}

void DVIndexDetail::SetSecurity(DVSecurity* security)
{
    DVSecurityWidget::SetSecurity(security);
    if (security)
        ApplyKind(*this, security->GetKind() == 6, 0);
}

void DVIndexDetail::Notify(const SecurityID_t& id, int kind)
{
    if (NotifyConcerns(m_security, id, kind, false))
        update();
}

QuotePanelCells::Cells DVIndexDetail::Cells(const RTData_t& rt, int w, int h) const
{
    const double c = rt.lastPrice;
    const double p = rt.block.stock.prevClose;
    const QColor grey = ViewConstants::NeutralColour();
    const QColor count(255, 255, 0);
    const QString wan = tr("wan");
    auto fixed2 = [](double v) { return std::isfinite(v) ? QString::fromStdString(CommonFunction::DoubleToStr2(v)) : Dash(); };
    // The share of the previous close: a rise from 3000 to 3030 is 30 * 100 / 3000, so 1 percent.
    // If the division fails, the dash appears without a percent sign.
    auto percent = [&](double numerator) {
        double rate = 0;
        return Divide(numerator * 100, p, rate) ? fixed2(rate) + QLatin1Char('%') : Dash();
    };
    const std::pair<QString, QColor> values[10] = {
        {fixed2(c), UpDown(c, p)},
        {fixed2(rt.openPrice), UpDown(rt.openPrice, p)},
        {fixed2(p), grey},
        {fixed2(c - p), UpDown(c, p)},
        {percent(c - p), UpDown(c, p)},
        {percent(rt.highPrice - rt.lowPrice), grey},
        {CountText(rt.volume, wan), count},
        {CountText(rt.block.stock.amount, wan), count},
        {fixed2(rt.highPrice), UpDown(rt.highPrice, p)},
        {fixed2(rt.lowPrice), UpDown(rt.lowPrice, p)},
    };
    QuotePanelCells::Cells cells;
    // Integer division keeps the rows equally high and leaves the remainder empty at the bottom: h
    // = 205 gives rows of 20 and 5 unused pixels.
    const int rh = h / 10;
    for (int r = 0; r < 10; ++r) {
        cells.push_back(Cell{QRectF(0, r * rh, w / 3, rh), m_labels[static_cast<size_t>(r)], grey, LEFT});
        cells.push_back(Cell{QRectF(w / 3, r * rh, w * 2 / 3, rh), values[r].first, values[r].second, RIGHT});
    }
    return cells;
}

void DVIndexDetail::paintEvent(QPaintEvent*)
{
    // No lock is taken here; the mutex is handed over together with the pointer it guards.
    QuotePanelCells::PaintRecord(*this, m_securityMutex, m_security, 11,
                [this](const RTData_t& rt, int w, int h) { return Cells(rt, w, h); }, &m_cellTips);
}
