/*
 * Runs account queries, orders and withdrawals over a THSExchange session and puts what the
 * queries read into the session's account data. An entry point builds a request with fresh or
 * rangeRequest, and sendAndRead sends it, takes the reply and checks it for the server's error
 * marker. List queries go on through query and readList to listQuery, which hands the records to a
 * setter chosen by the caller. Orders instead pass one request record through several exchanges,
 * each depending on the one before. Results and error texts live in the account data, which may be
 * absent; callers get only a bool.
 */
#include "THSTradeOps.h"

#include <vector>

#include "CommonFunction.h"
#include "DVSTraderAccountData.h"
#include "ProgramStatics.h"
#include "THSColumnMaps.h"
#include "THSExchange.h"

namespace THSTradeOps {
namespace {

constexpr std::string_view LogTag = "DVTHSTrader";

constexpr const wchar_t* INPUT_WRONG = L"输入参数错误！";
constexpr const wchar_t* OVERLOAD = L"服务器过载！";

// Menu ids the broker expects with each request.
constexpr int MENU_ZJGP = 165;
constexpr int MENU_DRWT = 168;
constexpr int MENU_DRCJ = 167;
constexpr int MENU_LSCJ = 510;
constexpr int MENU_JGD = 176;
constexpr int MENU_ZJMX = 523;
constexpr int MENU_BUY = 161;
constexpr int MENU_SELL = 162;
// Equal to MENU_DRWT, so the menu id alone does not tell a withdrawal from a query of today's
// orders; the request type does.
constexpr int MENU_WITHDRAW = 168;

// Without account data the text is dropped, so callers need no null check of their own.
void setError(THSExchange& session, const std::wstring& text)
{
    if (DVSTraderAccountData* data = session.AccountData())
        data->SetLastError(text);
}

// The cells are one flat vector in row order, so they mean nothing without columns: with 5
// columns, row 2 column 1 is cell 2 x 5 + 1 = 11.
struct Table
{
    int rows = 0;
    int16_t dataOffset = 0, rowLength = 0, columns = 0;
    THSReplyTable cells;
};

// Sends the request and reads its answer; false after a connection failure
// or with the server's error marker (the last error says which).
bool sendAndRead(THSExchange& session, THSRequest& request, bool skipC401)
{
    if (!session.SendRequest(request) || !session.ReceivePacket(skipC401))
        return false;
    // Only the marker's presence decides the result here; the text is not passed on.
    std::string text;
    return !session.CheckServerError(text);
}

// The table is read only once the reply has passed the error marker check.
bool query(THSExchange& session, THSRequest& request, Table& table)
{
    return sendAndRead(session, request, true) &&
           session.ReadReplyTable(table.rows, table.dataOffset, table.rowLength, table.columns, table.cells);
}

// Fields not set here keep the record's defaults, notably amount 1, price 0, mark 0 and both dates
// 0.
THSRequest fresh(uint16_t type, int menuId)
{
    THSRequest request;
    request.type = type;
    request.menuId = menuId;
    return request;
}

// A number column that carries no number fails the query, with the reason.
bool rowsFailed(THSExchange& session, const std::string& why)
{
    ELLOG_ERROR(session.LogLabel() << "Reply column is not a number: " << why);
    setError(session, CommonFunction::StrToWStr(why));
    // Constant false, so that a caller can log, store the reason and fail in one return statement.
    return false;
}

template <typename Record>
bool readList(THSExchange& session, const Table& table, std::vector<Record>& records)
{
    std::string why;
    if (!THSColumnMaps::ReadRows(table.cells, table.rows, table.columns, records, why))
        return rowsFailed(session, why);
    return true;
}

// Dates are YYYYMMDD numbers, so comparing them as integers follows the calendar: 20240131 to
// 20240201 passes, the reverse fails. Equal dates pass as a one-day range.
bool datesWrong(THSExchange& session, unsigned beginDate, unsigned endDate)
{
    if (beginDate <= endDate)
        return false;
    ELLOG_ERROR(session.LogLabel() << "Input parameter wrong!");
    setError(session, INPUT_WRONG);
    return true;
}

// One query whose rows replace one list of the account data.
template <typename Record>
bool listQuery(THSExchange& session, THSRequest request,
               void (DVSTraderAccountData::*store)(const std::vector<Record>&))
{
    // The request is taken by value because callers pass temporaries, which cannot bind to the
    // non-const reference query takes.
    Table table;
    std::vector<Record> records;
    if (!query(session, request, table) || !readList(session, table, records))
        return false;
    // Reached only when the whole reply has been converted, so a failed query leaves the
    // previously stored list as it was.
    if (DVSTraderAccountData* data = session.AccountData())
        (data->*store)(records);
    session.Pause(PAUSE_MS);
    return true;
}

THSRequest rangeRequest(uint16_t type, int menuId, unsigned beginDate, unsigned endDate)
{
    THSRequest request = fresh(type, menuId);
    request.beginDate = static_cast<int32_t>(beginDate);
    request.endDate = static_cast<int32_t>(endDate);
    return request;
}

// Order check, order (and for a buy the follow-up): the order request
// carries the mark the first check's reply gave.
bool order(THSExchange& session, const SecurityID_t& security, float price, int amount, bool buy)
{
    ELLOG_INFO(session.LogLabel() << (buy ? "Buy" : "Sell") << " id " << security << " price " << price
                                  << " amount " << amount);
    if (!session.CheckConnected())
        return false;
    // This first check goes out with price 0 and amount 1, the defaults; it is sent to obtain the
    // mark.
    THSRequest request = fresh(THSWire::ORDER_CHECK, buy ? MENU_BUY : MENU_SELL);
    request.security = security;
    request.operation = buy ? 'B' : 'S';
    if (!sendAndRead(session, request, false))
        return false;
    // The length must exceed the offset, not just equal it: a reply of exactly MARK_OFFSET bytes
    // ends at index MARK_OFFSET - 1.
    if (session.ReplyLength() <= MARK_OFFSET) {
        // Too short to carry the mark: an order under a made-up mark is worse than none.
        ELLOG_ERROR(session.LogLabel() << "Order check reply of " << session.ReplyLength() << " bytes has no mark");
        setError(session, OVERLOAD);
        return false;
    }
    request.mark = static_cast<char>(session.ReplyData()[MARK_OFFSET]);

    request.price = price;  // the second check goes unanswered
    // Sent without a receive, as waiting here would wait for a reply that does not come. The
    // amount is still 1.
    if (!session.SendRequest(request))
        return false;

    // Only type and amount change; security, operation, menu id, mark and price stay as the checks
    // set them.
    request.type = buy ? THSWire::BUY : THSWire::SELL;
    request.amount = amount;
    if (!sendAndRead(session, request, true))
        return false;
    // The buy itself has already been answered without an error marker, so a false from here
    // concerns the follow-up and does not mean that no order was placed.
    if (buy) {
        request.type = THSWire::ORDER_FOLLOW_UP;
        if (!sendAndRead(session, request, true))
            return false;
    }
    session.Pause(PAUSE_MS);
    return true;
}

} // namespace

bool Require_ZJGP(THSExchange& session)
{
    ELLOG_INFO(session.LogLabel() << "Require_ZJGP.");
    if (!session.CheckConnected())
        return false;
    DVSTraderAccountData* data = session.AccountData();
    Table table;
    THSRequest funds = fresh(THSWire::FUNDS, MENU_ZJGP);
    if (!query(session, funds, table))
        return false;
    THSZJ_t record;
    std::string why;
    if (!THSColumnMaps::ReadFunds(table.cells, table.rows, table.columns, record, why))
        return rowsFailed(session, why);
    // Stored before the positions are asked for, so the funds are kept even if the second query
    // fails.
    if (data != nullptr)
        data->SetFunds(record);

    Table rows;
    THSRequest positions = fresh(THSWire::POSITIONS, MENU_ZJGP);
    std::vector<THSGP_t> list;
    if (!query(session, positions, rows) || !readList(session, rows, list))
        return false;  // the new funds stay stored
    // CompleteFunds gets the record together with the positions, hence the wait for the list; the
    // funds are stored a second time only when it returns true.
    if (THSColumnMaps::CompleteFunds(record, list) && data != nullptr)
        data->SetFunds(record);
    if (data != nullptr)
        data->SetPositions(list);
    session.Pause(PAUSE_MS);
    return true;
}

bool Require_DRWT(THSExchange& session)
{
    ELLOG_INFO(session.LogLabel() << "Require_DRWT.");
    return session.CheckConnected() &&
           listQuery(session, fresh(THSWire::TODAY_ORDERS, MENU_DRWT), &DVSTraderAccountData::SetTodayOrders);
}

// Shares request type DEALS with Require_LSCJ; this one leaves the dates at 0 and uses menu id 167
// instead of 510.
bool Require_DRCJ(THSExchange& session)
{
    ELLOG_INFO(session.LogLabel() << "Require_DRCJ.");
    return session.CheckConnected() &&
           listQuery(session, fresh(THSWire::DEALS, MENU_DRCJ), &DVSTraderAccountData::SetTodayDeals);
}

bool Require_LSCJ(THSExchange& session, unsigned beginDate, unsigned endDate)
{
    ELLOG_INFO(session.LogLabel() << "Require_LSCJ begin date " << beginDate << " end date " << endDate);
    // The checks run left to right, so a wrong date range stops here before any request is sent.
    return session.CheckConnected() && !datesWrong(session, beginDate, endDate) &&
           listQuery(session, rangeRequest(THSWire::DEALS, MENU_LSCJ, beginDate, endDate),
                     &DVSTraderAccountData::SetHistoryDeals);
}

bool Require_JGD(THSExchange& session, unsigned beginDate, unsigned endDate)
{
    ELLOG_INFO(session.LogLabel() << "Require_JGD begin date " << beginDate << " end date " << endDate);
    return session.CheckConnected() && !datesWrong(session, beginDate, endDate) &&
           listQuery(session, rangeRequest(THSWire::SETTLEMENTS, MENU_JGD, beginDate, endDate),
                     &DVSTraderAccountData::SetSettlements);
}

bool Require_ZJMX_Today(THSExchange& session)
{
    ELLOG_INFO(session.LogLabel() << "Require_ZJMX_Today.");
    if (!session.CheckConnected())
        return false;
    THSRequest request = fresh(THSWire::FUND_MOVEMENTS, MENU_ZJMX);
    request.altCommand = false;
    if (!sendAndRead(session, request, true))
        return false;
    Table table;
    session.ReadReplyTable(table.rows, table.dataOffset, table.rowLength, table.columns, table.cells);
    session.Pause(PAUSE_MS);
    return true;
}

bool Require_ZJMX(THSExchange& session, unsigned beginDate, unsigned endDate)
{
    if (datesWrong(session, beginDate, endDate))
        return false;
    session.Pause(PAUSE_MS);
    return true;
}

bool Buy(THSExchange& session, const SecurityID_t& security, float price, int amount)
{
    // True selects menu id 161, operation 'B', request type 258 and the follow-up of type 5.
    return order(session, security, price, amount, true);
}

bool Sell(THSExchange& session, const SecurityID_t& security, float price, int amount)
{
    // False selects menu id 162, operation 'S' and request type 259, and ends after the order's
    // reply.
    return order(session, security, price, amount, false);
}

bool Withdraw(THSExchange& session, const SecurityID_t& security, const std::string& contractNo, int orderDate)
{
    ELLOG_INFO(session.LogLabel() << "Withdraw HTBH " << contractNo << " ID " << security);
    if (!session.CheckConnected())
        return false;
    THSRequest request = fresh(THSWire::WITHDRAW, MENU_WITHDRAW);
    request.security = security;
    request.contractNo = contractNo;
    // The order's date travels in beginDate; endDate stays 0.
    request.beginDate = orderDate;
    if (!sendAndRead(session, request, false))
        return false;
    session.Pause(PAUSE_MS);
    return true;
}

} // namespace THSTradeOps
