#pragma once
// The stock queries and orders of one session, over its exchange: each is a
// fixed sequence of requests whose replies go into the account data; the
// result is true or false, and on false the account's last error says why.
// The session's Require_*, Buy, Sell and Withdraw are these. Same thread as
// the exchange.

#include <string>

#include "SecurityID_t.h"

class THSExchange;

namespace THSTradeOps {

// Funds and positions: funds from row 0 of type 1570, positions from 1537;
// a funds field 5 of 0 becomes the positions' sum.
bool Require_ZJGP(THSExchange& session);
bool Require_DRWT(THSExchange& session);
bool Require_DRCJ(THSExchange& session);
// Dates YYYYMMDD; begin > end fails before anything is sent.
bool Require_LSCJ(THSExchange& session, unsigned beginDate, unsigned endDate);
bool Require_JGD(THSExchange& session, unsigned beginDate, unsigned endDate);
// Fund movements are read and dropped: the account data keeps none.
bool Require_ZJMX_Today(THSExchange& session);
bool Require_ZJMX(THSExchange& session, unsigned beginDate, unsigned endDate);

bool Buy(THSExchange& session, const SecurityID_t& security, float price, int amount);
bool Sell(THSExchange& session, const SecurityID_t& security, float price, int amount);
bool Withdraw(THSExchange& session, const SecurityID_t& security, const std::string& contractNo, int orderDate);

// Where the order check's reply carries the mark of the order request.
constexpr std::size_t MARK_OFFSET = 162;
constexpr int PAUSE_MS = 100;

} // namespace THSTradeOps
