/*
 * Turns the callback-driven futures API into blocking calls for one account. The caller's thread
 * arms m_waiting with a fresh request id, calls the API and sleeps on m_condition; the API's
 * callbacks store the records in the account data and complete the wait whose id they carry.
 * m_mutex guards m_waiting and m_latest, which both sides use. There is one wait at a time, so
 * calls on a session must not overlap. Login has to succeed before the orders and queries, which
 * are refused otherwise.
 */
#include "DVTHostTraderSpi.h"

#include <chrono>
#include <cstring>
#include <string_view>

#include "CodePage.h"
#include "DVFTraderAccountData.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"
#include "SecretWipe.h"
#include "TradingErrorTexts.h"

namespace {

constexpr std::string_view LogTag = "DVTHostTraderSpi";

// Shared by all sessions. Atomic, because a test may change it while a session reads it.
std::atomic<int> s_waitMilliseconds{DVTHostTraderSpi::WAIT_MILLISECONDS};
std::function<void()> s_waitBeginsHook;  // tests only; set while no session waits

// Every request record starts as zero bytes, padding included (a braced
// initialiser need not clear the padding, and the record goes out whole).
template <typename Record>
void zeroFill(Record& record)
{
    std::memset(&record, 0, sizeof record);
}

// A text fits a field when its terminator does too.
template <std::size_t Width>
bool fitsField(const std::string& text, const char (&)[Width])
{
    // The comparison is strict to leave room for the terminator: a field of 9 bytes takes a text
    // of 8 characters, and one of 9 is refused.
    return text.size() < Width;
}

// Callers check the width first (fitsField); a longer text would be cut.
template <std::size_t Width>
void fillField(char (&field)[Width], const std::string& text)
{
    const std::size_t size = text.size() < Width ? text.size() : Width - 1;
    std::memcpy(field, text.data(), size);
    field[size] = '\0';
}

// A field of the API's bytes, which need not be terminated.
template <std::size_t Width>
std::string_view fieldText(const char (&field)[Width])
{
    // Stops at the first zero byte or at the field's end. The view points into the record, so it
    // must be used up before the callback that received the record returns.
    return std::string_view(field, strnlen(field, Width));
}

// A null info and an ErrorID of 0 both mean success.
bool isErrorInfo(const CThostFtdcRspInfoField* info) { return info != nullptr && info->ErrorID != 0; }

// Builds the prefix, the number and the message, so an ErrorID of 3 gives the prefix, "3) " and
// the text converted from GBK.
std::wstring errorText(const CThostFtdcRspInfoField* info)
{
    // Reached from OnRspError only; respond asks isErrorInfo first, which is false for null.
    if (info == nullptr)
        return TradingErrorTexts::FuturesErrorCodePrefix + L"0) ";
    return TradingErrorTexts::FuturesErrorCodePrefix + std::to_wstring(info->ErrorID) + L") " +
           CodePage::GBKToWide(fieldText(info->ErrorMsg));
}

} // namespace

DVTHostTraderSpi::DVTHostTraderSpi(ApiFactory factory) : m_factory(std::move(factory)) {}

DVTHostTraderSpi::~DVTHostTraderSpi()
{
    // m_mutex is not held here: Release ends the API's threads, and a callback blocked on the
    // mutex could not finish.
    if (m_api != nullptr)
        m_api->Release();
    m_api = nullptr;
}

void DVTHostTraderSpi::TEST_SetWaitMilliseconds(int milliseconds)
{
    // Zero or a negative value restores the default wait.
    s_waitMilliseconds.store(milliseconds > 0 ? milliseconds : WAIT_MILLISECONDS);
}

void DVTHostTraderSpi::TEST_OnWaitBegins(std::function<void()> hook) { s_waitBeginsHook = std::move(hook); }

