/*
 * Paints a security's day candles with axis, cursor, title and drawer overlay, and handles the
 * mouse and key cursor. paintEvent settles the price range and scale first, because y() and
 * everything placed through it depend on them; paintOwnFrame then supplies candles and axis, and
 * the rest is laid on top. The mouse handlers change m_whitePos, whose mode selects a cursor tied
 * to a bar or to the mouse position. Bars obtained from LockKData are used only until UnlockKData,
 * with m_securityMutex held around both.
 */
#include "DVKChart.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "CommonFunction.h"
#include "DVDrawerConfig.h"
#include "DVSecurity.h"
#include "DrawerLookup.h"
#include "GUIFunction.h"
#include "KLinePaint.h"

namespace {

constexpr int MARGIN = 15;
constexpr int LABEL_POINT_SIZE = 10;
constexpr int TITLE_POINT_SIZE = 11;
constexpr int LABEL_CHAR_WIDTH = 8;
constexpr int LABEL_LEADER_DROP = 4;
// A body takes the middle 60 percent of its slot: with a step of 10 it starts 2 pixels in and is 6
// wide, leaving 2 free on the right.
constexpr double BODY_OFFSET = 0.2;
constexpr double BODY_WIDTH = 0.6;
// Pixels beyond a body that its drawing (outline, rounding) may set.
constexpr double REACH_SLACK = 4;
constexpr double START_MINIMUM = 9999999;

QColor labelColour() { return QColor(255, 255, 255); }

} // namespace

