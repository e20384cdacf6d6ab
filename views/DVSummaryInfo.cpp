/*
 * Lays out a day's figures as rows of two label and value pairs, five rows for kinds up to 20 and
 * six above. paintEvent takes a Source from the security, adds the time-share points where the
 * futures layout needs them, and paints what Cells returns. The small cell helpers choose text and
 * colour, Grid places them, and the static text functions scale volumes and ratios. Prices are
 * coloured against the value Reference gives for the record and kind.
 */
#include "DVSummaryInfo.h"

#include <cmath>
#include <mutex>

#include <QPainter>

#include "CommonFunction.h"
#include "DVSecurity.h"
#include "QuoteViewStyles.h"

using namespace QuotePanelCells;

namespace {

QString text1(double v)
{
    return QString::fromStdString(CommonFunction::DoubleToStr1(v));
}

QString text2(double v)
{
    return QString::fromStdString(CommonFunction::DoubleToStr2(v));
}

// A volume that can be shown at all: finite, not negative, not zero.
bool showable(double v)
{
    return std::isfinite(v) && v >= EPS;
}

// The grid of the panel: row r's four cells.
struct Grid
{
    double w;
    double rh;
    Cells& cells;

    // Takes just text and colour from the two value cells; their rectangles and alignment are
    // replaced here. At w = 200 the columns start at 0, 40, 100 and 140, the values being 60 wide.
    void row(int r, const QString& label1, const Cell& value1, const QString& label2, const Cell& value2)
    {
        const double y = r * rh;
        const QColor grey = ViewConstants::NeutralColour();
        cells.push_back(Cell{QRectF(0, y, w / 5, rh), label1, grey, LEFT});
        cells.push_back(Cell{QRectF(w / 5, y, 3 * w / 10, rh), value1.text, value1.colour, RIGHT});
        cells.push_back(Cell{QRectF(w / 2, y, w / 5, rh), label2, grey, CENTRE});
        cells.push_back(Cell{QRectF(7 * w / 10, y, 3 * w / 10, rh), value2.text, value2.colour, RIGHT});
    }
};

// The empty rectangle is a placeholder that Grid::row replaces, so this cell must not be painted
// directly.
Cell value(const QString& text, const QColor& colour)
{
    return Cell{QRectF(), text, colour, RIGHT};
}

// A price at least EPS from the reference is red or green.
Cell priceCell(double v, double ref, int decimals)
{
    const QColor grey = ViewConstants::NeutralColour();
    // A price near zero counts as no price, so it gets a dash and not a full fall against the
    // reference.
    if (!std::isfinite(v) || NearZero(v))
        return value(Dash(), grey);
    const QColor pen = v - ref >= EPS   ? ViewConstants::UpColour()
                       : ref - v >= EPS ? ViewConstants::DownColour()
                                        : grey;
    return value(Price(v, decimals), pen);
}

// The difference from the reference, coloured by its sign. Within EPS of zero the stock layout
// prints an exact zero, while the futures layout passes the small remainder on to Price. A
// reference that is not finite makes d not finite, and so ends as a dash.
Cell changeCell(double current, double ref, int decimals, bool stock)
{
    const QColor grey = ViewConstants::NeutralColour();
    const double d = current - ref;
    if (!std::isfinite(current) || NearZero(current) || !std::isfinite(d))
        return value(Dash(), grey);
    if (d <= -EPS)
        return value(Price(d, decimals), ViewConstants::DownColour());
    if (d >= EPS)
        return value(Price(d, decimals), ViewConstants::UpColour());
    return value(Price(stock ? 0.0 : d, decimals), grey);
}

// The difference as a percentage of the reference: 10.5 against 10 gives 0.5 * 100 / 10 = 5. When
// Divide reports failure the cell is a dash. The percent sign comes from the caller, because tr
// belongs to the class and this is a free function.
Cell rateCell(double current, double ref, const QString& percent)
{
    const QColor grey = ViewConstants::NeutralColour();
    const double d = current - ref;
    double rate = 0;
    if (!std::isfinite(current) || NearZero(current) || !Divide(d * 100, ref, rate))
        return value(Dash(), grey);
    const QColor pen = d < -EPS ? ViewConstants::DownColour() : d > EPS ? ViewConstants::UpColour() : grey;
    return value(text2(rate) + percent, pen);
}

} // namespace

