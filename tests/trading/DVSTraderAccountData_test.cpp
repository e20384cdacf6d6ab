// The stock account holder: each list behind its own setter and getter, the
// view the interface loop reads, nothing cleared between stores, whole lists
// under concurrent readers; the records' reset.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DVSTraderAccountData.h"

namespace DVSTraderAccountData_test {

namespace {

// A fingerprint of every list and the funds, read through the view.
struct Contents
{
    // Stands for the whole funds record: read fills it from value1 alone.
    double funds = 0;
    // Lists are compared by length only, so the cases below give each list a different length.
    std::size_t positions = 0, orders = 0, todayDeals = 0, historyDeals = 0, settlements = 0;
    std::wstring error;

    bool operator==(const Contents& o) const
    {
        // Exact comparison of the doubles is fine here, as 9.5 has an exact binary form and is
        // only stored and copied.
        return funds == o.funds && positions == o.positions && orders == o.orders && todayDeals == o.todayDeals &&
               historyDeals == o.historyDeals && settlements == o.settlements && error == o.error;
    }
};

Contents read(const STraderAccountView& view)
{
    // Calls the getters that fill the caller's variable, through the const view, so the tests see
    // what a reader holding only the view sees.
    Contents c;
    THSZJ_t funds;
    view.GetFunds(funds);
    c.funds = funds.value1;
    std::vector<THSGP_t> positions;
    view.GetPositions(positions);
    std::vector<THSDRWT_t> orders;
    view.GetTodayOrders(orders);
    std::vector<THSCJ_t> today, history;
    view.GetTodayDeals(today);
    view.GetHistoryDeals(history);
    std::vector<THSJGD_t> lines;
    view.GetSettlements(lines);
    c.positions = positions.size();
    c.orders = orders.size();
    c.todayDeals = today.size();
    c.historyDeals = history.size();
    c.settlements = lines.size();
    c.error = view.GetLastError();
    return c;
}

TEST(DVSTraderAccountData_Holder, StartsEmptyAndEachSetterFillsOnlyItsOwnList)
{
    // Each row pairs one store with the complete contents expected after it. The lengths run from
    // 2 to 6, so a setter that fills a neighbour's list gives a wrong count in two places.
    const struct
    {
        const char* name;
        std::function<void(DVSTraderAccountData&)> set;
        Contents expected;
    } cases[] = {
        {"funds", [](DVSTraderAccountData& d) { THSZJ_t f; f.value1 = 9.5; d.SetFunds(f); },
         [] { Contents c; c.funds = 9.5; return c; }()},
        {"positions", [](DVSTraderAccountData& d) { d.SetPositions(std::vector<THSGP_t>(2)); },
         [] { Contents c; c.positions = 2; return c; }()},
        {"orders", [](DVSTraderAccountData& d) { d.SetTodayOrders(std::vector<THSDRWT_t>(3)); },
         [] { Contents c; c.orders = 3; return c; }()},
        {"today deals", [](DVSTraderAccountData& d) { d.SetTodayDeals(std::vector<THSCJ_t>(4)); },
         [] { Contents c; c.todayDeals = 4; return c; }()},
        {"history deals", [](DVSTraderAccountData& d) { d.SetHistoryDeals(std::vector<THSCJ_t>(5)); },
         [] { Contents c; c.historyDeals = 5; return c; }()},
        {"settlements", [](DVSTraderAccountData& d) { d.SetSettlements(std::vector<THSJGD_t>(6)); },
         [] { Contents c; c.settlements = 6; return c; }()},
        {"last error", [](DVSTraderAccountData& d) { d.SetLastError(L"服务器过载！"); },
         [] { Contents c; c.error = L"服务器过载！"; return c; }()},
    };
    for (const auto& c : cases) {
        // A new holder for each row, so a store made by an earlier row cannot hide a missing one.
        DVSTraderAccountData data;
        EXPECT_TRUE(read(data) == Contents()) << c.name;
        c.set(data);
        EXPECT_TRUE(read(data) == c.expected) << c.name;
    }
}

TEST(DVSTraderAccountData_Holder, GettersReturnCopiesAndAStoreReplacesTheWholeList)
{
    DVSTraderAccountData data;
    THSDRWT_t order;
    order.text1 = "A1";
    data.SetTodayOrders({order, order});
    std::vector<THSDRWT_t> got = data.GetTodayOrders();
    // Changes the returned vector alone. If the getter handed out the holder's own list, the next
    // read would give \"changed\".
    got[0].text1 = "changed";
    EXPECT_EQ(data.GetTodayOrders()[0].text1, "A1");
    // Storing an empty list must replace the two orders, not be taken as nothing to store.
    data.SetTodayOrders({});
    EXPECT_TRUE(data.GetTodayOrders().empty());
    data.SetLastError(L"x");
    data.SetTodayOrders({order});
    EXPECT_EQ(data.GetLastError(), L"x");  // a later store clears no error
}

// Readers never see a list that a writer left half-stored.
TEST(DVSTraderAccountData_Holder, ReadersSeeWholeListsWhileAWriterStores)
{
    DVSTraderAccountData data;
    std::atomic<bool> done{false};
    // Counted by the readers and checked after they have joined, so the assertion runs on the main
    // thread.
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!done.load()) {
                const std::vector<THSCJ_t> deals = data.GetHistoryDeals();
                // The writer puts the list's length into int1 of every row. A row whose number
                // differs from the length of the copy it came in reveals a mixture of two stores.
                for (const THSCJ_t& d : deals)
                    if (d.int1 != static_cast<int>(deals.size()))
                        ++torn;
            }
        });
    for (int n = 1; n <= 2000; ++n) {
        THSCJ_t deal;
        // Lengths cycle through 1 to 50: n = 1 gives 2 rows, n = 49 gives 50 and n = 50 gives 1.
        // Every store thus changes the length, which makes a mixed list detectable.
        deal.int1 = n % 50 + 1;
        data.SetHistoryDeals(std::vector<THSCJ_t>(static_cast<std::size_t>(deal.int1), deal));
    }
    // Must come before the joins, since the readers loop until they see it.
    done = true;
    for (std::thread& r : readers)
        r.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(DVSTraderAccountData_Records, ResetEmptiesTextsAndZeroesNumbers)
{
    // The five numbers add up to 15 before the reset, so a reset that does nothing cannot give the
    // zero sum below.
    THSZJ_t funds{1, 2, 3, 4, 5};
    funds.Reset();
    EXPECT_EQ(funds.value1 + funds.value2 + funds.value3 + funds.value4 + funds.value5, 0);

    // From here on, a few texts and numbers of each record are set and then expected empty or zero
    // after Reset.
    THSGP_t p;
    p.text1 = "600000";
    p.text4 = "A1";
    p.int3 = 7;
    p.value2 = 1.5;
    p.Reset();
    EXPECT_TRUE(p.text1.empty() && p.text4.empty());
    EXPECT_EQ(p.int3, 0);
    EXPECT_EQ(p.value2, 0);

    THSDRWT_t o;
    o.text10 = "x";
    o.int3 = 3;
    o.value2 = 2;
    o.Reset();
    EXPECT_TRUE(o.text10.empty());
    EXPECT_EQ(o.int3 + o.value2, 0);

    THSCJ_t d;
    d.int1 = 12;
    d.text8 = "y";
    d.value6 = 6;
    d.Reset();
    EXPECT_TRUE(d.text8.empty());
    EXPECT_EQ(d.int1 + d.value6, 0);

    THSJGD_t j;
    j.text6 = "7";
    j.value7 = 7;
    j.int2 = 2;
    j.Reset();
    EXPECT_TRUE(j.text6.empty());
    EXPECT_EQ(j.value7 + j.int2, 0);
}

} // namespace

} // namespace DVSTraderAccountData_test
