/*
 * Runs a transmitting loop against a real relay master in the same process, with a recording loop
 * standing where the add-in's master would be. Messages sent to the loop travel over the shared
 * channel to the relay, whose decoder stores them for the tests to wait on; confirmations and quit
 * requests come back to the recording loop. The relay and its recorder are shared by the fixture's
 * tests, so a test clears the records first and leaves the channel when done. Leaving takes two
 * steps: Unregister, then OnUnregisterConfirmed once the confirmation has arrived.
 */
#include "DVSheet_TransmitMLoop.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "ClientDBRequest.h"
#include "DVRelay_MaDecoder.h"
#include "DVRelay_Master.h"
#include "InterMessageCodes.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"
#include "RelayChannelNames.h"
#include "SharedCellTable.h"

namespace DVSheet_TransmitMLoop_test {
namespace {

constexpr int WAIT_MS = 20000;  // bounds a failure only

// Holds copies of the message's fields, so a test can read them after Decode has returned.
struct Heard
{
    uint32_t type;
    unsigned id;
    std::wstring workbook;
    std::wstring worksheet;
    std::string detail;
};

// The relay's end, in this process: every message and availability change.
class RelayRecorder final : public DVRelay_MaDecoder
{
public:
    explicit RelayRecorder(DVRelay_Master* master) : DVRelay_MaDecoder(master) {}

    void OnAvailableChange(unsigned id, bool available) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_availability.emplace_back(id, available);
        m_changed.notify_all();
    }
    void Decode(const DVAI_InterMessage_t& message, unsigned id) override
    {
        // The relay delivers while the test's thread reads, so the list is changed under the
        // mutex, and the notify makes WaitFor look at its condition again.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_heard.push_back({message.TypeLow(), id, message.Workbook(), message.Worksheet(), message.Detail()});
        m_changed.notify_all();
    }
    // The messages of these types heard so far.
    std::vector<Heard> Of(std::vector<uint32_t> types) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Heard> out;
        // The result keeps the order of arrival, whatever order the types are given in; the order
        // checks below rely on this.
        for (const Heard& h : m_heard)
            for (uint32_t t : types)
                if (h.type == t)
                    out.push_back(h);
        return out;
    }
    bool WaitFor(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The conditions passed in call Of or Availability, which lock m_mutex themselves. The
        // lock is therefore released around done() and taken again before returning to the wait;
        // holding it would deadlock, as the mutex is not recursive.
        return m_changed.wait_for(lock, std::chrono::milliseconds(WAIT_MS), [&] {
            lock.unlock();
            const bool ok = done();
            lock.lock();
            return ok;
        });
    }
    std::vector<std::pair<unsigned, bool>> Availability() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_availability;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_heard.clear();
        m_availability.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Heard> m_heard;
    std::vector<std::pair<unsigned, bool>> m_availability;
};

