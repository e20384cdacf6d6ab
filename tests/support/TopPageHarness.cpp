/*
 * Puts both top pages into one parent window, registers the test's holders and loop in
 * g_GlobalConfig, and turns messages recorded by the loop into page calls. A message goes from the
 * loop's observer through QueueCall to relayMessage, so the page slot runs in a later turn of the
 * event loop; a test has to let events run, as Flush does, before it checks the outcome. The
 * registrations are process-wide: a second harness alive at the same time would replace them, and
 * the destructor of either would clear them for both.
 */
#include "TopPageHarness.h"

#include <QCoreApplication>
#include <QStackedLayout>
#include <QWidget>

#include "DVKBGhost.h"
#include "DVTopPageFutures.h"
#include "DVTopPageStock.h"
#include "DVTradeTimeHolder.h"
#include "MessageCodes.h"
#include "QueuedCall.h"
#include "RecordingLoop.h"
#include "ViewFixturePool.h"

TopPageHarness::Parts TopPageHarness::FixtureParts(ViewFixturePool& fixture)
{
    Parts parts;
    parts.pool = &fixture.Pool();
    parts.stocks = &fixture.Stocks();
    parts.futures = &fixture.Futures();
    return parts;
}

// g_GlobalConfig is filled before the first page is constructed, so page code that reads it while
// being built finds the holders and the loop.
TopPageHarness::TopPageHarness(const Parts& parts)
{
    // A loop passed in stays the caller's and is neither started nor stopped here. m_ownLoop is
    // set only for the harness's own loop, and the destructor uses it to tell the two apart.
    if (parts.loop) {
        m_loop = parts.loop;
    } else {
        m_ownLoop = std::make_unique<RecordingLoop>();
        m_ownLoop->Start();
        m_loop = m_ownLoop.get();
    }
    // relayMessage picks the page for this code from the identifier's market, so the loop has to
    // hold on to the SecurityID_t.
    m_loop->KeepPayload<SecurityID_t>(DVGUIMLOOP_SET_SHOWPAGE);
    g_GlobalConfig.SetMMLoop(m_loop);
    g_GlobalConfig.SetSecurityPool(parts.pool);
    g_GlobalConfig.SetGeneralInfoHolder(parts.stocks);
    g_GlobalConfig.SetFutuGenInfoHolder(parts.futures);
    g_GlobalConfig.SetRelationHolder(parts.relation);
    g_GlobalConfig.SetAppDir(parts.appDir);
    // A holder registered earlier is left in place. A non-null m_times later tells the destructor
    // that this registration is the harness's to remove.
    if (!g_GlobalConfig.GetTradeTimeHolder()) {
        m_times = std::make_unique<DVTradeTimeHolder>();
        g_GlobalConfig.SetTradeTimeHolder(m_times.get());
    }

    m_window = std::make_unique<QWidget>();
    m_window->resize(1024, 700);
    m_stack = new QStackedLayout(m_window.get());
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_stock = new DVTopPageStock(m_window.get());
    m_stock->CreateQuoteListPage();
    if (parts.bondPage)
        m_stock->CreateBondPage();
    m_stock->CreateTSPPage();
    m_stock->CreateF10Page();
    m_stock->CreateDetailPages();
    m_ghosts[0] = new DVKBGhost(parts.appDir, parts.stocks, m_window.get());
    m_stock->SetKBGhost(m_ghosts[0]);
    m_stock->BuildLayout();

    m_futures = new DVTopPageFutures(m_window.get());
    m_futures->CreateQuoteListPage();
    m_futures->CreateTSPPage();
    m_futures->CreateF10Page();
    m_futures->CreateDetailPages();
    m_ghosts[1] = new DVKBGhost(parts.appDir, parts.futures, m_window.get());
    m_futures->SetKBGhost(m_ghosts[1]);
    m_futures->BuildLayout();

    // The first widget added to a QStackedLayout becomes the current one, so the window starts on
    // side 0.
    m_stack->addWidget(m_stock);
    m_stack->addWidget(m_futures);
    if (parts.showQuoteList) {
        m_stock->ShowQuoteList();
        m_futures->ShowQuoteList();
    }

    QWidget* window = m_window.get();
    // The message is only a reference, so its values are copied out here for the call that runs
    // later. Both payload types are asked for whatever the code; relayMessage uses id just for
    // DVGUIMLOOP_SET_SHOWPAGE and ids just for the two block list codes.
    m_loop->SetObserver([this, window](const RecordedMessage& message) {
        const SecurityID_t id = PayloadOf<SecurityID_t>(message);
        const std::list<SecurityID_t> ids = PayloadOf<std::list<SecurityID_t>>(message);
        const int code = message.code;
        const int value = message.value;
        QueueCall(window, [this, code, value, id, ids] { relayMessage(code, value, id, ids); });
    });
}

