#pragma once
// A Shanghai or Shenzhen bond (kinds 8-11): rescales the server's prices
// (tenths) and volumes, keeps its own copy of the bond information and
// computes the annual yield at a price by the simple, MIR or IRR method.
// After every real-time update it caches the yields at a buy and a sell
// reference price derived from the quote.
//
// Any thread, as DVSecurity. The bond information, the dates derived from
// it, the reference prices and the yield caches are guarded by m_bondMutex,
// which is taken after the security's own locks and never held while one of
// them is taken. The yield functions never throw; they give 0 where a yield
// has no value (days to maturity 0 or fewer, no root, a price not above 0).
//
//   DVBond bond(generalInfo, bondInfo);
//   bond.SetIRType(DVBond::IR_MIR);
//   double y = bond.CalIRFromPrice(99.5);   // percent a year

#include <mutex>
#include <string>

#include "DVBondInfo.h"
#include "DVSecurity.h"

class DVBond final : public DVSecurity
{
public:
    // Interest-rate types (one program-wide setting).
    static constexpr int IR_SIMPLE = 0;
    static constexpr int IR_MIR = 1;
    static constexpr int IR_IRR = 2;
    // Days to maturity and term days of a record without usable dates.
    static constexpr int UNKNOWN_DAYS = 100;

    DVBond(const GeneralInfo& general, const BondInfo_t& info);

    // Copies the record and derives the days to maturity (from the server
    // clock's date) and the term days. False, with both 100, for status 2 or
    // 3 or when a date does not read (the stored status then becomes 2). The
    // next cached-yield computation starts afresh.
    bool SetBondInfo(const BondInfo_t& info);
    void GetBondInfo(BondInfo_t& out) const;
    int GetDaysToMaturity() const;

    // A new type recomputes both cached yields.
    void SetIRType(int type);
    double GetBuyIR() const;
    double GetSellIR() const;

    // Yields in percent a year.
    double CalIRFromPrice(double price) const;
    double CalIRFromPrice_Simple(double price) const;
    double CalIRFromPrice_MIR(double price) const;
    double CalIRFromPrice_IRR(double price) const;
    // Price plus accrued interest.
    double GetFullPrice(double price) const;
    // Value of the remaining payments at the rate (a fraction) minus the full price.
    double GetPresentValue(double fullPrice, double rate) const;

    // The reference prices from the current real-time record.
    void UpdateIRPrices();
    // The yield at the buy (sell) reference price, from the cache when the
    // type and the price (within 0.0001) did not change; stored as the cached yield.
    double CalcBuyIR();
    double CalcSellIR();

    // Day only (minute bars are dropped): a lone pending bar is replaced,
    // volumes x10 for the first bar and x100 for the rest. An empty list keeps
    // the lone bar: it is today's, built from real time.
    void AddKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void PrependKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void SetKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void UpdateRTData(const RTData_t& record, int tradeDate) override;
    void SetTSPData(const std::list<TSPData_t>& points) override;
    void AddHistoryTSP(int date, const std::list<TSPData_t>& points) override;
    void SetTDPData(const std::list<TDPData_t>& ticks) override;

private:
    // What the yields read of the record, with the dates counted once.
    struct YieldTerms
    {
        int category = 0;
        int calcType = 0;
        int payType = 1;
        double couponRate = 0;
        double baseRate = 0;
        double taxRate = 0;
        int daysToMaturity = UNKNOWN_DAYS;
        int termDays = UNKNOWN_DAYS;
        int daysSinceIssue = 0;
    };

    struct YieldCache
    {
        double referencePrice = 0;
        double yield = 0;
        int type = IR_SIMPLE;
        double price = 0;
        bool valid = true;  // false after new bond information
    };

    // Takes the bond mutex while the real-time record is held, so that
    // updates reach the caches in the order of their quotes.
    std::unique_lock<std::mutex> LockWithQuote(RTData_t& quote) const;
    // REQUIRES m_bondMutex.
    void UpdateIRPricesLocked(const RTData_t& quote);
    double CachedYieldLocked(YieldCache& cache);
    YieldTerms Terms() const;

    static double Coupon(const YieldTerms& terms);
    static double FullPrice(const YieldTerms& terms, double price);
    static double PresentValue(const YieldTerms& terms, double fullPrice, double rate);
    double YieldByType(const YieldTerms& terms, int type, double price) const;
    double SimpleYield(const YieldTerms& terms, double price) const;
    double MIRYield(const YieldTerms& terms, double price) const;
    double IRRYield(const YieldTerms& terms, double price) const;

    mutable std::mutex m_bondMutex;
    int m_irType = IR_SIMPLE;  // guarded by m_bondMutex
    BondInfo_t m_bondInfo;     // guarded by m_bondMutex
    YieldTerms m_terms;        // guarded by m_bondMutex
    YieldCache m_buy;          // guarded by m_bondMutex
    YieldCache m_sell;         // guarded by m_bondMutex
};