// Runs the whole opening in order: check the widths, drop the old connection, connect to the
// front, then log in. Returns the account key once the login is answered without error, and 0 at
// any earlier failure. It can block for up to two waits of its own, one for the connection and one
// for the login, besides the wait of a Logout.
int DVTHostTraderSpi::Login(const std::string& host, const std::string& port, const std::string& broker,
                            const std::string& investor, const std::string& password)
{
    CThostFtdcReqUserLoginField login;
    zeroFill(login);
    CThostFtdcQryOrderField query;  // the width the investor id takes in every query
    zeroFill(query);
    // Measured before anything is sent, so a text too long for its field is refused instead of
    // being cut to another broker, investor or password.
    const bool fits = fitsField(broker, login.BrokerID) && fitsField(investor, query.InvestorID) &&
                      fitsField(password, login.Password);

    // An input that does not fit leaves the present connection up and the stored names unchanged.
    if (fits) {
        m_host = host;
        m_port = port;
        m_broker = broker;
        m_investor = investor;
        if (m_api != nullptr)
            Logout();
        ELLOG_INFO("Login server " << host << " brokerID " << broker << " investorID " << investor);
    }

    // A refused login still names its account: the error text lands there.
    const uint32_t key = g_GlobalConfig.GetFTraderAccount(host, broker, investor);
    DVFTraderAccountData* account = g_GlobalConfig.GetFTraderAccountData(key);
    // With no account data there is nowhere to keep an error text, so the log alone tells of it.
    if (account == nullptr) {
        ELLOG_ERROR("No futures account data for " << host << " brokerID " << broker << " investorID "
                                                    << investor);
        return 0;
    }
    {
        // Callbacks read m_account under this mutex, so it is changed under it too.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_account = account;
    }
    if (!fits) {
        refuseInput();
        return 0;
    }

    // An empty factory and one that returns null end the same way, with the connection reported as
    // invalid.
    m_api = m_factory != nullptr ? m_factory() : nullptr;
    if (m_api == nullptr) {
        ELLOG_ERROR("Create trader api failed!");
        setLastError(TradingErrorTexts::FuturesConnectionInvalidText);
        return 0;
    }
    // Armed before Init, because the front may connect before this thread reaches the wait; the
    // done flag then lets waitArmed return at once. The connect wait has id 0, which OnRspError
    // looks for.
    arm(0, true);
    // The callback object, both subscriptions and the front have to be set before Init, which
    // starts the connection. With QUICK the streams carry what happens from the login on, without
    // a replay of earlier events.
    m_api->RegisterSpi(this);
    m_api->SubscribePublicTopic(THOST_TERT_QUICK);
    m_api->SubscribePrivateTopic(THOST_TERT_QUICK);
    const std::string front = "tcp://" + host + ":" + port;
    m_api->RegisterFront(front.c_str());
    m_api->Init();
    bool connected = false;
    if (!waitArmed(connected)) {
        // The API object stays; the next login releases it through Logout.
        ELLOG_ERROR("Connection to " << host << " time out!");
        setLastError(TradingErrorTexts::FuturesConnectTimeoutText);
        return 0;
    }
    if (!connected) {
        // The API said why no front answers (OnRspError); its text is the error.
        ELLOG_ERROR("Connection to " << host << " refused: no front is there");
        return 0;
    }

    fillField(login.BrokerID, broker);
    // The investor id also serves as the user id, here and in Logout.
    fillField(login.UserID, investor);
    fillField(login.Password, password);
    const int requestId = ++m_requestId;
    arm(requestId, false);
    const int result = m_api->ReqUserLogin(&login, requestId);
    // The record holds the password, so it is wiped right after the call, before the wait and also
    // when the call was refused.
    SecretWipe::Bytes(&login, sizeof login);
    if (!waitResponse(result))
        return 0;
    // Until this is set checkConnected refuses every order and query, although m_api already
    // exists after a failed login.
    m_loggedIn.store(true);
    return static_cast<int>(key);
}

// Ends the connection and releases the API object, so the next Login starts with a new one. It
// does nothing without an object, and it also clears away one left by a login that failed or timed
// out.
void DVTHostTraderSpi::Logout()
{
    if (m_api == nullptr)
        return;
    CThostFtdcUserLogoutField logout;
    zeroFill(logout);
    fillField(logout.BrokerID, m_broker);
    fillField(logout.UserID, m_investor);
    const int requestId = ++m_requestId;
    arm(requestId, false);
    m_api->ReqUserLogout(&logout, requestId);  // refused or not, the object goes after the wait
    bool response = false;
    if (!waitArmed(response))
        ELLOG_ERROR("Log out time out!");
    // Released after the wait, so the answer can still arrive, and outside m_mutex, which a
    // running callback may need in order to finish.
    m_api->Release();
    m_api = nullptr;
    m_loggedIn.store(false);
}

