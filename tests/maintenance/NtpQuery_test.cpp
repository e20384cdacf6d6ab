// The NTP query client against a small server of our own on 127.0.0.1 that
// answers with a known clock offset, or with one kind of bad reply.
#include "NtpQuery.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "NtpProtocol.h"
#include "TestSupport.h"

namespace NtpQuery_test {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Five milliseconds leaves room for loopback delay and scheduling, yet is far below the non-zero
// offsets used here, so a lost offset or a swapped sign (1.25 for -1.25) still fails.
constexpr double TOLERANCE_SECONDS = 0.005;
// The test server puts this id on its signed replies whichever key text it signs with, so a reply
// made with another key is wrong only in its digest.
constexpr uint32_t KEY_ID = 7;
constexpr const char* KEY = "loopbacksecret";

// Builds a 64-bit NTP timestamp of the system clock shifted by offsetSeconds: whole seconds in the
// upper 32 bits, the fraction in units of 2^-32 s in the lower. A fraction of 0.5 becomes
// 0x80000000.
uint64_t ntpNow(double offsetSeconds)
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // At this size a double resolves about half a microsecond, far finer than the tolerance, so
    // plain floating-point arithmetic is enough.
    const double seconds = static_cast<double>(now.tv_sec) + Ntp::UNIX_TO_NTP_SECONDS + now.tv_nsec / 1e9 +
                           offsetSeconds;
    // The floor keeps the fraction in 0 to just under 1, also with a negative offset, so it cannot
    // spill into the seconds half.
    const double whole = std::floor(seconds);
    return (static_cast<uint64_t>(whole) << 32) | static_cast<uint64_t>((seconds - whole) * 4294967296.0);
}

// Makes the trailer of a signed reply: the 4-byte key id, then the 16-byte MD5 digest of the key
// text followed by the encoded header, 20 bytes in all. The header must be final, since a later
// change to it would invalidate the digest.
std::string md5Mac(const std::string& key, const uint8_t* header)
{
    std::string input = key + std::string(reinterpret_cast<const char*>(header), Ntp::HEADER_SIZE);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr);
    uint8_t keyId[4];
    Ntp::PutUInt32(keyId, KEY_ID);
    return std::string(reinterpret_cast<const char*>(keyId), 4) + std::string(reinterpret_cast<const char*>(digest), length);
}

// A UDP server on 127.0.0.1 that answers every request in its own way.
struct Behaviour
{
    // Added to both the receive and the transmit time, so the server looks like one whose clock is
    // ahead by this much, or behind if negative.
    double offsetSeconds = 0;
    uint8_t stratum = 2;
    uint8_t leap = 0;
    uint32_t referenceId = 0x7F000001;
    // Moves the echoed origin time by one unit of 2^-32 s, the smallest possible mismatch, so only
    // an exact comparison notices it.
    bool wrongOrigin = false;
    std::string macKey;  // non-empty: replies carry a MAC made with this key
};

Behaviour withOffset(double seconds)
{
    Behaviour behaviour;
    behaviour.offsetSeconds = seconds;
    return behaviour;
}

