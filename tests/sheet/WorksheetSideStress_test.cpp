// The worksheet side under load, for ThreadSanitizer too: the scan thread,
// a content request every 10 ms from another thread and a refresh pass every
// 200 ms on the application thread, all against one model; then a stop of
// the monitor posted while the application thread sends the exit. Every
// request is answered (the requester, as the relay, waits for each answer)
// and every payload goes back to its pool.
// DV_STRESS_SECONDS sets the duration (3 s by default). Then a refresh pass
// that waits on a stalled form service: it keeps the sheet's request lock,
// and a relay request meanwhile is still answered.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVClientDBMLoop.h"
#include "DVSheet_AIMLoop.h"
#include "DVSheet_SynDBMLoop.h"
#include "FormServiceFixture.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"
#include "RelaySharedBlock.h"
#include "SegmentLock.h"
#include "SharedCellTable.h"
#include "SheetModel.h"

namespace WorksheetSideStress_test {

namespace {

using namespace sheetapp;

constexpr uint32_t PID = 6262;

int stressSeconds()
{
    const char* text = std::getenv("DV_STRESS_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 3;
}

constexpr int STRESS_WAIT_MS = 20000;  // bounds a failure only

struct FreeMemory
{
    void operator()(void* p) const { std::free(p); }
};

// Every payload pool of the program, by name, with what it has handed out.
std::vector<std::pair<const char*, std::size_t>> poolsInUse()
{
    return {{"SecurityID_t", PayloadPool<SecurityID_t>().InUse()},
            {"list<SecurityID_t>", PayloadPool<std::list<SecurityID_t>>().InUse()},
            {"wstring", PayloadPool<std::wstring>().InUse()},
            {"AppendLogRequest", PayloadPool<AppendLogRequest>().InUse()},
            {"AdviceRequest", PayloadPool<AdviceRequest>().InUse()},
            {"ClientDBRequest", PayloadPool<ClientDBRequest>().InUse()}};
}

void expectPoolsEmpty()
{
    for (const auto& [pool, inUse] : poolsInUse())
        EXPECT_EQ(inUse, 0u) << pool;
}

// The relay's unregistration posts the monitor's stop (from the channel's
// receive thread) while the application thread sends the exit. Returns the
// milliseconds from the stop's post until the scan thread had ended; fails
// when it did not within the wait.
long long stopMonitorWhileExiting(DVSheet_AIMLoop& side)
{
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::promise<std::chrono::steady_clock::time_point> posted;
    std::thread relay([&] {
        started.wait();
        posted.set_value(std::chrono::steady_clock::now());
        side.PostMessage(AIMLOOP_STOP_MONITOR, 0, nullptr);
    });
    go.set_value();
    EXPECT_TRUE(side.SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr));
    relay.join();
    const auto from = posted.get_future().get();
    const auto limit = from + std::chrono::milliseconds(STRESS_WAIT_MS);
    while (side.Operator().IsRunning() && std::chrono::steady_clock::now() < limit)
        ::usleep(1000);
    const auto took = std::chrono::steady_clock::now() - from;
    EXPECT_FALSE(side.Operator().IsRunning());
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    std::cout << "monitor stopped " << ms << " ms after the stop was posted" << std::endl;
    return ms;
}

// A model with one 100 x 20 worksheet, its workbook's name.
std::wstring fillModel(Application* app)
{
    Ref<Workbook> book = app->GetWorkbooks().value->Add().value;
    Ref<Range> cells =
        QueryAs<Worksheet>(book->GetWorksheets().value->Item(1).value.get(), InterfaceId::Worksheet)->GetCells().value;
    for (int r = 1; r <= 100; ++r)
        for (int c = 1; c <= 20; ++c)
            cells->SetItem(r, c, Variant::FromInt(r * c));
    return book->Name().value;
}

// What both runs stand on: the application thread's Qt, a private folder,
// the relay's block taken by this process, and a model with a filled sheet.
// Declared first, so the loops go before the model shuts down.
struct StressStage
{
    StressStage()
    {
        block->dataCapacity = RelaySharedBlock::DATA_CAPACITY;
        taken = SegmentLock::Take(block->lock, PID, 1, 0);
        workbook = fillModel(app.get());
    }
    ~StressStage() { app->Shutdown(); }

