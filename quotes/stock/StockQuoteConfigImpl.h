/*
 * Adapts the global configuration holder to the interface that the stock side reads. Calls are
 * forwarded to the holder, except for the quote account, which is taken from the environment.
 */
#pragma once
// The program's configuration as the stock side reads it.

#include "GlobalConfigHolder.h"
#include "StockQuoteConfig.h"

class StockQuoteConfigImpl final : public StockQuoteConfig
{
public:
    explicit StockQuoteConfigImpl(GlobalConfigHolder* config) : m_config(config) {}
    std::list<std::string> GetStockServers() const override
    {
        const auto servers = m_config->GetStockServers();
        return std::list<std::string>(servers.begin(), servers.end());
    }
    void SetCurStockServer(const std::string& host) override { m_config->SetCurStockServer(host); }
    bool UseExtendedQuoteLogin() const override { return m_config->UseExtendedQuoteLogin(); }
    QuoteLogin GetQuoteLogin(bool extended) const override { return QuoteLoginFromEnvironment(extended); }
    int GetKLUDate_Stock() const override { return m_config->GetKLUDate_Stock(); }
    int GetTSPLUDate_Stock() const override { return m_config->GetTSPLUDate_Stock(); }

private:
    // Borrowed and not deleted here. This class adds no lock, so the thread safety that the
    // interface demands rests on the holder.
    GlobalConfigHolder* const m_config;
};
