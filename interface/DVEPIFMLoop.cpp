/*
 * Answers the requests of interface clients on a message loop of its own. HandleMessage sorts
 * messages into control work, market data and trading; the answers are fetched through the main
 * loop with SendMessage and go out through m_coder. A payload belongs to this loop until it is
 * released to its pool or handed on with SendMessage, so a path must do one of the two and not
 * touch it afterwards. Trading clients hold only random handles, which m_sessions ties to one
 * client and one account key. Requests that the queue refused are noted under m_refusedMutex and
 * answered from OnPumpPass.
 */
#include "DVEPIFMLoop.h"

#include <algorithm>
#include <list>
#include <random>
#include <string>

#include "ClientDBSheetAccess.h"
#include "DVBaseFinaHolder.h"
#include "DVBondInfoHolder.h"
#include "DVFutuGenInfoHolder.h"
#include "DVGBBQHolder.h"
#include "DVGeneralInfoHolder.h"
#include "DVRelay_EPIFCoder.h"
#include "DVRelay_EPIFDecoder.h"
#include "DVRelay_Master.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "DVSelfDefBlockHolder.h"
#include "EPIFPayloadPools.h"
#include "GlobalConfigHolder.h"
#include "InterMessageCodes.h"
#include "MessageCodes.h"
#include "ProgramStatics.h"
#include "RelayChannelNames.h"
#include "TraderAccountAccess.h"

