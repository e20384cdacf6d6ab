/*
 * Shows one side of a security's order book as rows of label, price and volume. Cells turns a data
 * source and a size into positioned, coloured texts without painting, and paintEvent draws them
 * for the current security. SetSecurity sets visibility and height by kind, and Notify asks for a
 * repaint when a notice concerns the shown security.
 */
#include "DVQuote.h"

#include <cmath>
#include <mutex>

#include <QPainter>

#include "DVSecurity.h"
#include "QuoteViewStyles.h"

using namespace QuotePanelCells;

DVQuote::DVQuote(QWidget* parent)
    : DVSecurityWidget(parent),
      m_bidLabels{tr("Buy1"), tr("Buy2"), tr("Buy3"), tr("Buy4"), tr("Buy5")},
      m_askLabels{tr("Sell1"), tr("Sell2"), tr("Sell3"), tr("Sell4"), tr("Sell5")}
{
}

DVQuote::DVQuote(DVSecurity* security, int side, QWidget* parent) : DVQuote(parent)
{
    m_side = side;
    SetSecurity(security);
}

void DVQuote::SetSecurity(DVSecurity* security)
{
    DVSecurityWidget::SetSecurity(security);
    if (!security)
        return;
    const int kind = security->GetKind();
    ApplyKind(*this, kind != 6, kind <= 20 ? STOCK_HEIGHT : FUTURES_HEIGHT);
}

void DVQuote::Notify(const SecurityID_t& id, int kind)
{
    if (NotifyConcerns(m_security, id, kind, false))
        update();
}

QuotePanelCells::Cells DVQuote::Cells(const Source& source, int w, int h) const
{
    QuotePanelCells::Cells cells;
    if (m_side != 1 && m_side != 2)
        return cells;
    const RTData_t& rt = source.rt;
    const double ref = Reference(rt, source.kind);
    const QColor grey = ViewConstants::NeutralColour();
    const QColor yellow = ViewConstants::VolumeColour();
    const int cw = w / 3;
    auto row = [&](int y, int rh, const QString& label, double price, double volume) {
        cells.push_back(Cell{QRectF(0, y, cw, rh), label, grey, LEFT});
        // A price or volume that is not finite or lies below EPS shows as a dash. The test for the
        // volume also keeps such a value away from the integer conversion.
        const bool hasPrice = std::isfinite(price) && price >= EPS;
        cells.push_back(Cell{QRectF(cw, y, cw, rh), hasPrice ? Price(price, source.decimals) : tr("--"),
                             hasPrice ? UpDown(price, ref) : grey, CENTRE});
        const bool hasVolume = std::isfinite(volume) && volume >= EPS;
        cells.push_back(Cell{QRectF(2 * cw, y, cw, rh),
                             hasVolume ? QString::number(Whole32(volume)) : tr("--"), yellow, RIGHT});
    };
    if (source.kind > 20) {
        if (m_side == 1)
            row(0, h, m_bidLabels[0], rt.bidPrice, rt.buyVolume);
        else
            row(0, h, m_askLabels[0], rt.askPrice, rt.sellVolume);
        return cells;
    }
    // Whole pixels: a height of 97 gives five rows of 19 and leaves 2 pixels at the bottom.
    const int rh = h / 5;
    for (int r = 0; r < 5; ++r) {
        // The ask side from the fifth level down, so both best prices meet
        // in the middle of the column.
        const int level = m_side == 1 ? r : 4 - r;
        // On the ask side row 0 takes level 4, labelled Sell5, and row 4 takes level 0, labelled
        // Sell1.
        const RTLevel& l = m_side == 1 ? rt.block.stock.bid[level] : rt.block.stock.ask[level];
        row(r * rh, rh, m_side == 1 ? m_bidLabels[level] : m_askLabels[level], l.price, l.volume);
    }
    return cells;
}

void DVQuote::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    std::lock_guard<std::mutex> lock(m_securityMutex);
    if (!m_security || m_side == 0)
        return;
    painter.setFont(Font(m_fontSize));
    Paint(painter, Cells(Source::Of(*m_security), frameGeometry().width(), frameGeometry().height()), &m_cellTips);
}
