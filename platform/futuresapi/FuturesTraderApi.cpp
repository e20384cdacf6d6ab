/*
 * Gives each trading session an API object whose requests go straight to a front core in this
 * process and whose callbacks come back on a thread of its own. The object, its thread and the
 * core meet in one shared ApiLink: deliveries are queued in its inbox under its mutex, and
 * RunCallbacks takes them out one by one and hands them to dispatch. Fronts must be registered
 * before Init, which picks the first one found and starts the thread. Requests fail until that has
 * happened. Release ends it all and deletes the object.
 */
#include "FuturesTraderApi.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FuturesFrontCore.h"

namespace FuturesSim {
namespace {

// Turns a delivery's raw bytes into a typed, properly aligned record. Since value starts zeroed, a
// shorter record leaves the remaining fields zero, and a longer one is cut at sizeof(T).
template <class T>
struct RecordCopy
{
    T value{};
    bool present = false;

    explicit RecordCopy(const Delivery& d)
    {
        if (d.hasRecord) {
            std::memcpy(&value, d.record.data(), std::min(d.record.size(), sizeof(T)));
            present = true;
        }
    }
    // Null tells the session that the delivery carried no record, which differs from a record full
    // of zeros.
    T* get() { return present ? &value : nullptr; }
};

// Calls the one session method that the delivery names. The record and info passed on are copies
// on this stack frame, so a session must copy whatever it wants to keep after its callback
// returns. The bytes are not checked against T: whoever queues a delivery must store the record
// type that its case reads here.
void dispatch(CThostFtdcTraderSpi& spi, Delivery& d)
{
    CThostFtdcRspInfoField info = d.info;
    // A null info means that none was sent, so a session has to test the pointer before it reads
    // ErrorID.
    CThostFtdcRspInfoField* pInfo = d.hasInfo ? &info : nullptr;
    const int id = d.requestId;
    const bool last = d.isLast;
    switch (d.callback) {
    case FrontCallback::OnFrontConnected: spi.OnFrontConnected(); break;
    case FrontCallback::OnFrontDisconnected: spi.OnFrontDisconnected(d.reason); break;
    case FrontCallback::OnRspUserLogin: {
        RecordCopy<CThostFtdcRspUserLoginField> r(d);
        spi.OnRspUserLogin(r.get(), pInfo, id, last);
        break;
    }
    case FrontCallback::OnRspUserLogout: {
        RecordCopy<CThostFtdcUserLogoutField> r(d);
        spi.OnRspUserLogout(r.get(), pInfo, id, last);
        break;
    }
    // The answer to an insert is the input record, not the order record; order records come
    // through OnRtnOrder and OnRspQryOrder.
    case FrontCallback::OnRspOrderInsert: {
        RecordCopy<CThostFtdcInputOrderField> r(d);
        spi.OnRspOrderInsert(r.get(), pInfo, id, last);
        break;
    }
    case FrontCallback::OnRspOrderAction: {
        RecordCopy<CThostFtdcInputOrderActionField> r(d);
        spi.OnRspOrderAction(r.get(), pInfo, id, last);
        break;
    }
    case FrontCallback::OnRspQueryMaxOrderVolume: {
        RecordCopy<CThostFtdcQueryMaxOrderVolumeField> r(d);
        spi.OnRspQueryMaxOrderVolume(r.get(), pInfo, id, last);
        break;
    }
    case FrontCallback::OnRspQryOrder: {
        RecordCopy<CThostFtdcOrderField> r(d);
        spi.OnRspQryOrder(r.get(), pInfo, id, last);
        break;
    }
    case FrontCallback::OnRspQryTrade: {
        RecordCopy<CThostFtdcTradeField> r(d);
        spi.OnRspQryTrade(r.get(), pInfo, id, last);
        break;
    }
    case FrontCallback::OnRspQryInvestorPosition: {
        RecordCopy<CThostFtdcInvestorPositionField> r(d);
        spi.OnRspQryInvestorPosition(r.get(), pInfo, id, last);
        break;
    }
    case FrontCallback::OnRspQryTradingAccount: {
        RecordCopy<CThostFtdcTradingAccountField> r(d);
        spi.OnRspQryTradingAccount(r.get(), pInfo, id, last);
        break;
    }
    case FrontCallback::OnRspQryInvestor: {
        RecordCopy<CThostFtdcInvestorField> r(d);
        spi.OnRspQryInvestor(r.get(), pInfo, id, last);
        break;
    }
    case FrontCallback::OnRspQryInstrumentMarginRate: {
        RecordCopy<CThostFtdcInstrumentMarginRateField> r(d);
        spi.OnRspQryInstrumentMarginRate(r.get(), pInfo, id, last);
        break;
    }
    case FrontCallback::OnRspQryInstrumentCommissionRate: {
        RecordCopy<CThostFtdcInstrumentCommissionRateField> r(d);
        spi.OnRspQryInstrumentCommissionRate(r.get(), pInfo, id, last);
        break;
    }
    case FrontCallback::OnRspQryInstrument: {
        RecordCopy<CThostFtdcInstrumentField> r(d);
        spi.OnRspQryInstrument(r.get(), pInfo, id, last);
        break;
    }
    case FrontCallback::OnRspQrySettlementInfo: {
        RecordCopy<CThostFtdcSettlementInfoField> r(d);
        spi.OnRspQrySettlementInfo(r.get(), pInfo, id, last);
        break;
    }
    case FrontCallback::OnRspQryInvestorPositionDetail: {
        RecordCopy<CThostFtdcInvestorPositionDetailField> r(d);
        spi.OnRspQryInvestorPositionDetail(r.get(), pInfo, id, last);
        break;
    }
    case FrontCallback::OnRspQryNotice: {
        RecordCopy<CThostFtdcNoticeField> r(d);
        spi.OnRspQryNotice(r.get(), pInfo, id, last);
        break;
    }
    // Carries no record, only info and request id; Init uses this case to report that the
    // application's front did not start.
    case FrontCallback::OnRspError: spi.OnRspError(pInfo, id, last); break;
    // The OnRtn callbacks take the record alone, so a request id or info set in the delivery is
    // not passed on.
    case FrontCallback::OnRtnOrder: {
        RecordCopy<CThostFtdcOrderField> r(d);
        spi.OnRtnOrder(r.get());
        break;
    }
    case FrontCallback::OnRtnTrade: {
        RecordCopy<CThostFtdcTradeField> r(d);
        spi.OnRtnTrade(r.get());
        break;
    }
    // The OnErrRtn callbacks add the info but still no request id; the session has to match them
    // by fields of the record.
    case FrontCallback::OnErrRtnOrderInsert: {
        RecordCopy<CThostFtdcInputOrderField> r(d);
        spi.OnErrRtnOrderInsert(r.get(), pInfo);
        break;
    }
    case FrontCallback::OnErrRtnOrderAction: {
        RecordCopy<CThostFtdcInputOrderActionField> r(d);
        spi.OnErrRtnOrderAction(r.get(), pInfo);
        break;
    }
    }
}

// Ids run 1, 2, 3 and so on through the process. The atomic lets sessions be created on several
// threads without sharing an id, by which the core tells its APIs apart in Submit and Detach.
std::atomic<int>& nextApiId()
{
    static std::atomic<int> id{1};
    return id;
}

class TraderApiImpl final : public CThostFtdcTraderApi
{
public:
    TraderApiImpl() : m_link(std::make_shared<ApiLink>(nextApiId()++)) {}

