#include "DVEPIFMLoop.h"

#include <list>
#include <string>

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

namespace {

constexpr std::string_view LogTag = "DVEPIFMLoop";

// Kinds from this one on are futures, filled by the futures quote loop.
constexpr int EPIF_FIRST_FUTURES_KIND = 21;
constexpr int EPIF_REFRESH_BIT = 0x10000;
constexpr uint16_t EPIF_FUR_TIME_OFFSET = 480;

const wchar_t* const EPIF_BAD_HANDLE = L"无效句柄！";
const wchar_t* const EPIF_NO_ACCOUNT = L"创建句柄失败！";

struct EPIFReplyOf
{
    int request;
    uint64_t reply;
};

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

bool epifIsTrading(int code)
{
    return code >= AIMLOOP_EPIF_THS_LOGIN && code <= AIMLOOP_EPIF_THOST_QRY_NOTICE;
}

unsigned epifClientOf(const ELThreadMessage& message)
{
    const bool split = message.code == AIMLOOP_EPIF_GET_TSPDATA || message.code == AIMLOOP_EPIF_GET_TDPDATA;
    return static_cast<unsigned>(split ? (message.value & 0xFFFF) : message.value);
}

bool epifIsFutures(const DVSecurity& security)
{
    return security.GetKind() >= EPIF_FIRST_FUTURES_KIND;
}

} // namespace

uint64_t DVEPIFMLoop::ReplyCodeOf(int requestCode)
{
    for (const EPIFReplyOf& entry : EPIF_REPLIES)
        if (entry.request == requestCode)
            return entry.reply;
    return 0;
}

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
    m_decoder.reset();
    m_coder.reset();
    if (m_master->IsRunning())
        m_master->Stop();
    m_master.reset();
}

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

void DVEPIFMLoop::OnFurNotifyTimer()
{
    if (!m_furPending.load())
        return;
    std::lock_guard<std::mutex> lock(m_furMutex);
    m_coder->BroadcastRTNotify(1);
    m_furPending.store(false);
}

void DVEPIFMLoop::OnQueueRefused(const ELThreadMessage& message)
{
    const uint64_t reply = ReplyCodeOf(message.code);
    if (reply == 0)
        return;
    std::lock_guard<std::mutex> lock(m_refusedMutex);
    m_refused.push_back({epifClientOf(message), reply});
}

void DVEPIFMLoop::OnPumpPass()
{
    std::vector<Refused> refused;
    {
        std::lock_guard<std::mutex> lock(m_refusedMutex);
        refused.swap(m_refused);
    }
    for (const Refused& r : refused)
        m_coder->SendRefusal(r.client, r.reply);
}

bool DVEPIFMLoop::HandleMessage(ELThreadMessage& message)
{
    if (message.code != FUR_FILLER_RT_NOTIFY)
        ELLOG_DEBUG("Deal message " << MessageName(message.code));
    switch (message.code) {
    case INIT_RUN_EPIF: {
        m_master->SetLogSink(nullptr);
        const bool open =
            m_master->Open(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix);
        m_mainLoop->PostMessage(INIT_EPIF_STEP, 1, nullptr);
        m_mainLoop->PostMessage(INIT_FINISH_EPIF, open ? 1 : 0, nullptr);
        if (open)
            m_master->Start();
        break;
    }
    case PROGRAM_EXIT:
        if (m_master->IsRunning()) {
            m_master->WaitClientsQuit();
            m_master->Stop();
        }
        break;
    case AIMLOOP_AIAVAILABLE_CHANGE:
        ELLOG_DEBUG("Client " << message.value << (message.data != nullptr ? " available" : " left"));
        break;
    case FILLER_RT_NOTIFY:
        m_coder->BroadcastRTNotify(0);
        PayloadPool<std::list<SecurityID_t>>().Release(static_cast<std::list<SecurityID_t>*>(message.data));
        break;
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

void DVEPIFMLoop::answerMarketData(const ELThreadMessage& message)
{
    const unsigned client = epifClientOf(message);
    const bool refresh = (message.value & EPIF_REFRESH_BIT) != 0;
    DVSecurityPool* pool = g_GlobalConfig.GetSecurityPool();
    auto find = [pool](const SecurityID_t& id) { return pool != nullptr ? pool->GetSecurity(id) : nullptr; };
    auto& ids = PayloadPool<SecurityID_t>();
    // A fill carries an identifier of its own, which the quote loop gives back.
    auto fill = [this, &ids](int code, int value, const SecurityID_t& id) {
        SecurityID_t* fresh = ids.Acquire();
        *fresh = id;
        m_mainLoop->SendMessage(code, value, fresh);
    };

    switch (message.code) {
    case AIMLOOP_EPIF_GET_NAME: {
        auto* id = static_cast<SecurityID_t*>(message.data);
        GeneralInfo info;
        const DVGeneralInfoHolder* stocks = g_GlobalConfig.GetGeneralInfoHolder();
        const DVFutuGenInfoHolder* futures = g_GlobalConfig.GetFutuGenInfoHolder();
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
        if (security->GetTSPPackageFlag() == 0)
            m_mainLoop->SendMessage(epifIsFutures(*security) ? FUR_FILLER_RT : FILLER_RT, 0, id);
        else
            ids.Release(id);
        security->GetRTData(data);
        m_coder->SendRTData(client, security->GetSecurityID(), data);
        break;
    }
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
            if (request->refresh != 0 && !security->IsKReady(request->series)) {
                if (epifIsFutures(*security)) {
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
            if (request->day == 0) {
                if (refresh)
                    fill(futures ? FUR_FILLER_TSP : FILLER_TSPPACKAGE, 0, request->security);
                security->GetTSPDataVector(points);
            } else {
                const int day = futures ? static_cast<int>(PackDate(request->day)) : request->day;
                if (!security->HasHistoryTSP(day))
                    fill(futures ? FUR_FILLER_HISTSP : FILLER_HISTSP, day, request->security);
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
        const DVIGenInfoHolder* holder = request->market >= 3
                                             ? static_cast<const DVIGenInfoHolder*>(g_GlobalConfig.GetFutuGenInfoHolder())
                                             : g_GlobalConfig.GetGeneralInfoHolder();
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
    case AIMLOOP_EPIF_GET_SELFDB: {
        // The sheet link is not attached yet: an empty sheet.
        PayloadPool<ClientDBRequest>().Release(static_cast<ClientDBRequest*>(message.data));
        m_coder->SendSelfDB(client, EPIFSheetView{});
        break;
    }
    default:
        MessageDataPools::GiveBack(message.data);
        break;
    }
}

void DVEPIFMLoop::answerTrading(const ELThreadMessage& message)
{
    // No trading account is attached: a login finds none, every handle is unknown.
    const unsigned client = epifClientOf(message);
    MessageDataPools::GiveBack(message.data);
    const bool login = message.code == AIMLOOP_EPIF_THS_LOGIN || message.code == AIMLOOP_EPIF_THOST_LOGIN;
    m_coder->SendTradeReply(client, ReplyCodeOf(message.code), login ? EPIF_NO_ACCOUNT : EPIF_BAD_HANDLE);
}
