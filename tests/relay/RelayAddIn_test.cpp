// The relay's side of the add-in exchange against addin_probe children: the
// relay's loops run whole (a recording window in place of the real one), two
// probes A and B register once for the program; each case sets how they
// answer. Waits are shortened; every wait is for an event.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "ChannelTestSupport.h"
#include "ClientDBDump.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "CodePage.h"
#include "DVRelay_AICoder.h"
#include "DVRelay_AIMLoop.h"
#include "DVRelay_LoopMessages.h"
#include "DVRelay_MMLoop.h"
#include "InterMessageCodes.h"
#include "LogCapture.h"
#include "RelayRig.h"
#include "RelayTestWindow.h"

namespace RelayAddIn_test {

using RelayRig::LOCK_WAIT_MS;
using RelayRig::SHORT_REPLY_MS;

// Three rows of two columns: a probe that loads it answers "sheet 3 2", and SheetNames shows it as
// 3x2.
std::string smallSheet() { return RelayRig::SmallSheet(); }
// Ten thousand rows of 100 columns, as the answer "sheet 10000 100" tells.
std::string bigSheet() { return RelayRig::BigSheet(); }

// The probes of this file run on the world's channel tag.
class Probe : public RelayRig::AddinProbe
{
public:
    Probe() : RelayRig::AddinProbe("RelayAddIn") {}
};

// The world's tag is set while it starts (the relay opens its channel then),
// and put back after, for the other files of the program.
struct WorldTag : RelayRig::ChannelTagScope
{
    WorldTag() : RelayRig::ChannelTagScope("RelayAddIn") {}
};

// One relay and two registered probes for the whole program.
class World : private WorldTag, public RelayRig::Loops
{
public:
    // The first call builds the world and later calls return the same one. A world whose start
    // failed is kept too, with `up` false, so the cases after it fail in SetUp with `why` instead
    // of starting a second relay.
    static World& Get()
    {
        if (s_world == nullptr)
            s_world = new World();
        return *s_world;
    }
    static World* s_world;

    // Built after the channel tag is set (the base): they inherit it.
    Probe a;
    Probe b;
    // Filled in whether or not the start succeeds; SetUp prints it only when `up` is false.
    std::string why;
    // 0 stands for not registered, and the constructor then asks the probes for no sheets.
    unsigned idA = 0;
    unsigned idB = 0;
    // True only once both probes have ids, the four sheets are loaded and both entries are open in
    // the tree. SetUp and the exit check rely on all of that.
    bool up = false;

