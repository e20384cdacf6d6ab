// The relay's loop messages: names, the master loop's routing in both
// delivery modes, the GUI loop's answers and what becomes of every payload.
// No channel is opened: the loops are built but their threads never run, so
// a posted message stays in the receiving loop's queue where it can be seen.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVRelay_ADAt.h"
#include "DVRelay_ADMLoop.h"
#include "DVRelay_AIMLoop.h"
#include "DVRelay_GUIMLoop.h"
#include "DVRelay_LoopMessages.h"
#include "DVRelay_MMLoop.h"
#include "LogCapture.h"
#include "RelayTestWindow.h"

namespace RelayLoops_test {

TEST(RelayLoops_Names, EveryCodeAndTheGaps)
{
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {1, "MAINLOOP_PROGRAM_EXIT"},       {2, "MAINLOOP_INITIAL"},
        {257, "GUIMLOOP_GET_AILOG_STREAM"}, {258, "GUIMLOOP_SET_AILOG_STREAM"},
        {259, "GUIMLOOP_GET_ADLOG_STREAM"}, {260, "GUIMLOOP_SET_ADLOG_STREAM"},
        {513, "AIMLOOP_WORKBOOK_GET"},      {514, "AIMLOOP_WORKSHEET_GET"},
        {515, "AIMLOOP_CONTENT_GET"},       {516, "AIMLOOP_WORKBOOK_SET"},
        {517, "AIMLOOP_WORKSHEET_SET"},     {519, "AIMLOOP_WORKBOOK_CHANGE"},
        {520, "AIMLOOP_WORKSHEET_CHANGE"},  {521, "AIMLOOP_CONTENT_CHANGE"},
        {522, "AIMLOOP_AIAVAILABLE_CHANGE"}, {518, "Message not defined"},
        {3, "Message not defined"},         {0, "Message not defined"},
        {-1, "Message not defined"},        {523, "Message not defined"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(DVRelay_MessageName(c.code), c.name) << c.code;
}

TEST(RelayLoops_TestTimeouts, SevenPositiveNumbersOrNothingChanges)
{
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"600,700,50,100,10,1500,2500", true}, {"600,700,50,100,10,1500", false},
        {"600,700,50,100,10,1500,2500,1", false}, {"600,0,50,100,10,1500,2500", false},
        {"600,-7,50,100,10,1500,2500", false}, {"600,7x,50,100,10,1500,2500", false},
        {"600,,50,100,10,1500,2500", false},    {"", false},
        {"600,700,50,100,10,1500,9999999", false},
    };
    for (const auto& c : cases) {
        DVRelay_Master::Timeouts timeouts;
        int lockWait = 20000;
        EXPECT_EQ(DVRelay_ParseTestTimeouts(c.text, timeouts, lockWait), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(timeouts.sendMs, 600);
            EXPECT_EQ(timeouts.lockMs, 700);
            EXPECT_EQ(timeouts.liveCheckMs, 50);
            EXPECT_EQ(timeouts.quitPasses, 100);
            EXPECT_EQ(timeouts.quitSleepMs, 10);
            EXPECT_EQ(timeouts.replyMs, 1500);
            EXPECT_EQ(lockWait, 2500);
        } else {
            EXPECT_EQ(timeouts.replyMs, DVRelay_Master::Timeouts().replyMs) << c.text;
            EXPECT_EQ(lockWait, 20000) << c.text;
        }
    }
}

enum class To { GUI, AddIn, FormService, Nobody };

struct Loops
{
    Loops() : sheet(std::make_unique<ClientDBSheet>()), window(new RelayTest::RecordingWindow(&windowDeleted)),
              master(std::make_unique<DVRelay_MMLoop>(&tree, sheet.get(), window))
    {
    }
    std::size_t Queued(To to)
    {
        switch (to) {
        case To::GUI: return master->GUILoop().TEST_QueueLength();
        case To::AddIn: return master->AddInLoop().TEST_QueueLength();
        case To::FormService: return master->FormServiceLoop().TEST_QueueLength();
        case To::Nobody: break;
        }
        return master->GUILoop().TEST_QueueLength() + master->AddInLoop().TEST_QueueLength()
               + master->FormServiceLoop().TEST_QueueLength();
    }