// The labels are stored in pairs: row r takes entry 2r on the left and 2r + 1 on the right. Their
// order must match the values passed to grid.row in stockCells and futuresCells.
DVSummaryInfo::DVSummaryInfo(QWidget* parent)
    : DVSecurityWidget(parent),
      m_stockLabels{tr("Current"), tr("Open"), tr("UpDown"),   tr("High"),     tr("UpRate"),
                    tr("Low"),     tr("Quan"), tr("QuanRate"), tr("BuyOrder"), tr("SellOrder")},
      m_futuresLabels{tr("Current"), tr("Average"),   tr("UpDown"), tr("Settle_Yes"), tr("UpRate"),   tr("Open"),
                      tr("TotalQuan"), tr("High"),    tr("CurQuan"), tr("Low"),       tr("Position"), tr("PositionDif")}
{
}

void DVSummaryInfo::SetSecurity(DVSecurity* security)
{
    DVSecurityWidget::SetSecurity(security);
    if (!security)
        return;
    const int kind = security->GetKind();
    // The height splits at the same kind, 20, as Cells does; change both together, or six rows are
    // drawn in the height meant for five.
    ApplyKind(*this, kind != 6, kind <= 20 ? STOCK_HEIGHT : FUTURES_HEIGHT);
}

void DVSummaryInfo::Notify(const SecurityID_t& id, int kind)
{
    if (NotifyConcerns(m_security, id, kind, false))
        update();
}

QString DVSummaryInfo::VolumeText(double v)
{
    if (!showable(v))
        return Dash();
    // Up to and including 100000 the volume is printed as a whole number; above that it is in
    // units of 10000, so 250000 becomes 25 of them.
    if (v <= 100000)
        return QString::number(Whole32(v));
    return text1(v / 10000) + tr("W");
}

QString DVSummaryInfo::FuturesVolumeText(double v)
{
    if (!showable(v))
        return Dash();
    if (v <= 10000)
        return QString::number(Whole32(v));
    // Two steps of scale: 250000 is shown as 25 units of 10000, and 250000000, past the second
    // limit, as 2.5 units of 100000000.
    if (v <= 100000000)
        return text1(v / 10000) + tr("W");
    return text1(v / 10000 / 10000) + tr("Yi");
}

// Minutes are counted from midnight, so 570 is 9:30. Minute 600 gives 30, 690 to 780 all give 120,
// and 900 gives 240. Subtracting 660 in the afternoon removes the 570 minutes before the opening
// and the 90 of the break, so the count goes on from 120 without a jump.
int DVSummaryInfo::ElapsedMinutes(int t)
{
    if (t < 570 || t > 900)
        return 0;
    if (t <= 690)
        return t - 570;
    if (t < 780)
        return 120;
    return t - 660;
}

QString DVSummaryInfo::VolumeRatioText(double v, uint32_t b, int t)
{
    const int m = ElapsedMinutes(t);
    // Minute 570 itself has zero elapsed minutes, so the opening minute shows a dash and the
    // division by m below cannot meet a zero. The largest 32-bit b is treated like 0, as no usable
    // average.
    if (!showable(v) || b == 0 || b == 0xFFFFFFFFu || m == 0)
        return Dash();
    double ratio = 0;
    // With v = 120000, b = 1000 and t = 600, m is 30, the day's pace is 4000 a minute and the
    // ratio is 4.
    if (!Divide(v / m, b, ratio))
        return Dash();
    return text2(ratio);
}

// Integer division drops the remainder: a change of 25999 is shown as 2 units of 10000.
QString DVSummaryInfo::PositionChangeText(int64_t change)
{
    if (change > 100000000)
        return QString::number(change / 10000 / 10000) + tr("Yi");
    if (change > 10000)
        return QString::number(change / 10000) + tr("W");
    return QString::number(change);
}

QuotePanelCells::Cells DVSummaryInfo::Cells(const Source& source, const std::vector<TSPData_t>& points, double w,
                                            double h) const
{
    return source.kind <= 20 ? stockCells(source, w, h) : futuresCells(source, points, w, h);
}

