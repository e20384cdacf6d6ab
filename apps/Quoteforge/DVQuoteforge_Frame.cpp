/*
 * Runs the simulator's window: it shows one security's chart, lets the user edit its day bars and
 * minute curve, and starts and stops the server, all by messages to m_loop. Initial_SLOT builds
 * the pages and menus and must run before the slots that use them. The keyboard popup, F3, F4 and
 * the page's stepping all meet in SecuritySelected_SLOT, which replaces m_security. An edit is
 * sent as an apply message with a pooled map, then as a save message with the security's id. The
 * chart and the log page take turns in one layout.
 */
#include "DVQuoteforge_Frame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <list>
#include <ostream>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>

#include "DVDynPage.h"
#include "DVGeneralInfoHolder.h"
#include "DVKBGhost.h"
#include "DVKEditDialog.h"
#include "DVKJumpDateDiag.h"
#include "DVLogPage.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "ELThread.h"
#include "GUIFunction.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "QuoteforgeBoxes.h"
#include "TradingMinute.h"
#include "VSPayloadPools.h"
#include "VSStartTimeInputDiag.h"

namespace {

constexpr std::string_view LogTag = "DVQuoteforge_Frame";
// One point a minute for the two sessions of two hours each, 9:30-11:30 and 13:00-15:00: 120 +
// 120.
constexpr int DAY_POINTS = 240;

int priceDecimalsOfKind(int kind)
{
    // The range includes both ends: kinds 14 and 17 get three decimals, 13 and 18 two.
    return kind == 7 || (kind >= 14 && kind <= 17) ? 3 : 2;
}

} // namespace

DVQuoteforge_Frame::DVQuoteforge_Frame(const std::wstring& appDir, DVSecurityPool* pool,
                                       DVGeneralInfoHolder* holder)
    : m_appDir(appDir), m_holder(holder), m_pool(pool)
{
    setWindowTitle(QStringLiteral("Quoteforge"));
    // Connected as signals so that an emit from another thread runs the slot on the window's
    // thread.
    connect(this, &DVQuoteforge_Frame::Initial_SIGNAL, this, &DVQuoteforge_Frame::Initial_SLOT);
    connect(this, &DVQuoteforge_Frame::AllNotify_SIGNAL, this, &DVQuoteforge_Frame::AllNotify_SLOT);
}

// Both pages are deleted by hand: left to Qt, child widgets go in the base class destructor, when
// this class's own members no longer exist.
DVQuoteforge_Frame::~DVQuoteforge_Frame()
{
    // The page unsubscribes its security through the loop while it goes.
    delete m_tspPage;
    m_tspPage = nullptr;
    delete m_logPage;
    m_logPage = nullptr;
}

void DVQuoteforge_Frame::send(int code, int value, void* data)
{
    // With a loop the payload passes to it; without one it goes back to its pool here. Either way
    // the caller must not touch it after the call.
    if (m_loop)
        m_loop->SendMessage(code, value, data);
    else
        MessageDataPools::GiveBack(data);
}

void DVQuoteforge_Frame::post(int code, int value, void* data)
{
    if (m_loop)
        m_loop->PostMessage(code, value, data);
    else
        MessageDataPools::GiveBack(data);
}

// Sends a copy of the id in a pooled payload and returns the loop's answer. False also means that
// there is no loop, so callers that need the security look it up in the pool afterwards instead of
// trusting the result.
bool DVQuoteforge_Frame::sendId(int code, const SecurityID_t& id)
{
    SecurityID_t* payload = PayloadPool<SecurityID_t>().Acquire();
    *payload = id;
    if (!m_loop) {
        PayloadPool<SecurityID_t>().Release(payload);
        return false;
    }
    return m_loop->SendMessage(code, 0, payload);
}

// The order matters: CreateTSPPage needs the layout from CreateCentralWidget, and CreateMenus
// needs the menus and actions from CreateActions. The mode is applied by hand at the end because
// the actions it switches did not exist when the page was made.
void DVQuoteforge_Frame::Initial_SLOT()
{
    CreateLogPage();
    CreateCentralWidget();
    CreateTSPPage();
    CreateActions();
    CreateMenus();
    CreateKBGhost();
    TSPModeChanged_SLOT(m_tspPage->Mode());
}

