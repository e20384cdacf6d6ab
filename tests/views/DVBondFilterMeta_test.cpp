// The bond filters over a security whose quote and change signal the test
// holds: the four decisions as one table, the shared objects, and the change
// connection followed from bond to bond, also with the signal raised on
// another thread while the filter is used.

#include "DVBondFilterMeta.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <boost/signals2/signal.hpp>
#include <gtest/gtest.h>

#include "DVSecurity.h"
#include "GeneralInfo.h"
#include "QuoteRecords.h"

namespace DVBondFilterMeta_test {

namespace {

// Only market, kind and code are set; the other fields keep what a default GeneralInfo holds. The
// code is the part that differs between the bonds of one test.
GeneralInfo bondInfo(const std::string& code)
{
    GeneralInfo info;
    info.market = SH;
    info.kind = GOVBOND;
    info.code = code;
    return info;
}

// Stands in for a real security: the test sets the quote, raises the change by hand and counts how
// often a filter connects and disconnects. The counters are atomic because a signal runs its slots
// on the raising thread, so a filter can call back here from there.
class QuotedSecurity final : public DVSecurity
{
public:
    explicit QuotedSecurity(const std::string& code = "019010") : DVSecurity(bondInfo(code)) {}

    // Both sides change under one lock, so a reader on another thread gets the old pair or the new
    // pair, not a mix. Only the first level of each side is written; the deeper levels keep their
    // defaults.
    void SetBest(double bidPrice, double bidVolume, double askPrice, double askVolume)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quote.block.stock.bid[0] = {bidPrice, bidVolume};
        m_quote.block.stock.ask[0] = {askPrice, askVolume};
    }
    void GetRTData(RTData_t& out) const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        out = m_quote;
    }
    // The caller gets the connection and hands it back to DisconnectChanged; cutting it directly
    // would leave the disconnects counter behind.
    boost::signals2::connection ConnectChanged(const std::function<void()>& slot) override
    {
        ++connects;
        return m_changed.connect(slot);
    }
    void DisconnectChanged(boost::signals2::connection& connection) override
    {
        ++disconnects;
        connection.disconnect();
    }
    // Slots run on the calling thread and are finished when Raise returns, so a test can check the
    // filter on the next line.
    void Raise() { m_changed(); }
    std::size_t Listeners() const { return m_changed.num_slots(); }

    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};

private:
    // Mutable so that the const GetRTData can lock it. It guards the quote alone; the signal does
    // its own locking.
    mutable std::mutex m_mutex;
    RTData_t m_quote;
    boost::signals2::signal<void()> m_changed;
};

// Leaves the shared filters without a security after each test.
class BondFilters : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The test body's locals are already destroyed when this runs, so a test that lends a
        // filter a local security takes it back itself before it ends.
        for (int i = 0; i < 4; ++i)
            BondFilterByIndex(i)->SetSecurity(nullptr);
    }
};

TEST_F(BondFilters, AcceptByTheBestLevels)
{
    struct Row
    {
        const char* name;
        double bidPrice, bidVolume, askPrice, askVolume;
        bool buy, sell, both, every;
    };
    // The limit of 0.0001 is inclusive: 0.0001 passes and 0.00009 fails. A side counts only when
    // its price and its volume both pass, so a bid of 99.5 with volume 0.00009 fails the buy
    // filter and the one for both sides, while the sell filter still accepts.
    const Row rows[] = {
        {"all at the limit", 0.0001, 0.0001, 0.0001, 0.0001, true, true, true, true},
        {"both sides quoted", 99.5, 120, 99.7, 80, true, true, true, true},
        {"bid volume below the limit", 99.5, 0.00009, 99.7, 80, false, true, false, true},
        {"bid price below the limit", 0.00009, 120, 99.7, 80, false, true, false, true},
        {"ask volume below the limit", 99.5, 120, 99.7, 0.00009, true, false, false, true},
        {"buy side only", 99.5, 120, 0, 0, true, false, false, true},
        {"sell side only", 0, 0, 99.7, 80, false, true, false, true},
        {"no quote yet", 0, 0, 0, 0, false, false, false, true},
    };
    QuotedSecurity security;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        security.SetBest(row.bidPrice, row.bidVolume, row.askPrice, row.askVolume);
        // The order must match the indexes of BondFilterByIndex: 0 buy, 1 sell, 2 both, 3 every.
        const bool expected[] = {row.buy, row.sell, row.both, row.every};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            DVBondFilterMeta* filter = BondFilterByIndex(i);
            // The quote is written before the filter gets the bond, so the row holds whether the
            // filter reads it here or in Accept.
            filter->SetSecurity(&security);
            EXPECT_EQ(filter->Accept(), expected[i]);
            EXPECT_EQ(filter->Colour(), QColor(200, 200, 0, 255));
            EXPECT_EQ(filter->PointColor(), filter->Colour());
        }
    }
    for (int i = 0; i < 4; ++i) {
        // This includes filter 3, which accepted even the bond without a quote: it needs a
        // security, though not a price.
        BondFilterByIndex(i)->SetSecurity(nullptr);
        EXPECT_FALSE(BondFilterByIndex(i)->Accept()) << "no security fails filter " << i;
    }
}

