/*
 * Stacks a price pane, a volume pane and a run of indicator panes over one security's day bars,
 * with two tool windows beside them for the cursor day and its history. The navigation state in
 * m_nav is shared by all of them: keys, jumps and cursor moves change it, mostly through the KLine
 * functions, and the push helpers then hand step, range and cursor to the panes, which draw
 * themselves. The helpers that read the security's bars expect m_securityMutex to be held already,
 * and since it is not recursive they must not take it. Drawer choices from the context menu go to
 * the pane clicked last and into the configuration of the security's market side.
 */
#include "DVKDrawHolder.h"

#include <mutex>
#include <vector>

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QTimer>

#include "DVDrawerConfig.h"
#include "DVInfoPage.h"
#include "DVKChart.h"
#include "DVKDrawer.h"
#include "DVKQuan.h"
#include "DVSecurity.h"
#include "DVTSPAQuantity.h"
#include "DrawerLookup.h"
#include "ELThread.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "KLinePaint.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "SecurityContext.h"

namespace {

constexpr std::string_view LogTag = "DVKDrawHolder";
// The price pane is two units high and each other pane one; layoutPanes derives the unit from the
// holder's height.
constexpr int PRICE_UNITS = 2;
constexpr int FIXED_UNITS = 3;  // price (2) and volume (1)
constexpr int NO_SUCH_DATE_CLOSE_MS = 3000;
constexpr int HISTORY_X = 200;
constexpr int HISTORY_Y = 300;
constexpr int HISTORY_WIDTH = 500;
constexpr int HISTORY_HEIGHT = 309;
const QColor CURSOR_COLOUR(230, 230, 230);

// The panes' splitter: its dark red shows only beside the panes (the
// handles), so only there is it painted.
class PaneSplitter final : public QSplitter
{
public:
    PaneSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
    {
        // Qt no longer clears the background before a paint, so paintEvent has to cover each pixel
        // that the panes leave free.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner block ends this painter before the base class paints: a widget takes one
            // active painter at a time.
            QPainter painter(this);
            KLine::FillBesideOpaqueChildren(*this, painter);
        }
        QSplitter::paintEvent(event);
    }
};

// Gives 0 for stocks and 1 for futures, the index under which the drawer configuration is kept.
// The security must not be null.
int marketSide(const DVSecurity* s)
{
    return s->GetKind() >= FIRST_FUTURES_KIND ? 1 : 0;
}

} // namespace