    int argc = 1;
    char name[32] = "WorksheetSideStress_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication qt{argc, argv};
    QTemporaryDir dir;
    std::unique_ptr<void, FreeMemory> segment{std::calloc(1, RELAY_SEGMENT_BYTES)};
    RelaySharedBlock* const block = static_cast<RelaySharedBlock*>(segment.get());
    bool taken = false;
    Ref<Application> app = CreateApplication();
    std::wstring workbook;
};

TEST(WorksheetSideStressRun, RequestsScanAndRefreshesSideBySide)
{
    StressStage stage;
    ASSERT_TRUE(stage.dir.isValid());
    ASSERT_TRUE(stage.taken);
    expectPoolsEmpty();
    RelaySharedBlock* const block = stage.block;
    Ref<Application>& app = stage.app;
    const std::wstring& workbook = stage.workbook;
    QTemporaryDir& dir = stage.dir;
    std::unique_ptr<void, FreeMemory> fetched(std::calloc(1, RELAY_SEGMENT_BYTES));

    // What the client-database loop fetched: the sheet the refresh rewrites.
    auto sheet = std::make_unique<ClientDBSheet>();
    {
        auto* source = static_cast<RelaySharedBlock*>(fetched.get());
        source->dataCapacity = RelaySharedBlock::DATA_CAPACITY;
        SharedCellTable writer(*source);
        writer.Prepare();
        for (uint32_t r = 0; r < 50; ++r)
            for (uint32_t c = 0; c < 10; ++c)
                writer.PutCell(r, c, u"行情");
        writer.SetCounts(50, 10);
        sheet->LockForWrite();
        sheet->SetNames("127.0.0.1", L"远程.dvbook", L"表");
        sheet->UnlockWrite();
        ASSERT_TRUE(sheet->CopyFrom(L"远程.dvbook", L"表", *source));
    }

    RecordingLoop master;
    DVSheet_AIMLoop side(&master, app.get(), sheet.get(), [block] { return block; }, dir.path().toStdString());
    side.Operator().TEST_SetProcessId(PID);
    DVSheet_SynDBMLoop syn(&master, sheet.get());
    master.Route(AIMLOOP_SYN_DB, &side);
    ASSERT_TRUE(master.Start());
    ASSERT_TRUE(side.Start());
    ASSERT_TRUE(syn.Start());
    ClientDBRequest* create = PayloadPool<ClientDBRequest>().Acquire();
    *create = {L"远程.dvbook", L"表", "127.0.0.1"};
    ASSERT_TRUE(side.SendMessage(AIMLOOP_CREATE_WORKBS, 0, create));
    ClientDBRequest* add = PayloadPool<ClientDBRequest>().Acquire();
    *add = {L"远程.dvbook", L"表", "127.0.0.1"};
    ASSERT_TRUE(syn.SendMessage(SYNDBMLOOP_ADDMONITOR, 0, add));
    side.PostMessage(AIMLOOP_START_MONITOR, 0, nullptr);

    std::atomic<bool> stop{false};
    std::mutex pace;
    std::condition_variable paced;
    std::atomic<int> asked{0};
    std::thread requester([&] {
        std::unique_lock<std::mutex> lock(pace);
        while (!stop.load()) {
            ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
            *request = {workbook, L"Sheet1", "TRANSMIT_MASTER"};
            side.PostMessage(AIMLOOP_GET_CONTENT, static_cast<int>(block->lock.changes.load()), request);
            ++asked;
            paced.wait_for(lock, std::chrono::milliseconds(10), [&] { return stop.load(); });
            // The relay asks again only once its exchange was answered, so a
            // slow build queues no backlog in front of the monitor's stop.
            lock.unlock();
            const bool answered = master.WaitCount(AIMLOOP_CONTENT, static_cast<std::size_t>(asked.load()), 20000);
            lock.lock();
            if (!answered) {
                ADD_FAILURE() << "request " << asked.load() << " not answered";
                return;
            }
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(stressSeconds());
    int passes = 0;
    while (std::chrono::steady_clock::now() < end) {
        EXPECT_TRUE(syn.SendMessage(SYNDBMLOOP_FRESH, 0, nullptr));
        ++passes;
        // The application thread's events, as its event loop would deliver them.
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < next)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    {
        std::lock_guard<std::mutex> lock(pace);
        stop.store(true);
    }
    paced.notify_all();
    requester.join();
    std::cout << asked.load() << " content requests and " << passes << " refresh passes in " << stressSeconds()
              << " s" << std::endl;

    // The relay unregisters while the application shuts the add-in down.
    stopMonitorWhileExiting(side);
    side.Stop();
    syn.Stop();
    ASSERT_TRUE(master.WaitCount(AIMLOOP_CONTENT, static_cast<std::size_t>(asked.load()), 10000));
    for (const RecordedMessage& m : master.Of(AIMLOOP_CONTENT))
        EXPECT_EQ(m.value, 0);
    EXPECT_GE(master.Count(AIMLOOP_WORKBOOK_CHANGE), 1u);
    EXPECT_EQ(master.Count(CDB_ASK_CONTENT), static_cast<std::size_t>(passes));
    master.Stop();
    expectPoolsEmpty();
}

TEST(WorksheetSideStressStall, ARequestIsAnsweredWhileAPassWaitsOnAStalledService)
{
    StressStage stage;
    ASSERT_TRUE(stage.dir.isValid());
    ASSERT_TRUE(stage.taken);
    RelaySharedBlock* const block = stage.block;
    Ref<Application>& app = stage.app;
    const std::wstring& workbook = stage.workbook;
    QTemporaryDir& dir = stage.dir;

    // The service holds every reply back for longer than the test needs (and
    // less than the client's 10 s receive limit); its stop ends the wait.
    TestSupport::FormServiceFixture service;
    service.AddSheet(L"远程.dvbook", L"表", {{L"行情"}});
    TestSupport::FormServiceFixture::Options stalled;
    stalled.stallSeconds = 9;
    service.SetOptions(stalled);
    ASSERT_TRUE(service.Start(0));

    auto sheet = std::make_unique<ClientDBSheet>();
    ClientDBTree tree{1};
    RecordingLoop master;
    DVClientDBMLoop cdb(&tree, sheet.get(), &master);
    cdb.TEST_SetServicePort(service.Port());
    DVSheet_AIMLoop side(&master, app.get(), sheet.get(), [block] { return block; }, dir.path().toStdString());
    side.Operator().TEST_SetProcessId(PID);
    DVSheet_SynDBMLoop syn(&master, sheet.get());
    master.Route(CDB_ASK_CONTENT, &cdb);
    master.Route(AIMLOOP_SYN_DB, &side);
    ASSERT_TRUE(master.Start());
    ASSERT_TRUE(side.Start());
    ASSERT_TRUE(syn.Start());
    ClientDBRequest* add = PayloadPool<ClientDBRequest>().Acquire();
    *add = {L"远程.dvbook", L"表", "127.0.0.1"};
    ASSERT_TRUE(syn.SendMessage(SYNDBMLOOP_ADDMONITOR, 0, add));
    side.PostMessage(AIMLOOP_START_MONITOR, 0, nullptr);

    std::atomic<bool> passDone{false};
    bool answered = false;
    bool answeredDuringPass = false;
    bool heldDuringWait = false;
    std::thread relay([&] {
        // The pass's request reached the service: the pass now waits on it.
        for (int waited = 0; waited < STRESS_WAIT_MS && service.Requests() == 0; ++waited)
            ::usleep(1000);
        ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
        *request = {workbook, L"Sheet1", "TRANSMIT_MASTER"};
        side.PostMessage(AIMLOOP_GET_CONTENT, static_cast<int>(block->lock.changes.load()), request);
        answered = master.WaitCount(AIMLOOP_CONTENT, 1, STRESS_WAIT_MS);
        answeredDuringPass = !passDone.load();
        // A dialog's fetch would wait for the pass: it holds the lock through the wait.
        heldDuringWait = sheet->TEST_RequestLocked();
        service.Stop();
    });
    // The application thread's tick.
    EXPECT_TRUE(syn.SendMessage(SYNDBMLOOP_FRESH, 0, nullptr));
    passDone.store(true);
    relay.join();

    EXPECT_EQ(service.Requests(), 1);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answeredDuringPass);
    EXPECT_TRUE(heldDuringWait);
    EXPECT_FALSE(sheet->TEST_RequestLocked());
    EXPECT_EQ(master.Of(AIMLOOP_CONTENT)[0].value, 0);
    // The failed fetch skipped the rewrite.
    EXPECT_EQ(master.Count(AIMLOOP_SYN_DB), 0u);

    for (int waited = 0; waited < STRESS_WAIT_MS && !side.Operator().IsRunning(); ++waited)
        ::usleep(1000);
    stopMonitorWhileExiting(side);
    side.Stop();
    syn.Stop();
    master.Stop();
    expectPoolsEmpty();
}

} // namespace

} // namespace WorksheetSideStress_test