class TestNtpServer
{
public:
    // Binds before the thread starts, so port() is valid once the constructor returns and a
    // request sent at once waits in the socket's buffer.
    explicit TestNtpServer(Behaviour behaviour) : m_behaviour(std::move(behaviour))
    {
        m_socket = TestSupport::BindLoopbackUdp(&m_port);
        if (m_socket < 0)
            throw std::runtime_error("test server socket");
        // Started last, when every member is initialised and the socket and port are set; after
        // this the main thread touches only the atomics and the unchanging port until the join.
        m_thread = std::thread([this] { serve(); });
    }
    // The order matters: the thread uses the socket until it is joined, so the close comes last.
    // An idle thread notices m_stop within one 20 ms poll.
    ~TestNtpServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }

    uint16_t port() const { return m_port; }
    int requests() const { return m_requests; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_socket, POLLIN, 0};
            // The short time-out lets the loop look at m_stop again even if no request ever comes;
            // a poll error takes the same path.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            uint8_t request[512];
            sockaddr_in peer {};
            socklen_t peerLength = sizeof(peer);
            const ssize_t n =
                ::recvfrom(m_socket, request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
            // Taken right after the datagram is read, so the time spent decoding and building the
            // reply lies between the receive and transmit times and the client can subtract it.
            const uint64_t received = ntpNow(m_behaviour.offsetSeconds);
            Ntp::Header asked;
            // Datagrams that fail to decode get no answer and are not counted in requests().
            if (n < 0 || !Ntp::DecodeHeader(request, static_cast<std::size_t>(n), asked))
                continue;
            // Counted before the reply is sent, so a client that has received its last reply
            // cannot find the count one short.
            ++m_requests;
            Ntp::Header reply;
            reply.leap = m_behaviour.leap;
            reply.version = asked.version;
            reply.mode = Ntp::MODE_SERVER;
            reply.stratum = m_behaviour.stratum;
            reply.poll = asked.poll;
            reply.precision = -20;
            reply.rootDelay = 0x100;
            reply.rootDispersion = 0x100;
            reply.referenceId = m_behaviour.referenceId;
            // The shift puts 16 into the seconds half, so the reference time is 16 s before the
            // receive time.
            reply.referenceTime = received - (uint64_t{16} << 32);
            // The client's own transmit time goes back as the origin, which is how it matches a
            // reply to its request.
            reply.originTime = asked.transmitTime + (m_behaviour.wrongOrigin ? 1 : 0);
            reply.receiveTime = received;
            // Read from the clock again instead of reusing the receive time, so the server's own
            // processing time shows in the reply.
            reply.transmitTime = ntpNow(m_behaviour.offsetSeconds);
            uint8_t bytes[Ntp::HEADER_SIZE];
            Ntp::EncodeHeader(reply, bytes);
            std::string packet(reinterpret_cast<const char*>(bytes), sizeof(bytes));
            if (!m_behaviour.macKey.empty())
                packet += md5Mac(m_behaviour.macKey, bytes);
            ::sendto(m_socket, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
        }
    }

    // Const because the serving thread reads it without a lock.
    const Behaviour m_behaviour;
    int m_socket = -1;
    uint16_t m_port = 0;
    // Set by the destructor and read by the serving thread, hence atomic; m_requests goes the
    // other way, from that thread to the test.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

struct Outcome
{
    int result = -1;
    double offset = 0;
    double seconds = 0;
    std::string errors;  // standard error stream
};

// Runs one query with the program name put in front of args and its standard error captured. The
// offset starts at -99, which no test server reports, so a test can tell whether Run wrote to it.
// The argv pointers refer into args, which lives until the return.
Outcome runQuery(uint16_t port, std::vector<std::string> args, double initialOffset = -99.0)
{
    std::vector<const char*> argv{"ntpdate"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    Outcome outcome;
    outcome.offset = initialOffset;
    NtpQuery query(port);
    testing::internal::CaptureStderr();
    // The clock is started after the capture is set up, so the time covers Run alone.
    const SteadyClock::time_point start = SteadyClock::now();
    outcome.result = query.Run(static_cast<int>(argv.size()), argv.data(), &outcome.offset);
    outcome.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    outcome.errors = testing::internal::GetCapturedStderr();
    return outcome;
}

TEST(NtpQuery, MeasuresTheServersKnownOffset)
{
    // Nice value and scheduling policy are noted first, because Run may raise the thread's
    // priority and must have put it back by the end.
    const int niceBefore = ::getpriority(PRIO_PROCESS, 0);
    const int policyBefore = ::sched_getscheduler(0);
    for (double known : {2.5, -1.25, 0.0}) {
        SCOPED_TRACE(known);
        // A new server for each offset, so the request count starts at 0 every time.
        TestNtpServer server(withOffset(known));
        const Outcome out = runQuery(server.port(), {"-d", "-t", "0.2", "127.0.0.1"});
        ASSERT_EQ(out.result, NtpQuery::RESULT_OK) << out.errors;
        EXPECT_NEAR(out.offset, known, TOLERANCE_SECONDS);
        EXPECT_EQ(server.requests(), 4);  // four samples per server
    }
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), niceBefore);
    EXPECT_EQ(::sched_getscheduler(0), policyBefore);
}

