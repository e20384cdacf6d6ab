/*
 * Simulates a futures broker's front inside the process: API objects attach by address, submit
 * request records and get callback deliveries in their link's inbox. Submit queues a request; the
 * worker thread in run() processes it against investors, orders and positions, and answer()
 * schedules the deliveries by due time for fire() and push() to hand over. m_mutex guards the
 * sessions, queues and trading state, and a process-wide registry maps host and port to a core.
 * FrontCore has to be owned by a shared_ptr before Start, and Stop ends it for good. FuturesFront
 * wraps a core for callers.
 */
#include "FuturesFront.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "DamagedFile.h"
#include "FuturesFrontCore.h"
#include "FuturesFrontFile.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"

namespace FuturesSim {
namespace {

constexpr std::string_view LogTag = "FuturesFront";
// Where the search starts when an address is configured with port 0. The port only forms part of
// the registry key, so the search looks at registered names and not at sockets.
constexpr int FIRST_FREE_PORT = 42000;
constexpr int DISCONNECT_REASON = 0x1001;  // the network read failed

// ---- the process's fronts by address ----

struct RegisteredFront
{
    // Weak, so the registry does not keep a front alive. An expired entry counts as a free address
    // in Start and is swept out by a later Stop.
    std::weak_ptr<FrontCore> core;
    int frontId = 0;
    bool silent = false;
};

// Guards registry(). It may be held while a core's m_mutex is taken, as Start does, but not the
// other way round.
std::mutex& registryMutex()
{
    // Allocated once and not freed, like the map below, because the application's front is itself
    // a static object and still takes itself out of the registry when it is destroyed at process
    // exit.
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Fronts keyed by "host:port". Callers have to hold registryMutex() for as long as they use the
// reference or an iterator into it.
std::map<std::string, RegisteredFront>& registry()
{
    static auto* fronts = new std::map<std::string, RegisteredFront>;
    return *fronts;
}

// Copies text into a fixed record field, zeroing the whole field first so that no old bytes remain
// behind a shorter text. At most N - 1 bytes are copied, which keeps the terminating zero; longer
// text is cut by bytes.
template <std::size_t N>
void putText(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Reads a field up to its first zero byte, or all N bytes if the sender left no terminator, so it
// does not run past the end of the field.
template <std::size_t N>
std::string fieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// Copies the record's bytes into the delivery, so the caller may change or drop the record
// afterwards. onInsert relies on this: the notice of a waiting order keeps its state although
// fill() changes the same order a moment later. A null record leaves hasRecord unset.
template <class T>
Delivery makeDelivery(FrontCallback callback, const T* record, int requestId, bool isLast)
{
    Delivery d;
    d.callback = callback;
    d.requestId = requestId;
    d.isLast = isLast;
    if (record != nullptr) {
        d.hasRecord = true;
        d.record.assign(reinterpret_cast<const uint8_t*>(record), reinterpret_cast<const uint8_t*>(record) + sizeof(T));
    }
    return d;
}

void setInfo(Delivery& d, int errorId, const std::string& message)
{
    d.hasInfo = true;
    // Cleared first, so that a delivery marked a second time, as scripted errors do in process(),
    // keeps nothing of its earlier message.
    d.info = CThostFtdcRspInfoField{};
    d.info.ErrorID = errorId;
    putText(d.info.ErrorMsg, message);
}

// Success is reported as an info block with error 0 and an empty text, not as a missing block. It
// takes the delivery by value, so the argument is left alone.
Delivery okDelivery(Delivery d)
{
    setInfo(d, 0, std::string());
    return d;
}

Delivery errorDelivery(Delivery d, int errorId)
{
    setInfo(d, errorId, FrontErrorText(errorId));
    return d;
}

// The callback that answers a request directly. Order and trade notices are not covered here,
// since the handlers name those callbacks themselves.
FrontCallback mainCallback(FrontRequest request)
{
    switch (request) {
    case FrontRequest::Connect: return FrontCallback::OnFrontConnected;
    case FrontRequest::UserLogin: return FrontCallback::OnRspUserLogin;
    case FrontRequest::UserLogout: return FrontCallback::OnRspUserLogout;
    case FrontRequest::OrderInsert: return FrontCallback::OnRspOrderInsert;
    case FrontRequest::OrderAction: return FrontCallback::OnRspOrderAction;
    case FrontRequest::QueryMaxOrderVolume: return FrontCallback::OnRspQueryMaxOrderVolume;
    case FrontRequest::QryOrder: return FrontCallback::OnRspQryOrder;
    case FrontRequest::QryTrade: return FrontCallback::OnRspQryTrade;
    case FrontRequest::QryInvestorPosition: return FrontCallback::OnRspQryInvestorPosition;
    case FrontRequest::QryTradingAccount: return FrontCallback::OnRspQryTradingAccount;
    case FrontRequest::QryInvestor: return FrontCallback::OnRspQryInvestor;
    case FrontRequest::QryInstrumentMarginRate: return FrontCallback::OnRspQryInstrumentMarginRate;
    case FrontRequest::QryInstrumentCommissionRate: return FrontCallback::OnRspQryInstrumentCommissionRate;
    case FrontRequest::QryInstrument: return FrontCallback::OnRspQryInstrument;
    case FrontRequest::QrySettlementInfo: return FrontCallback::OnRspQrySettlementInfo;
    case FrontRequest::QryInvestorPositionDetail: return FrontCallback::OnRspQryInvestorPositionDetail;
    case FrontRequest::QryNotice: return FrontCallback::OnRspQryNotice;
    }
    return FrontCallback::OnRspError;
}

// GB2312 pieces of at most `limit` bytes, never cutting a two-byte character.
std::vector<std::string> gbPieces(const std::string& text, std::size_t limit)
{
    // The inner loop extends a piece character by character until the next one would pass the
    // limit. With a limit of 3 and one ASCII letter followed by two Chinese characters, the pieces
    // are 3 bytes (letter and character) and 2 bytes. Empty text gives no pieces.
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[end]);
            // A lead byte from 0x81 to 0xFE takes the following byte with it. A lead byte at the
            // very end of the text has no partner and counts as a single byte, so nothing is read
            // past the end.
            const std::size_t width = (c >= 0x81 && c <= 0xFE && end + 1 < text.size()) ? 2 : 1;
            if (end + width - pos > limit)
                break;
            end += width;
        }
        // Without this the outer loop would make no progress and never end. The piece is then
        // longer than the limit.
        if (end == pos)  // a limit of one byte and a two-byte character: take it whole
            end = std::min(text.size(), pos + 2);
        pieces.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return pieces;
}

// Groups lots into positions. The direction is that of the held position, not of the order that
// changes it, so opening and closing the same position reach the same key.
std::string positionKey(const std::string& instrument, char direction, char hedge)
{
    return instrument + '/' + direction + '/' + hedge;
}

std::string localDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // The reentrant form, since std::localtime shares one static buffer between threads.
    localtime_r(&now, &parts);
    char text[48];
    // Year, month and day with leading zeros, so that comparing two such texts as strings also
    // compares the dates. The tests for lots opened today depend on this form.
    std::snprintf(text, sizeof text, "%04d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return text;
}

bool isClose(char offset)
{
    // All these offsets are treated alike when volume is checked and lots are reduced. Which
    // closing fee applies is decided in fill() by the lot's open date and not by the offset.
    return offset == FTDC_OFFSET_CLOSE || offset == FTDC_OFFSET_CLOSE_TODAY || offset == '4';
}

// The direction of the position a close reduces: a sell closes a long (bought) one.
char heldDirection(char orderDirection)
{
    // The reverse also holds: a buy closes a short position, which is held under the sell
    // direction.
    return orderDirection == FTDC_DIRECTION_BUY ? FTDC_DIRECTION_SELL : FTDC_DIRECTION_BUY;
}

} // namespace

// ---- texts, names, passwords ----

std::string FrontErrorText(int errorId)
{
    // The texts are written as wide strings and converted to GBK bytes, the encoding the record
    // fields carry. An unlisted id, 0 included, gives an empty string.
    const wchar_t* text = nullptr;
    switch (errorId) {
    case FRONT_ERROR_BROKER: text = L"经纪公司不存在"; break;
    case FRONT_ERROR_LOGIN: text = L"用户名或密码错误"; break;
    case FRONT_ERROR_NOT_LOGGED_IN: text = L"用户尚未登录"; break;
    case FRONT_ERROR_LOGGED_IN: text = L"用户已经登录"; break;
    case FRONT_ERROR_NOT_YOURS: text = L"经纪公司或投资者与登录用户不符"; break;
    case FRONT_ERROR_ORDER_FIELD: text = L"报单字段有误"; break;
    case FRONT_ERROR_INSTRUMENT: text = L"找不到合约"; break;
    case FRONT_ERROR_PRICE_LIMIT: text = L"报单价格超出涨跌停板"; break;
    case FRONT_ERROR_ORDER_REF: text = L"重复的报单引用"; break;
    case FRONT_ERROR_ORDER_NOT_FOUND: text = L"撤单找不到相应报单"; break;
    case FRONT_ERROR_ORDER_CLOSED: text = L"报单已全部成交或已撤销，不能再撤"; break;
    case FRONT_ERROR_POSITION: text = L"平仓量超过持仓量"; break;
    case FRONT_ERROR_FUNDS: text = L"资金不足"; break;
    default: return std::string();
    }
    return CodePage::WideToGBK(text);
}

// Names for the log. A value outside the enumeration gives "?" and not a null pointer, so the
// result can be streamed directly.
const char* FrontRequestName(FrontRequest request)
{
    switch (request) {
    case FrontRequest::Connect: return "Connect";
    case FrontRequest::UserLogin: return "ReqUserLogin";
    case FrontRequest::UserLogout: return "ReqUserLogout";
    case FrontRequest::OrderInsert: return "ReqOrderInsert";
    case FrontRequest::OrderAction: return "ReqOrderAction";
    case FrontRequest::QueryMaxOrderVolume: return "ReqQueryMaxOrderVolume";
    case FrontRequest::QryOrder: return "ReqQryOrder";
    case FrontRequest::QryTrade: return "ReqQryTrade";
    case FrontRequest::QryInvestorPosition: return "ReqQryInvestorPosition";
    case FrontRequest::QryTradingAccount: return "ReqQryTradingAccount";
    case FrontRequest::QryInvestor: return "ReqQryInvestor";
    case FrontRequest::QryInstrumentMarginRate: return "ReqQryInstrumentMarginRate";
    case FrontRequest::QryInstrumentCommissionRate: return "ReqQryInstrumentCommissionRate";
    case FrontRequest::QryInstrument: return "ReqQryInstrument";
    case FrontRequest::QrySettlementInfo: return "ReqQrySettlementInfo";
    case FrontRequest::QryInvestorPositionDetail: return "ReqQryInvestorPositionDetail";
    case FrontRequest::QryNotice: return "ReqQryNotice";
    }
    return "?";
}

const char* FrontCallbackName(FrontCallback callback)
{
    switch (callback) {
    case FrontCallback::OnFrontConnected: return "OnFrontConnected";
    case FrontCallback::OnFrontDisconnected: return "OnFrontDisconnected";
    case FrontCallback::OnRspUserLogin: return "OnRspUserLogin";
    case FrontCallback::OnRspUserLogout: return "OnRspUserLogout";
    case FrontCallback::OnRspOrderInsert: return "OnRspOrderInsert";
    case FrontCallback::OnRspOrderAction: return "OnRspOrderAction";
    case FrontCallback::OnRspQueryMaxOrderVolume: return "OnRspQueryMaxOrderVolume";
    case FrontCallback::OnRspQryOrder: return "OnRspQryOrder";
    case FrontCallback::OnRspQryTrade: return "OnRspQryTrade";
    case FrontCallback::OnRspQryInvestorPosition: return "OnRspQryInvestorPosition";
    case FrontCallback::OnRspQryTradingAccount: return "OnRspQryTradingAccount";
    case FrontCallback::OnRspQryInvestor: return "OnRspQryInvestor";
    case FrontCallback::OnRspQryInstrumentMarginRate: return "OnRspQryInstrumentMarginRate";
    case FrontCallback::OnRspQryInstrumentCommissionRate: return "OnRspQryInstrumentCommissionRate";
    case FrontCallback::OnRspQryInstrument: return "OnRspQryInstrument";
    case FrontCallback::OnRspQrySettlementInfo: return "OnRspQrySettlementInfo";
    case FrontCallback::OnRspQryInvestorPositionDetail: return "OnRspQryInvestorPositionDetail";
    case FrontCallback::OnRspQryNotice: return "OnRspQryNotice";
    case FrontCallback::OnRspError: return "OnRspError";
    case FrontCallback::OnRtnOrder: return "OnRtnOrder";
    case FrontCallback::OnRtnTrade: return "OnRtnTrade";
    case FrontCallback::OnErrRtnOrderInsert: return "OnErrRtnOrderInsert";
    case FrontCallback::OnErrRtnOrderAction: return "OnErrRtnOrderAction";
    }
    return "?";
}

// Derives a 32-byte PBKDF2 key with HMAC-SHA256 from the password. On failure it returns false and
// leaves out untouched, so a caller cannot pick up a half-filled result.
bool HashFrontPassword(const std::string& password, const std::vector<uint8_t>& salt, int iterations,
                       FrontPasswordHash& out)
{
    std::vector<uint8_t> hash(32);
    // Zero or negative iteration counts are rejected here, before OpenSSL sees them.
    if (iterations <= 0
        || PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(hash.size()),
                             hash.data())
               != 1)
        return false;
    out.iterations = iterations;
    out.salt = salt;
    out.hash = std::move(hash);
    return true;
}

