/*
 * Shows the day's ticks of one security in pages of column groups and keeps the paging in step
 * with the scroll bar and the keys. Setting a security posts a request for its ticks, and a
 * notification merely schedules a repaint. The paint does the real work: it copies the ticks,
 * derives groups, rows and pages from the widget's size and picks the first tick to draw.
 * Scrolling and paging keys change only m_start and m_follow, using the page size the last paint
 * left behind.
 */
#include "DVTDPPage.h"

#include <mutex>
#include <vector>

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include "DVSecurity.h"
#include "ELThread.h"
#include "GUIFunction.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "QuoteViewStyles.h"
#include "ShowPageRequest.h"

namespace {

constexpr std::string_view LogTag = "DVTDPPage";

constexpr int TDP_FONT_POINT_SIZE = 12;

// Prices are coloured and changes computed against this value; the kind decides which member of
// block holds it, with 20 the last kind read as a stock.
double referenceOf(const RTData_t& rt, int kind)
{
    return kind <= 20 ? rt.block.stock.prevClose : rt.block.futures.refPrice2;
}

} // namespace

DVTDPPage::DVTDPPage(ELThread* loop, QWidget* parent)
    : DVSecurityWidget(parent), m_loop(loop), m_scrollBar(new QScrollBar(Qt::Vertical, this))
{
    connect(m_scrollBar, &QScrollBar::valueChanged, this, &DVTDPPage::ScrollValueChanged_SLOT);
}

DVTDPPage::~DVTDPPage()
{
    ELLOG_DEBUG("DVTDPPage destructed!");
}

void DVTDPPage::SetSecurity(DVSecurity* security)
{
    DVSecurityWidget::SetSecurity(security);
    if (!security || !m_loop)
        return;
    SecurityID_t* id = PayloadPool<SecurityID_t>().Acquire();
    *id = security->GetSecurityID();
    // Futures post 1 here, while the chart page posts 0 with the same code to get only the recent
    // ticks.
    if (security->GetKind() <= 20)
        m_loop->PostMessage(FILLER_TDP, 0, id);
    else
        m_loop->PostMessage(FUR_FILLER_TDP, 1, id);
}

void DVTDPPage::Notify(const SecurityID_t&, int)
{
    update();
}

// Runs for the user's scrolling and also when setRange or setValue in paintEvent moves the bar.
// The last position means following the newest ticks; another one fixes the first tick: value 2
// with 3 groups of 20 rows gives m_start 120.
void DVTDPPage::ScrollValueChanged_SLOT(int value)
{
    if (value == m_pages) {
        m_follow = true;
    } else {
        m_follow = false;
        m_start = value * m_columnGroups * m_rowsPerGroup;
    }
    update();
}

DVTDPPage::Row DVTDPPage::RowCells(const TDPData_t& tick, double reference, int kind)
{
    const QColor pen = DetailCells::CompareColour(tick.price, reference);
    return Row{DetailCells::Cell{QString::fromStdString(FormatMinutes(tick.time)), ViewConstants::NeutralColour()},
               DetailCells::Cell{DetailCells::PriceText(tick.price, kind), pen},
               DetailCells::Cell{DetailCells::PriceText(tick.price - reference, kind), pen},
               DetailCells::Cell{DetailCells::QuantityText(tick.volume, tr("Wan"), tr("Yi")),
                                 ViewConstants::VolumeColour()}};
}

