/*
 * Turns one client request into messages for the main loop, reading its fields from shared memory
 * into pooled payload objects. Decode takes the master's mutex, checks that the client still holds
 * the segment lock, lets DecodeBody read the area, then gives both locks back. DecodeBody sorts
 * requests into those without a body, whose number travels inside the message's pointer, and those
 * whose fields are read in a fixed order from an archive. A payload stays owned by an EPIFTaken
 * until its last field has decoded, so a failed read posts nothing and the object returns to its
 * pool.
 */
#include "DVRelay_EPIFDecoder.h"

#include <cstring>
#include <list>
#include <string>

#include "DVFutuGenInfoHolder.h"
#include "DVGeneralInfoHolder.h"
#include "DVRelay_Master.h"
#include "DVSelfDefBlockHolder.h"
#include "ELThread.h"
#include "EPIFPayloadPools.h"
#include "GlobalConfigHolder.h"
#include "InterMessageCodes.h"
#include "MessageCodes.h"
#include "ProgramStatics.h"
#include "RecordArchive.h"

namespace {

constexpr std::string_view LogTag = "DVRelay_EPIFDecoder";

// Stock markets are below this; the others go to the futures quote loop.
constexpr int32_t EPIF_FIRST_FUTURES_MARKET = 3;
// Added to the client id in the message value when a refresh is asked for. It is 2^16, so for an
// id below 65536 it sets bit 16 and leaves the id readable: client 5 with refresh is sent as
// 65541.
constexpr int EPIF_REFRESH_FLAG = 65536;

// A payload from its pool that goes back unless it was posted.
template <typename T>
class EPIFTaken
{
public:
    explicit EPIFTaken(MessageDataPool<T>& pool) : m_pool(pool), m_object(pool.Acquire()) {}
    // Runs on every way out of a case, including the early breaks, which is why the decoding code
    // has no release calls of its own.
    ~EPIFTaken()
    {
        if (m_object != nullptr)
            m_pool.Release(m_object);
    }
    // Two copies would hold the same object and release it twice, so copying is ruled out.
    EPIFTaken(const EPIFTaken&) = delete;
    EPIFTaken& operator=(const EPIFTaken&) = delete;

    // Valid until Give() is called; after that the pointer is null, so a case must finish reading
    // or filling the payload first.
    T& operator*() { return *m_object; }
    T* operator->() { return m_object; }
    // Hands the object to the message; PostMessage returns a refused one.
    T* Give()
    {
        T* object = m_object;
        // Clearing the member is what tells the destructor that the object now belongs to the
        // message.
        m_object = nullptr;
        return object;
    }

private:
    MessageDataPool<T>& m_pool;
    T* m_object;
};

// Takes from the program-wide pools, while takeEPIF below takes from the interface's own request
// records. EPIFTaken cannot be copied, so both rely on the returned temporary being built directly
// in the caller's variable.
template <typename T>
EPIFTaken<T> takeProgram()
{
    return EPIFTaken<T>(PayloadPool<T>());
}
template <typename T>
EPIFTaken<T> takeEPIF()
{
    return EPIFTaken<T>(EPIFPool<T>());
}

// Carries a plain number in the message's data pointer, so no payload is taken from a pool. The
// receiver has to convert it back and must neither dereference it nor release it. The numbers
// passed in this code fit in 32 bits, so nothing is cut off where pointers are that narrow.
void* epifNumber(uint64_t number)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(number));
}

// Reads through a uint8_t and leaves `out` untouched on failure. It returns bool so that it can
// stand in the && chains of DecodeBody.
bool epifChar(EPIFIArchive& in, char& out)
{
    uint8_t byte = 0;
    if (!in.U8(byte))
        return false;
    out = static_cast<char>(byte);
    return true;
}

// Maps the client's period, 0 for day bars and otherwise minutes, to a series. A period without
// its own row falls back to one-minute bars rather than failing: 15 gives KSERIES_MIN1.
int32_t epifSeries(int32_t period)
{
    switch (period) {
    case 0: return KSERIES_DAY;
    case 1: return KSERIES_MIN1;
    case 5: return KSERIES_MIN5;
    case 60: return KSERIES_MIN60;
    default: return KSERIES_MIN1;
    }
}

