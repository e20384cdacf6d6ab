/*
 * Drives a futures transport over real loopback sockets and checks which server it chooses, what
 * it sends and receives, and what it reports. A test starts scripted servers, tells the transport
 * their ports and hosts, and calls Connect or ConnectTo before Login, Send or the receive calls.
 * Fixture counts the connection-lost signals: the tests expect one after a bad reply and none when
 * the client itself disconnects. Golden frames fix the login byte for byte, and a threaded test
 * shows that frames sent at the same time do not mix.
 */
#include "DVZoruTransport.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ELException.h"
#include "FillerTestSupport.h"
#include "FuturesProtocol.h"
#include "FuturesTestDoubles.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "ScriptedServer.h"
#include "WmcTestEncoder.h"

namespace DVZoruTransport_test {

namespace {

using namespace FuturesTest;
using QuoteTest::ScriptedServer;
using QuoteTest::SessionLog;

// Member order matters here. The transport takes pointers to owner and config, so both are built
// before it and destroyed after it. The scoped connection comes last and so is cut first, which
// keeps its slot from touching lostCount while the fixture is being torn down.
struct Fixture
{
    Fixture()
    {
        lost = transport.ConnectConnectionLost([this] { ++lostCount; });
    }
    QuoteTest::PostedMessages owner;
    TestFuturesConfig config;
    DVZoruTransport transport{&owner, &config};
    // Atomic because a slot runs on whichever thread raises the signal, and the concurrency test
    // receives on a thread of its own.
    std::atomic<int> lostCount{0};
    boost::signals2::scoped_connection lost;
};

// Accepts one connection, then closes its listening socket: a server that
// passes the speed test and refuses the real connect.
class AcceptOnce
{
public:
    AcceptOnce(const char* address, int port)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address, &a.sin_addr);
        m_bound = ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && ::listen(m_listen, 4) == 0;
        // Binding and listening are done before this thread starts, so a client can connect as
        // soon as the constructor returns. The thread waits up to 5 seconds for one client, so a
        // test that never connects still finishes. Once the listening socket is closed, a second
        // connect to the port is refused.
        m_thread = std::thread([this] {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 5000) > 0)
                m_accepted = ::accept(m_listen, nullptr, nullptr);
            ::close(m_listen);
        });
    }
    ~AcceptOnce()
    {
        // The join must come first: the thread writes m_accepted, and the value may be read and
        // closed here only after the thread has ended. Until then the accepted socket stays open,
        // so the client does not see a close from this side.
        m_thread.join();
        if (m_accepted >= 0)
            ::close(m_accepted);
    }
    bool Bound() const { return m_bound; }

private:
    int m_listen = -1;
    int m_accepted = -1;
    bool m_bound = false;
    std::thread m_thread;
};

// Sends nothing and holds the session open by waiting up to 5 seconds for a byte, so the client
// sees a connected but quiet server and not an early close.
ScriptedServer::Script silent()
{
    return [](int fd, SessionLog&) {
        std::string ignored;
        QuoteTest::ReadExactly(fd, 1, ignored, 5000);
    };
}

