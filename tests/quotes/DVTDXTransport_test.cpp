// The stock quote connection against loopback servers of our own that
// script their replies: server choice, the login packets as the protocol
// tables give them, framing, compression and the failures that drop or keep
// the connection.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "DVTDXTransport.h"
#include "ELException.h"
#include "ELThread.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "QuoteTestSupport.h"
#include "ScriptedServer.h"
#include "StockProtocol.h"
#include "TestSupport.h"

namespace DVTDXTransport_test {

namespace {

using Clock = std::chrono::steady_clock;

// Fills a fixed-width field with zero bytes. A longer text would be cut by the resize, so callers
// pass texts that fit.
std::string padded(const std::string& text, std::size_t size)
{
    std::string s = text;
    s.resize(size, '\0');
    return s;
}

using QuoteTest::Bytes;
using QuoteTest::Le16;
using QuoteTest::ReadRequest;
using QuoteTest::ScriptedServer;
using QuoteTest::WriteAll;

// Low half first, then the high half: 20240307 is 0x0134D7B3 and becomes B3 D7 34 01.
std::string le32(uint32_t v) { return Le16(static_cast<int>(v & 0xFFFF)) + Le16(static_cast<int>(v >> 16)); }

// Flags of 0x0C mark a plain body and 0x1C a compressed one, for which the tests also give the
// length after unpacking. The packet is 16 bytes longer than its body.
std::string reply(const std::string& body, int flags = 0x0C, int unpacked = -1)
{
    return QuoteTest::ReplyPacket(body, flags, unpacked);
}

// The login packets as the protocol tables write them, transcribed apart
// from the connection's own tables.
std::vector<std::string> expectedExtendedLogin(const std::string& name, const std::string& password)
{
    // These 20 bytes follow a name field of 20 bytes in the four file requests. With the two
    // command bytes that makes 42, the 0x2A in their length fields.
    const std::string tail = Bytes({0x65, 0x78, 0x70, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The second byte numbers the packets from 1 to 10. In the first, the name field of 13 and the
    // password field of 17 add up with the command to 32, the 0x20 of its lengths.
    return {
        Bytes({0x0C, 0x01, 0x18, 0x7B, 0x00, 0x01, 0x20, 0x00, 0x20, 0x00, 0x1E, 0x00}) + padded(name, 13) + padded(password, 17),
        Bytes({0x0C, 0x02, 0x18, 0x93, 0x00, 0x01, 0x03, 0x00, 0x03, 0x00, 0x0D, 0x00, 0x1E}),
        Bytes({0x0C, 0x03, 0x18, 0x99, 0x00, 0x01, 0x20, 0x00, 0x20, 0x00, 0xDB, 0x0F, 0xCD, 0xA8, 0xB4, 0xEF, 0xD0, 0xC5,
             0x00, 0x00, 0x00, 0x00, 0x00, 0x66, 0x66, 0x12, 0x41, 0x04, 0x54, 0x06, 0x6A, 0x79, 0x65, 0x78, 0x70, 0x00,
             0x00, 0x00, 0x00, 0x00, 0x00, 0x02}),
        Bytes({0x0C, 0x04, 0x18, 0x69, 0x00, 0x01, 0x2A, 0x00, 0x2A, 0x00, 0xC5, 0x02}) + "customcfg_jyexp.zip" + Bytes({0})
            + tail,
        Bytes({0x0C, 0x05, 0x18, 0x69, 0x00, 0x01, 0x2A, 0x00, 0x2A, 0x00, 0xC5, 0x02}) + "xml/tend_std.xml"
            + Bytes({0x00, 0x69, 0x70, 0x00}) + tail,
        Bytes({0x0C, 0x06, 0x18, 0x69, 0x00, 0x01, 0x2A, 0x00, 0x2A, 0x00, 0xC5, 0x02}) + "cw/cwview.zip"
            + Bytes({0x00, 0x6D, 0x6C, 0x00, 0x69, 0x70, 0x00}) + tail,
        Bytes({0x0C, 0x07, 0x18, 0x69, 0x00, 0x01, 0x2A, 0x00, 0x2A, 0x00, 0xC5, 0x02}) + "xml/tend_qs.xml"
            + Bytes({0x00, 0x00, 0x69, 0x70, 0x00}) + tail,
        Bytes({0x0C, 0x08, 0x18, 0x95, 0x00, 0x01, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00}),
        Bytes({0x0C, 0x09, 0x18, 0x91, 0x00, 0x01, 0x02, 0x00, 0x02, 0x00, 0x05, 0x00}),
        Bytes({0x0C, 0x0A, 0x18, 0x6F, 0x00, 0x01, 0x02, 0x00, 0x02, 0x00, 0xDE, 0x0F}),
    };
}

// Answers every login packet; the second reply carries the date at offset 66.
ScriptedServer::Script loginScript(uint32_t tradeDate)
{
    return [tradeDate](int fd, QuoteTest::SessionLog& requests) {
        std::string packet;
        while (ReadRequest(fd, packet)) {
            requests.push_back(packet);
            // The packet has already been recorded at this point, so a size of 2 means the second
            // one. The 16 header bytes and 50 bytes of filler put the date at its offset.
            if (requests.size() == 2)
                WriteAll(fd, reply(std::string(50, 'x') + le32(tradeDate) + "tail"));
            else
                WriteAll(fd, reply("ok"));
        }
    };
}

// Reads one request, then answers with the given bytes (several writes with a
// pause between them when split).
ScriptedServer::Script answer(std::vector<std::string> writes)
{
    return [writes](int fd, QuoteTest::SessionLog& requests) {
        std::string packet;
        while (ReadRequest(fd, packet)) {
            requests.push_back(packet);
            for (const std::string& w : writes) {
                // The pause after each write makes it likely that the pieces reach the client in
                // separate reads instead of joined into one.
                WriteAll(fd, w);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
        }
    };
}

// Records the messages posted to it (the owner of the connection).
class Owner final : public ELThread
{
public:
    // Runs the queued messages on the calling thread and returns the values of the login steps
    // among them, in the order they were posted.
    std::vector<int> Steps()
    {
        std::vector<int> steps;
        ProcessQueued(steps);
        return steps;
    }

private:
    void ProcessQueued(std::vector<int>& steps)
    {
        // The stop is requested before the messages are processed so that the processing has an
        // end to reach. Steps already posted are still delivered, as the login test shows by
        // receiving all seven.
        RequestStop(true);
        m_steps = &steps;
        ProcessMessages();
    }
    bool HandleMessage(ELThreadMessage& m) override
    {
        // Only login steps are recorded. Other messages are accepted and passed over, so they
        // cannot disturb a comparison of steps.
        if (m.code == INIT_TRANSPORT_STEP)
            m_steps->push_back(m.value);
        return true;
    }
    // Points at the local list of Steps(), so it is valid only while that call is running.
    std::vector<int>* m_steps = nullptr;
};

// The transport takes the addresses of the owner and the config, so both are declared before it.
// The signal connection comes last and is thus cut first, before the counter its handler raises
// goes away.
struct Fixture
{
    Fixture() : transport(&owner, &config)
    {
        config.SetLogin({"tester0001", "pw345678"});
        errorSignal = transport.ConnectConnectionError([this] { ++errors; });
    }

    QuoteTest::TestQuoteConfig config;
    Owner owner;
    DVTDXTransport transport;
    // Atomic because the handler may run on a different thread from the one that reads the count.
    std::atomic<int> errors{0};
    boost::signals2::scoped_connection errorSignal;
};

// The length fields say 2, which covers just the two bytes at the end, so the servers read it as
// one complete request.
const std::string REQUEST = Bytes({0x0C, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x02, 0x00, 0x04, 0x00});

// Connects locally to the server and exchanges one request.
int exchange(Fixture& f, const ScriptedServer& server, std::vector<uint8_t>& buffer)
{
    f.transport.SetPort(server.Port());
    // These are expectations rather than assertions because a fatal assertion cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(f.transport.ConnectLocal());
    EXPECT_TRUE(f.transport.Lock(__FILE__, __LINE__));
    // Several tests want Send or Receive to throw. Releasing the lock in a destructor gives it
    // back on that path as well.
    struct Unlock
    {
        DVTDXTransport& t;
        ~Unlock() { t.Unlock(__FILE__, __LINE__); }
    } unlock{f.transport};
    f.transport.Send(reinterpret_cast<const uint8_t*>(REQUEST.data()), static_cast<int>(REQUEST.size()));
    return f.transport.Receive(buffer.data(), static_cast<unsigned>(buffer.size()));
}

// A duration of -1 means not reachable and must not sort as the smallest number. The order is c
// with 12, then a and d, both 40 and separated by their tags 0 and 3, then b and e.
TEST(SpeedTestResult, ReachableServersFirstByDurationThenTag)
{
    std::list<SpeedTestResult> results = {{0, "a", 7709, 40}, {1, "b", 7709, -1}, {2, "c", 7709, 12},
                                          {3, "d", 7709, 40}, {4, "e", 7709, -1}};
    results.sort();
    std::string order;
    for (const SpeedTestResult& r : results)
        order += r.host;
    EXPECT_EQ(order, "cadbe");
}

TEST(DVTDXTransport, LoginSendsThePacketsOfTheTablesAndReadsTheTradeDate)
{
    ScriptedServer server(loginScript(20240307));
    Fixture f;
    f.config.SetServers({"127.0.0.1"});
    f.transport.SetPort(server.Port());
    TestSupport::LogCapture log;
    ASSERT_TRUE(f.transport.ConnectServer("127.0.0.1"));
    EXPECT_TRUE(f.transport.IsConnected());
    EXPECT_EQ(f.transport.GetTradeDate(), 20240307);
    EXPECT_EQ(f.config.CurServer(), "127.0.0.1");
    // Ten packets are sent but only seven steps are posted, so steps and packets do not match one
    // to one.
    EXPECT_EQ(f.owner.Steps(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    // The script keeps reading until the client closes, so the connection has to be dropped before
    // waiting for the finished session.
    f.transport.Disconnect();
    const auto sessions = server.WaitSessions(1);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0], expectedExtendedLogin("tester0001", "pw345678"));
    // The password travels in the first packet, yet no log line may contain it.
    for (const TestSupport::LogLine& line : log.Lines())
        EXPECT_EQ(line.text.find("pw345678"), std::string::npos) << line.text;
}

TEST(DVTDXTransport, ShortSequenceAndRefusedAccounts)
{
    ScriptedServer server(loginScript(20240307));
    Fixture f;
    f.config.SetExtended(false);
    f.config.SetLogin({"abcde", ""});
    f.transport.SetPort(server.Port());
    ASSERT_TRUE(f.transport.ConnectServer("127.0.0.1"));
    f.transport.Disconnect();
    const auto sessions = server.WaitSessions(1);
    ASSERT_EQ(sessions.size(), 1u);
    ASSERT_EQ(sessions[0].size(), 7u);
    // With an empty password the two fields together are the name followed by zeros, so a single
    // padding to 13 + 17 = 30 bytes describes both.
    EXPECT_EQ(sessions[0][0], Bytes({0x0C, 0x01, 0x18, 0x7B, 0x00, 0x01, 0x20, 0x00, 0x20, 0x00, 0x1E, 0x00})
                                  + padded("abcde", 30));
    // Skips the 12 leading bytes and 11 more of the body to reach four bytes that differ from
    // those of the extended sequence.
    EXPECT_EQ(sessions[0][2].substr(12 + 11, 4), Bytes({0xEC, 0x51, 0xC0, 0x40}));
    EXPECT_EQ(sessions[0][3], Bytes({0x0C, 0x04, 0x18, 0x7C, 0x00, 0x01, 0x2A, 0x00, 0x2A, 0x00, 0xC5, 0x02})
                                  + padded("customcfg_mrvtnew.zip", 40));
    EXPECT_EQ(sessions[0][6], Bytes({0x0C, 0x07, 0x18, 0x6F, 0x00, 0x01, 0x02, 0x00, 0x02, 0x00, 0xDE, 0x0F}));

    // A name that does not fit its field is refused, not cut.
    TestSupport::LogCapture log;
    f.config.SetExtended(true);
    // This name has exactly 13 characters. It would fill the field and leave no closing zero, so
    // 12 is the longest that is accepted.
    f.config.SetLogin({"a-name-of-13c", "pw"});
    EXPECT_FALSE(f.transport.ConnectServer("127.0.0.1"));
    EXPECT_FALSE(f.transport.IsConnected());
}

TEST(DVTDXTransport, TradeDateOutsideTheCenturyFailsTheLogin)
{
    // Zero, the last day before 1990 and the first day of 2100: values just outside the accepted
    // range, plus an empty one.
    for (uint32_t date : {0u, 19891231u, 21000101u}) {
        SCOPED_TRACE(date);
        ScriptedServer server(loginScript(date));
        Fixture f;
        f.transport.SetPort(server.Port());
        // Set beforehand to show that a failed login leaves the earlier date alone and does not
        // overwrite it with the bad one.
        f.transport.SetTradeDate(20200101);
        TestSupport::LogCapture log;
        EXPECT_FALSE(f.transport.ConnectServer("127.0.0.1"));
        EXPECT_FALSE(f.transport.IsConnected());
        EXPECT_EQ(f.transport.GetTradeDate(), 20200101);
    }
}

TEST(DVTDXTransport, ChoosesTheFastestReachableServer)
{
    // In list order: a slow server, a fast one, and an address where nothing listens.
    ScriptedServer slow(loginScript(20240101), "127.0.0.2", 0, true);
    // Takes the same port as the slow server because the transport has one port for every host;
    // the servers differ only in their loopback address.
    ScriptedServer fast(loginScript(20240307), "127.0.0.3", slow.Port());
    Fixture f;
    f.transport.SetPort(slow.Port());
    f.config.SetServers({"127.0.0.2", "127.0.0.3", "127.0.0.4"});
    TestSupport::LogCapture log;
    ASSERT_TRUE(f.transport.ConnectBestServer());
    EXPECT_EQ(f.config.CurServer(), "127.0.0.3");
    EXPECT_EQ(f.transport.GetTradeDate(), 20240307);
    // All three addresses are tried, the one without a listener included, before the choice is
    // made.
    EXPECT_EQ(log.Starting("Try connect to server ").size(), 3u);
    f.transport.Disconnect();
    EXPECT_EQ(fast.WaitSessions(1).size(), 1u);
    EXPECT_TRUE(slow.Sessions().empty());  // never asked for a login
}

// The closing server answers fastest and is therefore chosen first. Its failed login must release
// the lock, or the attempt on the second server could not send anything.
TEST(DVTDXTransport, APeerThatClosesAtOnceFreesTheLockForTheNextServer)
{
    ScriptedServer closer(
        [](int fd, QuoteTest::SessionLog& requests) {
            std::string packet;
            if (ReadRequest(fd, packet))
                requests.push_back(packet);
        },
        "127.0.0.2");
    // The last argument makes this one slow, which ensures that the closing server is tried before
    // it although it comes first in the list.
    ScriptedServer good(loginScript(20240307), "127.0.0.3", closer.Port(), true);
    Fixture f;
    f.transport.SetPort(closer.Port());
    f.config.SetServers({"127.0.0.3", "127.0.0.2"});
    TestSupport::LogCapture log;
    ASSERT_TRUE(f.transport.ConnectBestServer());
    EXPECT_EQ(f.config.CurServer(), "127.0.0.3");
    EXPECT_GE(f.errors.load(), 1);  // the failed login raised the signal
    EXPECT_FALSE(log.Starting("Connection has been gracefully closed!").empty());
    EXPECT_EQ(closer.Sessions().size(), 1u);
    // A short limit turns a lock that is still held into a quick failure instead of a long wait.
    f.transport.TEST_SetLockTimeout(100);
    ASSERT_TRUE(f.transport.Lock(__FILE__, __LINE__));
    f.transport.Unlock(__FILE__, __LINE__);
    f.transport.Disconnect();
}

TEST(DVTDXTransport, NoServerAnsweringIsAFailedConnect)
{
    Fixture f;
    TestSupport::LogCapture log;
    EXPECT_FALSE(f.transport.ConnectBestServer());
    EXPECT_FALSE(log.Starting("No servers in global config holder!").empty());
    // Nothing listens on this port, so this covers a list with an unreachable server after the
    // empty list above.
    f.transport.SetPort(TestSupport::FreeLoopbackPort());
    f.config.SetServers({"127.0.0.1"});
    EXPECT_FALSE(f.transport.ConnectBestServer());
    EXPECT_FALSE(f.transport.IsConnected());
}

TEST(DVTDXTransport, AssemblesAHeaderSplitAcrossReads)
{
    const std::string packet = reply("0123456789abcdef");
    // The header has 16 bytes. The first piece stops inside it at 10, the second reaches 19 and so
    // brings the rest of the header with 3 bytes of the body, and the third holds the remaining
    // 13.
    ScriptedServer server(answer({packet.substr(0, 10), packet.substr(10, 9), packet.substr(19)}));
    Fixture f;
    std::vector<uint8_t> buffer(32768);
    ASSERT_EQ(exchange(f, server, buffer), static_cast<int>(packet.size()));
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(packet.size())), packet);
    EXPECT_TRUE(f.owner.Steps().empty());  // a local connection posts no login steps
}

struct Compressed
{
    std::string plain;
    std::string packed;
};

Compressed compressedBody()
{
    Compressed c;
    for (int i = 0; i < 400; ++i)
        c.plain += static_cast<char>('a' + i % 7);
    // The size goes in as the room available and comes back as the length used, so the buffer is
    // first made large enough for the worst case and then cut to fit.
    uLongf size = compressBound(static_cast<uLong>(c.plain.size()));
    c.packed.resize(size);
    compress(reinterpret_cast<Bytef*>(c.packed.data()), &size, reinterpret_cast<const Bytef*>(c.plain.data()),
             static_cast<uLong>(c.plain.size()));
    c.packed.resize(size);
    return c;
}

TEST(DVTDXTransport, UnpacksACompressedBody)
{
    const Compressed c = compressedBody();
    ScriptedServer server(answer({reply(c.packed, 0x1C, 400)}));
    Fixture f;
    std::vector<uint8_t> buffer(32768);
    // The result counts the packet after unpacking, 16 header bytes and 400 of body, not the bytes
    // that came over the connection.
    ASSERT_EQ(exchange(f, server, buffer), 416);
    // The header is handed over as it arrived: the flag still says compressed although the body
    // behind it is now plain.
    EXPECT_EQ(buffer[4], 0x1C);
    EXPECT_EQ(std::string(buffer.begin() + 16, buffer.begin() + 416), c.plain);
    EXPECT_EQ(f.errors.load(), 0);
}

TEST(DVTDXTransport, AReplyLargerThanTheBufferDropsTheConnection)
{
    const Compressed c = compressedBody();
    ScriptedServer server(answer({reply(c.packed, 0x1C, 400)}));
    Fixture f;
    // What has to fit is the unpacked packet of 416 bytes. The packed one is much smaller and
    // would fit into 300.
    std::vector<uint8_t> buffer(300);
    TestSupport::LogCapture log;
    EXPECT_THROW(exchange(f, server, buffer), ELException);
    EXPECT_FALSE(f.transport.IsConnected());
    EXPECT_EQ(f.errors.load(), 1);
    EXPECT_FALSE(log.Starting("Buffer size 300 is less than package size 416").empty());
}

TEST(DVTDXTransport, ACorruptOrMismatchedBodyIsAFormatErrorOnALiveConnection)
{
    Compressed c = compressedBody();
    std::string corrupt = c.packed;
    corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x5A);
    // The end of a zlib stream is its checksum, so changing the last byte as well as one in the
    // middle makes sure the damage is detected.
    corrupt[corrupt.size() - 1] = static_cast<char>(corrupt[corrupt.size() - 1] ^ 0x5A);
    const std::string good = reply("fine");
    // One body that cannot be unpacked and two good ones whose header claims 401 or 399 bytes
    // where 400 come out. A length that is off by one in either direction counts as a format
    // error.
    for (const std::string& bad : {reply(corrupt, 0x1C, 400), reply(c.packed, 0x1C, 401), reply(c.packed, 0x1C, 399)}) {
        ScriptedServer server([&](int fd, QuoteTest::SessionLog& requests) {
            std::string packet;
            bool first = true;
            while (ReadRequest(fd, packet)) {
                requests.push_back(packet);
                WriteAll(fd, first ? bad : good);
                first = false;
            }
        });
        Fixture f;
        // Filled with a value other than zero, so that finding only zeros afterwards proves the
        // failed call cleared the whole buffer.
        std::vector<uint8_t> buffer(32768, 0xEE);
        TestSupport::LogCapture log;
        try {
            exchange(f, server, buffer);
            // Reached only if the exchange did not throw, which would otherwise let the test pass
            // without checking the error's kind.
            ADD_FAILURE() << "no exception";
        } catch (ELException& e) {
            EXPECT_TRUE(DVTDXTransport::IsFormatError(e));
        }
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), static_cast<std::ptrdiff_t>(buffer.size()));
        EXPECT_TRUE(f.transport.IsConnected());
        EXPECT_EQ(f.errors.load(), 0);
        // Still in step: the next exchange gets the next reply.
        EXPECT_EQ(QuoteTest::Exchange(f.transport, REQUEST).size(), 20u);
    }
}