// One relay for the whole program, under a channel tag of its own.
class DVSheetTransmitMLoop : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string tag = "transmit-" + std::to_string(getpid());
        // Set before the relay opens its channel, so that the relay and the loops of these tests
        // use the same tag. The process id keeps two runs at the same time apart.
        setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
        s_relay = new DVRelay_Master();
        DVRelay_Master::Timeouts t;
        t.sendMs = 2000;
        t.lockMs = 2000;
        t.liveCheckMs = 50;
        t.quitPasses = 2000;
        s_relay->TEST_SetTimeouts(t);
        ASSERT_TRUE(s_relay->Open(RelayChannelNames::RelaySharedMemory, RelayChannelNames::RelayQueuePrefix));
        // Created between Open and Start, so the decoder is in place before the relay begins to
        // deliver.
        s_recorder = new RelayRecorder(s_relay);
        ASSERT_TRUE(s_relay->Start());
    }
    static void TearDownTestSuite()
    {
        // Stopped first, so that no delivery can reach the recorder once it is deleted. The
        // recorder goes before the relay it was built on.
        s_relay->Stop();
        delete s_recorder;
        delete s_relay;
        unsetenv("DV_CHANNEL_TAG");
    }
    void SetUp() override
    {
        // The recorder outlives a single test, so what an earlier test left would spoil the counts
        // here. m_master needs no clearing, as it is new with the fixture object.
        s_recorder->Clear();
        ASSERT_TRUE(m_master.Start());
    }

    // Sends a message to the loop as the master forwards one.
    void send(DVSheet_TransmitMLoop& loop, int code, void* data = nullptr)
    {
        // A failed ASSERT returns from this helper alone; the test that called it goes on.
        ASSERT_TRUE(loop.SendMessage(code, 0, data));
    }
    ClientDBRequest* request(const std::wstring& workbook, const std::wstring& sheet, const std::string& text = "")
    {
        // The loop that receives the message owns this payload and returns it to the pool, whether
        // it sends the content or drops it.
        ClientDBRequest* r = PayloadPool<ClientDBRequest>().Acquire();
        *r = {workbook, sheet, text};
        return r;
    }
    std::wstring* name(const std::wstring& text)
    {
        std::wstring* n = PayloadPool<std::wstring>().Acquire();
        *n = text;
        return n;
    }
    // Leaves as the master does: UNREGIST, the confirmation, the stop.
    void leave(DVSheet_TransmitMLoop& loop)
    {
        // Counted beforehand, so that a confirmation from an earlier leave in the same test is not
        // taken for this one.
        const std::size_t before = m_master.Count(MAINLOOP_UNREGIST_CONFIRM);
        loop.Unregister();
        ASSERT_TRUE(m_master.WaitCount(MAINLOOP_UNREGIST_CONFIRM, before + 1, WAIT_MS));
        // The recording master stores the confirmation without acting on it, so the helper makes
        // the call that finishes the leave. Until then the loop still counts as registered.
        loop.OnUnregisterConfirmed();
        EXPECT_FALSE(loop.IsRegistered());
    }

    static DVRelay_Master* s_relay;
    static RelayRecorder* s_recorder;
    RecordingLoop m_master;
};

DVRelay_Master* DVSheetTransmitMLoop::s_relay = nullptr;
RelayRecorder* DVSheetTransmitMLoop::s_recorder = nullptr;

TEST(DVSheetTransmitMLoopAlone, RegisterWithoutARelayFailsAndSendsNothing)
{
    // A tag that no relay has opened, so Register finds nobody even if another relay is running.
    const std::string tag = "transmit-none-" + std::to_string(getpid());
    setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
    RecordingLoop master;
    DVSheet_TransmitMLoop loop(&master);
    EXPECT_FALSE(loop.Register());
    EXPECT_FALSE(loop.IsRegistered());
    // Not registered: a change is released, not gathered.
    ClientDBRequest* change = PayloadPool<ClientDBRequest>().Acquire();
    *change = {L"a", L"b", ""};
    // Counted with the change already acquired, so its release shows as one less: with 3 in use
    // here, 2 must be left after the send.
    const std::size_t inUse = PayloadPool<ClientDBRequest>().InUse();
    EXPECT_TRUE(loop.SendMessage(AIMLOOP_CONTENT_CHANGE, 0, change));
    EXPECT_EQ(loop.TEST_PendingCount(), 0u);
    EXPECT_EQ(PayloadPool<ClientDBRequest>().InUse(), inUse - 1);
    unsetenv("DV_CHANNEL_TAG");
}

TEST_F(DVSheetTransmitMLoop, ASecondRegisterChangesNothing)
{
    DVSheet_TransmitMLoop loop(&m_master);
    ASSERT_TRUE(loop.Register());
    const unsigned id = loop.TEST_Attendant().ClientId();
    // Waits until the relay has seen the first registration, so a second one would show up as an
    // extra entry in the list.
    ASSERT_TRUE(s_recorder->WaitFor([&] { return s_recorder->Availability().size() == 1; }));
    EXPECT_TRUE(loop.Register());
    EXPECT_EQ(loop.TEST_Attendant().ClientId(), id);
    leave(loop);
    // One registration and one leave: the second Register opened nothing.
    ASSERT_TRUE(s_recorder->WaitFor([&] { return s_recorder->Availability().size() == 2; }));
    EXPECT_EQ(s_recorder->Availability(), (std::vector<std::pair<unsigned, bool>>{{id, true}, {id, false}}));
}