TopPageHarness::~TopPageHarness()
{
    // The observer goes first, so that no further relay capturing this harness is queued while it
    // is being taken down.
    m_loop->SetObserver(nullptr);
    if (m_ownLoop)
        m_ownLoop->Stop();
    // Queued relays die with the pages they were meant for.
    m_window.reset();
    // Cleared only after the window is gone, so page code that runs during destruction still finds
    // its holders.
    g_GlobalConfig.SetMMLoop(nullptr);
    g_GlobalConfig.SetSecurityPool(nullptr);
    g_GlobalConfig.SetGeneralInfoHolder(nullptr);
    g_GlobalConfig.SetFutuGenInfoHolder(nullptr);
    g_GlobalConfig.SetRelationHolder(nullptr);
    // m_times is freed after this body ends, so its pointer has to leave g_GlobalConfig before
    // that.
    if (m_times)
        g_GlobalConfig.SetTradeTimeHolder(nullptr);
}

// Side 0 is the stock page and any other value the futures page, as in Ghost. The casts give both
// branches of the conditional one common type.
DVTopPageBase& TopPageHarness::Page(int side)
{
    return side == 0 ? static_cast<DVTopPageBase&>(*m_stock) : static_cast<DVTopPageBase&>(*m_futures);
}

void TopPageHarness::ShowSide(int side)
{
    m_stack->setCurrentWidget(&Page(side));
}

// The page is the context object of the queued call, so Qt drops the call if the page is destroyed
// first. Even on the GUI thread the slot does not run before events are processed.
void TopPageHarness::Relay(int side, void (DVTopPageBase::*slot)())
{
    DVTopPageBase* page = &Page(side);
    QMetaObject::invokeMethod(page, [page, slot] { (page->*slot)(); }, Qt::QueuedConnection);
}

void TopPageHarness::RelayRT(int side)
{
    if (side == 0) {
        DVTopPageStock* page = m_stock;
        QMetaObject::invokeMethod(page, [page] { page->RTNotify_SLOT(); }, Qt::QueuedConnection);
    } else {
        DVTopPageFutures* page = m_futures;
        QMetaObject::invokeMethod(page, [page] { page->RTNotify_SLOT(); }, Qt::QueuedConnection);
    }
}

// The closure holds its own copy of the list, so the caller may change or destroy ids straight
// after the call.
void TopPageHarness::RelayBlockList(int side, const std::list<SecurityID_t>& ids)
{
    DVTopPageBase* page = &Page(side);
    QMetaObject::invokeMethod(page, [page, ids] { page->SetBlockList(ids); }, Qt::QueuedConnection);
}

// A delivered call can post further events, such as layout requests and repaints, and the later
// passes pick these up. It does not wait for anything: a call queued after it returns needs
// another Flush.
void TopPageHarness::Flush()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// What the GUI loop and the window make of a message: the side is the
// family's (futures codes) or the identifier's market.
void TopPageHarness::relayMessage(int code, int value, const SecurityID_t& id, const std::list<SecurityID_t>& ids)
{
    switch (code) {
    case FILLER_RT_NOTIFY: m_stock->RTNotify_SLOT(); break;
    case FUR_FILLER_RT_NOTIFY: m_futures->RTNotify_SLOT(); break;
    case FILLER_K_NOTIFY: m_stock->KNotify_SLOT(); break;
    case FUR_FILLER_K_NOTIFY: m_futures->KNotify_SLOT(); break;
    case FILLER_TSPPACKAGE_NOTIFY: m_stock->TSPNotify_SLOT(); break;
    case FUR_FILLER_TSP_NOTIFY: m_futures->TSPNotify_SLOT(); break;
    case FILLER_HISTSP_NOTIFY: m_stock->FreshHisTSP_SLOT(); break;
    case FUR_FILLER_HISTSP_NOTIFY: m_futures->FreshHisTSP_SLOT(); break;
    case FILLER_TDP_NOTIFY: m_stock->TDPNotify_SLOT(); break;
    case FUR_FILLER_TDP_NOTIFY: m_futures->TDPNotify_SLOT(); break;
    case FILLER_F10_LIST_NOTIFY: m_stock->F10ListNotify_SLOT(); break;
    case FUR_FILLER_F10_NOTIFY: m_futures->F10ListNotify_SLOT(); break;
    case FILLER_F10_ITEM_NOTIFY: m_stock->F10ItemNotify_SLOT(); break;
    case BLOCK_CUR_LIST: m_stock->SetBlockList(ids); break;
    case BLOCK_CUR_LIST_FUR: m_futures->SetBlockList(ids); break;
    // The market alone decides the side here: 2 or less goes to the stock page, 3 or more to the
    // futures page.
    case DVGUIMLOOP_SET_SHOWPAGE: Page(id.market > 2 ? 1 : 0).ShowPage(value, id); break;
    default: break;
    }
}

// Tests isHidden rather than isVisible, because children of a window that was never shown, or of
// the page behind in the stack, are not visible though nobody hid them. Grandchildren are not
// listed.
std::vector<QWidget*> TopPageHarness::VisibleChildren(int side)
{
    std::vector<QWidget*> shown;
    for (QWidget* child : Page(side).findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!child->isHidden())
            shown.push_back(child);
    return shown;
}

CurrentSecurity TopPageHarness::Recorded(int side) const
{
    CurrentSecurity current;
    g_GlobalConfig.GetCurSecurityValues(side, current);
    return current;
}
