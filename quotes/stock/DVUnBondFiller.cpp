/*
 * Gathers bond identifiers from the predefined blocks of both exchanges, drops those the holder
 * already has a record for, and works through the rest one at a time. For each bond the F10 filler
 * loads the item list and then the overview item, and the holder makes a record from the bond. A
 * bond that fails costs only its own result: the pass goes on, and the files are written once at
 * the end.
 */
#include "DVUnBondFiller.h"

#include <exception>
#include <memory>
#include <vector>

#include "DVBlockInfoParser.h"
#include "DVBond.h"
#include "DVBondInfo.h"
#include "DVBondInfoHolder.h"
#include "DVF10Filler.h"
#include "ELException.h"
#include "F10ItemRequest.h"
#include "FillerResult.h"
#include "ModuleConstants.h"
#include "PrefixMembers.h"
#include "ProgramStatics.h"
#include "SecurityPoolAccess.h"

namespace {

constexpr std::string_view LogTag = "DVUnBondFiller";

// Convertible bonds (kind 11) get their terms elsewhere and are left out.
constexpr int COLLECTED_KINDS[] = {GOVBOND, CORPBOND, DIVIDBOND};

} // namespace

DVUnBondFiller::DVUnBondFiller(DVBondInfoHolder* bondHolder, SecurityPoolAccess* pool,
                               const DVGeneralInfoHolder* genInfoHolder, const DVBlockInfoParser* blockParser,
                               DVF10Filler* f10Filler)
    : m_bondHolder(bondHolder),
      m_pool(pool),
      m_genInfoHolder(genInfoHolder),
      m_blockParser(blockParser),
      m_f10Filler(f10Filler)
{
}

// Stopped here and not left to the base class: Run is an override that uses this object's members,
// which must still exist while the thread is running.
DVUnBondFiller::~DVUnBondFiller() { Stop(); }

void DVUnBondFiller::Run()
{
    std::list<SecurityID_t> bonds;
    CollectUnfilledBonds(SH, bonds);
    if (!StopRequested()) {
        std::list<SecurityID_t> shenzhen;
        CollectUnfilledBonds(SZ, shenzhen);
        // Splice moves the nodes without copying, so Shanghai's bonds are filled first and
        // Shenzhen's follow.
        bonds.splice(bonds.end(), shenzhen);
        for (const SecurityID_t& id : bonds) {
            if (StopRequested())
                break;
            const bool filled = FillOne(id);
            ELLOG_INFO("Fill " << id << (filled ? " bond info success!" : " bond info failed!"));
        }
        // Also after failed fills: the files are rewritten as they stand.
        if (!bonds.empty() && !StopRequested())
            m_bondHolder->Save();
    }
    ELThread::Run();
}

void DVUnBondFiller::CollectUnfilledBonds(int market, std::list<SecurityID_t>& out) const
{
    out.clear();
    std::list<SecurityID_t> candidates;
    for (const int kind : COLLECTED_KINDS) {
        std::list<SecurityID_t> ofKind;
        CollectBondsOfKind(ofKind, market, kind);
        candidates.splice(candidates.end(), ofKind);
    }
    for (const SecurityID_t& id : candidates) {
        if (!m_bondHolder->HasBondInfo(id))
            out.push_back(id);
    }
}

void DVUnBondFiller::CollectBondsOfKind(std::list<SecurityID_t>& out, int market, int kind) const
{
    out.clear();
    // Every market other than SH is treated as Shenzhen here.
    const bool shanghai = market == SH;
    BlockDef block;
    m_blockParser->GetPredefinedBlock(shanghai ? DVBlockInfoParser::MARKET_TYPE_SH : DVBlockInfoParser::MARKET_TYPE_SZ,
                                      kind, block);
    // A block without prefixes gives an empty list, not a search with no prefix.
    if (!block.prefixes.empty()) {
        std::vector<SecurityID_t> found;
        CollectPrefixMembers(*m_genInfoHolder, block.prefixes, shanghai, found);
        out.assign(found.begin(), found.end());
    }
    ELLOG_DEBUG("Bonds of kind " << kind << " in market " << market << ": " << out.size());
}

bool DVUnBondFiller::FillOne(const SecurityID_t& id)
{
    // Exceptions end here, inside the loop's call, so one bond's lost connection or bad reply
    // counts as a failure and does not end the whole pass.
    try {
        // Checked before any request: the recogniser and the yields need a bond.
        const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
        // The cast gives null both for an unknown identifier and for a security of another type;
        // the warning tells them apart. The raw pointer is valid as long as the shared pointer
        // above is held.
        auto* bond = dynamic_cast<DVBond*>(security.get());
        if (bond == nullptr) {
            ELLOG_WARN(id << (security ? "is not a bond, skipped" : "has no security, skipped"));
            return false;
        }
        // The list has to be loaded before the bond's items are read. The filler works on the same
        // pool, so it fills the very object held here.
        if (m_f10Filler->FillList(id) != FILLER_DONE)
            return false;

        std::list<F10Item> items;
        bond->GetF10Items(items);
        // Points into the local list, which must stay unchanged until the item is copied into the
        // request. The first matching title wins.
        const F10Item* overview = nullptr;
        for (const F10Item& item : items) {
            if (item.title == ModuleConstants::BondOverviewTitle
                || item.title == ModuleConstants::TreasuryOverviewTitle) {
                overview = &item;
                break;
            }
        }
        if (overview == nullptr)
            return false;
        F10ItemRequest request;
        request.id = id;
        request.item = *overview;
        if (m_f10Filler->FillItem(request) != FILLER_DONE)
            return false;

        // An incomplete record (status 2) is stored as well, so the bond is
        // not asked for again; the bond refuses it and the result is false.
        BondInfo_t info;
        // Runs only after the overview item was filled, as the holder takes the terms from the
        // bond.
        m_bondHolder->FillBondInfo(bond, info);
        m_bondHolder->SetBondInfo(info);
        return bond->SetBondInfo(info);
    } catch (const ELException& e) {
        ELLOG_ERROR(e);
    } catch (const std::exception& e) {
        ELLOG_ERROR("Fill bond info " << id << "failed: " << e.what());
    }
    return false;
}
