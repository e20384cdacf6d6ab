#pragma once
// The interface loop's way to the trading connectors' account data: the
// program's registries in g_GlobalConfig, by account key. The stock half is
// the stock connector's holders; the futures half finds nothing until the
// futures connector serves its own. Same thread rule as the registries: the
// interface loop's.

#include "TraderAccountAccess.h"

class GlobalTraderAccountAccess final : public TraderAccountAccess
{
public:
    const STraderAccountView* FindStock(uint32_t key) const override;
    const FTraderAccountView* FindFutures(uint32_t key) const override;
};