    // The add-in loop's own answer (the router's is always true).
    bool AskContent(unsigned id, const std::wstring& workbook, const std::wstring& worksheet)
    {
        // The pair goes with the message and is not given back here. The fixture's TearDown waits
        // until the pool's count is down again, so a pair the receiver kept would fail the case.
        DVRelay_NamePair* names = DVRelay_PairPool().Acquire();
        *names = {workbook, worksheet};
        return relay->AddInLoop().SendMessage(AIMLOOP_CONTENT_GET, static_cast<int>(id), names);
    }
    bool Available(unsigned id)
    {
        // The entries are a reference into the tree, valid between lock and unlock, so the flag is
        // copied out before UnlockTree. An id with no entry and an entry that is not open both
        // give false.
        const ClientDBEntries& entries = tree.LockTree();
        const auto it = entries.find(ClientDBKey{static_cast<int32_t>(id), {}});
        const bool open = it != entries.end() && it->second.open;
        tree.UnlockTree();
        return open;
    }
    std::string SheetNames()
    {
        std::wstring database;
        std::wstring name;
        // The names and the cells belong together, so the whole text is built under the one lock.
        // A filled sheet reads "持仓.dvbook|明细|3x2", an emptied one "||0x0".
        const SheetContent& cells = sheet->LockCells(database, name);
        const std::string out = CodePage::WideToUTF8(database) + "|" + CodePage::WideToUTF8(name) + "|"
                                + std::to_string(cells.rows) + "x" + std::to_string(cells.columns);
        sheet->UnlockCells();
        return out;
    }

private:
    // Bases are built before members, so the order is tag, loops, probe a, probe b. Restore is
    // called on both ways out, and only after the relay has opened its channel under the tag.
    World() : RelayRig::Loops("relay-addin")
    {
        // Set before Start, so the loops never run with the longer waits.
        relay->AddInLoop().TEST_SetTimeouts(RelayRig::RelayTimeouts(), LOCK_WAIT_MS);
        relay->Start();
        if (!relay->SendMessage(MAINLOOP_INITIAL, 0, nullptr)) {
            why = "MAINLOOP_INITIAL failed";
            Restore();
            return;
        }
        // The probes are separate processes, so a sheet is handed to them as the path of a file.
        const std::string small = Write("small.tsv", smallSheet());
        const std::string big = Write("big.tsv", bigSheet());
        idA = a.Register();
        idB = b.Register();
        // The chain stops at the first failure. A ends up with two workbooks, 行情 with two sheets
        // and 大表 with one, and B with 持仓 alone; the expected tree dumps and request lines below
        // depend on exactly this set.
        up = idA != 0 && idB != 0 && a.Ask("sheet 行情.dvbook\tSheet1\t" + small) == "sheet 3 2"
             && a.Ask("sheet 行情.dvbook\t板块\t" + small) == "sheet 3 2"
             && a.Ask("sheet 大表.dvbook\t大表\t" + big) == "sheet 10000 100"
             && b.Ask("sheet 持仓.dvbook\t明细\t" + small) == "sheet 3 2";
        why = "ids " + std::to_string(idA) + " " + std::to_string(idB);
        // A probe knowing its id does not mean that the tree shows it yet, so the world counts as
        // up only when both entries are open. After an earlier failure the wait is skipped.
        up = up && window->WaitFor([this] { return Available(idA) && Available(idB); });
        Restore();
    }
};

// Null until a case of this file runs and again after the exit check, which is how RelayExit tells
// that there is no relay to end.
World* World::s_world = nullptr;

// The program's end is the relay's: every add-in is told, each leaves, the
// loops stop and the window goes.
class RelayExit final : public ::testing::Environment
{
public:
    void TearDown() override
    {
        World* w = World::s_world;
        if (w == nullptr || !w->up)
            return;
        // One add-in never confirms: named once the quit passes are over.
        Probe stubborn;
        // Registered only now, so the cases before never share the relay with an add-in that
        // ignores the quit.
        const unsigned id = stubborn.Register();
        EXPECT_NE(id, 0u);
        EXPECT_EQ(stubborn.Ask("mode ignore-quit"), "mode ignore-quit");
        EXPECT_TRUE(w->window->WaitFor([&] { return w->Available(id); }));
        // Opened just before the exit message, so the count below covers the lines of the exit
        // alone.
        TestSupport::LogCapture log;
        EXPECT_TRUE(w->relay->SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr));
        EXPECT_EQ(w->a.ReadStarting("master-quit"), "master-quit");
        EXPECT_EQ(w->b.ReadStarting("master-quit"), "master-quit");
        EXPECT_EQ(stubborn.ReadStarting("master-quit"), "master-quit");
        // The ids follow the line, one statement.
        const std::vector<TestSupport::LogLine> lines = log.Lines();
        std::string ids;
        int named = 0;
        // The log holds the message and the ids as two entries, so the ids are read from the entry
        // after the match. With id 7 the pair is "AI dose not respond, ID:" and then "7 "; an id
        // of A or B in that text would mean that one of them had not confirmed.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].text != "AI dose not respond, ID:")
                continue;
            ++named;
            ids = i + 1 < lines.size() ? lines[i + 1].text : std::string();
        }
        EXPECT_EQ(named, 1);
        EXPECT_EQ(ids, std::to_string(id) + " ");
        // The loops are ended before the object is deleted, and the pointer is cleared so that a
        // later Get would build a new world.
        w->End();
        delete w;
        World::s_world = nullptr;
    }
};
// Registered during static initialisation, since googletest wants its environments before the
// tests run. The framework owns the object and deletes it; the variable is there to make the call
// happen.
const auto* const g_relayExit = ::testing::AddGlobalTestEnvironment(new RelayExit);