// Writes the pieces one by one with a pause between, then waits for the close.
ScriptedServer::Script writes(std::vector<std::string> pieces)
{
    // The pieces are moved into the script, so it owns its data when it runs on the server's side.
    // The 20 ms pauses make it likely that pieces arrive in separate reads, which forces the
    // receiver to put together a packet whose header comes in two parts.
    return [pieces = std::move(pieces)](int fd, SessionLog&) {
        for (const std::string& piece : pieces) {
            QuoteTest::WriteAll(fd, piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::string ignored;
        QuoteTest::ReadExactly(fd, 1, ignored, 5000);
    };
}

TEST(ServerSpeedResult, ByConnectTimeThenIndex)
{
    // The last field is the connect time and the first the index. Times of 5, 40, 40 and 90 give d
    // first and a last; b and c tie at 40, so index 1 puts b ahead of c although c stands earlier
    // in the input.
    std::vector<ServerSpeedResult> results = {{2, "c", 1, 40}, {1, "b", 1, 40}, {0, "a", 1, 90}, {3, "d", 1, 5}};
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results[0].host, "d");
    EXPECT_EQ(results[1].host, "b");
    EXPECT_EQ(results[2].host, "c");
    EXPECT_EQ(results[3].host, "a");
}

TEST(DVZoruTransport, ChoosesThePromptServerOverALateOneAndARefusingOne)
{
    ScriptedServer prompt(silent(), "127.0.0.3");
    // Both servers share one port number because the transport is given a single pair of ports for
    // all the hosts. They can do so since each is bound to its own loopback address.
    ScriptedServer late(silent(), "127.0.0.2", prompt.Port(), true);
    Fixture f;
    TestSupport::LogCapture log;
    f.transport.SetPorts(prompt.Port(), prompt.Port());
    f.config.SetServers({"127.0.0.1", "127.0.0.2", "127.0.0.3"});  // nothing listens on the first
    ASSERT_TRUE(f.transport.Connect());
    EXPECT_EQ(f.config.GetCurFurServer(), "127.0.0.3");
    EXPECT_EQ(f.transport.GetCurrentHost(), "127.0.0.3");
    EXPECT_TRUE(f.transport.IsConnected());
    // Three attempts are logged for three hosts, so the refusing and late ones were tried as well
    // and the choice was not made by skipping them.
    EXPECT_EQ(log.Starting("Try connect to server ").size(), 3u);
    EXPECT_TRUE(log.Contains(1, "Connected to server JS(127.0.0.3)"));
    f.transport.Disconnect();
    // A disconnect asked for by the client is not a lost connection, so the count stays at zero.
    EXPECT_EQ(f.lostCount.load(), 0);
}

TEST(DVZoruTransport, EqualTimesGoByIndexAndARefusedConnectPassesToTheNext)
{
    ScriptedServer good(silent(), "127.0.0.3");
    // The speed test uses up the one accept this server has. The real connect that follows finds
    // the listening socket closed, which makes the transport go on to the next host.
    AcceptOnce refusing("127.0.0.2", good.Port());
    ASSERT_TRUE(refusing.Bound());
    Fixture f;
    TestSupport::LogCapture log;
    f.transport.SetPorts(good.Port(), good.Port());
    // With a clock that stands still, start and end are both 1000 and the difference is 0 for both
    // hosts. The order then rests on the index alone and not on the speed of the machine.
    f.transport.TEST_SetSpeedClock([] { return int64_t{1000}; });  // every connect takes 0 ms
    f.config.SetServers({"127.0.0.2", "127.0.0.3"});
    ASSERT_TRUE(f.transport.Connect());
    EXPECT_EQ(f.config.GetCurFurServer(), "127.0.0.3");
    // The earlier index was tried first and refused.
    const auto attempts = log.Starting("Connected to server JS(");
    // This message is logged for the refused host too, so the two lines show the order in which
    // the hosts were tried and not two successes.
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].text, "Connected to server JS(127.0.0.2)");
    EXPECT_TRUE(log.Contains(3, "Connect to server JS host 127.0.0.2 failed!"));
    f.transport.Disconnect();
}

TEST(DVZoruTransport, NoServerOrNoAnswerIsAFailedConnectThatKeepsTheServer)
{
    Fixture f;
    TestSupport::LogCapture log;
    // Set beforehand so that the last checks can tell a server that was kept from one that was
    // cleared or replaced by the failed connects.
    f.config.SetCurFurServer("127.0.0.9");
    EXPECT_FALSE(f.transport.Connect());
    EXPECT_TRUE(log.Contains(3, "No servers in global config holder!"));
    EXPECT_TRUE(log.Starting("Try connect to server ").empty());

    ScriptedServer other(silent(), "127.0.0.5");
    f.transport.SetPorts(other.Port(), other.Port());
    f.config.SetServers({"127.0.0.4"});  // refuses within the 2 s
    EXPECT_FALSE(f.transport.Connect());
    EXPECT_EQ(f.config.GetCurFurServer(), "127.0.0.9");
    EXPECT_FALSE(f.transport.IsConnected());
}