// Sends a limit order and blocks until the front has taken or refused it. True means that the
// order was taken, not that it was filled. Only the instrument's width is checked here; the flags,
// price and volume go out as given.
bool DVTHostTraderSpi::OrderInsert(const std::string& instrument, char direction, char offsetFlag, char hedgeFlag,
                                   double price, int volume)
{
    if (!checkConnected())
        return false;
    CThostFtdcInputOrderField order;
    zeroFill(order);
    if (!fitsField(instrument, order.InstrumentID))
        return refuseInput();
    fillField(order.BrokerID, m_broker);
    fillField(order.InvestorID, m_investor);
    fillField(order.InstrumentID, instrument);
    order.OrderPriceType = FTDC_PRICE_LIMIT;
    order.Direction = direction;
    // The flags are arrays with one character for each leg of a combination. A single order uses
    // the first, and zeroFill has cleared the rest.
    order.CombOffsetFlag[0] = offsetFlag;
    order.CombHedgeFlag[0] = hedgeFlag;
    order.LimitPrice = price;
    order.VolumeTotalOriginal = volume;
    // The order is good for the day and may be filled in parts, from a volume of 1 upwards.
    order.TimeCondition = FTDC_TIME_GFD;
    order.VolumeCondition = FTDC_VOLUME_ANY;
    order.MinVolume = 1;
    order.ContingentCondition = FTDC_CONTINGENT_IMMEDIATELY;
    order.ForceCloseReason = FTDC_FORCE_CLOSE_NOT;
    order.IsAutoSuspend = 0;
    order.UserForceClose = 0;  // OrderRef stays empty: the front gives one
    // Waits for the outcome: a front that refuses the order answers with the
    // error, one that takes it with the order's first return (or an answer
    // without error). A refusal told only to the log would pass for success.
    const int requestId = ++m_requestId;
    arm(requestId, false);
    return waitResponse(m_api->ReqOrderInsert(&order, requestId));
}

// Withdraws an order that is in the account data. In this class only OnRspQryOrder adds orders
// there, so an order just inserted is found after a QryOrder. True means that the API accepted the
// call: no wait is armed, and an error in the answer goes to the log.
bool DVTHostTraderSpi::OrderAction(int orderNumber)
{
    if (!checkConnected())
        return false;
    CThostFtdcOrderField order;
    zeroFill(order);
    if (!m_account->FindOrder(orderNumber, order)) {
        ELLOG_ERROR("Order not found!");
        setLastError(TradingErrorTexts::FuturesOrderNotFoundText);
        return false;
    }
    CThostFtdcInputOrderActionField action;
    zeroFill(action);
    // The fields are copied whole from the stored order. Its OrderRef, FrontID and SessionID
    // together name the order to the front, so they must come from the same record.
    std::memcpy(action.BrokerID, order.BrokerID, sizeof action.BrokerID);
    std::memcpy(action.InvestorID, order.InvestorID, sizeof action.InvestorID);
    std::memcpy(action.OrderRef, order.OrderRef, sizeof action.OrderRef);
    action.FrontID = order.FrontID;
    action.SessionID = order.SessionID;
    std::memcpy(action.InstrumentID, order.InstrumentID, sizeof action.InstrumentID);
    action.ActionFlag = FTDC_ACTION_DELETE;
    // The id is used up without being armed, which keeps it distinct from the id of any request
    // that waits.
    if (m_api->ReqOrderAction(&action, ++m_requestId) != 0) {
        ELLOG_ERROR("Operation failed!");
        setLastError(TradingErrorTexts::FuturesFlowControlText);
        return false;
    }
    return true;
}

bool DVTHostTraderSpi::QryMaxOrderVolume(const std::string& instrument, char direction, char offsetFlag,
                                         char hedgeFlag)
{
    if (!checkConnected())
        return false;
    CThostFtdcQueryMaxOrderVolumeField query;
    zeroFill(query);
    if (!fitsField(instrument, query.InstrumentID))
        return refuseInput();
    fillField(query.BrokerID, m_broker);
    fillField(query.InvestorID, m_investor);
    fillField(query.InstrumentID, instrument);
    query.Direction = direction;
    query.OffsetFlag = offsetFlag;
    query.HedgeFlag = hedgeFlag;
    // No clear function is passed: the answer overwrites the single record, and after a failure
    // the account data keeps the earlier value.
    return sendAndWait(query, &CThostFtdcTraderApi::ReqQueryMaxOrderVolume, MAX_ORDER_VOLUME);
}

