/*
 * Turns one quote of a bond into ready cells of text and colour, then paints from those cells.
 * SetBond does all the computing, and Refresh repeats it for the stored bond. A repaint therefore
 * shows the same prices, volumes and values until one of them runs again; only the code and the
 * name are read from the bond while painting.
 */
#include "DVBondQuote.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include <QPainter>

#include "BondPageConstants.h"
#include "CommonFunction.h"
#include "DVBond.h"
#include "GUIFunction.h"
#include "QuoteRecords.h"
#include "QuoteViewStyles.h"

namespace {

using namespace BondPageConstants;

QString text2(double value) { return StrToQStr(CommonFunction::DoubleToStr2(value)); }

// Truncated to the unsigned 32-bit count the panel shows; a volume that is
// negative or not a number shows 0 rather than a wrapped figure.
QString volumeText(double volume)
{
    // Written as a negated test because every comparison with a value that is not a number is
    // false.
    if (!(volume > 0))
        return QStringLiteral("0");
    // Capped before the cast, since converting a double outside the target's range is undefined in
    // C++. Infinity ends here too, while 1234.9 goes on and shows as 1234.
    if (volume >= 4294967295.0)
        return QString::number(4294967295u);
    return QString::number(static_cast<uint32_t>(volume));
}

// A price within the limit of the previous close, or exactly at its edge, keeps the neutral
// colour, so a tiny rounding difference does not show as a rise or a fall.
QColor priceColour(double price, double prevClose)
{
    if (price > prevClose + PANEL_PRICE_LIMIT)
        return PriceUpColour();
    if (price < prevClose - PANEL_PRICE_LIMIT)
        return PriceDownColour();
    return PanelTextColour();
}

} // namespace

