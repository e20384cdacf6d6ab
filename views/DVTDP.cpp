/*
 * Lists a security's latest ticks, oldest of the shown ones at the top and newest at the bottom,
 * as many as fit the height. paintEvent takes a Source and a list of ticks under the security's
 * mutex and paints what Cells returns. Cells picks the layout by kind: a stock list with a buy or
 * sell mark, or a futures list with a heading row and, for some markets, a position change column.
 * Both use firstShown to find where the visible part starts.
 */
#include "DVTDP.h"

#include <mutex>

#include <QPainter>

#include "DVSecurity.h"
#include "QuoteViewStyles.h"

using namespace QuotePanelCells;

namespace {

// The last `rows` ticks, or all of them when fewer.
std::list<TDPData_t>::const_iterator firstShown(const std::list<TDPData_t>& ticks, int rows)
{
    // Steps back from the end, stopping at the first tick. A rows value of zero or less yields
    // end(), so the caller's loop draws nothing.
    auto it = ticks.end();
    for (int i = 0; i < rows && it != ticks.begin(); ++i)
        --it;
    return it;
}

} // namespace

DVTDP::DVTDP(QWidget* parent) : DVSecurityWidget(parent) {}

DVTDP::DVTDP(DVSecurity* security, QWidget* parent) : DVTDP(parent)
{
    DVSecurityWidget::SetSecurity(security);
}

void DVTDP::Notify(const SecurityID_t& id, int kind)
{
    if (NotifyConcerns(m_security, id, kind, true))
        update();
}

// A range test on the enumerators: a market counts when its value lies between these two, so their
// numeric order matters.
bool DVTDP::ShowsPositionChange(int market)
{
    return market >= SH_FUTURES && market <= CHINA_FINANCIAL_FUTURES;
}

// Takes minutes from midnight: 570 becomes 09:30. 1440 and above, like negative values, gives a
// dash.
QString DVTDP::MinuteText(int minutes)
{
    if (minutes < 0 || minutes >= 24 * 60)
        return Dash();
    return QString::asprintf("%02d:%02d", minutes / 60, minutes % 60);
}

QuotePanelCells::Cells DVTDP::Cells(const Source& source, const std::list<TDPData_t>& ticks, double W, double H) const
{
    const int s = m_fontSize;
    // The panel needs one font size of height and ten of width; at size 12 that is 12 by 120. With
    // no ticks the result is empty for futures too, without even their headings.
    if (s > H || 10 * s > W || ticks.empty())
        return {};
    return source.kind <= 20 ? stockCells(source, ticks, W, H) : futuresCells(source, ticks, W, H);
}

QuotePanelCells::Cells DVTDP::stockCells(const Source& source, const std::list<TDPData_t>& ticks, double W,
                                         double H) const
{
    const double s = m_fontSize;
    const double rh = s * LINE_FACTOR;
    // Only whole rows count: a height of 100 with rows of 15 gives 6, and the remaining 10 stay
    // blank.
    const int rows = static_cast<int>(static_cast<int>(H) / rh);
    const bool index = source.kind == 6;
    // A column one font size wide is kept at the right for the mark; an index has no mark and uses
    // the full width. Time, price and volume take 1/4, 3/8 and 3/8 of what is left.
    const double L = index ? W : W - s;
    const double ref = Reference(source.rt, source.kind);
    const QString wan = tr("wan");
    const QString marks[3] = {tr("B"), tr("S"), tr(" ")};
    const QColor markColours[3] = {ViewConstants::UpColour(), ViewConstants::DownColour(),
                                   ViewConstants::NeutralColour()};
    QuotePanelCells::Cells cells;
    double y = 0;
    for (auto it = firstShown(ticks, rows); it != ticks.end(); ++it, y += rh) {
        const TDPData_t& tick = *it;
        cells.push_back(Cell{QRectF(0, y, L / 4, rh), MinuteText(tick.time), ViewConstants::NeutralColour(), LEFT});
        cells.push_back(Cell{QRectF(L / 4, y, 3 * L / 8, rh), Price(tick.price, source.decimals),
                             UpDown(tick.price, ref), CENTRE});
        cells.push_back(Cell{QRectF(5 * L / 8, y, 3 * L / 8, rh),
                             CountText(static_cast<uint32_t>(tick.volume), wan), ViewConstants::VolumeColour(), RIGHT});
        if (!index) {
            // Direction 0 is a buy and 1 a sell; other values fall to the blank third mark, which
            // keeps the index within the arrays.
            const int m = tick.direction == 0 ? 0 : tick.direction == 1 ? 1 : 2;
            cells.push_back(Cell{QRectF(L, y, s, rh), marks[m], markColours[m], RIGHT});
        }
    }
    return cells;
}

