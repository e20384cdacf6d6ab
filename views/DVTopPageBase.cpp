/*
 * Switches an area between the chart page, the detail pages and list pages, with m_state naming
 * the page shown and m_currentSecurity its security. Requests come from a child page's signal with
 * an identifier, or through ShowPage, which stores the identifier in m_requestedId and emits a
 * signal without one; both end in showChart or showDetail. Those fetch the security first, then
 * hide the old page, and only afterwards set the new state and record the place. Notifications
 * repaint according to m_state, and typed digits or letters open the quick search popup. Child
 * pages must be created before they can be shown.
 */
#include "DVTopPageBase.h"

#include <QHBoxLayout>
#include <QKeyEvent>

#include "DVBlockQuoteBase.h"
#include "DVF10ItemButtons.h"
#include "DVF10Page.h"
#include "DVKBGhost.h"
#include "DVKDetail.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "DVTDPPage.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVTopPageBase";

bool isChartState(int state)
{
    return state == DVTopPageBase::TIME_SHARE || state == DVTopPageBase::K_LINE;
}

// A digit or a Latin letter, compared as texts.
bool opensQuickSearch(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Text order puts "5" between "0" and "9", while a space and "-" sort before "0" and so do not
    // open the popup.
    auto within = [&](const char* low, const char* high) {
        return text >= QLatin1String(low) && text <= QLatin1String(high);
    };
    return within("0", "9") || within("a", "z") || within("A", "Z");
}

} // namespace

DVTopPageBase::DVTopPageBase(QWidget* parent) : QWidget(parent)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 255));
    setPalette(palette);
    setAutoFillBackground(true);
    // Sender and receiver are this same object, so an emit from its own thread runs the slot
    // before returning; ShowHisK relies on that.
    connect(this, &DVTopPageBase::TSPShow_SIGNAL, this, qOverload<>(&DVTopPageBase::TSPShow_SLOT));
    connect(this, &DVTopPageBase::KShow_SIGNAL, this, qOverload<>(&DVTopPageBase::KShow_SLOT));
    connect(this, &DVTopPageBase::HisTSPShow_SIGNAL, this, &DVTopPageBase::HisTSPShow_SLOT);
    connect(this, &DVTopPageBase::F10Show_SIGNAL, this, qOverload<>(&DVTopPageBase::F10Show_SLOT));
    connect(this, &DVTopPageBase::TDPShow_SIGNAL, this, qOverload<>(&DVTopPageBase::TDPShow_SLOT));
    connect(this, &DVTopPageBase::KDShow_SIGNAL, this, qOverload<>(&DVTopPageBase::KDShow_SLOT));
}

DVTopPageBase::~DVTopPageBase() = default;

DVSecurity* DVTopPageBase::CurrentSecurity()
{
    return m_currentSecurity;
}

void DVTopPageBase::CreateTSPPage()
{
    m_tspPage = new DVTSPPage(g_GlobalConfig.GetMMLoop(), g_GlobalConfig.GetSecurityPool(), false, this);
    m_tspPage->hide();
    connect(m_tspPage, &DVTSPPage::ModeChange_SIGNAL, this, &DVTopPageBase::TSPModeChange_SLOT);
    connect(m_tspPage, &DVTSPPage::Escape_SIGNAL, this, &DVTopPageBase::TspEscape_SLOT);
    connect(m_tspPage, &DVTSPPage::F10_SIGNAL, this, qOverload<const SecurityID_s&>(&DVTopPageBase::F10Show_SLOT));
    connect(m_tspPage, &DVTSPPage::TDP_SIGNAL, this, qOverload<const SecurityID_s&>(&DVTopPageBase::TDPShow_SLOT));
    connect(m_tspPage, &DVTSPPage::KD_SIGNAL, this, qOverload<const SecurityID_s&>(&DVTopPageBase::KDShow_SLOT));
    connect(m_tspPage, &DVTSPPage::SecurityChange_SIGNAL, this, &DVTopPageBase::SecurityChange_SLOT);
    m_tspPage->LoadDrawerSel(m_side);
}

void DVTopPageBase::CreateF10Page()
{
    m_f10Page = new DVF10Page(g_GlobalConfig.GetMMLoop(), std::make_unique<DVF10ItemButtons>(), this);
    m_f10Page->hide();
    connect(m_f10Page, &DVF10Page::Escape_SIGNAL, this, &DVTopPageBase::F10Escape_SLOT);
}

