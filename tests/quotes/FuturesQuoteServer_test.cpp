// The scripted futures quote server seen from a plain socket: its fixtures,
// its answers and each of its behaviours, and the program over it.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FuturesFixture.h"
#include "FuturesQuoteServer.h"
#include "TestSupport.h"

namespace FuturesQuoteServer_test {

using namespace FuturesTest;
using Clock = std::chrono::steady_clock;

namespace {

// Upper bound for the waits below, not a delay: poll returns as soon as the socket is ready, so
// only a failing test uses up the whole time.
constexpr int WAIT_MS = 5000;

// A blocking connect; the descriptor, or -1 with errno kept.
int connectTo(const std::string& address, int port, int timeoutMs = WAIT_MS)
{
    // Non-blocking while connecting, so connect returns at once and the poll below can bound the
    // wait. SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    // EINPROGRESS is the normal result of a non-blocking connect and means the outcome comes
    // later. Any other error is final; errno is saved around close, which may overwrite it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 && errno != EINPROGRESS) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    // ETIMEDOUT stands if poll sees nothing in time. Otherwise SO_ERROR replaces it with 0 for an
    // established connection, or with the reason of the failure, such as ECONNREFUSED.
    int error = ETIMEDOUT;
    if (::poll(&p, 1, timeoutMs) == 1) {
        socklen_t length = sizeof(error);
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    ::fcntl(fd, F_SETFL, 0);
    // The F_SETFL with 0 cleared O_NONBLOCK, which lets sendAll count on one send taking the whole
    // buffer. errno is not reset on success and may still hold EINPROGRESS, so callers may read it
    // only after -1.
    return fd;
}

// Owns one descriptor and closes it at the end of the scope, also when an ASSERT returns early
// from a test. A negative value is allowed, so a failed connect can be wrapped first and checked
// afterwards. Copying is deleted because two owners would close the same number twice.
struct Socket
{
    explicit Socket(int f) : fd(f) {}
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd;
};

// MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would end the
// test program. A failed ASSERT here returns from this helper only: the test is marked failed but
// its next line still runs.
void sendAll(int fd, const std::string& bytes) { ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }

// Reads n bytes; false at the peer's close or after timeoutMs without data.
bool receive(int fd, std::size_t n, std::string& out, int timeoutMs = WAIT_MS)
{
    char buffer[65536];
    // n is the total size out must reach, not the amount to add: bytes already in out count.
    // receivePacket relies on this for its second call, and the split-header test for the 4 bytes
    // it has read itself. The timeout starts afresh for each piece.
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        // Asking for no more than what is missing leaves the start of a following packet in the
        // socket for the next call.
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof(buffer), n - out.size()), 0);
        if (got <= 0)
            return false;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// One packet as a client reads it: header, then the body its bytes 6-7 announce.
std::string receivePacket(int fd)
{
    std::string p;
    // A close or timeout inside the header returns the few bytes that came, so the caller's
    // comparison fails on them.
    if (!receive(fd, HEADER_SIZE, p))
        return p;
    // Low byte first; the casts keep bytes from 0x80 up from being sign-extended. For ED 7F this
    // gives 0xED + 0x7F00 = 32749.
    const std::size_t length = static_cast<uint8_t>(p[6]) | (static_cast<uint8_t>(p[7]) << 8);
    // p already holds the header, so the total is asked for. The result is not checked: a short
    // body comes back short and shows up in the caller's size or content check.
    receive(fd, HEADER_SIZE + length, p);
    return p;
}

// True when the peer closed: recv gives 0 within the deadline.
bool peerCloses(int fd)
{
    pollfd p{fd, POLLIN, 0};
    char byte;
    // A timeout, a connection reset (recv gives -1) and a byte still arriving (recv gives 1) all
    // count as not closed. A true result therefore also proves that no unread reply was waiting.
    return ::poll(&p, 1, WAIT_MS) == 1 && ::recv(fd, &byte, 1, 0) == 0;
}

// EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. After
// a failed load the test is marked failed and goes on with whatever f holds.
FuturesFixture fixture(const std::string& name)
{
    FuturesFixture f;
    std::string error;
    EXPECT_TRUE(LoadFuturesFixture(FuturesFixturePath(name), f, error)) << error;
    return f;
}

// Makes a literal a std::string so that + works, and stops at the first zero byte; zero bytes are
// therefore appended as std::string(n, '\0'). Callers split literals such as "\x03" "CU1105"
// because a hex escape takes every hex digit that follows: "\x03CU" would start with the single
// byte 0x3C.
std::string text(const char* s) { return std::string(s); }

// A 64-byte body: the first text padded with zeros to 16 bytes, the second to 12, then 01 00 and
// 34 zeros. The explicit length 2 keeps the zero byte after 0x01, which a plain literal would
// lose.
const std::string LOGIN_STEP1 = FuturesRequest(0x03, std::string("account") + std::string(9, '\0') + "secret"
                                                         + std::string(6, '\0') + std::string("\x01\x00", 2)
                                                         + std::string(34, '\0'));

// googletest builds a new object for each test, so every test has its own server, and behaviours,
// replies and logged frames do not carry over to the next. A failed ASSERT in SetUp keeps the test
// body from running.
class FuturesQuoteServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Ok()) << server.Error();
        std::string error;
        ASSERT_TRUE(server.LoadFixtures(FuturesFixturePath(), error)) << error;
    }
    // Returns a bare descriptor: wrap it in a Socket where success is expected. Tests that expect
    // a refusal compare it directly, as -1 leaves nothing to close.
    int connect(FuturesPort port) { return connectTo(server.Address(), server.Port(port)); }

    FuturesQuoteServer server;
};

