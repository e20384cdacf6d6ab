// The worksheet-side loop: each message becomes one operator call on the
// right thread, payloads go back to their pools, the scan starts once and
// stops without a thread, and the synchronisation commands give the
// operator's result.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "DVSheet_AIMLoop.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"
#include "RelaySharedBlock.h"
#include "SegmentLock.h"
#include "SheetModel.h"

namespace DVSheet_AIMLoop_test {

namespace {

struct FreeBlock
{
    void operator()(void* p) const { std::free(p); }
};

TEST(DVSheet_AIMLoopMessages, EachCodeOneCallAndPayloadsReturned)
{
    int argc = 1;
    char name[] = "DVSheet_AIMLoop_test";
    char* argv[] = {name, nullptr};
    QCoreApplication qt(argc, argv);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<void, FreeBlock> segment(std::calloc(1, RELAY_SEGMENT_BYTES));
    auto* block = static_cast<RelaySharedBlock*>(segment.get());
    block->dataCapacity = RelaySharedBlock::DATA_CAPACITY;

    const std::size_t namesInUse = PayloadPool<std::wstring>().InUse();
    const std::size_t requestsInUse = PayloadPool<ClientDBRequest>().InUse();
    RecordingLoop master;
    master.KeepPayload<std::wstring>(AIMLOOP_WORKSHEETS);
    ASSERT_TRUE(master.Start());
    auto sheet = std::make_unique<ClientDBSheet>();
    sheetapp::Ref<sheetapp::Application> app = sheetapp::CreateApplication();
    ASSERT_TRUE(app->GetWorkbooks().value->Add());
    {
        DVSheet_AIMLoop loop(&master, app.get(), sheet.get(), [block] { return block; },
                             dir.path().toStdString());
        loop.Operator().TEST_SetProcessId(4343);
        ASSERT_TRUE(SegmentLock::Take(block->lock, 4343, 1, 0));
        const auto changes = static_cast<int>(block->lock.changes.load());

        // Without a scan thread a stop does nothing.
        EXPECT_TRUE(loop.SendMessage(AIMLOOP_STOP_MONITOR, 0, nullptr));
        EXPECT_TRUE(loop.SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr));
        ASSERT_TRUE(loop.Start());

        std::wstring* asked = PayloadPool<std::wstring>().Acquire();
        *asked = L"Book1";
        loop.PostMessage(AIMLOOP_GET_WORKSHEETS, changes, asked);
        loop.PostMessage(AIMLOOP_GET_WORKSHEETS, changes, nullptr);  // logged, no reply
        ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
        *request = {L"Book1", L"Sheet1", "TRANSMIT_MASTER"};
        loop.PostMessage(AIMLOOP_GET_CONTENT, changes, request);
        ASSERT_TRUE(master.WaitCount(AIMLOOP_CONTENT, 1, 10000));
        const auto lists = master.Of(AIMLOOP_WORKSHEETS);
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(PayloadOf<std::wstring>(lists[0]), L"Book1");
        EXPECT_EQ(lists[0].value, 0);

        // A registration starts the scan, whose first pass sees the workbook.
        loop.PostMessage(AIMLOOP_START_MONITOR, 0, nullptr);
        ASSERT_TRUE(master.WaitCount(AIMLOOP_WORKBOOK_CHANGE, 1, 10000));
        // A new registration after a broken link finds the scan running: the
        // same thread, and the new relay hears the first pass's notice too.
        EXPECT_TRUE(loop.SendMessage(AIMLOOP_START_MONITOR, 0, nullptr));
        EXPECT_TRUE(loop.Operator().IsRunning());
        ASSERT_TRUE(master.WaitCount(AIMLOOP_WORKBOOK_CHANGE, 2, 10000));
        EXPECT_TRUE(loop.SendMessage(AIMLOOP_STOP_MONITOR, 0, nullptr));
        EXPECT_FALSE(loop.Operator().IsRunning());
        EXPECT_EQ(master.Count(AIMLOOP_WORKBOOK_CHANGE), 2u);

        // The synchronisation commands answer what the operator did.
        EXPECT_FALSE(loop.SendMessage(AIMLOOP_SYN_DB, 0, nullptr));
        EXPECT_FALSE(loop.SendMessage(AIMLOOP_CREATE_WORKBS, 0, nullptr));
        // The sheet just fetched names the local sheet.
        sheet->LockForWrite();
        sheet->SetNames("127.0.0.1", L"行情表.dvbook", L"小表");
        sheet->UnlockWrite();
        ClientDBRequest* create = PayloadPool<ClientDBRequest>().Acquire();
        *create = {L"行情表.dvbook", L"小表", "127.0.0.1"};
        EXPECT_TRUE(loop.SendMessage(AIMLOOP_CREATE_WORKBS, 0, create));
        EXPECT_TRUE(app->GetWorkbooks().value->ItemByName(L"行情表.dvbook@127_0_0_1.xls").value);
        loop.Stop();
    }
    master.Stop();
    EXPECT_EQ(PayloadPool<std::wstring>().InUse(), namesInUse);
    EXPECT_EQ(PayloadPool<ClientDBRequest>().InUse(), requestsInUse);
    app->Shutdown();
}

} // namespace

} // namespace DVSheet_AIMLoop_test