// One holder knowing the identifier is enough. A holder that is null counts as not knowing it, so
// with both null every identifier is unknown.
bool epifKnownSecurity(const SecurityID_t& id)
{
    const DVGeneralInfoHolder* stocks = g_GlobalConfig.GetGeneralInfoHolder();
    const DVFutuGenInfoHolder* futures = g_GlobalConfig.GetFutuGenInfoHolder();
    return (stocks != nullptr && stocks->Contains(id)) || (futures != nullptr && futures->Contains(id));
}

// A file name without any folder part, so a client cannot make the sound
// player open a path of its choosing.
bool epifBareFileName(const std::wstring& name)
{
    // The search for two dots covers the whole name, so "a..b.wav" is refused as well as "..",
    // while "ding.wav" passes.
    if (name.empty() || name == L"." || name.find(L"..") != std::wstring::npos)
        return false;
    for (const wchar_t c : name) {
        if (c == L'/' || c == L'\\' || c == L'\0')
            return false;
    }
    return true;
}

// Requests that carry no body.
bool epifWithoutBody(uint64_t type)
{
    // Keep this list in step with epifBodilessCode. A type listed here skips the archive in
    // DecodeBody and the segment lock check in Decode, so a request that does carry a body must
    // not be added.
    switch (type) {
    case MES_EPIF_GET_GUIPAGE:
    case MES_EPIF_GET_GCONF:
    case MES_EPIF_GET_FURSTIME:
    case MES_EPIF_THS_LOGOUT:
    case MES_EPIF_THS_GET_ZJGP:
    case MES_EPIF_THS_GET_DRWT:
    case MES_EPIF_THOST_LOGOUT:
    case MES_EPIF_THOST_QRY_ORDER:
    case MES_EPIF_THOST_QRY_TRADE:
    case MES_EPIF_THOST_QRY_INVESTORPOSITION:
    case MES_EPIF_THOST_QRY_TRADINGACCOUNT:
    case MES_EPIF_THOST_QRY_INVESTOR:
    case MES_EPIF_THOST_QRY_INVESTORPOSITIONDETAIL:
    case MES_EPIF_THOST_QRY_NOTICE:
        return true;
    default:
        return false;
    }
}

// The 0 of the default row is not reached from DecodeBody, which asks epifWithoutBody first. A
// type added there but not here would be posted with code 0.
int epifBodilessCode(uint64_t type)
{
    switch (type) {
    case MES_EPIF_GET_GUIPAGE: return AIMLOOP_EPIF_GET_GUIPAGE;
    case MES_EPIF_GET_GCONF: return AIMLOOP_EPIF_GET_GCONF;
    case MES_EPIF_GET_FURSTIME: return AIMLOOP_EPIF_GET_FURSTIME;
    case MES_EPIF_THS_LOGOUT: return AIMLOOP_EPIF_THS_LOGOUT;
    case MES_EPIF_THS_GET_ZJGP: return AIMLOOP_EPIF_THS_GET_ZJGP;
    case MES_EPIF_THS_GET_DRWT: return AIMLOOP_EPIF_THS_GET_DRWT;
    case MES_EPIF_THOST_LOGOUT: return AIMLOOP_EPIF_THOST_LOGOUT;
    case MES_EPIF_THOST_QRY_ORDER: return AIMLOOP_EPIF_THOST_QRY_ORDER;
    case MES_EPIF_THOST_QRY_TRADE: return AIMLOOP_EPIF_THOST_QRY_TRADE;
    case MES_EPIF_THOST_QRY_INVESTORPOSITION: return AIMLOOP_EPIF_THOST_QRY_INVESTORPOSITION;
    case MES_EPIF_THOST_QRY_TRADINGACCOUNT: return AIMLOOP_EPIF_THOST_QRY_TRADINGACCOUNT;
    case MES_EPIF_THOST_QRY_INVESTOR: return AIMLOOP_EPIF_THOST_QRY_INVESTOR;
    case MES_EPIF_THOST_QRY_INVESTORPOSITIONDETAIL: return AIMLOOP_EPIF_THOST_QRY_INVESTORPOSITIONDETAIL;
    case MES_EPIF_THOST_QRY_NOTICE: return AIMLOOP_EPIF_THOST_QRY_NOTICE;
    default: return 0;
    }
}

} // namespace