bool DVTHostTraderSpi::QryOrder()
{
    // The list is emptied first and refilled row by row, so after a timeout it may be empty or
    // hold only part of the orders.
    return queryAccount<CThostFtdcQryOrderField>(&CThostFtdcTraderApi::ReqQryOrder, ORDERS, &DVFTraderAccountData::ClearOrders);
}

bool DVTHostTraderSpi::QryTrade()
{
    return queryAccount<CThostFtdcQryTradeField>(&CThostFtdcTraderApi::ReqQryTrade, TRADES, &DVFTraderAccountData::ClearTrades);
}

bool DVTHostTraderSpi::QryInvestorPosition()
{
    return queryAccount<CThostFtdcQryInvestorPositionField>(&CThostFtdcTraderApi::ReqQryInvestorPosition, POSITIONS, &DVFTraderAccountData::ClearPositions);
}

bool DVTHostTraderSpi::QryTradingAccount()
{
    // A single record that the answer replaces, so there is nothing to clear.
    return queryAccount<CThostFtdcQryTradingAccountField>(&CThostFtdcTraderApi::ReqQryTradingAccount, TRADING_ACCOUNT, nullptr);
}

bool DVTHostTraderSpi::QryInvestor()
{
    return queryAccount<CThostFtdcQryInvestorField>(&CThostFtdcTraderApi::ReqQryInvestor, INVESTOR, nullptr);
}

bool DVTHostTraderSpi::QryInstrumentMarginRate(const std::string& instrument, char hedgeFlag)
{
    if (!checkConnected())
        return false;
    CThostFtdcQryInstrumentMarginRateField query;
    zeroFill(query);
    if (!fitsField(instrument, query.InstrumentID))
        return refuseInput();
    fillField(query.BrokerID, m_broker);
    fillField(query.InvestorID, m_investor);
    fillField(query.InstrumentID, instrument);
    // The rate is asked for one hedge flag, unlike the commission rate below, which depends on the
    // instrument alone.
    query.HedgeFlag = hedgeFlag;
    return sendAndWait(query, &CThostFtdcTraderApi::ReqQryInstrumentMarginRate, MARGIN_RATE);
}

bool DVTHostTraderSpi::QryInstrumentCommissionRate(const std::string& instrument)
{
    if (!checkConnected())
        return false;
    CThostFtdcQryInstrumentCommissionRateField query;
    zeroFill(query);
    if (!fitsField(instrument, query.InstrumentID))
        return refuseInput();
    fillField(query.BrokerID, m_broker);
    fillField(query.InvestorID, m_investor);
    fillField(query.InstrumentID, instrument);
    return sendAndWait(query, &CThostFtdcTraderApi::ReqQryInstrumentCommissionRate, COMMISSION_RATE);
}

bool DVTHostTraderSpi::QryInstrument(const std::string& instrument)
{
    if (!checkConnected())
        return false;
    CThostFtdcQryInstrumentField query;
    zeroFill(query);
    if (!fitsField(instrument, query.InstrumentID))
        return refuseInput();
    // This query names no broker or investor, so it fills its record itself instead of using
    // queryAccount.
    fillField(query.InstrumentID, instrument);
    return sendAndWait(query, &CThostFtdcTraderApi::ReqQryInstrument, INSTRUMENT);
}

bool DVTHostTraderSpi::QrySettlementInfo(const std::string& tradingDay)
{
    if (!checkConnected())
        return false;
    CThostFtdcQrySettlementInfoField query;
    zeroFill(query);
    // A trading day of eight digits just fits its 9-byte field; the text is checked for its width,
    // not for being a date.
    if (!fitsField(tradingDay, query.TradingDay))
        return refuseInput();
    fillField(query.BrokerID, m_broker);
    fillField(query.InvestorID, m_investor);
    fillField(query.TradingDay, tradingDay);
    // The answer comes in pieces that are appended, so the old text must be cleared or the new one
    // would follow it.
    return sendAndWait(query, &CThostFtdcTraderApi::ReqQrySettlementInfo, SETTLEMENT,
                       &DVFTraderAccountData::ClearSettlementInfo);
}