// Every fixture parses, and each reply kind has the shape its file claims.
TEST(FuturesFixtures, EveryFileParsesWithTheShapeItClaims)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FuturesFixturePath())) {
        if (entry.path().extension() != ".hex")
            continue;
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        FuturesFixture f;
        std::string error;
        ASSERT_TRUE(LoadFuturesFixture(entry.path().string(), f, error)) << error;
        ASSERT_FALSE(f.reply.packets.empty());
        // chunks and packets run in parallel, one chunk for each packet. A chunk is the body as
        // the fixture lists it, while the packet has its header and possibly a compressed body.
        ASSERT_EQ(f.chunks.size(), f.reply.packets.size());
        // Packets the server frames carry the mark, the type and their body length.
        const std::string& first = f.reply.packets[0];
        ASSERT_GE(first.size(), static_cast<std::size_t>(HEADER_SIZE));
        EXPECT_EQ(static_cast<uint8_t>(first[1]), f.replyType);
        for (const std::string& p : f.reply.packets) {
            const std::size_t length = static_cast<uint8_t>(p[6]) | (static_cast<uint8_t>(p[7]) << 8);
            // Packets with another mark or type are not held to the length rule, since a fixture
            // can also give a packet raw, header included, as ReaderFormat shows with "40 01".
            if (static_cast<uint8_t>(p[0]) == HEADER_MARK && static_cast<uint8_t>(p[1]) == f.replyType) {
                EXPECT_EQ(p.size(), HEADER_SIZE + length);
            }
        }
    }
    // Without a lower bound, a folder holding no .hex files would pass, because the loop would
    // check nothing.
    EXPECT_GE(files, 30);

    struct Row
    {
        const char* file;
        int requestType;  // -1: no request line
        // A std::string, not a char pointer, because a prefix may hold zero bytes: that of
        // codelist-group-00.hex is a single zero, which would otherwise read as empty.
        std::string prefix;
        int replyType;
        // Body sizes without the header and before compression. For k-day.hex they are 14 + 3 * 32
        // = 110 and 14 + 2 * 32 = 78, although its second packet is sent compressed.
        std::vector<std::size_t> chunkSizes;
    };
    const Row rows[] = {
        {"login-step1.hex", 0x03, "", 0x03, {128}},
        {"login-step4.hex", 0xCE, "MKINFO.CFG", 0xCE, {16}},
        {"login-step5.hex", 0xCE, "SYSTIME.DAT", 0xCE, {16}},
        {"codelist-group-00.hex", 0x06, std::string(1, '\0'), 0x06, {64}},
        {"codelist-group-01.hex", 0x06, "\x01", 0x06, {96, 32}},
        {"codelist-group-16.hex", 0x06, "\x10", 0x06, {52}},
        {"codelist-step5.hex", 0x22, "\x03", 0x22, {12}},
        {"codelist-infotext.hex", 0xCB, "", 0xCB, {18, 12}},
        {"k-day.hex", 0x0C, text("\x08\x03" "CU1105"), 0x0C, {14 + 3 * 32, 14 + 2 * 32}},
        {"k-minute.hex", 0x0C, text("\x01\x03" "CU1105"), 0x0C, {14 + 3 * 32}},
        {"tsp-today.hex", 0x0A, text("\x01\x03" "CU1105"), 0x0A, {30 + 2 * 24, 14 + 4 * 24}},
        {"tsp-pastday.hex", 0x1F, text("\x01\x03" "CU1105") + std::string(2, '\0'), 0x1F, {14 + 4 * 12}},
        {"tdp-recent.hex", 0x0B, text("\x03" "CU1105"), 0x0B, {13 + 4 * 20}},
        {"tdp-wholeday.hex", 0x14, std::string(1, '\0') + "\x03" "CU1105", 0x14, {14 + 2 * 20, 14 + 2 * 20}},
        {"f10-list.hex", 0x28, text("\x03" "CU1105"), 0x28, {180}},
        {"assembly-three-packets.hex", -1, "", 0x0C, {10, 10, 12}},
        {"bad-oversize-packet.hex", -1, "", 0x0C, {32749}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const FuturesFixture f = fixture(row.file);
        EXPECT_EQ(f.answersRequest, row.requestType >= 0);
        if (row.requestType >= 0) {
            EXPECT_EQ(f.requestType, row.requestType);
            // Comparing the hex text makes a mismatch readable in the failure message, zero bytes
            // included.
            EXPECT_EQ(Hex(f.requestPrefix), Hex(row.prefix));
        }
        EXPECT_EQ(f.replyType, row.replyType);
        std::vector<std::size_t> sizes;
        for (const std::string& c : f.chunks)
            sizes.push_back(c.size());
        EXPECT_EQ(sizes, row.chunkSizes);
    }

    // What the login and F10 exchanges echo sits where the client takes it.
    EXPECT_EQ(Hex(fixture("login-step1.hex").reply.packets[0].substr(128, 4)), "5A 17 C3 9E");
    // Data() leaves the headers out, so these offsets count from the start of the body, unlike the
    // 128 above, which includes the 10 header bytes. 89 and 176 are the first and last of the 88
    // bytes that ResponderSeesTheRequest sends back (89 + 87 = 176).
    const std::string f10 = fixture("f10-list.hex").Data();
    EXPECT_EQ(static_cast<uint8_t>(f10[89]), 0x80);
    EXPECT_EQ(static_cast<uint8_t>(f10[176]), 0xD7);
    // The second K packet goes compressed, the three-packet reply keeps its hand-written block.
    EXPECT_EQ(fixture("k-day.hex").reply.packets[1].substr(HEADER_SIZE, 5), "WMC15");
    // 57 4D 43 31 35 is "WMC15" in ASCII, the same start as the compressed K packet. Here it
    // already stands in the chunk, since the fixture lists the block itself.
    EXPECT_EQ(Hex(fixture("assembly-three-packets.hex").chunks[1]), "57 4D 43 31 35 20 90 A0 70 00");
    // Bytes 2-3 of the header hold the count, low byte first.
    EXPECT_EQ(Hex(fixture("count-zero.hex").reply.packets[0].substr(2, 2)), "00 00");
}