namespace {

constexpr std::string_view LogTag = "DVEPIFMLoop";

// Kinds from this one on are futures, filled by the futures quote loop.
constexpr int EPIF_FIRST_FUTURES_KIND = 21;
// Sits just above the 16 bits that hold the client id in TSP and TDP requests, so the two can
// share one message value.
constexpr int EPIF_REFRESH_BIT = 0x10000;
constexpr uint16_t EPIF_FUR_TIME_OFFSET = 480;

const wchar_t* const EPIF_BAD_HANDLE = L"无效句柄！";
const wchar_t* const EPIF_NO_ACCOUNT = L"创建句柄失败！";
// A trading loop that failed without saying why must still read as a failure.
const wchar_t* const EPIF_TRADE_FAILED = L"交易失败！";

// The account's own error wins over the fixed text. The result is not empty either way, which
// matters because an empty error text in a trade reply stands for success.
std::wstring epifFailureText(const std::wstring& lastError)
{
    return lastError.empty() ? std::wstring(EPIF_TRADE_FAILED) : lastError;
}

// The trading loop's code for a trading request other than the logins.
int epifTraderCode(int request)
{
    switch (request) {
    case AIMLOOP_EPIF_THS_LOGOUT: return THSTRADER_LOGOUT;
    case AIMLOOP_EPIF_THS_GET_ZJGP: return THSTRADER_REQUIRE_ZJGP;
    case AIMLOOP_EPIF_THS_GET_DRWT: return THSTRADER_REQUIRE_DRWT;
    case AIMLOOP_EPIF_THS_GET_CJ: return THSTRADER_REQUIRE_CJ;
    case AIMLOOP_EPIF_THS_GET_JGD: return THSTRADER_REQUIRE_JGD;
    case AIMLOOP_EPIF_THS_BUY: return THSTRADER_BUY;
    case AIMLOOP_EPIF_THS_SELL: return THSTRADER_SELL;
    case AIMLOOP_EPIF_THS_WITHDRAW: return THSTRADER_WITHDRAW;
    case AIMLOOP_EPIF_THOST_LOGOUT: return THOSTTRADER_LOGOUT;
    case AIMLOOP_EPIF_THOST_ORDER_INSERT: return THOSTTRADER_ORDER_INSERT;
    case AIMLOOP_EPIF_THOST_ORDER_ACTION: return THOSTTRADER_ORDER_ACTION;
    case AIMLOOP_EPIF_THOST_QRY_MAXORDERVOLUME: return THOSTTRADER_QRY_MAXORDERVOLUME;
    case AIMLOOP_EPIF_THOST_QRY_ORDER: return THOSTTRADER_QRY_ORDER;
    case AIMLOOP_EPIF_THOST_QRY_TRADE: return THOSTTRADER_QRY_TRADE;
    case AIMLOOP_EPIF_THOST_QRY_INVESTORPOSITION: return THOSTTRADER_QRY_INVESTORPOSITION;
    case AIMLOOP_EPIF_THOST_QRY_TRADINGACCOUNT: return THOSTTRADER_QRY_TRADINGACCOUNT;
    case AIMLOOP_EPIF_THOST_QRY_INVESTOR: return THOSTTRADER_QRY_INVESTOR;
    case AIMLOOP_EPIF_THOST_QRY_INSTRUMENTMARGINRATE: return THOSTTRADER_QRY_INSTRUMENTMARGINRATE;
    case AIMLOOP_EPIF_THOST_QRY_INSTRUMENTCOMMISSIONRATE: return THOSTTRADER_QRY_INSTRUMENTCOMMISSIONRATE;
    case AIMLOOP_EPIF_THOST_QRY_INSTRUMENT: return THOSTTRADER_QRY_INSTRUMENT;
    case AIMLOOP_EPIF_THOST_QRY_SETTLEMENTINFO: return THOSTTRADER_QRY_SETTLEMENTINFO;
    case AIMLOOP_EPIF_THOST_QRY_INVESTORPOSITIONDETAIL: return THOSTTRADER_QRY_INVESTORPOSITIONDETAIL;
    case AIMLOOP_EPIF_THOST_QRY_NOTICE: return THOSTTRADER_QRY_NOTICE;
    // The two logins end here too, but answerTrading sends them to loginStock and loginFutures
    // before it asks for a code.
    default: return 0;
    }
}

// The handle field of a trading payload; null for the requests whose data
// word is the handle itself.
int32_t* epifHandleField(int request, void* data)
{
    switch (request) {
    case AIMLOOP_EPIF_THS_GET_CJ:
    case AIMLOOP_EPIF_THS_GET_JGD: return &static_cast<STraderDateRangeRequest*>(data)->handle;
    case AIMLOOP_EPIF_THS_BUY:
    case AIMLOOP_EPIF_THS_SELL: return &static_cast<STraderOrderRequest*>(data)->handle;
    case AIMLOOP_EPIF_THS_WITHDRAW: return &static_cast<STraderWithdrawRequest*>(data)->handle;
    case AIMLOOP_EPIF_THOST_ORDER_INSERT: return &static_cast<FTraderOrderInsertRequest*>(data)->handle;
    case AIMLOOP_EPIF_THOST_ORDER_ACTION: return &static_cast<FTraderOrderActionRequest*>(data)->handle;
    case AIMLOOP_EPIF_THOST_QRY_MAXORDERVOLUME: return &static_cast<FTraderMaxVolumeRequest*>(data)->handle;
    case AIMLOOP_EPIF_THOST_QRY_INSTRUMENTMARGINRATE:
    case AIMLOOP_EPIF_THOST_QRY_INSTRUMENTCOMMISSIONRATE:
    case AIMLOOP_EPIF_THOST_QRY_INSTRUMENT: return &static_cast<FTraderInstrumentRequest*>(data)->handle;
    case AIMLOOP_EPIF_THOST_QRY_SETTLEMENTINFO: return &static_cast<FTraderSettlementRequest*>(data)->handle;
    // Logouts and the queries without parameters come here. The null tells answerTrading that the
    // data word is a number, which must be neither dereferenced nor given back to a pool.
    default: return nullptr;
    }
}

// Ties a request code to the code of its reply. Several requests may share a reply, but a request
// should stand in the table once, since the lookup stops at the first match.
struct EPIFReplyOf
{
    int request;
    uint64_t reply;
};

// Besides naming replies, the table decides what counts as a request: HandleMessage passes a code
// to answerMarketData only if it is found here, and OnQueueRefused sends a refusal only for codes
// listed here.
constexpr EPIFReplyOf EPIF_REPLIES[] = {
    {AIMLOOP_EPIF_GET_NAME, MES_EPIF_NAME},
    {AIMLOOP_EPIF_GET_RTDATA, MES_EPIF_RTDATA},
    {AIMLOOP_EPIF_GET_RTDATA_MULTI, MES_EPIF_RTDATA_MULTI},
    {AIMLOOP_EPIF_GET_KDATA, MES_EPIF_KDATA},
    {AIMLOOP_EPIF_GET_TSPDATA, MES_EPIF_TSPDATA},
    {AIMLOOP_EPIF_GET_TDPDATA, MES_EPIF_TDPDATA},
    {AIMLOOP_EPIF_GET_GBBQDATA, MES_EPIF_GBBQDATA},
    {AIMLOOP_EPIF_GET_DBF, MES_EPIF_DBF},
    {AIMLOOP_EPIF_GET_SELFDB, MES_EPIF_SELFDB},
    {AIMLOOP_EPIF_GET_GUIPAGE, MES_EPIF_GUIPAGE},
    {AIMLOOP_EPIF_SET_IDKB, MES_EPIF_IDKB},
    {AIMLOOP_EPIF_GET_GCONF, MES_EPIF_GCONF},
    {AIMLOOP_EPIF_GET_CODELIST_BLOCK, MES_EPIF_CODELIST},
    {AIMLOOP_EPIF_GET_CODELIST_REGEX, MES_EPIF_CODELIST},
    {AIMLOOP_EPIF_GET_BONDINFO, MES_EPIF_BONDINFO},
    {AIMLOOP_EPIF_GET_FURSTIME, MES_EPIF_FURSTIME},
    {AIMLOOP_EPIF_THS_LOGIN, MES_EPIF_THS_HANDLE},
    {AIMLOOP_EPIF_THS_LOGOUT, MES_EPIF_THS_RESULT},
    {AIMLOOP_EPIF_THS_GET_ZJGP, MES_EPIF_THS_ZJGP},
    {AIMLOOP_EPIF_THS_GET_DRWT, MES_EPIF_THS_DRWT},
    {AIMLOOP_EPIF_THS_GET_CJ, MES_EPIF_THS_CJ},
    {AIMLOOP_EPIF_THS_GET_JGD, MES_EPIF_THS_JGD},
    {AIMLOOP_EPIF_THS_BUY, MES_EPIF_THS_RESULT},
    {AIMLOOP_EPIF_THS_SELL, MES_EPIF_THS_RESULT},
    {AIMLOOP_EPIF_THS_WITHDRAW, MES_EPIF_THS_RESULT},
    {AIMLOOP_EPIF_THOST_LOGIN, MES_EPIF_THOST_HANDLE},
    {AIMLOOP_EPIF_THOST_LOGOUT, MES_EPIF_THOST_RESULT},
    {AIMLOOP_EPIF_THOST_ORDER_INSERT, MES_EPIF_THOST_RESULT},
    {AIMLOOP_EPIF_THOST_ORDER_ACTION, MES_EPIF_THOST_RESULT},
    {AIMLOOP_EPIF_THOST_QRY_MAXORDERVOLUME, MES_EPIF_THOST_MAXORDERVOLUME},
    {AIMLOOP_EPIF_THOST_QRY_ORDER, MES_EPIF_THOST_ORDER},
    {AIMLOOP_EPIF_THOST_QRY_TRADE, MES_EPIF_THOST_TRADE},
    {AIMLOOP_EPIF_THOST_QRY_INVESTORPOSITION, MES_EPIF_THOST_INVESTORPOSITION},
    {AIMLOOP_EPIF_THOST_QRY_TRADINGACCOUNT, MES_EPIF_THOST_TRADINGACCOUNT},
    {AIMLOOP_EPIF_THOST_QRY_INVESTOR, MES_EPIF_THOST_INVESTOR},
    {AIMLOOP_EPIF_THOST_QRY_INSTRUMENTMARGINRATE, MES_EPIF_THOST_INSTRUMENTMARGINRATE},
    {AIMLOOP_EPIF_THOST_QRY_INSTRUMENTCOMMISSIONRATE, MES_EPIF_THOST_INSTRUMENTCOMMISSIONRATE},
    {AIMLOOP_EPIF_THOST_QRY_INSTRUMENT, MES_EPIF_THOST_INSTRUMENT},
    {AIMLOOP_EPIF_THOST_QRY_SETTLEMENTINFO, MES_EPIF_THOST_SETTLEMENTINFO},
    {AIMLOOP_EPIF_THOST_QRY_INVESTORPOSITIONDETAIL, MES_EPIF_THOST_INVESTORPOSITIONDETAIL},
    {AIMLOOP_EPIF_THOST_QRY_NOTICE, MES_EPIF_THOST_NOTICE},
};

// Relies on the trading codes forming one run from the stock login to the futures notice query. A
// code later added inside that run is taken for a trading request.
bool epifIsTrading(int code)
{
    return code >= AIMLOOP_EPIF_THS_LOGIN && code <= AIMLOOP_EPIF_THOST_QRY_NOTICE;
}

// Only TSP and TDP requests split the value: 0x10005 is client 5 with the refresh bit set. For the
// other codes the whole value is the client id, so a flag put into one of them would name a
// different client.
unsigned epifClientOf(const ELThreadMessage& message)
{
    const bool split = message.code == AIMLOOP_EPIF_GET_TSPDATA || message.code == AIMLOOP_EPIF_GET_TDPDATA;
    return static_cast<unsigned>(split ? (message.value & 0xFFFF) : message.value);
}

// Kind 20 still goes to the stock side and 21 is the first futures kind. The answer picks between
// the FILLER_ and FUR_FILLER_ messages.
bool epifIsFutures(const DVSecurity& security)
{
    return security.GetKind() >= EPIF_FIRST_FUTURES_KIND;
}

} // namespace

