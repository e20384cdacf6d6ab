/*
 * Runs the stock tab, which has two list-like pages, the quote list and the bond chart, beside the
 * pages of a single security. A transition calls HidePage while m_state still names the old page,
 * then shows the new page and sets the state. On the way out of a list-like page HidePage notes
 * which one it was in m_lastListPage, and TspEscape_SLOT reads that to find the way back. Picks
 * from both pages, the F3 and F4 keys and steps to a neighbouring code all pass through
 * SecuritySelected_SLOT. The bond page exists only after CreateBondPage, so the bond commands
 * check for it.
 */
#include "DVTopPageStock.h"

#include <QKeyEvent>

#include "BondDialogsImpl.h"
#include "DVBlockQuoteStock.h"
#include "DVBondChartPage.h"
#include "DVGeneralInfoHolder.h"
#include "DVKDetail.h"
#include "DVRelationHolder.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "DVTDPPage.h"
#include "DVF10Page.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"
#include "ViewInfoBox.h"

namespace {

constexpr std::string_view LogTag = "DVTopPageStock";

// The neighbour of the code in a sorted code table, wrapping at both ends;
// false when the table does not hold the code.
bool stepInCodeTable(const DVGeneralInfoHolder& holder, int market, const std::string& code, int change,
                     SecurityID_t& out)
{
    // Any market other than 2 falls to the Shenzhen table, so the caller has to admit only markets
    // 1 and 2.
    const int listKind = market == 2 ? DVGeneralInfoHolder::LIST_SH : DVGeneralInfoHolder::LIST_SZ;
    PositionRange position;
    holder.FindPosition(code, listKind, position);
    const std::vector<GeneralInfo>& table =
        market == 2 ? holder.LockTableA(__FILE__, __LINE__) : holder.LockTableB(__FILE__, __LINE__);
    bool found = false;
    const int size = static_cast<int>(table.size());
    // The table may have been refilled between the search and the lock.
    if (position.first >= 0 && position.first < size && table[static_cast<std::size_t>(position.first)].code == code) {
        // In a table of 5 entries, change 0 at position 0 gives 4 and change 1 at position 4 gives
        // 0. Another change value keeps the position and so returns the same code.
        int next = position.first;
        if (change == 0)
            next = next == 0 ? size - 1 : next - 1;
        else if (change == 1)
            next = next == size - 1 ? 0 : next + 1;
        // The entry is a reference into the locked table, so out is filled before the unlock
        // below.
        const GeneralInfo& entry = table[static_cast<std::size_t>(next)];
        out = SecurityID_t(static_cast<int>(entry.market), entry.code);
        found = true;
    }
    // Both outcomes, found or not, come through here, and the market test matches the one that
    // chose the lock, so the table that was locked is the one released.
    if (market == 2)
        holder.UnlockTableA(__FILE__, __LINE__);
    else
        holder.UnlockTableB(__FILE__, __LINE__);
    return found;
}

} // namespace

DVTopPageStock::DVTopPageStock(QWidget* parent) : DVTopPageBase(parent)
{
    m_side = 0;
}

DVTopPageStock::~DVTopPageStock()
{
    ELLOG_DEBUG("DVTopPageStock destructed!");
}

void DVTopPageStock::CreateQuoteListPage()
{
    m_quoteListPage = new DVBlockQuoteStock(g_GlobalConfig.GetSecurityPool(), g_GlobalConfig.GetMMLoop(), this);
    m_quoteListPage->SetSide(m_side);
    m_quoteListPage->hide();
    connect(m_quoteListPage, &DVBlockQuoteBase::SecuritySelected_SIGNAL, this, &DVTopPageStock::SecuritySelected_SLOT);
}

void DVTopPageStock::CreateBondPage()
{
    m_bondPage = new DVBondChartPage(g_GlobalConfig.GetSecurityPool(), g_GlobalConfig.GetMMLoop(), this);
    // The page is handed a plain pointer while m_bondDialogs keeps the ownership.
    m_bondDialogs = std::make_unique<BondDialogsImpl>();
    m_bondPage->SetDialogs(m_bondDialogs.get());
    m_bondPage->hide();
    connect(m_bondPage, &DVBondChartPage::RTChart_SIGNAL, this, &DVTopPageStock::SecuritySelected_SLOT);
}