TEST(FuturesFixtures, ReaderFormat)
{
    FuturesFixture f;
    std::string error;
    ASSERT_TRUE(ParseFuturesFixture("# a comment\nrequest 0C 08 03   # day\nreply 0C\ncount 7\n"
                                    "packet\n41 4243 00*3   # mixed forms\n\nraw\n40 01\n",
                                    f, error))
        << error;
    EXPECT_TRUE(f.answersRequest);
    EXPECT_EQ(f.requestType, 0x0C);
    EXPECT_EQ(Hex(f.requestPrefix), "08 03");
    ASSERT_EQ(f.reply.packets.size(), 2u);
    // 40 is the mark, 0C the type, 07 00 the count and 06 00 the body length: one byte from 41,
    // two from 4243 and three from 00*3.
    EXPECT_EQ(Hex(f.reply.packets[0]), "40 0C 07 00 00 00 06 00 00 00 41 42 43 00 00 00");
    EXPECT_EQ(Hex(f.reply.packets[1]), "40 01");
    // Only the framed packet's body appears; the raw 40 01 adds nothing.
    EXPECT_EQ(Hex(f.Data()), "41 42 43 00 00 00");

    struct Row
    {
        const char* name;
        const char* text;
        // Only a part of the message, looked up with find, so the parser may word the rest freely.
        // Line numbers count from 1. The two 65536 rows go one past what a 16-bit header field can
        // hold.
        const char* error;
    };
    const Row rows[] = {
        {"no reply line", "packet\n00\n", "line 1: a packet before the reply line"},
        {"bytes before a packet", "reply 0C\n00\n", "line 2: bytes before the first packet"},
        {"odd digits", "reply 0C\npacket\n0\n", "line 3: not hex"},
        {"not hex", "reply 0C\npacket\nGG\n", "line 3: not hex"},
        {"repeat of nothing", "reply 0C\npacket\n00*0\n", "line 3: not hex"},
        {"repeat of two bytes", "reply 0C\npacket\n0000*2\n", "line 3: not hex"},
        {"unknown option", "reply 0C\npacket zipped\n", "line 2: unknown option zipped"},
        {"count too large", "reply 0C\ncount 65536\n", "line 2: count"},
        {"second reply", "reply 0C\nreply 0A\n", "line 2: a second reply line"},
        {"wide reply type", "reply 0C0A\n", "line 1: reply needs one type byte"},
        {"no packet", "reply 0C\n", "no packet"},
        {"body past 16 bits", "reply 0C\npacket\n00*65536\n", "over 65535"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FuturesFixture bad;
        std::string why;
        EXPECT_FALSE(ParseFuturesFixture(row.text, bad, why));
        EXPECT_NE(why.find(row.error), std::string::npos) << why;
    }
}

TEST_F(FuturesQuoteServerTest, AnswersFromFixturesAndLogsEachFrame)
{
    Socket login(connect(FuturesPort::Login));
    ASSERT_GE(login.fd, 0);
    sendAll(login.fd, LOGIN_STEP1);
    EXPECT_EQ(Hex(receivePacket(login.fd)), Hex(fixture("login-step1.hex").reply.packets[0]));

    // The longest matching body prefix picks the reply: the two 0xCE login steps.
    Socket request(connect(FuturesPort::Request));
    ASSERT_GE(request.fd, 0);
    // The order is the reverse of the step numbers, so the log below must show login-step5.hex
    // before login-step4.hex.
    for (const char* file : {"SYSTIME.DAT", "MKINFO.CFG"}) {
        std::string body = file;
        // Zero padding makes the body longer than the fixture's prefix, so the match must look at
        // the start only and not at the whole body.
        body.resize(38, '\0');
        sendAll(request.fd, FuturesRequest(0xCE, body));
        const std::string reply = receivePacket(request.fd);
        EXPECT_EQ(reply.substr(HEADER_SIZE, std::string(file).size()), file);
    }
    // A two-packet reply arrives whole, its second packet compressed.
    sendAll(request.fd, FuturesRequest(0x0C, text("\x08\x03" "CU1105") + std::string(14, '\0')));
    const FuturesFixture k = fixture("k-day.hex");
    EXPECT_EQ(receivePacket(request.fd), k.reply.packets[0]);
    EXPECT_EQ(receivePacket(request.fd), k.reply.packets[1]);

    // One login, two 0xCE requests and one K request. The log is shared by the ports and tells
    // them apart by port and connection.
    const auto frames = server.WaitRequests(4);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].port, FuturesPort::Login);
    EXPECT_EQ(frames[0].HexText(), Hex(LOGIN_STEP1));
    EXPECT_EQ(frames[0].answer, "login-step1.hex");
    EXPECT_EQ(frames[1].port, FuturesPort::Request);
    EXPECT_NE(frames[0].connection, frames[1].connection);
    EXPECT_EQ(frames[1].answer, "login-step5.hex");
    EXPECT_EQ(frames[2].answer, "login-step4.hex");
    EXPECT_EQ(frames[3].answer, "k-day.hex");
    EXPECT_LE(frames[0].at, frames[3].at);
}

