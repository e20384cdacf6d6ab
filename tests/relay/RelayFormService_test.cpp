// The relay's form service end to end: the relay's loops whole (a recording
// window in place of the real one), addin_probe children as the add-ins,
// and the terminal's own client loop or a raw TCP client on the service's
// port. The probes start once for the program, on a channel tag of this
// file's own; each case sets how they answer. Waits are shortened; every
// wait is for an event.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChannelTestSupport.h"
#include "ClientDBDump.h"
#include "ClientDBReplies.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVClientDBMLoop.h"
#include "DVRelay_ADAt.h"
#include "DVRelay_ADMLoop.h"
#include "DVRelay_AIMLoop.h"
#include "DVRelay_LoopMessages.h"
#include "DVRelay_MMLoop.h"
#include "LogCapture.h"
#include "RawFormClient.h"
#include "RelayRig.h"
#include "RelayTestWindow.h"
#include "TestSupport.h"

namespace RelayFormService_test {

namespace {

using namespace RawFormClient;
using RelayRig::LOCK_WAIT_MS;
using RelayRig::SHORT_REPLY_MS;

std::string smallSheet() { return RelayRig::SmallSheet(); }
// Add-in B's sheet: another shape, so an answer of A's in its place shows.
std::string heldSheet() { return "代码\t数量\t成本\n600036\t100\t35.2\n"; }
std::string bigSheet() { return RelayRig::BigSheet(); }

// The probes of this file run on its own channel tag.
class Probe : public RelayRig::AddinProbe
{
public:
    Probe() : RelayRig::AddinProbe("RelayForms") {}
};

// The world's tag is set while the relay starts (it opens its channel then)
// and put back after: another file's relay in the program may be using it.
class World : private RelayRig::ChannelTagScope, public RelayRig::Loops
{
public:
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
    std::string why;
    bool up = false;

    // The terminal's client of the service, fetching one sheet.
    std::string FetchAsTheTerminal(const std::wstring& workbook, const std::wstring& worksheet)
    {
        ClientDBTree clientTree(1);
        const auto clientSheet = std::make_unique<ClientDBSheet>();
        DVClientDBMLoop client(&clientTree, clientSheet.get(), nullptr);
        client.TEST_SetServicePort(port);
        if (!client.ContentRequest("127.0.0.1", workbook, worksheet))
            return "failed";
        return TestSupport::SheetDump(*clientSheet);
    }

private:
    World() : RelayRig::ChannelTagScope("RelayForms"), RelayRig::Loops("relay-forms")
    {
        relay->AddInLoop().TEST_SetTimeouts(RelayRig::RelayTimeouts(), LOCK_WAIT_MS);
        DVRelay_ADAt& service = relay->FormServiceLoop().TEST_Service();
        service.TEST_SetAccess({});
        service.TEST_SetTimeouts({3000});
        relay->Start();
        const bool initial = relay->SendMessage(MAINLOOP_INITIAL, 0, nullptr);
        Restore();
        if (!initial) {
            why = "MAINLOOP_INITIAL failed";
            return;
        }
        const std::string small = Write("small.tsv", smallSheet());
        const std::string held = Write("held.tsv", heldSheet());
        const std::string big = Write("big.tsv", bigSheet());
        const unsigned idA = a.Register();
        const unsigned idB = b.Register();
        why = "ids " + std::to_string(idA) + " " + std::to_string(idB);
        up = idA != 0 && idB != 0 && a.Ask("sheet 行情.dvbook\tSheet1\t" + small) == "sheet 3 2"
             && a.Ask("sheet 大表.dvbook\t大表\t" + big) == "sheet 10000 100"
             && b.Ask("sheet 持仓.dvbook\t明细\t" + held) == "sheet 2 3"
             && a.Ask("notice-workbooks") == "sent" && b.Ask("notice-workbooks") == "sent";
        const std::string expected = "\t大表.dvbook\n\t\t大表\n\t行情.dvbook\n\t\tSheet1\n";
        up = up && window->WaitFor([&] {
            const std::string dump = TestSupport::TreeDump(tree);
            return dump.find(expected) != std::string::npos && dump.find("\t\t明细\n") != std::string::npos;
        });
    }
};

World* World::s_world = nullptr;

class FormServiceExit final : public ::testing::Environment
{
public:
    void TearDown() override
    {
        World* w = World::s_world;
        if (w == nullptr)
            return;
        if (w->up) {
            EXPECT_TRUE(w->relay->SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr));
        }
        w->End();
        delete w;
        World::s_world = nullptr;
    }
};
const auto* const g_formServiceExit = ::testing::AddGlobalTestEnvironment(new FormServiceExit);

// One connection with the pieces sent; what came back until the service closed.
std::string exchange(int port, const std::vector<std::string>& pieces)
{
    RawClient client(port);
    EXPECT_TRUE(client.Connected());
    for (const std::string& piece : pieces)
        client.Send(piece);
    return client.ReadAll();
}

class RelayFormService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(World::Get().up) << World::Get().why;
        // The lists asked for at start-up settle first.
        ASSERT_TRUE(w.window->WaitFor(poolsIdle));
        EXPECT_EQ(w.a.Ask("mode answer"), "mode answer");
        EXPECT_EQ(w.b.Ask("mode answer"), "mode answer");
    }
    void TearDown() override
    {
        // Posted payloads may still be on their way: each comes back.
        EXPECT_TRUE(w.window->WaitFor(poolsIdle));
    }
    static bool poolsIdle() { return DVRelay_StringPool().InUse() == 0 && DVRelay_PairPool().InUse() == 0; }

    World& w = World::Get();
};

} // namespace

