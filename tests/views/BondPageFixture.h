#pragma once
// The bond pages' fixture: twenty bonds with Chinese names in a real pool,
// over a fixed server date, each given its own record (maturity, coupon) and
// a quote through DVBond::UpdateRTData, plus a stock that is not a bond. A
// scripted BondDialogs that records its calls, and the page's own arithmetic
// written out again so a test can place every point itself.

#include <cmath>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BondDialogs.h"
#include "BondInterestFile.h"
#include "CodePage.h"
#include "DVBond.h"
#include "DVIGenInfoHolder.h"
#include "DVSecurityPool.h"
#include "FixedClock.h"
#include "GeneralInfo.h"
#include "QuoteRecords.h"

namespace BondPageTest {

constexpr int TODAY = 20240307;

class InfoTable final : public DVIGenInfoHolder
{
public:
    void Add(int market, int kind, const std::string& code, const std::wstring& name)
    {
        GeneralInfo info;
        info.market = static_cast<uint32_t>(market);
        info.kind = static_cast<uint32_t>(kind);
        info.code = code;
        info.name = name;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_infos[SecurityID_t(market, code)] = info;
    }
    bool GetGeneralInfo(const SecurityID_t& id, GeneralInfo& out) const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_infos.find(id);
        if (it == m_infos.end())
            return false;
        out = it->second;
        return true;
    }
    void BuildIndex1() override {}
    void BuildIndex2() override {}

private:
    mutable std::mutex m_mutex;
    std::map<SecurityID_t, GeneralInfo> m_infos;
};

// One bond of the block: where it matures and how it is quoted (prices as
// the bond keeps them; the server's tenths are made from them).
struct BondSpec
{
    int market;
    std::string code;
    std::wstring name;
    std::wstring maturity;
    double coupon;
    double bid;
    double ask;
};

inline std::vector<BondSpec> TwentyBonds()
{
    const wchar_t* const names[] = {L"19国债10", L"20国债06", L"21国债03", L"22国债11", L"23附息国债",
                                    L"24国债01", L"浦发转债", L"招行次级", L"国开1801", L"进出口03",
                                    L"铁道债08", L"电网中票", L"三峡债12", L"中石油债", L"宝钢分离",
                                    L"长江电力", L"上港集团", L"华能国际", L"大秦铁路", L"中信证券"};
    // From a few weeks to thirty-odd years, so every part of the term scale is used.
    const wchar_t* const maturities[] = {L"20240401", L"20240615", L"20240905", L"20250307", L"20260101",
                                         L"20270307", L"20280601", L"20290815", L"20301201", L"20310307",
                                         L"20320101", L"20340307", L"20360601", L"20390307", L"20410901",
                                         L"20440307", L"20480101", L"20540307", L"20560601", L"20240320"};
    std::vector<BondSpec> bonds;
    for (int i = 0; i < 20; ++i) {
        BondSpec b;
        b.market = i % 3 == 0 ? 1 : 2;
        b.code = (b.market == 2 ? "0190" : "1090") + std::to_string(10 + i);
        b.name = names[i];
        b.maturity = maturities[i];
        b.coupon = 1.5 + 0.15 * i;
        b.bid = 99.0 + 0.05 * i;
        b.ask = b.bid + 0.2;
        bonds.push_back(b);
    }
    return bonds;
}

inline RTData_t ServerQuote(const SecurityID_t& id, double bid, double ask, double prevClose)
{
    RTData_t q;
    q.market = id.market;
    q.code = id.code;
    q.lastPrice = (bid + ask) / 2 * 10;
    q.openPrice = q.lastPrice;
    q.highPrice = q.lastPrice;
    q.lowPrice = q.lastPrice;
    q.bidPrice = bid * 10;
    q.askPrice = ask * 10;
    q.volume = 1000;
    q.time = 600;
    q.block.stock.prevClose = prevClose * 10;
    for (int level = 0; level < 5; ++level) {
        q.block.stock.bid[level] = {bid > 0 ? (bid - 0.01 * level) * 10 : 0, 100.0 + level};
        q.block.stock.ask[level] = {ask > 0 ? (ask + 0.01 * level) * 10 : 0, 200.0 + level};
    }
    return q;
}