    ClientDBTree tree{0};
    std::unique_ptr<ClientDBSheet> sheet;
    bool windowDeleted = false;
    RelayTest::RecordingWindow* window;  // owned by the GUI loop
    std::unique_ptr<DVRelay_MMLoop> master;
};

TEST(RelayLoops_Routing, PostedMessagesQueueAtTheirLoop)
{
    const struct {
        int code;
        To to;
    } cases[] = {
        {257, To::GUI},   {259, To::GUI},   {516, To::GUI},   {517, To::GUI},     {519, To::GUI},
        {520, To::GUI},   {521, To::GUI},   {522, To::GUI},   {261, To::GUI},     {258, To::AddIn},
        {513, To::AddIn}, {514, To::AddIn}, {515, To::AddIn}, {260, To::FormService}, {518, To::Nobody},
        {3, To::Nobody},  {262, To::Nobody}, {0, To::Nobody},
    };
    for (const auto& c : cases) {
        Loops loops;
        ELThreadMessage message{c.code, 7, nullptr, false};
        EXPECT_TRUE(loops.master->HandleMessage(message)) << c.code;
        for (To to : {To::GUI, To::AddIn, To::FormService})
            EXPECT_EQ(loops.Queued(to), to == c.to ? 1u : 0u) << c.code;
        EXPECT_EQ(loops.window->Refreshes(0) + loops.window->StreamsAsked(), 0) << c.code;
    }
}

TEST(RelayLoops_Routing, SentMessagesRunAtOnceAndAStreamRequestIsAnsweredInKind)
{
    Loops loops;
    // Sent: handled on this thread before SendMessage returns, nothing queued.
    EXPECT_TRUE(loops.master->SendMessage(AIMLOOP_WORKBOOK_SET, 1, nullptr));
    EXPECT_TRUE(loops.master->SendMessage(AIMLOOP_AIAVAILABLE_CHANGE, 1, nullptr));
    EXPECT_EQ(loops.window->Refreshes(DVRelay_WindowOps::VIEW_TREE), 2);
    // A sent stream request is answered by a sent SET, which the add-in loop
    // handles at once; a posted one by a posted SET, left in its queue.
    EXPECT_TRUE(loops.master->SendMessage(GUIMLOOP_GET_AILOG_STREAM, 0, nullptr));
    EXPECT_EQ(loops.Queued(To::Nobody), 0u);
    EXPECT_EQ(loops.window->StreamsAsked(), 1);
    ELThreadMessage posted{GUIMLOOP_GET_ADLOG_STREAM, 0, nullptr, false};
    loops.master->GUILoop().HandleMessage(posted);
    EXPECT_EQ(loops.window->StreamsAsked(), 2);
    EXPECT_EQ(loops.master->TEST_QueueLength(), 1u);  // the posted SET, waiting for the router's pump
}

