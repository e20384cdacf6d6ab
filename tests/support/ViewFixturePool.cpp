/*
 * Builds a security pool over a stock holder loaded from disk and a futures holder filled from a
 * table, and computes quotes by formula. The position of an identifier in m_all is the n that
 * FillQuotes hands to QuoteFor, so a test calling QuoteFor with the same identifier, n and minute
 * gets the values the pool was given.
 */
#include "ViewFixturePool.h"

#include <cstdlib>
#include <stdexcept>

#include "DVSecurity.h"

namespace {

// Each byte is widened to one wchar_t, which gives the right path only while DV_FIXTURES is plain
// ASCII.
std::wstring fixtureApp()
{
    const char* root = std::getenv("DV_FIXTURES");
    if (!root)
        throw std::runtime_error("DV_FIXTURES is not set");
    const std::string path = std::string(root) + "/views/app";
    return std::wstring(path.begin(), path.end());
}

struct Contract
{
    int market;
    const char* code;
    const wchar_t* name;
};

// The order here is the order of FuturesIds() and so fixes each contract's n: behind 56 stocks,
// cu2405 has n = 56 and al2405 has n = 57.
const Contract CONTRACTS[] = {
    {SH_FUTURES, "cu2405", L"沪铜2405"},   {SH_FUTURES, "al2405", L"沪铝2405"},
    {SH_FUTURES, "ru2409", L"橡胶2409"},   {DL_COMMODITY, "m2409", L"豆粕2409"},
    {DL_COMMODITY, "c2409", L"玉米2409"},  {ZZ_COMMODITY, "SR409", L"白糖409"},
    {ZZ_COMMODITY, "CF409", L"棉花409"},   {CHINA_FINANCIAL_FUTURES, "IF2403", L"沪深2403"},
};

} // namespace

ViewFixturePool::ViewFixturePool() : m_stocks(fixtureApp())
{
    if (!m_stocks.LoadCodeLists(false))
        throw std::runtime_error("the fixture code lists do not load");
    m_stocks.GetAllSecurityIDs(m_stockIds);
    for (const Contract& c : CONTRACTS) {
        GeneralInfo info;
        info.market = static_cast<uint32_t>(c.market);
        info.kind = 21;
        info.code = c.code;
        info.name = c.name;
        info.volumeBase = 100;
        m_futures.AddContract(c.market, {info});
        m_futuresIds.emplace_back(c.market, c.code);
    }
    m_futures.BuildIndex1();
    m_futures.BuildIndex2();
    // The pool is given the addresses of both holders, which are declared before it in the class
    // and therefore outlive it.
    m_pool = std::make_unique<DVSecurityPool>(&m_stocks, &m_futures, nullptr);
    m_all = m_stockIds;
    m_all.insert(m_all.end(), m_futuresIds.begin(), m_futuresIds.end());
}

ViewFixturePool::~ViewFixturePool() = default;

// For n = 1, ref is 11 and change -0.21: last price 10.79, bid 10.78, ask 10.80, high 11.52, low
// 10.67, volume 24000.4. The change stays inside the low and high offsets for every n.
RTData_t ViewFixturePool::QuoteFor(const SecurityID_t& id, int n, uint16_t minute)
{
    RTData_t rt;
    rt.market = id.market;
    rt.code = id.code;
    const double ref = 10.0 + n;
    // A third rise, a third fall, a third unchanged.
    const double change = (n % 3 == 0) ? 0.37 : (n % 3 == 1) ? -0.21 : 0.0;
    rt.lastPrice = ref + change;
    rt.openPrice = ref + 0.05;
    rt.highPrice = ref + 0.52;
    rt.lowPrice = ref - 0.33;
    rt.bidPrice = rt.lastPrice - 0.01;
    rt.askPrice = rt.lastPrice + 0.01;
    rt.volume = 12000.0 * (n + 1) + 0.4;
    rt.curVolume = 30 + n;
    rt.buyVolume = 400 + n;
    rt.sellVolume = 300 + 2 * n;
    rt.time = minute;
    // This text is fixed and does not follow minute.
    rt.timeText = "10:00:00";
    if (id.market <= SH) {
        RTStockBlock& s = rt.block.stock;
        s.prevClose = ref;
        s.amount = rt.volume * 100 * (ref + 0.1);
        s.updateCounter = static_cast<uint16_t>(n + 1);
        s.value24 = change / 2;
        s.value224 = change / 4;
        // Level 0 repeats the bid and ask price above. For n = 1 the bids run from 10.78 with 101
        // down to 10.74 with 501.
        for (int i = 0; i < 5; ++i) {
            s.bid[i] = RTLevel{rt.lastPrice - 0.01 * (i + 1), 100.0 * (i + 1) + n};
            s.ask[i] = RTLevel{rt.lastPrice + 0.01 * (i + 1), 120.0 * (i + 1) + n};
        }
        s.direction = n % 3;
    } else {
        RTFuturesBlock& f = rt.block.futures;
        f.refPrice = ref + change / 2;  // the settlement price so far
        f.refPrice2 = ref;              // the previous settlement price
        f.openInterest = 150000.0 + 1000 * n;
        f.direction = n % 3;
    }
    return rt;
}

void ViewFixturePool::FillQuotes(uint16_t minute)
{
    int n = 0;
    for (const SecurityID_t& id : m_all) {
        if (DVSecurity* security = m_pool->GetSecurity(id))
            security->UpdateRTData(QuoteFor(id, n, minute), 20240307);
        // Counted even when the pool returns no security, so that n stays equal to the position in
        // m_all.
        ++n;
    }
}