// The cases share one relay and its two probes, so what a case leaves in the tree and the sheet is
// still there for the next. A case that needs a certain sheet therefore fetches it first.
class RelayAddIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(World::Get().up) << World::Get().why;
        // Taken before the case sends anything, as the upper bounds that TearDown waits for.
        m_strings = DVRelay_StringPool().InUse();
        m_pairs = DVRelay_PairPool().InUse();
        // Several cases end with a probe still in a failing mode, so the mode is put back here,
        // where it also happens after a case that stopped at an assertion.
        EXPECT_EQ(World::Get().a.Ask("mode answer"), "mode answer");
        EXPECT_EQ(World::Get().b.Ask("mode answer"), "mode answer");
        World::Get().a.Forget();
        World::Get().b.Forget();
    }
    void TearDown() override
    {
        // Posted payloads may still be on their way: each comes back. One of
        // the test before, still under way at the set-up, may come back too.
        EXPECT_TRUE(World::Get().window->WaitFor(
            [this] { return DVRelay_StringPool().InUse() <= m_strings && DVRelay_PairPool().InUse() <= m_pairs; }));
    }

    // Initialised when the fixture is constructed, so the first case builds the world here, before
    // its SetUp runs.
    World& w = World::Get();

private:
    std::size_t m_strings = 0;
    std::size_t m_pairs = 0;
};

TEST_F(RelayAddIn, AWorkbookChangeBringsTheWorkbooksThenEachOnesSheets)
{
    // "sent" only says that the notice went out. What the relay does with it shows in the "asked"
    // lines that follow.
    ASSERT_EQ(w.a.Ask("notice-workbooks"), "sent");
    EXPECT_EQ(w.a.ReadStarting("asked "), "asked MES_AI_GET_WORKBOOKS \t\t");
    // In sorted order, one exchange after the other.
    EXPECT_EQ(w.a.ReadStarting("asked "), "asked MES_AI_GET_WORKSHEETS 大表.dvbook\t\t");
    EXPECT_EQ(w.a.ReadStarting("asked "), "asked MES_AI_GET_WORKSHEETS 行情.dvbook\t\t");
    const std::string expected = "ID: " + std::to_string(w.idA) + "\n\t大表.dvbook\n\t\t大表\n\t行情.dvbook\n\t\tSheet1\n\t\t板块\n";
    // Polled, because the last answer may not be in the tree yet when the probe reports the
    // request. The match is at the start of the dump, so A's entry has to come first; what follows
    // it is left open.
    EXPECT_TRUE(w.window->WaitFor([&] { return TestSupport::TreeDump(w.tree).rfind(expected, 0) == 0; }))
        << TestSupport::TreeDump(w.tree);
    // One refresh for the workbook list and one for each of the two sheet lists make three. The
    // counter runs on from the world's start, hence at least.
    EXPECT_GE(w.window->Refreshes(DVRelay_WindowOps::VIEW_TREE), 3);

    // A worksheet change asks for that workbook's sheets only.
    ASSERT_EQ(w.a.Ask("notice-worksheets 行情.dvbook"), "sent");
    EXPECT_EQ(w.a.ReadStarting("asked "), "asked MES_AI_GET_WORKSHEETS 行情.dvbook\t\t");
}

TEST_F(RelayAddIn, ContentIsFetchedWholeAsTheRelayAndAContentChangeReachesTheWindow)
{
    // Pointers to members keep an id and its probe together in one row, so that the request is
    // looked for at the add-in that was asked.
    const struct {
        unsigned World::*id;
        Probe World::*probe;
        const wchar_t* workbook;
        const wchar_t* worksheet;
        std::string tsv;
    } cases[] = {
        {&World::idA, &World::a, L"行情.dvbook", L"Sheet1", smallSheet()},
        {&World::idB, &World::b, L"持仓.dvbook", L"明细", smallSheet()},
        {&World::idA, &World::a, L"大表.dvbook", L"大表", bigSheet()},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(w.AskContent(w.*c.id, c.workbook, c.worksheet));
        EXPECT_EQ((w.*c.probe).ReadStarting("asked "), "asked MES_AI_GET_CONTENT " + CodePage::WideToUTF8(c.workbook)
                                                          + "\t" + CodePage::WideToUTF8(c.worksheet) + "\tTRANSMIT_MASTER");
        // Compared inside EXPECT_TRUE, so a mismatch prints the workbook's name and not two texts
        // of 10000 rows.
        EXPECT_TRUE(TestSupport::SheetDump(*w.sheet) == c.tsv) << CodePage::WideToUTF8(c.workbook);
    }
    ASSERT_EQ(w.a.Ask("notice-content 行情.dvbook\tSheet1"), "sent");
    ASSERT_TRUE(w.window->WaitFor([&] { return !w.window->Notices().empty(); }));
    const RelayTest::ContentNotice notice = w.window->Notices().back();
    EXPECT_EQ(notice.id, w.idA);
    EXPECT_EQ(notice.workbook, L"行情.dvbook");
    EXPECT_EQ(notice.worksheet, L"Sheet1");
}