// Returns 0 for a code without a reply. Callers use that as the test for a request, so 0 cannot
// serve as a real reply code.
uint64_t DVEPIFMLoop::ReplyCodeOf(int requestCode)
{
    for (const EPIFReplyOf& entry : EPIF_REPLIES)
        if (entry.request == requestCode)
            return entry.reply;
    return 0;
}

// Coder and decoder are built on the raw pointer of m_master. Members are initialised in the order
// the class declares them, so m_master has to be declared before both. The main loop is
// dereferenced here and must not be null.
DVEPIFMLoop::DVEPIFMLoop(ELThread* mainLoop)
    : m_mainLoop(mainLoop),
      m_master(std::make_unique<DVRelay_Master>()),
      m_coder(std::make_unique<DVRelay_EPIFCoder>(m_master.get())),
      m_decoder(std::make_unique<DVRelay_EPIFDecoder>(m_master.get(), *mainLoop))
{
    SetMaxQueueLength(QUEUE_LIMIT);
}

DVEPIFMLoop::~DVEPIFMLoop()
{
    // Decoder and coder hold the master's raw pointer, so they are destroyed first, whatever the
    // order of the members. A master that is still running, because no PROGRAM_EXIT was handled,
    // is stopped before it goes.
    m_decoder.reset();
    m_coder.reset();
    if (m_master->IsRunning())
        m_master->Stop();
    m_master.reset();
}

// The push timer runs only while messages are processed. It is stopped and its connection dropped
// before the base class takes over, so the callback, which captures this, does not stay connected
// after the loop has ended.
void DVEPIFMLoop::Run()
{
    m_pushTimer.SetInterval(FUR_PUSH_MS);
    m_pushConnection = m_pushTimer.Connect([this] { OnFurNotifyTimer(); });
    m_pushTimer.Start();
    ProcessMessages();
    m_pushTimer.Stop();
    if (m_pushConnection.connected())
        m_pushConnection.disconnect();
    ELThread::Run();
}

// Merges the futures notices of one interval into a single broadcast: five FUR_FILLER_RT_NOTIFY
// messages between two ticks lead to one BroadcastRTNotify(1), and an interval without any leads
// to none.
void DVEPIFMLoop::OnFurNotifyTimer()
{
    if (!m_furPending.load())
        return;
    std::lock_guard<std::mutex> lock(m_furMutex);
    m_coder->BroadcastRTNotify(1);
    m_furPending.store(false);
}

// Only takes notes. The refusals and revocations themselves are left to OnPumpPass, which empties
// both lists.
void DVEPIFMLoop::OnQueueRefused(const ELThreadMessage& message)
{
    if (message.code == AIMLOOP_AIAVAILABLE_CHANGE) {
        // A departure or a new registration under the id still revokes the
        // id's trading handles.
        std::lock_guard<std::mutex> lock(m_refusedMutex);
        m_departed.push_back(static_cast<unsigned>(message.value));
        return;
    }
    // A message that has no reply code leaves no client to be told, so nothing is kept for it.
    const uint64_t reply = ReplyCodeOf(message.code);
    if (reply == 0)
        return;
    std::lock_guard<std::mutex> lock(m_refusedMutex);
    // The message is not kept, so the client id is worked out now, with the refresh bit of TSP and
    // TDP requests already masked off.
    m_refused.push_back({epifClientOf(message), reply});
}

// Takes both lists away under the lock and works on them after it is released. SendRefusal
// therefore does not hold up a thread that wants to record another refusal, and what is recorded
// meanwhile waits for the next pass.
void DVEPIFMLoop::OnPumpPass()
{
    std::vector<Refused> refused;
    std::vector<unsigned> departed;
    {
        std::lock_guard<std::mutex> lock(m_refusedMutex);
        refused.swap(m_refused);
        departed.swap(m_departed);
    }
    // The same id may be listed more than once; revoking a client without sessions changes
    // nothing.
    for (const unsigned client : departed)
        revokeClient(client);
    for (const Refused& r : refused)
        m_coder->SendRefusal(r.client, r.reply);
}