bool DVTHostTraderSpi::QryInvestorPositionDetail()
{
    return queryAccount<CThostFtdcQryInvestorPositionDetailField>(&CThostFtdcTraderApi::ReqQryInvestorPositionDetail, POSITION_DETAILS, &DVFTraderAccountData::ClearPositionDetails);
}

bool DVTHostTraderSpi::QryNotice()
{
    if (!checkConnected())
        return false;
    CThostFtdcQryNoticeField query;
    zeroFill(query);
    // Only the broker is filled in, which is why this does not go through queryAccount: that sets
    // an investor as well.
    fillField(query.BrokerID, m_broker);
    return sendAndWait(query, &CThostFtdcTraderApi::ReqQryNotice, NOTICE, &DVFTraderAccountData::ClearNotice);
}

// The gate in front of every order and query. Once it has passed, the caller may use m_api and
// m_account without testing them for null.
bool DVTHostTraderSpi::checkConnected()
{
    if (m_loggedIn.load() && m_api != nullptr && m_account != nullptr)
        return true;
    ELLOG_ERROR("Connection to server is invalid!");
    setLastError(TradingErrorTexts::FuturesConnectionInvalidText);
    return false;
}

// Returns false in every case, so a caller can refuse with a single return statement.
bool DVTHostTraderSpi::refuseInput()
{
    ELLOG_ERROR("Input parameter is wrong!");
    setLastError(TradingErrorTexts::FuturesParameterErrorText);
    return false;
}

// Takes no lock, because respond and OnRspError call it while they hold m_mutex, which is not
// recursive. Without an account the text is dropped.
void DVTHostTraderSpi::setLastError(const std::wstring& text)
{
    if (m_account != nullptr)
        m_account->SetLastError(text);
}

// Prepares the wait for one request and must run before the API call that sends it. An answer that
// arrives before arming would match no wait, and the caller would then sleep until the timeout.
void DVTHostTraderSpi::arm(int requestId, bool connect, Result result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // From here on, rows of an earlier request for the same result are dropped by respond.
    if (result != NO_RESULT)
        m_latest[result] = requestId;
    // A fresh state clears the done and response flags that the previous request left behind.
    m_waiting = Waiting();
    m_waiting.active = true;
    m_waiting.connect = connect;
    m_waiting.requestId = requestId;
}

// Returns whether the wait was completed in time; the answer's success comes back in response. The
// two differ: a request answered with an error returns true with response false.
bool DVTHostTraderSpi::waitArmed(bool& response)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Runs with m_mutex held, so a hook must not call back into the session on this thread.
    if (s_waitBeginsHook)
        s_waitBeginsHook();
    // The predicate covers an answer that came before the wait began, as well as wakeups without
    // an answer.
    const bool done = m_condition.wait_for(lock, std::chrono::milliseconds(s_waitMilliseconds.load()),
                                           [this] { return m_waiting.done; });
    response = m_waiting.response;
    m_waiting.active = false;  // a later answer to it completes nothing
    return done;
}

// Takes the return code of an API call and turns the whole exchange into one bool. Every failure
// leaves an error text: set here for a refused call or a timeout, and by respond or OnRspError for
// an error answer.
bool DVTHostTraderSpi::waitResponse(int result)
{
    // A call that was refused gets no answer, so the wait is disarmed instead of being slept
    // through.
    if (result != 0) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_waiting.active = false;
        }
        ELLOG_ERROR("Operation failed!");
        setLastError(TradingErrorTexts::FuturesFlowControlText);
        return false;
    }
    bool response = false;
    if (!waitArmed(response)) {
        ELLOG_ERROR("Operation time out!");
        setLastError(TradingErrorTexts::FuturesTimeoutText);
        return false;
    }
    // False here means that the callback has already stored the broker's error text, which must
    // not be replaced.
    return response;
}

// A query that names only the session's broker and investor; `clear`
// empties the result it refills (none for the single records).
template <typename Record, typename Call>
bool DVTHostTraderSpi::queryAccount(Call call, Result result, void (DVFTraderAccountData::*clear)())
{
    if (!checkConnected())
        return false;
    // Record must have both a BrokerID and an InvestorID field; the queries that lack one or need
    // more build their record themselves.
    Record query;
    zeroFill(query);
    fillField(query.BrokerID, m_broker);
    fillField(query.InvestorID, m_investor);
    return sendAndWait(query, call, result, clear);
}

