// The block manager on the fixture's blocks and code lists: local blocks and
// their subscriptions, the switch to a server block, a page down, parameters
// that wait for the end of a pause, the refresh rounds' signals, failed fills
// that keep the page, and a refresh round that cannot have the parameter lock.

#include "DVBlockManager.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "BlockTestSupport.h"
#include "LogCapture.h"
#include "ShowItemSort.h"

namespace DVBlockManager_test {

using BlockTest::Ids;
using BlockTest::Rig;
using BlockTest::WaitFor;
using TestSupport::LogCapture;

namespace {

const XMLLibraryScope g_xmlLibrary;

constexpr int REFRESH_MS = 50;

BlockPar par(int kind, int column = ShowItemSort::YCLOSE_PRICE, uint16_t first = 0, uint16_t count = 0)
{
    BlockPar p;
    p.blockKind = kind;
    p.sortColumn = column;
    p.sortOrder = 1;
    p.firstRow = first;
    p.rowCount = count;
    return p;
}

// What the manager raised, in order: 'L' list, 'R' data refresh.
struct Event
{
    char kind;
    std::list<SecurityID_t> ids;
    bool operator==(const Event& o) const { return kind == o.kind && ids == o.ids; }
};

std::ostream& operator<<(std::ostream& os, const Event& e) { return os << e.kind << " " << e.ids; }

const std::list<SecurityID_t> SERVER_PAGE = {{SH, "600001"}, {SZ, "125001"}};

class Manager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.connected);
        connections.emplace_back(manager.ConnectList([this](const std::list<SecurityID_t>& l) { record('L', l); }));
        connections.emplace_back(manager.ConnectRefresh([this](const std::list<SecurityID_t>& l) { record('R', l); }));
        connections.emplace_back(manager.ConnectFormatError([this] { ++formatErrors; }));
    }
    void TearDown() override
    {
        manager.Stop();
        rig.monitor.Stop();
    }

    void record(char kind, const std::list<SecurityID_t>& ids)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back({kind, ids});
    }
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    void ClearEvents()
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.clear();
    }
    bool WaitEvents(std::size_t n)
    {
        return WaitFor([&] { return Events().size() >= n; });
    }
    std::list<SecurityID_t> Current()
    {
        std::list<SecurityID_t> out;
        manager.CopyCurrentList(out);
        return out;
    }
    // Block 3 chosen while paused, the server serving SERVER_PAGE, then
    // running: the first round's list and the next round's refresh.
    void StartOnTheServerPage()
    {
        rig.SetPage(std::vector<SecurityID_t>(SERVER_PAGE.begin(), SERVER_PAGE.end()));
        manager.SetPaused(true);
        manager.SetPar(par(3));
        ASSERT_TRUE(manager.Start());
        manager.SetPaused(false);
        ASSERT_TRUE(WaitEvents(2));
    }

    Rig rig;
    DVBlockManager manager{&rig.transport, &rig.pool, rig.parser.get(), &rig.holder, &rig.monitor,
                           rig.selfDef.get(), REFRESH_MS};
    std::mutex mutex;
    std::vector<Event> events;  // guarded by mutex
    std::atomic<int> formatErrors{0};
    std::vector<boost::signals2::scoped_connection> connections;
};

TEST_F(Manager, LocalBlocksOfTheFixture)
{
    EXPECT_TRUE(Current().empty()) << "nothing before the first block";
    manager.SetPar(par(0xFF0B));
    EXPECT_EQ(manager.GetMode(), DVBlockManager::MODE_LOCAL);
    // Categories 11, 9 and 10 of each exchange, Shanghai first.
    const std::list<SecurityID_t> members = {
        {SH, "113001"}, {SH, "113002"}, {SH, "112001"}, {SH, "112002"}, {SH, "111001"},
        {SZ, "125001"}, {SZ, "125002"}, {SZ, "121001"}, {SZ, "120001"},
    };
    EXPECT_EQ(Current(), members);
    ASSERT_FALSE(Events().empty());
    EXPECT_EQ(Events().back(), (Event{'L', members}));

    // 25 members, rows 10 and on, 20 asked: 15 come.
    manager.SetPar(par(0xFF02, ShowItemSort::CODE, 10, 20));
    std::list<SecurityID_t> rows;
    for (int i = 11; i <= 25; ++i)
        rows.emplace_back(SH, BlockTest::Code("010", i));
    EXPECT_EQ(Current(), rows);
    EXPECT_TRUE(rig.BlockRequests().empty()) << "local blocks ask the server nothing";
}

