/*
 * Carries futures trading messages to the session of their account and returns the session's
 * answer to the sender. A login works out the key from its texts and makes the session if the key
 * has none; later messages give the key in their value and are turned into one session call by
 * their code. A session call may block until the broker answers or the wait runs out, and the
 * handler lock is held all that time, so other accounts' requests queue behind it.
 */
#include "DVTHostTraderMLoop.h"

#include <string>

#include "DVFTraderAccountData.h"
#include "EPIFPayloadPools.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "ProgramStatics.h"
#include "SecretWipe.h"

namespace {

constexpr std::string_view LogTag = "DVTHostTraderMLoop";

// Must agree with request() on the payload type of each code, because the pointer carries no type
// of its own. A new code with a payload needs a case in both.
void releaseFuturesPayload(int code, void* data)
{
    if (data == nullptr)
        return;
    switch (code) {
    case THOSTTRADER_LOGIN: {
        auto* par = static_cast<THostLoginPar*>(data);
        // The password is the fifth text. It is wiped before Release, after which the object
        // belongs to the pool.
        SecretWipe::Text(par->texts[4]);
        EPIFPool<THostLoginPar>().Release(par);
        break;
    }
    case THOSTTRADER_ORDER_INSERT:
        EPIFPool<THostOrderPar>().Release(static_cast<THostOrderPar*>(data));
        break;
    case THOSTTRADER_ORDER_ACTION:
        EPIFPool<THostActionPar>().Release(static_cast<THostActionPar*>(data));
        break;
    case THOSTTRADER_QRY_MAXORDERVOLUME:
        EPIFPool<THostVolumePar>().Release(static_cast<THostVolumePar*>(data));
        break;
    // These three requests share one payload type and therefore one pool.
    case THOSTTRADER_QRY_INSTRUMENTMARGINRATE:
    case THOSTTRADER_QRY_INSTRUMENTCOMMISSIONRATE:
    case THOSTTRADER_QRY_INSTRUMENT:
        EPIFPool<THostInstrumentPar>().Release(static_cast<THostInstrumentPar*>(data));
        break;
    case THOSTTRADER_QRY_SETTLEMENTINFO:
        EPIFPool<THostSettlementPar>().Release(static_cast<THostSettlementPar*>(data));
        break;
    default:
        break;  // the other codes carry none
    }
}

// No request has this code of the family: it is answered true like any
// code outside the table.
constexpr int UNASSIGNED_FUTURES_CODE = 5131;

// A range test with one hole, so it depends on logout and notice being the lowest and highest
// codes of the family. Code 5131 gives false here, and HandleMessage then returns true without
// looking for a session or touching the payload.
bool isFuturesSessionCode(int code)
{
    return code >= THOSTTRADER_LOGOUT && code <= THOSTTRADER_QRY_NOTICE && code != UNASSIGNED_FUTURES_CODE;
}

} // namespace

DVTHostTraderMLoop::DVTHostTraderMLoop(DVTHostTraderSpi::ApiFactory factory) : m_factory(std::move(factory))
{
    g_GlobalConfig.FuturesAccounts().EnableCreation();
}

DVTHostTraderMLoop::~DVTHostTraderMLoop() { m_sessions.clear(); }

void DVTHostTraderMLoop::Run() { ProcessMessages(); }

bool DVTHostTraderMLoop::HandleMessage(ELThreadMessage& message)
{
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    ELLOG_DEBUG("Deal message " << MessageName(static_cast<unsigned>(message.code)));
    if (message.code == THOSTTRADER_LOGIN) {
        // Login only reads the payload; the wipe and the release follow on the next line, whether
        // the login succeeded or not.
        const bool ok = login(static_cast<const THostLoginPar*>(message.data));
        releaseFuturesPayload(message.code, message.data);
        return ok;
    }
    if (!isFuturesSessionCode(message.code))
        return true;
    const auto it = m_sessions.find(message.value);
    // A key that has not logged in gives false here, with no session to record an error text.
    const bool ok = it != m_sessions.end() && request(*it->second, message);
    releaseFuturesPayload(message.code, message.data);
    return ok;
}