TEST(DVTDXTransport, BytesBeyondTheReplyOrAnOversizedReplyDropTheConnection)
{
    // Five bytes too many after a complete reply, and a reply of 33016 bytes for a buffer of
    // 32768. Either way the stream can no longer be followed, so the connection goes and the
    // signal is raised once.
    for (const std::string& bytes : {reply("body") + "extra", reply(std::string(33000, 'z'))}) {
        ScriptedServer server(answer({bytes}));
        Fixture f;
        std::vector<uint8_t> buffer(32768);
        TestSupport::LogCapture log;
        EXPECT_THROW(exchange(f, server, buffer), ELException);
        EXPECT_FALSE(f.transport.IsConnected());
        EXPECT_EQ(f.errors.load(), 1);
    }
}

// The signal reports a connection that was lost. Here there never was one, so the caller gets the
// exception and nothing else.
TEST(DVTDXTransport, SendAndReceiveWhileNeverConnectedThrowWithoutTheSignal)
{
    Fixture f;
    std::vector<uint8_t> buffer(64);
    EXPECT_THROW(f.transport.Send(buffer.data(), 12), ELException);
    EXPECT_THROW(f.transport.Receive(buffer.data(), 64), ELException);
    EXPECT_EQ(f.errors.load(), 0);
}

