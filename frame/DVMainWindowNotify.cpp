// The loops' notifications (emitters on the GUI loop's thread) and the slots
// that handle them on the GUI thread: lost connections, page requests from
// other programs, web and log pages, user blocks, advice, sounds and notices.

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "DVChatWindowIF.h"
#include "DVADLog.h"
#include "DVKBGhost.h"
#include "DVMainWindow.h"
#include "DVReconnectDia.h"
#include "DVReconnectPSDialog.h"
#include "DVStatusBar.h"
#include "DVTopPageFutures.h"
#include "DVTopPageStock.h"
#include "DVTopTab.h"
#include "ELThread.h"
#include "GUIFunction.h"
#include "GUILoopRequests.h"
#include "InstanceMessages.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "QueuedCall.h"
#include "TabAnchorButton.h"

namespace {

constexpr std::string_view LogTag = "DVMainWindow";

QString mainWindowQStr(const std::wstring& text) { return QString::fromStdWString(text); }

} // namespace

void DVMainWindow::EmitConnectionError(int market) { emit ConnectionError_SIGNAL(market); }

void DVMainWindow::EmitDataFormatError() { emit DataFormatError_SIGNAL(); }

void DVMainWindow::CloseProgram()
{
    // The exit runs later, on the GUI thread. It goes through the "Exit" action when
    // TerminalAction finds one, and ProgramExit_SLOT is called directly only when there is none.
    QueueCall(this, [this] {
        if (QAction* exitAction = TerminalAction(QStringLiteral("Exit")))
            exitAction->trigger();
        else
            ProgramExit_SLOT();
    });
}

void DVMainWindow::SetCurrentBlockList(const std::list<SecurityID_t>& ids, int market)
{
    // Market 0 picks the stock page and 1 the futures page; any other number gives null and the
    // list is dropped. The casts give the branches of the conditional one common pointer type.
    DVTopPageBase* page = market == 0 ? static_cast<DVTopPageBase*>(m_stock)
                          : market == 1 ? static_cast<DVTopPageBase*>(m_futures)
                                        : nullptr;
    if (page == nullptr)
        return;
    // The page is touched on the GUI thread only, with a copy of the list.
    QueueCall(page, [page, ids] { page->SetBlockList(ids); });
}

void DVMainWindow::RTNotify(const std::list<SecurityID_t>&, int market)
{
    // Any market other than 0 counts as futures here, as in the other notifications below. The ids
    // are not passed on: the signal says only that something changed, so a slot has to find out
    // for itself what did.
    if (market == 0)
        emit RTNotify_SIGNAL();
    else
        emit RTNotify_FUR_SIGNAL();
    // Loaded once into a local, so the test and the call use the same pointer even if it is
    // changed between them.
    if (DVStatusBar* bar = m_statusBar.load())
        bar->EmitNeedFresh();
}

void DVMainWindow::F10ListNotify(const SecurityID_t&, int market)
{
    if (market == 0)
        emit F10ListNotify_SIGNAL();
    else
        emit F10ListNotify_FUR_SIGNAL();
}

void DVMainWindow::F10ItemNotify(const F10ItemRequest&) { emit F10ItemNotify_SIGNAL(); }

void DVMainWindow::KNotify(const SecurityID_t&, int market)
{
    if (market == 0)
        emit KNotify_SIGNAL();
    else
        emit KNotify_FUR_SIGNAL();
}

void DVMainWindow::TSPNotify(const SecurityID_t&, int market)
{
    if (market == 0)
        emit TSPNotify_SIGNAL();
    else
        emit TSPNotify_FUR_SIGNAL();
}

void DVMainWindow::FreshHisTSP(const SecurityID_t&, int market)
{
    if (market == 0)
        emit FreshHisTSP_SIGNAL();
    else
        emit FreshHisTSP_FUR_SIGNAL();
}

void DVMainWindow::TDPNotify(const SecurityID_t&, int market)
{
    if (market == 0)
        emit TDPNotify_SIGNAL();
    else
        emit TDPNotify_FUR_SIGNAL();
}

// Maps a security to the page that shows it: SZ and SH go to the stock page, every other market to
// the futures page. An id with NOMARKET or an empty code has no page, so callers must be ready for
// null.
DVTopPageBase* DVMainWindow::pageOf(const SecurityID_t& id) const
{
    if (id.market == NOMARKET || id.code.empty())
        return nullptr;
    if (id.market == SZ || id.market == SH)
        return m_stock;
    return m_futures;
}