// Recomputes the hash with the stored salt and iteration count and compares the two. The length is
// checked first because the comparison reads kept.hash.size() bytes from both buffers and the
// computed one has exactly 32.
bool CheckFrontPassword(const std::string& password, const FrontPasswordHash& kept)
{
    FrontPasswordHash computed;
    if (kept.hash.size() != 32 || !HashFrontPassword(password, kept.salt, kept.iterations, computed))
        return false;
    // CRYPTO_memcmp takes the same time wherever the first difference lies, which an ordinary
    // comparison does not promise.
    const bool same = CRYPTO_memcmp(computed.hash.data(), kept.hash.data(), kept.hash.size()) == 0;
    OPENSSL_cleanse(computed.hash.data(), computed.hash.size());
    return same;
}

// Looks a front up by "host:port". For an unknown address it returns null and leaves both outputs
// as they were. It can also return null after setting them, when the entry is still listed but its
// core is gone, so callers have to test the pointer.
std::shared_ptr<FrontCore> FindFront(const std::string& hostPort, int& frontId, bool& silent)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    const auto it = registry().find(hostPort);
    if (it == registry().end())
        return nullptr;
    frontId = it->second.frontId;
    silent = it->second.silent;
    return it->second.core.lock();
}

// ---- FrontCore ----

FrontCore::FrontCore(const FuturesFrontConfig& config) : m_config(config)
{
    // The configured price stands in as the market price until a quote arrives. Because the map
    // gets an entry for each configured instrument here, later reads of m_prices find one.
    for (const FrontInstrument& in : m_config.instruments)
        m_prices[in.instrumentId] = in.price;
    for (const FrontInvestor& i : m_config.investors) {
        Investor investor;
        investor.config = i;
        // The ids are set even when no account is configured for the investor, who then trades on
        // the default account figures.
        investor.account.config.brokerId = i.brokerId;
        investor.account.config.investorId = i.investorId;
        m_investors[{i.brokerId, i.investorId}] = std::move(investor);
    }
    for (const FrontAccount& a : m_config.accounts) {
        const auto it = m_investors.find({a.brokerId, a.investorId});
        // An account whose broker and investor match no configured investor is ignored. If two
        // match the same one, the later replaces the earlier.
        if (it != m_investors.end())
            it->second.account.config = a;
    }
}

FrontCore::~FrontCore()
{
    // Joins the worker thread before the members it uses are destroyed. If Stop already ran or
    // Start never succeeded, this returns at once.
    Stop();
    for (auto& i : m_investors)
        OPENSSL_cleanse(i.second.config.password.hash.data(), i.second.config.password.hash.size());
}

// Loads the configured positions, claims the addresses and starts the worker. It is separate from
// the constructor because weak_from_this() yields nothing until a shared_ptr owns the object. On
// failure it returns false with a text in error, and neither the registry nor a thread has been
// touched.
bool FrontCore::Start(std::string& error)
{
    if (m_config.tradingDay.empty())
        m_config.tradingDay = localDate();
    // Numbers only the details that came without a trade id, giving D1, D2 and so on.
    int nextId = 1;
    std::unique_lock<std::mutex> own(m_mutex);
    for (const FrontDetail& fd : m_config.details) {
        const auto it = m_investors.find({fd.brokerId, fd.investorId});
        const FrontInstrument* in = findInstrument(fd.instrumentId);
        if (it == m_investors.end() || in == nullptr) {
            error = "a position detail names an unknown investor or instrument";
            return false;
        }
        Detail d;
        d.detail = fd;
        if (d.detail.tradeId.empty())
            d.detail.tradeId = "D" + std::to_string(nextId++);
        // Margin is the sum of a part by value and a part by lot. Two lots opened at 3000 with a
        // multiple of 10 and a ratio of 0.1 need 3000 * 10 * 2 * 0.1 = 6000, plus twice the
        // per-lot amount.
        const FrontMarginRate rate = marginRate(fd.brokerId, *in);
        const bool isLong = fd.direction == FTDC_DIRECTION_BUY;
        d.margin = fd.openPrice * in->volumeMultiple * fd.volume * (isLong ? rate.longByMoney : rate.shortByMoney)
                   + fd.volume * (isLong ? rate.longByVolume : rate.shortByVolume);
        // Keeps the volume at the start, because detail.volume shrinks as lots are closed while
        // the position records still report what was opened.
        d.openedVolume = fd.volume;
        it->second.details.push_back(std::move(d));
    }

    // Released before the registry mutex is taken. Further down m_mutex is locked while the
    // registry is held, so holding them the other way round here could deadlock two threads.
    own.unlock();

    std::lock_guard<std::mutex> lock(registryMutex());
    // Ports are filled in on a copy, so a failure halfway leaves m_addresses empty and the
    // registry unchanged.
    std::vector<FrontAddress> addresses = m_config.fronts;
    std::set<std::string> taken;
    // Addresses whose core no longer exists count as free; registering below simply overwrites
    // such an entry.
    for (const auto& r : registry())
        if (!r.second.core.expired())
            taken.insert(r.first);
    for (FrontAddress& a : addresses) {
        if (a.host.empty()) {
            error = "a front has no host";
            return false;
        }
        // Takes the first port not yet used with this host. Two entries for one host with port 0
        // get 42000 and 42001 if nothing else is registered, since each chosen key joins taken
        // before the next entry is handled.
        if (a.port == 0) {
            int port = FIRST_FREE_PORT;
            while (port < 65536 && taken.count(a.host + ":" + std::to_string(port)))
                ++port;
            if (port == 65536) {
                error = "no free front port";
                return false;
            }
            a.port = port;
        }
        const std::string key = a.host + ":" + std::to_string(a.port);
        if (taken.count(key)) {
            error = "the front address " + key + " is taken by another front of this process";
            return false;
        }
        taken.insert(key);
    }
    m_addresses = addresses;
    // From here on FindFront can return this core, still under the registry mutex, so other
    // threads see either none of its addresses or the complete set.
    for (const FrontAddress& a : m_addresses) {
        RegisteredFront r;
        r.core = weak_from_this();
        r.frontId = a.frontId;
        r.silent = a.silent;
        registry()[a.host + ":" + std::to_string(a.port)] = r;
    }
    own.lock();
    // Stop only acts on a started core, so this is set after the last check that can fail.
    m_started = true;
    own.unlock();
    // The thread uses a plain this pointer. That holds because Stop joins it before the object
    // goes away.
    m_thread = std::thread([this] { run(); });
    return true;
}

// Tells connected sessions that the link is gone, ends the worker, wipes requests left in the
// queue and removes the addresses. A second call, or one on a core that did not start, returns at
// once. It must not be called with m_mutex or the registry mutex held, as it takes both in turn.
void FrontCore::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_started || m_stop)
            return;
        // Once set, Submit refuses with -1, Attach does nothing and run() leaves its loop.
        // Deliveries still scheduled or held are not sent any more.
        m_stop = true;
        for (auto& s : m_sessions) {
            if (!s.second.connected)
                continue;
            s.second.connected = false;
            Delivery d;
            d.callback = FrontCallback::OnFrontDisconnected;
            d.reason = DISCONNECT_REASON;
            // Put straight into the inbox instead of being scheduled, since the worker will not
            // fire anything after m_stop.
            push(s.second, std::move(d));
        }
    }
    m_wake.notify_all();
    // Joined with m_mutex released, because the worker needs that mutex to wake from its wait and
    // see m_stop.
    if (m_thread.joinable())
        m_thread.join();
    {
        // Requests never processed may hold a login's password.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Incoming& in : m_input)
            OPENSSL_cleanse(in.record.data(), in.record.size());
        m_input.clear();
    }
    std::lock_guard<std::mutex> lock(registryMutex());
    for (auto it = registry().begin(); it != registry().end();) {
        const std::shared_ptr<FrontCore> core = it->second.core.lock();
        // An expired pointer covers entries left by destroyed fronts and also this core's own
        // entries when Stop runs from the destructor, where the weak pointer can no longer be
        // locked.
        if (core.get() == this || core == nullptr)
            it = registry().erase(it);
        else
            ++it;
    }
}

// The address with the port that Start settled on, so a caller who configured port 0 learns the
// real one. An index past the end, or a core not started, gives an empty string.
std::string FrontCore::Address(std::size_t index) const
{
    if (index >= m_addresses.size())
        return std::string();
    return m_addresses[index].host + ":" + std::to_string(m_addresses[index].port);
}

// Opens a session for an API object and schedules its connect event; OnFrontConnected itself is
// sent later by the worker. A front marked silent keeps the session but never connects it, so
// requests on it are refused with -1.
void FrontCore::Attach(const std::shared_ptr<ApiLink>& link, int frontId, bool silent)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return;
        // Creates the session, or reuses the one already there for this id together with its
        // epoch.
        Session& s = m_sessions[link->apiId];
        s.link = link;
        s.frontId = frontId;
        if (silent)
            return;
        FrontScript script;
        // A Connect script without an answer acts like a silent front for this attempt only. When
        // no script is waiting, script keeps its default values for the delay below.
        if (takeScript(FrontRequest::Connect, script) && script.noAnswer)
            return;
        Scheduled item;
        item.event = Event::Connect;
        item.apiId = link->apiId;
        // Ties the event to the session's present connection: if the epoch has moved on by the
        // time it fires, fire() drops it.
        item.epoch = s.epoch;
        schedule(Clock::now() + std::chrono::milliseconds(std::max(0, script.latencyMs)), std::move(item));
    }
    m_wake.notify_all();
}

void FrontCore::Detach(int apiId)
{
    // Queued requests and scheduled events of this id may remain. process() and fire() look the
    // session up again and drop them when it is missing.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions.erase(apiId);
}

