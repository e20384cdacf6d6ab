#pragma once
// What the stock side and the simulator read of the stock general-information
// holder (the code lists): the trading date, the reload of the stored code
// lists, the securities of a code prefix and their kinds. The holder
// implements it; tests and harnesses give their own. Implementations must be
// safe to call from any thread.

#include <string>
#include <vector>

#include "SecurityID_t.h"

class StockInfoSource
{
public:
    virtual ~StockInfoSource() = default;

    virtual int GetTradeDate() const = 0;
    virtual void SetTradeDate(int date) = 0;
    // Loads the stored code lists; with checkDate, true only when both carry
    // the trade date.
    virtual bool LoadCodeListsAlt(bool checkDate) = 0;
    // The entries of the first code table whose code begins with the prefix,
    // in table order, read under the table's read lock; empty when none.
    virtual void FindPrefix(const std::string& prefix, std::vector<SecurityID_t>& ids) const = 0;
    // The kind of a listed security; 0 for one the lists do not hold.
    virtual int GetKind(const SecurityID_t& id) const = 0;
};