    // The order matters: detach from the core, close the link, wake the thread, wait for it, and
    // only then delete.
    void Release() override
    {
        if (m_core)
            m_core->Detach(m_link->apiId);
        {
            std::lock_guard<std::mutex> lock(m_link->mutex);
            // Set under the mutex, or the thread could test its wait condition just before the
            // change, miss the notify and sleep on while join waits for it. Deliveries still
            // queued are dropped.
            m_link->closed = true;
            m_link->inbox.clear();
        }
        m_link->wake.notify_all();
        // Not joinable when Init was never called. Otherwise the thread must be joined or detached
        // here, because destroying a joinable std::thread terminates the process.
        if (m_thread.joinable()) {
            // From a callback the thread cannot join itself: it ends after
            // the callback, having only the link to touch.
            if (m_thread.get_id() == std::this_thread::get_id())
                m_thread.detach();
            else
                m_thread.join();
        }
        delete this;
    }

    void Init() override
    {
        // A second Init would assign to a running std::thread, which terminates the process.
        if (m_inited)
            return;
        m_inited = true;
        // std::thread keeps its own copy of the shared pointer, so the link outlives this object
        // if Release detaches the thread. It starts before the search so that a failure can be
        // delivered too.
        m_thread = std::thread(RunCallbacks, m_link);
        // Fronts are tried in the order of registration and the first one found wins; addresses
        // registered later are not looked at.
        for (const std::string& address : m_fronts) {
            int frontId = 0;
            bool silent = false;
            std::shared_ptr<FrontCore> core = FindFront(address, frontId, silent);
            if (core) {
                // Stored before Attach, because a session may send its login from
                // OnFrontConnected, and submit returns -1 while m_core is empty.
                m_core = std::move(core);
                m_core->Attach(m_link, frontId, silent);
                return;
            }
        }
        // The connect would wait in vain: say at once why no front is there.
        const std::string failure = FuturesFront::ApplicationFrontFailure();
        if (failure.empty())
            return;
        Delivery error;
        error.callback = FrontCallback::OnRspError;
        error.hasInfo = true;
        error.info.ErrorID = FRONT_ERROR_NOT_STARTED;
        // Copies at most 80 bytes into the 81 of ErrorMsg and leaves the last one for the
        // terminator.
        std::strncpy(error.info.ErrorMsg, failure.c_str(), sizeof error.info.ErrorMsg - 1);
        {
            std::lock_guard<std::mutex> lock(m_link->mutex);
            m_link->inbox.push_back(std::move(error));
        }
        m_link->wake.notify_all();
    }