QuotePanelCells::Cells DVTDP::futuresCells(const Source& source, const std::list<TDPData_t>& ticks, double W,
                                           double H) const
{
    const double s = m_fontSize;
    const double rh = s * LINE_FACTOR;
    // The heading row's height is taken off first, so a panel too low for one tick row ends with
    // zero rows or fewer and shows the headings alone.
    const int rows = static_cast<int>(static_cast<int>(H - HEADER_HEIGHT) / rh);
    const bool position = ShowsPositionChange(source.market);
    // The change column takes half of the volume's space. At W = 160 volume runs from 100 to 130
    // and the change from 130 to 160; without that column volume runs to 160.
    const double volumeWidth = position ? 3 * W / 16 : 3 * W / 8;
    const double ref = Reference(source.rt, source.kind);
    const QString wan = tr("wan");
    const QColor grey = ViewConstants::NeutralColour();
    const QColor yellow = ViewConstants::VolumeColour();
    QuotePanelCells::Cells cells{Cell{QRectF(0, 0, W / 4, HEADER_HEIGHT), tr("Time"), grey, LEFT},
                                 Cell{QRectF(W / 4, 0, 3 * W / 8, HEADER_HEIGHT), tr("Price"), grey, CENTRE},
                                 Cell{QRectF(5 * W / 8, 0, volumeWidth, HEADER_HEIGHT), tr("CQuan"), grey, RIGHT}};
    if (position)
        cells.push_back(Cell{QRectF(13 * W / 16, 0, 3 * W / 16, HEADER_HEIGHT), tr("PDif"), grey, RIGHT});
    if (rows <= 0)
        return cells;
    double y = HEADER_HEIGHT;
    for (auto it = firstShown(ticks, rows); it != ticks.end(); ++it, y += rh) {
        const TDPData_t& tick = *it;
        // The list's first tick has no tick before it: its volume and change
        // are the day's running totals, not its own, and are not shown.
        const bool own = it != ticks.begin();
        // Hour and minute are checked separately because their sum can hide a bad value: 9 and 75
        // would add up to 615 and pass MinuteText as 10:15.
        const bool clock = tick.hour >= 0 && tick.hour < 24 && tick.minute >= 0 && tick.minute < 60;
        cells.push_back(Cell{QRectF(0, y, W / 4, s), clock ? MinuteText(tick.hour * 60 + tick.minute) : Dash(), grey,
                             LEFT});
        cells.push_back(
            Cell{QRectF(W / 4, y, 3 * W / 8, s), Price(tick.price, source.decimals), UpDown(tick.price, ref), CENTRE});
        cells.push_back(Cell{QRectF(5 * W / 8, y, volumeWidth, s),
                             own ? CountText(static_cast<uint32_t>(tick.volume), wan) : Dash(), yellow, RIGHT});
        if (position)
            cells.push_back(Cell{QRectF(13 * W / 16, y, 3 * W / 16, s),
                                 own ? CountText(tick.openInterestChange, wan) : Dash(), yellow, RIGHT});
    }
    return cells;
}

void DVTDP::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Held while the ticks are fetched and painted, so m_security is tested and used under the
    // same lock.
    std::lock_guard<std::mutex> lock(m_securityMutex);
    if (!m_security)
        return;
    painter.setFont(Font(m_fontSize - 1));
    const Source source = Source::Of(*m_security);
    std::list<TDPData_t> ticks;
    m_security->GetTDPData(ticks);
    Paint(painter, Cells(source, ticks, frameGeometry().width(), frameGeometry().height()), &m_cellTips);
}