void DVTopPageBase::CreateDetailPages()
{
    m_tdpPage = new DVTDPPage(g_GlobalConfig.GetMMLoop(), this);
    m_tdpPage->hide();
    connect(m_tdpPage, &DVTDPPage::Escape_SIGNAL, this, &DVTopPageBase::TDPEscape_SLOT);
    m_kDetail = new DVKDetail(g_GlobalConfig.GetMMLoop(), this);
    m_kDetail->hide();
    connect(m_kDetail, &DVKDetail::Escape_SIGNAL, this, &DVTopPageBase::KDEscape_SLOT);
}

// A null popup is accepted and turns the quick search off, as keyPressEvent checks for it.
void DVTopPageBase::SetKBGhost(DVKBGhost* ghost)
{
    m_kbGhost = ghost;
    if (!ghost)
        return;
    ghost->hide();
    connect(ghost, &DVKBGhost::SecuritySelected_SIGNAL, this, &DVTopPageBase::SecuritySelected_SLOT);
}

DVKBGhost* DVTopPageBase::KBGhost()
{
    return m_kbGhost;
}

// The time-share and K-line states give the same page. Other states, QUOTE_LIST and BOND_CHART
// among them, give null here, so callers that may pass them check the result.
QWidget* DVTopPageBase::PageOfState(int state) const
{
    switch (state) {
    case TIME_SHARE:
    case K_LINE: return m_tspPage;
    case F10: return m_f10Page;
    case TRADE_DETAIL: return m_tdpPage;
    case K_DETAIL: return m_kDetail;
    default: return nullptr;
    }
}

DVSecurity* DVTopPageBase::takeSecurity(const SecurityID_t& id) const
{
    DVSecurityPool* pool = g_GlobalConfig.GetSecurityPool();
    // Market 0 or an empty code marks an identifier that names no security; the pool is not asked
    // for it.
    DVSecurity* security = pool && id.market != 0 && !id.code.empty() ? pool->GetSecurity(id) : nullptr;
    if (!security)
        ELLOG_WARN("No security of " << id << "to show, page " << m_state << " kept");
    return security;
}

bool DVTopPageBase::isCurrent(const SecurityID_t& id) const
{
    return m_currentSecurity && m_currentSecurity->GetSecurityID() == id;
}

// Saves the place for this side; with empty set, or without a current security, a default
// identifier goes with it.
void DVTopPageBase::recordPlace(int place, bool empty)
{
    const SecurityID_t id = empty || !m_currentSecurity ? SecurityID_t() : m_currentSecurity->GetSecurityID();
    g_GlobalConfig.SetCurSecurity(m_side, place, id);
}

void DVTopPageBase::focusPage(QWidget* page)
{
    if (page)
        page->setFocus(Qt::ActiveWindowFocusReason);
}

void DVTopPageBase::focusStatePage()
{
    focusPage(PageOfState(m_state));
}

// Acts on m_state, so it must run before the state changes. Clearing the time-share page makes it
// give up its real-time subscription as well.
void DVTopPageBase::hideCommonPage(bool clearTimeShare)
{
    switch (m_state) {
    case TIME_SHARE:
    case K_LINE:
        if (clearTimeShare)
            m_tspPage->SetSecurity(nullptr);
        m_tspPage->hide();
        break;
    case F10: m_f10Page->hide(); break;
    case TRADE_DETAIL: m_tdpPage->hide(); break;
    case K_DETAIL: m_kDetail->hide(); break;
    default: break;
    }
}

void DVTopPageBase::showChart(const SecurityID_t& id, int mode)
{
    const int state = mode == 1 ? TIME_SHARE : K_LINE;
    if (m_state == state && isCurrent(id))
        return;
    if (!m_tspPage)
        return;
    // Fetched before the old page is hidden, so a failure leaves the screen untouched.
    DVSecurity* security = takeSecurity(id);
    if (!security)
        return;
    if (!isChartState(m_state)) {
        HidePage(false);
        m_currentSecurity = security;
        m_tspPage->SetSecurity(security);
        m_tspPage->show();
    } else {
        m_currentSecurity = security;
        m_tspPage->SetSecurity(security);
    }
    focusPage(m_tspPage);
    // Needs the security set above, since SetMode returns at once without one. Coming from a
    // non-chart state, the signal it emits is ignored by TSPModeChange_SLOT, because m_state still
    // names the old page.
    m_tspPage->SetMode(mode);
    m_state = state;
    recordPlace(state);
}