void DVMainWindow::SetShowPage(int pageKind, const SecurityID_t& id)
{
    DVTopPageBase* page = pageOf(id);
    if (page == nullptr)
        return;
    // The tab is asked for before the content, and the page itself is only touched in the queued
    // call, which holds its own copy of the id.
    emit ChangeTabWidget_SIGNAL(page);
    QueueCall(page, [page, pageKind, id] { page->ShowPage(pageKind, id); });
}

void DVMainWindow::SetHisTSP(int date, const SecurityID_t& id)
{
    DVTopPageBase* page = pageOf(id);
    if (page == nullptr)
        return;
    emit ChangeTabWidget_SIGNAL(page);
    // Going through unsigned first keeps a negative date from being sign-extended where unsigned
    // long has 64 bits: -1 becomes 4294967295, not 18446744073709551615. A date such as 20240105
    // passes unchanged.
    const auto day = static_cast<unsigned long>(static_cast<unsigned>(date));
    QueueCall(page, [page, day, id] { page->ShowHisK(day, id); });
}

void DVMainWindow::ChangeTabWidget_SLOT(QWidget* page)
{
    // There may be no tab widget to change; the request is then dropped.
    if (m_tabs == nullptr)
        return;
    // A terminal page the user closed comes back as a tab.
    if (page == m_stock)
        ensureTab(page, tr("Stock"));
    else if (page == m_futures)
        ensureTab(page, tr("Futures"));
    // setCurrentWidget works only on a widget that is already a tab, which is why ensureTab has to
    // come first.
    m_tabs->setCurrentWidget(page);
}

void DVMainWindow::Notice(const std::wstring& text)
{
    // Converted before queueing, because the caller's reference may be gone by the time the queued
    // call runs.
    const QString message = mainWindowQStr(text);
    QueueCall(this, [this, message] {
        // The tray icon is tested inside the queued call, so it is read on the GUI thread at the
        // moment of use. The message asks to stay for 5000 ms, that is 5 seconds.
        if (m_tray != nullptr)
            m_tray->showMessage(m_noticeTitle, message, QSystemTrayIcon::Information, 5000);
    });
}

// The signals that carry texts are emitted on the GUI thread: the texts are
// made here and handed over whole (QueueCall), so this loop's thread never
// drops a reference the GUI thread's slot still reads. Emitted here, Qt's
// queued copies are made and freed inside QtCore, out of ThreadSanitizer's
// sight, and the last free on this thread read as a race.
void DVMainWindow::NewWebPage(const std::wstring& address)
{
    QueueCall(this, [this, url = mainWindowQStr(address)] { emit NewWebPage_SIGNAL(url); });
}

// Turns a bare file name into a path in the sounds folder, or returns an empty text and puts the
// reason in refusal, which may be null. With appDir "/app", "ding.wav" gives
// "/app/sounds/ding.wav" if that file exists. It uses no member of the window, so it may run on
// the caller's thread.
QString DVMainWindow::SoundPath(const QString& appDir, const QString& name, QString* refusal)
{
    auto refuse = [refusal](const char* why) {
        if (refusal != nullptr)
            *refusal = QLatin1String(why);
        return QString();
    };
    // The name must have no separator, no leading dot and no NUL, and must end in .wav in any
    // letter case: "DING.WAV" passes this test, while "../ding.wav", ".wav" and "ding.mp3" do not.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.startsWith(QLatin1Char('.')) || !name.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive) ||
        name.contains(QChar(0)))
        return refuse("not a bare .wav name");
    const QString folder = appDir + QStringLiteral("/sounds");
    const QString path = folder + QLatin1Char('/') + name;
    // canonicalFilePath resolves symbolic links and returns an empty text for a path that does not
    // exist, so the emptiness test below also finds a missing folder or file.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonicalFolder.isEmpty() || canonical.isEmpty())
        return refuse("no such sound file");
    // Catches a link in the folder that leads elsewhere. The added slash matters: without it
    // "/app/sounds2/a.wav" would pass as lying inside "/app/sounds".
    if (!canonical.startsWith(canonicalFolder + QLatin1Char('/')))
        return refuse("outside the sounds folder");
    return path;
}

