#include "DVKChart.h"

#include <algorithm>
#include <cmath>
#include <mutex>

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
constexpr int LABEL_GAP = 20;
constexpr int LABEL_LEADER_DROP = 4;
constexpr double BODY_OFFSET = 0.2;
constexpr double BODY_WIDTH = 0.6;
constexpr double START_MINIMUM = 9999999;

QColor labelColour() { return QColor(255, 255, 255); }

} // namespace

DVKChart::DVKChart(QWidget* parent) : DVSWidget_KRelated(parent)
{
    m_topMargin = MARGIN;
    m_bottomMargin = MARGIN;
    setFocusPolicy(Qt::ClickFocus);
}

DVKChart::~DVKChart() = default;

void DVKChart::SetSecurity(DVSecurity* security)
{
    DVSWidget_KRelated::SetSecurity(security);
    if (!security)
        return;
    m_title.text = StrToQStr(security->GetCode()) + tr("(Day Line) ");
    m_title.colour = QColor(255, 255, 255);
    m_title.font.setPointSize(TITLE_POINT_SIZE);
    update();
}

void DVKChart::LoadDrawerSel(int marketKind)
{
    if (DVDrawerConfig* config = g_GlobalConfig.GetDrawerConfig()) {
        m_drawerKey = config->GetKDrawer(marketKind);
        m_drawerShown = config->IsKDrawerShown(marketKind);
    }
    update();
}

double DVKChart::y(double value) const
{
    return (m_maximum - value) * m_yScale + KLine::TITLE_HEIGHT + m_topMargin;
}

void DVKChart::paintEvent(QPaintEvent*)
{
    std::lock_guard<std::mutex> lock(m_securityMutex);
    if (!m_security || m_security->GetKCount(0) <= 0)
        return;
    CalculateDrawer<IKDrawer>();
    IKDrawer* drawer = FindDrawer<IKDrawer>(m_drawerKey);
    std::optional<std::pair<double, double>> drawerRange;
    if (drawer) {
        double minimum = START_MINIMUM;
        double maximum = 0;
        drawer->GetRange(&minimum, &maximum);
        drawerRange = std::make_pair(minimum, maximum);
    }
    const KLine::View view{m_lastIndex, m_firstIndex};
    const std::vector<DayData_t>* bars = m_security->LockKData(0);
    if (!bars)
        return;
    const bool fits = KLine::FitsBars(view, static_cast<int>(bars->size()));
    if (fits) {
        const KLine::ValueRange r = KLine::PriceRange(*bars, view, drawerRange, height(), m_topMargin, m_bottomMargin);
        m_maximum = r.maximum;
        m_minimum = r.minimum;
        m_yScale = r.yScale;
        drawBars(*bars);
    }
    m_security->UnlockKData(0);
    if (!fits)
        return;
    CalGridStep();
    DrawYAxis(m_yScale);
    drawTitle(drawer);
    if (m_whitePos.shown && m_whitePos.mode == WhitePos_s::MODE_MOUSE)
        DrawCross();
    IGenDrawer* general = FindDrawer<IGenDrawer>(m_drawerKey);
    if (m_drawerShown && drawer && general) {
        const QRectF plot(QPointF(0, m_topMargin + KLine::TITLE_HEIGHT),
                          QPointF(width() - KLine::AXIS_WIDTH, height() - m_bottomMargin));
        general->SetWidget(this);
        drawer->Paint(&plot, m_xStep, m_minimum, m_yScale);
    }
}

void DVKChart::drawBars(const std::vector<DayData_t>& bars)
{
    QPainter painter(this);
    m_maximumLabelled = false;
    m_minimumLabelled = false;
    double x = 0;
    for (int i = m_lastIndex; i >= m_firstIndex; --i, x += m_xStep) {
        const DayData_t& bar = bars[static_cast<size_t>(i)];
        if (m_whitePos.shown && m_whitePos.mode == WhitePos_s::MODE_BAR && m_whitePos.barIndex == i)
            drawKeyCursor(painter, bar, x);
        if (const std::optional<DayData_t> candle = KLine::CandleOf(bar))
            drawCandle(painter, *candle, x + BODY_OFFSET * m_xStep, BODY_WIDTH * m_xStep);
    }
}

void DVKChart::drawKeyCursor(QPainter& painter, const DayData_t& bar, double x)
{
    painter.setPen(QPen(m_whitePos.colour, m_whitePos.penWidth));
    painter.drawLine(QPointF(x + m_xStep / 2, KLine::TITLE_HEIGHT), QPointF(x + m_xStep / 2, height()));
    // A bar too bad for a candle still holds the cursor; only a body with a
    // finite middle has a height for the value line.
    const double middle = y(KLine::BodyMiddle(bar));
    if (std::isfinite(middle))
        painter.drawLine(QPointF(0, middle), QPointF(width() - KLine::AXIS_WIDTH, middle));
}