TEST_F(RelayFormService, TreeAndSheetsAsTheTerminalFetchesThem)
{
    ClientDBTree clientTree(1);
    const auto clientSheet = std::make_unique<ClientDBSheet>();
    DVClientDBMLoop client(&clientTree, clientSheet.get(), nullptr);
    client.TEST_SetServicePort(w.port);
    ASSERT_TRUE(client.TreeRequest("127.0.0.1"));
    EXPECT_EQ(TestSupport::TreeDump(clientTree),
              "IP: 127.0.0.1\n\t大表.dvbook\n\t\t大表\n\t持仓.dvbook\n\t\t明细\n\t行情.dvbook\n\t\tSheet1\n");
    struct Row
    {
        const wchar_t* workbook;
        const wchar_t* worksheet;
        std::string tsv;
    };
    const Row rows[] = {
        {L"行情.dvbook", L"Sheet1", smallSheet()},
        {L"持仓.dvbook", L"明细", heldSheet()},
        {L"大表.dvbook", L"大表", bigSheet()},
    };
    for (const Row& row : rows)
        EXPECT_TRUE(w.FetchAsTheTerminal(row.workbook, row.worksheet) == row.tsv)
            << CodePage::WideToUTF8(row.workbook);
}

TEST_F(RelayFormService, FailedFetchesGetTheEmptyReplyAndCostTheOtherAddInNothing)
{
    const std::string request = contentRequest(L"行情.dvbook", L"Sheet1");
    struct Row
    {
        std::string mode;
    };
    const Row rows[] = {
        {"silent"},
        {"late\t" + std::to_string(SHORT_REPLY_MS + 300)},
        {"other-names"},
        {"value1"},
        {"rows-over"},
        {"no-nul"},
        {"cells-swapped"},
    };
    for (const Row& row : rows) {
        // A good fetch of the same sheet first: it must not stand in for the failed one.
        ASSERT_EQ(w.FetchAsTheTerminal(L"行情.dvbook", L"Sheet1"), smallSheet()) << row.mode;
        ASSERT_EQ(w.a.Ask("mode " + row.mode), "mode " + row.mode.substr(0, row.mode.find('\t')));
        {
            const RelayRig::ShortReplyWait shortWait(w.relay->AddInLoop().Master());
            EXPECT_EQ(exchange(w.port, {request}), EMPTY_REPLY) << row.mode;
        }
        // The other add-in is served next, once the silent one's lock is back.
        EXPECT_EQ(w.FetchAsTheTerminal(L"持仓.dvbook", L"明细"), heldSheet()) << row.mode;
        ASSERT_EQ(w.a.Ask("mode answer"), "mode answer");
        // A late answer arriving now is dropped: the next fetch is its own.
        EXPECT_EQ(w.FetchAsTheTerminal(L"行情.dvbook", L"Sheet1"), smallSheet()) << row.mode;
    }
}

