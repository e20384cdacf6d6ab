#include "EPIFHost.h"

#include <list>

#include "DVEPIFMLoop.h"
#include "DVFutuGenInfoHolder.h"
#include "DVGeneralInfoHolder.h"
#include "DVSecurityPool.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "RecordingLoop.h"
#include "StockDemoFolder.h"

const SecurityID_t EPIFHost::FUTURE_A{CHINA_FINANCIAL_FUTURES, "IF2412"};
const SecurityID_t EPIFHost::FUTURE_B{CHINA_FINANCIAL_FUTURES, "IF2503"};

namespace {

GeneralInfo epifHostContract(const SecurityID_t& id, const std::wstring& name)
{
    GeneralInfo info;
    info.market = static_cast<uint32_t>(id.market);
    info.kind = FUTURES;
    info.code = id.code;
    info.name = name;
    return info;
}

} // namespace

EPIFHost::EPIFHost()
    : m_stocks(std::make_unique<DVGeneralInfoHolder>(L".")),
      m_futures(std::make_unique<DVFutuGenInfoHolder>()),
      m_main(std::make_unique<RecordingLoop>())
{
    std::list<GeneralInfo> sh;
    std::list<GeneralInfo> sz;
    for (const GeneralInfo& info : StockDemo::DemoSecurities())
        (info.market == SH ? sh : sz).push_back(info);
    m_stocks->AppendSHCodeList(sh);
    m_stocks->AppendSZCodeList(sz);
    m_stocks->BuildIndex1();
    m_stocks->BuildIndex2();
    m_futures->AddContract(CHINA_FINANCIAL_FUTURES,
                           {epifHostContract(FUTURE_A, L"沪深300指数2412"), epifHostContract(FUTURE_B, L"沪深300指数2503")});
    m_futures->BuildIndex1();
    m_futures->BuildIndex2();
    m_pool = std::make_unique<DVSecurityPool>(m_stocks.get(), m_futures.get(), nullptr);
    g_GlobalConfig.SetGeneralInfoHolder(m_stocks.get());
    g_GlobalConfig.SetFutuGenInfoHolder(m_futures.get());
    g_GlobalConfig.SetSecurityPool(m_pool.get());
    g_GlobalConfig.SetMMLoop(m_main.get());
    m_loop = std::make_unique<DVEPIFMLoop>(m_main.get());
    // What MMLoop sends the interface loop: its requests and the notices.
    for (int code = AIMLOOP_AIAVAILABLE_CHANGE; code <= AIMLOOP_EPIF_GET_FURSTIME; ++code)
        if (code < AIMLOOP_EPIF_SET_GUIPAGE || code > AIMLOOP_EPIF_GET_IDKB)
            m_main->Route(code, m_loop.get());
    m_main->Route(FILLER_RT_NOTIFY, m_loop.get());
    m_main->Route(FUR_FILLER_RT_NOTIFY, m_loop.get());
}

EPIFHost::~EPIFHost()
{
    Stop();
    m_loop.reset();
    g_GlobalConfig.SetMMLoop(nullptr);
    g_GlobalConfig.SetSecurityPool(nullptr);
    g_GlobalConfig.SetGeneralInfoHolder(nullptr);
    g_GlobalConfig.SetFutuGenInfoHolder(nullptr);
}

bool EPIFHost::Start()
{
    if (!m_main->Start() || !m_loop->Start())
        return false;
    m_running = true;
    // The main loop records the start; the interface loop gets it once (a
    // route set after that post could hand it a second INIT_RUN_EPIF, whose
    // failed Open would be the last INIT_FINISH_EPIF).
    m_main->PostMessage(INIT_RUN_EPIF, 0, nullptr);
    m_loop->PostMessage(INIT_RUN_EPIF, 0, nullptr);
    if (!m_main->WaitCount(INIT_FINISH_EPIF, 1, 20000))
        return false;
    return m_main->Of(INIT_FINISH_EPIF).back().value == 1;
}

void EPIFHost::Step()
{
    auto* changed = PayloadPool<std::list<SecurityID_t>>().Acquire();
    changed->clear();
    m_main->PostMessage(FILLER_RT_NOTIFY, 0, changed);
}

void EPIFHost::StepFutures()
{
    auto* changed = PayloadPool<std::list<SecurityID_t>>().Acquire();
    changed->clear();
    changed->push_back(FUTURE_A);
    m_main->PostMessage(FUR_FILLER_RT_NOTIFY, 0, changed);
}

void EPIFHost::Stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_loop->SendMessage(PROGRAM_EXIT, 0, nullptr);
    m_loop->Stop();
    m_main->Stop();
}