// The login values the tests set, and the frames they make.
struct LoginEnvironment
{
    ScopedEnv name{"DV_FUR_LOGIN", "futuser"};
    ScopedEnv password{"DV_FUR_PASSWORD", "s3cret"};
    // Seventeen words, decimal or hexadecimal, each sent as two bytes with the low byte first:
    // 0x4142 appears in the second golden frame as 42 41. The two values below take four bytes
    // each in the same order, so 0x11223344 becomes 44 33 22 11.
    ScopedEnv words{"DV_FUR_LOGIN_WORDS", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,0x4142"};
    ScopedEnv values{"DV_FUR_LOGIN_VALUES", "0x11223344,0x55667788"};
};

// The name fills 16 bytes and the password 12, both padded with zeros: 7 + 9 and 6 + 6, 28 bytes
// together. With one byte kept for a closing zero, the longest name accepted is 15 characters, as
// the login cases below check.
const std::string ACCOUNT = HexBytes("66 75 74 75 73 65 72") + Zeros(9) + HexBytes("73 33 63 72 65 74") + Zeros(6);

// Bytes 6 to 9 of a header hold the body length, low byte first. Here 0x40 is 64, which is 28 for
// the account, 2 for the step number and 34 zeros.
const std::string GOLDEN_STEP1 = HexBytes("40 03 01 00 00 00 40 00 00 00") + ACCOUNT + HexBytes("01 00") + Zeros(34);
// The body is 0xA0, or 160 bytes: 28 + 2 + 34 for the words + 62 + 4 + 8 + 4 + 4 + 14. The DE AD
// BE EF near its end is not a setting; it is copied from the reply to step 1, so this frame cannot
// be built before that reply is in.
const std::string GOLDEN_STEP2 =
    HexBytes("40 CF 01 00 00 00 A0 00 00 00") + ACCOUNT + HexBytes("02 00")
    + HexBytes("01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 00 0B 00 0C 00 0D 00 0E 00 0F 00 10 00 42 41")
    + Zeros(62) + HexBytes("44 33 22 11") + Zeros(8) + HexBytes("88 77 66 55") + HexBytes("DE AD BE EF") + Zeros(14);
const std::string GOLDEN_STEP3 = HexBytes("40 CA 01 00 00 00 04 00 00 00 00 00 00 00");
// The text is padded with zeros to 32 bytes and six more bytes follow, giving 38, or 0x26. The
// next frame has one more byte of text and one zero less, so its length is the same.
const std::string GOLDEN_STEP4 = HexBytes("40 CE 01 00 00 00 26 00 00 00 4D 4B 49 4E 46 4F 2E 43 46 47") + Zeros(22)
                                 + HexBytes("96 69 B1 DE 32 01");
const std::string GOLDEN_STEP5 = HexBytes("40 CE 01 00 00 00 26 00 00 00 53 59 53 54 49 4D 45 2E 44 41 54") + Zeros(21)
                                 + HexBytes("28 61 B1 DE 32 01");

// Step 1's reply: 132 bytes with DE AD BE EF at 128-131 (from the header's first byte).
std::string stepOneReply(std::size_t size = 132)
{
    // The packet header takes 10 bytes, so a body offset is 10 less than the offset in the packet:
    // 118 stands for 128. At the full 132 bytes the mark is the last four; a shorter reply carries
    // none. The size must be at least 10, since the subtraction is unsigned.
    std::string body(size - 10, '\x33');
    if (size >= 132)
        body.replace(118, 4, HexBytes("DE AD BE EF"));
    return Packet(0x03, body);
}

TEST(DVZoruTransport, LoginSendsTheFiveGoldenFramesAndPostsItsSteps)
{
    LoginEnvironment env;
    ScriptedServer choice(Answering([](const std::string&) { return stepOneReply(); }));
    ScriptedServer requests(Answering([](const std::string& frame) {
        return Packet(static_cast<uint8_t>(frame[1]), std::string(10, '\x44'));
    }));
    Fixture f;
    TestSupport::LogCapture log;
    // Login uses both ports. The first frame goes out on the connection opened by ConnectTo, and
    // the other four go over a new connection to the second port, which is why each server records
    // one session.
    f.transport.SetPorts(choice.Port(), requests.Port());
    ASSERT_TRUE(f.transport.ConnectTo("127.0.0.1", choice.Port()));
    ASSERT_TRUE(f.transport.Login());
    EXPECT_TRUE(f.transport.IsConnected());
    EXPECT_EQ(f.owner.DrainValues(INIT_FUTURE_TRANSPORT_STEP), (std::vector<int>{1, 2, 3, 4, 5}));
    f.transport.Disconnect();

    const auto first = choice.WaitSessions(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], std::vector<std::string>{GOLDEN_STEP1});
    const auto rest = requests.WaitSessions(1);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0], (std::vector<std::string>{GOLDEN_STEP2, GOLDEN_STEP3, GOLDEN_STEP4, GOLDEN_STEP5}));
    // The log must not give away the login, so every captured line is searched for both the name
    // and the password.
    for (const TestSupport::LogLine& line : log.Lines()) {
        EXPECT_EQ(line.text.find("futuser"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("s3cret"), std::string::npos) << line.text;
    }
    // Moving from the first connection to the second during login must not count as a loss either.
    EXPECT_EQ(f.lostCount.load(), 0);
}