class BondBlock final
{
public:
    explicit BondBlock(std::vector<BondSpec> specs = TwentyBonds()) : m_clock(TODAY, 10, 0), m_specs(std::move(specs))
    {
        for (const BondSpec& b : m_specs)
            m_info.Add(b.market, GOVBOND, b.code, b.name);
        m_info.Add(2, STOCKA, "600000", L"浦发银行");
        m_pool = std::make_unique<DVSecurityPool>(&m_info, nullptr, nullptr);
        for (const BondSpec& b : m_specs) {
            const SecurityID_t id(b.market, b.code);
            DVBond* bond = Bond(id);
            BondInfo_t record;
            record.name = b.name;
            record.shortName = b.name;
            record.code = CodePage::UTF8ToWide(b.code);
            record.market = b.market;
            record.status = BondInfo_t::STATUS_NORMAL;
            record.couponRate = b.coupon;
            record.issueDate = L"20200101";
            record.listingDate = L"20200110";
            record.maturityDate = b.maturity;
            bond->SetBondInfo(record);
            bond->UpdateRTData(ServerQuote(id, b.bid, b.ask, (b.bid + b.ask) / 2), TODAY);
            m_ids.push_back(id);
        }
    }

    DVSecurityPool& Pool() { return *m_pool; }
    const std::list<SecurityID_t>& Ids() const { return m_ids; }
    const std::vector<BondSpec>& Specs() const { return m_specs; }
    DVBond* Bond(const SecurityID_t& id) { return dynamic_cast<DVBond*>(m_pool->GetSecurity(id)); }
    void Quote(const SecurityID_t& id, const RTData_t& serverQuote) { Bond(id)->UpdateRTData(serverQuote, TODAY); }

private:
    TestSupport::ScopedFixedClock m_clock;
    std::vector<BondSpec> m_specs;
    InfoTable m_info;
    std::unique_ptr<DVSecurityPool> m_pool;
    std::list<SecurityID_t> m_ids;
};

// Records what the pages asked of the dialogs and answers the code search
// from a script.
class ScriptedDialogs final : public BondDialogs
{
public:
    bool AskCode(QWidget*, std::string& code) override
    {
        ++asked;
        if (!answer.empty())
            code = answer;
        return !answer.empty();
    }
    void ShowRecord(QWidget*, const BondInfo_t& record) override { shown.push_back(record); }
    void RunCalculator(QWidget*, DVBond* bond) override { calculated.push_back(bond); }

    std::string answer;  // empty: the search is cancelled
    int asked = 0;
    std::vector<BondInfo_t> shown;
    std::vector<DVBond*> calculated;
};

// The file line of a bond from its own quote and yields, with the name and
// maturity the test knows.
inline BondInterestLine InterestLineOf(const DVBond& bond, const std::wstring& name, const std::wstring& maturity)
{
    RTData_t quote;
    bond.GetRTData(quote);
    BondInterestLine line;
    line.market = bond.GetMarket();
    line.name = name;
    line.code = bond.GetCode();
    line.maturityDate = maturity;
    line.daysToMaturity = bond.GetDaysToMaturity();
    line.buyPrice = quote.bidPrice;
    line.sellPrice = quote.askPrice;
    line.buyIR = bond.GetBuyIR();
    line.sellIR = bond.GetSellIR();
    return line;
}

// The term scale, from the knots rather than the page's pieces.
inline double TermFraction(double d)
{
    const double days[] = {0, 182, 365, 1095, 1825, 2555, 3650, 5475, 7300, 10950};
    const double at[] = {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
    if (d <= 182)
        return d / 1820;
    if (d > 10950)
        return 0.9 + (d - 10950) / 365000;
    int k = 1;
    while (d > days[k + 1])
        ++k;
    // A tenth of the width per span between knots; the first span above
    // 182 days is the exception, a tenth per 1820 days as below it.
    const double per = k == 1 ? 1820 : (days[k + 1] - days[k]) * 10;
    return at[k] + (d - days[k]) / per;
}

} // namespace BondPageTest