TEST_F(DVSheetTransmitMLoop, ChangesAreGatheredPerSheetAndFlushedInWorkbookThenSheetOrder)
{
    DVSheet_TransmitMLoop loop(&m_master);
    // Keeps the flush timer from sending before the pending count has been read; the flush below
    // is made by hand.
    loop.TEST_HoldFlush(true);
    ASSERT_TRUE(loop.Register());
    send(loop, AIMLOOP_CONTENT_CHANGE, request(L"行情表.dvbook", L"Sheet2"));
    send(loop, AIMLOOP_CONTENT_CHANGE, request(L"行情表.dvbook", L"Sheet2"));
    send(loop, AIMLOOP_CONTENT_CHANGE, request(L"持仓.dvbook", L"Sheet1"));
    send(loop, AIMLOOP_CONTENT_CHANGE, request(L"行情表.dvbook", L"Sheet1"));
    send(loop, AIMLOOP_CONTENT_CHANGE, request(L"行情表.dvbook", L"sheet1"));  // names are case-sensitive
    // Five changes make four entries, because the repeated Sheet2 is merged, while Sheet1 and
    // sheet1 stay apart.
    EXPECT_EQ(loop.TEST_PendingCount(), 4u);
    loop.FlushContentChanges();
    EXPECT_EQ(loop.TEST_PendingCount(), 0u);
    ASSERT_TRUE(s_recorder->WaitFor([&] { return s_recorder->Of({MES_AI_CONTENT_CHANGE}).size() == 4; }));
    std::vector<std::pair<std::wstring, std::wstring>> order;
    for (const Heard& h : s_recorder->Of({MES_AI_CONTENT_CHANGE}))
        order.emplace_back(h.workbook, h.worksheet);
    // The order follows the character codes: 持 (U+6301) comes before 行 (U+884C), and the capital S
    // of Sheet2 comes before the small s of sheet1. It differs from the order of sending, so a
    // plain queue would fail here.
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"持仓.dvbook", L"Sheet1"},
        {L"行情表.dvbook", L"Sheet1"},
        {L"行情表.dvbook", L"Sheet2"},
        {L"行情表.dvbook", L"sheet1"},
    };
    EXPECT_EQ(order, expected);
    leave(loop);
}