    void RegisterFront(const char* frontAddress) override
    {
        static constexpr char SCHEME[] = "tcp://";
        if (frontAddress == nullptr || std::strncmp(frontAddress, SCHEME, sizeof SCHEME - 1) != 0)
            return;  // nothing we can reach: the object stays silent
        m_fronts.emplace_back(frontAddress + sizeof SCHEME - 1);
    }

    // May be called while the thread runs: the new pointer counts from the next delivery taken.
    // With null, deliveries are taken and dropped. The session is not owned here.
    void RegisterSpi(CThostFtdcTraderSpi* spi) override
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->spi = spi;
    }

    void SubscribePublicTopic(THOST_TE_RESUME_TYPE) override {}
    void SubscribePrivateTopic(THOST_TE_RESUME_TYPE) override {}

    int ReqUserLogin(CThostFtdcReqUserLoginField* r, int id) override { return submit(FrontRequest::UserLogin, r, id); }
    int ReqUserLogout(CThostFtdcUserLogoutField* r, int id) override { return submit(FrontRequest::UserLogout, r, id); }
    int ReqOrderInsert(CThostFtdcInputOrderField* r, int id) override
    {
        return submit(FrontRequest::OrderInsert, r, id);
    }
    int ReqOrderAction(CThostFtdcInputOrderActionField* r, int id) override
    {
        return submit(FrontRequest::OrderAction, r, id);
    }
    int ReqQueryMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField* r, int id) override
    {
        return submit(FrontRequest::QueryMaxOrderVolume, r, id);
    }
    int ReqQryOrder(CThostFtdcQryOrderField* r, int id) override { return submit(FrontRequest::QryOrder, r, id); }
    int ReqQryTrade(CThostFtdcQryTradeField* r, int id) override { return submit(FrontRequest::QryTrade, r, id); }
    int ReqQryInvestorPosition(CThostFtdcQryInvestorPositionField* r, int id) override
    {
        return submit(FrontRequest::QryInvestorPosition, r, id);
    }
    int ReqQryTradingAccount(CThostFtdcQryTradingAccountField* r, int id) override
    {
        return submit(FrontRequest::QryTradingAccount, r, id);
    }
    int ReqQryInvestor(CThostFtdcQryInvestorField* r, int id) override
    {
        return submit(FrontRequest::QryInvestor, r, id);
    }
    int ReqQryInstrumentMarginRate(CThostFtdcQryInstrumentMarginRateField* r, int id) override
    {
        return submit(FrontRequest::QryInstrumentMarginRate, r, id);
    }
    int ReqQryInstrumentCommissionRate(CThostFtdcQryInstrumentCommissionRateField* r, int id) override
    {
        return submit(FrontRequest::QryInstrumentCommissionRate, r, id);
    }
    int ReqQryInstrument(CThostFtdcQryInstrumentField* r, int id) override
    {
        return submit(FrontRequest::QryInstrument, r, id);
    }
    int ReqQrySettlementInfo(CThostFtdcQrySettlementInfoField* r, int id) override
    {
        return submit(FrontRequest::QrySettlementInfo, r, id);
    }
    int ReqQryInvestorPositionDetail(CThostFtdcQryInvestorPositionDetailField* r, int id) override
    {
        return submit(FrontRequest::QryInvestorPositionDetail, r, id);
    }
    int ReqQryNotice(CThostFtdcQryNoticeField* r, int id) override { return submit(FrontRequest::QryNotice, r, id); }

private:
    // Private, so that only Release can end the object.
    ~TraderApiImpl() override = default;