TEST_F(RelayFormService, RequestInThreeSegmentsAndUnknownWorkbook)
{
    const std::string request = contentRequest(L"持仓.dvbook", L"明细");
    const std::string reply = exchange(w.port, {request.substr(0, 3), request.substr(3, 17), request.substr(20)});
    ClientDBReplies::ContentHead head;
    std::string error;
    ASSERT_TRUE(ClientDBReplies::ParseContentHead(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), head,
                                                  error))
        << error;
    EXPECT_EQ(head.total, reply.size());
    EXPECT_EQ(head.database, L"持仓.dvbook");
    EXPECT_EQ(head.rows, 2);
    EXPECT_EQ(head.columns, 3);
    EXPECT_EQ(exchange(w.port, {contentRequest(L"无此.dvbook", L"明细")}), EMPTY_REPLY);
}

TEST_F(RelayFormService, TreeOverOneBlockIsCutAfterTheLastWholeWorkbook)
{
    // A third add-in with 200 workbooks of 100-character names: 212 bytes
    // each, far past the block.
    Probe c;
    ASSERT_EQ(c.Ask("register").rfind("id ", 0), 0u);
    for (int i = 0; i < 200; ++i) {
        std::string name = std::to_string(1000 + i);
        name += std::string(100 - name.size(), 'w');
        ASSERT_EQ(c.Ask("book " + name), "book");
    }
    ASSERT_EQ(c.Ask("notice-workbooks"), "sent");
    ASSERT_TRUE(w.window->WaitFor([&] { return TestSupport::TreeDump(w.tree).find("1199") != std::string::npos; }));
    const std::string reply = exchange(w.port, {ClientDBReplies::TreeRequest()});
    ASSERT_GE(reply.size(), ClientDBReplies::TREE_HEADER);
    EXPECT_LE(reply.size(), ClientDBReplies::BLOCK_SIZE);
    ClientDBDatabases databases;
    std::string error;
    ASSERT_TRUE(ClientDBReplies::ParseTree(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), databases,
                                           error))
        << error;
    // The first two add-ins whole, then as many of the third's as fit.
    EXPECT_EQ(databases.count(L"行情.dvbook"), 1u);
    EXPECT_EQ(databases.count(L"持仓.dvbook"), 1u);
    const std::size_t kept = databases.size() - 3;
    EXPECT_GT(kept, 100u);
    EXPECT_LT(kept, 200u);
    EXPECT_GT(reply.size() + 212, FormServiceWire::TREE_PAYLOAD_LIMIT + ClientDBReplies::TREE_HEADER);
    // Gone from the answers once it leaves, kept in the tree.
    ASSERT_EQ(c.Ask("unregister"), "sent");
    ASSERT_TRUE(w.window->WaitFor([&] {
        const std::string tree = exchange(w.port, {ClientDBReplies::TreeRequest()});
        return tree.size() < 400;
    }));
}