TEST_F(DVSheetTransmitMLoop, AnswersAndNoticesAreCodedWhileRegisteredAndDroppedAfter)
{
    DVSheet_TransmitMLoop loop(&m_master);
    ASSERT_TRUE(loop.Register());
    // 256 units is the longest name that is sent; the same name with one more character is dropped
    // further down.
    const std::wstring full(256, L'薄');
    // Both counts are taken before the first send. They are compared after the loop has also
    // dropped messages, so one check covers the payloads that were sent and those that were not.
    const std::size_t names = PayloadPool<std::wstring>().InUse();
    const std::size_t requests = PayloadPool<ClientDBRequest>().InUse();
    send(loop, AIMLOOP_WORKBOOKS);
    send(loop, AIMLOOP_WORKSHEETS, name(full));
    send(loop, AIMLOOP_WORKSHEETS, name(full + L"x"));  // 257 units: not sent
    send(loop, AIMLOOP_CONTENT, request(L"持仓.dvbook", full, "TRANSMIT_MASTER"));
    send(loop, AIMLOOP_CONTENT, request(L"持仓.dvbook", L"Sheet1", ""));
    send(loop, AIMLOOP_WORKSHEET_CHANGE, name(L"行情表.dvbook"));
    send(loop, AIMLOOP_WORKBOOK_CHANGE);
    // The workbook change was sent last and the queue keeps order, so once it is here the messages
    // before it have arrived too.
    ASSERT_TRUE(s_recorder->WaitFor([&] { return s_recorder->Of({MES_AI_WORKBOOK_CHANGE}).size() == 1; }));
    const auto heard = s_recorder->Of({MES_AI_WORKBOOKS, MES_AI_WORKSHEETS, MES_AI_CONTENT, MES_AI_WORKSHEET_CHANGE,
                                       MES_AI_WORKBOOK_CHANGE});
    // Seven messages were sent and six are heard, the missing one being the name of 257 units.
    ASSERT_EQ(heard.size(), 6u);
    EXPECT_EQ(heard[0].type, MES_AI_WORKBOOKS);
    EXPECT_EQ(heard[1].type, MES_AI_WORKSHEETS);
    EXPECT_EQ(heard[1].workbook, full);
    EXPECT_EQ(heard[2].type, MES_AI_CONTENT);
    EXPECT_EQ(heard[2].workbook, L"持仓.dvbook");
    EXPECT_EQ(heard[2].worksheet, full);
    EXPECT_EQ(heard[2].detail, "TRANSMIT_MASTER");
    EXPECT_EQ(heard[3].type, MES_AI_CONTENT);
    // An empty text still goes out as a content message; it is not treated as having nothing to
    // send.
    EXPECT_EQ(heard[3].detail, "");
    EXPECT_EQ(heard[4].type, MES_AI_WORKSHEET_CHANGE);
    EXPECT_EQ(heard[4].workbook, L"行情表.dvbook");
    EXPECT_EQ(heard[5].type, MES_AI_WORKBOOK_CHANGE);
    for (const Heard& h : heard)
        EXPECT_EQ(h.id, loop.TEST_Attendant().ClientId());
    leave(loop);

    // Unregistered: nothing goes out, every payload still goes back.
    s_recorder->Clear();
    send(loop, AIMLOOP_WORKSHEETS, name(L"a"));
    send(loop, AIMLOOP_CONTENT, request(L"a", L"b"));
    send(loop, AIMLOOP_WORKSHEET_CHANGE, name(L"a"));
    send(loop, AIMLOOP_CONTENT_CHANGE, request(L"a", L"b"));
    send(loop, AIMLOOP_WORKBOOK_CHANGE);
    EXPECT_EQ(loop.TEST_PendingCount(), 0u);
    EXPECT_EQ(PayloadPool<std::wstring>().InUse(), names);
    EXPECT_EQ(PayloadPool<ClientDBRequest>().InUse(), requests);
    // Re-registering gets the same id back; the first message is ours.
    ASSERT_TRUE(loop.Register());
    // Serves as a marker: had one of the dropped messages been queued after all, it would reach
    // the recorder before this one.
    send(loop, AIMLOOP_WORKBOOK_CHANGE);
    ASSERT_TRUE(s_recorder->WaitFor([&] { return s_recorder->Of({MES_AI_WORKBOOK_CHANGE}).size() == 1; }));
    EXPECT_TRUE(s_recorder->Of({MES_AI_WORKSHEETS, MES_AI_CONTENT, MES_AI_WORKSHEET_CHANGE}).empty());
    leave(loop);
}