TEST(DVZoruTransport, UnusableLoginValuesOrAShortFirstReplyFailTheLogin)
{
    struct Case
    {
        const char* name;
        const char* variable;
        const char* value;
        std::size_t replySize;
        // Tells whether the fault is found before or after the first frame. Bad login values are
        // refused before anything is sent, while a short reply can be noticed only once step 1 has
        // gone out.
        bool sendsStepOne;
    };
    const Case cases[] = {
        {"name of 16 characters", "DV_FUR_LOGIN", "abcdefghijklmnop", 132, false},
        {"name of 15 characters is taken", "DV_FUR_LOGIN", "abcdefghijklmno", 132, true},
        {"password of 12 characters", "DV_FUR_PASSWORD", "abcdefghijkl", 132, false},
        {"non-ASCII password", "DV_FUR_PASSWORD", "p\xC3\xA4ss", 132, false},
        {"a word that is no number", "DV_FUR_LOGIN_WORDS", "1,x", 132, false},
        {"a word past 16 bits", "DV_FUR_LOGIN_WORDS", "65536", 132, false},
        {"a step-1 reply of 131 bytes", "DV_FUR_LOGIN", "futuser", 131, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginEnvironment env;
        // Must be declared after env, because it overrides one of the variables env has just set;
        // the others keep their valid values.
        ScopedEnv changed(c.variable, c.value);
        const std::size_t replySize = c.replySize;
        ScriptedServer choice(Answering([replySize](const std::string&) { return stepOneReply(replySize); }));
        ScriptedServer requests(Answering([](const std::string& frame) {
            return Packet(static_cast<uint8_t>(frame[1]), std::string(10, '\x44'));
        }));
        Fixture f;
        f.transport.SetPorts(choice.Port(), requests.Port());
        ASSERT_TRUE(f.transport.ConnectTo("127.0.0.1", choice.Port()));
        // The expected result is read from the case name. A case whose login should succeed must
        // contain \"is taken\", so changing that wording changes what the test expects.
        const bool taken = std::string(c.name).find("is taken") != std::string::npos;
        EXPECT_EQ(f.transport.Login(), taken);
        if (!taken) {
            EXPECT_FALSE(f.transport.IsConnected());
        }
        f.transport.Disconnect();
        EXPECT_EQ(choice.WaitSessions(c.sendsStepOne ? 1 : 0).size(), c.sendsStepOne ? 1u : 0u);
        if (!taken) {
            // A failed login must stop before the second connection is used, in the short-reply
            // case as well.
            EXPECT_TRUE(requests.Sessions().empty());
        }
    }
}

// The starting values differ from what a call sets: length stays at -1 if the call throws, and a
// type of 0xFF lets a test see that a failed call reset it to 0.
struct Received
{
    int length = -1;
    std::string data;
    std::vector<std::string> chunks;
    uint8_t type = 0xFF;
    bool threw = false;
};

// Runs one receive and copies the outcome into strings. The copies are needed because the chunks
// point into the local buffer, which is gone once this function returns.
Received receive(DVZoruTransport& transport, std::size_t capacity = 1 << 20)
{
    Received r;
    std::vector<uint8_t> data(capacity + 1);
    std::vector<FuturesChunk> chunks;
    try {
        r.length = transport.ReceivePackage(data.data(), capacity, chunks, r.type);
    } catch (ELException&) {
        r.threw = true;
    }
    if (r.length > 0)
        r.data.assign(reinterpret_cast<const char*>(data.data()), static_cast<std::size_t>(r.length));
    for (const FuturesChunk& c : chunks) {
        // Each chunk must lie wholly inside the given capacity. The buffer is one byte longer than
        // that, so its data pointer is valid even for a capacity of 0.
        EXPECT_TRUE(c.data >= data.data() && c.data + c.length <= data.data() + capacity);
        r.chunks.emplace_back(reinterpret_cast<const char*>(c.data), c.length);
    }
    return r;
}

// The nine-bit codes after the five magic bytes are 65, 66, 259 and 256, which decode to ABAB. The
// reply test expects the chunk ABA, so the last decoded byte of a compressed body is not handed
// on.
const std::string COMPRESSED_ABAB = HexBytes("57 4D 43 31 35 20 90 A0 70 00");

TEST(DVZoruTransport, AssemblesPacketsAndCompressedBodiesIntoChunks)
{
    const std::string body1 = "first body of 20 by";
    const std::string body3 = "third";
    const std::string header = Packet(0x0C, body1, 3);
    // The first packet's count says how many packets make the reply, and its type becomes the
    // reply's type; the 0x99 and 0x98 and the counts 7 and 0 in the later packets have no effect.
    // The header is cut after 4 bytes to test a partial read.
    ScriptedServer server(writes({
        header.substr(0, 4), header.substr(4) + Packet(0x99, COMPRESSED_ABAB, 7) + Packet(0x98, body3, 0),
        Packet(0x0A, "count 0 is one packet", 0),      // next reply
        Packet(0x0B, "", 1),                            // first packets of 10, 15 and 19 bytes
        Packet(0x0B, "short", 1),
        Packet(0x0B, std::string(9, 's'), 1),
        Packet(0x0B, std::string(10, 'z'), 1),           // 20 bytes: a reply
        Packet(0x0B, "after the short one", 1),
        Packet(0x0C, std::string(32748, 'x'), 1),       // the largest packet
        Packet(0x0C, std::string(12, 'y'), 2) + Packet(0x0C, "WMC15"),  // an empty block: an empty chunk
    }));
    Fixture f;
    ASSERT_TRUE(f.transport.ConnectTo("127.0.0.1", server.Port()));

    Received r = receive(f.transport);
    EXPECT_FALSE(r.threw);
    EXPECT_EQ(r.type, 0x0C);
    EXPECT_EQ(r.data, body1 + "ABA" + body3);
    EXPECT_EQ(r.chunks, (std::vector<std::string>{body1, "ABA", body3}));
    EXPECT_EQ(r.length, static_cast<int>(r.data.size()));

    r = receive(f.transport);
    EXPECT_EQ(r.type, 0x0A);
    EXPECT_EQ(r.chunks, std::vector<std::string>{"count 0 is one packet"});

    // A first packet below 20 bytes in all gives length 0 and no chunks, yet the connection stays
    // up and the next packet is read normally. The limit is for first packets: the later one with
    // \"third\" has 15 bytes and is kept.
    for (int shortOne = 0; shortOne < 3; ++shortOne) {
        r = receive(f.transport);
        EXPECT_EQ(r.length, 0);
        EXPECT_TRUE(r.chunks.empty());
        EXPECT_TRUE(f.transport.IsConnected());
    }
    r = receive(f.transport);
    EXPECT_EQ(r.chunks, std::vector<std::string>{std::string(10, 'z')});
    r = receive(f.transport);
    EXPECT_EQ(r.chunks, std::vector<std::string>{"after the short one"});

    r = receive(f.transport);
    // A body of 32,748 bytes and a header of 10 make 32,758, the largest size accepted; the
    // failure cases below use one byte more.
    EXPECT_EQ(r.length, 32748);

    r = receive(f.transport);
    EXPECT_FALSE(r.threw);
    EXPECT_EQ(r.type, 0x0C);
    EXPECT_EQ(r.chunks, (std::vector<std::string>{std::string(12, 'y'), ""}));
    EXPECT_EQ(f.lostCount.load(), 0);
    f.transport.Disconnect();
}

TEST(DVZoruTransport, BadRepliesRaiseConnectionLostOnceAndHandNothingOn)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> pieces;
        std::size_t capacity;
    };
    // The corrupt body starts with the nine bits 100000011, code 259, where only a literal may
    // stand. The capacity case needs 20 + 20 = 40 bytes and offers 39. In the last case the count
    // announces two packets and one arrives.
    const Case cases[] = {
        {"a packet over 32,758 bytes", {Packet(0x0C, std::string(32749, 'x'))}, 1 << 20},
        {"a later packet over 32,758 bytes", {Packet(0x0C, std::string(20, 'a'), 2) + Packet(0x0C, std::string(32749, 'x'))},
         1 << 20},
        {"a corrupt compressed body", {Packet(0x0C, std::string(20, 'a'), 2) + Packet(0x0C, "WMC15" + HexBytes("81 80 00"))},
         1 << 20},
        {"data past the capacity", {Packet(0x0C, std::string(20, 'a'), 2) + Packet(0x0C, std::string(20, 'b'))}, 39},
        {"an immediate close", {}, 1 << 20},
        {"a close inside a reply", {Packet(0x0C, std::string(20, 'a'), 2)}, 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> pieces = c.pieces;
        // Unlike writes(), this script does not wait for the client. It ends right after its last
        // piece, which makes the two close cases work.
        ScriptedServer server([pieces](int fd, SessionLog&) {
            for (const std::string& piece : pieces)
                QuoteTest::WriteAll(fd, piece);
        });
        Fixture f;
        ASSERT_TRUE(f.transport.ConnectTo("127.0.0.1", server.Port()));
        const Received r = receive(f.transport, c.capacity);
        EXPECT_TRUE(r.threw);
        // Several cases begin with a good packet, but a reply is handed on whole or not at all, so
        // its chunk and its type 0x0C must not be visible after the failure.
        EXPECT_TRUE(r.chunks.empty());
        EXPECT_EQ(r.type, 0);
        EXPECT_FALSE(f.transport.IsConnected());
        EXPECT_EQ(f.lostCount.load(), 1);
        // Nothing more touches the socket, and nothing raises the signal again.
        const uint8_t frame[10] = {0x40, 0x0C, 1, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_THROW(f.transport.Send(frame, sizeof(frame)), ELException);
        EXPECT_THROW(f.transport.WaitReadable(), ELException);
        f.transport.Disconnect();
        EXPECT_EQ(f.lostCount.load(), 1);
    }
}

TEST(DVZoruTransport, CallsOnADownConnectionThrowWithoutTheSignal)
{
    Fixture f;
    std::vector<uint8_t> buffer(64);
    // Filled with two entries, and type with 9, to show that the call clears its outputs even when
    // it throws before reading anything.
    std::vector<FuturesChunk> chunks(2);
    uint8_t type = 9;
    EXPECT_THROW(f.transport.Send(buffer.data(), 10), ELException);
    EXPECT_THROW(f.transport.WaitReadable(), ELException);
    EXPECT_THROW(f.transport.ReceivePacket(buffer.data(), buffer.size()), ELException);
    EXPECT_THROW(f.transport.ReceivePackage(buffer.data(), buffer.size(), chunks, type), ELException);
    EXPECT_TRUE(chunks.empty());
    EXPECT_EQ(type, 0);
    f.transport.Disconnect();
    EXPECT_EQ(f.lostCount.load(), 0);
}

// Three threads send 10,000 frames each while a reader takes replies: the
// server sees only whole frames, each thread's in its order.
TEST(DVZoruTransport, ConcurrentSendersKeepTheirFramesWhole)
{
    constexpr int THREADS = 3;
    constexpr int FRAMES = 10000;
    constexpr int REPLY_EVERY = 100;
    std::atomic<int> badFrames{0};
    std::atomic<int> frames{0};
    ScriptedServer server([&](int fd, SessionLog&) {
        int next[THREADS] = {};
        std::string frame;
        // The frame count is tested first, so the server stops after the last expected frame and
        // does not wait 10 seconds for another. A broken stream also ends the loop, and the final
        // counts then show what is missing.
        while (frames.load() < THREADS * FRAMES && ReadFrame(fd, frame, 10000)) {
            // Body: thread number, sequence (u32), then the thread number again.
            const std::size_t length = frame.size() - 10;
            // A body under 5 bytes has no complete sequence number. It gets thread -1 and is
            // counted as bad before bytes 11 to 13 are read.
            const int thread = length >= 5 ? static_cast<uint8_t>(frame[10]) : -1;
            bool whole = thread >= 0 && thread < THREADS;
            if (whole) {
                const uint32_t seq = static_cast<uint8_t>(frame[11]) | (static_cast<uint8_t>(frame[12]) << 8)
                                     | (static_cast<uint8_t>(frame[13]) << 16);
                // The body length depends on the sequence: number 100 needs 5 + 36 = 41 bytes.
                // Together with the filler bytes this exposes a frame that was cut, mixed with
                // another thread's or sent out of order.
                whole = seq == static_cast<uint32_t>(next[thread]) && length == 5 + seq % 64;
                for (std::size_t i = 15; whole && i < frame.size(); ++i)
                    whole = static_cast<uint8_t>(frame[i]) == thread;
                ++next[thread];
            }
            if (!whole)
                ++badFrames;
            if (++frames % REPLY_EVERY == 0)
                QuoteTest::WriteAll(fd, Packet(0x0C, std::string(30, 'r'), 2) + Packet(0x0C, "second packet"));
        }
        std::string ignored;
        QuoteTest::ReadExactly(fd, 1, ignored, 5000);
    });
    Fixture f;
    ASSERT_TRUE(f.transport.ConnectTo("127.0.0.1", server.Port()));
    std::atomic<bool> stop{false};
    std::atomic<int> replies{0};
    std::thread reader([&] {
        std::vector<uint8_t> data(1 << 16);
        std::vector<FuturesChunk> chunks;
        uint8_t type = 0;
        try {
            while (!stop.load()) {
                // The reader asks first and sleeps when nothing is there, so it does not block
                // inside a receive and can notice the stop flag.
                if (f.transport.WaitReadable() <= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                // A good reply holds 30 + 13 = 43 bytes in two chunks. Other results are not
                // counted, so they show up as a missing reply at the end.
                if (f.transport.ReceivePackage(data.data(), data.size(), chunks, type) == 43 && chunks.size() == 2)
                    ++replies;
            }
        } catch (ELException&) {
        }
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < THREADS; ++t) {
        senders.emplace_back([&f, t] {
            std::vector<uint8_t> frame;
            for (uint32_t seq = 0; seq < FRAMES; ++seq) {
                const std::size_t body = 5 + seq % 64;
                // Fills the whole frame with the thread number, which leaves it in byte 10 and in
                // the filler from byte 15 on. The header and the sequence number are then written
                // over their own places, so this must come first.
                frame.assign(10 + body, static_cast<uint8_t>(t));
                FuturesProtocol::PutRequestHeader(frame.data(), 0x0C, static_cast<uint32_t>(body));
                frame[11] = static_cast<uint8_t>(seq);
                frame[12] = static_cast<uint8_t>(seq >> 8);
                frame[13] = static_cast<uint8_t>(seq >> 16);
                frame[14] = 0;
                f.transport.Send(frame.data(), frame.size());
            }
        });
    }
    for (std::thread& s : senders)
        s.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for the replies as well as the frames, because the server counts a frame before it
    // writes the reply to it. 30,000 frames at one reply per 100 give 300 replies; the deadline
    // turns a hang into failed counts.
    while ((frames.load() < THREADS * FRAMES || replies.load() < THREADS * FRAMES / REPLY_EVERY)
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    // The reader has to be finished before the counts are compared and before Disconnect closes
    // the connection it reads from.
    reader.join();
    EXPECT_EQ(frames.load(), THREADS * FRAMES);
    EXPECT_EQ(badFrames.load(), 0);
    EXPECT_EQ(replies.load(), THREADS * FRAMES / REPLY_EVERY);
    EXPECT_EQ(f.lostCount.load(), 0);
    f.transport.Disconnect();
}

} // namespace

} // namespace DVZoruTransport_test
