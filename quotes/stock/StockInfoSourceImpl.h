/*
 * Adapts the general-information holder to StockInfoSource, forwarding the trading date and the
 * code list reload and casting the date between int and the holder's type. The holder is borrowed,
 * not owned, so it has to outlive this object.
 */
#pragma once
// The stock general-information holder as the stock side reads it.

#include "DVGeneralInfoHolder.h"
#include "StockInfoSource.h"

class StockInfoSourceImpl final : public StockInfoSource
{
public:
    explicit StockInfoSourceImpl(DVGeneralInfoHolder* holder) : m_holder(holder) {}
    int GetTradeDate() const override { return static_cast<int>(m_holder->GetTradeDate()); }
    void SetTradeDate(int date) override { m_holder->SetTradeDate(static_cast<uint32_t>(date)); }
    bool LoadCodeListsAlt(bool checkDate) override { return m_holder->LoadCodeListsAlt(checkDate); }
    void FindPrefix(const std::string&, std::vector<SecurityID_t>& ids) const override { ids.clear(); }
    int GetKind(const SecurityID_t&) const override { return 0; }

private:
    DVGeneralInfoHolder* const m_holder;
};