TEST_F(DVSheetTransmitMLoop, UnregisterDropsPendingChangesAndGathersNoMore)
{
    DVSheet_TransmitMLoop loop(&m_master);
    loop.TEST_HoldFlush(true);
    ASSERT_TRUE(loop.Register());
    send(loop, AIMLOOP_CONTENT_CHANGE, request(L"a", L"b"));
    ASSERT_EQ(loop.TEST_PendingCount(), 1u);
    loop.Unregister();
    // Unregister itself empties the set, without waiting for the confirmation.
    EXPECT_EQ(loop.TEST_PendingCount(), 0u);
    // Still open until the confirmation, but a change now waits for nothing.
    EXPECT_TRUE(loop.IsRegistered());
    // The channel is still open at this point, so IsRegistered alone cannot decide whether a
    // change is gathered.
    send(loop, AIMLOOP_CONTENT_CHANGE, request(L"a", L"c"));
    EXPECT_EQ(loop.TEST_PendingCount(), 0u);
    // With the set empty, a late flush must send nothing, although the channel is not closed yet.
    loop.FlushContentChanges();
    ASSERT_TRUE(m_master.WaitCount(MAINLOOP_UNREGIST_CONFIRM, 1, WAIT_MS));
    loop.OnUnregisterConfirmed();
    // The relay heard the leave and not one change.
    ASSERT_TRUE(s_recorder->WaitFor([&] { return s_recorder->Availability().size() == 2; }));
    // Checked after the relay has recorded the leave, so a change sent ahead of it would already
    // be in the list.
    EXPECT_TRUE(s_recorder->Of({MES_AI_CONTENT_CHANGE}).empty());
    // A new registration starts with an empty set.
    ASSERT_TRUE(loop.Register());
    EXPECT_EQ(loop.TEST_PendingCount(), 0u);
    leave(loop);
}

TEST_F(DVSheetTransmitMLoop, AfterUnregisterNoNoticeGoesOutButAnswersDo)
{
    DVSheet_TransmitMLoop loop(&m_master);
    ASSERT_TRUE(loop.Register());
    loop.Unregister();
    // The scan's notices of a pass that ran meanwhile, then an answer the
    // relay still waits for.
    send(loop, AIMLOOP_WORKBOOK_CHANGE);
    send(loop, AIMLOOP_WORKSHEET_CHANGE, name(L"行情表.dvbook"));
    send(loop, AIMLOOP_CONTENT_CHANGE, request(L"行情表.dvbook", L"Sheet1"));
    // An answer is treated differently from the three notices above: the relay may be waiting for
    // it, so it goes out until the channel closes. Its arrival also marks the point by which a
    // notice would have been heard.
    send(loop, AIMLOOP_WORKBOOKS);
    ASSERT_TRUE(s_recorder->WaitFor([&] { return s_recorder->Of({MES_AI_WORKBOOKS}).size() == 1; }));
    ASSERT_TRUE(m_master.WaitCount(MAINLOOP_UNREGIST_CONFIRM, 1, WAIT_MS));
    loop.OnUnregisterConfirmed();
    loop.FlushContentChanges();
    // The queue keeps order: a notice sent before the answer came before it.
    EXPECT_TRUE(s_recorder->Of({MES_AI_WORKBOOK_CHANGE, MES_AI_WORKSHEET_CHANGE, MES_AI_CONTENT_CHANGE}).empty());
    // A new registration sends notices again.
    ASSERT_TRUE(loop.Register());
    // Registering again must lift the block on notices that Unregister put in place.
    send(loop, AIMLOOP_WORKBOOK_CHANGE);
    ASSERT_TRUE(s_recorder->WaitFor([&] { return s_recorder->Of({MES_AI_WORKBOOK_CHANGE}).size() == 1; }));
    leave(loop);
}

