/*
 * Checks a message loop in two ways: a table pins which route a message code gets, and a fixture
 * runs a real loop over an application, a database tree and a sheet store. Registration is posted
 * as a message, and its outcome comes back through a link-result signal that the fixture records
 * under a mutex and the tests poll. One test has no relay to find; the other drives a relay probe
 * by text lines and reads back what it saw, in order.
 */
#include "DVSheet_MMLoop.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "CodePage.h"
#include "DVSheet_TransmitMLoop.h"
#include "EPIFProbeChild.h"
#include "MessageCodes.h"
#include "SheetModel.h"

namespace DVSheet_MMLoop_test {
namespace {

constexpr int WAIT_MS = 20000;  // bounds a failure only
using Route = DVSheet_MMLoop::Route;

TEST(DVSheetMMLoopRoutes, EveryCodeGoesToItsLoopAndTheRestNowhere)
{
    // Some named codes must give NONE too, such as the monitor start and stop, so having a name
    // does not imply having a route. The bare numbers at the end, zero and a negative one among
    // them, must give NONE as well.
    const struct
    {
        int code;
        Route route;
    } rows[] = {
        {CDB_ASK_TREE, Route::CLIENT_DB}, {CDB_ASK_CONTENT, Route::CLIENT_DB},
        {MAINLOOP_REGIST, Route::MASTER}, {MAINLOOP_UNREGIST, Route::MASTER},
        {MAINLOOP_UNREGIST_CONFIRM, Route::MASTER}, {MAINLOOP_PROGRAM_EXIT, Route::MASTER},
        {TRANSMITMLOOP_CONNECTION_FAILED, Route::MASTER},
        {AIMLOOP_GET_WORKBOOKS, Route::WORKSHEET_SIDE}, {AIMLOOP_WORKBOOKS, Route::RELAY},
        {AIMLOOP_GET_WORKSHEETS, Route::WORKSHEET_SIDE}, {AIMLOOP_WORKSHEETS, Route::RELAY},
        {AIMLOOP_GET_CONTENT, Route::WORKSHEET_SIDE}, {AIMLOOP_CONTENT, Route::RELAY},
        {AIMLOOP_WORKBOOK_CHANGE, Route::RELAY}, {AIMLOOP_WORKSHEET_CHANGE, Route::RELAY},
        {AIMLOOP_CONTENT_CHANGE, Route::RELAY},
        {AIMLOOP_START_MONITOR, Route::NONE}, {AIMLOOP_STOP_MONITOR, Route::NONE},
        {AIMLOOP_SYN_DB, Route::WORKSHEET_SIDE},
        {AIMLOOP_WORKSHEET_CLOSE, Route::SYNCHRONISATION}, {AIMLOOP_WORKBOOK_CLOSE, Route::SYNCHRONISATION},
        {AIMLOOP_CREATE_WORKBS, Route::WORKSHEET_SIDE},
        {SYNDBMLOOP_ADDMONITOR, Route::SYNCHRONISATION}, {SYNDBMLOOP_FRESH, Route::SYNCHRONISATION},
        {AIMLOOP_AIAVAILABLE_CHANGE, Route::NONE}, {AIMLOOP_EPIF_GET_FURSTIME, Route::NONE},
        {3600, Route::NONE}, {3653, Route::NONE}, {0, Route::NONE}, {-1, Route::NONE},
    };
    for (const auto& row : rows) {
        // Names the failing row, since the rows share one EXPECT. The cast turns -1 into
        // 4294967295 for the name lookup; RouteOf still gets the signed value.
        SCOPED_TRACE(MessageName(static_cast<unsigned>(row.code)));
        EXPECT_EQ(DVSheet_MMLoop::RouteOf(row.code), row.route);
    }
}

// What the link-result signal said, in order.
struct LinkResults
{
    // Returns a copy, so a test can compare it without holding the lock while the handler appends.
    std::vector<bool> Seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    std::mutex mutex;
    std::vector<bool> seen;
};

// The add-in's loops over the model, relay_probe as the relay.
class DVSheetMMLoopWithRelay : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string tag = "mmloop-" + std::to_string(getpid());
        setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
        // With SIGPIPE ignored, a write to a pipe whose reader has ended fails with an error
        // instead of killing the test program.
        signal(SIGPIPE, SIG_IGN);
    }
    static void TearDownTestSuite() { unsetenv("DV_CHANNEL_TAG"); }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_app = sheetapp::CreateApplication();
        m_loop = std::make_unique<DVSheet_MMLoop>(m_app.get(), &m_tree, m_sheet.get(), m_dir.path().toStdString());
        // Connected before Start, so that no result can be signalled before someone records it.
        m_connection = m_loop->ConnectLinkResultHandler([this](bool linked) {
            std::lock_guard<std::mutex> lock(m_results.mutex);
            m_results.seen.push_back(linked);
        });
        ASSERT_TRUE(m_loop->Start());
    }
    void TearDown() override
    {
        EXPECT_TRUE(m_loop->SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr));
        m_loop->Stop();
        // The handler captures this fixture and writes to m_results, so it is cut off while both
        // still exist.
        m_connection.disconnect();
        m_loop.reset();
    }
    bool waitResults(std::size_t count)
    {
        // Polls about once a millisecond and returns as soon as enough results are there. More
        // than count also passes, so the tests compare the exact sequence afterwards.
        for (int i = 0; i < WAIT_MS && m_results.Seen().size() < count; ++i)
            usleep(1000);
        return m_results.Seen().size() >= count;
    }
    std::string lineStarting(ChannelTest::Probe& probe, const std::string& prefix)
    {
        // Lines that do not match are consumed, so calls must follow the order in which the probe
        // prints. An empty read ends the search and is returned, which makes the caller's
        // comparison fail instead of looping on.
        for (;;) {
            const std::string line = probe.Read(WAIT_MS);
            if (line.empty() || line.rfind(prefix, 0) == 0)
                return line;
        }
    }

    QTemporaryDir m_dir;
    ClientDBTree m_tree{1};
    std::unique_ptr<ClientDBSheet> m_sheet = std::make_unique<ClientDBSheet>();
    sheetapp::Ref<sheetapp::Application> m_app;
    // Holds raw pointers to the application, tree and sheet, so it is declared after them and
    // destroyed before them.
    std::unique_ptr<DVSheet_MMLoop> m_loop;
    LinkResults m_results;
    boost::signals2::connection m_connection;
};