// The common end of all queries: takes the next id, arms, clears the old result, sends and waits.
// The call is a pointer to the API's member function, so its record type has to match Record.
template <typename Record, typename Call>
bool DVTHostTraderSpi::sendAndWait(Record& record, Call call, Result result, void (DVFTraderAccountData::*clear)())
{
    const int requestId = ++m_requestId;
    arm(requestId, false, result);  // before the call: an answer may come before the wait
    // Cleared after arming: a late row of the previous query is refused by then and cannot slip
    // into the emptied list.
    if (clear != nullptr)
        (m_account->*clear)();
    return waitResponse((m_api->*call)(&record, requestId));
}

// The caller must hold m_mutex. Tells whether an answer belongs to the request that waits now. If
// request 7 timed out and its answer comes while 8 waits, 7 is not 8 and the wait goes on. A
// connect wait is left out, since it has no request id of its own.
bool DVTHostTraderSpi::completesLocked(int requestId) const
{
    return m_waiting.active && !m_waiting.connect && !m_waiting.done && m_waiting.requestId == requestId;
}

// The common path of all answers that carry a request id and a record. Storing and completing are
// decided separately: the record goes by m_latest, the wait by completesLocked. If QryOrder is
// request 12 and gets three rows, each row is stored and the third, marked last, ends the wait. An
// empty result comes as a null record marked last: nothing is stored, and the query still
// succeeds.
template <typename Record, typename Store>
void DVTHostTraderSpi::respond(Record* record, CThostFtdcRspInfoField* info, int requestId, bool isLast,
                               Notify notify, Result result, Store store)
{
    // Held while storing too, so arm cannot change m_latest between the test and the store.
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool mine = completesLocked(requestId);
    const bool error = isErrorInfo(info);
    if (error && mine) {
        setLastError(errorText(info));
    } else if (error) {
        // Nobody waits for it: its text must not replace the running request's.
        ELLOG_WARN("Response to request " << requestId << " failed with error " << info->ErrorID);
    } else if (record != nullptr && m_account != nullptr && result != NO_RESULT && m_latest[result] == requestId) {
        // Also runs for a request that timed out, as long as no newer one for the same result was
        // armed. Once 13 has followed 12 for the orders, rows of 12 are dropped, or the two lists
        // would mix.
        store(*m_account, *record);
    } else if (record != nullptr && result != NO_RESULT) {
        ELLOG_WARN("Response to an earlier request " << requestId << " dropped");
    }
    if (!mine)
        return;
    // Set for each answer, but the waiting thread does not see it before done is set.
    m_waiting.response = !error;
    // ALWAYS suits answers of one record, which end the wait whatever isLast says. Lists use
    // ON_LAST, or the caller would return after the first row.
    if (notify == Notify::ALWAYS || isLast) {
        m_waiting.done = true;
        m_condition.notify_one();
    }
}

void DVTHostTraderSpi::OnFrontConnected()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A reconnection while a query waits completes nothing.
    if (!m_waiting.active || !m_waiting.connect || m_waiting.done)
        return;
    // Login receives this as its connected flag.
    m_waiting.response = true;
    m_waiting.done = true;
    m_condition.notify_one();
}

namespace {
// The callbacks that only complete their request.
template <typename Record>
void storeNothing(DVFTraderAccountData&, const Record&)
{
}
} // namespace

void DVTHostTraderSpi::OnRspUserLogin(CThostFtdcRspUserLoginField* login, CThostFtdcRspInfoField* info,
                                      int requestId, bool isLast)
{
    // Nothing of the login record is kept: Login needs to know only whether an error came with it.
    respond(login, info, requestId, isLast, Notify::ALWAYS, NO_RESULT, storeNothing<CThostFtdcRspUserLoginField>);
}

void DVTHostTraderSpi::OnRspUserLogout(CThostFtdcUserLogoutField* logout, CThostFtdcRspInfoField* info,
                                       int requestId, bool isLast)
{
    respond(logout, info, requestId, isLast, Notify::ALWAYS, NO_RESULT, storeNothing<CThostFtdcUserLogoutField>);
}