// Returns true for known and unknown codes alike. Data of a code that nobody here handles still
// goes back to the pools in the last branch.
bool DVEPIFMLoop::HandleMessage(ELThreadMessage& message)
{
    if (message.code != FUR_FILLER_RT_NOTIFY)
        ELLOG_DEBUG("Deal message " << MessageName(message.code));
    switch (message.code) {
    case INIT_RUN_EPIF: {
        m_master->SetLogSink(nullptr);
        const bool open =
            m_master->Open(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix);
        // Both messages are posted whether or not Open succeeded, and the second carries the
        // outcome as 1 or 0. After a failed Open the master is not started, so the IsRunning tests
        // at exit skip it.
        m_mainLoop->PostMessage(INIT_EPIF_STEP, 1, nullptr);
        m_mainLoop->PostMessage(INIT_FINISH_EPIF, open ? 1 : 0, nullptr);
        if (open) {
            std::lock_guard<std::mutex> lock(m_masterMutex);
            m_master->Start();
        }
        break;
    }
    case PROGRAM_EXIT: {
        std::lock_guard<std::mutex> lock(m_masterMutex);
        if (m_master->IsRunning()) {
            // Clients are given the chance to leave before the master stops. The mutex is the one
            // held around Start, so starting and stopping cannot overlap.
            m_master->WaitClientsQuit();
            m_master->Stop();
        }
        break;
    }
    case AIMLOOP_AIAVAILABLE_CHANGE:
        ELLOG_DEBUG("Client " << message.value << (message.data != nullptr ? " available" : " left"));
        // Either way the id's earlier session is over: an id can go to a new
        // process before its old one was seen to end.
        revokeClient(static_cast<unsigned>(message.value));
        break;
    // Stock notices are broadcast at once, with 0 where the futures timer sends 1. The broadcast
    // does not carry the list of securities, so the list can go straight back to its pool.
    case FILLER_RT_NOTIFY:
        m_coder->BroadcastRTNotify(0);
        PayloadPool<std::list<SecurityID_t>>().Release(static_cast<std::list<SecurityID_t>*>(message.data));
        break;
    // Nothing is broadcast here. The raised flag makes OnFurNotifyTimer send one notice at its
    // next tick.
    case FUR_FILLER_RT_NOTIFY:
        PayloadPool<std::list<SecurityID_t>>().Release(static_cast<std::list<SecurityID_t>*>(message.data));
        if (!m_furPending.load()) {
            std::lock_guard<std::mutex> lock(m_furMutex);
            m_furPending.store(true);
        }
        break;
    case AIMLOOP_EPIF_ADD_MONITOR:
    case AIMLOOP_EPIF_DEL_MONITOR:
        PayloadPool<std::list<SecurityID_t>>().Release(static_cast<std::list<SecurityID_t>*>(message.data));
        break;
    // The trading test must come first: EPIF_REPLIES lists the trading requests as well, so the
    // table test alone would send them to answerMarketData, which has no case for them.
    default:
        if (epifIsTrading(message.code))
            answerTrading(message);
        else if (ReplyCodeOf(message.code) != 0)
            answerMarketData(message);
        else
            MessageDataPools::GiveBack(message.data);
        break;
    }
    return true;
}