void DVTopPageStock::BuildLayout()
{
    // The bond page joins the layout only if CreateBondPage ran before this call.
    layOutPages({m_quoteListPage, m_bondPage, m_tspPage, m_tdpPage, m_kDetail, m_f10Page});
}

QWidget* DVTopPageStock::PageOfState(int state) const
{
    if (state == QUOTE_LIST)
        return m_quoteListPage;
    if (state == BOND_CHART)
        return m_bondPage;
    return DVTopPageBase::PageOfState(state);
}

void DVTopPageStock::showList()
{
    enterList(m_quoteListPage, SHSZ_BLOCK);
}

void DVTopPageStock::ShowQuoteList()
{
    if (!m_quoteListPage)
        return;
    // Nothing is shown before the first transition, so nothing is hidden.
    HidePage(true);
    showList();
}

void DVTopPageStock::SHSZQUOTE_SLOT()
{
    if (m_state == QUOTE_LIST || !m_quoteListPage)
        return;
    HidePage(true);
    showList();
}

void DVTopPageStock::HidePage(bool clearTimeShare)
{
    switch (m_state) {
    case QUOTE_LIST:
        // This case and the next leave m_state as it is; the caller sets the new state after
        // showing its page.
        m_lastListPage = 0;
        m_quoteListPage->hide();
        break;
    case BOND_CHART:
        // The value 1 makes a later escape from the time-share or K-line page return to the bond
        // chart instead of the quote list.
        m_lastListPage = 1;
        m_bondPage->hide();
        emit EnableBondMenu_SIGNAL(false);
        break;
    default: hideCommonPage(clearTimeShare); break;
    }
}

void DVTopPageStock::SetBlockList(const std::list<SecurityID_t>& ids)
{
    // The identifiers go to whichever list-like page is showing; in other states they are dropped.
    if (m_state == QUOTE_LIST)
        m_quoteListPage->SetSecurityList(ids);
    else if (m_state == BOND_CHART)
        m_bondPage->SetBlockList(ids);
}

void DVTopPageStock::ResetSelfDefBlock()
{
    if (m_quoteListPage)
        m_quoteListPage->ReloadSelfDefBlocks();
}

void DVTopPageStock::TspEscape_SLOT()
{
    if (m_state != TIME_SHARE && m_state != K_LINE)
        return;
    HidePage(true);
    // In states 1 and 2 HidePage does not pass through its two list cases, so this reads what was
    // noted when the list or bond chart was left.
    if (m_lastListPage == 1 && m_bondPage) {
        m_bondPage->show();
        focusPage(m_bondPage);
        emit EnableBondMenu_SIGNAL(true);
        m_state = BOND_CHART;
        // The bond chart stands for a block and not for one security, so place 8 is recorded with
        // the empty identifier.
        recordPlace(BOND_CHART, true);
    } else {
        showListPage(m_quoteListPage);
    }
}

void DVTopPageStock::SecuritySelected_SLOT(SecurityID_s id)
{
    // The relation switch is an entry of the list and not a security to show: picking it moves
    // from the current security to its next related one.
    if (id != RelationSwitchId()) {
        ShowSecurity(id);
        return;
    }
    if (!m_currentSecurity)
        return;
    const DVRelationHolder* relation = g_GlobalConfig.GetRelationHolder();
    const DVGeneralInfoHolder* stocks = g_GlobalConfig.GetGeneralInfoHolder();
    SecurityID_t related;
    // The related security must also be in the general information; if either lookup fails the
    // page stays as it is and the user gets the message below.
    if (relation && stocks && relation->GetNextRelated(m_currentSecurity->GetSecurityID(), related)
        && stocks->Contains(related)) {
        ShowSecurity(related);
        return;
    }
    ViewInfoBox::Show(this, tr("Info"), tr("No relation security!"));
}

void DVTopPageStock::SecurityChange_SLOT(DVTSPPage::SecurityShowChange change)
{
    const DVGeneralInfoHolder* stocks = g_GlobalConfig.GetGeneralInfoHolder();
    if (!m_currentSecurity || !stocks)
        return;
    const int market = m_currentSecurity->GetMarket();
    // stepInCodeTable would search the Shenzhen table for any other market.
    if (market != 1 && market != 2)
        return;
    SecurityID_t next;
    if (stepInCodeTable(*stocks, market, m_currentSecurity->GetCode(), change, next))
        SecuritySelected_SLOT(next);
}

