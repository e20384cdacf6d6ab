// The worksheet side under load, for ThreadSanitizer too: the scan thread,
// a content request every 10 ms from another thread and a refresh pass every
// 200 ms on the application thread, all against one model; then a stop of
// the monitor posted while the application thread sends the exit. Every
// request is answered and every payload goes back to its pool.
// DV_STRESS_SECONDS sets the duration (3 s by default).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "DVSheet_AIMLoop.h"
#include "DVSheet_SynDBMLoop.h"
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

struct FreeMemory
{
    void operator()(void* p) const { std::free(p); }
};

TEST(WorksheetSideStressRun, RequestsScanAndRefreshesSideBySide)
{
    int argc = 1;
    char name[] = "WorksheetSideStress_test";
    char* argv[] = {name, nullptr};
    QCoreApplication qt(argc, argv);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<void, FreeMemory> segment(std::calloc(1, RELAY_SEGMENT_BYTES));
    std::unique_ptr<void, FreeMemory> fetched(std::calloc(1, RELAY_SEGMENT_BYTES));
    auto* block = static_cast<RelaySharedBlock*>(segment.get());
    block->dataCapacity = RelaySharedBlock::DATA_CAPACITY;
    ASSERT_TRUE(SegmentLock::Take(block->lock, PID, 1, 0));
    const std::size_t namesInUse = PayloadPool<std::wstring>().InUse();
    const std::size_t requestsInUse = PayloadPool<ClientDBRequest>().InUse();

    Ref<Application> app = CreateApplication();
    Ref<Workbook> book = app->GetWorkbooks().value->Add().value;
    Ref<Range> cells =
        QueryAs<Worksheet>(book->GetWorksheets().value->Item(1).value.get(), InterfaceId::Worksheet)->GetCells().value;
    for (int r = 1; r <= 100; ++r)
        for (int c = 1; c <= 20; ++c)
            cells->SetItem(r, c, Variant::FromInt(r * c));
    const std::wstring workbook = book->Name().value;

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

    // The relay unregisters while the application shuts the add-in down.
    side.PostMessage(AIMLOOP_STOP_MONITOR, 0, nullptr);
    EXPECT_TRUE(side.SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr));
    side.Stop();
    syn.Stop();
    EXPECT_FALSE(side.Operator().IsRunning());
    ASSERT_TRUE(master.WaitCount(AIMLOOP_CONTENT, static_cast<std::size_t>(asked.load()), 10000));
    for (const RecordedMessage& m : master.Of(AIMLOOP_CONTENT))
        EXPECT_EQ(m.value, 0);
    EXPECT_GE(master.Count(AIMLOOP_WORKBOOK_CHANGE), 1u);
    EXPECT_EQ(master.Count(CDB_ASK_CONTENT), static_cast<std::size_t>(passes));
    master.Stop();
    EXPECT_EQ(PayloadPool<std::wstring>().InUse(), namesInUse);
    EXPECT_EQ(PayloadPool<ClientDBRequest>().InUse(), requestsInUse);
    app->Shutdown();
}

} // namespace

} // namespace WorksheetSideStress_test