// The usual path of a case is to find the security, have missing data filled through the main
// loop, copy the data out, send it and release the payload. An unknown security or an absent
// holder still gets its reply, only without data, so the client is not left without an answer.
void DVEPIFMLoop::answerMarketData(const ELThreadMessage& message)
{
    const unsigned client = epifClientOf(message);
    // Meaningful only for TSP and TDP requests; in the other codes this bit is part of the client
    // id.
    const bool refresh = (message.value & EPIF_REFRESH_BIT) != 0;
    DVSecurityPool* pool = g_GlobalConfig.GetSecurityPool();
    // A missing pool looks the same as an unknown security, so the cases need only one null test.
    auto find = [pool](const SecurityID_t& id) { return pool != nullptr ? pool->GetSecurity(id) : nullptr; };
    auto& ids = PayloadPool<SecurityID_t>();
    // A fill carries an identifier of its own, which the quote loop gives back.
    auto fill = [this, &ids](int code, int value, const SecurityID_t& id) {
        SecurityID_t* fresh = ids.Acquire();
        *fresh = id;
        // The cases read the security right after this call, so they depend on SendMessage
        // returning only when the fill has been done. PostMessage would let them copy the data too
        // early.
        m_mainLoop->SendMessage(code, value, fresh);
    };

    switch (message.code) {
    case AIMLOOP_EPIF_GET_NAME: {
        auto* id = static_cast<SecurityID_t*>(message.data);
        GeneralInfo info;
        const DVGeneralInfoHolder* stocks = g_GlobalConfig.GetGeneralInfoHolder();
        const DVFutuGenInfoHolder* futures = g_GlobalConfig.GetFutuGenInfoHolder();
        // Stocks are asked first, futures only if that gives nothing. If neither knows the id, the
        // name is cleared so that no leftover of a failed lookup is sent.
        if (!(stocks != nullptr && stocks->GetGeneralInfo(*id, info)) &&
            !(futures != nullptr && futures->GetGeneralInfo(*id, info)))
            info.name.clear();
        m_coder->SendName(client, *id, info.name);
        ids.Release(id);
        break;
    }
    case AIMLOOP_EPIF_GET_RTDATA: {
        auto* id = static_cast<SecurityID_t*>(message.data);
        RTData_t data;
        DVSecurity* security = find(*id);
        if (security == nullptr) {
            m_coder->SendRTData(client, *id, data);
            ids.Release(id);
            break;
        }
        // On this path the request's own id travels with the fill and belongs to the quote loop
        // afterwards; only the other branch releases it. That is why the reply below takes the id
        // from the security and not from the payload.
        if (security->GetTSPPackageFlag() == 0)
            m_mainLoop->SendMessage(epifIsFutures(*security) ? FUR_FILLER_RT : FILLER_RT, 0, id);
        else
            ids.Release(id);
        security->GetRTData(data);
        m_coder->SendRTData(client, security->GetSecurityID(), data);
        break;
    }
    // No fill is asked for here; the reply holds what the pool has at the moment. Order and count
    // follow the list: of three ids with the second unknown, three records go out and the middle
    // one is clear, so a record can be matched to its id by position.
    case AIMLOOP_EPIF_GET_RTDATA_MULTI: {
        auto* list = static_cast<std::list<SecurityID_t>*>(message.data);
        std::vector<RTData_t> out;
        out.reserve(list->size());
        for (const SecurityID_t& id : *list) {
            out.emplace_back();  // a fresh record each: an unknown entry stays cleared
            if (DVSecurity* security = find(id))
                security->GetRTData(out.back());
        }
        m_coder->SendRTDataMulti(client, out);
        PayloadPool<std::list<SecurityID_t>>().Release(list);
        break;
    }
    case AIMLOOP_EPIF_GET_KDATA: {
        auto* request = static_cast<KDataRequest*>(message.data);
        std::vector<DayData_t> bars;
        if (DVSecurity* security = find(request->security)) {
            // Bars are fetched only if the client asked for it and the series is not ready. In all
            // other cases CopyKData below gives what is already there.
            if (request->refresh != 0 && !security->IsKReady(request->series)) {
                if (epifIsFutures(*security)) {
                    // For the futures minute series the ticks are filled before the bars. Series
                    // outside MIN1 to MIN60 skip that step. Stocks need one fill, which is not
                    // told the series.
                    if (request->series >= KSERIES_MIN1 && request->series <= KSERIES_MIN60)
                        fill(FUR_FILLER_TDP, 1, request->security);
                    fill(FUR_FILLER_K, request->series, request->security);
                } else {
                    fill(FILLER_K, 0, request->security);
                }
            }
            security->CopyKData(bars, request->series, request->option != 0);
        }
        m_coder->SendKData(client, request->security, bars);
        EPIFPool<KDataRequest>().Release(request);
        break;
    }
    case AIMLOOP_EPIF_GET_TSPDATA: {
        auto* request = static_cast<TSPDataRequest*>(message.data);
        std::vector<TSPData_t> points;
        if (DVSecurity* security = find(request->security)) {
            const bool futures = epifIsFutures(*security);
            // Day 0 means the current points, filled again only when the refresh bit is set. Any
            // other day comes from history and is fetched when it is missing, whatever the refresh
            // bit says.
            if (request->day == 0) {
                if (refresh)
                    fill(futures ? FUR_FILLER_TSP : FILLER_TSPPACKAGE, 0, request->security);
                security->GetTSPDataVector(points);
            } else {
                // Futures history is looked up by the packed date, stock history by the day as
                // received. The test, the fill and the read must all use this converted value, or
                // the read would miss the day just filled.
                const int day = futures ? static_cast<int>(PackDate(request->day)) : request->day;
                if (!security->HasHistoryTSP(day))
                    fill(futures ? FUR_FILLER_HISTSP : FILLER_HISTSP, day, request->security);
                // GetHistoryTSPVector needs somewhere to put this value, but the reply does not
                // carry it.
                double reference = 0;
                security->GetHistoryTSPVector(day, reference, points);
            }
        }
        m_coder->SendTSPData(client, request->security, points);
        EPIFPool<TSPDataRequest>().Release(request);
        break;
    }
    case AIMLOOP_EPIF_GET_TDPDATA: {
        auto* id = static_cast<SecurityID_t*>(message.data);
        std::vector<TDPData_t> ticks;
        if (DVSecurity* security = find(*id)) {
            if (refresh) {
                const bool futures = epifIsFutures(*security);
                // Futures ticks are asked for with value 1, as in the minute bars case above;
                // stocks take 0.
                fill(futures ? FUR_FILLER_TDP : FILLER_TDP, futures ? 1 : 0, *id);
            }
            security->GetTDPDataVector(ticks);
        }
        m_coder->SendTDPData(client, *id, ticks);
        ids.Release(id);
        break;
    }
    case AIMLOOP_EPIF_GET_GBBQDATA: {
        auto* id = static_cast<SecurityID_t*>(message.data);
        std::vector<GBBQ_t> items;
        if (const DVGBBQHolder* holder = g_GlobalConfig.GetGBBQHolder())
            holder->GetRecords(*id, items);
        m_coder->SendGBBQData(client, *id, items);
        ids.Release(id);
        break;
    }
    case AIMLOOP_EPIF_GET_DBF: {
        auto* id = static_cast<SecurityID_t*>(message.data);
        DBFField_t field{};
        if (const DVBaseFinaHolder* holder = g_GlobalConfig.GetBaseDBFHolder()) {
            // A failed lookup resets the record, so whatever it wrote before failing does not
            // reach the client. Without a holder the record simply stays zeroed. The bond case
            // below follows the same rule.
            if (!holder->GetRecord(*id, field))
                field = DBFField_t{};
        }
        m_coder->SendDBF(client, *id, field);
        ids.Release(id);
        break;
    }
    case AIMLOOP_EPIF_GET_BONDINFO: {
        auto* id = static_cast<SecurityID_t*>(message.data);
        BondInfo_t info{};
        if (const DVBondInfoHolder* holder = g_GlobalConfig.GetBondInfoFiller()) {
            if (!holder->GetBondInfo(*id, info))
                info = BondInfo_t{};
        }
        m_coder->SendBondInfo(client, *id, info);
        ids.Release(id);
        break;
    }
    case AIMLOOP_EPIF_GET_CODELIST_BLOCK: {
        auto* request = static_cast<CodeListBlockRequest*>(message.data);
        std::list<SecurityID_t> out;
        const DVSelfDefBlockHolder* blocks = g_GlobalConfig.GetSelfDefBlockHolder();
        // The kind comes from the request, so only the two known list kinds are passed on. Another
        // kind gets an empty list.
        if (blocks != nullptr &&
            (request->kind == DVSelfDefBlockHolder::STOCK_LIST || request->kind == DVSelfDefBlockHolder::FUTURES_LIST))
            blocks->GetMemberIDs(request->kind, request->block, out);
        m_coder->SendCodeList(client, out);
        EPIFPool<CodeListBlockRequest>().Release(request);
        break;
    }
    case AIMLOOP_EPIF_GET_CODELIST_REGEX: {
        auto* request = static_cast<CodeListRegexRequest*>(message.data);
        std::list<SecurityID_t> out;
        // Markets from 3 up are searched among the futures, lower ones among the stocks. The cast
        // gives both arms of the conditional the common base type, which it needs to compile.
        const DVIGenInfoHolder* holder = request->market >= 3
                                             ? static_cast<const DVIGenInfoHolder*>(g_GlobalConfig.GetFutuGenInfoHolder())
                                             : g_GlobalConfig.GetGeneralInfoHolder();
        // When the search fails, matches collected up to then are dropped, so the client gets a
        // full result or an empty list.
        if (holder != nullptr && !holder->FindByRegex(request->market, request->key, request->pattern, out))
            out.clear();
        m_coder->SendCodeList(client, out);
        EPIFPool<CodeListRegexRequest>().Release(request);
        break;
    }
    case AIMLOOP_EPIF_GET_GUIPAGE: {
        int page = 0;
        SecurityID_t id;
        g_GlobalConfig.GetCurSecurity(0, page, id);
        m_coder->SendGUIPage(client, id, page);
        break;
    }
    case AIMLOOP_EPIF_SET_IDKB: {
        auto* id = static_cast<SecurityID_t*>(message.data);
        // The id is only echoed to the client that sent it; nothing is stored here.
        m_coder->SendIDKB(client, *id);
        ids.Release(id);
        break;
    }
    case AIMLOOP_EPIF_GET_GCONF:
        // No address of this process means anything to another one.
        m_coder->SendGConf(client, 0);
        break;
    case AIMLOOP_EPIF_GET_FURSTIME:
        m_coder->SendFurSTime(client, static_cast<uint64_t>(g_GlobalConfig.GetFurServerTime()) + EPIF_FUR_TIME_OFFSET);
        break;
    case AIMLOOP_EPIF_GET_SELFDB:
        answerSelfDB(client, static_cast<ClientDBRequest*>(message.data));
        break;
    // A request that is in EPIF_REPLIES but has no case above ends here: its payload is returned
    // and no reply is sent. Table and switch therefore have to be extended together.
    default:
        MessageDataPools::GiveBack(message.data);
        break;
    }
}

