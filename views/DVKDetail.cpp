/*
 * Paints the day bars of one security as an eleven-column table and turns keys and scroll bar
 * moves into a paging position. The bars are stored newest first, and m_top is the index one past
 * the bar in the top row, so each row further down shows a lower index and a newer bar. Painting
 * derives the page counts from the height and the number of bars, clamps m_top and moves the
 * scroll bar to match. The scroll slot and the paging keys change m_top from those counts and ask
 * for a repaint.
 */
#include "DVKDetail.h"

#include <cmath>
#include <mutex>

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>

#include "DVBaseFinaHolder.h"
#include "DVSecurity.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"
#include "QuoteViewStyles.h"
#include "ShowPageRequest.h"

namespace {

constexpr std::string_view LogTag = "DVKDetail";

constexpr int DETAIL_FONT_POINT_SIZE = 12;
constexpr int UNITS = 12;
constexpr int CIRCULATING_FIELD = 6;
const QString DETAIL_DASH = QStringLiteral("--");

// x and width of each column, in units of a twelfth of the table.
constexpr int COLUMN_X[DVKDetail::COLUMNS] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr int COLUMN_W[DVKDetail::COLUMNS] = {2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

double circulatingOf(const DVSecurity& security)
{
    DVBaseFinaHolder* holder = g_GlobalConfig.GetBaseDBFHolder();
    DBFField_t record;
    if (!holder || !holder->GetRecord(security.GetSecurityID(), record))
        return -1;
    return record.values[CIRCULATING_FIELD];
}

} // namespace

DVKDetail::DVKDetail(ELThread* loop, QWidget* parent)
    : DVSecurityWidget(parent), m_loop(loop), m_scrollBar(new QScrollBar(Qt::Vertical, this))
{
    connect(m_scrollBar, &QScrollBar::valueChanged, this, &DVKDetail::ScrollValueChanged_SLOT);
}

DVKDetail::~DVKDetail()
{
    ELLOG_DEBUG("DVKDetail destructed!");
}

// A top of 0 lies below the smallest one a paint accepts, so the next paint lifts it and the new
// security opens at its newest bars.
void DVKDetail::SetSecurity(DVSecurity* security)
{
    m_top = 0;
    resetCounts();
    DVSecurityWidget::SetSecurity(security);
}

void DVKDetail::Notify(const SecurityID_t&, int)
{
    update();
}

void DVKDetail::resetCounts()
{
    m_rowsPerPage = 0;
    m_fullPages = 0;
    m_rest = 0;
}

// The value grows towards the newest bars. With 65 bars and 20 rows there are 3 full pages and 5
// bars over, so value 3 gives top 20, 2 gives 40, 1 gives 60 and 0 gives 65, the oldest page. The
// counts are those of the last paint.
void DVKDetail::ScrollValueChanged_SLOT(int value)
{
    if (value == 0)
        m_top = m_fullPages * m_rowsPerPage + m_rest;
    else
        m_top = (m_fullPages - value + 1) * m_rowsPerPage;
    update();
}

// With an older close of 10, a bar closing at 10.5 with high 10.6 and low 10.1 shows a change of
// 0.5, a rate of 5.00 and an amplitude of 5.00. Without an older bar these three are dashes and
// the prices stay neutral.
DVKDetail::Row DVKDetail::RowCells(const DayData_t& bar, const DayData_t* older, int kind, double circulating)
{
    using DetailCells::Cell;
    using DetailCells::CompareColour;
    using DetailCells::PriceText;
    const QColor neutral = ViewConstants::NeutralColour();
    const bool futures = kind > 20;
    const bool hasPrev = older != nullptr;
    const double p = hasPrev ? older->close : 0;
    auto pen = [&](double v) { return hasPrev ? CompareColour(v, p) : neutral; };
    // A previous close of 0 gives no rate.
    const bool rated = hasPrev && std::fabs(p) > 1e-12;

    Row row;
    row[0] = Cell{DetailCells::DateWeekdayText(futures ? bar.tradeDate : bar.date), neutral};
    row[1] = Cell{PriceText(bar.open, kind), pen(bar.open)};
    row[2] = Cell{PriceText(bar.high, kind), pen(bar.high)};
    row[3] = Cell{PriceText(bar.low, kind), pen(bar.low)};
    row[4] = Cell{PriceText(bar.close, kind), pen(bar.close)};
    row[5] = Cell{hasPrev ? PriceText(bar.close - p, kind) : DETAIL_DASH, row[4].colour};
    row[6] = Cell{rated ? DetailCells::Fixed2((bar.close - p) / p * 100) : DETAIL_DASH, row[4].colour};
    row[7] = Cell{rated ? DetailCells::Fixed2((bar.high - bar.low) / p * 100) : DETAIL_DASH, neutral};
    row[8] = Cell{DetailCells::LargeText(bar.volume, tr("Wan"), tr("Yi")), ViewConstants::TitleColour()};
    row[9] = Cell{DetailCells::LargeText(bar.amount, tr("Wan"), tr("Yi")), neutral};
    if (futures) {
        const double s = bar.refPrice;
        // A settlement price is shown only between half the low and twice the high. For a low of
        // 90 and a high of 100 that is above 45 and below 200, so a 0 becomes a dash.
        const bool inRange = 2 * bar.high > s && bar.low / 2 < s;
        row[10] = Cell{inRange ? DetailCells::Fixed2(s) : DETAIL_DASH, neutral};
    } else {
        // Guards the division below: the -1 of a missing record and a capital of 0 both give a
        // dash.
        const bool known = circulating > 0;
        row[10] = Cell{known ? DetailCells::Fixed2(bar.volume / circulating) : DETAIL_DASH, neutral};
    }
    return row;
}

void DVKDetail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    std::lock_guard<std::mutex> lock(m_securityMutex);
    m_cellTips.Clear();
    const int W = geometry().width();
    const int H = geometry().height();
    const int barWidth = m_scrollBar->sizeHint().width();
    m_scrollBar->setGeometry(W - barWidth, DetailCells::TITLE_HEIGHT, barWidth,
                             std::max(0, H - DetailCells::TITLE_HEIGHT));
    const double w = W - barWidth;
    if (!m_security) {
        resetCounts();
        return;
    }
    DVSecurity& security = *m_security;
    // The bars are read in place, so this lock must last until the final row is drawn, and each
    // return after a non-null result has to unlock first.
    const std::vector<DayData_t>* bars = security.LockKData(DVSecurity::PERIOD_DAY);
    const int n = bars ? static_cast<int>(bars->size()) : 0;
    if (n == 0) {
        if (bars)
            security.UnlockKData(DVSecurity::PERIOD_DAY);
        resetCounts();
        return;
    }
    const int kind = security.GetKind();
    const double circulating = kind <= 20 ? circulatingOf(security) : -1;