void DVKChart::drawCandle(QPainter& painter, const DayData_t& bar, double left, double width)
{
    if (left < 0 || !(m_yScale > 0) || !(width > 0))
        return;
    const bool rising = bar.close >= bar.open;
    const QColor colour = rising ? KLine::RisingColour() : KLine::FallingColour();
    painter.setPen(QPen(colour, 1));
    painter.setBrush(rising ? QBrush(Qt::NoBrush) : QBrush(colour, Qt::SolidPattern));
    const double top = y(std::max(bar.open, bar.close));
    const double bottom = y(std::min(bar.open, bar.close));
    painter.drawRect(QRectF(left, top, width, bottom - top));
    const double centre = left + width / 2;
    painter.drawLine(QPointF(centre, top), QPointF(centre, y(bar.high)));
    painter.drawLine(QPointF(centre, bottom), QPointF(centre, y(bar.low)));
    painter.setBrush(Qt::NoBrush);

    const bool highHere = !m_maximumLabelled && bar.high >= m_maximum - KLine::NO_PRICE;
    const bool lowHere = !m_minimumLabelled && bar.low <= m_minimum + KLine::NO_PRICE;
    m_maximumLabelled = m_maximumLabelled || highHere;
    m_minimumLabelled = m_minimumLabelled || lowHere;
    // One bar holding both extremes gets the low label only.
    if (lowHere)
        drawLabel(painter, bar.low, left, width, this->height() - m_bottomMargin);
    else if (highHere)
        drawLabel(painter, bar.high, left, width, m_topMargin + KLine::TITLE_HEIGHT);
}

void DVKChart::drawLabel(QPainter& painter, double value, double left, double width, int line)
{
    const QString text = StrToQStr(CommonFunction::DoubleToStr(value, m_security->GetPriceDecimals()));
    const int textWidth = text.size() * LABEL_CHAR_WIDTH;
    QFont font = painter.font();
    font.setPointSize(LABEL_POINT_SIZE);
    painter.setFont(font);
    painter.setPen(QPen(labelColour(), 1));
    const QPointF from(left + width / 2, y(value));
    if (KLine::LabelGoesLeft(left, textWidth, this->width() - KLine::AXIS_WIDTH)) {
        painter.drawText(QPointF(left - textWidth - LABEL_GAP, line + LABEL_CHAR_WIDTH), text);
        painter.drawLine(from, QPointF(left - LABEL_GAP, line + LABEL_LEADER_DROP));
    } else {
        painter.drawText(QPointF(left + LABEL_GAP, line + LABEL_CHAR_WIDTH), text);
        painter.drawLine(from, QPointF(left + LABEL_GAP, line + LABEL_LEADER_DROP));
    }
}

void DVKChart::drawTitle(IKDrawer* drawer)
{
    QPainter painter(this);
    painter.setFont(m_title.font);
    painter.setPen(m_title.colour);
    const int titleWidth = painter.boundingRect(QRect(), Qt::TextSingleLine, m_title.text).width();
    painter.drawText(QRect(0, 0, titleWidth, KLine::TITLE_HEIGHT), Qt::TextSingleLine, m_title.text);
    QList<LegendItem>* legend = drawer ? drawer->Legend() : nullptr;
    if (!legend)
        return;
    KLine::DrawLegend(painter, *legend, titleWidth, width() - KLine::AXIS_WIDTH);
}

void DVKChart::DrawCross()
{
    QPainter painter(this);
    painter.setPen(QPen(m_whitePos.colour, m_whitePos.penWidth));
    painter.drawLine(QPointF(m_whitePos.x, KLine::TITLE_HEIGHT), QPointF(m_whitePos.x, height()));
    painter.drawLine(QPointF(0, m_whitePos.y), QPointF(width(), m_whitePos.y));
}

void DVKChart::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || event->buttons() != Qt::LeftButton)
        return;
    if (m_whitePos.shown) {
        KLine::HideCursor(m_whitePos);
        setMouseTracking(false);
        emit WCMove_SIGNAL(m_whitePos, 0.0);
    } else {
        m_whitePos.shown = true;
        m_whitePos.mode = WhitePos_s::MODE_MOUSE;
        m_whitePos.x = event->pos().x();
        m_whitePos.y = event->pos().y();
        m_whitePos.barIndex = KLine::MouseBarIndex(m_whitePos.x, m_xStep, {m_lastIndex, m_firstIndex}).value_or(0);
        setMouseTracking(true);
        emit WCMove_SIGNAL(m_whitePos, ValueAtY(m_whitePos.y));
    }
    update();
    std::lock_guard<std::mutex> lock(m_securityMutex);
    SetDrawerIndex<IKDrawer>();
}

void DVKChart::mouseMoveEvent(QMouseEvent* event)
{
    DVSWidget_KRelated::mouseMoveEvent(event);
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
        found = index >= 0 && index < static_cast<int>(bars->size());
        if (found)
            date = static_cast<ulong>(bars->at(static_cast<size_t>(index)).date);
        m_security->UnlockKData(0);
    }
    if (found)
        emit SelectDay_SIGNAL(date);
}