// Accepts a request or refuses it with a negative code, or with the code of a script. Nothing is
// processed in the caller's thread: the record is copied and queued for run(). A return of 0 only
// says that it was queued; errors of the request itself come later as callbacks.
int FrontCore::Submit(int apiId, FrontRequest request, const void* record, std::size_t size, int requestId)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto it = m_sessions.find(apiId);
    // A session that is unknown or not connected, a stopped front and a null record are refused
    // before a script is used up or anything is recorded.
    if (m_stop || it == m_sessions.end() || !it->second.connected || record == nullptr)
        return -1;
    Session& s = it->second;
    Incoming in;
    in.apiId = apiId;
    in.request = request;
    in.requestId = requestId;
    in.record.assign(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + size);
    // Taken for a request that passes the checks above, even if the limits below then refuse it,
    // so such a refusal also uses up one application of the script.
    in.scripted = takeScript(request, in.script);

    int code = 0;
    const Clock::time_point now = Clock::now();
    // The refusals are tried in order: the script's own code, too many unanswered requests, then
    // the rate. A request refused by one of the first two does not count toward the rate.
    if (in.scripted && in.script.refuse != 0) {
        code = in.script.refuse;
    } else if (s.pending >= m_config.maxPending) {
        code = -2;
    } else if (m_config.maxPerSecond > 0) {
        // Counts in fixed windows of a second. With maxPerSecond at 2, the third request in a
        // window gets -3, and the first request a full second after the window began opens a new
        // one. A limit of 0 or less switches the check off.
        if (now - s.windowStart >= std::chrono::seconds(1)) {
            s.windowStart = now;
            s.windowCount = 0;
        }
        if (s.windowCount >= m_config.maxPerSecond)
            code = -3;
        else
            ++s.windowCount;
    }
    // Refused requests are recorded too, with the code they got.
    if (m_config.keepRecord) {
        FrontReceived r;
        r.sequence = ++m_sequence;
        r.apiId = apiId;
        r.request = request;
        r.requestId = requestId;
        r.returnCode = code;
        r.record = in.record;
        // The record keeps the login but not its password, as Received() hands out copies. The
        // queued request still has it, because the check on the worker thread needs it.
        if (request == FrontRequest::UserLogin && r.record.size() == sizeof(CThostFtdcReqUserLoginField))
            OPENSSL_cleanse(r.record.data() + offsetof(CThostFtdcReqUserLoginField, Password), FTDC_PASSWORD_LEN);
        m_received.push_back(std::move(r));
        m_recorded.notify_all();
    }
    if (code != 0) {
        // A refused request goes no further, so its bytes, which may hold a password, are wiped
        // here. Accepted ones are wiped in run() after processing.
        OPENSSL_cleanse(in.record.data(), in.record.size());
        return code;
    }
    // Takes one of the maxPending slots. It is given back when the request's last delivery comes
    // due in fire(), or in process() and answer() when there is no delivery.
    ++s.pending;
    m_input.push_back(std::move(in));
    lock.unlock();
    m_wake.notify_all();
    return 0;
}

// Takes the script at the head of the request's queue. The caller holds m_mutex. It returns false
// and leaves out alone when none is waiting.
bool FrontCore::takeScript(FrontRequest request, FrontScript& out)
{
    const auto it = m_scripts.find(request);
    if (it == m_scripts.end() || it->second.empty())
        return false;
    FrontScript& first = it->second.front();
    out = first;
    // With times at 2 the script serves two requests and then makes way for the next. With times
    // at 0 or below it stays at the head until ClearScripts, and scripts queued behind it are not
    // reached.
    if (first.times > 0 && --first.times == 0)
        it->second.pop_front();
    return true;
}

void FrontCore::Script(FrontRequest request, const FrontScript& script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts[request].push_back(script);
}

void FrontCore::ClearScripts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts.clear();
}

void FrontCore::ReleaseHeld()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Incoming marker;
        // Queued like a request and not acted on here, so the worker handles it in turn with what
        // was submitted before. It releases the held deliveries of all sessions.
        marker.releaseHeld = true;
        m_input.push_back(std::move(marker));
    }
    m_wake.notify_all();
}

// Schedules a cut for each session; the worker carries it out. A negative reconnectAfterMs leaves
// the sessions cut, otherwise they reconnect after that many milliseconds. Sessions that are not
// connected ignore the event.
void FrontCore::Disconnect(int reconnectAfterMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Clock::time_point now = Clock::now();
        for (auto& s : m_sessions) {
            Scheduled item;
            item.event = Event::Disconnect;
            item.apiId = s.first;
            item.epoch = s.second.epoch;
            item.reconnectAfterMs = reconnectAfterMs;
            schedule(now, std::move(item));
        }
    }
    m_wake.notify_all();
}

// The key pairs the due time with a rising number, so items due at the same moment fire in the
// order they were scheduled, and equal times do not overwrite each other in the map. The caller
// holds m_mutex and wakes the worker if it is another thread.
void FrontCore::schedule(Clock::time_point due, Scheduled item)
{
    m_schedule.emplace(std::make_pair(due, ++m_sequence), std::move(item));
}

// The worker loop. It holds m_mutex except while waiting and while a login's password is hashed.
// Waiting requests go before due deliveries, so the state changes of a queued request happen
// before the next delivery is sent.
void FrontCore::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (!m_input.empty()) {
            Incoming in = std::move(m_input.front());
            m_input.pop_front();
            if (in.releaseHeld) {
                // After the requests sent before it, so what they hold goes too.
                const Clock::time_point now = Clock::now();
                for (Scheduled& item : m_held)
                    schedule(now, std::move(item));
                m_held.clear();
                continue;
            }
            // Done ahead of process() because it releases the lock for a while, and process()
            // keeps a reference to the session that must not go stale.
            if (in.request == FrontRequest::UserLogin)
                checkLoginPassword(in, lock);
            process(in);
            // The last copy of the record in the queue, wiped whatever the request was, since a
            // login's password sits in it.
            OPENSSL_cleanse(in.record.data(), in.record.size());
            continue;
        }
        if (!m_schedule.empty()) {
            const auto first = m_schedule.begin();
            if (first->first.first <= Clock::now()) {
                // Moved out and erased first, because fire() may itself add to the schedule, as it
                // does for a reconnect.
                Scheduled item = std::move(first->second);
                m_schedule.erase(first);
                fire(item);
                continue;
            }
            // Sleeps until the earliest item is due. A new request or an earlier item calls
            // notify_all, and the loop then looks at both queues afresh.
            m_wake.wait_until(lock, first->first.first);
            continue;
        }
        m_wake.wait(lock);
    }
}

// Puts a delivery into the API object's inbox and wakes its reader. The caller holds m_mutex, and
// the link's mutex is taken inside it, so code holding a link's mutex must not call into the core.
void FrontCore::push(Session& session, Delivery delivery)
{
    // Recorded before the link is checked, so Sent() also lists deliveries to a link that was
    // already closed.
    if (m_config.keepRecord) {
        FrontSent r;
        r.sequence = ++m_sequence;
        r.apiId = session.link->apiId;
        r.callback = delivery.callback;
        r.requestId = delivery.requestId;
        r.isLast = delivery.isLast;
        r.reason = delivery.reason;
        if (delivery.hasRecord)
            r.record = delivery.record;
        r.hasInfo = delivery.hasInfo;
        r.info = delivery.info;
        m_sent.push_back(std::move(r));
        m_recorded.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(session.link->mutex);
        // A closed link takes nothing more; the delivery is dropped.
        if (session.link->closed)
            return;
        session.link->inbox.push_back(std::move(delivery));
    }
    session.link->wake.notify_all();
}

// Carries out one scheduled item on the worker thread, with m_mutex held. Items for a detached
// session have no effect.
void FrontCore::fire(Scheduled& item)
{
    const auto it = m_sessions.find(item.apiId);
    if (it == m_sessions.end())
        return;
    Session& s = it->second;
    // Done before the epoch test on purpose. An answer that a disconnect made obsolete is dropped,
    // but its request slot has to be freed, or the session would run into maxPending for good.
    if (item.completesRequest && s.pending > 0)
        --s.pending;
    // The item belongs to an earlier connection. An answer scheduled at epoch 0 is not delivered
    // after a cut has raised the epoch to 1, even if the session has connected again.
    if (item.epoch != s.epoch)
        return;
    switch (item.event) {
    case Event::Deliver:
        if (s.connected)
            push(s, std::move(item.delivery));
        break;
    case Event::Connect: {
        if (s.connected)
            break;
        s.connected = true;
        // Each connection gets a new session id, and its order references start over. A cancel by
        // reference names front, session and reference together, so the same reference in an
        // earlier session stays distinguishable.
        s.sessionId = m_nextSessionId++;
        s.maxOrderRef = 0;
        s.orderRefs.clear();
        Delivery d;
        d.callback = FrontCallback::OnFrontConnected;
        push(s, std::move(d));
        break;
    }
    case Event::Disconnect: {
        if (!s.connected)
            break;
        s.connected = false;
        s.loggedIn = false;
        // Makes everything still scheduled or held for the old connection obsolete at once,
        // without searching the queues.
        ++s.epoch;
        Delivery d;
        d.callback = FrontCallback::OnFrontDisconnected;
        d.reason = DISCONNECT_REASON;
        push(s, std::move(d));
        if (item.reconnectAfterMs >= 0) {
            Scheduled again;
            again.event = Event::Connect;
            again.apiId = item.apiId;
            // Has to be the epoch just raised. With the item's own epoch the test above would
            // discard the reconnect.
            again.epoch = s.epoch;
            schedule(Clock::now() + std::chrono::milliseconds(item.reconnectAfterMs), std::move(again));
        }
        break;
    }
    }
}

// Sets in.passwordOk for onLogin. The hash is slow by design, so m_mutex is released while it runs
// and other callers are not held up. It expects the lock held and returns with it held.
void FrontCore::checkLoginPassword(Incoming& in, std::unique_lock<std::mutex>& lock)
{
    CThostFtdcReqUserLoginField req = in.As<CThostFtdcReqUserLoginField>();
    std::string password = fieldText(req.Password);
    const Investor* investor = findInvestor(fieldText(req.BrokerID), fieldText(req.UserID));
    // The extracted password is wiped below as well, once the hash is done.
    OPENSSL_cleanse(&req, sizeof req);
    // A copy made under the lock, so the computation works without touching shared state. After
    // the unlock the investor pointer is only compared with null.
    const FrontPasswordHash kept = investor != nullptr ? investor->config.password : FrontPasswordHash{};
    lock.unlock();
    in.passwordOk = investor != nullptr && CheckFrontPassword(password, kept);
    if (!password.empty())
        OPENSSL_cleanse(&password[0], password.size());
    // Sessions may have come or gone in the meantime, so the caller must not rely on anything it
    // looked up earlier.
    lock.lock();
}

// Runs one request on the worker thread: a script may silence it, refuse it or reshape the
// answers, otherwise the handler for its kind changes the state and fills two lists. main holds
// the direct responses and after the notices that follow them; answer() then schedules both in
// that order.
void FrontCore::process(Incoming& in)
{
    const auto it = m_sessions.find(in.apiId);
    if (it == m_sessions.end())
        return;
    Session& s = it->second;
    const FrontScript& script = in.script;
    ELLOG_DEBUG("Front request " << FrontRequestName(in.request) << " #" << in.requestId << " of API object "
                                 << in.apiId);
    // The handler does not run, so an unanswered order is not entered. No delivery will carry
    // completesRequest, so the slot is freed here.
    if (in.scripted && script.noAnswer) {
        if (s.pending > 0)
            --s.pending;
        return;
    }
    const FrontCallback callback = mainCallback(in.request);
    std::vector<Delivery> main;
    std::vector<Delivery> after;
    const bool scriptedError = in.scripted && script.errorOn != FrontScript::NONE;
    // The request fails as a whole with OnRspError in place of its own callback, and the handler
    // does not run.
    if (in.scripted && script.rspErrorOnly) {
        Delivery d;
        d.callback = FrontCallback::OnRspError;
        d.requestId = in.requestId;
        setInfo(d, script.errorId, script.errorMsg);  // the bytes as given, GB2312 or not
        answer(s, in, {d}, {});
        return;
    }
    // These four requests change state, so a scripted error replaces the handler. For queries the
    // handler runs as usual and one of its responses is marked with the error below.
    if (scriptedError && (in.request == FrontRequest::UserLogin || in.request == FrontRequest::UserLogout
                          || in.request == FrontRequest::OrderInsert || in.request == FrontRequest::OrderAction)) {
        // A refusal: the state stays as it was.
        Delivery d;
        d.callback = callback;
        d.requestId = in.requestId;
        // The refused record is echoed back, except for a login, where it contains the password.
        if (in.request != FrontRequest::UserLogin) {
            d.hasRecord = true;
            d.record = in.record;
        }
        main.push_back(d);
        if (in.request == FrontRequest::OrderInsert || in.request == FrontRequest::OrderAction) {
            // A refused order or cancel is reported twice, as the response and as an error notice.
            // The notice carries request id 0 because it does not answer a numbered request.
            Delivery e = d;
            e.callback = in.request == FrontRequest::OrderInsert ? FrontCallback::OnErrRtnOrderInsert
                                                                 : FrontCallback::OnErrRtnOrderAction;
            e.requestId = 0;
            after.push_back(e);
        }
    } else {
        switch (in.request) {
        case FrontRequest::UserLogin: onLogin(s, in, main); break;
        case FrontRequest::UserLogout: onLogout(s, in, main); break;
        case FrontRequest::OrderInsert: onInsert(s, in, main, after); break;
        case FrontRequest::OrderAction: onAction(s, in, main, after); break;
        case FrontRequest::Connect: break;
        default: onQuery(s, in, main); break;
        }
    }
    if (in.scripted && script.responses != FrontScript::NONE && !main.empty()) {
        std::vector<Delivery> resized;
        // Repeats or cuts the responses to the scripted number. Two records with responses at 5 go
        // out as 0, 1, 0, 1, 0, with isLast only on the fifth; 0 leaves no direct response. An
        // empty main is skipped above, as the remainder would divide by zero.
        for (int i = 0; i < script.responses; ++i)
            resized.push_back(main[static_cast<std::size_t>(i) % main.size()]);
        main = std::move(resized);
        for (std::size_t i = 0; i < main.size(); ++i)
            main[i].isLast = i + 1 == main.size();
    }
    if (in.scripted && script.nullRecords) {
        for (Delivery& d : main) {
            d.hasRecord = false;
            d.record.clear();
        }
    }
    if (scriptedError && !main.empty()) {
        // Counted from 0 over the responses as they stand after resizing: errorOn 1 marks the
        // second of three, and an index past the end marks none. The error notices are marked in
        // either case, so response and notice tell the same error.
        const std::size_t index =
            script.errorOn == FrontScript::LAST ? main.size() - 1 : static_cast<std::size_t>(script.errorOn);
        std::vector<Delivery*> marked;
        if (index < main.size())
            marked.push_back(&main[index]);
        for (Delivery& e : after)
            if (e.callback == FrontCallback::OnErrRtnOrderInsert || e.callback == FrontCallback::OnErrRtnOrderAction)
                marked.push_back(&e);
        for (Delivery* d : marked)
            setInfo(*d, script.errorId, script.errorMsg);
    }
    answer(s, in, std::move(main), std::move(after));
}