DVKDrawHolder::DVKDrawHolder(ELThread* mainLoop, QWidget* parent) : DVSWidget_RM(parent), m_mainLoop(mainLoop)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The splitter covers the holder: what the holder shows it paints itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_splitter = new PaneSplitter(Qt::Vertical, this);
    m_splitter->setFrameShape(QFrame::NoFrame);
    m_splitter->setHandleWidth(1);
    m_splitter->setContentsMargins(0, 0, 0, 0);
    QPalette palette = m_splitter->palette();
    palette.setColor(QPalette::Window, QColor(128, 0, 0));
    m_splitter->setPalette(palette);
    m_splitter->setAutoFillBackground(true);
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);
    m_price = new DVKChart(m_splitter);
    m_volume = new DVKQuan(m_splitter);
    m_volume->SetVolumeAxis(true);
    // The order of adding is the order of the size list in layoutPanes: price, volume, then the
    // indicators. A change here needs the same change there.
    m_splitter->addWidget(m_price);
    m_splitter->addWidget(m_volume);
    // All indicator panes are made once and start hidden; later changes of the count only show,
    // hide and re-key them, so the pointers stay valid as long as the holder lives.
    for (DVKDrawer*& pane : m_indicators) {
        pane = new DVKDrawer(m_splitter);
        m_splitter->addWidget(pane);
        pane->hide();
    }
    m_infoPage = new DVInfoPage(this);
    // The tool flag makes the page a floating window of its own, while the holder stays its parent
    // and deletes it.
    m_infoPage->setWindowFlags(Qt::Tool);
    m_infoPage->setFixedSize(DVInfoPage::WIDTH, DVInfoPage::HEIGHT);
    m_infoPage->hide();
    m_history = new DVTSPAQuantity(this);
    m_history->setWindowFlags(Qt::Tool);
    m_history->setGeometry(HISTORY_X, HISTORY_Y, HISTORY_WIDTH, HISTORY_HEIGHT);
    m_history->hide();
    m_windowCountGroup = new QActionGroup(this);
    m_windowCountGroup->setExclusive(true);
    // Entry i stands for i indicator panes besides price and volume: "TwoWin" at index 0 has none,
    // "FourWin" at index 2 has two. WindNum_SLOT and LoadDrawerSel rely on index and count being
    // the same number.
    const std::array<QString, INDICATOR_PANES> counts = {tr("TwoWin"),  tr("ThreeWin"), tr("FourWin"),
                                                         tr("FiveWin"), tr("SixWin"),   tr("SevenWin"),
                                                         tr("EightWin"), tr("NineWin")};
    for (size_t i = 0; i < counts.size(); ++i) {
        m_windowCountActions[i] = new QAction(counts[i], m_windowCountGroup);
        m_windowCountActions[i]->setCheckable(true);
    }
    m_windowCountActions[0]->setChecked(true);
    m_windowCountMenu = new QMenu(tr("WinNum"), this);
    m_windowCountMenu->addActions(m_windowCountGroup->actions());
    // The triggered signal comes from a user's choice and not from setChecked, so code can tick an
    // entry without running the slot.
    connect(m_windowCountGroup, &QActionGroup::triggered, this, &DVKDrawHolder::WindNum_SLOT);
    m_rehaAction = new QAction(tr("Reha"), this);
    m_rehaAction->setCheckable(true);
    connect(m_rehaAction, &QAction::triggered, this, &DVKDrawHolder::Reha_SLOT);
    m_selDrawerAction = new QAction(tr("SelDrawer"), this);
    connect(m_selDrawerAction, &QAction::triggered, this, &DVKDrawHolder::Drawer_Sel_SLOT);
    m_drawerShowAction = new QAction(tr("DrawerShow"), this);
    m_drawerShowAction->setCheckable(true);
    m_drawerShowAction->setChecked(true);
    connect(m_drawerShowAction, &QAction::triggered, this, &DVKDrawHolder::Drawer_Show_SLOT);
    m_nav.cursor.penWidth = 1;
    m_nav.cursor.colour = CURSOR_COLOUR;
    connect(m_price, &DVSWidget_KRelated::WCMove_SIGNAL, this, &DVKDrawHolder::WCMove_SLOT);
    connect(m_price, &DVKChart::SelectDay_SIGNAL, this, &DVKDrawHolder::SelectDay_SLOT);
    // Without a focus policy the holder would not get the keys that move the cursor and zoom; this
    // one takes focus by click and by Tab.
    setFocusPolicy(Qt::StrongFocus);
}

DVKDrawHolder::~DVKDrawHolder() = default;

// Setting the security already shown changes nothing, so zoom and position survive. A null
// security is passed on to the panes and gives the info page a blank title. ResetShow takes the
// mutex itself, so this must be called without it.
void DVKDrawHolder::SetSecurity(DVSecurity* security)
{
    if (security && m_security && security->GetSecurityID() == m_security->GetSecurityID())
        return;
    for (DVKDrawer* pane : m_indicators)
        pane->SetSecurity(security);
    m_price->SetSecurity(security);
    m_volume->SetSecurity(security);
    m_infoPage->SetSecurity(security);
    m_infoPage->setWindowTitle(security ? StrToQStr(security->GetCode()) + QLatin1Char(' ')
                                              + QString::fromStdWString(security->GetName())
                                        : QStringLiteral(" "));
    m_history->SetSecurity(security);
    DVSWidget_RM::SetSecurity(security);
    layoutPanes();
    ResetShow();
}

// Drops notices for another security, such as one shown before, and kinds other than 0 and 1. The
// view is worked out first, so that the panes already have the new range when they get the notice.
void DVKDrawHolder::Notify(const SecurityID_t& id, int kind)
{
    std::lock_guard<std::mutex> lock(m_securityMutex);
    if (!m_security || !(m_security->GetSecurityID() == id) || (kind != 0 && kind != 1))
        return;
    calculateView();
    updateInfoPage();
    m_price->Notify(id, kind);
    m_volume->Notify(id, kind);
    for (DVKDrawer* pane : m_indicators)
        pane->Notify(id, kind);
}

// Goes back to the default bar count at the newest bars. The state is reset even without a
// security, so the next one starts from it; the cursor is left as it is.
void DVKDrawHolder::ResetShow()
{
    m_nav.count = KLine::DEFAULT_COUNT;
    m_nav.viewMode = KLine::MODE_NEWEST;
    m_nav.anchorDate = 0;
    std::lock_guard<std::mutex> lock(m_securityMutex);
    if (!m_security)
        return;
    calculateView();
    update();
}