TEST_F(DVSheetMMLoopWithRelay, RegisterWithoutARelayReportsFalseOnce)
{
    m_loop->PostMessage(MAINLOOP_REGIST, 0, nullptr);
    ASSERT_TRUE(waitResults(1));
    EXPECT_EQ(m_results.Seen(), std::vector<bool>{false});
    EXPECT_FALSE(m_loop->IsRegistered());
}

TEST_F(DVSheetMMLoopWithRelay, RegistersAnswersAndLeavesWhenTheRelayQuits)
{
    ASSERT_TRUE(m_app->GetWorkbooks().value->Add());
    ChannelTest::Probe probe(RELAY_PROBE_PATH, {});
    // Registering before the probe is ready could find no relay and report false, as in the test
    // above.
    ASSERT_EQ(probe.Read(WAIT_MS), "ready");

    m_loop->PostMessage(MAINLOOP_REGIST, 0, nullptr);
    m_loop->PostMessage(MAINLOOP_REGIST, 0, nullptr);  // a second click changes nothing
    ASSERT_TRUE(waitResults(1));
    // Read after the first result, because the id comes with the registration.
    const std::string id = std::to_string(m_loop->TEST_Relay().TEST_Attendant().ClientId());
    EXPECT_EQ(lineStarting(probe, "regist"), "regist " + id);
    // The scan's first pass reports the open workbook.
    EXPECT_EQ(lineStarting(probe, "notice"), "notice MES_AI_WORKBOOK_CHANGE " + id);

    probe.Tell("ask-workbooks " + id);
    EXPECT_EQ(lineStarting(probe, "workbooks"), "workbooks " + id + " 1\tBook1");
    probe.Tell("ask-worksheets " + id + " Book1");
    EXPECT_EQ(lineStarting(probe, "worksheets"), "worksheets " + id + " Book1 1\tSheet1");

    probe.Tell("quit");
    // Nothing here asks the loop to leave: the relay's quit alone must make it unregister, and the
    // relay's wait ends after that.
    EXPECT_EQ(lineStarting(probe, "unregist"), "unregist " + id);
    EXPECT_EQ(lineStarting(probe, "quit-done"), "quit-done");
    ASSERT_TRUE(waitResults(2));
    // Exactly two results: true for the registration and false for the leave. The second
    // MAINLOOP_REGIST added none.
    EXPECT_EQ(m_results.Seen(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(m_loop->IsRegistered());
    probe.Tell("exit");
    probe.Finish();
}

} // namespace
} // namespace DVSheet_MMLoop_test