void DVMainWindow::PlaySound(const std::wstring& fileName)
{
    const QString name = mainWindowQStr(fileName);
    QString refusal;
    // Checked on the calling thread before anything is queued, so a refused name is logged with
    // its reason and never reaches the slot.
    const QString path = SoundPath(QString::fromStdWString(m_appDir), name, &refusal);
    if (path.isEmpty()) {
        ELLOG_WARN("Sound refused (" << refusal.toStdString() << "): " << name.toStdString());
        return;
    }
    QueueCall(this, [this, path] { emit PlaySound_SIGNAL(path); });
}

void DVMainWindow::AppendLog(const AppendLogRequest& record)
{
    // Both texts are converted while the record is still valid; the closure owns the results.
    QueueCall(this, [this, title = mainWindowQStr(record.title), text = mainWindowQStr(record.text)] {
        emit AppendLog_SIGNAL(title, text);
    });
}

void DVMainWindow::ResetSdefBlock(int, const std::wstring&) { emit ResetSdefBlock_SIGNAL(); }

void DVMainWindow::SendAdvice(const AdviceRequest& advice)
{
    QueueCall(this, [this, recipient = mainWindowQStr(advice.recipient), title = mainWindowQStr(advice.title),
                     text = mainWindowQStr(advice.text)] { emit SendAdvice_SIGNAL(recipient, title, text); });
}

void DVMainWindow::EmitKBSelID(unsigned requestId, unsigned x, unsigned y, int kind)
{
    // Only plain numbers travel here, so the signal can be emitted directly, without the queued
    // hand-over the texts need.
    emit KBSelID_SIGNAL(requestId, x, y, kind);
}

void DVMainWindow::ConnectionError_SLOT(int market)
{
    // Clears the flag of the lost market, then asks and reconnects until both markets are up or
    // the user gives up. If only stock is lost, m_stockUp turns false, the loop runs, and
    // ReConnect_SLOT tries stock alone.
    const QString alarm = QString::fromStdWString(m_appDir) + QStringLiteral("/sounds") + QStringLiteral("/alarm.wav");
    if (market == 0)
        m_stockUp = false;
    else if (market == 1)
        m_futuresUp = false;
    // A market number other than 0 and 1 clears no flag, so with both markets up it ends here.
    if (m_stockUp && m_futuresUp)
        return;
    if (isHidden())
        show();
    if (m_reconnectDialog == nullptr)
        m_reconnectDialog = new DVReconnectDia(this);
    else if (m_reconnectDialog->isVisible())
        return;  // one count-down at a time; the running one sees the flag
    // Both flags are read again on each round, because a second loss may be reported while the
    // dialog runs its own event loop.
    while (!m_stockUp || !m_futuresUp) {
        CenterWidget(this, m_reconnectDialog, false);
        m_alarm->Play(alarm, ALARM_LOOPS);
        // Blocks until the dialog ends. Exit code 0 means reconnect; any other code ends the
        // program and leaves the loop.
        const int exitCode = m_dialogs->Run(*m_reconnectDialog);
        m_alarm->Stop();
        if (exitCode != 0) {
            ProgramExit_SLOT();
            break;
        }
        ReConnect_SLOT();
    }
}

// Tries only the markets that are down and stores each answer in its flag. A failed try leaves the
// flag false, which makes the loop in ConnectionError_SLOT ask again.
void DVMainWindow::ReConnect_SLOT()
{
    DVReconnectPSDialog progress(this);
    progress.SetText(tr("Reconnect"), tr("Reconnecting..."));
    CenterWidget(this, &progress, true);
    progress.setWindowModality(Qt::WindowModal);
    progress.show();
    // sendSync waits for the main loop's answer, so the progress dialog has to be shown before
    // this call.
    if (!m_stockUp)
        m_stockUp = sendSync(QUOTE_RECONNECT, 0, nullptr);
    if (!m_futuresUp)
        m_futuresUp = sendSync(FUR_QUOTE_RECONNECT, 0, nullptr);
    progress.hide();
    // The normal title returns only when both markets are up; one market still down keeps the
    // offline title.
    setWindowTitle(m_stockUp && m_futuresUp ? m_normalTitle : m_offlineTitle);
}