// The labels stand in the row order that SetBond fills, Sell5 at index 0 down to Buy5 at index 9;
// changing one order means changing the other.
DVBondQuote::DVBondQuote(QWidget* parent)
    : DVDynPage(parent),
      m_labelColour(PanelLabelColour()),
      m_font(ViewConstants::ViewFontFamily(), PANEL_POINT_SIZE),
      m_levelLabels{tr("Sell5"), tr("Sell4"), tr("Sell3"), tr("Sell2"), tr("Sell1"),
                    tr("Buy1"),  tr("Buy2"),  tr("Buy3"),  tr("Buy4"),  tr("Buy5")},
      m_valueLabels{tr("LeftD:"), tr("BI:"), tr("SI:")}
{
    setFixedSize(QUOTE_PANEL_SIZE);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

DVBondQuote::~DVBondQuote() = default;

QSize DVBondQuote::sizeHint() const { return QUOTE_PANEL_SIZE; }

void DVBondQuote::SetBond(DVBond* bond)
{
    Q_ASSERT(bond);
    if (!bond)
        return;
    m_bond = bond;
    RTData_t quote;
    bond->GetRTData(quote);
    const double prevClose = quote.block.stock.prevClose;
    for (int row = 0; row < LEVEL_ROWS; ++row) {
        // Rows 0-4 are the ask levels 5 down to 1, rows 5-9 the bid levels 1 to 5.
        const RTLevel& level = row < 5 ? quote.block.stock.ask[4 - row] : quote.block.stock.bid[row - 5];
        Cell& price = m_prices[static_cast<std::size_t>(row)];
        Cell& volume = m_volumes[static_cast<std::size_t>(row)];
        // The negated test catches a price that is not a number, and the second one an infinite
        // price. Such a level shows dashes in both columns, whatever its volume.
        if (!(level.price >= PANEL_PRICE_LIMIT) || !std::isfinite(level.price)) {
            price = {QStringLiteral("--.--"), PanelTextColour()};
            volume = price;
            continue;
        }
        // The volume takes the colour of its price, so a row reads as one unit.
        const QColor colour = priceColour(level.price, prevClose);
        price = {text2(level.price), colour};
        volume = {volumeText(level.volume), colour};
    }
    // Signed: a bond past maturity shows its negative day count.
    m_values[0] = {QString::number(bond->GetDaysToMaturity()), PanelTextColour()};
    // Slots 1 and 2 belong to the labels "BI:" and "SI:", so the order here must follow
    // m_valueLabels.
    m_values[1] = {text2(bond->GetBuyIR()), PanelTextColour()};
    m_values[2] = {text2(bond->GetSellIR()), PanelTextColour()};
}

void DVBondQuote::Refresh()
{
    if (m_bond)
        SetBond(m_bond);
}

void DVBondQuote::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setFont(m_font);
    painter.setPen(PanelTextColour());
    const double w = frameGeometry().width();
    const double h = PANEL_ROW_HEIGHT;
    // The division is done in integers before the conversion, which gives 97 and not 97.5.
    const double half = QUOTE_PANEL_SIZE.width() / 2;  // 97 of 195
    if (m_bond) {
        painter.drawText(QRectF(0, 0, 97, PANEL_HEADER_HEIGHT), Qt::AlignLeft | Qt::AlignTop,
                         StrToQStr(m_bond->GetCode()));
        painter.drawText(QRectF(97, 0, 97, PANEL_HEADER_HEIGHT), Qt::AlignRight | Qt::AlignTop,
                         WStrToQStr(m_bond->GetName()));
    }
    painter.setPen(PanelLineColour());
    painter.drawLine(QPointF(0, PANEL_HEADER_HEIGHT), QPointF(w, PANEL_HEADER_HEIGHT));
    for (int i = 0; i < LEVEL_ROWS; ++i) {
        const double y = PANEL_HEADER_HEIGHT + i * h;
        const auto n = static_cast<std::size_t>(i);
        painter.setPen(m_labelColour);
        // The three columns share borders: label 0 to 60, price 60 to 127, volume 127 to 194.
        // Widening one means moving those to its right.
        painter.drawText(QRectF(0, y, 60, h), Qt::AlignRight | Qt::AlignTop, m_levelLabels[n]);
        painter.setPen(m_prices[n].colour);
        painter.drawText(QRectF(60, y, 67, h), Qt::AlignTop | Qt::AlignHCenter, m_prices[n].text);
        painter.setPen(m_volumes[n].colour);
        painter.drawText(QRectF(127, y, 67, h), Qt::AlignRight | Qt::AlignTop, m_volumes[n].text);
        // Row 5 is the first buy level, so this line at its top separates Sell1 from Buy1.
        if (i == 5) {
            painter.setPen(PanelLineColour());
            painter.drawLine(QPointF(0, y), QPointF(w, y));
        }
    }
    painter.setPen(PanelLineColour());
    const double levelsEnd = PANEL_HEADER_HEIGHT + LEVEL_ROWS * h;
    painter.drawLine(QPointF(0, levelsEnd), QPointF(QUOTE_PANEL_SIZE.width(), levelsEnd));
    for (int j = 0; j < VALUE_ROWS; ++j) {
        // The value rows continue the grid of the levels: j = 0 takes the place of an eleventh
        // row, directly under the line drawn at levelsEnd.
        const double y = PANEL_HEADER_HEIGHT + (LEVEL_ROWS + j) * h;
        const auto n = static_cast<std::size_t>(j);
        painter.setPen(m_labelColour);
        painter.drawText(QRectF(0, y, half, h), Qt::AlignRight | Qt::AlignVCenter, m_valueLabels[n]);
        painter.setPen(m_values[n].colour);
        painter.drawText(QRectF(half, y, half, h), Qt::AlignRight | Qt::AlignVCenter, m_values[n].text);
    }
    painter.setPen(PanelLineColour());
    const double bottom = QUOTE_PANEL_SIZE.height();
    painter.drawLine(QPointF(0, bottom), QPointF(QUOTE_PANEL_SIZE.width(), bottom));
    // Ended by hand because Qt allows one active painter on a widget, and the base class handler
    // called next may open its own.
    painter.end();
    DVDynPage::paintEvent(event);
}