TEST(NtpQuery, UnusableRepliesLeaveNoServer)
{
    struct Case
    {
        const char* name;
        Behaviour behaviour;
    };
    // Each behaviour departs from a good reply in one field only, with an otherwise usable offset
    // of 2.5 s, so a rejection can have just that cause.
    Behaviour wrongOrigin = withOffset(2.5);
    wrongOrigin.wrongOrigin = true;
    Behaviour stratumZero = withOffset(2.5);
    stratumZero.stratum = 0;
    Behaviour notInSync = withOffset(2.5);
    notInSync.leap = Ntp::LEAP_NOT_IN_SYNC;
    const Case cases[] = {
        {"origin differs from the request", wrongOrigin},
        {"stratum 0 in a normal reply", stratumZero},
        {"leap indicator 3", notInSync},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestNtpServer server(c.behaviour);
        const Outcome out = runQuery(server.port(), {"-d", "-t", "0.2", "-p", "2", "127.0.0.1"});
        EXPECT_EQ(out.result, NtpQuery::RESULT_NO_SERVER);
        EXPECT_EQ(out.offset, -99.0);  // untouched
        // Both requested samples are sent: a bad reply is dropped but does not end the server
        // early, unlike the rate kiss in the next test.
        EXPECT_EQ(server.requests(), 2);
    }
}

TEST(NtpQuery, RateKissEndsThatServerAtOnce)
{
    // Leap 3 and stratum 0 each make a reply unusable on their own; the reference id is what turns
    // this one into an order to stop asking.
    Behaviour kiss = withOffset(0.0);
    kiss.leap = Ntp::LEAP_NOT_IN_SYNC;
    kiss.stratum = 0;
    kiss.referenceId = Ntp::KISS_RATE;
    TestNtpServer server(kiss);
    // Default time-out: another request would follow only after 2 s.
    const Outcome out = runQuery(server.port(), {"-d", "127.0.0.1"});
    EXPECT_EQ(out.result, NtpQuery::RESULT_NO_SERVER);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_LT(out.seconds, 1.5);
}

