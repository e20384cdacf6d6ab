#pragma once
// StockQuoteConfig over the configuration holder. The account comes from the
// user settings "/user.xml": "QuoteLogin" and "QuotePassword" for the
// extended sequence, "QuoteShortLogin" for the short one. The password is
// kept there only in protected form (platform/protect) and unprotected for
// each login alone; a clear one left by hand is taken once and stored
// protected at once. An account in the environment (QuoteLoginFromEnvironment)
// comes first, so tests and harnesses need no settings file.
//
// Any thread: the holder hands out copies under its lock and the user
// settings lock themselves. The holder, and the user settings registered in
// it, are not owned and must outlive the adapter.

#include "StockQuoteConfig.h"

class GlobalConfigHolder;

class StockQuoteConfigImpl final : public StockQuoteConfig
{
public:
    // Reads g_GlobalConfig.
    StockQuoteConfigImpl();
    explicit StockQuoteConfigImpl(GlobalConfigHolder* holder);
    StockQuoteConfigImpl(const StockQuoteConfigImpl&) = delete;
    StockQuoteConfigImpl& operator=(const StockQuoteConfigImpl&) = delete;

    std::list<std::string> GetStockServers() const override;
    void SetCurStockServer(const std::string& host) override;
    bool UseExtendedQuoteLogin() const override;
    // The environment's account when DV_QUOTE_LOGIN (extended) or
    // DV_QUOTE_SHORT_LOGIN (short) is set and not empty, else the user
    // settings'. A stored password that does not unprotect reads as empty
    // (logged, never with the stored text).
    QuoteLogin GetQuoteLogin(bool extended) const override;
    int GetKLUDate_Stock() const override;
    int GetTSPLUDate_Stock() const override;

    // Stores the account of the extended sequence (name and password) or the
    // short one (name only) in the user settings, the password protected, and
    // saves them. False, logged without the password, when there are no user
    // settings, the password could not be protected (nothing is stored then)
    // or the file was not saved.
    bool SetQuoteLogin(bool extended, const QuoteLogin& login);

private:
    GlobalConfigHolder* const m_holder;
};