// Shared by F10, trade detail and K detail. The same state with the same security changes nothing;
// the same state with another security only refills the page.
void DVTopPageBase::showDetail(const SecurityID_t& id, int state, bool clearTimeShare)
{
    if (m_state == state && isCurrent(id))
        return;
    QWidget* page = PageOfState(state);
    if (!page)
        return;
    DVSecurity* security = takeSecurity(id);
    if (!security)
        return;
    m_currentSecurity = security;
    // F10 has its own branch; each other state passed here must have a page derived from
    // DVSecurityWidget, as the cast is unchecked.
    auto give = [&] {
        if (state == F10)
            m_f10Page->SetSecurity(security);
        else
            static_cast<DVSecurityWidget*>(page)->SetSecurity(security);
    };
    if (m_state == state) {
        give();  // another security on the same page: no place recorded
        return;
    }
    // Comes before the state changes, so that m_state still names the page to hide.
    HidePage(clearTimeShare);
    give();
    page->show();
    focusPage(page);
    m_state = state;
    recordPlace(state);
}

void DVTopPageBase::TSPShow_SLOT(const SecurityID_s& id)
{
    showChart(id, 1);
}

void DVTopPageBase::TSPShow_SLOT()
{
    TSPShow_SLOT(m_requestedId);
}

void DVTopPageBase::KShow_SLOT(const SecurityID_s& id)
{
    showChart(id, 0);
}

void DVTopPageBase::KShow_SLOT()
{
    KShow_SLOT(m_requestedId);
}

void DVTopPageBase::HisTSPShow_SLOT(ulong date)
{
    // A past day's time-share view belongs to the K-line chart, so in other states the request is
    // ignored.
    if (m_state == K_LINE && m_tspPage)
        m_tspPage->ShowHisTSP(date);
}

void DVTopPageBase::F10Show_SLOT(const SecurityID_s& id)
{
    showDetail(id, F10, true);
}

void DVTopPageBase::F10Show_SLOT()
{
    F10Show_SLOT(m_requestedId);
}

void DVTopPageBase::TDPShow_SLOT(const SecurityID_s& id)
{
    showDetail(id, TRADE_DETAIL, false);
}

void DVTopPageBase::TDPShow_SLOT()
{
    TDPShow_SLOT(m_requestedId);
}

void DVTopPageBase::KDShow_SLOT(const SecurityID_s& id)
{
    showDetail(id, K_DETAIL, false);
}

void DVTopPageBase::KDShow_SLOT()
{
    KDShow_SLOT(m_requestedId);
}

// Shows a security on the chart page without choosing the chart: the page keeps its mode, and the
// state is read back from it, mode 0 giving K_LINE.
void DVTopPageBase::ShowSecurity(SecurityID_t id)
{
    if (isChartState(m_state) && isCurrent(id))
        return;
    if (!m_tspPage)
        return;
    DVSecurity* security = takeSecurity(id);
    if (!security)
        return;
    if (isChartState(m_state)) {
        m_currentSecurity = security;
        m_tspPage->SetSecurity(security);
        recordPlace(m_state);
        return;
    }
    HidePage(false);
    m_currentSecurity = security;
    m_tspPage->SetSecurity(security);
    m_tspPage->show();
    focusPage(m_tspPage);
    m_state = m_tspPage->Mode() == 0 ? K_LINE : TIME_SHARE;
    recordPlace(m_state);
}

void DVTopPageBase::ShowPage(int kind, const SecurityID_t& id)
{
    // Stored first: the slots without arguments read it when the signals below reach them.
    m_requestedId = id;
    if (id.market == 0 || id.code.empty())
        return;
    switch (kind) {
    case 1: emit TSPShow_SIGNAL(); break;
    case 2: emit KShow_SIGNAL(); break;
    case 3: emit F10Show_SIGNAL(); break;
    case 4: emit TDPShow_SIGNAL(); break;
    case 5: emit KDShow_SIGNAL(); break;
    default: break;
    }
}

void DVTopPageBase::ShowHisK(unsigned long date, const SecurityID_t& id)
{
    m_requestedId = id;
    emit KShow_SIGNAL();
    // The past day belongs to the identifier asked for: when its chart could
    // not be shown, the chart on the screen is of another security.
    if (m_state == K_LINE && isCurrent(id))
        emit HisTSPShow_SIGNAL(date);
}

void DVTopPageBase::TSPModeChange_SLOT(DVTSPPage::TSPMode mode)
{
    // Only the shown time-share page switches; while the page is being
    // shown, the show step sets the state itself.
    if ((mode != 0 && mode != 1) || !isChartState(m_state))
        return;
    m_state = mode == 1 ? TIME_SHARE : K_LINE;
    recordPlace(m_state);
}

