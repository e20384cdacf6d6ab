#pragma once
// StockInfoSource over the stock general-information holder: the prefix
// search reads table 1 (every record by code, the related-instrument entry
// included). Any thread, as the holder. The holder is not owned and must
// outlive the adapter.

#include "StockInfoSource.h"

class DVGeneralInfoHolder;

class StockInfoSourceImpl final : public StockInfoSource
{
public:
    explicit StockInfoSourceImpl(DVGeneralInfoHolder* holder);
    StockInfoSourceImpl(const StockInfoSourceImpl&) = delete;
    StockInfoSourceImpl& operator=(const StockInfoSourceImpl&) = delete;

    int GetTradeDate() const override;
    void SetTradeDate(int date) override;
    bool LoadCodeListsAlt(bool checkDate) override;
    // An empty prefix finds nothing, as the holder's index has no empty key.
    void FindPrefix(const std::string& prefix, std::vector<SecurityID_t>& ids) const override;
    int GetKind(const SecurityID_t& id) const override;

private:
    DVGeneralInfoHolder* const m_holder;
};
