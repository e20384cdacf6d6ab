#pragma once
// The interface loop's way to the trading connectors' account data: the
// program's registries in g_GlobalConfig, by account key: the stock and the
// futures connectors' holders. Same thread rule as the registries: the
// interface loop's.

#include "TraderAccountAccess.h"

class GlobalTraderAccountAccess final : public TraderAccountAccess
{
public:
    const STraderAccountView* FindStock(uint32_t key) const override;
    const FTraderAccountView* FindFutures(uint32_t key) const override;
};