void DVTDPPage::paintEvent(QPaintEvent*)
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
    m_firstShown = -1;
    m_shownCount = 0;
    if (!m_security) {
        m_columnGroups = m_rowsPerGroup = m_pages = 0;
        return;
    }
    DVSecurity& security = *m_security;
    std::vector<TDPData_t> ticks;
    security.GetTDPDataVector(ticks);
    RTData_t rt;
    security.GetRTData(rt);
    if (ticks.empty())
        return;
    const int kind = security.GetKind();
    const double p = referenceOf(rt, kind);

    QFont font = painter.font();
    font.setFamily(ViewConstants::ViewFontFamily());
    font.setPointSize(TDP_FONT_POINT_SIZE);
    painter.setFont(font);
    painter.setPen(ViewConstants::TitleColour());
    painter.drawText(QRectF(0, 0, w, DetailCells::TITLE_HEIGHT), Qt::AlignCenter,
                     StrToQStr(security.GetCode()) + QLatin1Char(' ') + WStrToQStr(security.GetName())
                         + QLatin1Char(' ') + tr("Trade detail"));

    const int n = DetailCells::TickGroupsForWidth(w);
    const double g = w / n;
    const int count = static_cast<int>(ticks.size());
    // The scroll slot computes with these members, so they are set before the bar is touched
    // below.
    m_columnGroups = n;
    m_rowsPerGroup = DetailCells::RowsForHeight(H);
    if (m_rowsPerGroup == 0) {
        // No room for a row: the title alone.
        m_pages = 0;
        m_scrollBar->setRange(0, 0);
        return;
    }
    const int perPage = n * m_rowsPerGroup;
    // Whole pages only: 250 ticks at 100 per page give 2, so the bar runs from 0 to 2 and its last
    // position holds the remaining 50.
    m_pages = count / perPage;
    m_scrollBar->setRange(0, m_pages);
    // The list can be shorter than m_start, for instance after a change of security; following
    // then replaces a start beyond the end.
    if (m_start >= count)
        m_follow = true;
    int first = 0;
    if (m_follow) {
        m_scrollBar->setValue(m_pages);
        if (m_pages > 0) {
            // The last page begins on a page boundary: 250 ticks at 100 per page start at 200.
            // Exactly 200 start at 100, since a remainder of 0 would otherwise leave the page
            // empty.
            const int c = count % perPage == 0 ? perPage : count % perPage;
            first = count - c;
        }
    } else {
        first = m_start;
        // If this moves the bar, the slot runs at once and may round m_start down to a page
        // boundary; first was read before that, so this paint still begins at the old start.
        m_scrollBar->setValue(m_start / perPage);
    }

    const double q = g / 4;
    const Qt::Alignment align[4] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter, Qt::AlignCenter,
                                    Qt::AlignRight | Qt::AlignVCenter};
    const QString headers[4] = {tr("Time"), tr("Price"), tr("Updown"), tr("CurQuan")};
    painter.setPen(ViewConstants::NeutralColour());
    for (int k = 0; k < n; ++k)
        for (int c = 0; c < 4; ++c)
            CellText::Draw(painter,
                           QRectF(k * g + c * q, DetailCells::TITLE_HEIGHT, q,
                                  DetailCells::HEADER_BOTTOM - DetailCells::TITLE_HEIGHT),
                           align[c], headers[c], &m_cellTips);

    // Ticks run down one group before moving to the next: with 20 rows, t = 45 lands in group 2,
    // row 5, both counted from 0.
    for (int t = 0; t < perPage && first + t < count; ++t) {
        const Row row = RowCells(ticks[static_cast<std::size_t>(first + t)], p, kind);
        const int group = t / m_rowsPerGroup;
        const double y = DetailCells::HEADER_BOTTOM + DetailCells::ROW_HEIGHT * (t % m_rowsPerGroup);
        for (int c = 0; c < 4; ++c) {
            painter.setPen(row[static_cast<std::size_t>(c)].colour);
            CellText::Draw(painter, QRectF(group * g + c * q, y, q, DetailCells::ROW_HEIGHT), align[c],
                           row[static_cast<std::size_t>(c)].text, &m_cellTips);
        }
        ++m_shownCount;
    }
    // The grid last, so that no glyph covers a line.
    painter.setPen(QPen(ViewConstants::UpColour(), 1));
    const int right = static_cast<int>(w);
    for (int y : {DetailCells::TITLE_HEIGHT, DetailCells::HEADER_BOTTOM, H})
        painter.drawLine(0, y, right, y);
    for (int k = 0; k <= n; ++k) {
        const int x = static_cast<int>(k * g);
        painter.drawLine(x, DetailCells::TITLE_HEIGHT, x, H);
    }
    if (m_shownCount > 0)
        m_firstShown = first;
}

// Paging moves by the page size of the last paint. The paging keys reach the update at the end;
// the others return early.
void DVTDPPage::keyPressEvent(QKeyEvent* event)
{
    if (!isVisible()) {
        event->ignore();
        return;
    }
    if (!m_security) {
        event->accept();
        return;
    }
    const int perPage = m_columnGroups * m_rowsPerGroup;
    switch (event->key()) {
    case Qt::Key_Escape:
        emit Escape_SIGNAL();
        return;
    case Qt::Key_Home:
        if (m_pages == 0) {
            m_follow = true;
        } else {
            m_follow = false;
            m_start = 0;
        }
        break;
    case Qt::Key_End:
        m_follow = true;
        break;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        if (m_pages == 0) {
            m_follow = true;
        } else {
            // Paging up from the newest ticks goes to the page before the last: with 250 ticks at
            // 100 per page, m_start becomes 100.
            m_start = m_follow ? (m_pages - 1) * perPage : m_start - perPage;
            if (m_start < 0)
                m_start = 0;
            m_follow = false;
        }
        break;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        if (!m_follow) {
            m_start += perPage;
            // Reaching the last page switches to following, so that new ticks appear: from 100
            // with 2 pages of 100, one step gives 200 and follows.
            if (m_start >= m_pages * perPage) {
                m_follow = true;
                m_start = 0;
            }
        }
        break;
    case Qt::Key_F1:
    case Qt::Key_F5:
        PostShowPage(m_loop, *m_security, ShowPage::TSP);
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