void DVKDrawHolder::RepaintAll()
{
    std::lock_guard<std::mutex> lock(m_securityMutex);
    calculateView();
    updateInfoPage();
    // The page calls this on its notices, whose bars may be new.
    m_price->DataChanged();
    m_volume->DataChanged();
    // Unlike update(), repaint() paints before it returns, so the panes' painting runs while the
    // mutex is held and must not ask for it.
    m_price->repaint();
    m_volume->repaint();
    for (DVKDrawer* pane : m_indicators)
        pane->repaint();
}

void DVKDrawHolder::RepaintHisTSP()
{
    m_history->repaint();
}

// Copies the bars so that the view calculation runs without the day lock. The result is empty when
// LockKData gives null; in that case there is nothing to unlock. REQUIRES a security.
std::vector<DayData_t> DVKDrawHolder::copyBars()
{
    std::vector<DayData_t> bars;
    if (const std::vector<DayData_t>* days = m_security->LockKData(DVSecurity::PERIOD_DAY)) {
        bars = *days;
        m_security->UnlockKData(DVSecurity::PERIOD_DAY);
    }
    return bars;
}

// Recomputes the visible range and the step width from m_nav, the bars and the holder's width, and
// pushes both to the panes. The cursor is not pushed: callers that moved it call pushCursor
// afterwards. REQUIRES the mutex held.
void DVKDrawHolder::calculateView()
{
    if (!m_security)
        return;
    KLine::CalculateView(m_nav, copyBars(), width());
    pushXStep();
    pushRange();
    if (m_nav.viewMode == KLine::MODE_ANCHOR)
        ELLOG_DEBUG(m_security->GetCode() << " CalDayFMiddle since day " << m_nav.anchorDate << "\nDraw begin pos "
                                          << m_nav.view.last << " end pos " << m_nav.view.first << " span "
                                          << m_nav.count);
    else
        ELLOG_DEBUG(m_security->GetCode() << " CalDayFEnd\nDraw begin pos " << m_nav.view.last << " end pos "
                                          << m_nav.view.first << " span " << m_nav.count);
}

// Hidden indicator panes get the step too, as they do the range, so they already fit the others
// when they are shown.
void DVKDrawHolder::pushXStep()
{
    m_price->SetXStep(m_nav.xStep);
    m_volume->SetXStep(m_nav.xStep);
    for (DVKDrawer* pane : m_indicators)
        pane->SetXStep(m_nav.xStep);
}

void DVKDrawHolder::pushRange()
{
    m_price->SetShowRange(m_nav.view.last, m_nav.view.first);
    m_volume->SetShowRange(m_nav.view.last, m_nav.view.first);
    for (DVKDrawer* pane : m_indicators)
        pane->SetShowRange(m_nav.view.last, m_nav.view.first);
}

void DVKDrawHolder::pushCursor()
{
    m_price->SetWhitePos(m_nav.cursor);
    m_volume->SetWhitePos(m_nav.cursor);
    for (DVKDrawer* pane : m_indicators) {
        // isVisibleTo asks whether the pane would show if the holder did, so the cursor also
        // reaches the chosen panes while the holder itself is hidden.
        if (pane->isVisibleTo(this)) {
            pane->SetWhitePos(m_nav.cursor);
            pane->PassCursor();
        }
    }
}

void DVKDrawHolder::requestData()
{
    post(FILLER_K, FUR_FILLER_K, 0);
}

// Posts the stock or the futures code, by market side. The id travels as a copy in a pooled object
// that is not released here, so the message does not point into the security. Without a security
// or a main loop nothing is sent.
void DVKDrawHolder::post(int stockCode, int futuresCode, int value)
{
    if (!m_security || !m_mainLoop)
        return;
    SecurityID_t* id = PayloadPool<SecurityID_t>().Acquire();
    *id = m_security->GetSecurityID();
    m_mainLoop->PostMessage(marketSide(m_security) == 0 ? stockCode : futuresCode, value, id);
}