TEST_F(RelayAddIn, AHostileOrFailedAnswerIsRefusedLeavesTheSheetEmptyAndFreesTheChannel)
{
    const struct {
        const char* mode;
        const char* logged;
    } cases[] = {
        {"rows-over", "Bad MES_AI_CONTENT from ID("},
        {"columns-over", "Bad MES_AI_CONTENT from ID("},
        {"offsets-over", "Bad MES_AI_CONTENT from ID("},
        {"no-nul", "Bad MES_AI_CONTENT from ID("},
        {"cells-swapped", "MES_AI_CONTENT cells out of order: cell (0, 0) at "},
        {"cells-shared", "MES_AI_CONTENT cells out of order: cell (0, 1) at 0, "},
        {"value1", "MES_AI_CONTENT from ID("},
    };
    for (const auto& c : cases) {
        // Without this fetch the "||0x0" below would prove nothing, as the sheet could have been
        // empty already.
        ASSERT_TRUE(w.AskContent(w.idA, L"行情.dvbook", L"Sheet1")) << c.mode;  // a good sheet first
        TestSupport::LogCapture log;
        ASSERT_EQ(w.a.Ask(std::string("mode ") + c.mode), std::string("mode ") + c.mode);
        EXPECT_FALSE(w.AskContent(w.idA, L"行情.dvbook", L"Sheet1")) << c.mode;
        EXPECT_EQ(w.SheetNames(), "||0x0") << c.mode;
        // The expected prefix ties the refusal to its own check: the swapped cells are caught at
        // cell (0, 0), the shared ones at cell (0, 1).
        EXPECT_FALSE(log.Starting(c.logged).empty()) << c.mode;
        // The lock went back: the other add-in is served at once.
        EXPECT_TRUE(w.AskContent(w.idB, L"持仓.dvbook", L"明细")) << c.mode;
        EXPECT_TRUE(log.Starting("Lock shared memory timeout").empty()) << c.mode;
        // The next round starts with a fetch from A that must succeed, so the failing mode may not
        // last beyond this one.
        ASSERT_EQ(w.a.Ask("mode answer"), "mode answer");
    }
}

TEST_F(RelayAddIn, ANameListedTwiceIsStoredOnceAndAnEmptyListEmptiesTheEntry)
{
    // B has one workbook with one sheet, so a name stored twice would add a line and break the
    // exact entry looked for below.
    ASSERT_EQ(w.b.Ask("mode dup-names"), "mode dup-names");
    ASSERT_EQ(w.b.Ask("notice-workbooks"), "sent");
    EXPECT_EQ(w.b.ReadStarting("asked "), "asked MES_AI_GET_WORKBOOKS \t\t");
    EXPECT_EQ(w.b.ReadStarting("asked "), "asked MES_AI_GET_WORKSHEETS 持仓.dvbook\t\t");
    const std::string entry = "ID: " + std::to_string(w.idB) + "\n\t持仓.dvbook\n\t\t明细\n";
    EXPECT_TRUE(w.window->WaitFor([&] { return TestSupport::TreeDump(w.tree).find(entry) != std::string::npos; }))
        << TestSupport::TreeDump(w.tree);

    // An add-in with no workbook open: its entry, empty; no sheets asked.
    Probe empty;
    const unsigned id = empty.Register();
    ASSERT_NE(id, 0u);
    // Read before the notice goes out, so that the wait below can see a refresh that came after
    // it.
    const int refreshes = w.window->Refreshes(DVRelay_WindowOps::VIEW_TREE);
    ASSERT_EQ(empty.Ask("notice-workbooks"), "sent");
    EXPECT_EQ(empty.ReadStarting("answered "), "answered MES_AI_WORKBOOKS");
    const std::string alone = "ID: " + std::to_string(id) + "\n";
    EXPECT_TRUE(w.window->WaitFor([&] {
        return w.window->Refreshes(DVRelay_WindowOps::VIEW_TREE) > refreshes
               && TestSupport::TreeDump(w.tree).find(alone) != std::string::npos;
    }));
    const std::string dump = TestSupport::TreeDump(w.tree);
    // The entry is empty if its line is followed by the end of the dump or by the next "ID: "; a
    // workbook line would start with a tab instead.
    const auto at = dump.find(alone);
    EXPECT_TRUE(at + alone.size() == dump.size() || dump.compare(at + alone.size(), 4, "ID: ") == 0) << dump;
    // The next thing it is asked is what the test asks, not a sheet list.
    ASSERT_EQ(empty.Ask("mode value1"), "mode value1");
    EXPECT_FALSE(w.AskContent(id, L"无.dvbook", L"无"));
    EXPECT_EQ(empty.ReadStarting("asked "), "asked MES_AI_GET_CONTENT 无.dvbook\t无\tTRANSMIT_MASTER");
}

