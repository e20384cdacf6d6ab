/*
 * Builds a page that pairs one of two charts with a column of quote panels and keeps them on the
 * same security. SetSecurity is the centre: it moves the real-time subscription, posts the data
 * requests that the current mode needs and hands the security to each panel and both charts.
 * SetMode exchanges the chart in the row, requests its data and announces the change. Requests go
 * to the loop as posted messages with pooled payloads, and a later notification repaints the
 * visible parts. Other pages are reached through signals, so a parent must connect them.
 */
#include "DVTSPPage.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSplitter>

#include "DVFinanceInfo.h"
#include "DVIndexDetail.h"
#include "DVIndexQuantum.h"
#include "DVQuote.h"
#include "DVSecurity.h"
#include "DVSubmitRate.h"
#include "DVSummaryInfo.h"
#include "DVTDP.h"
#include "DVTitle.h"
#include "DVUpLowNum.h"
#include "ELThread.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "QuoteViewStyles.h"

namespace {

constexpr std::string_view LogTag = "DVTSPPage";

constexpr int TITLE_HEIGHT = 27;
constexpr int INDEX_QUANTUM_HEIGHT = 136;
constexpr int INDEX_DETAIL_HEIGHT = 212;
constexpr int UP_LOW_HEIGHT = 22;
constexpr int SUBMIT_RATE_HEIGHT = 20;

// Thin dark red lines between the parts.
void styleSplitter(QSplitter* splitter)
{
    splitter->setFrameStyle(0);
    splitter->setHandleWidth(1);
    splitter->setContentsMargins(0, 0, 0, 0);
    splitter->setChildrenCollapsible(false);
    QPalette palette = splitter->palette();
    palette.setColor(QPalette::Window, QColor(128, 0, 0, 255));
    splitter->setPalette(palette);
    // Without this the palette's window colour would not be painted behind the 1-pixel handles.
    splitter->setAutoFillBackground(true);
}

// Kinds above 20 use the message codes with the FUR_ prefix; all others use the plain ones.
bool futuresSide(const DVSecurity& security)
{
    return security.GetKind() > 20;
}

} // namespace

DVTSPPage::DVTSPPage(ELThread* loop, DVSecurityPool* pool, bool flag, QWidget* parent,
                     const TSPPageChartFactory& charts)
    : DVSWidget_RM(parent), m_loop(loop), m_flag(flag)
{
    SetBackColor(ViewConstants::PageBackColour());
    setFocusPolicy(Qt::StrongFocus);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_chartRow = new QSplitter(Qt::Horizontal, this);
    m_rightColumn = new QSplitter(Qt::Vertical);
    styleSplitter(m_chartRow);
    styleSplitter(m_rightColumn);

    // The factory supplies both charts. m_mode starts at 1, so only the time-share chart enters
    // the row; the K-line chart stays hidden until swapChart inserts it.
    TSPPageCharts made = charts(loop, this);
    m_tsp = std::move(made.timeShare);
    m_kline = std::move(made.kLine);
    QWidget* tsp = m_tsp->Widget();
    QWidget* kline = m_kline->Widget();
    tsp->setMinimumSize(CHART_MIN_WIDTH, CHART_MIN_HEIGHT);
    kline->setMinimumSize(CHART_MIN_WIDTH, CHART_MIN_HEIGHT);
    kline->hide();
    m_chartRow->addWidget(tsp);
    m_chartRow->addWidget(m_rightColumn);
    m_rightColumn->setMinimumWidth(COLUMN_MIN_WIDTH);

    // The panels start without a parent; adding them to the splitter below makes it their owner.
    m_title = new DVTitle(nullptr);
    m_title->setFixedHeight(TITLE_HEIGHT);
    m_indexQuantum = new DVIndexQuantum(loop, pool, nullptr);
    m_indexQuantum->setFixedHeight(INDEX_QUANTUM_HEIGHT);
    m_indexDetail = new DVIndexDetail(nullptr);
    m_indexDetail->setFixedHeight(INDEX_DETAIL_HEIGHT);
    m_upLowNum = new DVUpLowNum(nullptr);
    m_upLowNum->setFixedHeight(UP_LOW_HEIGHT);
    m_submitRate = new DVSubmitRate(nullptr);
    m_submitRate->setFixedHeight(SUBMIT_RATE_HEIGHT);
    m_askBook = new DVQuote(nullptr, 2, nullptr);
    m_bidBook = new DVQuote(nullptr, 1, nullptr);
    m_summary = new DVSummaryInfo(nullptr);
    m_finance = new DVFinanceInfo(nullptr);
    m_ticks = new DVTDP(nullptr);
    for (QWidget* panel : std::initializer_list<QWidget*>{m_title, m_indexQuantum, m_indexDetail, m_upLowNum,
                                                          m_submitRate, m_askBook, m_bidBook, m_summary, m_finance,
                                                          m_ticks}) {
        panel->setMinimumWidth(COLUMN_MIN_WIDTH);
        m_rightColumn->addWidget(panel);
    }
    // The index panels appear for indexes only.
    m_indexQuantum->hide();
    m_indexDetail->hide();
    m_upLowNum->hide();
    m_layout->addWidget(m_chartRow, 0);
    m_kline->SetDaySelected([this](unsigned long date) { SelectDay_SLOT(date); });
}