TEST_F(Manager, AServerBlockAfterALocalOneUnsubscribesEveryMember)
{
    ASSERT_TRUE(rig.monitor.Start());
    manager.SetPar(par(0xFF0E));  // convertibles of both exchanges
    EXPECT_EQ(rig.MonitoredAfterMerge().size(), 4u);

    rig.SetPage(std::vector<SecurityID_t>(SERVER_PAGE.begin(), SERVER_PAGE.end()));
    ClearEvents();
    manager.SetPar(par(3, ShowItemSort::UP_RATE, 0, 64));
    EXPECT_EQ(manager.GetMode(), DVBlockManager::MODE_SERVER);
    EXPECT_TRUE(rig.MonitoredAfterMerge().empty());
    ASSERT_EQ(rig.BlockRequests().size(), 1u);
    EXPECT_EQ(rig.BlockRequests()[0][5], 1) << "a new block";
    EXPECT_EQ(Current(), SERVER_PAGE);
    EXPECT_EQ(Events(), (std::vector<Event>{{'L', SERVER_PAGE}, {'R', SERVER_PAGE}}));

    // Back to a local block while paused: started only by the run.
    manager.SetPaused(true);
    manager.SetPar(par(0xFF0C));
    EXPECT_TRUE(rig.MonitoredAfterMerge().empty());
    manager.SetPaused(false);
    EXPECT_EQ(rig.MonitoredAfterMerge().size(), 2u);
    manager.SetPaused(true);
    EXPECT_TRUE(rig.MonitoredAfterMerge().empty()) << "a paused local block keeps no subscriptions";
}

// A page down (only the first row moves) stays in the block: not a first
// request, the rows shown kept until the new page comes, which SetPar fills
// at once and raises as a list and then a refresh. Another block empties
// the page at once. The thread is not started, so SetPar alone raises.
TEST_F(Manager, APageDownFillsTheNextPageOfTheSameBlockAtOnce)
{
    const std::list<SecurityID_t> second = {{SZ, "121001"}, {SH, "113001"}};
    rig.SetPage(std::vector<SecurityID_t>(SERVER_PAGE.begin(), SERVER_PAGE.end()));
    manager.SetPar(par(3, ShowItemSort::UP_RATE, 0, 2));
    ASSERT_EQ(Current(), SERVER_PAGE);

    struct Step
    {
        const char* name;
        std::list<SecurityID_t> served;
        bool broken;
        BlockPar par;
        std::vector<Event> raised;
        std::list<SecurityID_t> current;
        int option;  // request byte 5: 1 the block's first request, 2 a later one
    };
    const Step steps[] = {
        {"page down", second, false, par(3, ShowItemSort::UP_RATE, 2, 2), {{'L', second}, {'R', second}}, second, 2},
        {"page down, the fill fails", {}, true, par(3, ShowItemSort::UP_RATE, 4, 2), {}, second, 2},
        {"another block, the fill fails", {}, true, par(4, ShowItemSort::UP_RATE, 0, 2), {}, {}, 1},
    };
    std::size_t requests = rig.BlockRequests().size();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        rig.SetPage(std::vector<SecurityID_t>(step.served.begin(), step.served.end()), step.broken);
        ClearEvents();
        manager.SetPar(step.par);
        EXPECT_EQ(Events(), step.raised);
        EXPECT_EQ(Current(), step.current);
        const std::vector<std::string> sent = rig.BlockRequests();
        ASSERT_EQ(sent.size(), requests + 1) << "one request, made before SetPar returns";
        requests = sent.size();
        EXPECT_EQ(sent.back()[5], step.option);
        EXPECT_EQ(static_cast<uint8_t>(sent.back()[16]), step.par.firstRow);
        EXPECT_EQ(static_cast<uint8_t>(sent.back()[18]), step.par.rowCount);
    }
}

// The local filler raises its list for every new sort or page, also when the
// rows come out as they were (a page of the four rows of a block of four):
// the page takes it as a list all the same, since it emptied its rows for
// the new parameters.
TEST_F(Manager, ALocalListIsRaisedAlsoWhenItDidNotChange)
{
    manager.SetPar(par(0xFF0E));
    const std::list<SecurityID_t> members = Current();
    ASSERT_EQ(members.size(), 4u);
    ClearEvents();
    manager.SetPar(par(0xFF0E, ShowItemSort::YCLOSE_PRICE, 0, 4));
    EXPECT_EQ(Current(), members);
    EXPECT_EQ(Events(), (std::vector<Event>{{'L', members}}));
}

TEST_F(Manager, ParametersSetWhilePausedWaitForTheRun)
{
    rig.SetPage(std::vector<SecurityID_t>(SERVER_PAGE.begin(), SERVER_PAGE.end()));
    manager.SetPaused(true);
    ASSERT_TRUE(manager.Start());
    manager.SetPar(par(5, ShowItemSort::CUR_PRICE, 0, 64));
    EXPECT_TRUE(rig.BlockRequests().empty()) << "SetPar returns after any request it makes";
    EXPECT_TRUE(Events().empty());

    manager.SetPaused(false);
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(Events()[0], (Event{'L', SERVER_PAGE}));
    const std::vector<std::string> sent = rig.BlockRequests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0][5], 1) << "the block chosen during the pause starts anew";
    EXPECT_EQ(sent[0][12], 5);
    EXPECT_EQ(sent[0][14], ShowItemSort::CUR_PRICE);
}