TEST_F(RelayAddIn, AListAnswerWithValueOneChangesNothing)
{
    ASSERT_EQ(w.a.Ask("mode value1"), "mode value1");
    const std::string before = TestSupport::TreeDump(w.tree);
    TestSupport::LogCapture log;
    ASSERT_EQ(w.a.Ask("notice-workbooks"), "sent");
    ASSERT_EQ(w.a.ReadStarting("answered "), "answered MES_AI_WORKBOOKS");
    // The log line shows that the relay has handled the answer; comparing the trees before it
    // would pass too early.
    ASSERT_TRUE(w.window->WaitFor([&] { return !log.Starting("MES_AI_WORKBOOKS from ID(").empty(); }));
    EXPECT_EQ(TestSupport::TreeDump(w.tree), before);
}

TEST_F(RelayAddIn, ContentUnderOtherNamesReplacesTheSheetUnderItsOwnNamesButFails)
{
    ASSERT_EQ(w.a.Ask("mode other-names"), "mode other-names");
    // The answer is well formed and is stored, but the caller asked for another sheet, so the call
    // must not report success.
    EXPECT_FALSE(w.AskContent(w.idA, L"行情.dvbook", L"Sheet1"));
    EXPECT_EQ(w.SheetNames(), "其他.dvbook|其他|3x2");
}

TEST_F(RelayAddIn, ASilentAddInFailsAfterTheReplyWaitAndLosesTheLockAfterTheLockWait)
{
    TestSupport::LogCapture log;
    ASSERT_EQ(w.a.Ask("mode silent"), "mode silent");
    {
        // The short wait ends with this block, so the exchange with B below runs with the usual
        // one.
        const RelayRig::ShortReplyWait shortWait(w.relay->AddInLoop().Master());
        EXPECT_FALSE(w.AskContent(w.idA, L"行情.dvbook", L"Sheet1"));
    }
    EXPECT_FALSE(log.Starting("No content answer from ID(" + std::to_string(w.idA) + ") in time").empty());
    // The next exchange, with the other add-in, takes the lock back first.
    EXPECT_TRUE(w.AskContent(w.idB, L"持仓.dvbook", L"明细"));
    // The lock is still A's when B is asked, so the message carries A's id although the call was
    // for B.
    EXPECT_FALSE(log.Starting("Lock shared memory timeout when ask work book ID " + std::to_string(w.idA)).empty());
    EXPECT_EQ(w.SheetNames(), "持仓.dvbook|明细|3x2");
}

TEST_F(RelayAddIn, ALateAnswerIsDroppedAndGivesTheLockBack)
{
    TestSupport::LogCapture log;
    ASSERT_TRUE(w.AskContent(w.idB, L"持仓.dvbook", L"明细"));
    // The delay ends 300 ms after the short reply wait, so the answer surely comes once the caller
    // has given up.
    ASSERT_EQ(w.a.Ask("mode late\t" + std::to_string(SHORT_REPLY_MS + 300)), "mode late");
    {
        const RelayRig::ShortReplyWait shortWait(w.relay->AddInLoop().Master());
        EXPECT_FALSE(w.AskContent(w.idA, L"行情.dvbook", L"Sheet1"));
    }
    ASSERT_EQ(w.a.ReadStarting("answered "), "answered MES_AI_CONTENT");
    // "answered" is the probe's side only; the relay's line tells that the answer has been taken
    // and dropped, and only then is the unchanged sheet worth checking.
    ASSERT_TRUE(w.window->WaitFor([&] { return !log.Starting("MES_AI_CONTENT from ID(" + std::to_string(w.idA)
                                                             + ") after the reply wait, dropped").empty(); }));
    EXPECT_EQ(w.SheetNames(), "持仓.dvbook|明细|3x2");
    EXPECT_TRUE(w.AskContent(w.idB, L"持仓.dvbook", L"明细"));
    // Here the late answer itself returned the lock, unlike the silent add-in, whose lock had to
    // run into its timeout.
    EXPECT_TRUE(log.Starting("Lock shared memory timeout").empty());
}

