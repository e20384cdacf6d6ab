/*
 * Carries stock trading messages to the broker session of their account. A login message makes a
 * new session and files it in m_sessions under the key worked out from its first two texts. Later
 * messages give that key in their value, and each becomes one call on the session found there. The
 * payload is released after the call has returned, so a session can read it for as long as the
 * call runs.
 */
#include "DVTHSTraderMLoop.h"

#include <string>

#include "DVSTraderAccountData.h"
#include "EPIFPayloadPools.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "ProgramStatics.h"
#include "SecretWipe.h"

namespace {

constexpr std::string_view LogTag = "DVTHSTraderMLoop";

// The code alone decides which pool the untyped pointer goes to, so a code's case here must name
// the same payload type as its cast in request().
void release(int code, void* data)
{
    if (data == nullptr)
        return;
    switch (code) {
    case THSTRADER_LOGIN: {
        auto* par = static_cast<THSLoginPar*>(data);
        // Wiped while the object is still ours: after Release it belongs to the pool.
        SecretWipe::Text(par->texts[3]);
        EPIFPool<THSLoginPar>().Release(par);
        break;
    }
    case THSTRADER_REQUIRE_CJ:
    case THSTRADER_REQUIRE_ZJMX:
    case THSTRADER_REQUIRE_JGD:
        EPIFPool<THSDatePar>().Release(static_cast<THSDatePar*>(data));
        break;
    case THSTRADER_BUY:
    case THSTRADER_SELL:
        EPIFPool<THSOrderPar>().Release(static_cast<THSOrderPar*>(data));
        break;
    case THSTRADER_WITHDRAW:
        EPIFPool<THSWithdrawPar>().Release(static_cast<THSWithdrawPar*>(data));
        break;
    default:
        break;  // the other codes carry none of ours
    }
}

// A range test: it holds while logout and withdraw are the lowest and highest of the session
// codes. Login is handled before it, since it needs no existing session.
bool isSessionCode(int code) { return code >= THSTRADER_LOGOUT && code <= THSTRADER_WITHDRAW; }

} // namespace

DVTHSTraderMLoop::DVTHSTraderMLoop(SessionFactory factory) : m_factory(std::move(factory))
{
    g_GlobalConfig.StockAccounts().EnableCreation();
}

DVTHSTraderMLoop::~DVTHSTraderMLoop()
{
    for (auto& entry : m_sessions)
        entry.second->Logout();
    m_sessions.clear();
}

void DVTHSTraderMLoop::Run() { ProcessMessages(); }

bool DVTHSTraderMLoop::HandleMessage(ELThreadMessage& message)
{
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    ELLOG_DEBUG("Deal message " << MessageName(static_cast<unsigned>(message.code)));
    if (message.code == THSTRADER_LOGIN) {
        const bool ok = login(static_cast<THSLoginPar*>(message.data));
        release(message.code, message.data);
        return ok;
    }
    // A code outside the range counts as handled, and its payload is left untouched.
    if (!isSessionCode(message.code))
        return true;
    const auto it = m_sessions.find(message.value);
    // An unknown key gives false before anything is dereferenced; the payload is released all the
    // same.
    const bool ok = it != m_sessions.end() && request(*it->second, message);
    release(message.code, message.data);
    return ok;
}

THSTraderSession* DVTHSTraderMLoop::TEST_Session(int key) const
{
    const auto it = m_sessions.find(key);
    return it == m_sessions.end() ? nullptr : it->second.get();
}

bool DVTHSTraderMLoop::login(THSLoginPar* par)
{
    if (par == nullptr)
        return false;
    const int key = static_cast<int>(GlobalConfigHolder::STraderAccountID(par->texts[0], par->texts[1]));
    if (key == 0) {
        // No account to keep a last error on: the log says why.
        ELLOG_WARN("Stock login refused: no account number");
        return false;
    }
    // The old session's destructor logs it out; its account data stays.
    std::unique_ptr<THSTraderSession>& slot = m_sessions[key];
    // Ended before the factory runs, so the old and the new session of one account do not overlap.
    slot.reset();
    slot = m_factory();
    if (slot == nullptr) {
        // HandleMessage dereferences the entry it finds, so no null session may stay in the map.
        m_sessions.erase(key);
        return false;
    }
    // A failed login keeps its session in the map, so a later request for this key reaches that
    // session instead of failing at the lookup.
    return slot->Login(par->texts[0], par->texts[1], par->texts[2], par->texts[3]) != 0;
}

bool DVTHSTraderMLoop::request(THSTraderSession& session, const ELThreadMessage& message)
{
    switch (message.code) {
    case THSTRADER_LOGOUT:
        // The session stays in the map, logged out, until the next login replaces it.
        session.Logout();
        return true;
    case THSTRADER_REQUIRE_ZJGP:
        return session.Require_ZJGP();
    case THSTRADER_REQUIRE_DRWT:
        return session.Require_DRWT();
    case THSTRADER_REQUIRE_CJ: {
        const auto* par = static_cast<const THSDatePar*>(message.data);
        if (par == nullptr)
            return false;
        // One code serves two queries: IsRange picks the one with dates, otherwise the one without
        // is sent.
        if (par->IsRange())
            return session.Require_LSCJ(static_cast<unsigned>(par->fromDate), static_cast<unsigned>(par->toDate));
        return session.Require_DRCJ();
    }
    case THSTRADER_REQUIRE_ZJMX: {
        const auto* par = static_cast<const THSDatePar*>(message.data);
        if (par == nullptr)
            return false;
        if (par->IsRange())
            return session.Require_ZJMX(static_cast<unsigned>(par->fromDate), static_cast<unsigned>(par->toDate));
        return session.Require_ZJMX_Today();
    }
    case THSTRADER_REQUIRE_JGD: {
        const auto* par = static_cast<const THSDatePar*>(message.data);
        // This query has no undated form here, so both dates go through without an IsRange test.
        return par != nullptr &&
               session.Require_JGD(static_cast<unsigned>(par->fromDate), static_cast<unsigned>(par->toDate));
    }
    case THSTRADER_BUY:
    case THSTRADER_SELL: {
        const auto* par = static_cast<const THSOrderPar*>(message.data);
        if (par == nullptr)
            return false;
        return message.code == THSTRADER_BUY ? session.Buy(par->security, par->price, par->amount)
                                             : session.Sell(par->security, par->price, par->amount);
    }
    case THSTRADER_WITHDRAW: {
        const auto* par = static_cast<const THSWithdrawPar*>(message.data);
        return par != nullptr && session.Withdraw(par->security, par->order, par->tradeDate);
    }
    default:
        return true;
    }
}
