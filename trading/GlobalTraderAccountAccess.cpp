/*
 * Answers an account-key lookup by forwarding it to the matching stock or futures registry in
 * g_GlobalConfig, returning that result unchanged.
 */
#include "GlobalTraderAccountAccess.h"

#include "DVFTraderAccountData.h"
#include "DVSTraderAccountData.h"
#include "GlobalConfigHolder.h"

const STraderAccountView* GlobalTraderAccountAccess::FindStock(uint32_t key) const
{
    return g_GlobalConfig.GetSTraderAccountData(key);
}

const FTraderAccountView* GlobalTraderAccountAccess::FindFutures(uint32_t key) const
{
    return g_GlobalConfig.GetFTraderAccountData(key);
}
