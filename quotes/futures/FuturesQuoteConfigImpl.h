#pragma once
// The program's configuration as the futures side reads it: the servers, the
// one in use and the hour shifts from the holder; the account and the login
// values from the user's settings ("FurQuoteLogin", "FurQuotePassword" kept
// protected, "FurQuoteLoginWords", "FurQuoteLoginValues"), unless
// DV_FUR_LOGIN is set in the environment, whose login then wins whole (tests
// and harnesses). Any thread.

#include "FuturesQuoteConfig.h"

class GlobalConfigHolder;

class FuturesQuoteConfigImpl final : public FuturesQuoteConfig
{
public:
    // REQUIRES: config outlives this.
    explicit FuturesQuoteConfigImpl(GlobalConfigHolder* config) : m_config(config) {}
    std::list<std::string> GetFurServers() const override;
    void SetCurFurServer(const std::string& host) override;
    std::string GetCurFurServer() const override;
    FuturesLogin GetFuturesLogin() const override;
    int GetMarketHourShift(int market) const override;
    // Keeps the account and values in the user's settings, the password
    // protected, and saves them; false when nothing could be kept.
    bool SetFuturesLogin(const std::string& name, const std::string& password, const std::string& words,
                         const std::string& values);

private:
    GlobalConfigHolder* const m_config;
};