TEST(DVTDXTransport, ALockNotObtainedInTimeLogsDeadLock)
{
    Fixture f;
    f.transport.TEST_SetLockTimeout(150);
    ASSERT_TRUE(f.transport.Lock(__FILE__, __LINE__));
    TestSupport::LogCapture log;
    // Starts as true so that the false checked below can only come from the failed attempt.
    bool other = true;
    // This thread holds the lock, so the attempt has to come from another one. Joining it before
    // the check makes the plain variable fine to read.
    std::thread([&] { other = f.transport.Lock(__FILE__, __LINE__); }).join();
    EXPECT_FALSE(other);
    EXPECT_FALSE(log.Starting("DeadLock!").empty());
    f.transport.Unlock(__FILE__, __LINE__);
    // ConnectServer sends nothing without the lock.
    ScriptedServer server(loginScript(20240307));
    f.transport.SetPort(server.Port());
    ASSERT_TRUE(f.transport.Lock(__FILE__, __LINE__));
    std::thread([&] { other = f.transport.ConnectServer("127.0.0.1"); }).join();
    EXPECT_FALSE(other);
    f.transport.Unlock(__FILE__, __LINE__);
    // The refused ConnectServer has not logged in: the server recorded no session at all.
    EXPECT_TRUE(server.Sessions().empty());
}

} // namespace

} // namespace DVTDXTransport_test