void DVQuoteforge_Frame::CreateLogPage()
{
    m_logPage = new DVLogPage(true, this);
    m_logPage->SetLinePrefix(true);
    m_logPage->hide();
    // The cast fixes the pointer type before it becomes void*: the receiver must cast back to the
    // same std::wostream*, and a derived pointer could hold a different address.
    post(VS_SET_LOG, 0, static_cast<std::wostream*>(&m_logPage->LogStream()));
}

void DVQuoteforge_Frame::CreateCentralWidget()
{
    auto* central = new DVDynPage(this);
    setCentralWidget(central);
    if (!central->layout()) {
        m_layout = new QHBoxLayout(central);
        m_layout->setContentsMargins(0, 0, 0, 0);
    }
}

void DVQuoteforge_Frame::CreateTSPPage()
{
    m_tspPage = new DVTSPPage(m_loop, m_pool, true, this);
    m_tspPage->show();
    m_layout->addWidget(m_tspPage);
    m_tspPage->setFocus();
    // Must agree with the widget just added, since ShowPage takes its outgoing page from this
    // number.
    m_shownPage = 0;
    connect(m_tspPage, &DVTSPPage::SecurityChange_SIGNAL, this, &DVQuoteforge_Frame::SecurityChange_SLOT);
    connect(m_tspPage, &DVTSPPage::SelectDay_SIGNAL, this, &DVQuoteforge_Frame::SelectDay_SLOT);
    connect(m_tspPage, &DVTSPPage::ModeChange_SIGNAL, this, &DVQuoteforge_Frame::TSPModeChanged_SLOT);
}

QAction* DVQuoteforge_Frame::addAction(QMenu* menu, const QString& text, void (DVQuoteforge_Frame::*slot)())
{
    // The window is the parent, not the menu; this also lets Action() find the entry among the
    // window's children.
    auto* action = new QAction(text, this);
    connect(action, &QAction::triggered, this, slot);
    menu->addAction(action);
    return action;
}

void DVQuoteforge_Frame::CreateActions()
{
    m_systemMenu = new QMenu(tr("System(&S)"), this);
    m_kEditMenu = new QMenu(tr("KEdit(&K)"), this);
    m_tEditMenu = new QMenu(tr("TEdit(&T)"), this);
    m_setSTime = addAction(m_systemMenu, tr("Set STime"), &DVQuoteforge_Frame::SetStartTime_SLOT);
    m_startServer = addAction(m_systemMenu, tr("Start Sever"), &DVQuoteforge_Frame::StartServer_SLOT);
    m_stopServer = addAction(m_systemMenu, tr("Stop Server"), &DVQuoteforge_Frame::StopServer_SLOT);
    m_quit = addAction(m_systemMenu, tr("&Quit"), &DVQuoteforge_Frame::Quit_SLOT);
    m_jpDate = addAction(m_kEditMenu, tr("JP Date"), &DVQuoteforge_Frame::JumpToDate_SLOT);
    m_editK = addAction(m_kEditMenu, tr("Edit K"), &DVQuoteforge_Frame::EditK_SLOT);
    m_recoverK = addAction(m_kEditMenu, tr("Recover K"), &DVQuoteforge_Frame::RecoverK_SLOT);
    m_recoverAK = addAction(m_kEditMenu, tr("Recover AK"), &DVQuoteforge_Frame::RecoverAllK_SLOT);
    m_mfPrice = addAction(m_tEditMenu, tr("MF Price"), &DVQuoteforge_Frame::MouseFollowPrice_SLOT);
    m_mfQua = addAction(m_tEditMenu, tr("MF Qua"), &DVQuoteforge_Frame::MouseFollowQua_SLOT);
    m_applyEd = addAction(m_tEditMenu, tr("Apply Ed"), &DVQuoteforge_Frame::ApplyEDTSP_SLOT);
    m_abandonMF = addAction(m_tEditMenu, tr("Abandon MF"), &DVQuoteforge_Frame::StopMouseFollow_SLOT);
    m_recoverT = addAction(m_tEditMenu, tr("Recover T"), &DVQuoteforge_Frame::RecoverT_SLOT);
    m_recoverAT = addAction(m_tEditMenu, tr("Recover AT"), &DVQuoteforge_Frame::RecoverAllT_SLOT);
    // The enabled state of this action doubles as the sign of a running server, which Quit_SLOT
    // and closeEvent test.
    m_stopServer->setEnabled(false);
}