// Turns the lists into scheduled items stamped with the session's epoch. They share one due time
// and keep their order through the schedule's sequence number.
void FrontCore::answer(Session& s, const Incoming& in, std::vector<Delivery> main, std::vector<Delivery> after)
{
    const FrontScript& script = in.script;
    const bool scripted = in.scripted;
    // The script's delays are measured from here. With latencyMs 100 and disconnectAfterMs 50 the
    // answers are due after 100 ms and the cut after 150 ms.
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(scripted ? std::max(0, script.latencyMs) : 0);
    std::vector<Scheduled> items;
    for (Delivery& d : main) {
        Scheduled item;
        item.apiId = in.apiId;
        item.epoch = s.epoch;
        item.delivery = std::move(d);
        items.push_back(std::move(item));
    }
    Scheduled duplicate;
    const bool duplicated = scripted && !items.empty() && (script.duplicateAfterMs >= 0 || script.holdDuplicate);
    // Copied before the notices are added and before completesRequest is set, so it repeats the
    // last direct response and does not free a second request slot when it fires.
    if (duplicated)
        duplicate = items.back();
    for (Delivery& d : after) {
        Scheduled item;
        item.apiId = in.apiId;
        item.epoch = s.epoch;
        item.delivery = std::move(d);
        items.push_back(std::move(item));
    }
    if (items.empty()) {
        if (s.pending > 0)
            --s.pending;
        return;
    }
    // Only the final item frees the slot, so a request counts as pending until its last notice is
    // due. While a script holds the items the slot stays taken.
    items.back().completesRequest = true;
    for (Scheduled& item : items) {
        if (scripted && script.hold)
            m_held.push_back(std::move(item));
        else
            schedule(due, std::move(item));
    }
    if (duplicated) {
        if (script.holdDuplicate)
            m_held.push_back(std::move(duplicate));
        else
            schedule(due + std::chrono::milliseconds(script.duplicateAfterMs), std::move(duplicate));
    }
    // Scheduled last, so with a delay of 0 the cut still follows the answers due at the same
    // moment. A duplicate due after the cut is dropped by its old epoch.
    if (scripted && script.disconnectAfterMs >= 0) {
        Scheduled cut;
        cut.event = Event::Disconnect;
        cut.apiId = in.apiId;
        cut.epoch = s.epoch;
        cut.reconnectAfterMs = script.reconnectAfterMs;
        schedule(due + std::chrono::milliseconds(script.disconnectAfterMs), std::move(cut));
    }
}

// ---- state ----

FrontCore::Investor* FrontCore::findInvestor(const std::string& brokerId, const std::string& investorId)
{
    // The pointer stays good for the life of the core, because investors are only added in the
    // constructor.
    const auto it = m_investors.find({brokerId, investorId});
    return it == m_investors.end() ? nullptr : &it->second;
}

const FrontCore::Investor* FrontCore::findInvestor(const std::string& brokerId, const std::string& investorId) const
{
    const auto it = m_investors.find({brokerId, investorId});
    return it == m_investors.end() ? nullptr : &it->second;
}

const FrontInstrument* FrontCore::findInstrument(const std::string& id) const
{
    // A linear search over the configured list; the first match wins. The pointer leads into
    // m_config, whose instruments are not changed after construction.
    for (const FrontInstrument& in : m_config.instruments)
        if (in.instrumentId == id)
            return &in;
    return nullptr;
}

// A rate configured for this broker and instrument takes precedence. Otherwise the instrument's
// own ratios apply, and the per-lot parts keep their defaults.
FrontMarginRate FrontCore::marginRate(const std::string& brokerId, const FrontInstrument& in) const
{
    for (const FrontMarginRate& r : m_config.marginRates)
        if (r.brokerId == brokerId && r.instrumentId == in.instrumentId)
            return r;
    FrontMarginRate rate;
    rate.brokerId = brokerId;
    rate.instrumentId = in.instrumentId;
    rate.longByMoney = in.longMarginRatio;
    rate.shortByMoney = in.shortMarginRatio;
    return rate;
}

FrontCommissionRate FrontCore::commissionRate(const std::string& brokerId, const std::string& instrumentId) const
{
    for (const FrontCommissionRate& r : m_config.commissionRates)
        if (r.brokerId == brokerId && r.instrumentId == instrumentId)
            return r;
    // Without a configured entry the fees are those of a default-constructed record.
    FrontCommissionRate rate;
    rate.brokerId = brokerId;
    rate.instrumentId = instrumentId;
    return rate;
}

