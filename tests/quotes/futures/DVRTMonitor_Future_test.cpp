// The futures real-time monitor: its counted set and subscription frames
// against the scripted server's monitor port, a failed send and a failed
// receive, and its decoding of real-time chunks into the securities as a
// table, with mutated chunks besides.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "SecurityPoolAccessImpl.h"
#include "DVFutuGenInfoHolder.h"
#include "DVRTMonitor_Future.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "DVZoruTransport.h"
#include "ELException.h"
#include "FixedClock.h"
#include "FuturesFixture.h"
#include "FuturesQuoteServer.h"
#include "FuturesRTPush.h"
#include "FuturesTestDoubles.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "ProgramStatics.h"
#include "SecurityContext.h"

namespace DVRTMonitor_Future_test {

namespace {

using namespace FuturesTest;
using Clock = std::chrono::steady_clock;

// In the holder with the numbers 17 and 18, which the subscription frames carry as 0x11 and 0x12.
const SecurityID_t CU(SH_FUTURES, "CU1105");
const SecurityID_t AL(SH_FUTURES, "AL1105");
// Left out of the holder on purpose, so no contract number can be found for it.
const SecurityID_t UNKNOWN(SH_FUTURES, "ZZ9999");
// Its type differs from the 0x64 of a subscription. Sent last on the same connection, it arrives
// after all earlier frames and so marks the end of what there is to collect.
const std::string MARKER = FuturesRequest(0x7E, "end");

// Only the fields set here matter to these tests; the number is what a subscription sends in place
// of the code.
GeneralInfo contract(const SecurityID_t& id, int16_t number)
{
    GeneralInfo info;
    info.market = static_cast<uint32_t>(id.market);
    info.kind = FUTURES;
    info.code = id.code;
    info.contractNo = number;
    return info;
}

// FuturesTestDoubles.h has a Hex of its own, from text to bytes.
std::string hexOf(const std::string& bytes) { return FuturesTest::Hex(std::string_view(bytes)); }

// The subscription frame the table of the protocol gives for these 3-byte ids.
std::string subscription(const std::string& ids, unsigned n)
{
    // With the ten-byte header the frame is 784 bytes, whatever the number of ids. The 1 at offset
    // 18 is written before the ids, so from seven ids on (21 bytes) an id byte replaces it.
    std::string body(774, '\0');
    body[18] = 1;
    body.replace(0, ids.size(), ids);
    // For 253 ids this is 255, the largest value one byte holds.
    body[768] = static_cast<char>(n + 2);
    body[770] = static_cast<char>(n);
    body[772] = 1;
    return hexOf(FuturesRequest(0x64, body));
}

// Prices travel as thousandths: 71250000 is read back as 71250.0. The values all differ, so two
// fields swapped in the decoding cannot go unnoticed.
RTRecordValues cuValues()
{
    RTRecordValues v;
    v.head = 7;
    v.refPrice2 = 71000500;
    v.open = 70900000;
    v.high = 71500000;
    v.low = 70500000;
    v.last = 71250000;
    v.volume = 12345;
    v.openInterest = 67890;
    v.curVolume = 6;
    v.bid = 71240000;
    v.bidVolume = 11;
    for (uint32_t i = 0; i < 8; ++i)
        v.words[i] = 100 + i;
    v.ask = 71260000;
    v.askVolume = 13;
    v.code = "CU1105";
    v.refPrice = 71100000;
    return v;
}

// A monitor with its real pool, holder and transport, unconnected until connect is called; the
// decoding tests do without a connection. The clock and the server time are process-wide, so the
// constructor sets both and no test depends on what an earlier one left behind.
struct Rig
{
    Rig()
    {
        clock.Set(20110427, 10, 15, 30);
        SecurityContext::SetClock(&clock);
        holder.ReplaceContracts({{SH_FUTURES, {contract(CU, 17), contract(AL, 18)}}}, L"");
        g_GlobalConfig.SetFurServerTime(0);
        // The signal may be raised on the monitor's thread while the test reads the list, hence
        // the mutex here and in signals().
        connection = monitor.ConnectChanged([this](const std::list<SecurityID_t>& ids) {
            std::lock_guard<std::mutex> lock(mutex);
            changed.push_back(ids);
        });
    }
    ~Rig()
    {
        // The order matters: the thread is stopped before its transport is closed, and the global
        // clock pointer is cleared before the clock it points to is destroyed with the rig.
        monitor.Stop();
        transport.Disconnect();
        SecurityContext::SetClock(nullptr);
    }
    // Connects the monitor to the scripted server's monitor port.
    void connect()
    {
        // The ASSERT macros need a void function and leave only this one when they fail.
        ASSERT_TRUE(server.Ok()) << server.Error();
        std::string error;
        ASSERT_TRUE(server.LoadFixture(FuturesFixturePath("monitor-open.hex"), error)) << error;
        config.SetCurFurServer(server.Address());
        // Address and port must both be set before Connect, which takes them from the
        // configuration and the monitor.
        monitor.SetPort(server.Port(FuturesPort::Monitor));
        ASSERT_TRUE(monitor.Connect());
    }
    // Every subscription frame up to the marker sent now, as hex.
    std::vector<std::string> subscriptions()
    {
        // Use once per rig: the server's log is read from its start, so a second call would stop
        // at the first marker and miss later frames.
        transport.Send(reinterpret_cast<const uint8_t*>(MARKER.data()), MARKER.size());
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            // Collected anew on each pass, because the log is read from the beginning each time.
            std::vector<std::string> out;
            for (const LoggedFrame& f : server.Requests()) {
                if (f.bytes == MARKER)
                    return out;
                // Leaves out the opening frame, which has type 0xCA.
                if (f.Type() == 0x64)
                    out.push_back(f.HexText());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "marker never arrived";
        return {};
    }
    void parse(const std::string& chunk)
    {
        // Decodes on the calling thread, so effects are visible on return and no connection is
        // needed.
        monitor.ParseRTChunk(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    }
    std::vector<std::list<SecurityID_t>> signals()
    {
        // Returns a copy, which the caller can compare without holding the lock.
        std::lock_guard<std::mutex> lock(mutex);
        return changed;
    }
    RTData_t rt(const SecurityID_t& id)
    {
        RTData_t r;
        pool.GetSecurity(id)->GetRTData(r);
        return r;
    }

    TestSupport::FixedClock clock;
    DVFutuGenInfoHolder holder;
    DVSecurityPool pool{nullptr, &holder, nullptr};
    SecurityPoolAccessImpl access{&pool};
    TestFuturesConfig config;
    FuturesQuoteServer server;
    DVZoruTransport transport{nullptr, nullptr};
    DVRTMonitor_Future monitor{&transport, &access, &holder, &config};
    std::mutex mutex;
    std::vector<std::list<SecurityID_t>> changed;
    // Declared last and so destroyed first: the slot is disconnected before the list and mutex it
    // uses are gone.
    boost::signals2::scoped_connection connection;
};

// Each row runs on a fresh monitor connected to a fresh server.
struct SubscriptionRow
{
    const char* name;
    // Gets a connected rig whose monitor thread is not running, so nothing is sent until the row
    // flushes, fills or starts the thread itself.
    std::function<void(Rig&)> run;
};

TEST(DVRTMonitor_Future, SubscriptionTable)
{
    // Market byte 3, then the contract number in two bytes, low byte first: 17 is 11 00. The
    // explicit length keeps the closing zero byte, at which a plain literal would end.
    const std::string cu = std::string("\x03\x11\x00", 3);
    const std::string al = std::string("\x03\x12\x00", 3);
    const SubscriptionRow rows[] = {
        {"added twice, removed once: still monitored; the second removal unsubscribes and clears the flag",
         [&](Rig& r) {
             // Counts are kept per contract, so naming it twice in one list gives 2, and two
             // removals are needed to end the subscription.
             r.monitor.AddSecurities({CU, CU});
             r.monitor.FlushChanges();
             EXPECT_EQ(r.pool.GetSecurity(CU)->GetTSPPackageFlag(), 1);
             r.monitor.RemoveSecurities({CU});
             r.monitor.FlushChanges();
             EXPECT_EQ(r.monitor.TEST_Monitored(), (std::map<SecurityID_t, int>{{CU, 1}}));
             EXPECT_EQ(r.pool.GetSecurity(CU)->GetTSPPackageFlag(), 1);
             r.monitor.RemoveSecurities({CU});
             r.monitor.FlushChanges();
             EXPECT_TRUE(r.monitor.TEST_Monitored().empty());
             EXPECT_EQ(r.pool.GetSecurity(CU)->GetTSPPackageFlag(), 0);
             // A flush with pending changes sends the whole set again even when its contracts are
             // the same: the count going from 2 to 1 still produces the second, identical frame.
             EXPECT_EQ(r.subscriptions(), (std::vector<std::string>{subscription(cu, 1), subscription(cu, 1),
                                                                    subscription("", 0)}));
         }},
        {"a flush with nothing pending sends nothing",
         [&](Rig& r) {
             r.monitor.FlushChanges();
             // An empty list is no pending change, so the flush after it stays silent too.
             r.monitor.AddSecurities({});
             r.monitor.FlushChanges();
             EXPECT_TRUE(r.subscriptions().empty());
         }},
        {"the empty subscription: 768 = 2, 770 = 0, 18 = 1",
         [&](Rig& r) {
             // The two changes cancel out, yet they were pending, so the flush still sends a
             // frame, with no ids in it.
             r.monitor.AddSecurities({CU});
             r.monitor.RemoveSecurities({CU});
             r.monitor.FlushChanges();
             const auto frames = r.subscriptions();
             ASSERT_EQ(frames.size(), 1u);
             std::string bytes;
             ASSERT_TRUE(FromHex(frames[0], bytes));
             ASSERT_EQ(bytes.size(), 784u);
             // Offsets in the body are moved by the ten bytes of the header.
             EXPECT_EQ(bytes[10 + 768], 2);
             EXPECT_EQ(bytes[10 + 770], 0);
             EXPECT_EQ(bytes[10 + 18], 1);
         }},
        {"set order; an unknown contract goes out as its market byte and number 0",
         [&](Rig& r) {
             // Given out of order to show that the frame follows the order of the map, AL before
             // CU before ZZ, not the order of the additions.
             r.monitor.AddSecurities({UNKNOWN, CU, AL});
             r.monitor.FlushChanges();
             EXPECT_EQ(r.subscriptions(),
                       std::vector<std::string>{subscription(al + cu + std::string("\x03\x00\x00", 3), 3)});
         }},
        {"254 contracts: the first 253 go out, one warning per flush, nothing past 784 bytes",
         [&](Rig& r) {
             std::list<SecurityID_t> many;
             std::string ids;
             for (int i = 0; i < 254; ++i) {
                 // None of these codes is in the holder, so each goes out as 03 00 00 and the
                 // expected ids are simple to build.
                 many.push_back(SecurityID_t(SH_FUTURES, "Z" + std::to_string(1000 + i)));
                 if (i < 253)
                     ids += std::string("\x03\x00\x00", 3);
             }
             TestSupport::LogCapture log;
             r.monitor.AddSecurities(many);
             r.monitor.FlushChanges();
             // 253 ids take 759 bytes and end before the counter at offset 768; the frame keeps
             // its fixed size.
             EXPECT_EQ(r.subscriptions(), std::vector<std::string>{subscription(ids, 253)});
             std::size_t warnings = 0;
             for (const auto& line : log.Lines())
                 warnings += line.text.find("cut to the first 253") != std::string::npos;
             EXPECT_EQ(warnings, 1u);
         }},
        {"more removals than additions: erased at once and logged",
         [&](Rig& r) {
             TestSupport::LogCapture log;
             r.monitor.AddSecurities({CU});
             r.monitor.FlushChanges();
             // One addition and two removals bring the count to -1. The entry is erased instead of
             // being kept below zero.
             r.monitor.RemoveSecurities({CU, CU});
             r.monitor.FlushChanges();
             EXPECT_TRUE(r.monitor.TEST_Monitored().empty());
             EXPECT_EQ(r.pool.GetSecurity(CU)->GetTSPPackageFlag(), 0);
             bool logged = false;
             for (const auto& line : log.Lines())
                 logged |= line.text.find("fell to -1") != std::string::npos;
             EXPECT_TRUE(logged);
             // Had -1 been kept, this addition would bring the count to 0 and the contract would
             // not be monitored; it must start again at 1.
             r.monitor.AddSecurities({CU});
             r.monitor.FlushChanges();
             EXPECT_EQ(r.monitor.TEST_Monitored(), (std::map<SecurityID_t, int>{{CU, 1}}));
         }},
        {"a one-time fill subscribes for one flush and leaves its removal pending",
         [&](Rig& r) {
             // Subscribes without waiting for a flush: the count is 1 as soon as the call returns.
             // The matching removal waits for the next flush, which then sends the empty
             // subscription.
             r.monitor.FillOnce({CU});
             EXPECT_EQ(r.monitor.TEST_Monitored(), (std::map<SecurityID_t, int>{{CU, 1}}));
             r.monitor.FlushChanges();
             EXPECT_TRUE(r.monitor.TEST_Monitored().empty());
             EXPECT_EQ(r.subscriptions(), (std::vector<std::string>{subscription(cu, 1), subscription("", 0)}));
         }},
        {"additions while stopped go out with the first pass after the restart",
         [&](Rig& r) {
             ASSERT_TRUE(r.monitor.Start());
             r.monitor.Stop();
             // Connects again because Stop ended the first connection. The addition is made while
             // no thread runs, so it stays pending until the restart.
             ASSERT_TRUE(r.monitor.Connect());
             r.monitor.AddSecurities({CU});
             ASSERT_TRUE(r.monitor.Start());
             const auto until = Clock::now() + std::chrono::seconds(10);
             while (r.monitor.TEST_Monitored().empty() && Clock::now() < until)
                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
             // Three requests: an opening frame for each of the two connects, then the
             // subscription.
             r.server.WaitRequests(3);
             r.monitor.Stop();
             std::vector<std::string> frames;
             for (const LoggedFrame& f : r.server.Requests())
                 if (f.Type() == 0x64)
                     frames.push_back(f.HexText());
             // Only one frame: the first start had an empty set and nothing pending, so it sent no
             // subscription.
             EXPECT_EQ(frames, std::vector<std::string>{subscription(cu, 1)});
         }},
    };
    for (const SubscriptionRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig per row, so that neither counts nor logged frames carry over.
        Rig rig;
        rig.connect();
        row.run(rig);
    }
}

TEST(DVRTMonitor_Future, OpeningFrameThenPushedRepliesReachTheSecurities)
{
    Rig rig;
    rig.connect();
    // Waits until the server has logged the opening frame, so that indexing the log below is
    // valid.
    ASSERT_TRUE(rig.server.WaitRequests(1).size() == 1);
    EXPECT_EQ(rig.server.Requests()[0].HexText(), "40 CA 01 00 00 00 04 00 00 00 04 00 00 00");
    rig.monitor.AddSecurities({CU});
    ASSERT_TRUE(rig.monitor.Start());
    // With the second request logged, the thread has taken the addition over and CU is subscribed
    // before anything is pushed.
    ASSERT_EQ(rig.server.WaitRequests(2).size(), 2u);

    // A reply of another type is dropped; a type-8 reply of a server-time
    // notice and a compressed record chunk is decoded chunk by chunk.
    ASSERT_TRUE(rig.server.Push(FuturesPort::Monitor, RTReply({std::string(40, '\x01')})));
    // A valid record under a foreign type: if the type were ignored, it would raise a second
    // signal and fail the count below. The 40-byte chunk pushed before it is too long for a notice
    // and too short for a record.
    FuturesReply other = RTReply({RTRecord(cuValues())});
    other.packets[0][1] = 0x09;
    ASSERT_TRUE(rig.server.Push(FuturesPort::Monitor, other));
    ASSERT_TRUE(rig.server.Push(FuturesPort::Monitor,
                                RTReply({ServerTimeChunk(1000), ZlibChunk(RTRecord(cuValues()))})));
    // Replies are taken in the order they were pushed, so once the last one raises its signal the
    // two before it have been handled.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (rig.signals().empty() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(rig.signals().size(), 1u);
    EXPECT_EQ(rig.signals()[0], std::list<SecurityID_t>{CU});
    EXPECT_EQ(g_GlobalConfig.GetFurServerTime(), 1000);
    EXPECT_DOUBLE_EQ(rig.rt(CU).lastPrice, 71250.0);
    // The notice stands before the record in the same reply, so the record is already stamped with
    // the new server time: 1000 + 480 - 1440.
    EXPECT_EQ(rig.rt(CU).time, 40);
}

// Polls until the condition holds or 10 s have passed. The condition is tested before the
// deadline, so one that holds already succeeds at once, and it is tested once more after the last
// sleep.
bool waitFor(const std::function<bool()>& done)
{
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The exception traces the monitor logged as errors.
std::size_t errorsLogged(const TestSupport::LogCapture& log)
{
    std::size_t n = 0;
    // Level and tag are both checked, so that traces logged by other classes on the same failure
    // do not count.
    for (const TestSupport::LogLine& line : log.Starting("Exception trace"))
        n += line.level == 3 && line.tag == "DVRTMonitor_Future";
    return n;
}

// The server sees the monitor's end of the connection closed: a push finds
// no connection left.
bool closedAtTheServer(Rig& rig)
{
    // Each try pushes a harmless time notice. Pushing is repeated because the server may notice
    // the close only some time after the monitor's end has made it.
    return waitFor([&] { return !rig.server.Push(FuturesPort::Monitor, RTReply({ServerTimeChunk(1)})); });
}

// The connection went down under another user of it (the keep-alive's send,
// here a reply too large to take) with the socket still open. A flush then
// fails to send: logged, closed, the set still changed, nothing thrown at
// the caller (a view's thread). The thread started afterwards fails at its
// first poll and ends by itself.
TEST(DVRTMonitor_Future, AFailedSubscriptionSendClosesTheConnectionAndTheThreadEnds)
{
    Rig rig;
    rig.connect();
    // Atomic because the signal can be raised on the monitor's thread as well as on this one.
    std::atomic<int> lost{0};
    const boost::signals2::scoped_connection c = rig.transport.ConnectConnectionLost([&] { ++lost; });
    rig.monitor.AddSecurities({CU});
    rig.monitor.FlushChanges();
    ASSERT_EQ(rig.subscriptions().size(), 1u);

    rig.server.SetBehaviour(FuturesPort::Monitor, Behaviour::BadPacket);
    // Any request will do here: it only draws the bad packet, which the test itself then receives
    // in place of the thread.
    rig.transport.Send(reinterpret_cast<const uint8_t*>(MARKER.data()), MARKER.size());
    std::vector<uint8_t> reply(DVRTMonitor_Future::REPLY_BUFFER_SIZE);
    std::vector<FuturesChunk> chunks;
    uint8_t type = 0;
    // Receiving on the test's own thread brings the transport down while the monitor knows nothing
    // of it, which is the state this test needs.
    ASSERT_THROW(rig.transport.ReceivePackage(reply.data(), reply.size(), chunks, type), ELException);
    ASSERT_FALSE(rig.transport.IsConnected());
    // Back to normal answers, so that what follows fails because of the lost connection and not
    // because of another bad packet.
    rig.server.SetBehaviour(FuturesPort::Monitor, Behaviour::Answer);

    // Started only now, so that the failure provoked above is not among the errors counted.
    TestSupport::LogCapture log;
    EXPECT_NO_THROW(rig.monitor.AddSecurities({AL}));
    EXPECT_NO_THROW(rig.monitor.FlushChanges());
    // The addition is kept although its frame could not be sent; the set describes what is wanted,
    // and a later start sends it again.
    EXPECT_EQ(rig.monitor.TEST_Monitored(), (std::map<SecurityID_t, int>{{AL, 1}, {CU, 1}}));
    EXPECT_EQ(errorsLogged(log), 1u);
    EXPECT_TRUE(closedAtTheServer(rig)) << "the socket stayed open";

    // Start succeeds even without a connection; the failure shows only in the thread, which ends
    // by itself.
    ASSERT_TRUE(rig.monitor.Start());
    EXPECT_TRUE(waitFor([&] { return rig.monitor.IsStopped(); })) << "the thread ran on without a connection";
    // One error from the flush and two from the thread.
    EXPECT_EQ(errorsLogged(log), 3u) << "the resend at the start and the poll";
    EXPECT_EQ(lost.load(), 1) << "raised by the failed receive only";
}

// The thread's receive fails (the server answers the subscription with a
// packet too large to take): the connection-lost signal once, the trace
// logged, the socket closed and the thread ended by itself.
TEST(DVRTMonitor_Future, AFailedReceiveEndsTheThreadAndClosesTheConnection)
{
    Rig rig;
    rig.connect();
    std::atomic<int> lost{0};
    const boost::signals2::scoped_connection c = rig.transport.ConnectConnectionLost([&] { ++lost; });
    rig.server.SetBehaviour(FuturesPort::Monitor, Behaviour::BadPacket);
    TestSupport::LogCapture log;
    // Added before the start, so the thread's first pass sends the subscription and the answer to
    // it is the packet that fails.
    rig.monitor.AddSecurities({CU});
    ASSERT_TRUE(rig.monitor.Start());
    ASSERT_TRUE(waitFor([&] { return rig.monitor.IsStopped(); })) << "the thread ran on";
    // Compared after the thread has ended, so a second signal from it could not come later.
    EXPECT_EQ(lost.load(), 1);
    EXPECT_EQ(errorsLogged(log), 1u);
    EXPECT_FALSE(rig.transport.IsConnected());
    EXPECT_TRUE(closedAtTheServer(rig)) << "the socket stayed open";
    // Nothing of the refused packet was decoded.
    EXPECT_TRUE(rig.signals().empty());
}

// Decoding rows: each parses its chunks on a fresh monitor and checks
// what the securities, the server clock and the changed signal show.
struct ChunkRow
{
    const char* name;
    std::vector<std::string> chunks;
    // Before and after are given apart, so that a row can show both a time that is taken over and
    // one that must stay, such as 9 and 9.
    uint16_t serverTimeBefore;
    uint16_t serverTimeAfter;
    // One list for each chunk that updated something, in order; an empty outer list means that no
    // signal was raised.
    std::vector<std::list<SecurityID_t>> signals;
    // Null where the server time and the signals already say everything.
    std::function<void(Rig&)> check;
};

// Records of 128 bytes follow one another without a separator, as they do in a chunk.
std::string records(const std::vector<RTRecordValues>& values)
{
    std::string out;
    for (const RTRecordValues& v : values)
        out += RTRecord(v);
    return out;
}

TEST(DVRTMonitor_Future, ChunkTable)
{
    RTRecordValues cu = cuValues();
    RTRecordValues al = cuValues();
    al.code = "AL1105";
    al.last = 16000000;
    RTRecordValues negative = cuValues();
    // Three amounts that must all be read as 0: a negative one, one that is not a number and a
    // plain zero.
    negative.volume = -5;
    negative.openInterest = std::numeric_limits<float>::quiet_NaN();
    negative.bidVolume = 0;
    RTRecordValues unknown = cuValues();
    unknown.code = "QQ0001";
    RTRecordValues timeHolder;  // no code; bytes 2-3 of the chunk = 1234
    // With the low byte first, the chunk starts 00 00 D2 04: two zero bytes, then 1234.
    timeHolder.head = 1234u << 16;
    // Left entirely at its defaults, so bytes 2-3 give 0, which must not replace a known server
    // time.
    RTRecordValues zeroTime;

    // 200 records of 128 bytes are 25600 bytes, more than 16 KiB. The signal names the contract
    // once per record, so duplicates are kept.
    std::vector<RTRecordValues> many(200, cu);
    const std::list<SecurityID_t> manyIds(200, CU);

    // The inflated size decides the meaning of a chunk: 4 to 15 bytes are a server time, 16 to 127
    // are nothing, and from 128 on each whole 128 bytes are a record. The rows stand on both sides
    // of these limits.
    const ChunkRow rows[] = {
        {"a raw 12-byte chunk is a server time", {ServerTimeChunk(1000)}, 0, 1000, {}, nullptr},
        {"a compressed notice gives its inflated bytes 2-3", {ZlibChunk(ServerTimeChunk(777, 4))}, 0, 777, {}, nullptr},
        {"15 bytes is still a notice", {ServerTimeChunk(15, 15)}, 0, 15, {}, nullptr},
        {"a chunk under 4 bytes carries no server time", {std::string("\x00\x00\x05", 3)}, 9, 9, {}, nullptr},
        {"16 bytes change nothing", {ServerTimeChunk(99, 16)}, 9, 9, {}, nullptr},
        {"127 bytes change nothing", {RTRecord(cu).substr(0, 127)}, 9, 9, {}, nullptr},
        {"300 bytes give two records, the last 44 ignored",
         {records({cu, al}) + std::string(44, '\x7F')}, 1000, 1000, {{CU, AL}},
         [](Rig& r) {
             const RTData_t c = r.rt(CU);
             EXPECT_EQ(c.market, SH_FUTURES);
             EXPECT_EQ(c.code, "CU1105");
             EXPECT_DOUBLE_EQ(c.lastPrice, 71250.0);
             EXPECT_DOUBLE_EQ(c.openPrice, 70900.0);
             EXPECT_DOUBLE_EQ(c.highPrice, 71500.0);
             EXPECT_DOUBLE_EQ(c.lowPrice, 70500.0);
             EXPECT_DOUBLE_EQ(c.bidPrice, 71240.0);
             EXPECT_DOUBLE_EQ(c.askPrice, 71260.0);
             EXPECT_DOUBLE_EQ(c.volume, 12345.0);
             EXPECT_DOUBLE_EQ(c.curVolume, 6.0);
             EXPECT_DOUBLE_EQ(c.buyVolume, 11.0);
             EXPECT_DOUBLE_EQ(c.sellVolume, 13.0);
             EXPECT_DOUBLE_EQ(c.block.futures.refPrice, 71100.0);
             EXPECT_DOUBLE_EQ(c.block.futures.refPrice2, 71000.5);
             EXPECT_DOUBLE_EQ(c.block.futures.openInterest, 67890.0);
             int32_t ints[9];
             // Nine integers from byte 24 of the block: the record's head, then its eight words in
             // order. They are copied out as bytes, so no alignment is assumed.
             std::memcpy(ints, c.block.bytes + 24, sizeof ints);
             EXPECT_EQ(ints[0], 7);
             for (int i = 0; i < 8; ++i)
                 EXPECT_EQ(ints[1 + i], 100 + i);
             EXPECT_EQ(c.time, 40);  // 1000 + 480 - 1440
             // Comes from the fixed local clock, unlike the minute above, which comes from the
             // server time.
             EXPECT_EQ(c.timeText, "10:15:30");
             EXPECT_DOUBLE_EQ(r.rt(AL).lastPrice, 16000.0);
         }},
        {"server time 900 stamps minute 1380", {RTRecord(cu)}, 900, 900, {{CU}},
         [](Rig& r) { EXPECT_EQ(r.rt(CU).time, 1380); }},
        {"negative, zero and not-a-number amounts are 0", {RTRecord(negative)}, 0, 0, {{CU}},
         [](Rig& r) {
             // 900 + 480 is 1380, still below 1440, so nothing is taken off.
             EXPECT_EQ(r.rt(CU).volume, 0.0);
             EXPECT_EQ(r.rt(CU).block.futures.openInterest, 0.0);
             EXPECT_EQ(r.rt(CU).buyVolume, 0.0);
         }},
        {"a code the holder does not know updates nothing", {RTRecord(unknown)}, 0, 0, {}, nullptr},
        {"a record without a code in a chunk starting 00 00 gives the server time",
         {records({timeHolder, cu})}, 5, 1234, {{CU}},
         [](Rig& r) { EXPECT_EQ(r.rt(CU).time, 485); }},  // stamped before the new time is kept
        {"... but not when it is 0", {records({zeroTime, cu})}, 5, 5, {{CU}}, nullptr},
        {"a chunk inflating past 16 KiB is inflated whole", {ZlibChunk(records(many))}, 0, 0, {manyIds}, nullptr},
        {"a chunk inflating past 1 MiB is dropped", {ZlibChunk(std::string(1200000, '\0'))}, 5, 5, {}, nullptr},
        {"one signal per chunk", {RTRecord(cu), RTRecord(al)}, 0, 0, {{CU}, {AL}}, nullptr},
    };
    for (const ChunkRow& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        // Must follow the construction of the rig, which sets the server time to 0.
        g_GlobalConfig.SetFurServerTime(row.serverTimeBefore);
        for (const std::string& chunk : row.chunks)
            rig.parse(chunk);
        EXPECT_EQ(g_GlobalConfig.GetFurServerTime(), row.serverTimeAfter);
        // Compares number, order and content at once, so a signal without updates fails as well.
        EXPECT_EQ(rig.signals(), row.signals);
        if (row.check)
            row.check(rig);
    }
}

TEST(DVRTMonitor_Future, MinuteOfServerTime)
{
    // The result is (time + 480) modulo 1440, always a minute of the day. The wrap lies between
    // 959, which gives 1439, and 960, which gives 0.
    EXPECT_EQ(DVRTMonitor_Future::MinuteOfServerTime(1000), 40);
    EXPECT_EQ(DVRTMonitor_Future::MinuteOfServerTime(900), 1380);
    EXPECT_EQ(DVRTMonitor_Future::MinuteOfServerTime(959), 1439);
    EXPECT_EQ(DVRTMonitor_Future::MinuteOfServerTime(960), 0);
    // The sum is 66015, which gives 1215. It no longer fits in 16 bits: cut to them it would be
    // 479, so the addition has to be done in a wider type.
    EXPECT_EQ(DVRTMonitor_Future::MinuteOfServerTime(65535), (65535 + 480) % 1440);
}

// Mutated chunks, raw and compressed, through the whole decode: sanitizers
// watch the reads; the decode takes only whole records within the chunk.
TEST(DVRTMonitor_Future, MutatedChunksReadNothingOutside)
{
    Rig rig;
    // 296 bytes: two whole records and a tail of 40 that is no record, so both cuts and whole
    // chunks leave a remainder to ignore.
    const std::string raw = RTRecord(cuValues()) + RTRecord(cuValues()) + ServerTimeChunk(3, 40);
    const std::string packed = ZlibChunk(raw);
    // A fixed seed makes a failing chunk come up again on the next run.
    std::mt19937 random(20260417);
    std::vector<uint8_t> scratch;
    for (int i = 0; i < 100000; ++i) {
        std::string chunk = (i % 2 ? raw : packed);
        // From 0 to the full length, both included, so empty and uncut chunks occur too.
        const std::size_t cut = random() % (chunk.size() + 1);
        chunk.resize(cut);
        // Up to three bytes are overwritten; with none, the chunk is only cut. The test for empty
        // keeps the remainder from dividing by zero.
        for (int m = random() % 4; m > 0 && !chunk.empty(); --m)
            chunk[random() % chunk.size()] = static_cast<char>(random());
        // An exact-size heap copy, so a read past the end is caught.
        std::vector<uint8_t> exact(chunk.begin(), chunk.end());
        // An empty chunk is passed as a null pointer with length 0, which the decoder has to
        // accept.
        rig.monitor.ParseRTChunk(exact.empty() ? nullptr : exact.data(), exact.size());
        // Decoded a second time to get at the records themselves. The scratch buffer is kept from
        // one round to the next, as the decoder takes it by reference.
        const FuturesRTChunk decoded = DVRTMonitor_Future::DecodeRTChunk(exact.data(), exact.size(), scratch);
        // Records come either from the chunk itself or from its inflated bytes in the scratch
        // buffer, so together they cannot cover more than the larger of the two.
        EXPECT_LE(decoded.records.size() * 128, std::max<std::size_t>(exact.size(), scratch.size()));
    }
}

} // namespace

} // namespace DVRTMonitor_Future_test