// Reports no result, so a true from DecodeBody means that the request was understood, not that the
// loop accepted the message.
void EPIFRequestDecoder::post(int code, int value, void* data)
{
    m_loop.PostMessage(code, value, data);
}

// Each case follows one pattern: take a payload, read the fields in wire order while `ok` holds,
// then post with Give(). The && chains stop at the first failed read, and their order is the
// layout of the body, so swapping two operands changes the protocol. The value of most posts is
// the client id, which tells the loop whom the request came from.
bool EPIFRequestDecoder::DecodeBody(uint64_t type, uint64_t value, unsigned id, uint8_t* area, std::size_t size)
{
    const int client = static_cast<int>(id);
    // Keeps the lower 32 bits of the message value as a signed number: 0xFFFFFFFF becomes -1.
    // Trading requests use it as their handle, logins as their value, and the page requests as the
    // message value.
    const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(value));

    if (epifWithoutBody(type)) {
        const int code = epifBodilessCode(type);
        // These three requests have no number to pass on and post null; the other bodiless ones
        // send the lower 32 bits of the value, unsigned, in the pointer.
        const bool plain = type == MES_EPIF_GET_GUIPAGE || type == MES_EPIF_GET_GCONF || type == MES_EPIF_GET_FURSTIME;
        post(code, client, plain ? nullptr : epifNumber(static_cast<uint32_t>(value)));
        return true;
    }

    EPIFIArchive in(area, size);
    const bool login = type == MES_EPIF_THS_LOGIN || type == MES_EPIF_THOST_LOGIN;
    // A bad archive header skips the switch altogether, so no payload is taken, but the login wipe
    // and the error log below still run.
    bool ok = in.Ok();
    if (ok) {
        switch (type) {
        case MES_EPIF_GET_NAME:
        case MES_EPIF_GET_RTDATA:
        case MES_EPIF_GET_GBBQDATA:
        case MES_EPIF_GET_DBF:
        case MES_EPIF_GET_BONDINFO: {
            auto id_ = takeProgram<SecurityID_t>();
            ok = LoadObject(in, *id_);
            if (ok) {
                // The five requests share one body, a single identifier, and differ just in the
                // code posted. The last branch stands for MES_EPIF_GET_BONDINFO, so a new case
                // label above needs its own row here.
                const int code = type == MES_EPIF_GET_NAME       ? AIMLOOP_EPIF_GET_NAME
                                 : type == MES_EPIF_GET_RTDATA   ? AIMLOOP_EPIF_GET_RTDATA
                                 : type == MES_EPIF_GET_GBBQDATA ? AIMLOOP_EPIF_GET_GBBQDATA
                                 : type == MES_EPIF_GET_DBF      ? AIMLOOP_EPIF_GET_DBF
                                                                 : AIMLOOP_EPIF_GET_BONDINFO;
                post(code, client, id_.Give());
            }
            break;
        }
        case MES_EPIF_GET_RTDATA_MULTI: {
            auto ids = takeProgram<std::list<SecurityID_t>>();
            ok = LoadList(in, *ids);
            if (ok)
                post(AIMLOOP_EPIF_GET_RTDATA_MULTI, client, ids.Give());
            break;
        }
        case MES_EPIF_GET_KDATA: {
            auto request = takeEPIF<KDataRequest>();
            // Read into a local because the payload holds a series, not the client's period;
            // epifSeries converts it once all fields have been read.
            int32_t period = 0;
            ok = LoadObject(in, request->security) && in.I32(period) && epifChar(in, request->refresh) &&
                 epifChar(in, request->option);
            if (ok) {
                request->series = epifSeries(period);
                post(AIMLOOP_EPIF_GET_KDATA, client, request.Give());
            }
            break;
        }
        case MES_EPIF_GET_TSPDATA: {
            auto request = takeEPIF<TSPDataRequest>();
            char refresh = 0;
            ok = LoadObject(in, request->security) && in.I32(request->day) && epifChar(in, refresh);
            if (ok)
                post(AIMLOOP_EPIF_GET_TSPDATA, refresh != 0 ? client + EPIF_REFRESH_FLAG : client, request.Give());
            break;
        }
        case MES_EPIF_GET_TDPDATA: {
            auto id_ = takeProgram<SecurityID_t>();
            char refresh = 0;
            ok = LoadObject(in, *id_) && epifChar(in, refresh);
            if (ok)
                post(AIMLOOP_EPIF_GET_TDPDATA, refresh != 0 ? client + EPIF_REFRESH_FLAG : client, id_.Give());
            break;
        }
        case MES_EPIF_GET_SELFDB: {
            auto request = takeProgram<ClientDBRequest>();
            ok = in.Text(request->server) && in.WideText(request->database) && in.WideText(request->sheet);
            if (ok)
                post(AIMLOOP_EPIF_GET_SELFDB, client, request.Give());
            break;
        }
        case MES_EPIF_SET_GUIPAGE:
        case MES_EPIF_SET_HISTSPPAGE: {
            auto id_ = takeProgram<SecurityID_t>();
            ok = LoadObject(in, *id_);
            // An unknown security is dropped by rule: `ok` stays true, nothing is posted and the
            // identifier goes back to its pool. The message value here is the number from the
            // request, not the client id.
            if (ok && epifKnownSecurity(*id_))
                post(type == MES_EPIF_SET_GUIPAGE ? DVGUIMLOOP_SET_SHOWPAGE : DVGUIMLOOP_SET_HISTSP, low, id_.Give());
            break;
        }
        case MES_EPIF_SET_NOTICE: {
            auto text = takeProgram<std::wstring>();
            ok = in.WideText(*text);
            if (ok)
                post(DVGUIMLOOP_NOTICE, 0, text.Give());
            break;
        }
        case MES_EPIF_GET_IDKB: {
            int32_t x = 0;
            int32_t y = 0;
            int32_t kind = 0;
            ok = in.I32(x) && in.I32(y) && in.I32(kind);
            if (ok) {
                // Packs three numbers into 32 bits: kind in bits 30 and 31, x in bits 15 to 29, y
                // in bits 0 to 14. With kind 1, x 100 and y 200 the result is 1073741824 + 3276800
                // + 200 = 1077018824. The masks wrap what does not fit: x 40000 becomes 7232 and
                // -1 becomes 32767.
                const uint64_t packed = (static_cast<uint64_t>(kind & 3) << 30) |
                                        (static_cast<uint64_t>(x & 0x7FFF) << 15) |
                                        static_cast<uint64_t>(y & 0x7FFF);
                post(AIMLOOP_EPIF_GET_IDKB, client, epifNumber(packed));
            }
            break;
        }
        case MES_EPIF_ADD_RTNOTIFY:
        case MES_EPIF_DEL_RTNOTIFY: {
            // Holds the full list, which goes to the interface loop whole, while copies split by
            // market go to the two quote loops.
            auto all = takeProgram<std::list<SecurityID_t>>();
            ok = LoadList(in, *all);
            if (!ok)
                break;
            const bool add = type == MES_EPIF_ADD_RTNOTIFY;
            auto stocks = takeProgram<std::list<SecurityID_t>>();
            auto futures = takeProgram<std::list<SecurityID_t>>();
            // Objects from a pool may still hold entries of an earlier use, and the loop below
            // appends, so both lists have to start empty.
            stocks->clear();
            futures->clear();
            // Markets 0 and 2 go to the stock list, 3 and above to the futures list. Identifiers
            // are copied, which leaves `all` complete for the last post.
            for (const SecurityID_t& one : *all)
                (one.market < EPIF_FIRST_FUTURES_MARKET ? *stocks : *futures).push_back(one);
            // A side without entries gets no message, and its unused list returns to the pool at
            // the end of the case.
            if (!stocks->empty())
                post(add ? RTMONITOR_ADD_SECURITYMONITOR : RTMONITOR_DEL_SECURITYMONITOR, 0, stocks.Give());
            if (!futures->empty())
                post(add ? FUR_RTMONITOR_ADD_SECURITYMONITOR : FUR_RTMONITOR_DEL_SECURITYMONITOR, 0, futures.Give());
            post(add ? AIMLOOP_EPIF_ADD_MONITOR : AIMLOOP_EPIF_DEL_MONITOR, client, all.Give());
            break;
        }
        case MES_EPIF_APPEND_LOG: {
            auto request = takeProgram<AppendLogRequest>();
            ok = in.WideText(request->title) && in.WideText(request->text);
            if (ok)
                post(DVGUIMLOOP_GUILOG, 0, request.Give());
            break;
        }
        case MES_EPIF_ADD_TO_BLOCK:
        case MES_EPIF_DEL_FROM_BLOCK: {
            auto name = takeProgram<std::wstring>();
            // A local list is enough, because the edit is done right here and the message carries
            // just the block name.
            std::list<SecurityID_t> ids;
            ok = in.WideText(*name) && LoadList(in, ids);
            // A valid request with no securities changes nothing and posts nothing, yet still
            // counts as understood.
            if (!ok || ids.empty())
                break;
            DVSelfDefBlockHolder* blocks = g_GlobalConfig.GetSelfDefBlockHolder();
            // Without a holder the request is logged and dropped, but `ok` stays true since the
            // body itself decoded.
            if (blocks == nullptr) {
                ELLOG_ERROR("No user blocks to edit");
                break;
            }
            // The edit comes before the post, so the block is already changed when the loop
            // handles the update. It also has to come before Give(), after which `name` can no
            // longer be dereferenced.
            const bool add = type == MES_EPIF_ADD_TO_BLOCK;
            if (add)
                blocks->AddSecurities(*name, ids);
            else
                blocks->RemoveSecurities(*name, ids);
            post(DVGUIMLOOP_UPDATE_SEDFBLOCK, add ? 1 : 0, name.Give());
            break;
        }
        case MES_EPIF_GET_CODELIST_BLOCK: {
            auto request = takeEPIF<CodeListBlockRequest>();
            ok = in.I32(request->kind) && in.WideText(request->block);
            if (ok)
                post(AIMLOOP_EPIF_GET_CODELIST_BLOCK, client, request.Give());
            break;
        }
        case MES_EPIF_GET_CODELIST_CODE:
        case MES_EPIF_GET_CODELIST_NAME: {
            auto request = takeEPIF<CodeListRegexRequest>();
            // Code and name searches are posted under the same message code, so this key is all
            // that tells the receiver which one was asked for.
            request->key = type == MES_EPIF_GET_CODELIST_CODE ? 0 : 1;
            ok = in.I32(request->market) && in.WideText(request->pattern);
            if (ok)
                post(AIMLOOP_EPIF_GET_CODELIST_REGEX, client, request.Give());
            break;
        }
        case MES_EPIF_SEND_ADVICE: {
            auto request = takeProgram<AdviceRequest>();
            ok = in.WideText(request->recipient) && in.WideText(request->title) && in.WideText(request->text);
            if (ok)
                post(DVGUIMLOOP_SEND_ADVICE, 0, request.Give());
            break;
        }
        case MES_EPIF_PLAY_SOUND: {
            auto text = takeProgram<std::wstring>();
            ok = in.WideText(*text);
            if (!ok)
                break;
            // A refused name is logged and its payload returned, but the request still counts as
            // understood because the text was read correctly.
            if (epifBareFileName(*text))
                post(DVGUIMLOOP_PLAY_SOUND, 0, text.Give());
            else
                ELLOG_ERROR("Sound file name refused from client " << id);
            break;
        }
        case MES_EPIF_THS_LOGIN: {
            auto request = takeEPIF<STraderLoginRequest>();
            request->value = low;
            // Once one text fails, `ok` keeps the remaining ones from being read. The partly
            // filled record is then not posted.
            for (std::string& text : request->texts)
                ok = ok && in.Text(text);
            if (ok)
                post(AIMLOOP_EPIF_THS_LOGIN, client, request.Give());
            break;
        }
        case MES_EPIF_THS_GET_CJ:
        case MES_EPIF_THS_GET_JGD: {
            auto request = takeEPIF<STraderDateRangeRequest>();
            request->handle = low;
            // Either date may be 0 and is passed on as it came; STraderDateRangeRequest::IsRange()
            // then treats the request as one for today.
            ok = in.I32(request->fromDate) && in.I32(request->toDate);
            if (ok)
                post(type == MES_EPIF_THS_GET_CJ ? AIMLOOP_EPIF_THS_GET_CJ : AIMLOOP_EPIF_THS_GET_JGD, client,
                     request.Give());
            break;
        }
        case MES_EPIF_THS_SELL:
        case MES_EPIF_THS_BUY: {
            auto request = takeEPIF<STraderOrderRequest>();
            request->handle = low;
            // The price is a 32-bit float here, whereas the futures order below reads a 64-bit
            // one. The widths belong to the body's layout.
            ok = LoadObject(in, request->security) && in.F32(request->price) && in.I32(request->amount);
            if (ok)
                post(type == MES_EPIF_THS_SELL ? AIMLOOP_EPIF_THS_SELL : AIMLOOP_EPIF_THS_BUY, client, request.Give());
            break;
        }
        case MES_EPIF_THS_WITHDRAW: {
            auto request = takeEPIF<STraderWithdrawRequest>();
            request->handle = low;
            ok = LoadObject(in, request->security) && in.Text(request->order);
            if (ok) {
                // The date comes from the terminal's own configuration, not from the client, and
                // is filled in after the body has decoded.
                request->tradeDate = g_GlobalConfig.GetTradeDate();
                post(AIMLOOP_EPIF_THS_WITHDRAW, client, request.Give());
            }
            break;
        }
        case MES_EPIF_THOST_LOGIN: {
            auto request = takeEPIF<FTraderLoginRequest>();
            request->value = low;
            for (std::string& text : request->texts)
                ok = ok && in.Text(text);
            if (ok)
                post(AIMLOOP_EPIF_THOST_LOGIN, client, request.Give());
            break;
        }
        case MES_EPIF_THOST_ORDERINSERT: {
            auto request = takeEPIF<FTraderOrderInsertRequest>();
            request->handle = low;
            ok = in.Text(request->instrument) && epifChar(in, request->direction) &&
                 epifChar(in, request->offsetFlag) && epifChar(in, request->hedgeFlag) && in.F64(request->price) &&
                 in.I32(request->volume);
            if (ok)
                post(AIMLOOP_EPIF_THOST_ORDER_INSERT, client, request.Give());
            break;
        }
        case MES_EPIF_THOST_ORDERACTION: {
            // The body is a single number naming the order; the handle comes from the message
            // value.
            auto request = takeEPIF<FTraderOrderActionRequest>();
            request->handle = low;
            ok = in.I32(request->order);
            if (ok)
                post(AIMLOOP_EPIF_THOST_ORDER_ACTION, client, request.Give());
            break;
        }
        case MES_EPIF_THOST_QRY_MAXORDERVOLUME: {
            auto request = takeEPIF<FTraderMaxVolumeRequest>();
            request->handle = low;
            ok = in.Text(request->instrument) && epifChar(in, request->direction) &&
                 epifChar(in, request->offsetFlag) && epifChar(in, request->hedgeFlag);
            if (ok)
                post(AIMLOOP_EPIF_THOST_QRY_MAXORDERVOLUME, client, request.Give());
            break;
        }
        case MES_EPIF_THOST_QRY_INSTRUMENTMARGINRATE:
        case MES_EPIF_THOST_QRY_INSTRUMENTCOMMISSIONRATE:
        case MES_EPIF_THOST_QRY_INSTRUMENT: {
            auto request = takeEPIF<FTraderInstrumentRequest>();
            request->handle = low;
            // Just the margin rate request reads this flag. The record is reused, so without the
            // reset the other two could carry the flag of an earlier request.
            request->hedgeFlag = 0;
            ok = in.Text(request->instrument);
            if (ok && type == MES_EPIF_THOST_QRY_INSTRUMENTMARGINRATE)
                ok = epifChar(in, request->hedgeFlag);
            if (ok) {
                const int code = type == MES_EPIF_THOST_QRY_INSTRUMENTMARGINRATE
                                     ? AIMLOOP_EPIF_THOST_QRY_INSTRUMENTMARGINRATE
                                 : type == MES_EPIF_THOST_QRY_INSTRUMENTCOMMISSIONRATE
                                     ? AIMLOOP_EPIF_THOST_QRY_INSTRUMENTCOMMISSIONRATE
                                     : AIMLOOP_EPIF_THOST_QRY_INSTRUMENT;
                post(code, client, request.Give());
            }
            break;
        }
        case MES_EPIF_THOST_QRY_SETTLEMENTINFO: {
            auto request = takeEPIF<FTraderSettlementRequest>();
            request->handle = low;
            ok = in.Text(request->tradingDay);
            if (ok)
                post(AIMLOOP_EPIF_THOST_QRY_SETTLEMENTINFO, client, request.Give());
            break;
        }
        default:
            // Not a request: read no further, post nothing.
            ok = false;
            break;
        }
    }
    // Runs after a failed read too, since a login that broke off halfway has still left its texts
    // in the area. It clears the full size, not just the part that was read, and has to follow the
    // switch, which reads from these bytes.
    if (login && size > 0) {
        // Account texts leave the shared area as soon as they are read.
        std::memset(area, 0, size);
    }
    if (!ok && in.Ok())
        return false;  // a code without a row behind a valid header
    // Reached when the archive itself went bad, in its header or in a field; this is the failure
    // that gets logged, while an unknown code has returned quietly above.
    if (!ok) {
        ELLOG_ERROR("Error here!");
        return false;
    }
    return true;
}