std::string FrontCore::timeText() const
{
    // A fixed time wins over the market's time, and that over the system clock, so a configured
    // front can give the same times on each run.
    if (!m_config.fixedTime.empty())
        return m_config.fixedTime;
    if (!m_marketTime.empty())
        return m_marketTime;
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// Derived from the full account record, so it moves with the market price of open positions and
// with the amounts frozen for waiting orders.
double FrontCore::available(const Investor& investor) const
{
    const CThostFtdcTradingAccountField a = accountRecord(investor);
    return a.Available;
}

// Computes the account afresh from orders and lots, so there is no stored balance to keep in step;
// only commission and realised profit are running totals. The caller holds m_mutex.
CThostFtdcTradingAccountField FrontCore::accountRecord(const Investor& investor) const
{
    CThostFtdcTradingAccountField a{};
    putText(a.BrokerID, investor.config.brokerId);
    putText(a.AccountID, investor.config.investorId);
    a.PreBalance = investor.account.config.preBalance;
    a.Deposit = investor.account.config.deposit;
    a.Withdraw = investor.account.config.withdraw;
    // No test of the status is needed, because fill() and onAction() set both frozen amounts to 0
    // when an order is done.
    for (const Order& o : m_orders) {
        if (fieldText(o.record.BrokerID) == investor.config.brokerId
            && fieldText(o.record.InvestorID) == investor.config.investorId) {
            a.FrozenMargin += o.frozenMargin;
            a.FrozenCommission += o.frozenCommission;
        }
    }
    for (const Detail& d : investor.details) {
        a.CurrMargin += d.margin;
        const FrontInstrument* in = findInstrument(d.detail.instrumentId);
        const auto price = m_prices.find(d.detail.instrumentId);
        if (in != nullptr && price != m_prices.end()) {
            // The gain of a long lot at the current price; a short one counts it negated. One lot
            // bought at 3000 with a multiple of 10 shows 100 when the price is 3010.
            const double move = (price->second - d.detail.openPrice) * in->volumeMultiple * d.detail.volume;
            a.PositionProfit += d.detail.direction == FTDC_DIRECTION_BUY ? move : -move;
        }
    }
    a.Commission = investor.account.commission;
    a.CloseProfit = investor.account.closeProfit;
    a.Balance = a.PreBalance + a.Deposit - a.Withdraw + a.CloseProfit + a.PositionProfit - a.Commission;
    // Starting with 100000, that lot with a margin of 3000 and no fees gives a balance of 100100
    // and 97100 available. Withdrawable money is the same figure but not below zero.
    a.Available = a.Balance - a.CurrMargin - a.FrozenMargin - a.FrozenCommission;
    a.WithdrawQuota = std::max(0.0, a.Available);
    putText(a.TradingDay, m_config.tradingDay);
    return a;
}

// The volume that can still be closed: lots held less those already promised to waiting close
// orders. With 5 held and a close order for 3 waiting the result is 2, which keeps two orders from
// closing the same lots.
int FrontCore::closable(const Investor& investor, const std::string& instrumentId, char heldDir, char hedge) const
{
    int held = 0;
    for (const Detail& d : investor.details)
        if (d.detail.instrumentId == instrumentId && d.detail.direction == heldDir && d.detail.hedgeFlag == hedge)
            held += d.detail.volume;
    for (const Order& o : m_orders) {
        const CThostFtdcOrderField& r = o.record;
        if (r.OrderStatus == FTDC_ORDER_NO_TRADE_QUEUEING && isClose(r.CombOffsetFlag[0])
            && fieldText(r.InstrumentID) == instrumentId && heldDirection(r.Direction) == heldDir
            && r.CombHedgeFlag[0] == hedge && fieldText(r.BrokerID) == investor.config.brokerId
            && fieldText(r.InvestorID) == investor.config.investorId)
            held -= r.VolumeTotal;
    }
    return std::max(0, held);
}

// Adds the investor's lots up into one record per instrument, direction and hedge flag. Closed
// lots stay in details, so a position closed completely still appears, with volume 0 and its
// realised profit.
std::vector<CThostFtdcInvestorPositionField> FrontCore::positionRecords(const Investor& investor) const
{
    std::map<std::string, CThostFtdcInvestorPositionField> positions;
    for (const Detail& d : investor.details) {
        const std::string key = positionKey(d.detail.instrumentId, d.detail.direction, d.detail.hedgeFlag);
        CThostFtdcInvestorPositionField& p = positions[key];
        const FrontInstrument* in = findInstrument(d.detail.instrumentId);
        const int multiple = in != nullptr ? in->volumeMultiple : 1;
        // A new map entry is zeroed, so an empty instrument id marks the first lot of a position.
        // The fields that do not add up over lots are set once, here.
        if (p.InstrumentID[0] == 0) {
            putText(p.InstrumentID, d.detail.instrumentId);
            putText(p.BrokerID, investor.config.brokerId);
            putText(p.InvestorID, investor.config.investorId);
            p.PosiDirection = d.detail.direction == FTDC_DIRECTION_BUY ? FTDC_POSITION_LONG : FTDC_POSITION_SHORT;
            p.HedgeFlag = d.detail.hedgeFlag;
            p.PositionDate = '1';
            putText(p.TradingDay, m_config.tradingDay);
            if (in != nullptr) {
                p.PreSettlementPrice = in->price;
                const auto price = m_prices.find(in->instrumentId);
                p.SettlementPrice = price != m_prices.end() ? price->second : in->price;
            }
            // Commission and closing profit are kept per position in running totals, because the
            // lots do not carry the commission.
            const auto commission = investor.positionCommission.find(key);
            p.Commission = commission != investor.positionCommission.end() ? commission->second : 0;
            const auto profit = investor.positionCloseProfit.find(key);
            p.CloseProfit = profit != investor.positionCloseProfit.end() ? profit->second : 0;
        }
        // A string comparison, which is in date order for year-month-day texts. Lots opened today
        // and older ones go to different fields by the volume they were opened with: 5 opened
        // today with 2 closed gives OpenVolume 5, CloseVolume 2 and Position 3.
        const bool today = d.detail.openDate >= m_config.tradingDay;
        if (today)
            p.OpenVolume += d.openedVolume;
        else
            p.YdPosition += d.openedVolume;
        p.Position += d.detail.volume;
        p.CloseVolume += d.closeVolume;
        p.PositionCost += d.detail.openPrice * multiple * d.detail.volume;
        p.OpenCost += d.detail.openPrice * multiple * d.detail.volume;
        p.UseMargin += d.margin;
        const double move = (p.SettlementPrice - d.detail.openPrice) * multiple * d.detail.volume;
        p.PositionProfit += d.detail.direction == FTDC_DIRECTION_BUY ? move : -move;
    }
    std::vector<CThostFtdcInvestorPositionField> out;
    for (auto& p : positions) {
        const char dir = p.second.PosiDirection == FTDC_POSITION_LONG ? FTDC_DIRECTION_BUY : FTDC_DIRECTION_SELL;
        // Counts the volume of waiting close orders against this position, the same reservation
        // that closable() subtracts.
        const int frozen = [&] {
            int volume = 0;
            for (const Order& o : m_orders) {
                const CThostFtdcOrderField& r = o.record;
                if (r.OrderStatus == FTDC_ORDER_NO_TRADE_QUEUEING && isClose(r.CombOffsetFlag[0])
                    && fieldText(r.InstrumentID) == fieldText(p.second.InstrumentID)
                    && heldDirection(r.Direction) == dir && r.CombHedgeFlag[0] == p.second.HedgeFlag
                    && fieldText(r.InvestorID) == investor.config.investorId)
                    volume += r.VolumeTotal;
            }
            return volume;
        }();
        if (dir == FTDC_DIRECTION_BUY)
            p.second.ShortFrozen = frozen;  // sells waiting to close the long position
        else
            p.second.LongFrozen = frozen;
        out.push_back(p.second);
    }
    return out;
}

// ---- handlers ----

int FrontCore::checkSession(const Session& s, const char* brokerId, const char* investorId) const
{
    // Returns 0 when the session may act for these ids, otherwise the error to report. A null or
    // empty id is not compared, so a request may leave its broker or investor blank and still pass
    // for the logged-in investor.
    if (!s.loggedIn)
        return FRONT_ERROR_NOT_LOGGED_IN;
    if ((brokerId != nullptr && brokerId[0] != 0 && s.brokerId != brokerId)
        || (investorId != nullptr && investorId[0] != 0 && s.investorId != investorId))
        return FRONT_ERROR_NOT_YOURS;
    return 0;
}

// Answers a login. The password was already checked in checkLoginPassword(), so this only reads
// the verdict and runs with m_mutex held throughout.
void FrontCore::onLogin(Session& s, const Incoming& in, std::vector<Delivery>& main)
{
    CThostFtdcReqUserLoginField req = in.As<CThostFtdcReqUserLoginField>();
    const std::string broker = fieldText(req.BrokerID);
    const std::string user = fieldText(req.UserID);
    OPENSSL_cleanse(&req, sizeof req);
    int error = 0;
    const bool brokerKnown = std::any_of(m_config.brokers.begin(), m_config.brokers.end(),
                                         [&](const FrontBroker& b) { return b.brokerId == broker; });
    const Investor* investor = findInvestor(broker, user);
    // The first failing test decides the error. An unknown user and a wrong password give the same
    // code, so the answer does not tell which of them was wrong.
    if (s.loggedIn)
        error = FRONT_ERROR_LOGGED_IN;
    else if (!brokerKnown)
        error = FRONT_ERROR_BROKER;
    else if (investor == nullptr || !in.passwordOk)
        error = FRONT_ERROR_LOGIN;
    CThostFtdcRspUserLoginField rsp{};
    putText(rsp.TradingDay, m_config.tradingDay);
    putText(rsp.LoginTime, timeText());
    putText(rsp.BrokerID, broker);
    putText(rsp.UserID, user);
    rsp.FrontID = s.frontId;
    rsp.SessionID = s.sessionId;
    // The session adopts the ids only on success. Later requests are checked against these, and
    // not against what the login record says.
    if (error == 0) {
        s.loggedIn = true;
        s.brokerId = broker;
        s.investorId = user;
    }
    // Zero after a fresh connection. It survives a logout followed by a login on the same
    // connection, as only the connect event resets it, so the client can go on numbering from
    // there.
    putText(rsp.MaxOrderRef, std::to_string(s.maxOrderRef));
    Delivery d = makeDelivery(FrontCallback::OnRspUserLogin, &rsp, in.requestId, true);
    main.push_back(error == 0 ? okDelivery(d) : errorDelivery(d, error));
}

void FrontCore::onLogout(Session& s, const Incoming& in, std::vector<Delivery>& main)
{
    const CThostFtdcUserLogoutField req = in.As<CThostFtdcUserLogoutField>();
    const int error = checkSession(s, req.BrokerID, req.UserID);
    if (error == 0)
        s.loggedIn = false;
    Delivery d = makeDelivery(FrontCallback::OnRspUserLogout, &req, in.requestId, true);
    main.push_back(error == 0 ? okDelivery(d) : errorDelivery(d, error));
}

// Checks an order, enters it and fills it at once if the market allows. The tests are chained on
// error == 0, so the first failure is the one reported, and the later ones may use instrument and
// investor without a null check.
void FrontCore::onInsert(Session& s, const Incoming& in, std::vector<Delivery>& main, std::vector<Delivery>& after)
{
    CThostFtdcInputOrderField req = in.As<CThostFtdcInputOrderField>();
    int error = checkSession(s, req.BrokerID, req.InvestorID);
    const std::string instrumentId = fieldText(req.InstrumentID);
    const FrontInstrument* instrument = findInstrument(instrumentId);
    Investor* investor = findInvestor(s.brokerId, s.investorId);
    const char offset = req.CombOffsetFlag[0];
    const char hedge = req.CombHedgeFlag[0];
    std::string orderRef = fieldText(req.OrderRef);
    double frozenMargin = 0;
    double frozenCommission = 0;
    if (error == 0 && (instrument == nullptr || investor == nullptr))
        error = FRONT_ERROR_INSTRUMENT;
    // Accepts limit orders only, with a volume inside the instrument's bounds. isfinite is needed
    // beside the test for a positive price, because a comparison with NaN is false and would let
    // it through.
    if (error == 0
        && ((req.Direction != FTDC_DIRECTION_BUY && req.Direction != FTDC_DIRECTION_SELL)
            || (offset != FTDC_OFFSET_OPEN && !isClose(offset)) || hedge < '1' || hedge > '3'
            || req.OrderPriceType != FTDC_PRICE_LIMIT || req.VolumeTotalOriginal < instrument->minLimitOrderVolume
            || req.VolumeTotalOriginal > instrument->maxLimitOrderVolume || !std::isfinite(req.LimitPrice)
            || req.LimitPrice <= 0))
        error = FRONT_ERROR_ORDER_FIELD;
    // The small tolerance admits a price that equals the limit but differs in the last digits
    // through floating-point rounding.
    if (error == 0
        && (req.LimitPrice < instrument->lowerLimit - 1e-9 || req.LimitPrice > instrument->upperLimit + 1e-9))
        error = FRONT_ERROR_PRICE_LIMIT;
    // References are compared as text and within this connection only. An empty one is not a
    // duplicate, since it is assigned below.
    if (error == 0 && !orderRef.empty() && s.orderRefs.count(orderRef))
        error = FRONT_ERROR_ORDER_REF;
    if (error == 0 && offset == FTDC_OFFSET_OPEN) {
        const FrontMarginRate rate = marginRate(s.brokerId, *instrument);
        const FrontCommissionRate fee = commissionRate(s.brokerId, instrumentId);
        const bool isLong = req.Direction == FTDC_DIRECTION_BUY;
        // Opening reserves margin and fee at the limit price. Two lots at 3000 with a multiple of
        // 10 are worth 60000; a margin ratio of 0.1 and a fee ratio of 0.0001 freeze 6000 and 6. A
        // closing order freezes no money, only volume, through closable().
        const double money = req.LimitPrice * instrument->volumeMultiple * req.VolumeTotalOriginal;
        frozenMargin = money * (isLong ? rate.longByMoney : rate.shortByMoney)
                       + req.VolumeTotalOriginal * (isLong ? rate.longByVolume : rate.shortByVolume);
        frozenCommission = money * fee.openByMoney + req.VolumeTotalOriginal * fee.openByVolume;
        if (frozenMargin + frozenCommission > available(*investor) + 1e-6)
            error = FRONT_ERROR_FUNDS;
    }
    if (error == 0 && isClose(offset)
        && closable(*investor, instrumentId, heldDirection(req.Direction), hedge) < req.VolumeTotalOriginal)
        error = FRONT_ERROR_POSITION;
    if (error != 0) {
        // A refusal goes out as response and error notice with the same record, and the order is
        // not stored. Its reference is not marked as used, so the client may send it again.
        Delivery d = errorDelivery(makeDelivery(FrontCallback::OnRspOrderInsert, &req, in.requestId, true), error);
        main.push_back(d);
        d.callback = FrontCallback::OnErrRtnOrderInsert;
        d.requestId = 0;
        after.push_back(d);
        return;
    }
    // Assigns the next free reference and writes it into the echoed request, so the client learns
    // it from the response.
    if (orderRef.empty()) {
        do
            orderRef = std::to_string(++s.maxOrderRef);
        while (s.orderRefs.count(orderRef));
        putText(req.OrderRef, orderRef);
    } else if (orderRef.size() <= 9
               && std::all_of(orderRef.begin(), orderRef.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        s.maxOrderRef = std::max(s.maxOrderRef, std::stoi(orderRef));
    }
    s.orderRefs.insert(orderRef);
    main.push_back(okDelivery(makeDelivery(FrontCallback::OnRspOrderInsert, &req, in.requestId, true)));

    Order order;
    order.apiId = in.apiId;
    CThostFtdcOrderField& o = order.record;
    std::memcpy(o.BrokerID, req.BrokerID, sizeof o.BrokerID);
    std::memcpy(o.InvestorID, req.InvestorID, sizeof o.InvestorID);
    // The request's ids may be blank, which checkSession accepts. Queries, cancels and the frozen
    // sums find orders by these fields, so they have to hold the session's ids.
    putText(o.BrokerID, s.brokerId);
    putText(o.InvestorID, s.investorId);
    std::memcpy(o.InstrumentID, req.InstrumentID, sizeof o.InstrumentID);
    putText(o.OrderRef, orderRef);
    putText(o.UserID, s.investorId);
    o.OrderPriceType = req.OrderPriceType;
    o.Direction = req.Direction;
    std::memcpy(o.CombOffsetFlag, req.CombOffsetFlag, sizeof o.CombOffsetFlag);
    std::memcpy(o.CombHedgeFlag, req.CombHedgeFlag, sizeof o.CombHedgeFlag);
    o.LimitPrice = req.LimitPrice;
    o.VolumeTotalOriginal = req.VolumeTotalOriginal;
    o.TimeCondition = req.TimeCondition;
    o.VolumeCondition = req.VolumeCondition;
    o.MinVolume = req.MinVolume;
    o.ContingentCondition = req.ContingentCondition;
    o.ForceCloseReason = req.ForceCloseReason;
    o.IsAutoSuspend = req.IsAutoSuspend;
    o.RequestID = in.requestId;
    o.FrontID = s.frontId;
    o.SessionID = s.sessionId;
    putText(o.ExchangeID, instrument->exchangeId);
    o.BrokerOrderSeq = m_nextOrderSeq++;
    char sysId[FTDC_ORDER_SYS_ID_LEN];
    // Padded with spaces on the left, so 7 becomes eleven spaces and a 7. A cancel by this id is
    // compared as exact text and has to send the spaces too.
    std::snprintf(sysId, sizeof sysId, "%12d", o.BrokerOrderSeq);
    putText(o.OrderSysID, sysId);
    o.OrderStatus = FTDC_ORDER_NO_TRADE_QUEUEING;
    putText(o.StatusMsg, CodePage::WideToGBK(L"未成交"));
    o.VolumeTotal = o.VolumeTotalOriginal;
    putText(o.TradingDay, m_config.tradingDay);
    putText(o.InsertDate, m_config.tradingDay);
    putText(o.InsertTime, timeText());
    order.frozenMargin = frozenMargin;
    order.frozenCommission = frozenCommission;
    // Copied before a possible fill, so the client first sees the order waiting and then, if it
    // trades at once, the trade and the finished order.
    after.push_back(makeDelivery(FrontCallback::OnRtnOrder, &o, 0, true));

    // A price of 0 means that no market is known, and the order waits. A buy crosses when its
    // limit is at or above the price: a limit of 3010 against an ask of 3005 trades at once, and
    // at 3005.
    const double price = marketFor(instrumentId, req.Direction);
    const bool crosses = price > 0
        && (req.Direction == FTDC_DIRECTION_BUY ? req.LimitPrice >= price - 1e-9 : req.LimitPrice <= price + 1e-9);
    m_orders.push_back(order);
    // Has to get the stored order and not the local one, since fill() writes the status and clears
    // the frozen amounts in place.
    if (crosses)
        fill(m_orders.back(), price, after);
}

// Trades the order's whole open volume at the given price; there are no partial fills. It books
// the trade, changes the investor's lots, finishes the order and appends the trade notice followed
// by the order notice. The caller holds m_mutex and decides where out is sent.
void FrontCore::fill(Order& order, double price, std::vector<Delivery>& out)
{
    CThostFtdcOrderField& o = order.record;
    Investor* investor = findInvestor(fieldText(o.BrokerID), fieldText(o.InvestorID));
    const FrontInstrument* instrument = findInstrument(fieldText(o.InstrumentID));
    if (investor == nullptr || instrument == nullptr)
        return;
    const std::string instrumentId = instrument->instrumentId;
    const int volume = o.VolumeTotal;
    const int multiple = instrument->volumeMultiple;
    const char offset = o.CombOffsetFlag[0];
    const char hedge = o.CombHedgeFlag[0];
    const FrontCommissionRate fee = commissionRate(investor->config.brokerId, instrumentId);

    CThostFtdcTradeField t{};
    std::memcpy(t.BrokerID, o.BrokerID, sizeof t.BrokerID);
    std::memcpy(t.InvestorID, o.InvestorID, sizeof t.InvestorID);
    std::memcpy(t.InstrumentID, o.InstrumentID, sizeof t.InstrumentID);
    std::memcpy(t.OrderRef, o.OrderRef, sizeof t.OrderRef);
    std::memcpy(t.UserID, o.UserID, sizeof t.UserID);
    std::memcpy(t.ExchangeID, o.ExchangeID, sizeof t.ExchangeID);
    char tradeId[FTDC_TRADE_ID_LEN];
    // Trade numbers are counted separately from order numbers, in the same padded form.
    std::snprintf(tradeId, sizeof tradeId, "%12d", m_nextTradeId++);
    putText(t.TradeID, tradeId);
    t.Direction = o.Direction;
    std::memcpy(t.OrderSysID, o.OrderSysID, sizeof t.OrderSysID);
    t.OffsetFlag = offset;
    t.HedgeFlag = hedge;
    t.Price = price;
    t.Volume = volume;
    putText(t.TradeDate, m_config.tradingDay);
    putText(t.TradeTime, timeText());
    putText(t.TradingDay, m_config.tradingDay);
    t.BrokerOrderSeq = o.BrokerOrderSeq;
    m_trades.push_back(t);

    // An opening trade adds a lot of its own even if the position exists, so that later closes can
    // tell lots apart by price and date. Its margin is computed at the traded price, which may be
    // better than the limit used for freezing.
    if (offset == FTDC_OFFSET_OPEN) {
        const char direction = o.Direction;
        const std::string key = positionKey(instrumentId, direction, hedge);
        const FrontMarginRate rate = marginRate(investor->config.brokerId, *instrument);
        const bool isLong = direction == FTDC_DIRECTION_BUY;
        Detail d;
        d.detail.brokerId = investor->config.brokerId;
        d.detail.investorId = investor->config.investorId;
        d.detail.instrumentId = instrumentId;
        d.detail.direction = direction;
        d.detail.hedgeFlag = hedge;
        d.detail.volume = volume;
        d.detail.openPrice = price;
        d.detail.openDate = m_config.tradingDay;
        d.detail.tradeId = fieldText(t.TradeID);
        d.openedVolume = volume;
        d.margin = price * multiple * volume * (isLong ? rate.longByMoney : rate.shortByMoney)
                   + volume * (isLong ? rate.longByVolume : rate.shortByVolume);
        investor->details.push_back(d);
        const double commission = price * multiple * volume * fee.openByMoney + volume * fee.openByVolume;
        investor->account.commission += commission;
        investor->positionCommission[key] += commission;
    } else {
        // A sell reduces the long lots, so both the search and the running totals use the held
        // direction.
        const char held = heldDirection(o.Direction);
        const std::string key = positionKey(instrumentId, held, hedge);
        int left = volume;
        // Closes the oldest entries first, in list order. Closing 5 against lots of 3 and 4 takes
        // 3 from the first and 2 from the second. The check in onInsert has made sure that enough
        // volume is there.
        for (Detail& d : investor->details) {
            if (left == 0)
                break;
            if (d.detail.instrumentId != instrumentId || d.detail.direction != held || d.detail.hedgeFlag != hedge
                || d.detail.volume == 0)
                continue;
            const int take = std::min(left, d.detail.volume);
            const double move = (price - d.detail.openPrice) * multiple * take;
            // Two long lots opened at 3000 and closed at 3010 with a multiple of 10 earn 200; the
            // same move costs a short position 200.
            const double profit = held == FTDC_DIRECTION_BUY ? move : -move;
            // The fee depends on the age of each lot, so one order can pay both the fee for lots
            // opened today and the one for older lots.
            const bool today = d.detail.openDate >= m_config.tradingDay;
            const double commission =
                price * multiple * take * (today ? fee.closeTodayByMoney : fee.closeByMoney)
                + take * (today ? fee.closeTodayByVolume : fee.closeByVolume);
            // Releases margin in proportion, before the volume is reduced: a lot of 4 with 12000
            // margin keeps 12000 - 12000 * 2 / 4 = 6000 after 2 are closed. The test for volume 0
            // above also keeps this division valid.
            d.margin -= d.margin * take / d.detail.volume;
            d.detail.volume -= take;
            d.closeVolume += take;
            d.closeAmount += price * multiple * take;
            d.closeProfit += profit;
            investor->account.closeProfit += profit;
            investor->account.commission += commission;
            investor->positionCommission[key] += commission;
            investor->positionCloseProfit[key] += profit;
            left -= take;
        }
    }
    // The lot now carries the real margin and the account the real commission. Left in place, the
    // frozen amounts would be counted a second time.
    order.frozenMargin = 0;
    order.frozenCommission = 0;
    o.VolumeTraded += volume;
    o.VolumeTotal = 0;
    o.OrderStatus = FTDC_ORDER_ALL_TRADED;
    putText(o.StatusMsg, CodePage::WideToGBK(L"全部成交"));
    out.push_back(makeDelivery(FrontCallback::OnRtnTrade, &t, 0, true));
    out.push_back(makeDelivery(FrontCallback::OnRtnOrder, &o, 0, true));
}

// Cancels a waiting order; deleting is the only action accepted. The order is found either by
// exchange and system id or, when no system id is given, by front, session and order reference.
void FrontCore::onAction(Session& s, const Incoming& in, std::vector<Delivery>& main, std::vector<Delivery>& after)
{
    const CThostFtdcInputOrderActionField req = in.As<CThostFtdcInputOrderActionField>();
    int error = checkSession(s, req.BrokerID, req.InvestorID);
    if (error == 0 && req.ActionFlag != FTDC_ACTION_DELETE)
        error = FRONT_ERROR_ORDER_FIELD;
    Order* found = nullptr;
    if (error == 0) {
        const std::string sysId = fieldText(req.OrderSysID);
        const std::string exchange = fieldText(req.ExchangeID);
        const std::string ref = fieldText(req.OrderRef);
        for (Order& o : m_orders) {
            const CThostFtdcOrderField& r = o.record;
            // Only orders of the logged-in investor are considered, though they may have been sent
            // from another session of that investor.
            if (fieldText(r.BrokerID) != s.brokerId || fieldText(r.InvestorID) != s.investorId)
                continue;
            const bool bySys =
                !sysId.empty() && fieldText(r.OrderSysID) == sysId && fieldText(r.ExchangeID) == exchange;
            const bool byRef = sysId.empty() && r.FrontID == req.FrontID && r.SessionID == req.SessionID
                               && fieldText(r.OrderRef) == ref;
            if (bySys || byRef) {
                found = &o;
                break;
            }
        }
        if (found == nullptr)
            error = FRONT_ERROR_ORDER_NOT_FOUND;
        else if (found->record.OrderStatus != FTDC_ORDER_NO_TRADE_QUEUEING)
            error = FRONT_ERROR_ORDER_CLOSED;
    }
    if (error != 0) {
        Delivery d = errorDelivery(makeDelivery(FrontCallback::OnRspOrderAction, &req, in.requestId, true), error);
        main.push_back(d);
        d.callback = FrontCallback::OnErrRtnOrderAction;
        d.requestId = 0;
        after.push_back(d);
        return;
    }
    main.push_back(okDelivery(makeDelivery(FrontCallback::OnRspOrderAction, &req, in.requestId, true)));
    CThostFtdcOrderField& o = found->record;
    o.OrderStatus = FTDC_ORDER_CANCELED;
    putText(o.StatusMsg, CodePage::WideToGBK(L"已撤单"));
    putText(o.CancelTime, timeText());
    // Returns the reserved money to the account. For a closing order the changed status alone
    // frees its volume, as closable() counts waiting orders only.
    found->frozenMargin = 0;
    found->frozenCommission = 0;
    after.push_back(makeDelivery(FrontCallback::OnRtnOrder, &o, 0, true));
}

// Answers the queries and changes no trading state. It checks the ids in the request against the
// session, then builds records from the configuration and the current state for the investor
// logged in on this session.
void FrontCore::onQuery(Session& s, const Incoming& in, std::vector<Delivery>& main)
{
    const FrontCallback callback = mainCallback(in.request);
    const int requestId = in.requestId;
    // Reports an error without a record, under the query's own callback.
    auto fail = [&](int error) {
        Delivery d;
        d.callback = callback;
        d.requestId = requestId;
        main.push_back(errorDelivery(d, error));
    };
    // Sends one response per record with isLast on the final one. An empty result still gives one
    // response, without record or info, so the client is not left waiting.
    auto list = [&](const auto& records) {
        for (std::size_t i = 0; i < records.size(); ++i)
            main.push_back(okDelivery(makeDelivery(callback, &records[i], requestId, i + 1 == records.size())));
        if (records.empty()) {
            Delivery d;
            d.callback = callback;
            d.requestId = requestId;
            main.push_back(d);
        }
    };
    // Every query record begins with BrokerID and InvestorID but these.
    const char* broker = nullptr;
    const char* investor = nullptr;
    // Read in this form just to reach the two leading ids, which the other query records have in
    // the same place.
    CThostFtdcQryOrderField common = in.As<CThostFtdcQryOrderField>();
    switch (in.request) {
    case FrontRequest::QryInstrument:
        break;
    case FrontRequest::QryNotice:
        broker = common.BrokerID;
        break;
    default:
        broker = common.BrokerID;
        investor = common.InvestorID;
        break;
    }
    if (const int error = checkSession(s, broker, investor)) {
        fail(error);
        return;
    }
    Investor* me = findInvestor(s.brokerId, s.investorId);
    if (me == nullptr) {
        fail(FRONT_ERROR_LOGIN);
        return;
    }
    switch (in.request) {
    case FrontRequest::QueryMaxOrderVolume: {
        CThostFtdcQueryMaxOrderVolumeField q = in.As<CThostFtdcQueryMaxOrderVolumeField>();
        const FrontInstrument* instrument = findInstrument(fieldText(q.InstrumentID));
        if (instrument == nullptr) {
            fail(FRONT_ERROR_INSTRUMENT);
            return;
        }
        // For a close the answer is the volume not yet promised to waiting orders, the same figure
        // that onInsert checks against.
        if (isClose(q.OffsetFlag)) {
            q.MaxVolume = closable(*me, instrument->instrumentId, heldDirection(q.Direction), q.HedgeFlag);
        } else {
            const FrontMarginRate rate = marginRate(s.brokerId, *instrument);
            const FrontCommissionRate fee = commissionRate(s.brokerId, instrument->instrumentId);
            const bool isLong = q.Direction == FTDC_DIRECTION_BUY;
            // Margin and fee for one lot at the configured price. With 10000 available, a price of
            // 3000, a multiple of 10 and a ratio of 0.1, a lot needs 3000 and floor(10000 / 3000)
            // gives 3. The instrument's order limit caps the result, and is the answer itself when
            // a lot costs nothing.
            const double lot = instrument->price * instrument->volumeMultiple;
            const double perLot = lot * (isLong ? rate.longByMoney : rate.shortByMoney)
                                  + (isLong ? rate.longByVolume : rate.shortByVolume) + lot * fee.openByMoney
                                  + fee.openByVolume;
            const double free = std::max(0.0, available(*me));
            const double most = perLot > 0 ? std::floor(free / perLot) : instrument->maxLimitOrderVolume;
            q.MaxVolume = static_cast<int32_t>(std::min<double>(most, instrument->maxLimitOrderVolume));
        }
        main.push_back(okDelivery(makeDelivery(callback, &q, requestId, true)));
        return;
    }
    case FrontRequest::QryOrder: {
        std::vector<CThostFtdcOrderField> orders;
        for (const Order& o : m_orders)
            if (fieldText(o.record.BrokerID) == s.brokerId && fieldText(o.record.InvestorID) == s.investorId)
                orders.push_back(o.record);
        list(orders);
        return;
    }
    case FrontRequest::QryTrade: {
        std::vector<CThostFtdcTradeField> trades;
        for (const CThostFtdcTradeField& t : m_trades)
            if (fieldText(t.BrokerID) == s.brokerId && fieldText(t.InvestorID) == s.investorId)
                trades.push_back(t);
        list(trades);
        return;
    }
    case FrontRequest::QryInvestorPosition:
        list(positionRecords(*me));
        return;
    case FrontRequest::QryTradingAccount: {
        // The same computation that decides about funds in onInsert, so the client sees the figure
        // its orders are checked against.
        const CThostFtdcTradingAccountField a = accountRecord(*me);
        main.push_back(okDelivery(makeDelivery(callback, &a, requestId, true)));
        return;
    }
    case FrontRequest::QryInvestor: {
        CThostFtdcInvestorField r{};
        const FrontInvestor& c = me->config;
        putText(r.InvestorID, c.investorId);
        putText(r.BrokerID, c.brokerId);
        putText(r.InvestorGroupID, c.groupId);
        putText(r.InvestorName, c.name);
        r.IdentifiedCardType = c.cardType;
        putText(r.IdentifiedCardNo, c.cardNo);
        r.IsActive = 1;
        putText(r.Telephone, c.telephone);
        putText(r.Address, c.address);
        putText(r.OpenDate, c.openDate);
        putText(r.Mobile, c.mobile);
        main.push_back(okDelivery(makeDelivery(callback, &r, requestId, true)));
        return;
    }
    case FrontRequest::QryInstrumentMarginRate:
    case FrontRequest::QryInstrumentCommissionRate:
    case FrontRequest::QryInstrument: {
        // The three records start with the instrument id at the same place
        // in their queries but the instrument query.
        std::string wanted;
        char hedge = FTDC_HEDGE_SPECULATION;
        if (in.request == FrontRequest::QryInstrument) {
            wanted = fieldText(in.As<CThostFtdcQryInstrumentField>().InstrumentID);
        } else if (in.request == FrontRequest::QryInstrumentMarginRate) {
            const CThostFtdcQryInstrumentMarginRateField q = in.As<CThostFtdcQryInstrumentMarginRateField>();
            wanted = fieldText(q.InstrumentID);
            hedge = q.HedgeFlag;
        } else {
            wanted = fieldText(in.As<CThostFtdcQryInstrumentCommissionRateField>().InstrumentID);
        }
        std::vector<const FrontInstrument*> chosen;
        // An empty instrument id asks for all instruments; an unknown one leaves the list empty
        // and gets the response without a record.
        for (const FrontInstrument& instrument : m_config.instruments)
            if (wanted.empty() || instrument.instrumentId == wanted)
                chosen.push_back(&instrument);
        if (in.request == FrontRequest::QryInstrument) {
            std::vector<CThostFtdcInstrumentField> records;
            for (const FrontInstrument* i : chosen) {
                CThostFtdcInstrumentField r{};
                putText(r.InstrumentID, i->instrumentId);
                putText(r.ExchangeID, i->exchangeId);
                putText(r.InstrumentName, i->name);
                putText(r.ProductID, i->productId);
                r.ProductClass = '1';
                r.DeliveryYear = i->deliveryYear;
                r.DeliveryMonth = i->deliveryMonth;
                r.MaxLimitOrderVolume = i->maxLimitOrderVolume;
                r.MinLimitOrderVolume = i->minLimitOrderVolume;
                r.VolumeMultiple = i->volumeMultiple;
                r.PriceTick = i->priceTick;
                putText(r.OpenDate, i->openDate);
                putText(r.ExpireDate, i->expireDate);
                r.IsTrading = 1;
                r.LongMarginRatio = i->longMarginRatio;
                r.ShortMarginRatio = i->shortMarginRatio;
                r.UpperLimitPrice = i->upperLimit;
                r.LowerLimitPrice = i->lowerLimit;
                records.push_back(r);
            }
            list(records);
        } else if (in.request == FrontRequest::QryInstrumentMarginRate) {
            std::vector<CThostFtdcInstrumentMarginRateField> records;
            for (const FrontInstrument* i : chosen) {
                const FrontMarginRate rate = marginRate(s.brokerId, *i);
                CThostFtdcInstrumentMarginRateField r{};
                putText(r.InstrumentID, i->instrumentId);
                r.InvestorRange = '1';
                putText(r.BrokerID, s.brokerId);
                putText(r.InvestorID, s.investorId);
                // Echoes the flag from the query. The configured rates do not differ by hedge
                // flag.
                r.HedgeFlag = hedge;
                r.LongMarginRatioByMoney = rate.longByMoney;
                r.LongMarginRatioByVolume = rate.longByVolume;
                r.ShortMarginRatioByMoney = rate.shortByMoney;
                r.ShortMarginRatioByVolume = rate.shortByVolume;
                records.push_back(r);
            }
            list(records);
        } else {
            std::vector<CThostFtdcInstrumentCommissionRateField> records;
            for (const FrontInstrument* i : chosen) {
                const FrontCommissionRate rate = commissionRate(s.brokerId, i->instrumentId);
                CThostFtdcInstrumentCommissionRateField r{};
                putText(r.InstrumentID, i->instrumentId);
                r.InvestorRange = '1';
                putText(r.BrokerID, s.brokerId);
                putText(r.InvestorID, s.investorId);
                r.OpenRatioByMoney = rate.openByMoney;
                r.OpenRatioByVolume = rate.openByVolume;
                r.CloseRatioByMoney = rate.closeByMoney;
                r.CloseRatioByVolume = rate.closeByVolume;
                r.CloseTodayRatioByMoney = rate.closeTodayByMoney;
                r.CloseTodayRatioByVolume = rate.closeTodayByVolume;
                records.push_back(r);
            }
            list(records);
        }
        return;
    }
    case FrontRequest::QrySettlementInfo: {
        const std::string day = fieldText(in.As<CThostFtdcQrySettlementInfoField>().TradingDay);
        const FrontSettlement* chosen = nullptr;
        for (const FrontSettlement& st : m_config.settlements) {
            if (st.brokerId != s.brokerId || st.investorId != s.investorId)
                continue;
            // Without a day the latest statement is chosen, by string comparison of the trading
            // days; with a day only an exact match counts.
            if (day.empty() ? (chosen == nullptr || st.tradingDay > chosen->tradingDay) : st.tradingDay == day)
                chosen = &st;
        }
        std::vector<CThostFtdcSettlementInfoField> records;
        if (chosen != nullptr) {
            int sequence = 1;
            // One record holds a piece of the text, numbered from 1 so the client can join them in
            // order. pieceBytes has to stay below the size of Content, or putText would cut the
            // pieces.
            for (const std::string& piece : gbPieces(chosen->text, static_cast<std::size_t>(m_config.pieceBytes))) {
                CThostFtdcSettlementInfoField r{};
                putText(r.TradingDay, chosen->tradingDay);
                r.SettlementID = 1;
                putText(r.BrokerID, s.brokerId);
                putText(r.InvestorID, s.investorId);
                r.SequenceNo = sequence++;
                putText(r.Content, piece);
                records.push_back(r);
            }
        }
        list(records);
        return;
    }
    case FrontRequest::QryInvestorPositionDetail: {
        std::vector<CThostFtdcInvestorPositionDetailField> records;
        for (const Detail& d : me->details) {
            // A lot closed completely is still listed with its close volume and profit; only one
            // that had no volume to begin with is left out.
            if (d.detail.volume == 0 && d.closeVolume == 0)
                continue;
            const FrontInstrument* i = findInstrument(d.detail.instrumentId);
            CThostFtdcInvestorPositionDetailField r{};
            putText(r.InstrumentID, d.detail.instrumentId);
            putText(r.BrokerID, s.brokerId);
            putText(r.InvestorID, s.investorId);
            r.HedgeFlag = d.detail.hedgeFlag;
            r.Direction = d.detail.direction;
            putText(r.OpenDate, d.detail.openDate);
            putText(r.TradeID, d.detail.tradeId);
            r.Volume = d.detail.volume;
            r.OpenPrice = d.detail.openPrice;
            putText(r.TradingDay, m_config.tradingDay);
            if (i != nullptr) {
                putText(r.ExchangeID, i->exchangeId);
                const double move =
                    (m_prices[i->instrumentId] - d.detail.openPrice) * i->volumeMultiple * d.detail.volume;
                r.PositionProfitByDate = d.detail.direction == FTDC_DIRECTION_BUY ? move : -move;
            }
            r.CloseProfitByDate = d.closeProfit;
            r.Margin = d.margin;
            r.CloseVolume = d.closeVolume;
            r.CloseAmount = d.closeAmount;
            records.push_back(r);
        }
        list(records);
        return;
    }
    case FrontRequest::QryNotice: {
        std::vector<CThostFtdcNoticeField> records;
        for (const FrontNotice& n : m_config.notices) {
            if (n.brokerId != s.brokerId)
                continue;
            // Notices belong to a broker and not to an investor. Each is split on its own, so no
            // record mixes the text of two.
            for (const std::string& piece : gbPieces(n.text, static_cast<std::size_t>(m_config.pieceBytes))) {
                CThostFtdcNoticeField r{};
                putText(r.BrokerID, s.brokerId);
                putText(r.Content, piece);
                records.push_back(r);
            }
        }
        list(records);
        return;
    }
    default:
        return;
    }
}

// The price an order would trade at now: a buyer pays the ask, a seller gets the bid. A side that
// SetQuote stored as 0 falls back to the last price, and an instrument without a quote to its
// configured price. 0 means the instrument is unknown.
double FrontCore::marketFor(const std::string& instrumentId, char direction) const
{
    const auto quote = m_quotes.find(instrumentId);
    if (quote != m_quotes.end()) {
        const double side = direction == FTDC_DIRECTION_BUY ? quote->second.ask : quote->second.bid;
        return side > 0 ? side : quote->second.last;
    }
    const auto price = m_prices.find(instrumentId);
    return price != m_prices.end() ? price->second : 0;
}

void FrontCore::SetMarketTime(const std::string& time)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_marketTime = time;
}

std::vector<std::string> FrontCore::InstrumentIds() const
{
    // Works without m_mutex, because the configured instruments do not change after construction.
    std::vector<std::string> ids;
    for (const FrontInstrument& in : m_config.instruments)
        ids.push_back(in.instrumentId);
    return ids;
}

// Stores a quote and fills the waiting orders it reaches. The matching runs in the caller's thread
// under m_mutex; only the resulting notices go through the schedule to the worker.
void FrontCore::SetQuote(const std::string& instrumentId, const FrontQuote& quote)
{
    const auto usable = [](double p) { return std::isfinite(p) && p > 0; };
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Without a usable last price, or for an instrument not configured, the whole quote is
        // ignored and the previous one stays.
        if (!usable(quote.last) || findInstrument(instrumentId) == nullptr)
            return;
        FrontQuote kept = quote;
        // A missing or odd side becomes 0, which marketFor() takes as a sign to use the last
        // price.
        if (!usable(kept.bid))
            kept.bid = 0;
        if (!usable(kept.ask))
            kept.ask = 0;
        m_prices[instrumentId] = kept.last;
        m_quotes[instrumentId] = kept;
        for (Order& order : m_orders) {
            const CThostFtdcOrderField& o = order.record;
            if (o.OrderStatus != FTDC_ORDER_NO_TRADE_QUEUEING || fieldText(o.InstrumentID) != instrumentId)
                continue;
            // No test for 0 is needed as in onInsert, since the last price has been found
            // positive. A waiting buy at 3000 trades when the ask falls from 3005 to 2999, and at
            // 2999.
            const double price = marketFor(instrumentId, o.Direction);
            const bool crosses =
                o.Direction == FTDC_DIRECTION_BUY ? o.LimitPrice >= price - 1e-9 : o.LimitPrice <= price + 1e-9;
            if (!crosses)
                continue;
            std::vector<Delivery> out;
            fill(order, price, out);
            // The fill stands even when the API object that sent the order has detached; only the
            // notices have no receiver then. A later session of the investor can still query the
            // order and the trade.
            const auto it = m_sessions.find(order.apiId);
            if (it == m_sessions.end())
                continue;
            for (Delivery& d : out) {
                Scheduled item;
                item.apiId = order.apiId;
                // The session's epoch now, not that of the time the order was sent, so a client
                // that reconnected since still gets the notice. The item does not complete a
                // request, as the order was answered long ago.
                item.epoch = it->second.epoch;
                item.delivery = std::move(d);
                schedule(Clock::now(), std::move(item));
            }
        }
    }
    m_wake.notify_all();
}