TEST_F(FuturesQuoteServerTest, UnknownRequestIsLoggedAndUnanswered)
{
    // An empty prefix fits any body of this type, here an empty one.
    server.SetReply(0x01, "", {"keep-alive answer", {FuturesPacket(0x01, 1, "ok")}});
    Socket s(connect(FuturesPort::Request));
    ASSERT_GE(s.fd, 0);
    // Both requests go out on one connection, where replies keep their order. Silence after the
    // first is thus shown by what arrives next, without waiting for a timeout.
    sendAll(s.fd, FuturesRequest(0x77, "zz"));
    sendAll(s.fd, FuturesRequest(0x01, ""));
    // The first bytes back answer the second request: nothing went out for the first.
    EXPECT_EQ(Hex(receivePacket(s.fd)), Hex(FuturesPacket(0x01, 1, "ok")));
    const auto frames = server.WaitRequests(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Type(), 0x77);
    EXPECT_EQ(frames[0].Body(), "zz");
    // An empty answer marks a frame that was logged but got no reply; otherwise it holds the name
    // of the reply.
    EXPECT_EQ(frames[0].answer, "");
    EXPECT_EQ(frames[1].answer, "keep-alive answer");
}

TEST_F(FuturesQuoteServerTest, ResponderSeesTheRequest)
{
    // Same key as f10-item.hex's request line: replaces it.
    server.SetResponder(0x29, text("\x03" "CU1105"), [](const LoggedFrame& request) {
        // Skips the 10 bytes before the descriptor: 0x03 and the six characters of the code (7),
        // two zeros (9) and 0x01 (10).
        return FuturesReply{"echo", {FuturesPacket(0x29, 1, request.Body().substr(10))}};
    });
    Socket s(connect(FuturesPort::Request));
    ASSERT_GE(s.fd, 0);
    const std::string descriptor = fixture("f10-list.hex").Data().substr(89, 88);
    sendAll(s.fd, FuturesRequest(0x29, text("\x03" "CU1105") + std::string(2, '\0') + "\x01" + descriptor));
    // Equality shows that the responder got the whole body and that it took precedence over the
    // fixture loaded under the same key.
    EXPECT_EQ(receivePacket(s.fd).substr(HEADER_SIZE), descriptor);
}