TEST(NtpQuery, AuthenticatesRepliesWithTheKeyFile)
{
    TestSupport::TempDir dir;
    const std::string keys = dir.file("ntp.keys");
    // The wanted key stands between two others and has a trailing remark, so the reader must get
    // past a comment line, a different id and a SHA1 entry without losing it.
    TestSupport::WriteFile(keys, "# id type key\n3 M shortkey\n" + std::to_string(KEY_ID) + " M " + KEY +
                                     "  # ours\n9 SHA1 00112233445566778899aabbccddeeff00112233\n");
    struct Case
    {
        const char* name;
        std::string serverKey;
        std::string keyId;
        std::string keyFile;
        int result;
        // False where the key itself cannot be found: the query then gives up before it sends
        // anything. With a key loaded it does ask, and rejects the replies.
        bool asksServer;
    };
    const Case cases[] = {
        {"matching key", KEY, std::to_string(KEY_ID), keys, NtpQuery::RESULT_OK, true},
        {"server signs with another key", "otherkey", std::to_string(KEY_ID), keys, NtpQuery::RESULT_NO_SERVER, true},
        {"server does not sign", "", std::to_string(KEY_ID), keys, NtpQuery::RESULT_NO_SERVER, true},
        {"key id not in the file", KEY, "12", keys, NtpQuery::RESULT_NO_SERVER, false},
        {"no key file", KEY, std::to_string(KEY_ID), dir.file("missing.keys"), NtpQuery::RESULT_NO_SERVER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Behaviour behaviour = withOffset(2.5);
        // An empty serverKey makes the server reply without a MAC.
        behaviour.macKey = c.serverKey;
        TestNtpServer server(behaviour);
        const Outcome out =
            runQuery(server.port(), {"-d", "-t", "0.2", "-p", "2", "-a", c.keyId, "-k", c.keyFile, "127.0.0.1"});
        EXPECT_EQ(out.result, c.result) << out.errors;
        if (c.result == NtpQuery::RESULT_OK) {
            EXPECT_NEAR(out.offset, 2.5, TOLERANCE_SECONDS);
        }
        // Compares only whether the server was asked at all, not how often.
        EXPECT_EQ(server.requests() > 0, c.asksServer);
    }
}

// Sets or removes one environment variable for the life of the object.
class EnvironmentVariable
{
public:
    // Copies the old value into a string, since the pointer from getenv may not survive the setenv
    // that follows. A null value removes the variable.
    EnvironmentVariable(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentVariable()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    // A copy would restore the old value a second time, at the end of its own life.
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    std::string m_name;
    // Empty when the variable was not set, which differs from set to an empty string: the first is
    // undone by unsetenv, the second by setenv.
    std::optional<std::string> m_old;
};

// Without "-k" the key file is "%windir%/ntp.keys", expanded from the
// environment; unset, the variable stands for /etc.
TEST(NtpQuery, TheDefaultKeyFileIsExpandedFromTheEnvironment)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir.file("ntp.keys"), std::to_string(KEY_ID) + " M " + KEY + "\n");
    // Long enough to make the expanded path fail with ENAMETOOLONG. It is declared outside the
    // cases because they keep only a pointer to its characters.
    const std::string tooLong(300, 'w');
    struct Case
    {
        const char* name;
        const char* windir;  // null: not set
        int result;
        std::vector<std::string> errors;
    };
    std::vector<Case> cases = {
        {"windir names the folder", dir.path().c_str(), NtpQuery::RESULT_OK, {}},
        {"too long once expanded", tooLong.c_str(), NtpQuery::RESULT_NO_SERVER,
         {"ntpdate[" + std::to_string(::getpid()) + "]: ExpandEnvironmentStrings(KEYFILE) failed: " +
              std::strerror(ENAMETOOLONG) + "\n",
          "no key file <%windir%/ntp.keys>, exiting\n"}},
    };
    // This case expects the message about a missing file, so it is added only on machines without
    // /etc/ntp.keys.
    if (::access("/etc/ntp.keys", F_OK) != 0)
        cases.push_back({"windir not set", nullptr, NtpQuery::RESULT_NO_SERVER, {"no key file </etc/ntp.keys>, exiting\n"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the server, so the environment changes before the server's thread starts
        // and is restored only after that thread has been joined.
        EnvironmentVariable windir("windir", c.windir);
        Behaviour behaviour = withOffset(2.5);
        behaviour.macKey = KEY;
        TestNtpServer server(behaviour);
        const Outcome out = runQuery(server.port(), {"-d", "-t", "0.2", "-p", "2", "-a", std::to_string(KEY_ID), "127.0.0.1"});
        EXPECT_EQ(out.result, c.result) << out.errors;
        for (const std::string& error : c.errors)
            EXPECT_NE(out.errors.find(error), std::string::npos) << out.errors;
        if (c.errors.empty()) {
            EXPECT_EQ(out.errors, "");
        }
    }
}

TEST(NtpQuery, OptionErrorsPrintTheUsageLine)
{
    struct Case
    {
        std::vector<std::string> args;
        int result;
        const char* message;
    };
    // Covers an option value given separately and attached (-p 9, -p0), a bad letter within a
    // group (-dz) and a missing argument. The last row has valid options but no server, so it
    // fails without being a usage error.
    const Case cases[] = {
        {{"-p", "9", "127.0.0.1"}, NtpQuery::RESULT_USAGE, "ntpdate: number of samples (9) is invalid"},
        {{"-p0", "127.0.0.1"}, NtpQuery::RESULT_USAGE, "ntpdate: number of samples (0) is invalid"},
        {{"-t", "soon", "127.0.0.1"}, NtpQuery::RESULT_USAGE, "ntpdate: timeout soon is undecodeable"},
        {{"-e", "1.5", "127.0.0.1"}, NtpQuery::RESULT_USAGE, "ntpdate: encryption delay 1.5 is unlikely"},
        {{"-dz", "127.0.0.1"}, NtpQuery::RESULT_USAGE, "ntpdate: illegal option -- z"},
        {{"-k"}, NtpQuery::RESULT_USAGE, "ntpdate: option requires an argument -- k"},
        {{"-d"}, NtpQuery::RESULT_NO_SERVER, "no servers can be used, exiting"},
    };
    const std::string usage = "usage: ntpdate [-46bBdqsuv] [-a key#] [-e delay] [-k file] [-p samples] "
                              "[-o version#] [-t timeo] server ...\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome out = runQuery(Ntp::NTP_PORT, c.args);
        EXPECT_EQ(out.result, c.result);
        EXPECT_NE(out.errors.find(c.message), std::string::npos) << out.errors;
        // Checks both directions: the usage line appears for a usage error and is absent
        // otherwise.
        EXPECT_EQ(out.errors.find(usage) != std::string::npos, c.result == NtpQuery::RESULT_USAGE) << out.errors;
        // These failures come before any waiting for replies, so even one default time-out of 2 s
        // would show here.
        EXPECT_LT(out.seconds, 0.5);
    }
}

TEST(NtpQuery, RefusesAPortAnotherProgramHolds)
{
    // Without -d, -q or -u the query would bind the NTP port itself.
    TestNtpServer server(withOffset(0.0));
    // The test server already holds the port, so the query's own bind to it must fail and no
    // request goes out.
    const Outcome out = runQuery(server.port(), {"127.0.0.1"});
    EXPECT_EQ(out.result, NtpQuery::RESULT_NO_SERVER);
    EXPECT_NE(out.errors.find("ntpdate[" + std::to_string(::getpid()) + "]: the NTP socket is in use, exiting\n"),
              std::string::npos)
        << out.errors;
    EXPECT_EQ(server.requests(), 0);
}

// A scheduler that answers as told and records what was asked of it.
struct FakeScheduler
{
    int policy = SCHED_OTHER;       // what the thread has
    int refusal = 0;                // the request's result
    int obtained = SCHED_FIFO;      // what the thread has after a granted request
    std::vector<int> asked;         // the policies set, in order

    // The returned functions point back to this object, so it must stay in place and outlive the
    // query that uses them.
    NtpQuery::ThreadScheduler calls()
    {
        return {[this](int& p, sched_param& param) {
                    p = policy;
                    param.sched_priority = 0;
                    return 0;
                },
                [this](int p, const sched_param&) {
                    // Recorded before the outcome is decided, so refused requests appear in the
                    // list too.
                    asked.push_back(p);
                    // SCHED_FIFO marks the request to raise; any other policy is taken as the
                    // restore, which is accepted and becomes the current one.
                    if (p != SCHED_FIFO)
                        policy = p;  // the restore
                    else if (refusal == 0)
                        policy = obtained;
                    return p == SCHED_FIFO ? refusal : 0;
                }};
    }
};

// Each outcome of the real-time request, its result injected: the line and
// its stream, and the thread given back what it had only when it was changed.
TEST(NtpQuery, ThePriorityRequestLogsEachOutcome)
{
    struct Row
    {
        const char* what;
        FakeScheduler scheduler;
        const char* line;  // nullptr: nothing logged
        bool onErrorStream;
        std::vector<int> asked;
    };
    // In the row "another class" the request for SCHED_FIFO is granted but the thread then reads
    // back SCHED_RR, which is 2 on Linux. The line reports that number, and SCHED_OTHER is still
    // restored because the policy did change.
    Row rows[] = {
        {"granted", {SCHED_OTHER, 0, SCHED_FIFO, {}}, "Raised to realtime priority class", false,
         {SCHED_FIFO, SCHED_OTHER}},
        {"refused, as for a normal user", {SCHED_OTHER, EPERM, SCHED_FIFO, {}},
         "Not raised to realtime priority class, realtime requires the CAP_SYS_NICE capability", true, {SCHED_FIFO}},
        {"failed", {SCHED_BATCH, EINVAL, SCHED_FIFO, {}}, "Unable to raise priority: Invalid argument", true,
         {SCHED_FIFO}},
        {"another class", {SCHED_OTHER, 0, SCHED_RR, {}}, "Unexpected process priority class 2", true,
         {SCHED_FIFO, SCHED_OTHER}},
        {"real-time already", {SCHED_RR, 0, SCHED_FIFO, {}}, nullptr, false, {}},
    };
    // Not const, because each run changes the policy and the list inside the row's scheduler.
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        NtpQuery query;
        query.TEST_SetScheduler(row.scheduler.calls());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        query.RaisePriority();
        // Called in every row, also after a refusal or when nothing was asked; the recorded list
        // then shows whether it really set a policy.
        query.RestorePriority();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        if (row.line == nullptr) {
            EXPECT_EQ(out + err, "");
        } else {
            EXPECT_NE((row.onErrorStream ? err : out).find(row.line), std::string::npos) << out << err;
            // The other stream must stay empty, so a line sent to both fails as well.
            EXPECT_EQ((row.onErrorStream ? out : err), "");
        }
        EXPECT_EQ(row.scheduler.asked, row.asked);
    }
}