std::vector<FrontReceived> FrontCore::Received() const
{
    // Returns a copy, so the caller can read it while the worker goes on recording. It is empty
    // when keepRecord is off.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

std::vector<FrontSent> FrontCore::Sent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

std::vector<FrontReceived> FrontCore::WaitReceived(std::size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Waits until n requests have been recorded since the last ClearRecord or the time is up, and
    // returns what there is in both cases, so the caller has to check the size. More than n may
    // come back.
    m_recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_received.size() >= n; });
    return m_received;
}

std::vector<FrontSent> FrontCore::WaitSent(std::size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate looks only at the sent list, though m_recorded is also notified for received
    // requests; a wake-up for the other list just goes back to waiting.
    m_recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_sent.size() >= n; });
    return m_sent;
}

void FrontCore::ClearRecord()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
    m_sent.clear();
}

std::vector<CThostFtdcOrderField> FrontCore::Orders(const std::string& brokerId, const std::string& investorId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<CThostFtdcOrderField> out;
    // Includes filled and cancelled orders, in the order they were entered.
    for (const Order& o : m_orders)
        if (fieldText(o.record.BrokerID) == brokerId && fieldText(o.record.InvestorID) == investorId)
            out.push_back(o.record);
    return out;
}

bool FrontCore::TradingAccount(const std::string& brokerId, const std::string& investorId,
                               CThostFtdcTradingAccountField& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Investor* investor = findInvestor(brokerId, investorId);
    if (investor == nullptr)
        return false;
    out = accountRecord(*investor);
    return true;
}

