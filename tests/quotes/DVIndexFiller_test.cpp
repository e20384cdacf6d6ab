// The index filler against a scripted server: the three requests byte for
// byte with the caller's number, the records of the list replies in the
// securities, command 0x0004's reply read and left, an undecodable reply
// (5, one format error, nothing stored) and the connection failures (4, the
// lock free again).

#include <gtest/gtest.h>

#include <thread>

#include "FillerResult.h"
#include "IndexTestServer.h"
#include "LogCapture.h"

namespace DVIndexFiller_test {

namespace {

using namespace IndexTest;

std::vector<std::string> requestBytes(const QuoteTest::ScriptedServer& server, std::size_t n)
{
    std::vector<std::string> bytes;
    for (const auto& r : server.WaitRequests(n, 10000))
        bytes.push_back(r.bytes);
    return bytes;
}

TEST(DVIndexFiller, SendsEachTemplateWithTheCallersNumberAndStoresTheListReplies)
{
    Server server;
    Terminal t(server.Port());
    ASSERT_TRUE(t.connected);
    TestSupport::LogCapture log;
    EXPECT_EQ(t.filler.Fill(0, 1), FILLER_DONE);
    for (const SecurityID_t& id : MAIN) {
        SCOPED_TRACE(id.code);
        const RTData_t rt = t.Quote(id);
        EXPECT_DOUBLE_EQ(rt.lastPrice, LastOf(id.code) / 100.0);
        EXPECT_DOUBLE_EQ(rt.openPrice, (LastOf(id.code) - 4) / 100.0);
        EXPECT_EQ(rt.timeText, "10:00:35");
    }
    EXPECT_FALSE(t.pool.Contains(OTHER.front()));

    // Command 0x0004's reply is read whole, so the next reply is the next request's.
    EXPECT_EQ(t.filler.Fill(2, 0xFFFF), FILLER_DONE);
    EXPECT_FALSE(t.pool.Contains(OTHER.front()));
    EXPECT_EQ(t.filler.Fill(1, 0x1234), FILLER_DONE);
    for (const SecurityID_t& id : OTHER)
        EXPECT_DOUBLE_EQ(t.Quote(id).lastPrice, LastOf(id.code) / 100.0) << id;

    EXPECT_EQ(requestBytes(server.Scripted(), 3),
              (std::vector<std::string>{Request(0, 1), Request(2, 0xFFFF), Request(1, 0x1234)}));
    EXPECT_EQ(log.Starting("Fill index type(").size(), 3u);
    EXPECT_FALSE(log.Starting("Fill index type(2) id(-1).").empty());
    EXPECT_FALSE(log.Starting("Fill index type(1) id(4660).").empty());
}

TEST(DVIndexFiller, AnUndecodableListReplyIsFiveWithOneFormatErrorAndNothingStored)
{
    Server server;
    server.SetMode(Server::UNDECODABLE);
    Terminal t(server.Port());
    ASSERT_TRUE(t.connected);
    int formatErrors = 0;
    boost::signals2::scoped_connection c = t.filler.ConnectFormatError([&] { ++formatErrors; });
    TestSupport::LogCapture log;
    EXPECT_EQ(t.filler.Fill(0, 5), FILLER_BAD_REPLY);
    EXPECT_EQ(formatErrors, 1);
    EXPECT_FALSE(t.pool.Contains(SecurityID_t(SH, "999999")));
    EXPECT_FALSE(log.Starting("Real-time reply record 1 of 4 does not decode").empty());
    // Command 0x0004's reply is not decoded at all.
    EXPECT_EQ(t.filler.Fill(2, 6), FILLER_DONE);
    EXPECT_EQ(formatErrors, 1);
    // The connection stays in step: the next good reply is stored.
    server.SetMode(Server::GOOD);
    EXPECT_EQ(t.filler.Fill(0, 7), FILLER_DONE);
    EXPECT_DOUBLE_EQ(t.Quote(SecurityID_t(SH, "999999")).lastPrice, LastOf("999999") / 100.0);
}

// True when another thread gets the connection lock at once.
bool lockIsFree(DVTDXTransport& transport)
{
    transport.TEST_SetLockTimeout(2000);
    bool locked = false;
    std::thread([&] {
        locked = transport.Lock(__FILE__, __LINE__);
        if (locked)
            transport.Unlock(__FILE__, __LINE__);
    }).join();
    return locked;
}

TEST(DVIndexFiller, AConnectionFailureIsFourAndLeavesTheLockFree)
{
    // A server that reads one request and hangs up.
    QuoteTest::ScriptedServer closer([](int fd, QuoteTest::SessionLog& requests) {
        std::string packet;
        if (QuoteTest::ReadRequest(fd, packet))
            requests.push_back(packet);
    });
    Terminal never;
    Terminal hungUp(closer.Port());
    ASSERT_TRUE(hungUp.connected);
    for (Terminal* t : {&never, &hungUp}) {
        SCOPED_TRACE(t == &never ? "never connected" : "hung up");
        TestSupport::LogCapture log;
        for (int type = 0; type < DVIndexFiller::TYPE_COUNT; ++type)
            EXPECT_EQ(t->filler.Fill(type, 1), FILLER_CONNECTION_FAILED);
        EXPECT_FALSE(log.Starting("In function DVIndexFiller::Fill").empty());
        EXPECT_TRUE(lockIsFree(t->transport));
        EXPECT_FALSE(t->pool.Contains(SecurityID_t(SH, "999999")));
    }
    EXPECT_EQ(closer.WaitRequests(1)[0].bytes, Request(0, 1));
}

TEST(DVIndexFiller, ALockNotObtainedInTimeSendsNothing)
{
    Server server;
    Terminal t(server.Port());
    ASSERT_TRUE(t.connected);
    t.transport.TEST_SetLockTimeout(150);
    ASSERT_TRUE(t.transport.Lock(__FILE__, __LINE__));
    TestSupport::LogCapture log;
    int result = -1;
    std::thread([&] { result = t.filler.Fill(0, 8); }).join();
    t.transport.Unlock(__FILE__, __LINE__);
    EXPECT_EQ(result, FILLER_CONNECTION_FAILED);
    EXPECT_FALSE(log.Starting("DeadLock!").empty());
    // The next fill's request is the first the server sees.
    EXPECT_EQ(t.filler.Fill(0, 9), FILLER_DONE);
    EXPECT_EQ(requestBytes(server.Scripted(), 1), std::vector<std::string>{Request(0, 9)});
}

TEST(DVIndexFiller, AnUnknownTypeSendsNothing)
{
    Server server;
    Terminal t(server.Port());
    ASSERT_TRUE(t.connected);
    TestSupport::LogCapture log;
    EXPECT_EQ(t.filler.Fill(3, 1), FILLER_CANCELLED);
    EXPECT_EQ(t.filler.Fill(-1, 2), FILLER_CANCELLED);
    EXPECT_FALSE(log.Starting("Index request type 3 does not exist").empty());
    EXPECT_EQ(t.filler.Fill(2, 3), FILLER_DONE);
    EXPECT_EQ(requestBytes(server.Scripted(), 1), std::vector<std::string>{Request(2, 3)});
}

} // namespace

} // namespace DVIndexFiller_test