QuotePanelCells::Cells DVSummaryInfo::stockCells(const Source& source, double w, double h) const
{
    QuotePanelCells::Cells cells;
    Grid grid{w, h / 5, cells};
    const RTData_t& rt = source.rt;
    const double ref = Reference(rt, source.kind);
    const int dp = source.decimals;
    const auto& L = m_stockLabels;
    grid.row(0, L[0], priceCell(rt.lastPrice, ref, dp), L[1], priceCell(rt.openPrice, ref, dp));
    grid.row(1, L[2], changeCell(rt.lastPrice, ref, dp, true), L[3], priceCell(rt.highPrice, ref, dp));
    grid.row(2, L[4], rateCell(rt.lastPrice, ref, tr("%")), L[5], priceCell(rt.lowPrice, ref, dp));
    grid.row(3, L[6], value(VolumeText(rt.volume), ViewConstants::VolumeColour()), L[7],
             value(VolumeRatioText(rt.volume, source.avgMinuteVolume, rt.time), ViewConstants::NeutralColour()));
    grid.row(4, L[8], value(VolumeText(rt.buyVolume), ViewConstants::UpColour()), L[9],
             value(VolumeText(rt.sellVolume), ViewConstants::DownColour()));
    return cells;
}

QuotePanelCells::Cells DVSummaryInfo::futuresCells(const Source& source, const std::vector<TSPData_t>& points, double w,
                                                   double h) const
{
    QuotePanelCells::Cells cells;
    Grid grid{w, h / 6, cells};
    const RTData_t& rt = source.rt;
    const double ref = Reference(rt, source.kind);
    const int dp = source.decimals;
    const auto& L = m_futuresLabels;
    const QColor yellow = ViewConstants::VolumeColour();
    const QColor grey = ViewConstants::NeutralColour();

    // The newest point with volume; without one the oldest point.
    double average = 0;
    // With no points the average stays 0, which priceCell turns into a dash.
    if (!points.empty()) {
        average = points.front().average;
        for (auto it = points.rbegin(); it != points.rend(); ++it)
            if (it->totalVolume != 0) {
                average = it->average;
                break;
            }
    }
    // The base is the oldest point that has an open interest. With points of 0, 5000 and 5200 and
    // a current position of 5300, the base is 5000 and the change 300.
    int64_t base = 0;
    for (const TSPData_t& point : points)
        if (point.openInterest != 0) {
            base = point.openInterest;
            break;
        }
    const double p = rt.block.futures.openInterest;
    const bool hasPosition = std::isfinite(p) && p >= EPS;
    // Without a usable position the change is set to 0, so the base is not subtracted from nothing
    // and shown as a large fall.
    const int64_t change = hasPosition ? Whole32(p) - base : 0;

    grid.row(0, L[0], priceCell(rt.lastPrice, ref, dp), L[1], priceCell(average, ref, dp));
    grid.row(1, L[2], changeCell(rt.lastPrice, ref, dp, false), L[3], value(Price(ref, dp), grey));
    grid.row(2, L[4], rateCell(rt.lastPrice, ref, tr("%")), L[5], priceCell(rt.openPrice, ref, dp));
    grid.row(3, L[6], value(FuturesVolumeText(rt.volume), yellow), L[7], priceCell(rt.highPrice, ref, dp));
    grid.row(4, L[8], value(FuturesVolumeText(rt.curVolume), yellow), L[9], priceCell(rt.lowPrice, ref, dp));
    grid.row(5, L[10], value(hasPosition ? FuturesVolumeText(p) : Dash(), yellow), L[11],
             value(PositionChangeText(change), grey));
    return cells;
}

void DVSummaryInfo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The lock is held from the null test to the end of painting, so m_security is tested and read
    // under one hold of its mutex.
    std::lock_guard<std::mutex> lock(m_securityMutex);
    if (!m_security)
        return;
    painter.setFont(Font(12));
    const Source source = Source::Of(*m_security);
    std::vector<TSPData_t> points;
    // The stock layout ignores the points, so they are not fetched for it.
    if (source.kind > 20)
        m_security->GetTSPDataVector(points);
    Paint(painter, Cells(source, points, frameGeometry().width(), frameGeometry().height()), &m_cellTips);
}