    QFont font = painter.font();
    font.setFamily(ViewConstants::ViewFontFamily());
    font.setPointSize(DETAIL_FONT_POINT_SIZE);
    painter.setFont(font);
    painter.setPen(ViewConstants::TitleColour());
    painter.drawText(QRectF(0, 0, w, DetailCells::TITLE_HEIGHT), Qt::AlignCenter,
                     StrToQStr(security.GetCode()) + QLatin1Char(' ') + WStrToQStr(security.GetName())
                         + QLatin1Char(' ') + tr("K detail"));

    m_rowsPerPage = DetailCells::RowsForHeight(H);
    if (m_rowsPerPage == 0) {
        // No room for a row: the title alone.
        security.UnlockKData(DVSecurity::PERIOD_DAY);
        resetCounts();
        const QSignalBlocker quiet(m_scrollBar);
        m_scrollBar->setRange(0, 0);
        return;
    }
    const double u = w / UNITS;
    m_fullPages = n / m_rowsPerPage;
    m_rest = n % m_rowsPerPage;
    // Placed before setRange, because a narrower range can move the value, which would run the
    // slot and change m_top in the middle of the paint.
    const QSignalBlocker quiet(m_scrollBar);
    m_scrollBar->setRange(0, m_fullPages);
    // The order of the two clamps matters: with 10 bars and 20 rows the top is first raised to 20
    // and then cut to 10, so the rows start at the oldest bar and do not index past the vector.
    if (m_top < m_rowsPerPage)
        m_top = m_rowsPerPage;
    if (m_top >= n)
        m_top = n;
    // The inverse of ScrollValueChanged_SLOT: with 65 bars and 20 rows, top 40 gives 3 - 20 / 20 =
    // 2. A top between pages, such as 45 after Down from 65, gives 2 as well.
    const int value = m_top == n ? 0 : m_fullPages - (m_top - m_rowsPerPage) / m_rowsPerPage;
    // The bar only shows where top is: fed back through the slot, it would
    // round top to a whole page and Down from the oldest page would skip bars.
    m_scrollBar->setValue(value);

