// Requests of every kind cut at every length: the decoder refuses each cut
// and reads each whole frame's fields; over sockets the demo server closes
// every connection that brought a cut frame (one log line each) or answers,
// never crashes, and serves a good client after them all.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ClientRequest.h"
#include "DemoMarketRig.h"

namespace FuturesDemoBadRequests_test {

namespace {

using namespace DemoMarketRig;
using SteadyClock = std::chrono::steady_clock;

struct Kind
{
    const char* name;
    FuturesPort port;
    std::string frame;
};

std::string loginBody(uint16_t step)
{
    std::string body(step == 1 ? 64 : 160, '\0');
    body.replace(0, 4, "demo");
    body.replace(16, 4, "demo");
    body[28] = static_cast<char>(step);
    return body;
}

// One whole request of each kind, as the terminal sends it.
std::vector<Kind> kinds()
{
    const std::vector<ContractId> ids = {{0x03, 1}, {0x03, 2}, {0x03, 999}};
    return {
        {"login step 1", FuturesPort::Login, FuturesRequest(0x03, loginBody(1))},
        {"login step 2", FuturesPort::Request, FuturesRequest(0xCF, loginBody(2))},
        {"login step 3", FuturesPort::Request, FuturesRequest(0xCA, std::string(4, '\0'))},
        {"file", FuturesPort::Request, FuturesRequest(0xCE, CodeField("MKINFO.CFG", 32) + "\x96\x69\xB1\xDE\x32\x01")},
        {"contract list", FuturesPort::Request, FuturesRequest(0x06, std::string(1, '\x05'))},
        {"fifth step", FuturesPort::Request, FuturesRequest(0x22, std::string(1, '\x03'))},
        {"information text", FuturesPort::Request, FuturesRequest(0xCB, std::string(4, '\0'))},
        {"F10 list", FuturesPort::Request, FuturesRequest(0x28, F10ListBody("CU2404"))},
        {"F10 item", FuturesPort::Request, FuturesRequest(0x29, F10ItemBody("CU2404", std::string(88, '\x7F')))},
        {"K", FuturesPort::Request, FuturesRequest(0x0C, KBody(4, "CU2404", 0x7E830240))},
        {"time-share", FuturesPort::Request, FuturesRequest(0x0A, TimeShareBody("CU2404"))},
        {"past-day", FuturesPort::Request, FuturesRequest(0x1F, PastDayBody("CU2404", 20240306))},
        {"recent ticks", FuturesPort::Request, FuturesRequest(0x0B, RecentTicksBody("CU2404"))},
        {"whole-day ticks", FuturesPort::Request, FuturesRequest(0x14, DayTicksBody("CU2404"))},
        {"keep-alive", FuturesPort::Monitor, FuturesRequest(0x01, std::string())},
        {"monitor opening", FuturesPort::Monitor, FuturesRequest(0xCA, std::string("\x04\x00\x00\x00", 4))},
        {"subscription", FuturesPort::Monitor, FuturesRequest(0x64, SubscriptionBody(ids))},
    };
}

// The frame's first `length` bytes with the header's body length saying so.
std::string cutDeclared(const std::string& frame, std::size_t length)
{
    std::string cut = frame.substr(0, length);
    cut.replace(6, 4, U32(static_cast<uint32_t>(length - 10)));
    return cut;
}

TEST(DemoRequestDecoder, RefusesEveryCutAndReadsEveryWholeFrame)
{
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        ClientRequest request;
        std::string error;
        ASSERT_TRUE(DecodeClientRequest(kind.port, kind.frame, request, error)) << error;
        for (std::size_t length = 0; length < kind.frame.size(); ++length) {
            ASSERT_FALSE(DecodeClientRequest(kind.port, kind.frame.substr(0, length), request, error)) << length;
            ASSERT_FALSE(error.empty());
            if (length >= 10) {
                ASSERT_FALSE(DecodeClientRequest(kind.port, cutDeclared(kind.frame, length), request, error))
                    << length;
            }
        }
        // Not a request of another port.
        for (const FuturesPort other : {FuturesPort::Login, FuturesPort::Request, FuturesPort::Monitor}) {
            const bool alsoThere = (kind.frame[1] == '\x01' && other == FuturesPort::Request)
                                   || (kind.frame[1] == '\xCA' && other != FuturesPort::Login);
            if (other != kind.port && !alsoThere) {
                EXPECT_FALSE(DecodeClientRequest(other, kind.frame, request, error)) << PortName(other);
            }
        }
    }
    // The fields land where the terminal put them.
    ClientRequest r;
    std::string error;
    ASSERT_TRUE(DecodeClientRequest(FuturesPort::Request, FuturesRequest(0x0C, KBody(4, "CU2404", 0x7E830240)), r, error));
    EXPECT_EQ(r.kind, RequestKind::K);
    EXPECT_EQ(r.period, 4);
    EXPECT_EQ(r.market, 3);
    EXPECT_EQ(r.code, "CU2404");
    EXPECT_EQ(r.oldest, 0x7E830240u);
    ASSERT_TRUE(DecodeClientRequest(FuturesPort::Monitor, FuturesRequest(0x64, SubscriptionBody({{3, 1}, {3, 300}})), r,
                                    error));
    ASSERT_EQ(r.ids.size(), 2u);
    EXPECT_EQ(r.ids[1].number, 300);
    ASSERT_TRUE(DecodeClientRequest(FuturesPort::Request, FuturesRequest(0x1F, PastDayBody("SR405", 20240306)), r, error));
    EXPECT_EQ(r.code, "SR405");
    EXPECT_EQ(r.day, 20240306u);
    // A header that declares more or fewer bytes than the frame has.
    std::string longer = FuturesRequest(0x0A, TimeShareBody("CU2404")) + "x";
    EXPECT_FALSE(DecodeClientRequest(FuturesPort::Request, longer, r, error));
    // A subscription whose count reaches past its ids' room.
    std::string many = SubscriptionBody({});
    many[770] = static_cast<char>(0x01);
    many[771] = static_cast<char>(0x01);
    EXPECT_FALSE(DecodeClientRequest(FuturesPort::Monitor, FuturesRequest(0x64, many), r, error));
    // A code that is no text.
    EXPECT_FALSE(DecodeClientRequest(FuturesPort::Request, FuturesRequest(0x0A, TimeShareBody("CU\x01" "404")), r, error));
}

struct Socket
{
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

enum class Outcome { Answered, Closed, Nothing };

// Reads until one whole packet came (answered) or the server closed.
Outcome awaitAnswer(int fd)
{
    std::string got;
    for (const auto until = SteadyClock::now() + std::chrono::seconds(10); SteadyClock::now() < until;) {
        if (got.size() >= 10) {
            const std::size_t body = static_cast<uint8_t>(got[6]) | (static_cast<uint8_t>(got[7]) << 8);
            if (got.size() >= 10 + body)
                return Outcome::Answered;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return Outcome::Closed;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return Outcome::Nothing;
}

TEST(DemoServerBadRequests, EveryCutFrameEndsItsConnectionAndTheServerServesOn)
{
    ASSERT_FALSE(FuturesTest::DemoFolder().empty()) << FuturesTest::DemoFolderError();
    Rig rig(10 * 60);
    std::size_t declaredCuts = 0;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const int port = rig.server.Port(kind.port);
        for (std::size_t length = 0; length < kind.frame.size(); ++length) {
            SCOPED_TRACE(length);
            // The bytes stop: the server sees the stream end.
            {
                Socket s{connectTo(port)};
                ASSERT_GE(s.fd, 0);
                ASSERT_EQ(::send(s.fd, kind.frame.data(), length, MSG_NOSIGNAL), static_cast<ssize_t>(length));
                ::shutdown(s.fd, SHUT_WR);
                ASSERT_EQ(awaitAnswer(s.fd), Outcome::Closed);
            }
            if (length < 10)
                continue;
            // A whole frame whose body is cut short.
            const std::string cut = cutDeclared(kind.frame, length);
            Socket s{connectTo(port)};
            ASSERT_GE(s.fd, 0);
            ASSERT_EQ(::send(s.fd, cut.data(), cut.size(), MSG_NOSIGNAL), static_cast<ssize_t>(cut.size()));
            ASSERT_NE(awaitAnswer(s.fd), Outcome::Nothing);
            ++declaredCuts;
        }
    }
    // Each frame the server read whole and refused got its line.
    EXPECT_EQ(rig.Log().size(), declaredCuts);
    // And a client of the terminal's is served as before.
    Client client(rig);
    ASSERT_TRUE(client.LogIn(DemoLogin()));
    EXPECT_EQ(client.Ask(0x0A, TimeShareBody("CU2404")).type, 0x0A);
}

} // namespace

} // namespace FuturesDemoBadRequests_test