TEST_F(RelayAddIn, AWakeUpLeftByAnEarlierExchangeDoesNotEndTheNextOne)
{
    ASSERT_EQ(w.a.Ask("mode hold"), "mode hold");
    // -1 means that the call has not returned, 0 that it failed and 1 that it succeeded.
    std::atomic<int> result{-1};
    // AskContent returns only when its exchange is over, so it needs its own thread while the case
    // sends the wake-up and releases the answer.
    std::thread asking([&] { result = w.AskContent(w.idA, L"行情.dvbook", L"Sheet1") ? 1 : 0; });
    // Asked, so the reply flag is armed: the wake-up an earlier exchange's
    // late end gives lands now, before this exchange's own answer.
    EXPECT_EQ(w.a.ReadStarting("asked "), "asked MES_AI_GET_CONTENT 行情.dvbook\tSheet1\tTRANSMIT_MASTER");
    w.relay->AddInLoop().Master().NotifyReply();
    // The probe holds its answer until now, so a call that took the wake-up for its reply would
    // have had no content and returned 0.
    EXPECT_EQ(w.a.Ask("release"), "released");
    asking.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(TestSupport::SheetDump(*w.sheet), smallSheet());
    ASSERT_EQ(w.a.Ask("mode answer"), "mode answer");
}

// The lock of an exchange that never got its answer is taken back and the
// next one opened; the late answer then ends only its own.
TEST(RelayAddInExchange, AnAnswerTakenBeforeTheLockWasTakenBackEndsOnlyItsOwnExchange)
{
    // The exchange is driven directly, with no relay or probe, because the order of Take, CloseFor
    // and Close has to be exact.
    DVRelay_AIExchange exchange;
    const uint64_t first = exchange.Open(1, MES_AI_CONTENT, L"行情.dvbook", L"Sheet1");
    // Stands for the end of the reply wait: Take still accepts the answer after it, but reports it
    // as late.
    exchange.StopAccepting();
    bool late = false;
    uint64_t taken = 0;
    ASSERT_TRUE(exchange.Take(1, MES_AI_CONTENT, late, taken));
    EXPECT_TRUE(late);
    EXPECT_EQ(taken, first);
    ASSERT_TRUE(exchange.CloseFor(1));
    const uint64_t second = exchange.Open(2, MES_AI_CONTENT, L"持仓.dvbook", L"明细");
    // `taken` still holds the first exchange's number while the second one is open. Closing by
    // number leaves the second at None; closing whatever is open would have failed it.
    exchange.Close(taken, DVRelay_AIExchange::Outcome::Failed);
    EXPECT_EQ(exchange.OutcomeOf(second), DVRelay_AIExchange::Outcome::None);
    EXPECT_EQ(exchange.OutcomeOf(first), DVRelay_AIExchange::Outcome::Failed);
    ASSERT_TRUE(exchange.Take(2, MES_AI_CONTENT, late, taken));
    EXPECT_FALSE(late);
    EXPECT_EQ(taken, second);
    exchange.Close(taken, DVRelay_AIExchange::Outcome::Answered);
    EXPECT_EQ(exchange.OutcomeOf(second), DVRelay_AIExchange::Outcome::Answered);
    // Both exchanges are closed, so the wait finds nothing to wait for and returns 0, which is
    // neither add-in's id.
    EXPECT_EQ(exchange.WaitFree(LOCK_WAIT_MS), 0u);
}

