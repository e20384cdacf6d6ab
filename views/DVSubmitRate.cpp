/*
 * Compares the volume waiting on five bid levels with that on five ask levels and shows the result
 * as a rate and a difference. Notify asks for a repaint when NotifyConcerns accepts the message;
 * paintEvent then passes Cells to PaintRecord together with the security and its mutex. Cells
 * works from the record it is given and the two labels.
 */
#include "DVSubmitRate.h"

#include <cmath>
#include <mutex>

#include <QPainter>

#include "CommonFunction.h"
#include "DVSecurity.h"
#include "QuoteViewStyles.h"

using namespace QuotePanelCells;

DVSubmitRate::DVSubmitRate(QWidget* parent)
    : DVSecurityWidget(parent), m_rateLabel(tr("SMRate")), m_diffLabel(tr("SMDiff"))
{
}

DVSubmitRate::DVSubmitRate(DVSecurity* security, QWidget* parent) : DVSubmitRate(parent)
{
    SetSecurity(security);
}

void DVSubmitRate::SetSecurity(DVSecurity* security)
{
    DVSecurityWidget::SetSecurity(security);
    // A null security still reaches the base class, but it has no kind to read.
    if (security)
        ApplyKind(*this, IsTradedKind(security->GetKind()), 0);
}

void DVSubmitRate::Notify(const SecurityID_t& id, int kind)
{
    if (NotifyConcerns(m_security, id, kind, false))
        update();
}

QuotePanelCells::Cells DVSubmitRate::Cells(const RTData_t& rt, int w, int h) const
{
    // Each level's volume truncated on its own; a volume that is not a count
    // (negative, not finite) counts nothing.
    auto lots = [](double v) { return std::isfinite(v) && v > 0 ? Whole32(v) : 0; };
    int64_t b = 0;
    int64_t a = 0;
    for (int i = 0; i < 5; ++i) {
        b += lots(rt.block.stock.bid[i].volume);
        a += lots(rt.block.stock.ask[i].volume);
    }
    const int64_t d = b - a;
    const QColor grey = ViewConstants::NeutralColour();
    QColor pen = grey;
    QString rate;
    QString diff = QString::number(d);
    // Equal sides show a dash as the difference. The rate tells two cases apart: a dash when both
    // sides are empty, a zero when they balance.
    if (d == 0) {
        rate = b + a == 0 ? Dash() : QString::fromStdString(CommonFunction::DoubleToStr2(0.0));
        diff = Dash();
    } else {
        pen = d < 0 ? ViewConstants::DownColour() : ViewConstants::UpColour();
        double r = 0;
        // The rate is the difference over the sum: bids of 300 against asks of 100 give 200 / 400
        // = 0.5, shown as 50 percent.
        rate = Divide(static_cast<double>(d), static_cast<double>(b + a), r)
                   ? QString::fromStdString(CommonFunction::DoubleToStr2(r * 100)) + QLatin1Char('%')
                   : Dash();
    }
    const int q = w / 4;
    return {Cell{QRectF(0, 0, q, h), m_rateLabel, grey, LEFT}, Cell{QRectF(q, 0, q, h), rate, pen, RIGHT},
            Cell{QRectF(2 * q, 0, q, h), m_diffLabel, grey, LEFT}, Cell{QRectF(3 * q, 0, q, h), diff, pen, RIGHT}};
}

void DVSubmitRate::paintEvent(QPaintEvent*)
{
    QuotePanelCells::PaintRecord(*this, m_securityMutex, m_security, 12,
                [this](const RTData_t& rt, int w, int h) { return Cells(rt, w, h); }, &m_cellTips);
}