void DVQuoteforge_Frame::CreateMenus()
{
    menuBar()->addMenu(m_systemMenu);
    menuBar()->addMenu(m_kEditMenu);
    menuBar()->addMenu(m_tEditMenu);
    EndFollowActions();
}

void DVQuoteforge_Frame::CreateKBGhost()
{
    m_kbGhost = new DVKBGhost(m_appDir, m_holder, this);
    m_kbGhost->setWindowFlags(Qt::Popup);
    m_kbGhost->hide();
    connect(m_kbGhost, &DVKBGhost::SecuritySelected_SIGNAL, this, &DVQuoteforge_Frame::SecuritySelected_SLOT);
}

QAction* DVQuoteforge_Frame::Action(const QString& text) const
{
    // Matches the whole translated text, mnemonic included: "&Quit" finds the entry, "Quit" gives
    // null.
    for (QAction* action : findChildren<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

void DVQuoteforge_Frame::LoadFirstSecurity()
{
    const SecurityID_t first(SZ, "000001");
    // The lookup below counts on the loop having filled the pool by the time the send returns. If
    // the security is still absent, page and m_security stay as they are.
    sendId(FILLER_ALL_QUOTEFORGE, first);
    if (DVSecurity* security = m_pool->GetSecurity(first)) {
        m_security = security;
        m_tspPage->SetSecurity(security);
    }
}

void DVQuoteforge_Frame::SetServerTime(int minute)
{
    if (m_logPage)
        m_logPage->SetServerTime(minute);
}

void DVQuoteforge_Frame::SetKEditDisabled(bool disabled)
{
    for (QAction* action : {m_jpDate, m_editK, m_recoverK, m_recoverAK})
        action->setDisabled(disabled);
}

void DVQuoteforge_Frame::SetTEditDisabled(bool disabled)
{
    for (QAction* action : {m_mfPrice, m_mfQua, m_recoverT, m_recoverAT})
        action->setDisabled(disabled);
    // Apply and Abandon need the minute view and a drawing mode as well. With disabled false and
    // chart mode 0 the four edit actions open while these two stay shut.
    const bool following = m_tspPage && m_tspPage->ChartMode() != 0;
    m_applyEd->setDisabled(disabled || !following);
    m_abandonMF->setDisabled(disabled || !following);
}

// While the user draws, just Apply and Abandon stay open, so neither a second drawing mode nor a
// recovery can start from the menu over a half-drawn curve.
void DVQuoteforge_Frame::BeginFollowActions()
{
    for (QAction* action : {m_mfPrice, m_mfQua, m_recoverT, m_recoverAT})
        action->setEnabled(false);
    m_applyEd->setEnabled(true);
    m_abandonMF->setEnabled(true);
}

void DVQuoteforge_Frame::EndFollowActions()
{
    for (QAction* action : {m_mfPrice, m_mfQua, m_recoverT, m_recoverAT})
        action->setEnabled(true);
    m_applyEd->setEnabled(false);
    m_abandonMF->setEnabled(false);
}

// Mode 0 opens the K edits and mode 1 the T edits; any other mode would shut both groups.
void DVQuoteforge_Frame::TSPModeChanged_SLOT(DVTSPPage::TSPMode mode)
{
    SetKEditDisabled(mode != 0);
    SetTEditDisabled(mode != 1);
}

void DVQuoteforge_Frame::SetStartTime_SLOT()
{
    if (!m_startTimeDialog)
        m_startTimeDialog = new VSStartTimeInputDiag(this);
    m_startTimeDialog->exec();
    // Exit code 1 is the cancelled dialog: the earlier start time stays and no message appears.
    if (m_startTimeDialog->ExitCode() == 1)
        return;
    if (SetStartTime(m_startTimeDialog->StartTime()))
        return;
    QuoteforgeBoxes::Critical(this, tr("Start time wrong"), tr("Start time should be in 9:30-11:30 or 13:00-15:00!"));
}

bool DVQuoteforge_Frame::SetStartTime(int minute)
{
    // Zero and negative minutes are refused before the cast, which would make -1 a huge unsigned
    // value. A time between the sessions, such as 12:00, is refused too, and m_startTime then
    // keeps its old value.
    if (minute <= 0 ||
        !(IsStockMorningMinute(static_cast<unsigned>(minute)) || IsStockAfternoonMinute(static_cast<unsigned>(minute))))
        return false;
    m_startTime = minute;
    return true;
}

void DVQuoteforge_Frame::StartServer_SLOT()
{
    m_logPage->SetServerTime(m_startTime);
    // Posted ahead of VS_SERVER_START so that the start time is queued before the start that uses
    // it.
    post(VS_SET_STARTTIME, m_startTime, nullptr);
    post(VS_SERVER_START, 0, nullptr);
    m_stopServer->setEnabled(true);
    m_startServer->setEnabled(false);
    m_setSTime->setEnabled(false);
    // Both edit menus close while the server runs, so the data it serves is not edited from them;
    // StopServer_SLOT opens them again.
    m_tEditMenu->setEnabled(false);
    m_kEditMenu->setEnabled(false);
    m_running = true;
    ShowPage(1);
}

void DVQuoteforge_Frame::StopServer_SLOT()
{
    // Sent, where the start is posted: Quit_SLOT and closeEvent go on to end the program right
    // after this returns.
    send(VS_SERVER_STOP, 0, nullptr);
    m_running = false;
    m_stopServer->setEnabled(false);
    m_startServer->setEnabled(true);
    m_setSTime->setEnabled(true);
    m_tEditMenu->setEnabled(true);
    m_kEditMenu->setEnabled(true);
    ShowPage(0);
}

// Swaps the two pages in the layout; page 0 is the chart and any other number the log. The early
// return matters because for an equal number the outgoing and incoming widget would be the same.
void DVQuoteforge_Frame::ShowPage(int page)
{
    if (page == m_shownPage)
        return;
    QWidget* out = m_shownPage == 0 ? static_cast<QWidget*>(m_tspPage) : m_logPage;
    QWidget* in = page == 0 ? static_cast<QWidget*>(m_tspPage) : m_logPage;
    m_layout->removeWidget(out);
    out->hide();
    // Added first: a change of parent hides a widget.
    m_layout->addWidget(in);
    in->show();
    in->setFocus();
    m_shownPage = page;
}

void DVQuoteforge_Frame::Quit_SLOT()
{
    // The action is null until CreateActions has run, so quitting before the window is built is
    // covered. StopServer_SLOT disables it, so a close event that follows a quit sends no second
    // stop.
    if (m_stopServer && m_stopServer->isEnabled())
        StopServer_SLOT();
    QCoreApplication::quit();
}

void DVQuoteforge_Frame::closeEvent(QCloseEvent* event)
{
    if (m_stopServer && m_stopServer->isEnabled())
        StopServer_SLOT();
    event->accept();
}

void DVQuoteforge_Frame::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    // The size test sorts out keys without text, such as F3 and F4, and leaves them to the tests
    // further down.
    const bool digit = text.size() == 1 && text >= QLatin1String("0") && text <= QLatin1String("9");
    const bool letter = text.size() == 1 && ((text >= QLatin1String("a") && text <= QLatin1String("z")) ||
                                             (text >= QLatin1String("A") && text <= QLatin1String("Z")));
    if (m_kbGhost && (digit || letter)) {
        AlignWidgetBottomRight(this, m_kbGhost, true);
        // The key that opened the popup becomes its first input character, so the user need not
        // type it again.
        m_kbGhost->SetInputText(text.toStdString());
        // Focus before show: the popup's show hands the focus on to its list,
        // where Enter takes the current row; a focus given after took it back.
        m_kbGhost->setFocus();
        m_kbGhost->setFocusPolicy(Qt::StrongFocus);
        m_kbGhost->setWindowModality(Qt::ApplicationModal);
        m_kbGhost->show();
        return;
    }
    if (event->key() == Qt::Key_F3) {
        SecuritySelected_SLOT(SecurityID_t(SH, "999999"));
        return;
    }
    if (event->key() == Qt::Key_F4) {
        SecuritySelected_SLOT(SecurityID_t(SZ, "399001"));
        return;
    }
    // A key that came up from the page was the page's already.
    QWidget* focus = QApplication::focusWidget();
    if (m_tspPage && m_tspPage->isVisible() && focus != m_tspPage && !m_tspPage->isAncestorOf(focus)) {
        QApplication::sendEvent(m_tspPage, event);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void DVQuoteforge_Frame::SecuritySelected_SLOT(SecurityID_s id)
{
    // Choosing the security already shown sends nothing and leaves its page untouched.
    if (m_security && m_security->GetSecurityID() == id)
        return;
    // The drawn points belong to the security on show; a change now would let Apply write them to
    // another one. The user must apply or abandon first.
    if (m_tspPage->ChartMode() != 0) {
        QuoteforgeBoxes::Critical(this, tr("Still in edit mode"), tr("Still in edit mode!"));
        return;
    }
    // A security already in the pool gets the refill message, a new one the full load. The pool is
    // asked again afterwards, and a security that did not arrive leaves the old one on show.
    sendId(m_pool->Contains(id) ? FILLER_REFILLK_QUOTEFORGE : FILLER_ALL_QUOTEFORGE, id);
    if (DVSecurity* security = m_pool->GetSecurity(id)) {
        m_security = security;
        m_tspPage->SetSecurity(security);
    }
}

// Steps to the neighbour in the market's table and wraps at both ends. In a table of 5, a step
// back from position 0 gives 4 and a step forward from 4 gives 0. A security not in the table
// leaves the selection alone.
void DVQuoteforge_Frame::SecurityChange_SLOT(DVTSPPage::SecurityShowChange change)
{
    if (!m_security || !m_holder)
        return;
    const SecurityID_t shown = m_security->GetSecurityID();
    const bool shanghai = shown.market == SH;
    // Held by reference, so it may be read only until the matching unlock below.
    const std::vector<GeneralInfo>& table =
        shanghai ? m_holder->LockTableA(__FILE__, __LINE__) : m_holder->LockTableB(__FILE__, __LINE__);
    bool found = false;
    SecurityID_t next;
    const auto at = std::find_if(table.begin(), table.end(), [&](const GeneralInfo& info) {
        return info.code == shown.code && static_cast<int>(info.market) == shown.market;
    });
    if (at != table.end()) {
        std::size_t position = static_cast<std::size_t>(at - table.begin());
        if (change == 0)
            position = position == 0 ? table.size() - 1 : position - 1;
        else
            position = position + 1 >= table.size() ? 0 : position + 1;
        // Copied out under the lock, because the selection is made after the unlock.
        // SecuritySelected_SLOT sends to the loop and may open a message box, neither of which
        // should happen with the table locked.
        next = SecurityID_t(static_cast<int>(table[position].market), table[position].code);
        found = true;
    }
    if (shanghai)
        m_holder->UnlockTableA(__FILE__, __LINE__);
    else
        m_holder->UnlockTableB(__FILE__, __LINE__);
    if (found)
        SecuritySelected_SLOT(next);
}

void DVQuoteforge_Frame::JumpToDate_SLOT()
{
    if (!m_security)
        return;
    if (!m_jumpDateDialog)
        m_jumpDateDialog = new DVKJumpDateDiag(this);
    m_jumpDateDialog->exec();
    if (m_jumpDateDialog->ExitCode() == 1)
        return;
    const int date = m_jumpDateDialog->Date();
    if (m_security->IsDateInKRange(date)) {
        m_tspPage->JumpToDay(static_cast<unsigned long>(date));
    } else {
        // Both stay 0 unless the security reports a range, and a 0 in either selects the "no K
        // data" message. Otherwise the range is shown with the oldest day first.
        int newest = 0;
        int oldest = 0;
        m_security->GetKDateRange(newest, oldest);
        if (newest != 0 && oldest != 0)
            QuoteforgeBoxes::Critical(this, tr("Day not in scope"),
                                      tr("Date should be in ") + QString::number(oldest) + QStringLiteral("--") +
                                          QString::number(newest));
        else
            QuoteforgeBoxes::Critical(this, tr("Day not in scope"), tr("Stock has no K data!"));
    }
    // The dialog is kept for the next call, so the used date is wiped; a cancelled one returns
    // earlier and keeps its input.
    m_jumpDateDialog->ClearDate();
}

void DVQuoteforge_Frame::EditK_SLOT()
{
    EditDayBar(m_tspPage->CursorDay());
    m_tspPage->RepaintAll();
}

void DVQuoteforge_Frame::SelectDay_SLOT(unsigned long date)
{
    EditDayBar(date);
}

// Shared by the menu and the day selected in the chart: it refuses unsuitable days, lets the user
// edit the bar, changes it in the security at once and then tells the loop to apply and save it.
// Date 0 stands for no selected day.
void DVQuoteforge_Frame::EditDayBar(unsigned long date)
{
    if (date == 0) {
        QuoteforgeBoxes::Critical(this, tr("Select K data first"), tr("Select K data first!"));
        return;
    }
    if (!m_security)
        return;
    const int day = static_cast<int>(date);
    // The newest bar follows from the minute data, so an edit by hand would not hold; it is
    // changed through the T edits instead.
    if (m_security->IsNewestDate(day)) {
        QuoteforgeBoxes::Show(this, QMessageBox::Information, tr("Can not edit last K"),
                              tr("Last K data decided by tsp data!"), QMessageBox::Yes);
        return;
    }
    DayData_t bar;
    DayData_t older;
    if (!m_security->GetDayBarPair(day, bar, older))
        return;
    const int decimals = priceDecimalsOfKind(m_security->GetKind());
    if (!m_kEditDialog) {
        m_kEditDialog = new DVKEditDialog(bar, older, decimals, this);
    } else {
        // The dialog is reused, so both bars and the decimals must be set anew, or it would show
        // those of the previous edit.
        m_kEditDialog->SetBars(bar, older);
        m_kEditDialog->SetDecimals(decimals);
    }
    m_kEditDialog->exec();
    if (!m_kEditDialog->IsConfirmed())
        return;
    DayData_t edited = m_kEditDialog->GetBar();
    // The day files keep hundredths: what is served now is what a restart serves.
    for (double* price : {&edited.open, &edited.high, &edited.low, &edited.close})
        *price = std::round(*price * 100) / 100;
    // Replaced and committed here first, so the window's own data has the new bar before the loop
    // hears of it.
    m_security->ReplaceDayBar(day, edited);
    m_security->CommitKData();
    update();
    const SecurityID_t id = m_security->GetSecurityID();
    KEditMap* edits = KEditMapPool().Acquire();
    // A pooled map may still hold entries of its last use, which would be applied again to other
    // securities or days.
    edits->clear();
    (*edits)[id][static_cast<unsigned>(day)] = edited;
    // Apply goes before save so that the save finds the edited bar; after this line the map
    // belongs to the loop.
    send(FILLER_APPLY_EDK, 0, edits);
    sendId(FILLER_SAVE_EDK, id);
}

void DVQuoteforge_Frame::SendRecoverK()
{
    if (m_security)
        sendId(FILLER_RECOVER_EDK, m_security->GetSecurityID());
}

void DVQuoteforge_Frame::SendRecoverTSP()
{
    if (m_security)
        sendId(FILLER_RECOVER_EDTSP, m_security->GetSecurityID());
}

void DVQuoteforge_Frame::RecoverK_SLOT()
{
    SendRecoverK();
    m_tspPage->RepaintAll();
}

void DVQuoteforge_Frame::RecoverAllK_SLOT()
{
    // Carries no id and no payload, unlike SendRecoverK: it concerns the edits of all securities,
    // and so needs none selected.
    send(FILLER_RECOVERALL_EDK, 0, nullptr);
    m_tspPage->RepaintAll();
}

void DVQuoteforge_Frame::RecoverT_SLOT()
{
    if (!m_security)
        return;
    SendRecoverTSP();
    m_tspPage->RepaintAll();
}

void DVQuoteforge_Frame::RecoverAllT_SLOT()
{
    send(FILLER_RECOVERALL_EDTSP, 0, nullptr);
    m_tspPage->RepaintAll();
}

void DVQuoteforge_Frame::MouseFollowPrice_SLOT()
{
    // Mode 1 goes with drawn prices and mode 2 with drawn volumes, which ApplyEDTSP_SLOT later
    // reads from point lists 1 and 2.
    m_tspPage->SetChartMode(1);
    BeginFollowActions();
}

void DVQuoteforge_Frame::MouseFollowQua_SLOT()
{
    m_tspPage->SetChartMode(2);
    BeginFollowActions();
}

void DVQuoteforge_Frame::StopMouseFollow_SLOT()
{
    // Emptied here so that a later drawing does not start with, or apply, the points of this one.
    m_tspPage->ClearPointLists();
    m_tspPage->SetChartMode(0);
    EndFollowActions();
}

// Builds a full day of 240 minute points from what was drawn, filling the other quantity from the
// stored data, and works out the running average price. The points are applied and saved through
// the loop, then the drawing mode ends.
void DVQuoteforge_Frame::ApplyEDTSP_SLOT()
{
    const std::list<double> drawnPrices = m_tspPage->GetPointList1();
    const std::list<unsigned> drawnVolumes = m_tspPage->GetPointList2();
    // With nothing drawn the drawing mode stays on, so the user can still draw or abandon.
    if ((drawnPrices.empty() && drawnVolumes.empty()) || !m_security)
        return;
    std::vector<double> prices(drawnPrices.begin(), drawnPrices.end());
    std::vector<uint32_t> volumes(drawnVolumes.begin(), drawnVolumes.end());
    RTData_t rt;
    m_security->GetRTData(rt);
    std::vector<TSPData_t> stored;
    m_security->GetTSPDataVector(stored);
    // Drawing just volumes keeps the stored prices, and the other way round below.
    if (prices.empty())
        for (const TSPData_t& point : stored)
            prices.push_back(point.price);
    if (volumes.empty())
        for (const TSPData_t& point : stored)
            volumes.push_back(static_cast<uint32_t>(point.volume));
    const double prevClose = rt.block.stock.prevClose;
    // A short curve is held at its last price: with 100 prices, points 100 to 239 repeat number
    // 99. With no price at all the day lies flat at the previous close. Missing volumes become 0,
    // so the filled minutes do not move the average.
    if (prices.size() < DAY_POINTS)
        prices.resize(DAY_POINTS, prices.empty() ? prevClose : prices.back());
    if (volumes.size() < DAY_POINTS)
        volumes.resize(DAY_POINTS, 0);

    std::list<TSPData_t> points;
    // 64 bits: a day's volume overflows 32.
    uint64_t cumulative = 0;
    double average = prices[0];
    for (int i = 0; i < DAY_POINTS; ++i) {
        const double price = prices[static_cast<std::size_t>(i)];
        const uint32_t volume = volumes[static_cast<std::size_t>(i)];
        // Until something has traded the divisor is 0, so the average stands at the previous
        // close. After that it is weighted by volume: 100 at 10.00, then 300 at 10.40, give (1000
        // + 3120) / 400 = 10.30. The first traded minute replaces the previous close entirely, as
        // its old weight is 0.
        if (cumulative + volume == 0)
            average = prevClose;
        else
            average = (static_cast<double>(cumulative) * average + static_cast<double>(volume) * price) /
                      static_cast<double>(cumulative + volume);
        cumulative += volume;
        TSPData_t point;
        point.price = price;
        point.average = average;
        point.volume = static_cast<int32_t>(volume);
        points.push_back(point);
    }
    const SecurityID_t id = m_security->GetSecurityID();
    TSPEditMap* edits = TSPEditMapPool().Acquire();
    // Cleared for the same reason as the map in EditDayBar; the point list is then moved in, so
    // points is not to be used afterwards.
    edits->clear();
    (*edits)[id] = std::move(points);
    send(FILLER_APPLY_EDTSP, 0, edits);
    sendId(FILLER_SAVE_TSP, id);
    // Comes after the messages and works on the page's lists, not on the copies taken at the top.
    // Chart mode 0 also lets SecuritySelected_SLOT change the security again.
    StopMouseFollow_SLOT();
    m_tspPage->RepaintAll();
}

void DVQuoteforge_Frame::AllNotify_SLOT()
{
    // A notification may arrive before Initial_SLOT has made the page, or find it already deleted
    // and set to null.
    if (m_tspPage)
        m_tspPage->RepaintAll();
}