void DVMainWindow::DataFormatError_SLOT()
{
    if (isHidden())
        show();
    // The box is modal, so the title changes to offline only after the user has closed it.
    box(MainWindowDialogs::BoxKind::Critical, tr("error"), tr("Data format error, enter offline mode!"));
    setWindowTitle(m_offlineTitle);
}

void DVMainWindow::KBSelID_SLOT(uint requestId, uint x, uint y, int kind)
{
    // Kind 0 is the stock page and 1 the futures page; any other kind has no page, and then no
    // answer is posted.
    DVTopPageBase* page = kind == 0 ? static_cast<DVTopPageBase*>(m_stock)
                          : kind == 1 ? static_cast<DVTopPageBase*>(m_futures)
                                      : nullptr;
    DVKBGhost* ghost = page != nullptr ? page->KBGhost() : nullptr;
    if (ghost == nullptr)
        return;
    // Selection signals are switched off while the ghost serves this request and on again after it
    // closes. The choice is read with Selected() and posted to the main loop instead.
    ghost->SetEmitSelection(false);
    ghost->Reset();
    ghost->setGeometry(static_cast<int>(x), static_cast<int>(y), ghost->width(), ghost->height());
    ghost->setFocus(Qt::ActiveWindowFocusReason);
    ghost->setFocusPolicy(Qt::StrongFocus);
    ghost->setWindowModality(Qt::ApplicationModal);
    m_dialogs->RunQuickSearch(*ghost);
    ghost->SetEmitSelection(true);
    // The payload comes from the pool, and postToMain takes it over; it must not be used after
    // that call. The request id goes back with it so that the answer can be matched.
    SecurityID_t* chosen = PayloadPool<SecurityID_t>().Acquire();
    *chosen = ghost->Selected();
    postToMain(AIMLOOP_EPIF_SET_IDKB, static_cast<int>(requestId), chosen);
}

void DVMainWindow::NewWebPage_SLOT(const QString& url)
{
    // Addresses from other programs are opened only when they are web pages.
    const InstanceMessages::Address address = InstanceMessages::AddressToOpen(url);
    // The log line keeps at most 200 characters of the address, so a very long one cannot flood
    // the log.
    if (!address.url.isValid()) {
        ELLOG_WARN("Web page refused (" << address.refusal.toStdString() << "): " << url.left(200).toStdString());
        return;
    }
    openWebPage(address.url);
}

void DVMainWindow::AppendLog_SLOT(const QString& name, const QString& text)
{
    if (m_tabs == nullptr)
        return;
    // One page is kept per title; value() gives null for a title not seen before, and the page is
    // then made and remembered.
    DVADLog* page = m_logPages.value(name);
    if (page == nullptr) {
        page = new DVADLog(this);
        m_logPages.insert(name, page);
    }
    // The page has no tab when it is new or its tab was closed. Only then is it brought to the
    // front; a record for a page that already has a tab leaves the current tab alone.
    if (m_tabs->indexOf(page) < 0)
        m_tabs->setCurrentIndex(ensureTab(page, name));
    page->Append(text.toStdWString());
    page->Flush();
}

void DVMainWindow::ResetSdefBlock_SLOT()
{
    m_stock->ResetSelfDefBlock();
    m_futures->ResetSelfDefBlock();
}

void DVMainWindow::SendAdvice_SLOT(const QString& recipient, const QString& title, const QString& text)
{
    if (m_chat != nullptr)
        m_chat->publishAdvice(recipient, title, text);
}

void DVMainWindow::PlaySound_SLOT(const QString& path) { m_sounds->Play(path, 1); }

// Takes over the payload: it goes to the main loop, or back to its pool when there is no loop, so
// the caller must not release it.
void DVMainWindow::postToMain(int code, int value, void* payload)
{
    if (m_mainLoop != nullptr) {
        m_mainLoop->PostMessage(code, value, payload);
        return;
    }
    MessageDataPools::GiveBack(payload);
}

// Like postToMain, but returns the main loop's answer. Without a loop the answer is false, which
// ReConnect_SLOT takes as a failed reconnect.
bool DVMainWindow::sendSync(int code, int value, void* payload)
{
    if (m_mainLoop != nullptr)
        return m_mainLoop->SendMessage(code, value, payload);
    MessageDataPools::GiveBack(payload);
    return false;
}