TEST_F(FuturesQuoteServerTest, RefusesWhileSetSoAndAfterSomeConnections)
{
    server.SetBehaviour(FuturesPort::Monitor, Behaviour::Refuse);
    EXPECT_LT(connect(FuturesPort::Monitor), 0);
    // Readable here because connectTo puts the connect's error back after its close.
    EXPECT_EQ(errno, ECONNREFUSED);

    // Back to answering on the same port.
    server.SetBehaviour(FuturesPort::Monitor, Behaviour::Answer);
    {
        Socket again(connect(FuturesPort::Monitor));
        ASSERT_GE(again.fd, 0);
        sendAll(again.fd, LOGIN_STEP1);
        // 138 is the 10-byte header plus the 128-byte body of login-step1.hex. The login request
        // is answered on the monitor port too.
        EXPECT_EQ(receivePacket(again.fd).size(), 138u);
    }

    // One connection (a speed tester's, say) is accepted, the next refused,
    // while the first stays served.
    server.RefuseAfter(FuturesPort::Login, 1);
    Socket first(connect(FuturesPort::Login));
    ASSERT_GE(first.fd, 0);
    // The kernel completes a connect before the server has called accept, so the limit may not
    // have taken effect yet when connect returns. Waiting for the count keeps the next connect
    // from slipping in.
    for (const auto until = Clock::now() + std::chrono::milliseconds(WAIT_MS);
         Clock::now() < until && server.Accepted(FuturesPort::Login) < 1;)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_LT(connect(FuturesPort::Login), 0);
    EXPECT_EQ(errno, ECONNREFUSED);
    sendAll(first.fd, LOGIN_STEP1);
    EXPECT_EQ(receivePacket(first.fd).size(), 138u);
}

TEST_F(FuturesQuoteServerTest, LateAcceptHoldsTheConnectBack)
{
    server.AcceptLate(FuturesPort::Login, 300);
    const auto start = Clock::now();
    // The longer timeout leaves room for repeated retransmissions: Linux resends a SYN after about
    // 1 s, then with doubled pauses, so at about 1, 3 and 7 s.
    Socket late(connectTo(server.Address(), server.Port(FuturesPort::Login), 10000));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ASSERT_GE(late.fd, 0);
    // The first SYN was dropped; the retransmission a second later got in.
    EXPECT_GE(took, 500);
    sendAll(late.fd, LOGIN_STEP1);
    EXPECT_EQ(receivePacket(late.fd).size(), 138u);
    EXPECT_EQ(server.Accepted(FuturesPort::Login), 1);  // the server's own filler not counted
}