// ---- FuturesFront ----

namespace {

struct ApplicationFront
{
    // Taken before a core's m_mutex, as the functions below call into the front while holding it.
    // Code inside FrontCore does not take it.
    std::mutex mutex;
    // Set at the first attempt, whatever its outcome, so a missing or damaged settings file is
    // examined and reported once.
    bool tried = false;                    // guarded by mutex
    std::unique_ptr<FuturesFront> front;   // guarded by mutex
    std::string failure;                   // guarded by mutex; GB2312, for the trader
    // The terminal's market, kept for a front that starts later.
    std::map<std::string, FrontQuote> quotes;  // guarded by mutex
    std::string marketTime;                    // guarded by mutex
    FuturesFront::Watch watch;                 // guarded by mutex
};

ApplicationFront& applicationFront()
{
    // Destroyed at process exit together with the front in it, which stops its worker then.
    static ApplicationFront holder;
    return holder;
}

} // namespace

// Creates the core and starts it. If that fails the core is dropped, Ok() is false, Error() has
// the reason, and the other methods do nothing or return empty results.
FuturesFront::FuturesFront(const FuturesFrontConfig& config) : m_core(std::make_shared<FrontCore>(config))
{
    if (!m_core->Start(m_error))
        m_core.reset();
}

FuturesFront::~FuturesFront()
{
    // Called explicitly because a caller of FindFront may still share the core. Releasing the
    // pointer alone would then leave the worker running and the address registered.
    if (m_core)
        m_core->Stop();
}