// Opens the history window for the day on the info page, so it needs that page visible. A day not
// yet loaded is requested, and the window opens without waiting for it.
void DVKDrawHolder::ShowHisTSP()
{
    std::lock_guard<std::mutex> lock(m_securityMutex);
    if (!m_infoPage->isVisible() || !m_security)
        return;
    const int day = m_infoPage->ShownDay();
    if (!m_security->HasHistoryTSP(day))
        post(FILLER_HISTSP, FUR_FILLER_HISTSP, day);
    m_history->SetHistoryDate(day);
    int shownDay = day;
    // A futures day is a packed time. Only the title takes the decoded day; the request and the
    // history window keep the packed value.
    if (marketSide(m_security) == 1) {
        int year = 0, month = 0, dayOfMonth = 0, hour = 0, minute = 0;
        DecodePackedTime(static_cast<uint32_t>(day), shownDay, year, month, dayOfMonth, hour, minute, 0);
    }
    m_history->setWindowTitle(StrToQStr(m_security->GetCode()) + QLatin1Char(' ')
                              + QString::fromStdWString(m_security->GetName()) + QLatin1Char(' ')
                              + QString::number(shownDay));
    // A window already open is only redrawn, so it stays where the user moved it.
    if (m_history->isVisible()) {
        m_history->update();
    } else {
        CenterWidget(this, m_history, false);
        m_history->show();
    }
}

void DVKDrawHolder::keyReleaseEvent(QKeyEvent* event)
{
    // A held key sends repeated releases; skipping them makes one press open the history once.
    // keyPressEvent leaves Return unhandled.
    if (isVisible() && !event->isAutoRepeat()
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        ShowHisTSP();
        event->accept();
        return;
    }
    event->ignore();
}

void DVKDrawHolder::showInfoPage(bool shown)
{
    if (!shown) {
        m_infoPage->hide();
        return;
    }
    // Centring happens only when the page appears. This runs on each cursor move, and would
    // otherwise pull the page back from where the user put it.
    if (m_infoPage->isVisible())
        return;
    CenterWidget(this, m_infoPage, false);
    m_infoPage->show();
}

void DVKDrawHolder::updateInfoPage()
{
    if (!m_infoPage->isVisible() || !m_security)
        return;
    // Two bars read in place: a copy of every bar per cursor move is what a
    // frame of thousands of bars cannot afford.
    DayData_t shown;
    DayData_t older;
    bool found = false;
    if (const std::vector<DayData_t>* days = m_security->LockKData(DVSecurity::PERIOD_DAY)) {
        const int count = static_cast<int>(days->size());
        const int i = m_nav.cursor.barIndex;
        // The cursor's index may lie outside the bars, for example when there are none; the page
        // then keeps what it shows.
        found = i >= 0 && i < count;
        if (found) {
            shown = (*days)[static_cast<size_t>(i)];
            // Bars are stored newest first, so the day before bar i is i + 1. With 100 bars, bar
            // 99 is the oldest and leaves `older` as constructed.
            if (i + 1 < count)
                older = (*days)[static_cast<size_t>(i + 1)];
        }
        m_security->UnlockKData(DVSecurity::PERIOD_DAY);
    }
    // The page is filled after the day lock is released, from the two copies.
    if (found)
        m_infoPage->SetDayData(shown, older, m_cursorValue, m_security->GetKind());
}

// A cursor moved by key has no mouse height to read a value from, so it takes the middle of the
// bar's body. An index outside the bars leaves the former value.
void DVKDrawHolder::setCursorValueFromBar()
{
    if (const std::vector<DayData_t>* days = m_security->LockKData(DVSecurity::PERIOD_DAY)) {
        const int i = m_nav.cursor.barIndex;
        if (i >= 0 && i < static_cast<int>(days->size()))
            m_cursorValue = KLine::BodyMiddle((*days)[static_cast<size_t>(i)]);
        m_security->UnlockKData(DVSecurity::PERIOD_DAY);
    }
}

// Does not read the security, so it works with the mutex held, as in keyPressEvent, and without
// it, as in hideEvent.
void DVKDrawHolder::hideCursor()
{
    KLine::HideCursor(m_nav.cursor);
    setMouseTracking(false);
    showInfoPage(false);
    pushCursor();
}

