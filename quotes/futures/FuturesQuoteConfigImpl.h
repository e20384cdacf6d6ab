#pragma once
// The program's configuration as the futures side reads it: the servers,
// the one in use and the hour shifts from the holder. The login values come
// from the environment until the user's settings keep them protected.

#include "FuturesQuoteConfig.h"
#include "GlobalConfigHolder.h"

class FuturesQuoteConfigImpl final : public FuturesQuoteConfig
{
public:
    // REQUIRES: config outlives this.
    explicit FuturesQuoteConfigImpl(GlobalConfigHolder* config) : m_config(config) {}
    std::list<std::string> GetFurServers() const override
    {
        const auto servers = m_config->GetFurServers();
        return std::list<std::string>(servers.begin(), servers.end());
    }
    void SetCurFurServer(const std::string& host) override { m_config->SetCurFurServer(host); }
    std::string GetCurFurServer() const override { return m_config->GetCurFurServer(); }
    FuturesLogin GetFuturesLogin() const override { return FuturesLoginFromEnvironment(); }
    int GetMarketHourShift(int market) const override { return m_config->GetMarketHourShift(market); }

private:
    GlobalConfigHolder* const m_config;
};