DVKChart::DVKChart(QWidget* parent) : DVSWidget_KRelated(parent)
{
    m_topMargin = MARGIN;
    m_bottomMargin = MARGIN;
    setFocusPolicy(Qt::ClickFocus);
    // The frame's image or fillBackground covers every pixel: no fill by Qt first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

DVKChart::~DVKChart() = default;

void DVKChart::SetSecurity(DVSecurity* security)
{
    DVSWidget_KRelated::SetSecurity(security);
    // Without a security only the base class is told; the old title stays stored but is not
    // painted, since paintEvent returns before it.
    if (!security)
        return;
    m_title.text = StrToQStr(security->GetCode()) + tr("(Day Line) ");
    m_title.colour = QColor(255, 255, 255);
    m_title.font.setPointSize(TITLE_POINT_SIZE);
    update();
}

void DVKChart::LoadDrawerSel(int marketKind)
{
    // Without a configuration the previous drawer choice stays in force.
    if (DVDrawerConfig* config = g_GlobalConfig.GetDrawerConfig()) {
        m_drawerKey = config->GetKDrawer(marketKind);
        m_drawerShown = config->IsKDrawerShown(marketKind);
    }
    update();
}

double DVKChart::y(double value) const
{
    // Maps a price to a pixel row, higher prices further up. The maximum lies just under the title
    // and top margin; with a maximum of 20 and a scale of 10, a price of 18 lies 20 pixels below
    // it.
    return (m_maximum - value) * m_yScale + KLine::TITLE_HEIGHT + m_topMargin;
}

void DVKChart::paintEvent(QPaintEvent*)
{
    QElapsedTimer timer;
    timer.start();
    std::lock_guard<std::mutex> lock(m_securityMutex);
    // Lowered before the early returns, so a paint that draws no frame leaves neither flag
    // standing from the last one.
    m_candleRowsFresh = false;
    m_frameOnScreen = false;
    // If the kept image will cover the widget, filling first is wasted work. Each path below that
    // then draws no frame must fill the background itself, because Qt does not clear an opaque
    // widget.
    const bool fromImage = frameCacheUsable();
    if (!fromImage)
        fillBackground();
    if (!m_security || m_security->GetKCount(0) <= 0) {
        if (fromImage)
            fillBackground();
        return;
    }
    CalculateDrawer<IKDrawer>();
    IKDrawer* drawer = FindDrawer<IKDrawer>(m_drawerKey);
    std::optional<std::pair<double, double>> drawerRange;
    // The drawer's range enters the price scale even when m_drawerShown is false; that flag only
    // governs the overlay at the end.
    if (drawer) {
        double minimum = START_MINIMUM;
        double maximum = 0;
        drawer->GetRange(&minimum, &maximum);
        drawerRange = std::make_pair(minimum, maximum);
    }
    const KLine::View view{m_lastIndex, m_firstIndex};
    const std::vector<DayData_t>* bars = m_security->LockKData(0);
    const bool fits = bars && KLine::FitsBars(view, static_cast<int>(bars->size()));
    if (fromImage && !fits)
        fillBackground();
    if (!bars)
        return;
    bool fromCache = false;
    // One painter for the frame, the cursors and the title; the drawers
    // then paint with painters of their own.
    std::optional<QPainter> painter;
    if (fits) {
        // The range and labels of the same bars, view, drawer range and height
        // are those of the last frame: a cursor move need not walk the bars.
        const RangeInputs inputs{m_dataGeneration, m_lastIndex, m_firstIndex, drawerRange, height(), m_xStep > 0};
        // The step enters the comparison only as positive or not, since its size affects neither
        // the range nor the labels.
        if (!(m_rangeInputs && *m_rangeInputs == inputs)) {
            const KLine::ValueRange r =
                KLine::PriceRange(*bars, view, drawerRange, height(), m_topMargin, m_bottomMargin);
            m_maximum = r.maximum;
            m_minimum = r.minimum;
            m_yScale = r.yScale;
            m_labels.clear();
            if (m_yScale > 0 && m_xStep > 0)
                m_labels = KLine::ExtremeLabels(*bars, view, m_maximum, m_minimum);
            m_rangeInputs = inputs;
        }
        painter.emplace(this);
        // Three numbers per label: bar index, 1 for a low or 0 for a high, and the value. A low of
        // 9.5 at bar 3 becomes 3, 1, 9.5. Rebuilt on each such paint, also when the labels
        // themselves are reused.
        m_frameMarks.clear();
        for (const KLine::ExtremeLabel& label : m_labels)
            m_frameMarks.insert(m_frameMarks.end(), {static_cast<double>(label.index), label.low ? 1.0 : 0.0, label.value});
        fromCache = paintOwnFrame(
            *painter, fromImage, *bars, [&](QPainter& p, const QRect* within) { drawOwn(p, *bars, within); },
            [&](const DayData_t& bar, double x) { return candleReach(bar, x); });
        // The bar cursor reads the bars, so it is drawn before they are unlocked; the mouse cross
        // needs none and can wait until after the title.
        if (m_whitePos.shown && m_whitePos.mode == WhitePos_s::MODE_BAR)
            drawKeyCursor(*painter, *bars);
    }
    m_security->UnlockKData(0);
    // The painter was created only if the view fits, so this return guards the dereferences below.
    if (!fits)
        return;
    drawTitle(*painter, drawer);
    if (m_whitePos.shown && m_whitePos.mode == WhitePos_s::MODE_MOUSE)
        drawCross(*painter);
    IGenDrawer* general = FindDrawer<IGenDrawer>(m_drawerKey);
    // The drawer must offer both interfaces under the same key. Its plot area leaves out the
    // title, the margins and the axis column.
    if (m_drawerShown && drawer && general) {
        const QRectF plot(QPointF(0, m_topMargin + KLine::TITLE_HEIGHT),
                          QPointF(width() - KLine::AXIS_WIDTH, height() - m_bottomMargin));
        paintDrawerOverlay(painter, *general, [&] { drawer->Paint(&plot, m_xStep, m_minimum, m_yScale); });
    }
    // The painter is ended before the time is taken, so its closing work counts in the logged
    // figure.
    painter.reset();
    logFrame("DVKChart", timer.nsecsElapsed(), fromCache);
}

// A null within draws the whole frame; otherwise it is the strip to restore. The axis comes after
// the candles and so lies over them.
void DVKChart::drawOwn(QPainter& painter, const std::vector<DayData_t>& bars, const QRect* within)
{
    drawCandles(painter, bars, m_lastIndex, within);
    CalGridStep();
    drawYAxis(painter, m_yScale, within);
}

QRectF DVKChart::candleReach(const DayData_t& bar, double x) const
{
    const std::optional<KLine::Candle> candle = KLine::CandleOf(bar);
    // Written as not greater than zero so that a NaN scale or step is refused as well.
    if (!candle || !(m_yScale > 0) || !(m_xStep > 0))
        return QRectF();
    const double left = x + BODY_OFFSET * m_xStep;
    return QRectF(QPointF(left, y(candle->high)), QPointF(left + BODY_WIDTH * m_xStep, y(candle->low))).normalized();
}

// Draws the bars from index from down to m_firstIndex, left to right. A full pass also records
// each candle's high and low rows, which later strip passes use to skip candles early.
void DVKChart::drawCandles(QPainter& painter, const std::vector<DayData_t>& bars, int from, const QRect* within)
{
    if (!(m_yScale > 0) || !(m_xStep > 0))
        return;
    // One pair per visible bar, indexed from m_firstIndex; NaN stands for a bar without a candle.
    if (!within)
        m_candleRows.assign(static_cast<size_t>(std::max(0, m_lastIndex - m_firstIndex + 1)), {double(NAN), double(NAN)});
    KLine::CandleBatch batch;
    if (!within)
        batch.Reserve(m_lastIndex - m_firstIndex + 1);
    if (const std::optional<QSize> columns = columnPaintSize())
        batch.SetColumnwise(*columns);
    // Slots are summed bar by bar from the left, as they always were.
    double x = 0;
    // The index falls as x grows: with m_lastIndex 5, m_firstIndex 2 and a step of 10, bars 5, 4,
    // 3 and 2 start at 0, 10, 20 and 30. Skipped bars are added up too, so a bar gets exactly the
    // same x in a strip as in the full frame, without rounding differences.
    int i = m_lastIndex;
    for (; i > from && i >= m_firstIndex; --i)
        x += m_xStep;
    for (; i >= m_firstIndex; --i, x += m_xStep) {
        const double left = x + BODY_OFFSET * m_xStep;
        const double width = BODY_WIDTH * m_xStep;
        // Over a cursor's strip, a slot wholly beside it is not looked at
        // (its label, which may reach further, still is).
        if (within) {
            // A body from 100 to 106 reaches 110 with the slack, so a strip starting at 111 passes
            // it by.
            bool beside = left + width + REACH_SLACK < within->left() || left - REACH_SLACK > within->right();
            // The recorded rows may be used only while they belong to the present scale. They rule
            // out a bar above or below the strip without building its candle.
            if (!beside && m_candleRowsFresh) {
                const auto [high, low] = m_candleRows[static_cast<size_t>(i - m_firstIndex)];
                beside = std::isnan(high) || std::max(high, low) + REACH_SLACK < within->top()
                         || std::min(high, low) - REACH_SLACK > within->bottom();
            }
            if (beside && std::none_of(m_labels.begin(), m_labels.end(),
                                       [i](const KLine::ExtremeLabel& label) { return label.index == i; }))
                continue;
        }
        const std::optional<KLine::Candle> candle = KLine::CandleOf(bars[static_cast<size_t>(i)]);
        if (!within)
            m_candleRows[static_cast<size_t>(i - m_firstIndex)] =
                candle ? std::make_pair(y(candle->high), y(candle->low)) : std::make_pair(double(NAN), double(NAN));
        if (!candle)
            continue;
        const double high = y(candle->high);
        const double low = y(candle->low);
        // The candle's reach as candleReach gives it, from the candle at hand;
        // over a strip, one wholly above or below it is left at once.
        const bool reaches = !within
                             || (std::max(high, low) + REACH_SLACK >= within->top()
                                 && std::min(high, low) - REACH_SLACK <= within->bottom()
                                 && within->intersects(QRectF(QPointF(left, high), QPointF(left + width, low))
                                                           .normalized()
                                                           .adjusted(-2, -2, 2, 2)
                                                           .toAlignedRect()));
        // A candle that misses the strip is not drawn, but its label is still handled below.
        if (reaches) {
            const double top = y(std::max(candle->open, candle->close));
            const double bottom = y(std::min(candle->open, candle->close));
            const double centre = left + width / 2;
            const QRectF body(left, top, width, bottom - top);
            const QLineF upper(QPointF(centre, top), QPointF(centre, high));
            const QLineF lower(QPointF(centre, bottom), QPointF(centre, low));
            // Equal open and close count as rising; the body then has no height.
            batch.Add(candle->close >= candle->open, body, upper, lower);
        }
        for (const KLine::ExtremeLabel& label : m_labels) {
            if (label.index != i)
                continue;
            // Newer candles cover a label as they did when drawn one by one.
            batch.Flush(painter);
            drawLabel(painter, label, left, width);
        }
    }
    batch.Flush(painter);
    // Only a full pass from the leftmost bar has filled all the rows; one that began later would
    // leave the older bars at NaN.
    if (!within && from >= m_lastIndex)
        m_candleRowsFresh = true;
}

void DVKChart::drawKeyCursor(QPainter& painter, const std::vector<DayData_t>& bars)
{
    const int index = m_whitePos.barIndex;
    // A cursor bar scrolled out of view has no lines to draw.
    if (index < m_firstIndex || index > m_lastIndex)
        return;
    double x = 0;
    for (int i = m_lastIndex; i > index; --i)
        x += m_xStep;
    // The upright line runs through the middle of the slot: a slot starting at 30 with a step of
    // 10 gives x = 35.
    QVector<QLineF> lines{QLineF(QPointF(x + m_xStep / 2, KLine::TITLE_HEIGHT), QPointF(x + m_xStep / 2, height()))};
    // A bar too bad for a candle still holds the cursor; only a body with a
    // finite middle has a height for the value line.
    const double middle = y(KLine::BodyMiddle(bars[static_cast<size_t>(index)]));
    if (std::isfinite(middle))
        lines.append(QLineF(QPointF(0, middle), QPointF(width() - KLine::AXIS_WIDTH, middle)));
    // The cursor lies under the cursor bar, the newer bars and the axis.
    drawCursorUnder(painter, lines, [&](const QRect& strip) {
        // Starting at the cursor bar leaves the older bars alone, so the value line runs over
        // them.
        drawCandles(painter, bars, index, &strip);
        drawYAxisOver(painter, strip);
    });
}

void DVKChart::drawLabel(QPainter& painter, const KLine::ExtremeLabel& label, double left, double width)
{
    // Lows are written at the bottom margin and highs just under the title, each joined by a
    // leader to its price at the candle's centre.
    const int line = label.low ? this->height() - m_bottomMargin : m_topMargin + KLine::TITLE_HEIGHT;
    const QString text = StrToQStr(CommonFunction::DoubleToStr(label.value, m_security->GetPriceDecimals()));
    // An estimate of 8 pixels per character, not a measurement: "12.34" counts as 40.
    const int textWidth = text.size() * LABEL_CHAR_WIDTH;
    QFont font = painter.font();
    font.setPointSize(LABEL_POINT_SIZE);
    painter.setFont(font);
    painter.setPen(QPen(labelColour(), 1));
    const QPointF from(left + width / 2, y(label.value));
    const KLine::LabelPlace place = KLine::PlaceLabel(left, width, textWidth, this->width() - KLine::AXIS_WIDTH);
    painter.drawText(QPointF(place.textX, line + LABEL_CHAR_WIDTH), text);
    painter.drawLine(from, QPointF(place.leaderX, line + LABEL_LEADER_DROP));
}

void DVKChart::drawTitle(QPainter& painter, IKDrawer* drawer)
{
    // Set before TextWidth, which measures with the painter.
    painter.setFont(m_title.font);
    painter.setPen(m_title.colour);
    const int titleWidth = KLine::TextWidth(painter, m_title.text);
    const QRect box(0, 0, titleWidth, KLine::TITLE_HEIGHT);
    // Sets font and pen itself, because it may be run on a painter other than the one prepared
    // above.
    const auto title = [&](QPainter& p) {
        p.setFont(m_title.font);
        p.setPen(m_title.colour);
        KLine::DrawTextLine(p, box, m_title.text);
    };
    // The font's key is made from its description on every call: made again
    // only for a new title.
    if (!(m_titleKey.title.text == m_title.text && m_titleKey.title.font == m_title.font
          && m_titleKey.title.colour == m_title.colour)) {
        m_titleKey.title = m_title;
        // The separator character keeps text, font and colour from running together into the key
        // of a different title.
        m_titleKey.key = m_title.text + QChar(0x1f) + m_title.font.key() + QChar(0x1f)
                         + QString::number(m_title.colour.rgba());
    }
    // If no kept picture could be drawn, the title is painted directly.
    if (!drawKeptOverFrame(painter, box, m_titleKey.key, title))
        title(painter);
    QList<LegendItem>* legend = drawer ? drawer->Legend() : nullptr;
    if (!legend)
        return;
    KLine::DrawLegend(painter, *legend, titleWidth, width() - KLine::AXIS_WIDTH);
}

QVector<QLineF> DVKChart::crossLines() const
{
    // Unlike the bar cursor's value line, the level line crosses the axis column too.
    return {QLineF(QPointF(m_whitePos.x, KLine::TITLE_HEIGHT), QPointF(m_whitePos.x, height())),
            QLineF(QPointF(0, m_whitePos.y), QPointF(width(), m_whitePos.y))};
}

void DVKChart::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || event->buttons() != Qt::LeftButton)
        return;
    // A double click toggles the cursor: hiding it reports the value 0, showing it reports the
    // price under the mouse.
    if (m_whitePos.shown) {
        KLine::HideCursor(m_whitePos);
        // Without tracking, Qt sends move events only while a button is held.
        setMouseTracking(false);
        emit WCMove_SIGNAL(m_whitePos, 0.0);
    } else {
        m_whitePos.shown = true;
        m_whitePos.mode = WhitePos_s::MODE_MOUSE;
        m_whitePos.x = event->pos().x();
        m_whitePos.y = event->pos().y();
        // Where the mouse is over no bar, index 0 is used.
        m_whitePos.barIndex = KLine::MouseBarIndex(m_whitePos.x, m_xStep, {m_lastIndex, m_firstIndex}).value_or(0);
        setMouseTracking(true);
        emit WCMove_SIGNAL(m_whitePos, ValueAtY(m_whitePos.y));
    }
    update();
    // Locked only after WCMove_SIGNAL, so directly connected slots run without this mutex held.
    std::lock_guard<std::mutex> lock(m_securityMutex);
    SetDrawerIndex<IKDrawer>();
}

void DVKChart::mouseMoveEvent(QMouseEvent* event)
{
    DVSWidget_KRelated::mouseMoveEvent(event);
    // Taken after the base class has handled the move, so its work runs outside this lock.
    std::lock_guard<std::mutex> lock(m_securityMutex);
    SetDrawerIndex<IKDrawer>();
}

void DVKChart::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        event->ignore();
        return;
    }
    std::lock_guard<std::mutex> lock(m_securityMutex);
    if (!m_whitePos.shown || !m_security)
        return;
    ulong date = 0;
    bool found = false;
    if (const std::vector<DayData_t>* bars = m_security->LockKData(0)) {
        const int index = m_whitePos.barIndex;
        // The bars may have changed since the cursor was placed, so the index is checked against
        // their present count.
        found = index >= 0 && index < static_cast<int>(bars->size());
        if (found)
            date = static_cast<ulong>(bars->at(static_cast<size_t>(index)).date);
        m_security->UnlockKData(0);
    }
    // The date was copied, so the signal can go out after the bars are unlocked.
    if (found)
        emit SelectDay_SIGNAL(date);
}