void DVKDrawHolder::keyPressEvent(QKeyEvent* event)
{
    if (!isVisible()) {
        event->ignore();
        return;
    }
    // Word moves always carry a modifier; the bindings' lookup is not free
    // on every key of the cursor.
    if (event->modifiers() != Qt::NoModifier
        && (event->matches(QKeySequence::MoveToPreviousWord) || event->matches(QKeySequence::MoveToNextWord))) {
        event->accept();
        return;
    }
    std::lock_guard<std::mutex> lock(m_securityMutex);
    const bool kReady = m_security && m_security->IsKReady(DVSecurity::PERIOD_DAY);
    switch (event->key()) {
    // Escape closes one thing per press: first the history window, then the cursor. With neither
    // left the key is ignored and goes on to the parent.
    case Qt::Key_Escape:
        if (m_history->isVisible()) {
            m_history->hide();
            break;
        }
        if (!m_nav.cursor.shown) {
            event->ignore();
            return;
        }
        hideCursor();
        break;
    // Clears the history window and the cursor but still ignores the key, so that the parent gets
    // F5 as well.
    case Qt::Key_F5:
        m_history->hide();
        if (m_nav.cursor.shown)
            hideCursor();
        event->ignore();
        return;
    case Qt::Key_Home:
    case Qt::Key_End:
        // The key counts as handled even when the cursor does not move.
        if (m_security && KLine::CursorToEdge(m_nav, event->key() == Qt::Key_Home)) {
            setCursorValueFromBar();
            pushCursor();
            updateInfoPage();
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (!m_security)
            break;
        const int count = m_security->GetKCount(DVSecurity::PERIOD_DAY);
        // Only the step to older bars gets the bar count and the ready flag, as it can run past
        // the bars loaded so far.
        const KLine::KeyOutcome out = event->key() == Qt::Key_Left ? KLine::StepOlder(m_nav, count, kReady)
                                                                    : KLine::StepNewer(m_nav);
        if (out.cursorAppeared) {
            setMouseTracking(true);
            showInfoPage(true);
        }
        if (out.requestData)
            requestData();
        // The value has to be set before updateInfoPage, which shows it. The range is pushed as
        // well because a step may scroll the view.
        setCursorValueFromBar();
        pushRange();
        pushCursor();
        updateInfoPage();
        break;
    }
    case Qt::Key_Up:
        // Without a security only the count shrinks. The test keeps it above zero: with exactly
        // ZOOM_STEP bars it stays unchanged.
        if (m_security)
            KLine::ZoomIn(m_nav, copyBars(), width());
        else if (m_nav.count > KLine::ZOOM_STEP)
            m_nav.count -= KLine::ZOOM_STEP;
        pushXStep();
        pushRange();
        pushCursor();
        break;
    case Qt::Key_Down:
        if (m_security) {
            if (KLine::ZoomOut(m_nav, copyBars(), width(), kReady).requestData)
                requestData();
            pushXStep();
            pushRange();
        }
        pushCursor();
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
}

// Puts the cursor on the bar of that date and anchors the view there. A date without a bar leaves
// view and cursor alone and shows a message that closes itself.
void DVKDrawHolder::JumpToDay(int date)
{
    std::unique_lock<std::mutex> lock(m_securityMutex);
    if (!m_security)
        return;
    const int index = m_security->FindDayBarIndex(date);
    if (index < 0) {
        // The message needs nothing from the security, so the mutex is not kept while the box is
        // built and shown.
        lock.unlock();
        auto* box = new QMessageBox(QMessageBox::Critical, tr("No such date"), tr("Have no such date data!"),
                                    QMessageBox::Yes, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The box is the timer's context: if the user closes it earlier it is deleted, and the
        // pending call is dropped with it.
        QTimer::singleShot(NO_SUCH_DATE_CLOSE_MS, box, &QWidget::close);
        box->show();
        return;
    }
    m_nav.cursor.shown = true;
    m_nav.cursor.mode = WhitePos_s::MODE_BAR;
    m_nav.cursor.barIndex = index;
    // Mode and date must be set before calculateView, which places the range by them; the cursor
    // is pushed last, onto the new range.
    m_nav.viewMode = KLine::MODE_ANCHOR;
    m_nav.anchorDate = date;
    setCursorValueFromBar();
    calculateView();
    showInfoPage(true);
    updateInfoPage();
    pushCursor();
}

void DVKDrawHolder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KLine::FillBesideOpaqueChildren(*this, painter);
}

// Takes over a cursor moved in the price pane and passes it to the other panes. The value comes
// from that pane, so it is not replaced by the middle of the bar's body.
void DVKDrawHolder::WCMove_SLOT(WhitePos_s wp, double value)
{
    m_nav.cursor = wp;
    showInfoPage(wp.shown);
    m_cursorValue = value;
    std::lock_guard<std::mutex> lock(m_securityMutex);
    updateInfoPage();
    pushCursor();
}

void DVKDrawHolder::SelectDay_SLOT(ulong date)
{
    emit SelectDay_SIGNAL(date);
}

void DVKDrawHolder::Reha_SLOT()
{
    const bool on = m_rehaAction->isChecked();
    g_GlobalConfig.SetReha(on);
    // The securities read their own option; the global one alone never reaches them.
    SecurityContext::SetReha(on);
    // Indicator results were computed from bars under the former setting, so they are dropped
    // before the view is worked out again.
    for (DVKDrawer* pane : m_indicators)
        pane->ClearCalculation();
    std::lock_guard<std::mutex> lock(m_securityMutex);
    calculateView();
    m_price->DataChanged();
    m_volume->DataChanged();
}

void DVKDrawHolder::SetFrameCacheEnabled(bool on)
{
    m_price->SetFrameCacheEnabled(on);
    m_volume->SetFrameCacheEnabled(on);
}

void DVKDrawHolder::SetColumnPaintEnabled(bool on)
{
    m_price->SetColumnPaintEnabled(on);
    m_volume->SetColumnPaintEnabled(on);
}

qint64 DVKDrawHolder::FrameBytes() const
{
    return m_price->FrameBytes() + m_volume->FrameBytes();
}

void DVKDrawHolder::WindNum_SLOT(QAction* action)
{
    for (int i = 0; i < INDICATOR_PANES; ++i) {
        if (m_windowCountActions[static_cast<size_t>(i)] == action) {
            SetIndicatorCount(i);
            return;
        }
    }
}

// Empties and hides every indicator pane, then fills them from the front with the configured
// drawers, up to the maximum. Two configured keys show panes 0 and 1 and tick "FourWin"; without a
// configuration no indicator is shown.
void DVKDrawHolder::LoadDrawerSel(int marketKind)
{
    for (DVKDrawer* pane : m_indicators) {
        pane->SetDrawerKey(DrawerKey());
        pane->hide();
    }
    int count = 0;
    if (DVDrawerConfig* config = g_GlobalConfig.GetDrawerConfig()) {
        for (const DrawerKey& key : config->GetKIndiDrawers(marketKind)) {
            if (count >= MAX_VISIBLE_INDICATORS)
                break;
            m_indicators[static_cast<size_t>(count)]->SetDrawerKey(key);
            m_indicators[static_cast<size_t>(count)]->show();
            ++count;
        }
    }
    m_indicatorCount = count;
    // Ticking the entry by code does not run WindNum_SLOT, so loading a selection does not write
    // it back.
    m_windowCountActions[static_cast<size_t>(count)]->setChecked(true);
    m_price->LoadDrawerSel(marketKind);
    m_volume->LoadDrawerSel(marketKind);
    layoutPanes();
}

// Going from three panes to one hides panes 1 and 2, clears their drawers and stores a list with
// pane 0's key alone. A count out of range is ignored.
void DVKDrawHolder::SetIndicatorCount(int count)
{
    if (count < 0 || count > MAX_VISIBLE_INDICATORS)
        return;
    for (int i = 0; i < INDICATOR_PANES; ++i)
        m_indicators[static_cast<size_t>(i)]->setVisible(i < count);
    m_indicatorCount = count;
    // The keys are stored per market side, and without a security there is no side to store them
    // under.
    if (!m_security)
        return;
    for (int i = count; i < INDICATOR_PANES; ++i)
        m_indicators[static_cast<size_t>(i)]->SetDrawerKey(DrawerKey());
    storeIndicatorKeys(marketSide(m_security));
    layoutPanes();
}

// Stores the keys of the counted panes in pane order, empty ones included, so LoadDrawerSel puts
// each drawer back in its place.
void DVKDrawHolder::storeIndicatorKeys(int side)
{
    std::list<DrawerKey> keys;
    for (int i = 0; i < m_indicatorCount; ++i)
        keys.push_back(m_indicators[static_cast<size_t>(i)]->GetDrawerKey());
    if (DVDrawerConfig* config = g_GlobalConfig.GetDrawerConfig())
        config->SetKIndiDrawers(keys, side);
}

// A point on no pane, such as a splitter handle, keeps the pane clicked before. The panes are
// children of the splitter, so their corners are mapped to the holder before the test.
int DVKDrawHolder::paneAt(const QPoint& pos) const
{
    const auto contains = [&](const QWidget* pane) {
        return pane->isVisibleTo(this) && QRect(pane->mapTo(this, QPoint(0, 0)), pane->size()).contains(pos);
    };
    int pane = m_clickedPane;
    if (contains(m_price))
        pane = PRICE_PANE;
    if (contains(m_volume))
        pane = VOLUME_PANE;
    for (int i = 0; i < INDICATOR_PANES; ++i)
        if (contains(m_indicators[static_cast<size_t>(i)]))
            pane = FIRST_INDICATOR_PANE + i;
    return pane;
}

DVSWidget_KRelated* DVKDrawHolder::clickedPane() const
{
    if (m_clickedPane == PRICE_PANE)
        return m_price;
    if (m_clickedPane == VOLUME_PANE)
        return m_volume;
    const int i = m_clickedPane - FIRST_INDICATOR_PANE;
    return i >= 0 && i < INDICATOR_PANES ? m_indicators[static_cast<size_t>(i)] : nullptr;
}

void DVKDrawHolder::mousePressEvent(QMouseEvent* event)
{
    // Remembered for every button, since the menu's slots run later and read from here which pane
    // they are meant for.
    m_clickedPane = paneAt(event->pos());
    if (event->button() != Qt::RightButton)
        return;
    {
        std::lock_guard<std::mutex> lock(m_securityMutex);
        if (!m_security)
            return;
        BuildMenu();
    }
    // Opened after the mutex is released, because slots of the menu's actions take it themselves.
    m_menu->popup(event->globalPos());
}

// Rebuilds the menu for the clicked pane and the security's kind. REQUIRES a security and the
// mutex held.
void DVKDrawHolder::BuildMenu()
{
    // clear() deletes the separators, which the menu owns; the shared actions have other parents
    // and can be added again.
    m_menu->clear();
    m_kAction->setEnabled(false);
    m_menu->addAction(m_tspAction);
    m_menu->addAction(m_kAction);
    m_menu->addAction(m_tdpAction);
    m_menu->addSeparator();
    m_menu->addAction(m_f10Action);
    if (!m_security->IsFuturesKind())
        m_menu->addAction(m_googleAction);
    m_menu->addSeparator();
    if (marketSide(m_security) == 0) {
        m_menu->addAction(m_rehaAction);
        m_menu->addSeparator();
    }
    AddSelfDefActions();
    m_menu->addSeparator();
    m_menu->addMenu(m_windowCountMenu);
    m_menu->addAction(m_selDrawerAction);
    DVSWidget_KRelated* pane = clickedPane();
    if (m_clickedPane == PRICE_PANE || m_clickedPane == VOLUME_PANE) {
        // One action serves both panes, so its tick is set from the clicked pane each time the
        // menu is built.
        m_drawerShowAction->setChecked(pane->IsDrawerShown());
        m_menu->addAction(m_drawerShowAction);
    }
    IGenDrawer* drawer = pane ? FindDrawer<IGenDrawer>(pane->GetDrawerKey()) : nullptr;
    if (QMenu* own = drawer ? drawer->Menu() : nullptr) {
        // Connected after the drawer's own slots, so the pane paints its
        // overlay again once the drawer took the new settings.
        std::vector<QMenu*> menus{own};
        while (!menus.empty()) {
            QMenu* menu = menus.back();
            menus.pop_back();
            // Walks nested submenus with a stack and connects the entries that open no further
            // menu. The walk repeats on every right click; the unique connection keeps one choice
            // from reaching the same pane twice.
            for (QAction* action : menu->actions()) {
                if (action->menu())
                    menus.push_back(action->menu());
                else
                    connect(action, &QAction::triggered, pane, &DVSWidget_KRelated::DrawerSettingsChanged,
                            Qt::UniqueConnection);
            }
        }
        m_menu->addMenu(own);
    }
    m_menu->addSeparator();
}

bool DVKDrawHolder::SelectDrawer(DrawerKey& chosen, int pane)
{
    // A pointer to member picks the list of drawers on offer: one for price, one for volume and
    // one shared by the indicator panes.
    DrawerTree (DVWPluginHolder::*tree)() = &DVWPluginHolder::KBlankDrawerTree;
    if (pane == PRICE_PANE)
        tree = &DVWPluginHolder::KDrawerTree;
    else if (pane == VOLUME_PANE)
        tree = &DVWPluginHolder::KVolDrawerTree;
    return ::SelectDrawer(this, tree, "DVKDrawHolder", chosen);
}

// Holds the mutex just for this read, so the menu slots can go on without it. Empty when no
// security is shown.
std::optional<int> DVKDrawHolder::shownSide()
{
    std::lock_guard<std::mutex> lock(m_securityMutex);
    return m_security ? std::optional<int>(marketSide(m_security)) : std::nullopt;
}

void DVKDrawHolder::Drawer_Sel_SLOT()
{
    const std::optional<int> security = shownSide();
    if (!security)
        return;
    // Taken before the choice is made, so the drawer is stored for the side the menu was used on,
    // even if the security changes meanwhile.
    const int side = *security;
    const int pane = m_clickedPane;
    DrawerKey chosen;
    if (!SelectDrawer(chosen, pane))
        return;
    DVDrawerConfig* config = g_GlobalConfig.GetDrawerConfig();
    if (pane == PRICE_PANE) {
        m_price->SetDrawerKey(chosen);
        if (config)
            config->SetKDrawer(chosen, side);
    } else if (pane == VOLUME_PANE) {
        m_volume->SetDrawerKey(chosen);
        if (config)
            config->SetKVolDrawer(chosen, side);
    } else if (DVSWidget_KRelated* indicator = clickedPane()) {
        // Indicators have no entry of their own in the configuration, so the whole list is stored
        // again.
        indicator->SetDrawerKey(chosen);
        storeIndicatorKeys(side);
    }
}

void DVKDrawHolder::Drawer_Show_SLOT()
{
    const std::optional<int> security = shownSide();
    if (!security)
        return;
    const int side = *security;
    // The action has already toggled when the slot runs, so this is the new state. It applies to
    // the price and volume panes; for an indicator pane nothing happens.
    const bool shown = m_drawerShowAction->isChecked();
    DVDrawerConfig* config = g_GlobalConfig.GetDrawerConfig();
    if (m_clickedPane == PRICE_PANE) {
        m_price->SetDrawerShown(shown);
        m_price->update();
        if (config)
            config->SetKDrawerShown(shown, side);
    } else if (m_clickedPane == VOLUME_PANE) {
        m_volume->SetDrawerShown(shown);
        m_volume->update();
        if (config)
            config->SetKVolDrawerShown(shown, side);
    }
}

void DVKDrawHolder::layoutPanes()
{
    // With a height of 600 and three indicators the unit is 600 / 6 = 100: price 200, volume 100
    // and 100 for each indicator. The fixed units keep the divisor above zero.
    const int unit = height() / (m_indicatorCount + FIXED_UNITS);
    QList<int> sizes{PRICE_UNITS * unit, unit};
    int y = 0;
    m_price->setGeometry(0, y, width(), PRICE_UNITS * unit);
    y += PRICE_UNITS * unit;
    m_volume->setGeometry(0, y, width(), unit);
    y += unit;
    for (int i = 0; i < INDICATOR_PANES; ++i) {
        const bool shown = i < m_indicatorCount;
        // Hidden panes are still children of the splitter and need an entry, or the sizes would no
        // longer line up.
        sizes.append(shown ? unit : 0);
        if (shown) {
            m_indicators[static_cast<size_t>(i)]->setGeometry(0, y, width(), unit);
            y += unit;
        }
    }
    // The splitter spreads pixels lost in the integer division over the panes by their weight.
    m_splitter->setSizes(sizes);
}

void DVKDrawHolder::resizeEvent(QResizeEvent* event)
{
    DVSWidget_RM::resizeEvent(event);
    // A resize keeps the number of bars and changes the width of each; a count of zero leaves the
    // step alone.
    if (m_nav.count != 0) {
        m_nav.xStep = KLine::XStep(width(), m_nav.count);
        pushXStep();
    }
}

void DVKDrawHolder::showEvent(QShowEvent* event)
{
    DVSWidget_RM::showEvent(event);
    {
        std::lock_guard<std::mutex> lock(m_securityMutex);
        // Asks for bars when fewer than two are there and the day data is not ready yet.
        if (m_security && m_security->GetKCount(DVSecurity::PERIOD_DAY) < 2
            && !m_security->IsKReady(DVSecurity::PERIOD_DAY))
            requestData();
    }
    layoutPanes();
}

void DVKDrawHolder::hideEvent(QHideEvent* event)
{
    DVSWidget_RM::hideEvent(event);
    // Hiding the cursor also closes the info page, which is a window of its own.
    if (m_nav.cursor.shown)
        hideCursor();
}
