#include "StockInfoSourceImpl.h"

#include "DVGeneralInfoHolder.h"
#include "GeneralInfo.h"

StockInfoSourceImpl::StockInfoSourceImpl(DVGeneralInfoHolder* holder) : m_holder(holder) {}

int StockInfoSourceImpl::GetTradeDate() const
{
    return m_holder ? static_cast<int>(m_holder->GetTradeDate()) : 0;
}

void StockInfoSourceImpl::SetTradeDate(int date)
{
    if (m_holder)
        m_holder->SetTradeDate(static_cast<uint32_t>(date));
}

bool StockInfoSourceImpl::LoadCodeListsAlt(bool checkDate)
{
    return m_holder && m_holder->LoadCodeListsAlt(checkDate);
}

void StockInfoSourceImpl::FindPrefix(const std::string& prefix, std::vector<SecurityID_t>& ids) const
{
    ids.clear();
    if (!m_holder || prefix.empty())
        return;
    // Found before the table's lock, which the search takes itself; a range
    // of an older table is caught by the bounds and the prefix test below.
    PositionRange range;
    m_holder->FindPosition(prefix, DVGeneralInfoHolder::LIST_CODE, range);
    if (range.Empty())
        return;

    const std::vector<GeneralInfo>& table = m_holder->LockTable1(__FILE__, __LINE__);
    struct Unlock
    {
        const DVGeneralInfoHolder& holder;
        ~Unlock() { holder.UnlockTable1(__FILE__, __LINE__); }
    } unlock{*m_holder};
    if (static_cast<std::size_t>(range.last) >= table.size())
        return;
    for (int i = range.first; i <= range.last; ++i) {
        const GeneralInfo& info = table[static_cast<std::size_t>(i)];
        if (info.code.compare(0, prefix.size(), prefix) == 0)
            ids.push_back(SecurityIDFromInfo(info));
    }
}

int StockInfoSourceImpl::GetKind(const SecurityID_t& id) const
{
    // The holder answers STOCKA for an unknown security; the interface 0.
    GeneralInfo info;
    if (!m_holder || !m_holder->GetGeneralInfo(id, info))
        return 0;
    return static_cast<int>(info.kind);
}