DVTHostTraderSpi* DVTHostTraderMLoop::TEST_Session(int key) const
{
    const auto it = m_sessions.find(key);
    return it == m_sessions.end() ? nullptr : it->second.get();
}

bool DVTHostTraderMLoop::login(const THostLoginPar* par)
{
    if (par == nullptr)
        return false;
    const std::string* texts = par->texts;  // host, port, broker, investor, password
    // The port is not part of the key: a login to the same host, broker and investor through
    // another port reuses the same session.
    const int key = static_cast<int>(GlobalConfigHolder::FTraderAccountID(texts[0], texts[2], texts[3]));
    if (key == 0) {
        ELLOG_WARN("Futures login refused: its key is 0");
        return false;
    }
    std::unique_ptr<DVTHostTraderSpi>& session = m_sessions[key];
    // An existing session is kept, because its Login itself logs out and releases the earlier
    // connection.
    if (session == nullptr)
        session = std::make_unique<DVTHostTraderSpi>(m_factory);
    // The session stays in the map even when the login fails; its own connection check then
    // refuses later requests with an error text.
    return session->Login(texts[0], texts[1], texts[2], texts[3], texts[4]) != 0;
}

// Each request that needs a payload gives false when it is null, before the session is called.
bool DVTHostTraderMLoop::request(DVTHostTraderSpi& session, const ELThreadMessage& message)
{
    const void* data = message.data;
    switch (message.code) {
    case THOSTTRADER_LOGOUT:
        // The session remains in the map, so the next login of this key finds it again.
        session.Logout();
        return true;
    case THOSTTRADER_ORDER_INSERT: {
        const auto* par = static_cast<const THostOrderPar*>(data);
        return par != nullptr && session.OrderInsert(par->instrument, par->direction, par->offsetFlag,
                                                     par->hedgeFlag, par->price, par->volume);
    }
    case THOSTTRADER_ORDER_ACTION: {
        const auto* par = static_cast<const THostActionPar*>(data);
        return par != nullptr && session.OrderAction(par->order);
    }
    case THOSTTRADER_QRY_MAXORDERVOLUME: {
        const auto* par = static_cast<const THostVolumePar*>(data);
        return par != nullptr &&
               session.QryMaxOrderVolume(par->instrument, par->direction, par->offsetFlag, par->hedgeFlag);
    }
    case THOSTTRADER_QRY_ORDER:
        return session.QryOrder();
    case THOSTTRADER_QRY_TRADE:
        return session.QryTrade();
    case THOSTTRADER_QRY_INVESTORPOSITION:
        return session.QryInvestorPosition();
    case THOSTTRADER_QRY_TRADINGACCOUNT:
        return session.QryTradingAccount();
    case THOSTTRADER_QRY_INVESTOR:
        return session.QryInvestor();
    case THOSTTRADER_QRY_INSTRUMENTMARGINRATE: {
        const auto* par = static_cast<const THostInstrumentPar*>(data);
        return par != nullptr && session.QryInstrumentMarginRate(par->instrument, par->hedgeFlag);
    }
    case THOSTTRADER_QRY_INSTRUMENTCOMMISSIONRATE: {
        const auto* par = static_cast<const THostInstrumentPar*>(data);
        // The payload's hedge flag is used by the margin rate query alone; this one and the
        // instrument query pass just the instrument.
        return par != nullptr && session.QryInstrumentCommissionRate(par->instrument);
    }
    case THOSTTRADER_QRY_INSTRUMENT: {
        const auto* par = static_cast<const THostInstrumentPar*>(data);
        return par != nullptr && session.QryInstrument(par->instrument);
    }
    case THOSTTRADER_QRY_SETTLEMENTINFO: {
        const auto* par = static_cast<const THostSettlementPar*>(data);
        return par != nullptr && session.QrySettlementInfo(par->tradingDay);
    }
    case THOSTTRADER_QRY_INVESTORPOSITIONDETAIL:
        return session.QryInvestorPositionDetail();
    case THOSTTRADER_QRY_NOTICE:
        return session.QryNotice();
    default:
        return true;
    }
}