DVTSPPage::~DVTSPPage()
{
    ELLOG_DEBUG("DVTSPPage destructed!");
    // Ends the subscription of the shown security. The panels and charts still exist here, since
    // members and child widgets are destroyed after this body.
    SetSecurity(nullptr);
}

// Reads the identifier from m_security, so the security must be set before the call; without a
// loop or a security the request is dropped.
void DVTSPPage::postId(int code, int value)
{
    if (!m_loop || !m_security)
        return;
    SecurityID_t* id = PayloadPool<SecurityID_t>().Acquire();
    *id = m_security->GetSecurityID();
    m_loop->PostMessage(code, value, id);
}

// Subscriptions are posted, never sent: a sent message would wait for the
// engine loop's handler, which a futures fill holds for up to 10 s, while the
// loop's queue keeps the order of the changes all the same.
void DVTSPPage::postIds(int code, const SecurityID_t& id)
{
    if (!m_loop)
        return;
    std::list<SecurityID_t>* ids = PayloadPool<std::list<SecurityID_t>>().Acquire();
    // A pooled list may still hold the identifiers of an earlier use.
    ids->clear();
    ids->push_back(id);
    m_loop->PostMessage(code, 0, ids);
}

void DVTSPPage::SetSecurity(DVSecurity* security)
{
    DVSecurity* shown = m_security;
    if (!shown && !security)
        return;
    // Identity goes by identifier, so setting the same security again neither renews the
    // subscription nor repeats the requests.
    if (shown && security && shown->GetSecurityID() == security->GetSecurityID())
        return;
    // The old security's kind picks the code, as the new one may belong to the other side.
    if (shown)
        postIds(futuresSide(*shown) ? FUR_RTMONITOR_DEL_SECURITYMONITOR : RTMONITOR_DEL_SECURITYMONITOR,
                shown->GetSecurityID());
    // Must precede the postId calls, which take the identifier from m_security.
    DVSWidget_RM::SetSecurity(security);
    if (security) {
        if (futuresSide(*security)) {
            postIds(FUR_RTMONITOR_ADD_SECURITYMONITOR, security->GetSecurityID());
            if (m_loop)
                m_loop->PostMessage(FUR_RTMONITOR_FLUSHCHANGE, 0, nullptr);
            // Time-share data and ticks are requested in mode 1 only; mode 0 asks for day bars
            // unless at least 2 are already there.
            if (m_mode == 1) {
                postId(FUR_FILLER_TSP);
                // 0: the recent ticks, not the whole day.
                postId(FUR_FILLER_TDP);
            } else if (security->GetKCount(0) < 2) {
                postId(FUR_FILLER_K);  // period 0: days
            }
        } else {
            postIds(RTMONITOR_ADD_SECURITYMONITOR, security->GetSecurityID());
            if (m_mode == 1) {
                postId(FILLER_TSPPACKAGE);
            } else {
                postId(FILLER_RT);
                if (security->GetKCount(0) < 2)
                    postId(FILLER_K);
            }
        }
    }
    // A null security is handed on too, so no part is left with the old one.
    m_indexQuantum->SetSecurity(security);
    m_indexDetail->SetSecurity(security);
    m_upLowNum->SetSecurity(security);
    m_submitRate->SetSecurity(security);
    m_askBook->SetSecurity(security);
    m_bidBook->SetSecurity(security);
    m_summary->SetSecurity(security);
    m_finance->SetSecurity(security);
    m_kline->Widget()->SetSecurity(security);
    m_tsp->Widget()->SetSecurity(security);
    m_title->SetSecurity(security);
    m_ticks->SetSecurity(security);
    RepaintAll();
}

void DVTSPPage::Notify(const SecurityID_t&, int)
{
    RepaintAll();
}

void DVTSPPage::RepaintAll()
{
    for (QWidget* panel : std::initializer_list<QWidget*>{m_submitRate, m_askBook, m_bidBook, m_summary, m_finance,
                                                          m_indexQuantum, m_indexDetail, m_upLowNum})
        if (panel->isVisible())
            panel->update();
    if (m_kline->Widget()->isVisible())
        m_kline->RepaintAll();
    if (m_tsp->Widget()->isVisible())
        m_tsp->Widget()->update();
    if (m_ticks->isVisible())
        m_ticks->update();
}

void DVTSPPage::RepaintHisTSP()
{
    m_kline->RepaintHisTSP();
}

// Does nothing while the K-line chart is hidden, without a security, or for a date with no day
// bar.
void DVTSPPage::ShowHisTSP(unsigned long date)
{
    if (!m_kline->Widget()->isVisible() || !m_security)
        return;
    if (m_security->FindDayBarIndex(static_cast<int>(date)) == -1)
        return;
    // ShowHisTSP takes no date, so the chart must be moved to the day first.
    m_kline->JumpToDay(date);
    m_kline->ShowHisTSP();
}