// Three servers raced as a client's speed testers race them: one refuses,
// one accepts late, one at once; the prompt one completes first.
TEST(FuturesQuoteServers, RaceOfRefusingLateAndPrompt)
{
    std::string error;
    const auto group = StartServerGroup(3, std::string(), error);
    ASSERT_EQ(group.size(), 3u) << error;
    FuturesQuoteServer& refusing = *group[0];
    FuturesQuoteServer& late = *group[1];
    refusing.SetBehaviour(FuturesPort::Login, Behaviour::Refuse);
    late.AcceptLate(FuturesPort::Login, 300);

    // One number serves for all three, since the servers of a group share their ports and differ
    // in address only.
    const int port = refusing.Port(FuturesPort::Login);
    // Each thread writes only its own element and the test reads them after the joins, so no lock
    // is needed.
    struct Result
    {
        int fd = -1;
        int error = 0;
        Clock::time_point done;
    };
    Result results[3];
    const char* addresses[3] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
    std::vector<std::thread> testers;
    for (int i = 0; i < 3; ++i) {
        // i is captured by value because the loop changes it while threads run; the rest is
        // captured by reference and outlives the joins.
        testers.emplace_back([&, i] {
            results[i].fd = connectTo(addresses[i], port, 10000);
            // errno belongs to the thread, so it has to be copied here. It means something only
            // where fd is -1, which is why only results[0].error is checked.
            results[i].error = errno;
            results[i].done = Clock::now();
        });
    }
    for (std::thread& t : testers)
        t.join();
    EXPECT_LT(results[0].fd, 0);
    EXPECT_EQ(results[0].error, ECONNREFUSED);
    ASSERT_GE(results[1].fd, 0);
    ASSERT_GE(results[2].fd, 0);
    EXPECT_LT(results[2].done, results[1].done);
    // Starts at 1: the refused connect left no descriptor.
    for (int i = 1; i < 3; ++i)
        ::close(results[i].fd);
}

TEST_F(FuturesQuoteServerTest, ClosesAtOnce)
{
    server.SetBehaviour(FuturesPort::Request, Behaviour::CloseAtOnce);
    Socket s(connect(FuturesPort::Request));
    ASSERT_GE(s.fd, 0);
    // No request was sent: the connection is accepted and then ended by the server alone.
    EXPECT_TRUE(peerCloses(s.fd));

    // On an open connection the next request ends it, unanswered.
    server.SetBehaviour(FuturesPort::Login, Behaviour::Answer);
    Socket open(connect(FuturesPort::Login));
    ASSERT_GE(open.fd, 0);
    sendAll(open.fd, LOGIN_STEP1);
    EXPECT_EQ(receivePacket(open.fd).size(), 138u);
    // The change does not cut the open connection by itself; the request that follows does. Any
    // reply byte would make peerCloses false.
    server.SetBehaviour(FuturesPort::Login, Behaviour::CloseAtOnce);
    sendAll(open.fd, LOGIN_STEP1);
    EXPECT_TRUE(peerCloses(open.fd));
}

TEST_F(FuturesQuoteServerTest, SplitsEachHeaderInTwoSends)
{
    server.SetBehaviour(FuturesPort::Request, Behaviour::SplitHeader);
    // The first send carries 4 of the 10 header bytes and the rest follows 500 ms later.
    server.SetSplit(4, 500);
    Socket s(connect(FuturesPort::Request));
    ASSERT_GE(s.fd, 0);
    sendAll(s.fd, FuturesRequest(0x0A, text("\x01\x03" "CU1105") + std::string(6, '\0')));
    // What is there first is the header's first part; the rest follows the pause.
    pollfd p{s.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, WAIT_MS), 1);
    char buffer[64];
    // A bare recv returns what is there now, up to 64 bytes, and so makes the split visible;
    // receive would keep reading across the pause and hide it.
    const ssize_t first = ::recv(s.fd, buffer, sizeof(buffer), 0);
    EXPECT_EQ(first, 4);
    std::string got(buffer, first > 0 ? static_cast<std::size_t>(first) : 0);
    const FuturesFixture tsp = fixture("tsp-today.hex");
    std::string all;
    for (const std::string& packet : tsp.reply.packets)
        all += packet;
    // got already holds the first part and receive counts it, so this reads exactly the rest of
    // both packets.
    ASSERT_TRUE(receive(s.fd, all.size(), got));
    EXPECT_EQ(Hex(got), Hex(all));
}