// Accepts an address that is on this machine or in m_clientDBHosts. The list is compared as text,
// so a number written 05 parses like 5 but does not match an entry written with 5.
bool DVEPIFMLoop::IsAllowedClientDBHost(const std::string& address) const
{
    // Four decimals of 0-255 with dots and nothing else: no host name, no
    // other form that a resolver might read as another address.
    int parts[4] = {};
    int count = 0;
    // Length of the current number, while count is its index. The length limit refuses 0001 at its
    // fourth digit; the value limit refuses 256 at its last.
    int digits = 0;
    for (const char c : address) {
        if (c >= '0' && c <= '9') {
            if (digits == 3 || count == 4)
                return false;
            parts[count] = parts[count] * 10 + (c - '0');
            if (parts[count] > 255)
                return false;
            ++digits;
        } else if (c == '.' && digits > 0 && count < 3) {
            // Reached only after a digit and at most three times. A leading dot, two dots in a row
            // or a fourth dot therefore falls through to the refusal.
            ++count;
            digits = 0;
        } else {
            return false;
        }
    }
    // Catches what the loop cannot see: an empty string, fewer than four numbers, or a dot at the
    // end.
    if (count != 3 || digits == 0)
        return false;
    // The whole 127 block is loopback, so it needs no entry in the list.
    if (parts[0] == 127)
        return true;
    return std::find(m_clientDBHosts.begin(), m_clientDBHosts.end(), address) != m_clientDBHosts.end();
}

void DVEPIFMLoop::answerSelfDB(unsigned client, ClientDBRequest* request)
{
    // Holds an adapter made for this one request. It is used only when no m_sheetAccess is set,
    // and it must live until the last unlock below.
    std::unique_ptr<ClientDBSheetAccess> own;
    ClientDBSheetAccess* access = m_sheetAccess;
    if (access == nullptr && g_GlobalConfig.GetClientDBSheet() != nullptr) {
        own = std::make_unique<ClientDBSheetAdapter>(*g_GlobalConfig.GetClientDBSheet());
        access = own.get();
    }
    if (access == nullptr || !IsAllowedClientDBHost(request->server)) {
        if (access != nullptr)
            ELLOG_ERROR("Client database host refused for client " << client);
        // The request has not been handed on yet, so this path has to release it. Once SendMessage
        // has been called below, that is the other loop's task.
        PayloadPool<ClientDBRequest>().Release(request);
        m_coder->SendSelfDB(client, EPIFSheetView{});
        return;
    }
    // The client-database loop gives the request back; keep what to compare.
    const std::wstring database = request->database;
    const std::wstring sheet = request->sheet;
    // Taken before the fetch and released last, after the cells are unlocked, so another request
    // cannot replace the sheet between the fetch and the reply.
    access->LockRequest();
    if (m_mainLoop->SendMessage(CDB_ASK_CONTENT, 0, request)) {
        std::wstring gotDatabase;
        std::wstring gotSheet;
        const EPIFSheetView view = access->LockCells(gotDatabase, gotSheet);
        // The sheet is shared, so its names are compared with those asked for. If it holds
        // something else, the client gets an empty view and not the cells of another query.
        const bool asked = gotDatabase == database && gotSheet == sheet;
        // The reply goes out before UnlockCells because the view is valid only until then.
        m_coder->SendSelfDB(client, asked ? view : EPIFSheetView{});
        access->UnlockCells();
    } else {
        m_coder->SendSelfDB(client, EPIFSheetView{});
    }
    access->UnlockRequest();
}

std::size_t DVEPIFMLoop::TradingHandleCount() const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return m_sessions.size();
}

uint32_t DVEPIFMLoop::mintHandle(unsigned client, bool futures, uint32_t key)
{
    // Not derived from anything a client sees: another client cannot guess it.
    std::random_device random;
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    uint32_t handle = 0;
    // Tries again on 0, which login replies use for "no handle", and on a number in use, whose
    // session would be overwritten. The lock covers both the test and the insertion, so no other
    // thread can take the number in between.
    do {
        handle = static_cast<uint32_t>(random());
    } while (handle == 0 || m_sessions.count(handle) != 0);
    m_sessions[handle] = TradingSession{client, futures, key};
    return handle;
}

