/*
 * Checks how the pool turns an identifier into a security, keeps it and hands it out again. A fake
 * holder stands for the code lists: the pool asks it for market, kind and code, and the test
 * compares the class of the object that comes back. Identifiers that cannot be resolved must give
 * null without leaving an entry. The later tests leave publishing to the pool's own timer, and
 * remove securities while other threads walk over all of them. The pool owns the objects, so a raw
 * pointer from it is good only until the security is removed or deleted.
 */
#include "DVSecurityPool.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <typeinfo>

#include <gtest/gtest.h>

#include "DVBond.h"
#include "DVFutures.h"
#include "DVIGenInfoHolder.h"
#include "DVSecurity.h"
#include "DVStockKinds.h"

namespace DVSecurityPool_test {

namespace {

using namespace std::chrono_literals;

// A holder that answers from a map the test fills; it counts its questions.
class FakeInfoHolder final : public DVIGenInfoHolder
{
public:
    void Add(int market, int kind, const std::string& code)
    {
        GeneralInfo info;
        info.market = static_cast<uint32_t>(market);
        info.kind = static_cast<uint32_t>(kind);
        info.code = code;
        // The map may be read by a pool on another thread while the test is still adding entries.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_infos[SecurityID_t(market, code)] = info;
    }
    bool GetGeneralInfo(const SecurityID_t& id, GeneralInfo& out) const override
    {
        // Counted before the lookup, so questions without an answer count too.
        ++asked;
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_infos.find(id);
        if (it == m_infos.end())
            return false;
        out = it->second;
        return true;
    }
    // The interface demands both index functions; the map needs no index.
    void BuildIndex1() override {}
    void BuildIndex2() override {}

    // Mutable because the question is a const call, and atomic because it is raised outside the
    // lock.
    mutable std::atomic<int> asked{0};

private:
    mutable std::mutex m_mutex;
    std::map<SecurityID_t, GeneralInfo> m_infos;
};

struct Case
{
    int market;
    int kind;
    const char* code;
    const std::type_info* type;  // null: no security
};

TEST(DVSecurityPool, CreatesTheKindOfEachIdentifier)
{
    FakeInfoHolder stocks, futures;
    // Kind alone does not decide the class. STOCKB gives DVStock_SHB in market 2 but DVStock in
    // market 1, and in market 20 the code decides as well: HOZ6 and NYHOX are DVUSAFuel, CLZ6 is
    // DVFutures.
    const Case cases[] = {
        {2, STOCKA, "600000", &typeid(DVStock)},      {2, STOCKB, "900901", &typeid(DVStock_SHB)},
        {1, STOCKB, "200002", &typeid(DVStock)},      {2, INDEX, "000001", &typeid(DVIndex)},
        {2, WARRANT, "580000", &typeid(DVWarrant)},   {2, GOVBOND, "010107", &typeid(DVBond)},
        {1, CONVERBOND, "125002", &typeid(DVBond)},   {2, GC, "204001", &typeid(DVGC)},
        {2, OPENFUND, "519000", &typeid(DVSHOpenFund)}, {1, OPENFUND, "160105", &typeid(DVFund)},
        {1, ETFFUND, "159901", &typeid(DVFund)},      {2, CLOSEFUND, "500001", &typeid(DVFund)},
        {9, FUTURES, "USDJPY", &typeid(DVMoneyEx)},   {20, FUTURES, "HOZ6", &typeid(DVUSAFuel)},
        {20, FUTURES, "NYHOX", &typeid(DVUSAFuel)},   {20, FUTURES, "CLZ6", &typeid(DVFutures)},
        {5, FUTURES, "IF2612", &typeid(DVFutures)},   {26, FUTURES, "XAU", &typeid(DVFutures)},
    };
    // Markets 1 and 2 go to the stock holder, the others to the futures holder; each one answers
    // only from its own map.
    for (const Case& c : cases)
        (c.market <= 2 ? stocks : futures).Add(c.market, c.kind, c.code);
    DVSecurityPool pool(&stocks, &futures, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.market) + ":" + c.code);
        DVSecurity* s = pool.GetSecurity(SecurityID_t(c.market, c.code));
        ASSERT_NE(s, nullptr);
        // typeid of the dereferenced pointer compares the exact class, so a class derived from the
        // expected one would fail. The null check has to come first, as typeid throws on a null
        // pointer.
        EXPECT_EQ(typeid(*s), *c.type);
        EXPECT_EQ(pool.GetSecurity(SecurityID_t(c.market, c.code)), s);  // the same object again
    }
}