// The decoder and its m_requests both keep a reference to the same loop, so mainLoop has to
// outlive this object.
DVRelay_EPIFDecoder::DVRelay_EPIFDecoder(DVRelay_Master* master, ELThread& mainLoop)
    : DVRelay_MaDecoder(master), m_loop(mainLoop), m_requests(mainLoop)
{
}

// Posts 1 or 0 in the data pointer, so the loop must read it as a number and has no payload to
// give back.
void DVRelay_EPIFDecoder::OnAvailableChange(unsigned id, bool available)
{
    m_loop.PostMessage(AIMLOOP_AIAVAILABLE_CHANGE, static_cast<int>(id), epifNumber(available ? 1 : 0));
}

// The steps depend on their order: take the mutex, check the client's lock, decode, release the
// segment lock, drop the mutex. A request that is refused or fails to decode goes through the same
// release, so the client's lock is not left held.
void DVRelay_EPIFDecoder::Decode(const DVAI_InterMessage_t& message, unsigned id)
{
    ELLOG_DEBUG("Receive input message " << InterMessageName(message.type) << " from message queue " << id);
    // A null block means that nothing is decoded, not even a bodiless request, but the release and
    // Unlock below run all the same.
    RelaySharedBlock* block = m_master->Lock();
    if (block != nullptr) {
        // A client that ended with its request still waiting here had its
        // lock freed (under the master mutex, so not while this runs), and
        // the area may now hold another client's body: never read it for
        // this one, nor wipe it.
        if (!epifWithoutBody(message.type) && !m_master->HoldsLockFor(id)) {
            ELLOG_WARN("Request " << InterMessageName(message.type) << " from client " << id
                                  << " dropped: the segment lock is no longer held for it");
        } else {
            block->SetEnd();
            // The result is not needed here: DecodeBody does its own logging, and the segment lock
            // is released either way.
            m_requests.DecodeBody(message.type, message.value, id, block->Area(), block->AreaSize());
        }
    }
    // Gives back only a lock held for this client; another's stays.
    m_master->ReleaseSegmentLock(id);
    // Comes last so that the lock check, the reading of the area and the release form one step
    // under the mutex; unlocking earlier would let the lock change hands in between.
    m_master->Unlock();
}