TEST_F(FuturesQuoteServerTest, SendsTheBadPacket)
{
    server.SetBehaviour(FuturesPort::Request, Behaviour::BadPacket);
    Socket s(connect(FuturesPort::Request));
    ASSERT_GE(s.fd, 0);
    // By default: a header announcing 32,749 bytes, and those bytes.
    sendAll(s.fd, FuturesRequest(0x0C, text("\x08\x03" "CU1105") + std::string(14, '\0')));
    std::string bad = receivePacket(s.fd);
    // ED 7F is 0x7FED = 32749; with the 10 header bytes the packet has the 32759 bytes checked
    // next.
    EXPECT_EQ(Hex(bad.substr(0, HEADER_SIZE)), "40 0C 01 00 00 00 ED 7F 00 00");
    EXPECT_EQ(bad.size(), 32759u);

    // Replaces the default bad packet while the behaviour stays set, so the next request on the
    // same connection gets this reply, and the log names its file.
    server.SetBadPacket(fixture("bad-compressed-body.hex").reply);
    sendAll(s.fd, FuturesRequest(0x0A, text("\x01\x03" "CU1105") + std::string(6, '\0')));
    EXPECT_EQ(Hex(receivePacket(s.fd)), Hex(fixture("bad-compressed-body.hex").reply.packets[0]));
    EXPECT_EQ(server.WaitRequests(2).back().answer, "bad-compressed-body.hex");
}

TEST_F(FuturesQuoteServerTest, StaysSilent)
{
    server.SetBehaviour(FuturesPort::Login, Behaviour::Silent);
    Socket s(connect(FuturesPort::Login));
    ASSERT_GE(s.fd, 0);
    sendAll(s.fd, LOGIN_STEP1);
    // Must come before the switch back to Answer: once the frame is logged it has been handled as
    // silent. Switching earlier could let the first request be answered as well.
    ASSERT_EQ(server.WaitRequests(1).size(), 1u);
    EXPECT_EQ(server.Requests()[0].answer, "");
    // Answering again, the next request's reply is the first thing to arrive.
    server.SetBehaviour(FuturesPort::Login, Behaviour::Answer);
    sendAll(s.fd, FuturesRequest(0x06, std::string(1, '\x04')));
    EXPECT_EQ(Hex(receivePacket(s.fd)), Hex(fixture("codelist-group-04.hex").reply.packets[0]));
}

TEST_F(FuturesQuoteServerTest, PushesUnasked)
{
    // With no client connected there is nobody to push to, and Push says so by returning false.
    EXPECT_FALSE(server.Push(FuturesPort::Monitor, {"time", {FuturesPacket(0x08, 1, "\x00\x00\xE8\x03")}}));
    Socket s(connect(FuturesPort::Monitor));
    ASSERT_GE(s.fd, 0);
    // The length 4 is needed because the payload begins with a zero byte, where a plain literal
    // would end.
    const FuturesReply reply{"time", {FuturesPacket(0x08, 1, std::string("\x00\x00\xE8\x03", 4))}};
    bool pushed = false;
    // connect can return before the server has taken the connection, and until then Push gives
    // false. The loop ends at the first success, so a single packet is on its way.
    for (const auto until = Clock::now() + std::chrono::milliseconds(WAIT_MS); Clock::now() < until && !pushed;)
        pushed = server.Push(FuturesPort::Monitor, reply);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(receivePacket(s.fd), reply.packets[0]);
}

TEST_F(FuturesQuoteServerTest, OversizedRequestEndsTheConnection)
{
    Socket s(connect(FuturesPort::Request));
    ASSERT_GE(s.fd, 0);
    std::string header = FuturesRequest(0x0C, "");
    // Byte 8 is the third byte of the length that starts at byte 6, low byte first: 0x20 << 16 =
    // 2,097,152.
    header[8] = 0x20;  // a body of 2 MiB announced
    sendAll(s.fd, header);
    EXPECT_TRUE(peerCloses(s.fd));
    const auto frames = server.WaitRequests(1);
    ASSERT_EQ(frames.size(), 1u);
    // The log holds the header alone: the server ends the connection on the announced size,
    // without waiting for a body that is never sent.
    EXPECT_EQ(frames[0].bytes, header);
}