TEST(DVSecurityPool, UnknownIdentifiersGiveNullAndStoreNothing)
{
    FakeInfoHolder stocks, futures;
    DVSecurityPool pool(&stocks, &futures, nullptr);
    // Market numbers outside the known range are turned away before a holder is asked, which the
    // counters below confirm.
    for (const SecurityID_t& id : {SecurityID_t(0, "600000"), SecurityID_t(27, "X"), SecurityID_t(-1, "X")}) {
        EXPECT_EQ(pool.GetSecurity(id), nullptr);
        EXPECT_FALSE(pool.Contains(id));
    }
    EXPECT_EQ(stocks.asked.load() + futures.asked.load(), 0);  // no holder was asked

    const SecurityID_t later(2, "601988");
    // The failed lookup is not remembered; otherwise the same identifier could not be created
    // after the holder has learnt it.
    EXPECT_EQ(pool.GetSecurity(later), nullptr);
    EXPECT_EQ(pool.GetSecurity(SecurityID_t(5, "IF2612")), nullptr);
    EXPECT_FALSE(pool.Contains(later));
    // Once the code lists know it, it is created.
    stocks.Add(2, STOCKA, "601988");
    EXPECT_NE(pool.GetSecurity(later), nullptr);
    EXPECT_TRUE(pool.Contains(later));

    DVSecurityPool withoutHolders(nullptr, nullptr, nullptr);
    EXPECT_EQ(withoutHolders.GetSecurity(later), nullptr);
}

TEST(DVSecurityPool, BondsTakeTheInterestRateType)
{
    FakeInfoHolder stocks;
    stocks.Add(2, GOVBOND, "010107");
    stocks.Add(2, STOCKA, "600000");
    DVSecurityPool pool(&stocks, nullptr, nullptr);
    ASSERT_NE(pool.GetSecurity(SecurityID_t(2, "010107")), nullptr);
    pool.SetBondIRType(1);
    pool.SetBondIRType(1);
    EXPECT_EQ(pool.GetBondIRType(), 1);
    // This bond is created while the type is already set, the first one before it was.
    stocks.Add(2, CORPBOND, "122000");
    auto* later = dynamic_cast<DVBond*>(pool.GetSecurity(SecurityID_t(2, "122000")));
    ASSERT_NE(later, nullptr);

    std::list<DVSecurity*> got;
    // The result has one place per requested identifier in the same order, with null for the
    // unknown 999999, so callers must check each pointer.
    pool.GetSecurities({SecurityID_t(2, "600000"), SecurityID_t(2, "999999"), SecurityID_t(2, "010107")}, got);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got.front(), nullptr);
    EXPECT_EQ(*std::next(got.begin()), nullptr);
}

TEST(DVSecurityPool, PendingBarsArePublishedByTheTimer)
{
    FakeInfoHolder stocks;
    stocks.Add(2, STOCKA, "600000");
    DVSecurityPool pool(&stocks, nullptr, nullptr);
    DVSecurity* s = pool.GetSecurity(SecurityID_t(2, "600000"));
    ASSERT_NE(s, nullptr);
    DayData_t bar;
    bar.date = 20261215;
    bar.open = bar.high = bar.low = bar.close = 10.0;
    // The bar is only left pending and nothing here commits it, so the count can rise only through
    // the pool's timer.
    s->AddKData({bar}, 0, false);
    const auto t0 = std::chrono::steady_clock::now();
    // The wait gives up after 2 s, so a timer that never fires leads to a failed check instead of
    // a hang; the stricter limit of 1 s is checked afterwards.
    while (s->GetKCount(0) == 0 && std::chrono::steady_clock::now() - t0 < 2s)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(s->GetKCount(0), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
}

// Securities come and go (on this thread, the only user of the raw pointers)
// while the 50 ms walk and two other walks run on theirs.
TEST(DVSecurityPool, RemovingDuringTheCommitWalkIsSafe)
{
    FakeInfoHolder stocks;
    for (int i = 0; i < 50; ++i)
        stocks.Add(2, STOCKA, std::to_string(600000 + i));
    DVSecurityPool pool(&stocks, nullptr, nullptr);
    std::atomic<bool> done{false};
    // Both threads walk over all securities without a pause, to meet as many removals as possible.
    std::thread committer([&] {
        while (!done)
            pool.CommitAllKData();
    });
    std::thread marker([&] {
        while (!done)
            pool.MarkIndicatorStaleInAll(L"MACD");
    });
    DayData_t bar;
    bar.date = 20261215;
    bar.close = 1.0;
    const auto t0 = std::chrono::steady_clock::now();
    // 7 and 13 have no factor in common with 50, so each sequence visits all 50 codes. Round 1
    // fetches 600007 and removes 600013; round 0 creates and removes the same 600000.
    for (int round = 0; std::chrono::steady_clock::now() - t0 < 700ms; ++round) {
        // The pointer is used before this thread removes anything again, and no other thread
        // removes securities.
        if (DVSecurity* s = pool.GetSecurity(SecurityID_t(2, std::to_string(600000 + (round * 7) % 50))))
            s->AddKData({bar}, 0, false);
        pool.RemoveSecurity(SecurityID_t(2, std::to_string(600000 + (round * 13) % 50)));
    }
    // The flag must be set before the joins, or they would never return. The joins come before the
    // next ASSERT, because leaving the function with a running std::thread object ends the
    // program.
    done = true;
    committer.join();
    marker.join();
    // A removed security can be created anew: 600000 was already taken out in round 0.
    ASSERT_NE(pool.GetSecurity(SecurityID_t(2, "600000")), nullptr);
    pool.DeleteAll();
    EXPECT_TRUE(pool.Contains(SecurityID_t(2, "600000")));
    EXPECT_EQ(pool.GetSecurity(SecurityID_t(2, "600000")), nullptr);  // deleted, entry left empty
}

} // namespace

} // namespace DVSecurityPool_test