TEST_F(DVSheetTransmitMLoop, ALeasedBlockStaysMappedUntilDroppedWhileTheChannelCloses)
{
    // As a long content answer on the worksheet side's thread while the
    // master handles the relay's confirmation (or the link breaks).
    for (const bool confirmed : {true, false}) {
        SCOPED_TRACE(confirmed ? "confirmation" : "stop");
        DVSheet_TransmitMLoop loop(&m_master);
        ASSERT_TRUE(loop.Register());
        // While this lease is held, the channel must not unmap the block, whichever way the close
        // is started.
        RelayBlockLease lease = loop.LeaseBlock();
        RelaySharedBlock* block = lease.Block();
        ASSERT_NE(block, nullptr);
        if (confirmed) {
            const std::size_t before = m_master.Count(MAINLOOP_UNREGIST_CONFIRM);
            loop.Unregister();
            ASSERT_TRUE(m_master.WaitCount(MAINLOOP_UNREGIST_CONFIRM, before + 1, WAIT_MS));
        }
        std::atomic<bool> closed{false};
        // The close blocks until the lease is dropped. On the test's own thread it would wait for
        // a lease that this same thread still has to drop.
        std::thread closing([&] {
            if (confirmed)
                loop.OnUnregisterConfirmed();
            else
                loop.TEST_Attendant().Stop();
            closed.store(true);
        });
        // Every byte of the area written, again and again, far longer than
        // the close takes to reach the unmapping: unmapped, this would fault.
        for (int pass = 0; pass < 64; ++pass) {
            // Writes through the leased block while the other thread tries to close the channel.
            // The row count of 1 read back shows that the writes land in memory that is still
            // mapped.
            SharedCellTable(*block).SetTooLarge();
            EXPECT_EQ(block->rowCount, 1u);
            (void)block->lock.changes.load();
        }
        // The close has not finished and the loop still counts as registered, so the lease is what
        // holds it back.
        EXPECT_FALSE(closed.load());
        EXPECT_TRUE(loop.IsRegistered());
        // Must come before the join, as the closing thread cannot end while the lease exists.
        lease.Drop();
        closing.join();
        EXPECT_TRUE(closed.load());
        EXPECT_FALSE(loop.IsRegistered());
        // With the channel closed, a lease can still be asked for but holds no block, so callers
        // have to check for null.
        EXPECT_EQ(loop.LeaseBlock().Block(), nullptr);
        if (!confirmed) {
            // The relay still counts the id (this process lives on): it leaves.
            ASSERT_TRUE(loop.Register());
            leave(loop);
        }
    }
}

TEST_F(DVSheetTransmitMLoop, TheFlushTimerSendsGatheredChanges)
{
    DVSheet_TransmitMLoop loop(&m_master);
    ASSERT_TRUE(loop.Register());
    // The flush is not held in this test and nobody calls it, so the timer alone can bring the
    // change to the relay.
    send(loop, AIMLOOP_CONTENT_CHANGE, request(L"行情表.dvbook", L"Sheet1"));
    ASSERT_TRUE(s_recorder->WaitFor([&] { return s_recorder->Of({MES_AI_CONTENT_CHANGE}).size() == 1; }));
    leave(loop);
}

TEST_F(DVSheetTransmitMLoop, MasterQuitMakesTheAddinLeaveAndTheRelayWaitEnds)
{
    DVSheet_TransmitMLoop loop(&m_master);
    ASSERT_TRUE(loop.Register());
    // WaitClientsQuit blocks until the clients have left, so it runs on its own thread while the
    // test does the leaving.
    std::thread quitting([] { s_relay->WaitClientsQuit(); });
    // The relay's request reaches the master as MAINLOOP_UNREGIST. The loop does not leave by
    // itself; the master has to start it, which leave() does here.
    ASSERT_TRUE(m_master.WaitCount(MAINLOOP_UNREGIST, 1, WAIT_MS));
    leave(loop);
    // Returns only when the relay's wait has ended, so a client still counted as present would
    // hold the test up here.
    quitting.join();
    ASSERT_TRUE(s_recorder->WaitFor([&] { return s_recorder->Availability().size() == 2; }));
}

TEST_F(DVSheetTransmitMLoop, DestroyedWhileRegisteredEndsItsThreads)
{
    auto loop = std::make_unique<DVSheet_TransmitMLoop>(&m_master);
    ASSERT_TRUE(loop->Start());
    ASSERT_TRUE(loop->Register());
    // Leaves a gathered change behind, so the loop is destroyed while registered and with work
    // possibly still waiting for the flush timer.
    loop->PostMessage(AIMLOOP_CONTENT_CHANGE, 0, request(L"a", L"b"));
    loop->Stop();
    loop.reset();  // the receive thread and the flush timer end first
    // There is no value to compare: the test passes by getting here without a crash or a hang.
    SUCCEED();
}

} // namespace
} // namespace DVSheet_TransmitMLoop_test
