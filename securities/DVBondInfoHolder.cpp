/*
 * Keeps the bond records in two maps chosen by market and moves them between memory and the two
 * bond files. Load parses everything into locals first and then publishes the maps under the
 * exclusive lock; lookups hand out copies under the shared lock. FillBondInfo does not touch the
 * maps: it completes a caller's record, which enters them only through SetBondInfo. Save works on
 * a snapshot and passes it to WriteBondFile, market by market.
 */
#include "DVBondInfoHolder.h"

#include <mutex>

#include <xercesc/dom/DOM.hpp>

#include "AppPathConstants.h"
#include "CommonFunction.h"
#include "DVBondInfoExtractor.h"
#include "DVBondInfoXml.h"
#include "DVSecurity.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVBondInfoHolder";

constexpr wchar_t SH_ROOT[] = L"上海债券";
constexpr wchar_t SZ_ROOT[] = L"深圳债券";

} // namespace

DVBondInfoHolder::DVBondInfoHolder(const std::wstring& folder) : m_folder(folder) {}

// Defined here because the header only forward-declares DVBondInfoExtractor, and unique_ptr needs
// the complete type to delete it.
DVBondInfoHolder::~DVBondInfoHolder() = default;

bool DVBondInfoHolder::Load()
{
    // Read before the bond files: both parsers below take the rate and put it into their corporate
    // bonds.
    const double taxRate = BaseInterestXmlParser(m_folder + AppPathConstants::BaseInterestFile).GetTaxRate();
    BondMap sh;
    BondMap sz;
    BondInfoXmlParser((m_folder + AppPathConstants::SHBondFile).c_str(), taxRate).GetBondInfos(sh);
    BondInfoXmlParser((m_folder + AppPathConstants::SZBondFile).c_str(), taxRate).GetBondInfos(sz);
    // Assigned outside the lock, and FillBondInfo reads it without one, so no other thread may be
    // active yet.
    m_extractor = std::make_unique<DVBondInfoExtractor>(m_folder + AppPathConstants::BondCapturePatternFile);
    ELLOG_INFO("Bond info of " << sh.size() << " Shanghai and " << sz.size() << " Shenzhen bonds loaded");
    std::unique_lock lock(m_mutex);
    m_shBonds = std::move(sh);
    m_szBonds = std::move(sz);
    return true;
}

const DVBondInfoHolder::BondMap* DVBondInfoHolder::MapOf(int market) const
{
    // The pointer leads into a guarded member, so use it only while the caller's lock is held.
    return market == SH ? &m_shBonds : market == SZ ? &m_szBonds : nullptr;
}

DVBondInfoHolder::BondMap* DVBondInfoHolder::MapOf(int market)
{
    return market == SH ? &m_shBonds : market == SZ ? &m_szBonds : nullptr;
}

bool DVBondInfoHolder::HasBondInfo(const SecurityID_t& id) const
{
    std::shared_lock lock(m_mutex);
    const BondMap* bonds = MapOf(id.market);
    return bonds != nullptr && bonds->count(id) != 0;
}

bool DVBondInfoHolder::GetBondInfo(const SecurityID_t& id, BondInfo_t& out) const
{
    std::shared_lock lock(m_mutex);
    const BondMap* bonds = MapOf(id.market);
    if (bonds == nullptr)
        return false;
    const auto it = bonds->find(id);
    if (it == bonds->end())
        return false;
    out = it->second;
    return true;
}

void DVBondInfoHolder::SetBondInfo(const BondInfo_t& info)
{
    std::unique_lock lock(m_mutex);
    BondMap* bonds = MapOf(info.market);
    if (bonds != nullptr)
        bonds->emplace(BondInfoToSecurityID(info), info);
}

bool DVBondInfoHolder::FillBondInfo(const DVSecurity* bond, BondInfo_t& info) const
{
    if (bond == nullptr)
        return false;
    ELLOG_DEBUG("Begin to fill bond info " << bond->GetSecurityID());
    const int flags = m_extractor ? m_extractor->Extract(bond, info) : 0;
    // Set after the extraction, so market and code come from the security whatever the text
    // yielded.
    info.market = bond->GetMarket();
    info.code = CommonFunction::StrToWStr(bond->GetCode());
    // The range test relies on the numeric order of the kinds; a kind outside both branches leaves
    // the category as the caller passed it.
    const int kind = bond->GetKind();
    if (kind == GOVBOND)
        info.category = BondInfo_t::CATEGORY_GOVERNMENT;
    else if (kind >= CORPBOND && kind <= CONVERBOND)
        info.category = BondInfo_t::CATEGORY_CORPORATE;
    // All four bits of 0x720 must be present: flags 0x733 pass, while 0x320 lacks the pay type and
    // gives STATUS_NOT_SET.
    const bool complete = (flags & DVBondInfoExtractor::FLAGS_COMPLETE) == DVBondInfoExtractor::FLAGS_COMPLETE;
    info.status = complete ? BondInfo_t::STATUS_AUTO : BondInfo_t::STATUS_NOT_SET;
    return complete;
}

void DVBondInfoHolder::Save() const
{
    BondMap sh;
    BondMap sz;
    {
        // Copying keeps the lock short: no reader or inserter waits for the disk.
        std::shared_lock lock(m_mutex);
        sh = m_shBonds;
        sz = m_szBonds;
    }
    WriteBondFile(SH_ROOT, m_folder + AppPathConstants::SHBondFile, sh);
    WriteBondFile(SZ_ROOT, m_folder + AppPathConstants::SZBondFile, sz);
}

bool DVBondInfoHolder::WriteBondFile(const std::wstring& rootName, const std::wstring& path,
                                     const std::map<SecurityID_t, BondInfo_t>& bonds)
{
    BondInfoXmlWriter writer(rootName.c_str());
    MetaXMLParser::Element* root = writer.Root();
    if (root == nullptr)
        return false;
    for (const auto& entry : bonds) {
        const BondInfo_t& info = entry.second;
        MetaXMLParser::Element* bond = writer.CreateBondElement(info);
        // One bond without an element is left out; the others are still written.
        if (bond == nullptr)
            continue;
        root->appendChild(bond);
        bond->appendChild(writer.CreateTradeElement(info));
        bond->appendChild(writer.CreateRateElement(info));
        bond->appendChild(writer.CreateTimeElement(info));
    }
    if (!writer.WriteFile(path)) {
        ELLOG_ERROR("Write bond file " << CommonFunction::WStrToStr(path) << " failed!");
        return false;
    }
    return true;
}