void DVTopPageStock::RTNotify_SLOT()
{
    repaintForRealTime();
}

void DVTopPageStock::ShowBondBlock(int kind)
{
    if (!m_bondPage) {
        ELLOG_WARN("No bond page for the bond block " << kind);
        return;
    }
    // With the chart already showing only its block changes; going through HidePage would hide the
    // page and switch the bond menu off for nothing.
    if (m_state == BOND_CHART) {
        m_bondPage->SetBlockKind(kind);
        return;
    }
    HidePage(true);
    // The block is set while the page is still hidden, so it appears with the requested block and
    // not the previous one.
    m_bondPage->SetBlockKind(kind);
    m_bondPage->show();
    focusPage(m_bondPage);
    m_state = BOND_CHART;
    recordPlace(BOND_CHART, true);
    emit EnableBondMenu_SIGNAL(true);
}

void DVTopPageStock::GOVBOND_SLOT()
{
    ShowBondBlock(GOV_BOND_BLOCK);
}

void DVTopPageStock::CORBOND_SLOT()
{
    ShowBondBlock(COR_BOND_BLOCK);
}

void DVTopPageStock::DIVBOND_SLOT()
{
    ShowBondBlock(DIV_BOND_BLOCK);
}

void DVTopPageStock::ALLBOND_SLOT()
{
    ShowBondBlock(ALL_BOND_BLOCK);
}

void DVTopPageStock::setBondIRType(int type)
{
    // The type is kept in the pool, so it is set even without a bond page; an existing page is
    // only redrawn.
    if (DVSecurityPool* pool = g_GlobalConfig.GetSecurityPool())
        pool->SetBondIRType(type);
    if (m_bondPage)
        m_bondPage->repaint();
}

void DVTopPageStock::IRSBond_SLOT()
{
    setBondIRType(0);
}

void DVTopPageStock::IRMBond_SLOT()
{
    setBondIRType(1);
}

void DVTopPageStock::IRRBond_SLOT()
{
    setBondIRType(2);
}

void DVTopPageStock::setBondFilter(int selector)
{
    // The four filter slots pass selectors 0 to 3, and 3 comes from NOFTBond_SLOT.
    if (m_bondPage)
        m_bondPage->SetFilter(selector);
}

void DVTopPageStock::NOFTBond_SLOT()
{
    setBondFilter(3);
}

void DVTopPageStock::BPFTBond_SLOT()
{
    setBondFilter(0);
}

void DVTopPageStock::SPFTBond_SLOT()
{
    setBondFilter(1);
}

void DVTopPageStock::BSPFTBond_SLOT()
{
    setBondFilter(2);
}

void DVTopPageStock::SortBSellBond_SLOT()
{
    if (m_bondPage)
        m_bondPage->SetYieldSide(0);
}

void DVTopPageStock::SortBBuyBond_SLOT()
{
    if (m_bondPage)
        m_bondPage->SetYieldSide(1);
}

void DVTopPageStock::FindBond_SLOT()
{
    if (m_bondPage)
        m_bondPage->FindBond();
}

void DVTopPageStock::PrintBondIn_SLOT()
{
    const std::wstring path = g_GlobalConfig.GetAppDir() + L"/BondInterest.dat";
    // A missing bond page and a failed write end in the same failure message.
    if (m_bondPage && m_bondPage->PrintBondInterest(path))
        ViewInfoBox::Show(this, tr("Info"), tr("Print bond interest info to file ") + WStrToQStr(path));
    else
        ViewInfoBox::Show(this, tr("Info"), tr("Print bond interest info failed!"));
}

void DVTopPageStock::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_F3:
        // The index takes the same path as a pick from the list, and accepting the event keeps the
        // key from going on to the parent widget.
        SecuritySelected_SLOT(SecurityID_t(2, "999999"));
        event->accept();
        return;
    case Qt::Key_F4:
        SecuritySelected_SLOT(SecurityID_t(1, "399001"));
        event->accept();
        return;
    default: DVTopPageBase::keyPressEvent(event); return;
    }
}

void DVTopPageStock::showEvent(QShowEvent* event)
{
    DVTopPageBase::showEvent(event);
    // Each time the tab is shown the focus goes to the page of the current state, so that the keys
    // reach it.
    focusStatePage();
}