TEST(RelayLoops_Payloads, EachPooledPayloadIsReleasedOnceByItsLastLoop)
{
    Loops loops;
    const std::size_t strings = DVRelay_StringPool().InUse();
    const std::size_t pairs = DVRelay_PairPool().InUse();

    // 517 ends at the GUI loop.
    std::wstring* workbook = DVRelay_StringPool().Acquire();
    *workbook = L"行情.dvbook";
    EXPECT_TRUE(loops.master->SendMessage(AIMLOOP_WORKSHEET_SET, 1, workbook));
    EXPECT_EQ(DVRelay_StringPool().InUse(), strings);
    EXPECT_EQ(loops.window->Refreshes(DVRelay_WindowOps::VIEW_TREE), 1);

    // 520 passes its string on as 514 (posted to the router), not released yet.
    workbook = DVRelay_StringPool().Acquire();
    *workbook = L"行情.dvbook";
    EXPECT_TRUE(loops.master->SendMessage(AIMLOOP_WORKSHEET_CHANGE, 1, workbook));
    EXPECT_EQ(DVRelay_StringPool().InUse(), strings + 1);
    ASSERT_EQ(loops.master->TEST_QueueLength(), 1u);
    // The router hands it to the add-in loop, which asks (the id is unknown:
    // no lock, nothing sent) and releases it: once.
    {
        TestSupport::LogCapture log;
        loops.master->RequestStop(true);
        loops.master->ProcessMessages();
        ASSERT_EQ(loops.Queued(To::AddIn), 1u);
        loops.master->AddInLoop().RequestStop(true);
        loops.master->AddInLoop().ProcessMessages();
        EXPECT_FALSE(log.Starting("Lock inter sema failed for ID(1)!").empty());
    }
    EXPECT_EQ(DVRelay_StringPool().InUse(), strings);

    // 521 ends at the GUI loop after the window heard of it.
    DVRelay_NamePair* names = DVRelay_PairPool().Acquire();
    *names = {L"行情.dvbook", L"Sheet1"};
    EXPECT_TRUE(loops.master->SendMessage(AIMLOOP_CONTENT_CHANGE, 4, names));
    EXPECT_EQ(DVRelay_PairPool().InUse(), pairs);
    ASSERT_EQ(loops.window->Notices().size(), 1u);
    EXPECT_EQ(loops.window->Notices()[0].id, 4u);
    EXPECT_EQ(loops.window->Notices()[0].worksheet, L"Sheet1");

    // A dropped code's payload goes back too.
    names = DVRelay_PairPool().Acquire();
    EXPECT_TRUE(loops.master->SendMessage(518, 0, names));
    EXPECT_EQ(DVRelay_PairPool().InUse(), pairs);
}

TEST(RelayLoops_Exit, TheWindowGoesAndLaterMessagesFindNoWindow)
{
    Loops loops;
    ASSERT_TRUE(loops.master->GUILoop().SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr));
    EXPECT_TRUE(loops.windowDeleted);
    // Without a window the GUI loop answers false, and a payload still goes back.
    const std::size_t strings = DVRelay_StringPool().InUse();
    std::wstring* workbook = DVRelay_StringPool().Acquire();
    EXPECT_FALSE(loops.master->GUILoop().SendMessage(AIMLOOP_WORKSHEET_SET, 1, workbook));
    EXPECT_EQ(DVRelay_StringPool().InUse(), strings);
    EXPECT_FALSE(loops.master->GUILoop().SendMessage(AIMLOOP_WORKBOOK_SET, 1, nullptr));
    // Start and exit still pass on to the other loops.
    EXPECT_TRUE(loops.master->GUILoop().SendMessage(MAINLOOP_INITIAL, 0, nullptr));
    EXPECT_TRUE(loops.master->GUILoop().SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr));
}

// The exit chain lets go of the log pages before the window goes; a stream
// answer from the start, still queued then, must not point a writer at a
// page that is about to be deleted.
TEST(RelayLoops_Exit, AStreamArrivingAfterTheWritersLetGoIsNotTaken)
{
    Loops loops;
    DVRelay_ADMLoop& service = loops.master->FormServiceLoop();
    std::wostringstream page;
    const std::string outsider = "10.0.0.9";  // refused, with a line on the page
    ASSERT_TRUE(service.SendMessage(GUIMLOOP_SET_ADLOG_STREAM, 0, &page));
    service.TEST_Service().OnConnection(outsider);
    EXPECT_NE(page.str().find(L"Client refused: 10.0.0.9"), std::wstring::npos);
    page.str(std::wstring());
    ASSERT_TRUE(service.SendMessage(GUIMLOOP_SET_ADLOG_STREAM, 0, nullptr));
    ASSERT_TRUE(service.SendMessage(GUIMLOOP_SET_ADLOG_STREAM, 0, &page));
    service.TEST_Service().OnConnection(outsider);
    EXPECT_EQ(page.str(), std::wstring());
}

} // namespace RelayLoops_test