void DVTopPageBase::layOutPages(std::initializer_list<QWidget*> pages)
{
    // A later call reuses the layout of the first, and null pages are skipped, so pages created
    // afterwards can still be added.
    auto* box = qobject_cast<QHBoxLayout*>(layout());
    if (!box)
        box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    for (QWidget* page : pages)
        if (page)
            box->addWidget(page);
}

void DVTopPageBase::enterList(DVBlockQuoteBase* list, int blockKind)
{
    list->SetBlock(blockKind, 0, 0);
    showListPage(list);
    m_lastListPage = 0;
}

// Hiding the former page is left to the caller. A list has no single security, so the place is
// recorded with an empty identifier.
void DVTopPageBase::showListPage(DVBlockQuoteBase* list)
{
    list->show();
    focusPage(list);
    m_state = QUOTE_LIST;
    recordPlace(QUOTE_LIST, true);
}

// Ignores an Escape from a page that is no longer the shown one; otherwise the current security
// goes the same way as a choice in the quick search popup.
void DVTopPageBase::escapeTo(int state)
{
    if (m_state != state || !m_currentSecurity)
        return;
    SecuritySelected_SLOT(m_currentSecurity->GetSecurityID());
}

void DVTopPageBase::F10Escape_SLOT()
{
    escapeTo(F10);
}

void DVTopPageBase::TDPEscape_SLOT()
{
    escapeTo(TRADE_DETAIL);
}

void DVTopPageBase::KDEscape_SLOT()
{
    escapeTo(K_DETAIL);
}

// The charts repaint for each notification that comes through here; detailState names the one
// detail page that is repainted too, and NONE means there is none.
void DVTopPageBase::repaintChartOr(int detailState)
{
    if (isChartState(m_state))
        m_tspPage->RepaintAll();
    else if (m_state == detailState && detailState != NONE)
        PageOfState(m_state)->update();
}

void DVTopPageBase::repaintForRealTime()
{
    switch (m_state) {
    case TIME_SHARE:
    case K_LINE: m_tspPage->RepaintAll(); break;
    case TRADE_DETAIL:
    case K_DETAIL: PageOfState(m_state)->update(); break;
    case QUOTE_LIST:
    case BOND_CHART:
        if (QWidget* page = PageOfState(m_state)) {
            page->repaint();
            // The rows are the list view's, a child the page's own repaint
            // left as it was: the list stayed on its first values.
            if (auto* list = qobject_cast<DVBlockQuoteBase*>(page))
                list->UpdateList();
        }
        break;
    default: break;
    }
}

void DVTopPageBase::KNotify_SLOT()
{
    repaintChartOr(K_DETAIL);
}

void DVTopPageBase::TSPNotify_SLOT()
{
    repaintChartOr(NONE);
}

void DVTopPageBase::IndiCalNotify_SLOT()
{
    repaintChartOr(NONE);
}

void DVTopPageBase::F10ListNotify_SLOT()
{
    if (m_state == F10)
        m_f10Page->F10ListNotify();
}

void DVTopPageBase::F10ItemNotify_SLOT()
{
    if (m_state == F10)
        m_f10Page->F10ItemNotify();
}

void DVTopPageBase::FreshHisTSP_SLOT()
{
    if (isChartState(m_state))
        m_tspPage->RepaintHisTSP();
}

void DVTopPageBase::TDPNotify_SLOT()
{
    repaintChartOr(TRADE_DETAIL);
}

// Receives keys the child pages ignored. Without a popup, or for other text, the key goes further
// up.
void DVTopPageBase::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    if (!m_kbGhost || !opensQuickSearch(text)) {
        event->ignore();
        return;
    }
    // The popup opens in the main window's bottom right corner.
    if (QWidget* window = m_kbGhost->parentWidget()) {
        const QRect frame = window->geometry();
        // Moves the popup and keeps its size: a frame whose right edge is 1919 and a popup 200
        // wide give x = 1719.
        m_kbGhost->setGeometry(frame.right() - m_kbGhost->width(), frame.bottom() - m_kbGhost->height(),
                               m_kbGhost->width(), m_kbGhost->height());
    }
    // Hands over the key that opened the popup, so the first character is not lost.
    m_kbGhost->SetInputText(QStrToStr(text));
    m_kbGhost->setFocus(Qt::ActiveWindowFocusReason);
    m_kbGhost->setFocusPolicy(Qt::StrongFocus);
    // Modality is set before show(), as Qt applies a change to a visible window only after it is
    // hidden and shown again.
    m_kbGhost->setWindowModality(Qt::ApplicationModal);
    m_kbGhost->show();
    event->accept();
}