TEST_F(Manager, RefreshRoundsAndFailedFills)
{
    const std::list<SecurityID_t> other = {{SZ, "121001"}};
    ASSERT_NO_FATAL_FAILURE(StartOnTheServerPage());
    EXPECT_EQ(Events()[0], (Event{'L', SERVER_PAGE})) << "the first round after the change";
    EXPECT_EQ(Events()[1], (Event{'R', SERVER_PAGE})) << "the next with the same rows";

    {
        SCOPED_TRACE("failed rounds keep the page and raise nothing");
        rig.SetPage({}, true);
        ClearEvents();
        const int before = formatErrors.load();
        ASSERT_TRUE(WaitFor([&] { return formatErrors.load() >= before + 2; }));
        rig.SetPage(std::vector<SecurityID_t>(SERVER_PAGE.begin(), SERVER_PAGE.end()));
        for (const Event& e : Events())
            EXPECT_EQ(e.kind, 'R') << "only a round before the failures";
        EXPECT_EQ(Current(), SERVER_PAGE);
        ClearEvents();
        ASSERT_TRUE(WaitEvents(1));
        EXPECT_EQ(Events()[0], (Event{'R', SERVER_PAGE})) << "the same rows again, no blank page between";
    }
    {
        SCOPED_TRACE("changed rows");
        rig.SetPage(std::vector<SecurityID_t>(other.begin(), other.end()));
        ASSERT_TRUE(WaitFor([&] {
            for (const Event& e : Events())
                if (e == Event{'L', other})
                    return true;
            return false;
        }));
    }
    {
        SCOPED_TRACE("SetPar's own fill fails");
        manager.SetPaused(true);
        rig.SetPage({}, true);
        ClearEvents();
        manager.SetPaused(false);
        manager.SetPar(par(3, ShowItemSort::CODE, 0, 64));  // the same block, another sort
        EXPECT_EQ(Current(), other);
    }
}

// The page empties its rows for every new parameter set (a sort, a page
// move), so the server's page comes back as a list even when its rows and
// their order did not change: a server that ignores the sort column.
TEST_F(Manager, NewParametersGetTheListBackEvenWhenItIsTheSame)
{
    ASSERT_NO_FATAL_FAILURE(StartOnTheServerPage());
    for (const int column : {ShowItemSort::CUR_PRICE, ShowItemSort::CODE}) {
        SCOPED_TRACE(column);
        ClearEvents();
        manager.SetPar(par(3, column, 0, 64));
        const std::vector<Event> fromSetPar = Events();
        ASSERT_GE(fromSetPar.size(), 1u);
        EXPECT_EQ(fromSetPar[0], (Event{'L', SERVER_PAGE}));
        // Later rounds of the same rows are refreshes again.
        ClearEvents();
        ASSERT_TRUE(WaitEvents(1));
        EXPECT_EQ(Events()[0], (Event{'R', SERVER_PAGE}));
    }
    {
        SCOPED_TRACE("a failed fill of the new parameters owes the list to the next round");
        manager.SetPaused(true);
        rig.SetPage({}, true);
        manager.SetPaused(false);
        manager.SetPar(par(3, ShowItemSort::CUR_PRICE, 0, 64));
        ClearEvents();
        rig.SetPage(std::vector<SecurityID_t>(SERVER_PAGE.begin(), SERVER_PAGE.end()));
        ASSERT_TRUE(WaitEvents(1));
        EXPECT_EQ(Events()[0], (Event{'L', SERVER_PAGE}));
    }
}

TEST_F(Manager, ARoundThatCannotLockTheParametersIsSkipped)
{
    LogCapture log;
    manager.TEST_SetParameterLockTimeout(20);
    TimedMutex& parameters = manager.TEST_ParameterLock();
    parameters.lock();
    ASSERT_TRUE(manager.Start());  // a server block (kind 0), not paused
    ASSERT_TRUE(WaitFor([&] { return log.Starting("Block refresh skipped").size() >= 2; }));
    EXPECT_TRUE(rig.BlockRequests().empty());
    EXPECT_FALSE(parameters.try_lock()) << "still held here: the round did not release it";
    parameters.unlock();
    ASSERT_TRUE(WaitFor([&] { return !rig.BlockRequests().empty(); }));
}

TEST_F(Manager, ALocalBlockChosenWhileTheRouteIsPausedStartsWithTheRoute)
{
    manager.SetRoutePaused(true);
    manager.SetPar(par(0xFF0C));
    EXPECT_TRUE(Current().empty());
    manager.SetRoutePaused(false);
    EXPECT_EQ(Current(), Ids({{SH, "113001"}, {SH, "113002"}}));
}

} // namespace

} // namespace DVBlockManager_test