TEST_F(RelayAddIn, NamesUpToTheFieldAreSentLongerOnesRefused)
{
    // With this mode the list answer changes nothing, so the invented workbook name does not get
    // into the tree.
    ASSERT_EQ(w.a.Ask("mode value1"), "mode value1");
    // 256 characters is the longest name that is sent, and 257 the shortest that is refused.
    const std::wstring full(256, L'簿');
    const std::wstring over(257, L'簿');
    TestSupport::LogCapture log;
    std::wstring* name = DVRelay_StringPool().Acquire();
    *name = full;
    w.relay->AddInLoop().SendMessage(AIMLOOP_WORKSHEET_GET, static_cast<int>(w.idA), name);
    EXPECT_EQ(w.a.ReadStarting("asked "), "asked MES_AI_GET_WORKSHEETS " + CodePage::WideToUTF8(full) + "\t\t");
    name = DVRelay_StringPool().Acquire();
    *name = over;
    // SendMessage comes back after the loop has handled the message, so the log can be checked
    // without a wait.
    w.relay->AddInLoop().SendMessage(AIMLOOP_WORKSHEET_GET, static_cast<int>(w.idA), name);
    EXPECT_FALSE(log.Starting("Input workbook name too long!").empty());
    EXPECT_FALSE(w.AskContent(w.idA, L"行情.dvbook", over));
    EXPECT_FALSE(log.Starting("Input workbook name or worksheet name too long!").empty());
    // Nothing went out for either: the next request is the next thing asked.
    EXPECT_FALSE(w.AskContent(w.idA, full, L"Sheet1"));
    EXPECT_EQ(w.a.ReadStarting("asked "), "asked MES_AI_GET_CONTENT " + CodePage::WideToUTF8(full) + "\tSheet1\tTRANSMIT_MASTER");
}

TEST_F(RelayAddIn, AnUnknownAddInIsRefusedAtOnce)
{
    TestSupport::LogCapture log;
    EXPECT_FALSE(w.AskContent(9999, L"行情.dvbook", L"Sheet1"));
    EXPECT_FALSE(log.Starting("Lock inter sema failed for ID(9999)!").empty());
    // The refusal comes before a request is made, so the reply wait is never entered.
    EXPECT_TRUE(log.Starting("No content answer").empty());
}

TEST_F(RelayAddIn, AnAddInKilledWhileWritingEndsItsExchangeAtOnceAndCostsTheOthersNothing)
{
    ASSERT_TRUE(w.AskContent(w.idB, L"持仓.dvbook", L"明细"));
    // Even rounds kill a probe that has stopped in the middle of writing; odd rounds let the probe
    // die by itself while writing. Each round uses a new probe, since the old process is gone.
    for (int round = 0; round < 20; ++round) {
        Probe victim;
        const unsigned id = victim.Register();
        ASSERT_NE(id, 0u);
        ASSERT_EQ(victim.Ask("sheet 大表.dvbook\t大表\t" + (w.folder / "big.tsv").string()), "sheet 10000 100");
        ASSERT_EQ(victim.Ask(round % 2 == 0 ? "mode stall-writing" : "mode die-writing"),
                  round % 2 == 0 ? "mode stall-writing" : "mode die-writing");
        ASSERT_TRUE(w.window->WaitFor([&] { return w.Available(id); }));
        TestSupport::LogCapture log;
        std::atomic<int> result{-1};
        std::thread asking([&] { result = w.AskContent(id, L"大表.dvbook", L"大表") ? 1 : 0; });
        if (round % 2 == 0) {
            // The kill waits for this line, so it hits the child during the write and not before
            // it.
            ASSERT_EQ(victim.ReadStarting("writing"), "writing");
            victim.Child().Kill();
        }
        asking.join();
        EXPECT_EQ(result.load(), 0) << round;
        // Woken by the death, not by the end of the reply wait.
        EXPECT_TRUE(log.Starting("No content answer").empty()) << round;
        // The sheet of before stays (the form service empties it before it asks).
        EXPECT_EQ(w.SheetNames(), "持仓.dvbook|明细|3x2") << round;
        EXPECT_TRUE(w.window->WaitFor([&] { return !w.Available(id); })) << round;
        // Shows that the dead add-in no longer holds the lock, and puts B's sheet in place for the
        // next round's comparison.
        ASSERT_TRUE(w.AskContent(w.idB, L"持仓.dvbook", L"明细")) << round;
        EXPECT_EQ(TestSupport::SheetDump(*w.sheet), smallSheet()) << round;
    }
}