void DVTHostTraderSpi::OnRspOrderInsert(CThostFtdcInputOrderField* order, CThostFtdcRspInfoField* info,
                                        int requestId, bool isLast)
{
    if (isErrorInfo(info))
        ELLOG_WARN("Order insert " << requestId << " refused with error " << info->ErrorID);
    // Either outcome ends the insert's wait: an error stores its text and fails it, an answer
    // without error makes it succeed.
    respond(order, info, requestId, isLast, Notify::ALWAYS, NO_RESULT, storeNothing<CThostFtdcInputOrderField>);
}

// Stores nothing in the account data; its one effect is to end the wait of an insert.
void DVTHostTraderSpi::OnRtnOrder(CThostFtdcOrderField* order)
{
    if (order == nullptr)
        return;
    // The front took the insert that waits: its order carries its request id.
    std::lock_guard<std::mutex> lock(m_mutex);
    // With insert 21 waiting, the first return that carries RequestID 21 completes it. Later
    // returns of that order find the wait done or another id armed, and change nothing.
    if (!completesLocked(order->RequestID))
        return;
    m_waiting.response = true;
    m_waiting.done = true;
    m_condition.notify_one();
}

// Only logs. The wait of a refused insert is ended by OnRspOrderInsert or OnRspError, which carry
// the request id that this callback lacks.
void DVTHostTraderSpi::OnErrRtnOrderInsert(CThostFtdcInputOrderField*, CThostFtdcRspInfoField* info)
{
    if (isErrorInfo(info))
        ELLOG_WARN("Order refused with error " << info->ErrorID);
}

void DVTHostTraderSpi::OnRspOrderAction(CThostFtdcInputOrderActionField* action, CThostFtdcRspInfoField* info,
                                        int requestId, bool isLast)
{
    // OrderAction arms no wait, so the id matches none and respond merely logs an error.
    respond(action, info, requestId, isLast, Notify::ALWAYS, NO_RESULT, storeNothing<CThostFtdcInputOrderActionField>);
}

void DVTHostTraderSpi::OnRspQueryMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField* volume,
                                                CThostFtdcRspInfoField* info, int requestId, bool isLast)
{
    respond(volume, info, requestId, isLast, Notify::ALWAYS, MAX_ORDER_VOLUME,
            [](DVFTraderAccountData& data, const CThostFtdcQueryMaxOrderVolumeField& r) { data.SetMaxOrderVolume(r); });
}

void DVTHostTraderSpi::OnRspQryOrder(CThostFtdcOrderField* order, CThostFtdcRspInfoField* info, int requestId,
                                     bool isLast)
{
    // Each call brings one order. The wait ends with the last, when the whole list is in the
    // account data.
    respond(order, info, requestId, isLast, Notify::ON_LAST, ORDERS,
            [](DVFTraderAccountData& data, const CThostFtdcOrderField& r) { data.AddOrder(r); });
}

void DVTHostTraderSpi::OnRspQryTrade(CThostFtdcTradeField* trade, CThostFtdcRspInfoField* info, int requestId,
                                     bool isLast)
{
    respond(trade, info, requestId, isLast, Notify::ON_LAST, TRADES,
            [](DVFTraderAccountData& data, const CThostFtdcTradeField& r) { data.AddTrade(r); });
}

void DVTHostTraderSpi::OnRspQryInvestorPosition(CThostFtdcInvestorPositionField* position,
                                                CThostFtdcRspInfoField* info, int requestId, bool isLast)
{
    respond(position, info, requestId, isLast, Notify::ON_LAST, POSITIONS,
            [](DVFTraderAccountData& data, const CThostFtdcInvestorPositionField& r) { data.AddPosition(r); });
}

void DVTHostTraderSpi::OnRspQryTradingAccount(CThostFtdcTradingAccountField* account, CThostFtdcRspInfoField* info,
                                              int requestId, bool isLast)
{
    // One record answers the query, so the first answer replaces the stored one and ends the wait.
    respond(account, info, requestId, isLast, Notify::ALWAYS, TRADING_ACCOUNT,
            [](DVFTraderAccountData& data, const CThostFtdcTradingAccountField& r) { data.SetTradingAccount(r); });
}

