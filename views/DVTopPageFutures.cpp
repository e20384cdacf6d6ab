/*
 * Runs the futures tab as a state machine: a transition hides the page of the current state, then
 * shows another page and sets the new state. HidePage picks the page by m_state, so it has to run
 * before the state changes. A contract chosen in the list arrives at SecuritySelected_SLOT, and a
 * step to a neighbouring contract ends there too. BuildLayout passes on the page pointers as they
 * are at that moment, so the Create calls come first.
 */
#include "DVTopPageFutures.h"


#include "DVBlockQuoteFutures.h"
#include "DVF10Page.h"
#include "DVFutuGenInfoHolder.h"
#include "DVKDetail.h"
#include "DVSecurity.h"
#include "DVTDPPage.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVTopPageFutures";

} // namespace

DVTopPageFutures::DVTopPageFutures(QWidget* parent) : DVTopPageBase(parent)
{
    m_side = 1;
}

DVTopPageFutures::~DVTopPageFutures()
{
    ELLOG_DEBUG("DVTopPageFutures destructed!");
}

void DVTopPageFutures::CreateQuoteListPage()
{
    m_quoteListPage = new DVBlockQuoteFutures(g_GlobalConfig.GetSecurityPool(), g_GlobalConfig.GetMMLoop(), this);
    m_quoteListPage->SetSide(m_side);
    // Qt shows a child together with its parent unless the child was hidden explicitly, so without
    // this the list would appear before any state calls for it.
    m_quoteListPage->hide();
    connect(m_quoteListPage, &DVBlockQuoteBase::SecuritySelected_SIGNAL, this,
            &DVTopPageFutures::SecuritySelected_SLOT);
}

void DVTopPageFutures::BuildLayout()
{
    layOutPages({m_quoteListPage, m_tspPage, m_f10Page, m_tdpPage, m_kDetail});
}

QWidget* DVTopPageFutures::PageOfState(int state) const
{
    if (state == QUOTE_LIST)
        return m_quoteListPage;
    return DVTopPageBase::PageOfState(state);
}

void DVTopPageFutures::showList()
{
    enterList(m_quoteListPage, FUTURES_BLOCK);
}

void DVTopPageFutures::ShowQuoteList()
{
    if (!m_quoteListPage)
        return;
    HidePage(true);
    showList();
}

void DVTopPageFutures::FURQUOTE_SLOT()
{
    // With the list already up this command leaves its block alone, whereas ShowQuoteList enters
    // the list again with the first block.
    if (m_state == QUOTE_LIST || !m_quoteListPage)
        return;
    HidePage(true);
    showList();
}

void DVTopPageFutures::HidePage(bool clearTimeShare)
{
    if (m_state == QUOTE_LIST) {
        m_lastListPage = 0;
        m_quoteListPage->hide();
        return;
    }
    hideCommonPage(clearTimeShare);
}

void DVTopPageFutures::SetBlockList(const std::list<SecurityID_t>& ids)
{
    if (m_state == QUOTE_LIST)
        m_quoteListPage->SetSecurityList(ids);
}

void DVTopPageFutures::ResetSelfDefBlock()
{
    if (m_quoteListPage)
        m_quoteListPage->ReloadSelfDefBlocks();
}

void DVTopPageFutures::TspEscape_SLOT()
{
    if (m_state != TIME_SHARE && m_state != K_LINE)
        return;
    HidePage(true);
    showListPage(m_quoteListPage);
}

void DVTopPageFutures::SecuritySelected_SLOT(SecurityID_s id)
{
    ShowSecurity(id);
}

void DVTopPageFutures::SecurityChange_SLOT(DVTSPPage::SecurityShowChange change)
{
    const DVFutuGenInfoHolder* futures = g_GlobalConfig.GetFutuGenInfoHolder();
    if (!m_currentSecurity || !futures)
        return;
    SecurityID_t id = m_currentSecurity->GetSecurityID();
    // Change 0 steps back and 1 steps forward; with another value id remains the current contract,
    // which is then selected again.
    if (change == 0)
        id = futures->PrevContract(id);
    else if (change == 1)
        id = futures->NextContract(id);
    SecuritySelected_SLOT(id);
}

void DVTopPageFutures::RTNotify_SLOT()
{
    repaintForRealTime();
}

void DVTopPageFutures::showEvent(QShowEvent* event)
{
    DVTopPageBase::showEvent(event);
    focusStatePage();
}