bool FuturesFront::Ok() const { return m_core != nullptr; }
const std::string& FuturesFront::Error() const { return m_error; }
std::string FuturesFront::Address(std::size_t index) const { return m_core ? m_core->Address(index) : std::string(); }

void FuturesFront::Script(FrontRequest request, const FrontScript& script)
{
    if (m_core)
        m_core->Script(request, script);
}

void FuturesFront::ClearScripts()
{
    if (m_core)
        m_core->ClearScripts();
}

void FuturesFront::ReleaseHeld()
{
    if (m_core)
        m_core->ReleaseHeld();
}

void FuturesFront::Disconnect(int reconnectAfterMs)
{
    if (m_core)
        m_core->Disconnect(reconnectAfterMs);
}

void FuturesFront::SetPrice(const std::string& instrumentId, double price)
{
    if (m_core)
        m_core->SetQuote(instrumentId, FrontQuote{price, 0, 0});
}

void FuturesFront::SetQuote(const std::string& instrumentId, const FrontQuote& quote)
{
    if (m_core)
        m_core->SetQuote(instrumentId, quote);
}

void FuturesFront::SetMarketTime(const std::string& time)
{
    if (m_core)
        m_core->SetMarketTime(time);
}

std::vector<FrontReceived> FuturesFront::Received() const
{
    return m_core ? m_core->Received() : std::vector<FrontReceived>();
}
std::vector<FrontSent> FuturesFront::Sent() const { return m_core ? m_core->Sent() : std::vector<FrontSent>(); }

std::vector<FrontReceived> FuturesFront::WaitReceived(std::size_t n, int timeoutMs) const
{
    return m_core ? m_core->WaitReceived(n, timeoutMs) : std::vector<FrontReceived>();
}

std::vector<FrontSent> FuturesFront::WaitSent(std::size_t n, int timeoutMs) const
{
    return m_core ? m_core->WaitSent(n, timeoutMs) : std::vector<FrontSent>();
}

void FuturesFront::ClearRecord()
{
    if (m_core)
        m_core->ClearRecord();
}

std::vector<CThostFtdcOrderField> FuturesFront::Orders(const std::string& brokerId, const std::string& investorId) const
{
    return m_core ? m_core->Orders(brokerId, investorId) : std::vector<CThostFtdcOrderField>();
}

bool FuturesFront::TradingAccount(const std::string& brokerId, const std::string& investorId,
                                  CThostFtdcTradingAccountField& out) const
{
    return m_core && m_core->TradingAccount(brokerId, investorId, out);
}

// Starts the application's front from its settings file, at the first call only. A missing file is
// a normal case and is just logged; a file that cannot be used or a failed start leaves a text for
// ApplicationFrontFailure().
void FuturesFront::EnsureApplicationFront()
{
    ApplicationFront& holder = applicationFront();
    Watch watch;
    std::vector<std::string> instruments;
    {
        std::lock_guard<std::mutex> lock(holder.mutex);
        if (holder.tried)
            return;
        holder.tried = true;
        const std::string path = CodePage::WideToUTF8(g_GlobalConfig.GetAppDir() + AppPathConstants::FuturesFrontFile);
        FuturesFrontConfig config;
        std::string error;
        std::error_code ec;
        // symlink_status looks at the link itself, so a link to nowhere does not count as missing
        // and is reported as an error by the next test.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
            ELLOG_INFO("No futures front: " << path << " is missing");
            return;
        }
        if (!std::filesystem::is_regular_file(path, ec))
            error = "futures_front.cf: it is no file";
        else if (LoadFuturesFrontFile(path, config, error) && config.fronts.empty())
            error = "futures_front.cf: it declares no front";
        if (!error.empty()) {
            DamagedFile::KeepBeside(path, "the futures front's settings", error + "; the futures front is not started");
            holder.failure = CodePage::WideToGBK(L"期货前置未启动：futures_front.cf 无法读取，详见日志");
            return;
        }
        // Received and sent records would otherwise grow for as long as the application runs,
        // since nothing here clears them.
        config.keepRecord = false;
        auto front = std::make_unique<FuturesFront>(config);
        if (!front->Ok()) {
            ELLOG_ERROR("Futures front not started: " << front->Error());
            holder.failure = CodePage::WideToGBK(L"期货前置未启动，详见日志");
            return;
        }
        ELLOG_INFO("Futures front started: " << config.fronts.size() << " fronts, " << config.investors.size()
                                             << " investors, " << config.instruments.size() << " instruments");
        // The market as the terminal saw it so far.
        for (const auto& [id, quote] : holder.quotes)
            front->SetQuote(id, quote);
        front->SetMarketTime(holder.marketTime);
        holder.front = std::move(front);
        // Copied so that it can be called after the mutex is released. The watch may then feed
        // quotes back through ApplicationQuote, which locks the same non-recursive mutex.
        watch = holder.watch;
        for (const FrontInstrument& in : config.instruments)
            instruments.push_back(in.instrumentId);
    }
    if (watch)
        watch(instruments);
}

void FuturesFront::ApplicationQuote(const std::string& instrumentId, const FrontQuote& quote)
{
    ApplicationFront& holder = applicationFront();
    std::lock_guard<std::mutex> lock(holder.mutex);
    // Kept even when a front is running or never starts; only the latest quote per instrument is
    // held, for the replay in EnsureApplicationFront.
    holder.quotes[instrumentId] = quote;
    if (holder.front)
        holder.front->SetQuote(instrumentId, quote);
}

void FuturesFront::ApplicationMarketTime(const std::string& time)
{
    ApplicationFront& holder = applicationFront();
    std::lock_guard<std::mutex> lock(holder.mutex);
    holder.marketTime = time;
    if (holder.front)
        holder.front->SetMarketTime(time);
}

// Sets who is told which instruments the front trades. If the front already runs the watch is
// called right away, otherwise EnsureApplicationFront calls it after a successful start, so the
// two calls may come in either order. An empty watch removes the old one.
void FuturesFront::SetApplicationWatch(Watch watch)
{
    ApplicationFront& holder = applicationFront();
    std::vector<std::string> instruments;
    {
        std::lock_guard<std::mutex> lock(holder.mutex);
        holder.watch = watch;
        if (!holder.front || !watch)
            return;
        // m_core is not null here, because a front is stored in the holder only after its Ok() was
        // true.
        instruments = holder.front->m_core->InstrumentIds();
    }
    watch(instruments);
}

std::string FuturesFront::ApplicationFrontFailure()
{
    ApplicationFront& holder = applicationFront();
    std::lock_guard<std::mutex> lock(holder.mutex);
    // Empty as long as no start has failed, which includes the time before the first attempt and a
    // missing settings file.
    return holder.failure;
}

void FuturesFront::TEST_ResetApplicationFront()
{
    // Declared outside the block so that the front is destroyed after the mutex is released; its
    // destructor joins the worker thread. The watch is left in place and applies to the next front
    // as well.
    std::unique_ptr<FuturesFront> old;
    {
        ApplicationFront& holder = applicationFront();
        std::lock_guard<std::mutex> lock(holder.mutex);
        old = std::move(holder.front);
        holder.tried = false;
        holder.failure.clear();
        holder.quotes.clear();
        holder.marketTime.clear();
    }
}

} // namespace FuturesSim