void DVTHostTraderSpi::OnRspQryInvestor(CThostFtdcInvestorField* investor, CThostFtdcRspInfoField* info,
                                        int requestId, bool isLast)
{
    respond(investor, info, requestId, isLast, Notify::ALWAYS, INVESTOR,
            [](DVFTraderAccountData& data, const CThostFtdcInvestorField& r) { data.SetInvestor(r); });
}

void DVTHostTraderSpi::OnRspQryInstrumentMarginRate(CThostFtdcInstrumentMarginRateField* rate,
                                                    CThostFtdcRspInfoField* info, int requestId, bool isLast)
{
    respond(rate, info, requestId, isLast, Notify::ALWAYS, MARGIN_RATE,
            [](DVFTraderAccountData& data, const CThostFtdcInstrumentMarginRateField& r) { data.SetMarginRate(r); });
}

void DVTHostTraderSpi::OnRspQryInstrumentCommissionRate(CThostFtdcInstrumentCommissionRateField* rate,
                                                        CThostFtdcRspInfoField* info, int requestId, bool isLast)
{
    respond(rate, info, requestId, isLast, Notify::ALWAYS, COMMISSION_RATE,
            [](DVFTraderAccountData& data, const CThostFtdcInstrumentCommissionRateField& r) {
                data.SetCommissionRate(r);
            });
}

void DVTHostTraderSpi::OnRspQryInstrument(CThostFtdcInstrumentField* instrument, CThostFtdcRspInfoField* info,
                                          int requestId, bool isLast)
{
    respond(instrument, info, requestId, isLast, Notify::ALWAYS, INSTRUMENT,
            [](DVFTraderAccountData& data, const CThostFtdcInstrumentField& r) { data.SetInstrument(r); });
}

void DVTHostTraderSpi::OnRspQrySettlementInfo(CThostFtdcSettlementInfoField* settlement,
                                              CThostFtdcRspInfoField* info, int requestId, bool isLast)
{
    // The text arrives in several records, appended in the order of their arrival until the last
    // one ends the wait.
    respond(settlement, info, requestId, isLast, Notify::ON_LAST, SETTLEMENT,
            [](DVFTraderAccountData& data, const CThostFtdcSettlementInfoField& r) {
                data.AppendSettlementInfo(CodePage::GBKToWide(fieldText(r.Content)));
            });
}

void DVTHostTraderSpi::OnRspQryInvestorPositionDetail(CThostFtdcInvestorPositionDetailField* detail,
                                                      CThostFtdcRspInfoField* info, int requestId, bool isLast)
{
    respond(detail, info, requestId, isLast, Notify::ON_LAST, POSITION_DETAILS,
            [](DVFTraderAccountData& data, const CThostFtdcInvestorPositionDetailField& r) {
                data.AddPositionDetail(r);
            });
}

void DVTHostTraderSpi::OnRspQryNotice(CThostFtdcNoticeField* notice, CThostFtdcRspInfoField* info, int requestId,
                                      bool isLast)
{
    // Like the settlement text, the notice is put together from its pieces, so the wait lasts
    // until the last one.
    respond(notice, info, requestId, isLast, Notify::ON_LAST, NOTICE, [](DVFTraderAccountData& data, const CThostFtdcNoticeField& r) {
        data.AppendNotice(CodePage::GBKToWide(fieldText(r.Content)));
    });
}

// Receives errors that come without a record. It ends the wait at once and ignores the isLast
// flag, since an error leaves nothing more to wait for.
void DVTHostTraderSpi::OnRspError(CThostFtdcRspInfoField* info, int requestId, bool)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Request 0 while connecting: the API's word that no front will answer.
    const bool failsConnect = requestId == 0 && m_waiting.active && m_waiting.connect && !m_waiting.done;
    if (!failsConnect && !completesLocked(requestId)) {
        // An error that belongs to no wait is only logged, so it cannot overwrite the text of the
        // request now running. A null info is logged as 0.
        ELLOG_WARN("Error response to request " << requestId << ": " << (info != nullptr ? info->ErrorID : 0));
        return;
    }
    // The request it names will get no other answer: fail it now.
    setLastError(errorText(info));
    // For a connect wait this makes Login return 0 with the text just stored, without waiting for
    // the timeout.
    m_waiting.response = false;
    m_waiting.done = true;
    m_condition.notify_one();
}
