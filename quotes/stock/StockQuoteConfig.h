#pragma once
// What the stock side reads of the program's configuration: the stock quote
// servers, the account of the login sequence and the last update dates of the
// local repository. The configuration holder implements it (the account from
// the protected user settings); tests and harnesses give their own.
// Implementations must be safe to call from any thread.

#include <list>
#include <string>

// A quote-server account. The password is a secret: never log it or keep a
// copy longer than one login.
struct QuoteLogin
{
    std::string name;      // at most 12 ASCII characters
    std::string password;  // at most 16 ASCII characters; none for the short sequence
};

class StockQuoteConfig
{
public:
    virtual ~StockQuoteConfig() = default;

    // Hosts of the configured stock quote servers, in the user's order.
    virtual std::list<std::string> GetStockServers() const = 0;
    // Records the host of the server in use.
    virtual void SetCurStockServer(const std::string& host) = 0;
    // True in this system: the connection sends the extended login sequence.
    virtual bool UseExtendedQuoteLogin() const = 0;
    // The account of the extended or the short sequence; empty when none is set.
    virtual QuoteLogin GetQuoteLogin(bool extended) const = 0;
    // Last K-line and time-share update dates of stocks (yyyymmdd, 0 never).
    virtual int GetKLUDate_Stock() const = 0;
    virtual int GetTSPLUDate_Stock() const = 0;
};

// The account from the environment, for tests and harnesses: DV_QUOTE_LOGIN
// and DV_QUOTE_PASSWORD (extended), DV_QUOTE_SHORT_LOGIN (short sequence).
// StockQuoteConfigImpl takes it before the user settings whenever its login
// name is not empty.
QuoteLogin QuoteLoginFromEnvironment(bool extended);