// One server per loopback address, all on the same ports, as the client's
// servers are told apart by host only.
TEST(FuturesQuoteServers, OnePerAddressOnTheSamePorts)
{
    std::string error;
    const auto group = StartServerGroup(3, FuturesFixturePath(), error);
    ASSERT_EQ(group.size(), 3u) << error;
    FuturesQuoteServer& first = *group[0];
    FuturesQuoteServer& second = *group[1];
    group[2]->SetBehaviour(FuturesPort::Login, Behaviour::Refuse);
    for (int i = 1; i < 3; ++i) {
        for (int p = 0; p < FUTURES_PORT_COUNT; ++p)
            EXPECT_EQ(group[i]->Port(static_cast<FuturesPort>(p)), first.Port(static_cast<FuturesPort>(p)));
    }
    EXPECT_EQ(group[2]->Address(), "127.0.0.3");
    // Same type and empty prefix as login-step1.hex, so these take its place. Different bodies
    // show which server answered the same request.
    first.SetReply(0x03, "", {"one", {FuturesPacket(0x03, 1, "first")}});
    second.SetReply(0x03, "", {"two", {FuturesPacket(0x03, 1, "second")}});

    const int port = first.Port(FuturesPort::Login);
    for (const auto& [address, body] : {std::pair<const char*, const char*>{"127.0.0.1", "first"}, {"127.0.0.2", "second"}}) {
        SCOPED_TRACE(address);
        Socket s(connectTo(address, port));
        ASSERT_GE(s.fd, 0);
        sendAll(s.fd, LOGIN_STEP1);
        EXPECT_EQ(receivePacket(s.fd).substr(HEADER_SIZE), body);
    }
    EXPECT_LT(connectTo("127.0.0.3", port), 0);
    EXPECT_EQ(errno, ECONNREFUSED);

    FuturesQuoteServer::Options outside;
    outside.address = "10.0.0.1";
    // A failed start does not throw; it is reported through Ok(), as SetUp also relies on.
    EXPECT_FALSE(FuturesQuoteServer(outside).Ok());
}

// The program serves the fixture folder and prints each frame as hex.
TEST(FurQuoteServerProgram, ServesFixturesAndPrintsFrames)
{
    // Port 0 lets the system pick free ports, so parallel runs do not collide. The test then has
    // to learn the login port from what the program prints.
    const TestSupport::StartedCommand child = TestSupport::StartCommand(
        {DV_FUR_QUOTE_SERVER, "--login-port", "0", "--request-port", "0", "--monitor-port", "0", "--fixtures",
         FuturesFixturePath()});
    ASSERT_GT(child.pid, 0);
    std::string output;
    // Collects everything read in output, so later checks can search earlier text and a needle
    // already there succeeds at once. Polling in steps of 100 ms lets the loop look at its 10 s
    // limit even when the program prints nothing; end of output stops it early.
    auto readUntil = [&](const std::string& needle) {
        char buffer[4096];
        for (const auto until = Clock::now() + std::chrono::milliseconds(10000);
             Clock::now() < until && output.find(needle) == std::string::npos;) {
            pollfd p{child.output, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1)
                continue;
            const ssize_t got = ::read(child.output, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            output.append(buffer, static_cast<std::size_t>(got));
        }
        return output.find(needle) != std::string::npos;
    };
    ASSERT_TRUE(readUntil("\n")) << output;
    const std::size_t at = output.find("login ");
    ASSERT_NE(at, std::string::npos) << output;
    // 6 is the length of "login "; atoi stops at the first character after the digits.
    const int port = std::atoi(output.c_str() + at + 6);
    {
        Socket s(connectTo("127.0.0.1", port));
        ASSERT_GE(s.fd, 0);
        sendAll(s.fd, LOGIN_STEP1);
        EXPECT_EQ(receivePacket(s.fd).size(), 138u);
    }
    EXPECT_TRUE(readUntil(" -> login-step1.hex")) << output;
    // No further reading is needed: the hex stands before the " -> " of the same line, which has
    // already been found.
    EXPECT_NE(output.find("login #1 " + Hex(LOGIN_STEP1)), std::string::npos) << output;
    ::kill(child.pid, SIGTERM);
    ::close(child.output);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // WIFEXITED is false for a process killed by the signal, so this requires the program to
    // handle SIGTERM and exit with 0 itself. waitpid also reaps the child.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

} // namespace FuturesQuoteServer_test