    // Common path of the Req methods: T follows from the record pointer, so the size handed to the
    // core fits the request, for example 77 bytes for a login.
    template <class T>
    int submit(FrontRequest request, const T* record, int requestId)
    {
        if (!m_core || record == nullptr)
            return -1;
        return m_core->Submit(m_link->apiId, request, record, sizeof(T), requestId);
    }

    // Set by the caller's thread before Init, read by it after: the API's
    // own thread touches only the link.
    const std::shared_ptr<ApiLink> m_link;
    std::vector<std::string> m_fronts;
    std::shared_ptr<FrontCore> m_core;
    std::thread m_thread;
    bool m_inited = false;
};

} // namespace

void RunCallbacks(const std::shared_ptr<ApiLink>& link)
{
    for (;;) {
        Delivery delivery;
        CThostFtdcTraderSpi* spi = nullptr;
        {
            std::unique_lock<std::mutex> lock(link->mutex);
            // The condition is tested before sleeping, so deliveries queued before the thread got
            // here are not missed, and a spurious wake does no harm.
            link->wake.wait(lock, [&] { return link->closed || !link->inbox.empty(); });
            // Closing wins over anything still queued.
            if (link->closed)
                return;
            delivery = std::move(link->inbox.front());
            link->inbox.pop_front();
            spi = link->spi;
        }
        // Called without the lock, since a callback may call Release or RegisterSpi, which take
        // the same mutex. After a Release from the callback the API object is gone; the loop then
        // touches only the link, finds it closed and ends.
        if (spi != nullptr)
            dispatch(*spi, delivery);
    }
}

} // namespace FuturesSim

CThostFtdcTraderApi* CThostFtdcTraderApi::CreateFtdcTraderApi(const char* /*flowPath*/, bool /*usingUdp*/)
{
    // Comes first so that Init can find the application's front. A failed start is not reported
    // here but by Init, through OnRspError.
    FuturesSim::FuturesFront::EnsureApplicationFront();
    return new FuturesSim::TraderApiImpl();
}