// A refused request leaves the query to measure as before.
TEST(NtpQuery, ARefusedPriorityRequestLetsTheQueryGoOn)
{
    TestNtpServer server(withOffset(1.5));
    FakeScheduler scheduler{SCHED_OTHER, EPERM, SCHED_FIFO, {}};
    NtpQuery query(server.port());
    query.TEST_SetScheduler(scheduler.calls());
    const char* argv[] = {"ntpdate", "-d", "-t", "0.2", "127.0.0.1"};
    double offset = 0;
    testing::internal::CaptureStderr();
    // Run makes the priority request itself, through the scheduler installed above.
    const int result = query.Run(static_cast<int>(std::size(argv)), argv, &offset);
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, NtpQuery::RESULT_OK) << errors;
    EXPECT_NEAR(offset, 1.5, TOLERANCE_SECONDS);
    EXPECT_NE(errors.find("Not raised to realtime priority class"), std::string::npos) << errors;
    // One entry means no restore followed, as the refused request had changed nothing.
    EXPECT_EQ(scheduler.asked, std::vector<int>{SCHED_FIFO});
}

// The real calls change the calling thread only, and only while asked.
TEST(NtpQuery, OnlyTheQuerysThreadIsRaised)
{
    const int mainPolicy = ::sched_getscheduler(0);
    int during = -1;
    int after = -1;
    int before = -1;
    // A thread of its own, so that raising it can be told apart from raising the main thread.
    std::thread worker([&] {
        before = ::sched_getscheduler(0);
        NtpQuery query;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        query.RaisePriority();
        during = ::sched_getscheduler(0);
        // The process id is also the main thread's id on Linux, so this reads the main thread's
        // policy while the worker may be raised; 0 would mean the worker.
        EXPECT_EQ(::sched_getscheduler(::getpid()), mainPolicy);
        query.RestorePriority();
        after = ::sched_getscheduler(0);
        // The text is dropped because it depends on the rights of the user running the test.
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
    });
    // The join also makes the plain ints written by the worker ready to be read here.
    worker.join();
    // Real-time where the user may have it (root, or an rtprio limit), else as before.
    EXPECT_TRUE(during == SCHED_FIFO || during == before) << during;
    EXPECT_EQ(after, before);
    EXPECT_EQ(::sched_getscheduler(0), mainPolicy);
}

} // namespace

} // namespace NtpQuery_test