    const bool futures = kind > 20;
    const QString titles[COLUMNS] = {tr("Date"), tr("Open"), tr("High"), tr("Low"), tr("Close"), tr("Updown"),
                                     tr("Uprate(%)"), tr("Amplitude(%)"), tr("Quan"),
                                     futures ? tr("Position") : tr("Volumn"),
                                     futures ? tr("SettlePrice") : tr("ChangeRate(%)")};
    painter.setPen(ViewConstants::NeutralColour());
    for (int c = 0; c < COLUMNS; ++c)
        CellText::Draw(painter,
                       QRectF(COLUMN_X[c] * u, DetailCells::TITLE_HEIGHT, COLUMN_W[c] * u,
                              DetailCells::HEADER_BOTTOM - DetailCells::TITLE_HEIGHT),
                       Qt::AlignCenter, titles[c], &m_cellTips);

    for (int r = 0; r < m_rowsPerPage; ++r) {
        // Row 0 shows bar m_top - 1. With fewer bars than rows the index falls below 0 and the
        // rest of the table stays empty.
        const int index = m_top - 1 - r;
        if (index < 0)
            break;
        const DayData_t& bar = (*bars)[static_cast<std::size_t>(index)];
        const DayData_t* older = index + 1 < n ? &(*bars)[static_cast<std::size_t>(index + 1)] : nullptr;
        const Row row = RowCells(bar, older, kind, circulating);
        const double y = DetailCells::HEADER_BOTTOM + DetailCells::ROW_HEIGHT * r;
        for (int c = 0; c < COLUMNS; ++c) {
            painter.setPen(row[static_cast<std::size_t>(c)].colour);
            CellText::Draw(painter, QRectF(COLUMN_X[c] * u, y, COLUMN_W[c] * u, DetailCells::ROW_HEIGHT),
                           Qt::AlignCenter, row[static_cast<std::size_t>(c)].text, &m_cellTips);
        }
    }
    // The grid last, so that no glyph covers a line.
    painter.setPen(QPen(ViewConstants::UpColour(), 1));
    const int right = static_cast<int>(w);
    for (int y : {DetailCells::TITLE_HEIGHT, DetailCells::HEADER_BOTTOM, H})
        painter.drawLine(0, y, right, y);
    // The date column spans two units, so a line at k = 1 would cut through it.
    for (int k = 0; k <= UNITS; ++k) {
        if (k == 1)
            continue;
        const int x = static_cast<int>(k * u);
        painter.drawLine(x, DetailCells::TITLE_HEIGHT, x, H);
    }
    security.UnlockKData(DVSecurity::PERIOD_DAY);
}

// Older bars lie towards the top, so Up and PageUp raise m_top and Down and PageDown lower it,
// kept between one page and the oldest top. With 65 bars and 20 rows, Up from 60 gives 65.
void DVKDetail::keyPressEvent(QKeyEvent* event)
{
    if (!isVisible()) {
        event->ignore();
        return;
    }
    std::unique_lock<std::mutex> lock(m_securityMutex);
    if (!m_security) {
        event->accept();
        return;
    }
    const int oldest = m_fullPages * m_rowsPerPage + m_rest;
    switch (event->key()) {
    case Qt::Key_Escape:
        // The top page's slot may give this page another security.
        lock.unlock();
        emit Escape_SIGNAL();
        return;
    case Qt::Key_Home:
        m_top = oldest;
        break;
    case Qt::Key_End:
        m_top = m_rowsPerPage;
        break;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        m_top = std::min(m_top + m_rowsPerPage, oldest);
        break;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        m_top = std::max(m_top - m_rowsPerPage, m_rowsPerPage);
        break;
    case Qt::Key_F1:
    case Qt::Key_F5:
        PostShowPage(m_loop, *m_security, ShowPage::K);
        return;
    case Qt::Key_F10:
        PostShowPage(m_loop, *m_security, ShowPage::F10);
        return;
    default:
        event->ignore();
        return;
    }
    update();
}