// A handle works only for the client it was made for and only on its own side: a stock handle in a
// futures request fails just like an unknown one. The key is written only on success.
bool DVEPIFMLoop::sessionOf(uint32_t handle, unsigned client, bool futures, uint32_t& key) const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    const auto it = m_sessions.find(handle);
    if (it == m_sessions.end() || it->second.client != client || it->second.futures != futures)
        return false;
    key = it->second.key;
    return true;
}

void DVEPIFMLoop::revokeHandle(uint32_t handle)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    m_sessions.erase(handle);
}

// Drops the client's handles only; no logout is sent to the trading loops. Since erase already
// returns the next entry, the loop must not advance again after it.
void DVEPIFMLoop::revokeClient(unsigned client)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end();)
        it = it->second.client == client ? m_sessions.erase(it) : std::next(it);
}

void DVEPIFMLoop::loginStock(unsigned client, STraderLoginRequest* request)
{
    // Server address and account name the account; the password does not.
    const uint32_t key = GlobalConfigHolder::STraderAccountID(request->texts[0], request->texts[1]);
    // Key and value are both read before the call, since the request may not be touched after it.
    const int value = request->value;
    const bool ok = m_mainLoop->SendMessage(THSTRADER_LOGIN, value, request);  // the payload is the loop's now
    // Looked up after a failed login too, because the reason for the failure is stored in the
    // account. Without an account there is no such reason, and the fixed text is sent.
    const STraderAccountView* account = m_accounts != nullptr ? m_accounts->FindStock(key) : nullptr;
    if (account == nullptr) {
        m_coder->SendTHSHandle(client, 0, EPIF_NO_ACCOUNT);
        return;
    }
    if (!ok) {
        m_coder->SendTHSHandle(client, 0, epifFailureText(account->GetLastError()));
        return;
    }
    // Each successful login gets a handle of its own, so two clients on one account hold different
    // handles for the same key. The cast may make it negative: 0xFFFFFFFF goes out as -1, and
    // answerTrading casts it back to the same number.
    m_coder->SendTHSHandle(client, static_cast<int32_t>(mintHandle(client, false, key)), std::wstring());
}

// Follows the steps of loginStock. The session is marked as futures, so sessionOf will refuse its
// handle for stock requests.
void DVEPIFMLoop::loginFutures(unsigned client, FTraderLoginRequest* request)
{
    // Front host, broker and investor name the account; the password does not.
    const uint32_t key =
        GlobalConfigHolder::FTraderAccountID(request->texts[0], request->texts[2], request->texts[3]);
    const int value = request->value;
    const bool ok = m_mainLoop->SendMessage(THOSTTRADER_LOGIN, value, request);
    const FTraderAccountView* account = m_accounts != nullptr ? m_accounts->FindFutures(key) : nullptr;
    if (account == nullptr) {
        m_coder->SendThostHandle(client, 0, EPIF_NO_ACCOUNT);
        return;
    }
    if (!ok) {
        m_coder->SendThostHandle(client, 0, epifFailureText(account->GetLastError()));
        return;
    }
    m_coder->SendThostHandle(client, static_cast<int32_t>(mintHandle(client, true, key)), std::wstring());
}

// Logins go their own way. For the rest the client's handle is turned into the account key, the
// request runs through the main loop, and the reply is built from what the account holds
// afterwards.
void DVEPIFMLoop::answerTrading(const ELThreadMessage& message)
{
    const unsigned client = epifClientOf(message);
    const int code = message.code;
    if (code == AIMLOOP_EPIF_THS_LOGIN) {
        loginStock(client, static_cast<STraderLoginRequest*>(message.data));
        return;
    }
    if (code == AIMLOOP_EPIF_THOST_LOGIN) {
        loginFutures(client, static_cast<FTraderLoginRequest*>(message.data));
        return;
    }
    // Depends on the order of the codes: stock requests lie below the futures login, futures
    // requests above it, and the login itself has already returned.
    const bool futures = code > AIMLOOP_EPIF_THOST_LOGIN;
    int32_t* field = epifHandleField(code, message.data);
    // Without a handle field the pointer itself is the number: a data word of 0x1234 means handle
    // 0x1234.
    const uint32_t handle = field != nullptr ? static_cast<uint32_t>(*field)
                                             : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(message.data));
    uint32_t key = 0;
    // A valid session is not enough, since its account may be gone by now. Both must exist before
    // anything is sent to a trading loop.
    const bool known = sessionOf(handle, client, futures, key) && m_accounts != nullptr &&
                       (futures ? m_accounts->FindFutures(key) != nullptr : m_accounts->FindStock(key) != nullptr);
    if (!known) {
        if (field != nullptr)
            MessageDataPools::GiveBack(message.data);
        // An unknown handle, another client's handle and one from the wrong market all get the
        // same text, so the reply does not reveal which handles exist.
        m_coder->SendTradeReply(client, ReplyCodeOf(code), EPIF_BAD_HANDLE);
        return;
    }
    // Must be read before SendMessage takes the payload. replyStock needs it later to choose
    // between today's deals and the history.
    bool todayDeals = false;
    if (code == AIMLOOP_EPIF_THS_GET_CJ) {
        const auto* range = static_cast<const STraderDateRangeRequest*>(message.data);
        todayDeals = !range->IsRange();
    }
    // The trading loops know accounts by key; the handle stays ours.
    if (field != nullptr)
        *field = static_cast<int32_t>(key);
    // Where the data word was the handle, null is sent in its place, so that the number cannot be
    // taken for a payload pointer. The key travels in the message value in both cases.
    const bool ok = m_mainLoop->SendMessage(epifTraderCode(code), static_cast<int>(key),
                                            field != nullptr ? message.data : nullptr);
    // The handle ends even if the logout failed; the client has to log in again to get another.
    if (code == AIMLOOP_EPIF_THS_LOGOUT || code == AIMLOOP_EPIF_THOST_LOGOUT)
        revokeHandle(handle);
    if (futures) {
        // Looked up again and not kept from the test above, because the trading loop has run since
        // then and the account may no longer be there.
        const FTraderAccountView* account = m_accounts->FindFutures(key);
        if (account != nullptr)
            replyFutures(client, code, ok, *account);
        else
            m_coder->SendTradeReply(client, ReplyCodeOf(code), EPIF_BAD_HANDLE);
    } else {
        const STraderAccountView* account = m_accounts->FindStock(key);
        if (account != nullptr)
            replyStock(client, code, ok, *account, todayDeals);
        else
            m_coder->SendTradeReply(client, ReplyCodeOf(code), EPIF_BAD_HANDLE);
    }
}

