#pragma once
// One account's broker session as the stock trading loop drives it: login,
// logout, the queries and the orders. Results and error texts go to the
// account's DVSTraderAccountData. The broker session (DVTHSTrader) is one;
// tests give scripted ones. Used on the stock trading requests' thread only.

#include <string>

#include "SecurityID_t.h"

class THSTraderSession
{
public:
    // Logs the session out.
    virtual ~THSTraderSession() = default;

    // The account key, 0 on failure. The password is used and not kept.
    virtual int Login(const std::string& server, const std::string& account, const std::string& thirdText,
                      const std::string& password) = 0;
    virtual void Logout() = 0;
    virtual bool Require_ZJGP() = 0;
    virtual bool Require_DRWT() = 0;
    virtual bool Require_DRCJ() = 0;
    virtual bool Require_LSCJ(unsigned beginDate, unsigned endDate) = 0;
    virtual bool Require_ZJMX_Today() = 0;
    virtual bool Require_ZJMX(unsigned beginDate, unsigned endDate) = 0;
    virtual bool Require_JGD(unsigned beginDate, unsigned endDate) = 0;
    virtual bool Buy(const SecurityID_t& security, float price, int amount) = 0;
    virtual bool Sell(const SecurityID_t& security, float price, int amount) = 0;
    virtual bool Withdraw(const SecurityID_t& security, const std::string& contractNo, int orderDate) = 0;
};