TEST_F(RelayAddIn, AnAddInThatComesBackKeepsItsIdAndItsLists)
{
    ASSERT_EQ(w.b.Ask("notice-workbooks"), "sent");
    ASSERT_TRUE(w.window->WaitFor([&] { return TestSupport::TreeDump(w.tree).find("\t\t明细\n") != std::string::npos; }));
    // The dump has the same text for an open and a closed entry, so it can be compared across the
    // absence; Available is what tells the two apart.
    const std::string tree = TestSupport::TreeDump(w.tree);
    ASSERT_EQ(w.b.Ask("unregister"), "sent");
    ASSERT_TRUE(w.window->WaitFor([&] { return !w.Available(w.idB); }));
    EXPECT_EQ(TestSupport::TreeDump(w.tree), tree);  // kept, marked unavailable
    // The same process registers again and must get its old id, not a new one beside a stale
    // entry.
    EXPECT_EQ(w.b.Register(), w.idB);
    ASSERT_TRUE(w.window->WaitFor([&] { return w.Available(w.idB); }));
    EXPECT_EQ(TestSupport::TreeDump(w.tree), tree);
    EXPECT_TRUE(w.AskContent(w.idB, L"持仓.dvbook", L"明细"));
}

TEST_F(RelayAddIn, ADoubleClickFetchesOnTheGuiLoopThenShowsTheSheet)
{
    // The counters run for the whole program, so the case compares with their values at its start.
    const int shown = w.window->Refreshes(DVRelay_WindowOps::VIEW_SHOW_SHEET);
    const int refilled = w.window->Refreshes(DVRelay_WindowOps::VIEW_SHEET);
    DVRelay_NamePair* names = DVRelay_PairPool().Acquire();
    *names = {L"行情.dvbook", L"Sheet1"};
    // Posted, not sent: the call does not wait for the fetch, so the case waits for the show
    // request. The sheet's refresh must already be counted by then, which fixes the order of fill
    // first and show second.
    w.relay->PostMessage(GUIMLOOP_SHOW_SHEET, static_cast<int>(w.idA), names);
    ASSERT_TRUE(w.window->WaitFor([&] { return w.window->Refreshes(DVRelay_WindowOps::VIEW_SHOW_SHEET) == shown + 1; }));
    EXPECT_EQ(w.window->Refreshes(DVRelay_WindowOps::VIEW_SHEET), refilled + 1);
    EXPECT_EQ(w.SheetNames(), "行情.dvbook|Sheet1|3x2");

    // An add-in that is not there: the sheet stays, the tab is still shown.
    names = DVRelay_PairPool().Acquire();
    *names = {L"持仓.dvbook", L"明细"};
    w.relay->PostMessage(GUIMLOOP_SHOW_SHEET, 9999, names);
    ASSERT_TRUE(w.window->WaitFor([&] { return w.window->Refreshes(DVRelay_WindowOps::VIEW_SHOW_SHEET) == shown + 2; }));
    EXPECT_EQ(w.SheetNames(), "行情.dvbook|Sheet1|3x2");
}

TEST_F(RelayAddIn, ASecondRelayOnTheChannelFailsToStart)
{
    // The world put the tag back after its own start, so it is set again here for the second relay
    // to meet the first on the same channel.
    const RelayRig::ChannelTagScope tag("RelayAddIn");
    TestSupport::LogCapture log;
    ClientDBTree tree(0);
    auto sheet = std::make_unique<ClientDBSheet>();
    // Declared before the relay, as are the tree and the sheet, so that they outlive it.
    bool deleted = false;
    DVRelay_MMLoop second(&tree, sheet.get(), new RelayTest::RecordingWindow(&deleted));
    second.Start();
    EXPECT_FALSE(second.SendMessage(MAINLOOP_INITIAL, 0, nullptr));
    EXPECT_FALSE(log.Starting("Create shared memory failed!").empty());
    // A relay whose start failed must still go through its exit, and the window it was given is
    // gone by the time this call returns.
    EXPECT_TRUE(second.SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr));
    EXPECT_TRUE(deleted);
    second.Stop();
    // The first one still serves.
    EXPECT_TRUE(w.AskContent(w.idB, L"持仓.dvbook", L"明细"));
}

} // namespace RelayAddIn_test