void DVTSPPage::JumpToDay(unsigned long date)
{
    if (m_kline->Widget()->isVisible())
        m_kline->JumpToDay(date);
}

unsigned long DVTSPPage::CursorDay() const
{
    return m_kline->CursorDay();
}

// Sets the mode inside the time-share chart and leaves m_mode, which tells the chart shown, alone.
void DVTSPPage::SetChartMode(int mode)
{
    m_tsp->SetMode(mode);
}

int DVTSPPage::ChartMode() const
{
    return m_tsp->Mode();
}

void DVTSPPage::SetPointList1(const std::list<double>& prices)
{
    m_tsp->SetPointList1(prices);
}

void DVTSPPage::SetPointList2(const std::list<unsigned>& volumes)
{
    m_tsp->SetPointList2(volumes);
}

void DVTSPPage::ClearPointLists()
{
    m_tsp->ClearPointLists();
}

std::list<double> DVTSPPage::GetPointList1() const
{
    return m_tsp->PointList1();
}

std::list<unsigned> DVTSPPage::GetPointList2() const
{
    return m_tsp->PointList2();
}

void DVTSPPage::LoadDrawerSel(int side)
{
    m_kline->LoadDrawerSel(side);
    m_tsp->LoadDrawerSel(side);
}

void DVTSPPage::SelectDay_SLOT(ulong date)
{
    emit SelectDay_SIGNAL(date);
}

// Puts one chart in the other's place. Sizes and index are read while the old chart is still in
// the row; after the reparenting its index would be -1, and the sizes restored at the end keep the
// user's split.
void DVTSPPage::swapChart(QWidget* out, QWidget* in)
{
    const QList<int> sizes = m_chartRow->sizes();
    const int index = m_chartRow->indexOf(out);
    out->hide();
    out->setParent(this);  // leaves the row
    m_chartRow->insertWidget(index, in);
    in->show();
    m_chartRow->setSizes(sizes);
}

void DVTSPPage::SetMode(TSPMode mode)
{
    // The top pages set a security before they switch; without one, or for
    // a mode that is neither chart, nothing changes.
    if (mode == m_mode || (mode != 0 && mode != 1) || !m_security)
        return;
    // Stored before the signal at the end, whose receivers may ask for Mode().
    m_mode = mode;
    const bool futures = futuresSide(*m_security);
    if (mode == 0) {
        swapChart(m_tsp->Widget(), m_kline->Widget());
        m_kline->ResetShow();
        m_kline->Widget()->setFocus(Qt::ActiveWindowFocusReason);
        // Fewer than 3 day bars trigger a request only while the series is not ready, so a ready
        // series of 2 bars is not requested again at each switch.
        if (m_security->GetKCount(0) < 3 && !m_security->IsKReady(0))
            postId(futures ? FUR_FILLER_K : FILLER_K);
    } else {
        swapChart(m_kline->Widget(), m_tsp->Widget());
        m_tsp->Widget()->setFocus(Qt::ActiveWindowFocusReason);
        if (futures) {
            // Switching to the time-share chart requests its data each time, unlike the day bars
            // above.
            postId(FUR_FILLER_TSP);
            postId(FUR_FILLER_TDP);
        } else {
            postId(FILLER_TSPPACKAGE);
        }
    }
    emit ModeChange_SIGNAL(mode);
}

void DVTSPPage::keyPressEvent(QKeyEvent* event)
{
    if (!isVisible()) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        emit Escape_SIGNAL();
        break;
    case Qt::Key_PageUp:
        emit SecurityChange_SIGNAL(0);
        break;
    case Qt::Key_PageDown:
        emit SecurityChange_SIGNAL(1);
        break;
    case Qt::Key_F1:
        if (m_security) {
            const SecurityID_t id = m_security->GetSecurityID();
            // F1 leads from the time-share chart to the trade detail and from the K-line chart to
            // the K detail.
            if (m_mode == 1)
                emit TDP_SIGNAL(id);
            else
                emit KD_SIGNAL(id);
        }
        break;
    case Qt::Key_F5:
        SetMode(m_mode != 0 ? 0 : 1);
        break;
    case Qt::Key_F10:
        if (m_security)
            emit F10_SIGNAL(m_security->GetSecurityID());
        break;
    default:
        // Ignored keys travel up to the parent, where typed digits and letters can open the quick
        // search.
        event->ignore();
        return;
    }
    event->accept();
}

// The page takes the focus only to pass it on; swapChart hides one chart as it shows the other, so
// normally just one of the calls applies.
void DVTSPPage::focusInEvent(QFocusEvent*)
{
    if (m_kline->Widget()->isVisible())
        m_kline->Widget()->setFocus(Qt::ActiveWindowFocusReason);
    if (m_tsp->Widget()->isVisible())
        m_tsp->Widget()->setFocus(Qt::ActiveWindowFocusReason);
}