TEST_F(RelayFormService, AnAddInKilledWhileWritingGivesTheEmptyReplyAndTheNextIsServed)
{
    // Twenty add-ins in turn, each killed while it writes its 10,000 x 100
    // answer (by itself, or from here once it has begun).
    for (int round = 0; round < 20; ++round) {
        Probe victim;
        const std::string registered = victim.Ask("register");
        ASSERT_EQ(registered.rfind("id ", 0), 0u) << round << ": " << registered;
        ASSERT_EQ(victim.Ask("sheet 临时.dvbook\t大表\t" + (w.folder / "big.tsv").string()), "sheet 10000 100");
        ASSERT_EQ(victim.Ask("notice-workbooks"), "sent");
        ASSERT_TRUE(w.window->WaitFor([&] {
            return exchange(w.port, {ClientDBReplies::TreeRequest()}).find(text16(L"临时.dvbook")) != std::string::npos;
        })) << round;
        const bool fromHere = round % 2 == 0;
        const std::string mode = fromHere ? "mode stall-writing" : "mode die-writing";
        const std::string death = "Client process " + std::to_string(victim.Child().Pid()) + " has ended";
        ASSERT_EQ(victim.Ask(mode), mode);
        TestSupport::LogCapture log;
        RawClient client(w.port);
        ASSERT_TRUE(client.Connected());
        client.Send(contentRequest(L"临时.dvbook", L"大表"));
        if (fromHere) {
            ASSERT_EQ(victim.ReadStarting("writing"), "writing") << round;
            victim.Child().Kill();
        }
        // Ended by the death, not by the reply wait; never another sheet.
        EXPECT_EQ(client.ReadAll(), EMPTY_REPLY) << round;
        EXPECT_TRUE(log.Starting("No content answer").empty()) << round;
        // Gone from the tree's reply; the other add-in served next; the death told once.
        EXPECT_TRUE(w.window->WaitFor([&] {
            return exchange(w.port, {ClientDBReplies::TreeRequest()}).find(text16(L"临时.dvbook")) == std::string::npos;
        })) << round;
        EXPECT_EQ(w.FetchAsTheTerminal(L"持仓.dvbook", L"明细"), heldSheet()) << round;
        EXPECT_EQ(log.Starting(death).size(), 1u) << round;
    }
    // A client that goes after k bytes of a large reply leaves the next one served.
    {
        RawClient client(w.port);
        ASSERT_TRUE(client.Connected());
        client.Send(contentRequest(L"大表.dvbook", L"大表"));
        EXPECT_EQ(client.ReadAll(5000).size(), 5000u);
    }
    EXPECT_EQ(w.FetchAsTheTerminal(L"行情.dvbook", L"Sheet1"), smallSheet());
}

TEST_F(RelayFormService, TwoClientsAtOnceEachGetTheirOwnSheet)
{
    // One client alternates between A's and B's sheets while another keeps
    // fetching B's, for DV_STRESS_SECONDS (5 unless set): every answer is the
    // sheet asked for, never the other one, never empty.
    const char* given = std::getenv("DV_STRESS_SECONDS");
    const int seconds = given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : 5;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Nobody reads the probes' request lines meanwhile: a full pipe would stall them.
    ASSERT_EQ(w.a.Ask("events off"), "events off");
    ASSERT_EQ(w.b.Ask("events off"), "events off");
    std::atomic<int> wrong{0};
    std::atomic<int> served{0};
    std::thread synchronising([&] {
        while (std::chrono::steady_clock::now() < end) {
            if (w.FetchAsTheTerminal(L"持仓.dvbook", L"明细") != heldSheet())
                ++wrong;
            ++served;
        }
    });
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        const bool a = i % 2 == 0;
        if (w.FetchAsTheTerminal(a ? L"行情.dvbook" : L"持仓.dvbook", a ? L"Sheet1" : L"明细")
            != (a ? smallSheet() : heldSheet()))
            ++wrong;
        ++served;
    }
    synchronising.join();
    EXPECT_EQ(w.a.Ask("events on"), "events on");
    EXPECT_EQ(w.b.Ask("events on"), "events on");
    EXPECT_EQ(wrong.load(), 0) << "of " << served.load();
    EXPECT_GT(served.load(), 2);
}

} // namespace RelayFormService_test
