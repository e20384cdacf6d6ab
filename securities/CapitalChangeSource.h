#pragma once
// Capital changes of a security, in date order, as the price adjustment of
// its day bars reads them. The capital-change holder implements it; its
// implementations are called while a security publishes its day bars, from
// any thread, and take only their own read lock.

#include <cstdint>
#include <vector>

#include "SecurityID_t.h"

// One capital change. Category 1 is an ex-dividend and ex-rights event, with
// the cash dividend and the bonus and rights shares per ten shares.
struct CapitalChange
{
    int32_t date = 0;  // yyyymmdd
    int32_t category = 0;
    double dividend = 0;     // D: cash per ten shares
    double rightsPrice = 0;  // P
    double bonusShares = 0;  // S: per ten shares
    double rightsShares = 0; // R: per ten shares
};

class CapitalChangeSource
{
public:
    virtual ~CapitalChangeSource() = default;
    // Replaces out by the security's records in date order; empty when none.
    virtual void GetCapitalChanges(const SecurityID_t& id, std::vector<CapitalChange>& out) const = 0;
};