TEST_F(BondFilters, FourSharedObjectsByIndex)
{
    // dynamic_cast gives null both for a null pointer and for an object of another class, so one
    // check covers presence and type.
    EXPECT_NE(dynamic_cast<DVBondFilterBuyPrice*>(BondFilterByIndex(0)), nullptr);
    EXPECT_NE(dynamic_cast<DVBondFilterSellPrice*>(BondFilterByIndex(1)), nullptr);
    EXPECT_NE(dynamic_cast<DVBondFilterBSPrice*>(BondFilterByIndex(2)), nullptr);
    EXPECT_NE(dynamic_cast<DVBondFilterEvery*>(BondFilterByIndex(3)), nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(GetBondFilter(i), BondFilterByIndex(i));
        EXPECT_EQ(BondFilterByIndex(i), BondFilterByIndex(i)) << "the same object every time";
    }
    // 4 is the first index past the end and -1 the first below it; both give null rather than the
    // nearest filter.
    for (int bad : {4, -1, 100})
        EXPECT_EQ(BondFilterByIndex(bad), nullptr) << bad;
    EXPECT_EQ(GetBondFilter(4), nullptr);
}

TEST_F(BondFilters, FollowsOneBondAtATime)
{
    QuotedSecurity first("019010");
    QuotedSecurity second("019011");
    // Filter 3 accepts a bond whatever its quote, so a false Accept below can only come from the
    // missing security.
    DVBondFilterMeta* filter = BondFilterByIndex(3);

    filter->SetSecurity(&first);
    EXPECT_EQ(first.Listeners(), 1u);
    filter->SetSecurity(&second);
    EXPECT_EQ(first.Listeners(), 0u) << "the first bond's connection is cut";
    EXPECT_EQ(first.disconnects.load(), 1);
    EXPECT_EQ(second.Listeners(), 1u);
    EXPECT_EQ(filter->Security(), &second);

    first.Raise();
    EXPECT_EQ(filter->Security(), &second) << "an old bond's change is no longer heard";
    // The filter cuts its connection from inside the slot that the signal is running, which
    // signals2 allows.
    second.Raise();
    EXPECT_EQ(filter->Security(), nullptr) << "a bond that changed is forgotten";
    EXPECT_EQ(second.Listeners(), 0u);
    EXPECT_FALSE(filter->Accept());

    // A bond that was dropped for another can be set again, and setting null cuts the connection
    // just as a change of bond does.
    filter->SetSecurity(&first);
    filter->SetSecurity(nullptr);
    EXPECT_EQ(first.Listeners(), 0u);
    EXPECT_FALSE(filter->Accept());
}

// Under ThreadSanitizer this shows the filter's state is safe against a
// change raised on an engine thread while the GUI thread uses the filter.
TEST_F(BondFilters, ChangeRaisedOnAnotherThread)
{
    QuotedSecurity bond;
    bond.SetBest(99.5, 10, 99.7, 10);
    DVBondFilterMeta* filter = BondFilterByIndex(2);
    std::atomic<bool> done{false};
    // The thread uses bond and done by reference, so it must be joined before either goes out of
    // scope.
    std::thread engine([&] {
        while (!done.load())
            bond.Raise();
    });
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        filter->SetSecurity(&bond);
        accepted += filter->Accept() ? 1 : 0;
        (void)filter->Colour();
    }
    done = true;
    engine.join();
    filter->SetSecurity(nullptr);
    EXPECT_EQ(bond.Listeners(), 0u);
    // A change that lands between SetSecurity and Accept makes the filter forget the bond, so the
    // number accepted varies from run to run and only its upper bound is fixed.
    EXPECT_LE(accepted, 20000);
}

} // namespace

} // namespace DVBondFilterMeta_test