// Sends one reply of the type that belongs to the request. The account's data is read only if the
// request succeeded; after a failure the lists go out empty along with the error text, so old
// results are not mistaken for new ones.
void DVEPIFMLoop::replyStock(unsigned client, int code, bool ok, const STraderAccountView& account, bool todayDeals)
{
    const std::wstring error = ok ? std::wstring() : epifFailureText(account.GetLastError());
    switch (code) {
    case AIMLOOP_EPIF_THS_GET_ZJGP: {
        THSZJ_t funds;
        std::vector<THSGP_t> positions;
        if (ok) {
            account.GetFunds(funds);
            account.GetPositions(positions);
        }
        m_coder->SendTHSZJGP(client, funds, positions, error);
        break;
    }
    case AIMLOOP_EPIF_THS_GET_DRWT: {
        std::vector<THSDRWT_t> orders;
        if (ok)
            account.GetTodayOrders(orders);
        m_coder->SendTHSDRWT(client, orders, error);
        break;
    }
    case AIMLOOP_EPIF_THS_GET_CJ: {
        std::vector<THSCJ_t> deals;
        // A request without a date range is answered from today's deals, one with a range from the
        // history.
        if (ok && todayDeals)
            account.GetTodayDeals(deals);
        else if (ok)
            account.GetHistoryDeals(deals);
        m_coder->SendTHSCJ(client, deals, error);
        break;
    }
    case AIMLOOP_EPIF_THS_GET_JGD: {
        std::vector<THSJGD_t> lines;
        if (ok)
            account.GetSettlements(lines);
        m_coder->SendTHSJGD(client, lines, error);
        break;
    }
    // These have no data to return, only the outcome, with an empty text for success. A new query
    // without its own case would also get just this bare result.
    default:  // logout, buy, sell, withdraw
        m_coder->SendTHSResult(client, error);
        break;
    }
}

// The futures counterpart of replyStock: the account is read only on success, and a failed query
// still gets its own reply type, with the error text filled in.
void DVEPIFMLoop::replyFutures(unsigned client, int code, bool ok, const FTraderAccountView& account)
{
    const std::wstring error = ok ? std::wstring() : epifFailureText(account.GetLastError());
    switch (code) {
    case AIMLOOP_EPIF_THOST_QRY_MAXORDERVOLUME: {
        CThostFtdcQueryMaxOrderVolumeField r;
        if (ok)
            account.GetMaxOrderVolume(r);
        m_coder->SendThostMaxOrderVolume(client, r, error);
        break;
    }
    case AIMLOOP_EPIF_THOST_QRY_ORDER: {
        std::vector<CThostFtdcOrderField> r;
        if (ok)
            account.GetOrders(r);
        m_coder->SendThostOrder(client, r, error);
        break;
    }
    case AIMLOOP_EPIF_THOST_QRY_TRADE: {
        std::vector<CThostFtdcTradeField> r;
        if (ok)
            account.GetTrades(r);
        m_coder->SendThostTrade(client, r, error);
        break;
    }
    case AIMLOOP_EPIF_THOST_QRY_INVESTORPOSITION: {
        std::vector<CThostFtdcInvestorPositionField> r;
        if (ok)
            account.GetPositions(r);
        m_coder->SendThostInvestorPosition(client, r, error);
        break;
    }
    case AIMLOOP_EPIF_THOST_QRY_TRADINGACCOUNT: {
        CThostFtdcTradingAccountField r;
        if (ok)
            account.GetTradingAccount(r);
        m_coder->SendThostTradingAccount(client, r, error);
        break;
    }
    case AIMLOOP_EPIF_THOST_QRY_INVESTOR: {
        CThostFtdcInvestorField r;
        if (ok)
            account.GetInvestor(r);
        m_coder->SendThostInvestor(client, r, error);
        break;
    }
    case AIMLOOP_EPIF_THOST_QRY_INSTRUMENTMARGINRATE: {
        CThostFtdcInstrumentMarginRateField r;
        if (ok)
            account.GetMarginRate(r);
        m_coder->SendThostInstrumentMarginRate(client, r, error);
        break;
    }
    case AIMLOOP_EPIF_THOST_QRY_INSTRUMENTCOMMISSIONRATE: {
        CThostFtdcInstrumentCommissionRateField r;
        if (ok)
            account.GetCommissionRate(r);
        m_coder->SendThostInstrumentCommissionRate(client, r, error);
        break;
    }
    case AIMLOOP_EPIF_THOST_QRY_INSTRUMENT: {
        CThostFtdcInstrumentField r;
        if (ok)
            account.GetInstrument(r);
        m_coder->SendThostInstrument(client, r, error);
        break;
    }
    case AIMLOOP_EPIF_THOST_QRY_SETTLEMENTINFO:
        // Settlement and notice are plain texts. After a failure an empty one is sent, and the
        // reason stands in the error text.
        m_coder->SendThostSettlementInfo(client, ok ? account.GetSettlementInfo() : std::wstring(), error);
        break;
    case AIMLOOP_EPIF_THOST_QRY_INVESTORPOSITIONDETAIL: {
        std::vector<CThostFtdcInvestorPositionDetailField> r;
        if (ok)
            account.GetPositionDetails(r);
        m_coder->SendThostInvestorPositionDetail(client, r, error);
        break;
    }
    case AIMLOOP_EPIF_THOST_QRY_NOTICE:
        m_coder->SendThostNotice(client, ok ? account.GetNotice() : std::wstring(), error);
        break;
    // As with stocks, these carry only the outcome. An order's own data has to be asked for with
    // the order query.
    default:  // logout, order insert, order action
        m_coder->SendThostResult(client, error);
        break;
    }
}
