/*
 * Checks how DnsSrv turns SRV answers into an ordered record list: the parser alone on handmade
 * bytes, lookups against a scripted UDP responder, lookups against dnsmasq, and the machine's
 * resolver inside a private network namespace. One case table serves both the parser and the
 * scripted lookups; the first compares in answer order, the second after sorting. The nameserver
 * and time-out set through the TEST_ functions, the responder and the count of running queries are
 * shared between tests. So the fixtures set the first two anew for each test, and the scripted one
 * waits for its queries to end before the next test starts.
 */
#include "DnsSrv.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ChatTestSupport.h"
#include "TestSupport.h"

namespace DnsSrv_test {

namespace {

const char* const SERVICE = "_xmpp-client._tcp.example.test";

// ---- DNS messages, written out byte by byte -------------------------------

std::string U16(int value)
{
    // High byte first, as DNS wants it: port 15222 is 0x3B76 and becomes the bytes 3B 76. Bits
    // above the low 16 are dropped.
    return std::string {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

// "a.b" in wire form: length-prefixed labels and the root's zero byte.
std::string Name(const std::string& dotted)
{
    // "a.b" becomes 01 'a' 01 'b' 00. An empty string skips the loop and gives the lone zero byte,
    // the root name. Label lengths are not checked against the protocol's limit of 63, so callers
    // pass only short labels.
    std::string wire;
    std::size_t start = 0;
    while (start < dotted.size()) {
        std::size_t end = dotted.find('.', start);
        if (end == std::string::npos)
            end = dotted.size();
        wire += static_cast<char>(end - start);
        wire += dotted.substr(start, end - start);
        start = end + 1;
    }
    return wire + std::string(1, '\0');
}

// The question's name, the first thing after the header.
const std::string QUESTION_NAME = std::string("\xC0\x0C", 2);

constexpr int TYPE_A = 1;
constexpr int TYPE_CNAME = 5;
constexpr int TYPE_SRV = 33;

// One answer record. Message() adds the class, the lifetime and the data length, and takes that
// length from the real size of data, so a case with too little data still has a length field that
// agrees with it.
struct Rr
{
    std::string owner;  // wire form
    int type = TYPE_SRV;
    std::string data;
};

// The target comes in wire form, not dotted, so that a case can pass a broken one: a lone length
// byte, a bad pointer or nothing at all. The three numbers before it take 6 bytes, the least a
// record needs before its target starts.
std::string SrvData(int priority, int weight, int port, const std::string& targetWire)
{
    return U16(priority) + U16(weight) + U16(port) + targetWire;
}

// A well-formed record. Its owner defaults to a compression pointer back to the question; a case
// passes a full wire name to test how owners are matched.
Rr Srv(int priority, int weight, int port, const std::string& target, const std::string& owner = QUESTION_NAME)
{
    return {owner, TYPE_SRV, SrvData(priority, weight, port, Name(target))};
}

// What the answer's bytes suffer after they are laid out.
enum class Damage
{
    None,
    SelfLoopTarget,  // the last record's last two bytes: a pointer to themselves
    CutShort,        // the last five bytes missing
};

// Lays out header, question and answers, then applies the damage to the finished bytes. The header
// is 12 bytes, which is why the pointer in QUESTION_NAME leads to offset 12. For SERVICE the
// question takes 36 bytes (32 of name, 4 of type and class), so the answers start at offset 48.
std::string Message(uint16_t id, int rcode, const std::string& question, const std::vector<Rr>& answers,
                    Damage damage)
{
    // 0x8180 marks a response with recursion desired and available, and the result code goes into
    // the low four bits: code 3 gives 0x8183. The count is that of the records given, so a message
    // cut short still announces them all.
    std::string m = U16(id) + U16(0x8180 | rcode) + U16(1) + U16(static_cast<int>(answers.size())) + U16(0) + U16(0);
    m += question;
    for (const Rr& rr : answers)
        m += rr.owner + U16(rr.type) + U16(1) + std::string("\0\0\x0e\x10", 4) +
             U16(static_cast<int>(rr.data.size())) + rr.data;
    if (damage == Damage::SelfLoopTarget) {
        const std::size_t at = m.size() - 2;
        m[at] = static_cast<char>(0xC0 | (at >> 8));
        m[at + 1] = static_cast<char>(at & 0xFF);
    } else if (damage == Damage::CutShort) {
        // The five bytes come out of the last record's data, while its length field still claims
        // them.
        m.resize(m.size() - 5);
    }
    return m;
}

// The question section for an SRV query: the name, the type, and class 1 (Internet).
std::string Question(const std::string& dotted)
{
    return Name(dotted) + U16(TYPE_SRV) + U16(1);
}

// A plain copy of what the tests compare. SrvRecord's own == ignores priority and weight, so
// comparing records directly would miss a wrong value there.
struct Expected
{
    std::string target;
    int port, priority, weight;
};

std::vector<Expected> Seen(const QList<SrvRecord>& records)
{
    std::vector<Expected> out;
    for (const SrvRecord& r : records)
        out.push_back({r.target.toStdString(), r.port, r.priority, r.weight});
    return out;
}

// Compares all four fields, and the target by exact letter case, so a parser that changed the case
// of a target would fail.
bool operator==(const Expected& a, const Expected& b)
{
    return a.target == b.target && a.port == b.port && a.priority == b.priority && a.weight == b.weight;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Expected. Without it a failed comparison would print raw bytes.
void PrintTo(const Expected& e, std::ostream* os)
{
    *os << "(" << e.target << ":" << e.port << " p" << e.priority << " w" << e.weight << ")";
}

// Exactly the message's bytes on the heap, so an over-read is one the
// sanitizer sees.
QList<SrvRecord> Parse(const std::string& message, const QString& name = QString::fromLatin1(SERVICE))
{
    std::unique_ptr<unsigned char[]> copy(new unsigned char[message.size() + 1]);
    std::copy(message.begin(), message.end(), copy.get());
    // An empty message goes in as a null pointer with length 0, so the parser has to check the
    // length before it reads. The truncation test begins with that input.
    return DnsSrv::parseAnswer(message.empty() ? nullptr : copy.get(), static_cast<int>(message.size()), name);
}

// ---- the answers dnsmasq will not give ------------------------------------

struct AnswerCase
{
    const char* label;
    std::vector<Rr> answers;
    std::vector<Expected> expected;  // in answer order
    Damage damage = Damage::None;
    int rcode = 0;
};

// Built on first use and kept for the whole run, so a script on the responder's thread may hold a
// reference to a case. The first case must stay a good answer with three records, since the
// truncation test cuts it up.
const std::vector<AnswerCase>& Cases()
{
    static const std::vector<AnswerCase> cases = {
        {"three records, in answer order",
         {Srv(10, 5, 15222, "xmpp1.example.test"), Srv(0, 1, 15223, "xmpp0.example.test"),
          Srv(10, 60, 15224, "xmpp2.example.test")},
         {{"xmpp1.example.test", 15222, 10, 5}, {"xmpp0.example.test", 15223, 0, 1},
          {"xmpp2.example.test", 15224, 10, 60}}},
        {"CNAME, then the canonical name's SRV records",
         {{QUESTION_NAME, TYPE_CNAME, Name("_xmpp-client._tcp.real.test")},
          Srv(0, 5, 15222, "xmpp1.real.test", Name("_xmpp-client._tcp.real.test")),
          Srv(1, 5, 15223, "xmpp2.real.test", Name("_xmpp-client._tcp.real.test"))},
         {}},
        {"owner name in other letter case",
         {Srv(3, 7, 15230, "Xmpp.Example.Test", Name("_XMPP-Client._TCP.Example.TEST"))},
         {{"Xmpp.Example.Test", 15230, 3, 7}}},
        {"records of other types beside",
         {{QUESTION_NAME, TYPE_A, std::string("\x7F\0\0\x01", 4)}, Srv(0, 0, 15222, "xmpp1.example.test")},
         {{"xmpp1.example.test", 15222, 0, 0}}},
        {"target \".\" (no service)", {{QUESTION_NAME, TYPE_SRV, SrvData(0, 0, 0, std::string(1, '\0'))}}, {}},
        {"target \".\" beside a good record",
         {{QUESTION_NAME, TYPE_SRV, SrvData(0, 0, 0, std::string(1, '\0'))}, Srv(5, 5, 15222, "xmpp1.example.test")},
         {{"xmpp1.example.test", 15222, 5, 5}}},
        {"record data shorter than 6 bytes", {{QUESTION_NAME, TYPE_SRV, std::string("\0\x01\0\x02\x3b", 5)}}, {}},
        {"record data shorter than 6 bytes beside a good record",
         {{QUESTION_NAME, TYPE_SRV, std::string("\0\x01\0\x02\x3b", 5)}, Srv(1, 2, 15222, "xmpp1.example.test")},
         {{"xmpp1.example.test", 15222, 1, 2}}},
        {"record data of 6 bytes, no target", {{QUESTION_NAME, TYPE_SRV, SrvData(0, 0, 15222, "")}}, {}},
        {"compression loop in the target",
         {Srv(1, 2, 15222, "xmpp1.example.test"), {QUESTION_NAME, TYPE_SRV, SrvData(0, 0, 15222, "??")}},
         {{"xmpp1.example.test", 15222, 1, 2}},
         Damage::SelfLoopTarget},
        {"target pointing past the message",
         {{QUESTION_NAME, TYPE_SRV, SrvData(0, 0, 15222, std::string("\xC0\xFF", 2))}},
         {}},
        // The target's one label takes the next record's first bytes: it
        // expands, but not within its own record.
        {"target running past its record data",
         {{QUESTION_NAME, TYPE_SRV, SrvData(0, 0, 15222, std::string(1, '\x01'))},
          {std::string(1, '\0'), TYPE_A, std::string("\x7F\0\0\x01", 4)}},
         {}},
        {"message cut short",
         {Srv(10, 5, 15222, "xmpp1.example.test"), Srv(0, 1, 15223, "xmpp0.example.test")},
         {},
         Damage::CutShort},
        {"name error", {Srv(10, 5, 15222, "xmpp1.example.test")}, {}, Damage::None, 3},
    };
    return cases;
}

// The id and the question are parameters because a resolver accepts only an answer that repeats
// its own; the parser test can use any.
std::string CaseMessage(const AnswerCase& c, uint16_t id, const std::string& question)
{
    return Message(id, c.rcode, question, c.answers, c.damage);
}

TEST(DnsSrvParseAnswer, CraftedAnswers)
{
    for (const AnswerCase& c : Cases()) {
        SCOPED_TRACE(c.label);
        // No sorting here: the parser must keep the order of the answer. Putting records in order
        // is checked by the lookup tests.
        EXPECT_EQ(Seen(Parse(CaseMessage(c, 0x1234, Question(SERVICE)))), c.expected);
    }
}

// A final dot only marks the name as absolute, so it must match the same owner. The other two
// names, one letter shorter and one label longer, guard against a comparison by prefix.
TEST(DnsSrvParseAnswer, QueryNameWithFinalDotMatches)
{
    const std::string message = Message(7, 0, Question(SERVICE), {Srv(0, 0, 15222, "xmpp1.example.test")}, Damage::None);
    EXPECT_EQ(Parse(message, QString::fromLatin1(SERVICE) + QLatin1Char('.')).size(), 1);
    EXPECT_TRUE(Parse(message, QStringLiteral("_xmpp-client._tcp.example.tes")).isEmpty());
    EXPECT_TRUE(Parse(message, QStringLiteral("_xmpp-client._tcp.example.test.x")).isEmpty());
}

TEST(DnsSrvParseAnswer, EveryTruncationOfAGoodAnswerIsEmpty)
{
    const std::string message = CaseMessage(Cases()[0], 0x1234, Question(SERVICE));
    // Shows that the whole message parses, so that the empty lists below come from the cut and not
    // from a bad message.
    ASSERT_EQ(Parse(message).size(), 3);
    for (std::size_t length = 0; length < message.size(); ++length) {
        SCOPED_TRACE(length);
        // Many of these lengths still hold one or two whole records. They too must give nothing: a
        // damaged answer is dropped entirely, not used in part.
        EXPECT_TRUE(Parse(message.substr(0, length)).isEmpty());
    }
}

// ---- a DNS server of the test's own ---------------------------------------

// A UDP responder on 127.0.0.1 that answers each query with what the script
// makes of it (with the query's id and question), at once or, when the script
// says hold, only on release(). Started once per program.
class ScriptedDns
{
public:
    // What a script returns for one query. With empty bytes the query is counted but left
    // unanswered, and hold then has no effect.
    struct Reply
    {
        std::string bytes;  // nothing: no answer at all
        bool hold = false;
    };
    // Gets the query's id, its question section and its name (lower case).
    using Script = std::function<Reply(uint16_t id, const std::string& question, const std::string& name)>;

    // The thread and socket live until the program ends, so the port stays the same for every
    // test. A test must leave no script behind that refers to its own locals.
    static ScriptedDns& Shared()
    {
        static ScriptedDns dns;
        return dns;
    }

    int port() const { return m_port; }
    // The script runs under the same mutex, so once this returns the old script is neither running
    // nor will it run again, and what it captured may go away.
    void setScript(Script script)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script = std::move(script);
    }
    // Sends the held answers.
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Answers go out in the order their queries came, each to the address it was asked from.
        // The list is then emptied, so a second call sends nothing twice.
        for (const Held& held : m_held)
            send(held.bytes, held.to);
        m_held.clear();
    }
    // Counts well-formed queries, answered or not. It runs on from test to test, so compare it
    // with a value read beforehand.
    int queries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_queries;
    }
    // Lets a test wait until its query has really reached the server before it deletes the object
    // or starts another lookup.
    int held() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_held.size());
    }

private:
    // The sender's address is kept with the answer, because each later datagram overwrites the one
    // run() received it in.
    struct Held
    {
        std::string bytes;
        sockaddr_in to;
    };

    ScriptedDns()
    {
        uint16_t port = 0;
        m_fd = TestSupport::BindLoopbackUdp(&port);
        m_port = port;
        if (::pipe(m_wake) != 0)
            m_wake[0] = m_wake[1] = -1;
        // Started last, when the socket and the pipe that run() polls are already set.
        m_thread = std::thread([this] { run(); });
    }
    ~ScriptedDns()
    {
        if (m_wake[1] >= 0 && ::write(m_wake[1], "x", 1) != 1)
            ::close(m_wake[1]);
        // The thread must have ended before the socket is closed, since run() still polls and
        // reads it.
        m_thread.join();
        ::close(m_fd);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }

    void send(const std::string& bytes, const sockaddr_in& to)
    {
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    void run()
    {
        for (;;) {
            // Waits without a time limit on the socket and on the pipe; the pipe is there so that
            // the destructor can end the wait.
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue;
            // Looked at before the socket, so at shutdown a waiting query is left unread.
            if (fds[1].revents != 0)
                return;
            char buffer[4096];
            sockaddr_in from {};
            socklen_t fromLength = sizeof from;
            const ssize_t n =
                ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            // Shorter than a DNS header, or a failed receive (-1): there is no id to answer.
            if (n < 12)
                continue;
            const std::string query(buffer, static_cast<std::size_t>(n));
            // The question: a name of labels, then type and class.
            std::size_t at = 12;
            std::string name;
            // Walks the length-prefixed labels up to the root's zero byte and joins them with
            // dots. The inner loop also stops at the end of the datagram, so a label length that
            // lies cannot read past it.
            while (at < query.size() && query[at] != 0) {
                const std::size_t label = static_cast<unsigned char>(query[at]);
                if (!name.empty())
                    name += '.';
                // Lower case, so that a script can compare names whatever case the resolver sends.
                // The question handed back keeps its original bytes.
                for (std::size_t i = 1; i <= label && at + i < query.size(); ++i)
                    name += static_cast<char>(std::tolower(static_cast<unsigned char>(query[at + i])));
                at += label + 1;
            }
            // The zero byte, two bytes of type and two of class must still fit. For "a.b" the zero
            // byte is at offset 16, so the query needs 21 bytes and the question is the 9 from
            // offset 12.
            if (at + 5 > query.size())
                continue;
            const std::string question = query.substr(12, at + 5 - 12);
            const uint16_t id = static_cast<uint16_t>((static_cast<unsigned char>(query[0]) << 8) |
                                                      static_cast<unsigned char>(query[1]));
            // Held while the script runs, so a script must not call release(), setScript(),
            // queries() or held(): the mutex is not recursive and the thread would block on
            // itself.
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_queries;
            const Reply reply = m_script ? m_script(id, question, name) : Reply {};
            if (reply.bytes.empty())
                continue;
            if (reply.hold)
                m_held.push_back({reply.bytes, from});
            else
                send(reply.bytes, from);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    mutable std::mutex m_mutex;
    Script m_script;              // guarded by m_mutex
    std::vector<Held> m_held;     // guarded by m_mutex
    int m_queries = 0;            // guarded by m_mutex
    std::thread m_thread;
};

// A lookup through DnsSrv as the stream makes it: the list once
// resultsReady() has come, and how often it came.
struct Lookup
{
    QList<SrvRecord> records;
    int reports = 0;
};

Lookup LookUp(const QString& name)
{
    // Declared before srv so that it outlives it; the slot writes to it by reference.
    Lookup result;
    DnsSrv srv;
    QObject::connect(&srv, &DnsSrv::resultsReady, [&] {
        ++result.reports;
        result.records = srv.results();
    });
    srv.lookup(name);
    // EXPECT, not ASSERT, because ASSERT cannot return from a function with a result. On a
    // time-out the caller sees reports at 0.
    EXPECT_TRUE(ChatTest::RunUntil([&] { return result.reports > 0; }, 20000)) << name.toStdString();
    // Keeps events running a little longer, so that a signal sent twice shows up in reports.
    ChatTest::RunFor(50);
    return result;
}

// Every query goes to a server of the test's; never the machine's resolver.
class DnsSrvScripted : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ChatTest::App();
        ASSERT_GT(ScriptedDns::Shared().port(), 0);
        // Set again for each test, as the dnsmasq fixture points the same setting at another port,
        // and some tests lengthen the time-out.
        DnsSrv::TEST_SetNameserver(QHostAddress::LocalHost, ScriptedDns::Shared().port());
        DnsSrv::TEST_SetTimeout(1, 1);
    }
    void TearDown() override
    {
        // Before the wait below: a query whose answer is still held could otherwise end only by
        // its time-out.
        ScriptedDns::Shared().release();
        // No query of this test may outlive it.
        EXPECT_TRUE(TestSupport::PollUntil([] { return DnsSrv::TEST_QueriesRunning() == 0; }, 20000));
        // Last, when no query is left that could need the script.
        ScriptedDns::Shared().setScript(nullptr);
    }
};

TEST_F(DnsSrvScripted, AnswersThroughTheResolver)
{
    for (const AnswerCase& c : Cases()) {
        SCOPED_TRACE(c.label);
        ScriptedDns::Shared().setScript([&c](uint16_t id, const std::string& question, const std::string&) {
            return ScriptedDns::Reply {CaseMessage(c, id, question)};
        });
        // The order a lookup must give: lower priority first, then higher weight. Priorities and
        // weights of 10/5, 0/1 and 10/60 come out as 0/1, 10/60, 10/5. The sort is stable, so
        // equal records keep the order of the answer.
        std::vector<Expected> sorted = c.expected;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Expected& a, const Expected& b) {
            return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
        });
        const Lookup lookup = LookUp(QString::fromLatin1(SERVICE));
        EXPECT_EQ(lookup.reports, 1);
        EXPECT_EQ(Seen(lookup.records), sorted);
    }
}

// A failed lookup must still report once, or the caller would wait forever. The query count shows
// that the server was really asked, so the empty list is not from a lookup that never went out.
TEST_F(DnsSrvScripted, NoAnswerGivesAnEmptyListAndTheSignal)
{
    ScriptedDns::Shared().setScript(nullptr);
    const int before = ScriptedDns::Shared().queries();
    const Lookup lookup = LookUp(QString::fromLatin1(SERVICE));
    EXPECT_EQ(lookup.reports, 1);
    EXPECT_TRUE(lookup.records.isEmpty());
    EXPECT_GE(ScriptedDns::Shared().queries(), before + 1);
}

std::string OneRecordAnswer(uint16_t id, const std::string& question, const std::string& target)
{
    return Message(id, 0, question, {Srv(0, 0, 15222, target)}, Damage::None);
}

TEST_F(DnsSrvScripted, DeletedDuringTheQueryReturnsAtOnceAndDropsTheLateAnswer)
{
    ScriptedDns::Shared().setScript([](uint16_t id, const std::string& question, const std::string&) {
        return ScriptedDns::Reply {OneRecordAnswer(id, question, "late.example.test"), true};
    });
    // Long enough that the query is surely still out when the object goes.
    DnsSrv::TEST_SetTimeout(10, 1);
    ChatTest::LogCapture log;
    int reports = 0;
    QObject watcher;
    auto* srv = new DnsSrv(&watcher);
    QObject::connect(srv, &DnsSrv::resultsReady, &watcher, [&] { ++reports; });
    srv->lookup(QString::fromLatin1(SERVICE));
    // Only now is the query known to be at the server with its answer held back; deleting sooner
    // would test a different moment.
    ASSERT_TRUE(TestSupport::PollUntil([] { return ScriptedDns::Shared().held() == 1; }, 10000));
    // Waiting for the query here would block the calling thread for as long as the server is
    // silent.
    delete srv;
    // The destructor did not wait for the query: it is still out.
    EXPECT_EQ(DnsSrv::TEST_QueriesRunning(), 1);

    ScriptedDns::Shared().release();
    ASSERT_TRUE(TestSupport::PollUntil([] { return DnsSrv::TEST_QueriesRunning() == 0; }, 10000));
    // Gives a wrongly queued signal the time to be delivered before the count is checked.
    ChatTest::RunFor(100);
    EXPECT_EQ(reports, 0);
    // Shows that the late answer did arrive and was dropped on purpose; zero reports alone would
    // also fit an answer that got lost.
    EXPECT_TRUE(log.contains("came after the lookup was cancelled")) << log.text();
}

TEST_F(DnsSrvScripted, DeletedWhileTheServerNeverAnswers)
{
    ScriptedDns::Shared().setScript(nullptr);
    DnsSrv::TEST_SetTimeout(1, 1);
    auto* srv = new DnsSrv;
    srv->lookup(QString::fromLatin1(SERVICE));
    delete srv;
    // Exactly one, which holds because the fixture let every query of the earlier tests end.
    EXPECT_EQ(DnsSrv::TEST_QueriesRunning(), 1);
    // Ends with the time-out; nothing reaches the deleted object.
    ASSERT_TRUE(TestSupport::PollUntil([] { return DnsSrv::TEST_QueriesRunning() == 0; }, 20000));
    ChatTest::RunFor(50);
}

TEST_F(DnsSrvScripted, TheLaterOfTwoLookupsWins)
{
    ScriptedDns::Shared().setScript([](uint16_t id, const std::string& question, const std::string& name) {
        // A match at position 0 means the name starts with this. The first lookup's answer is held
        // and the second's goes out at once, so the answers arrive in the opposite order to the
        // questions.
        const bool first = name.rfind("_xmpp-client._tcp.first.test", 0) == 0;
        return ScriptedDns::Reply {OneRecordAnswer(id, question, first ? "first.test" : "second.test"), first};
    });
    DnsSrv::TEST_SetTimeout(10, 1);
    DnsSrv srv;
    int reports = 0;
    QObject::connect(&srv, &DnsSrv::resultsReady, [&] { ++reports; });
    srv.lookup(QStringLiteral("_xmpp-client._tcp.first.test"));
    // Makes sure the first query is out before the second lookup replaces it; otherwise the two
    // might never overlap.
    ASSERT_TRUE(TestSupport::PollUntil([] { return ScriptedDns::Shared().held() == 1; }, 10000));
    srv.lookup(QStringLiteral("_xmpp-client._tcp.second.test"));
    ASSERT_TRUE(ChatTest::RunUntil([&] { return reports > 0; }));
    ASSERT_EQ(srv.results().size(), 1);
    EXPECT_EQ(srv.results()[0].target, QStringLiteral("second.test"));

    // The first answer comes last and changes nothing.
    ScriptedDns::Shared().release();
    ASSERT_TRUE(TestSupport::PollUntil([] { return DnsSrv::TEST_QueriesRunning() == 0; }, 10000));
    // Both queries have ended by now; these events would deliver a stale result if one had been
    // queued.
    ChatTest::RunFor(100);
    EXPECT_EQ(reports, 1);
    ASSERT_EQ(srv.results().size(), 1);
    EXPECT_EQ(srv.results()[0].target, QStringLiteral("second.test"));
    EXPECT_EQ(srv.name(), QStringLiteral("_xmpp-client._tcp.second.test"));
}

// ---- dnsmasq ---------------------------------------------------------------

class DnsSrvDnsmasq : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ChatTest::App();
        // The records are given out of order on purpose (priority 10, 0, 10), so that a list
        // passed on in the configured order would fail. The host record gives a name that exists
        // but has no SRV data.
        const int port = TestSupport::ChatPeers::Shared().dnsmasq({
            "--srv-host=_xmpp-client._tcp.srvorder.test,xmpp1.srvorder.test,15222,10,5",
            "--srv-host=_xmpp-client._tcp.srvorder.test,xmpp0.srvorder.test,15223,0,1",
            "--srv-host=_xmpp-client._tcp.srvorder.test,xmpp2.srvorder.test,15224,10,60",
            "--host-record=plain.srvorder.test,127.0.0.1",
        });
        ASSERT_GT(port, 0) << TestSupport::ChatPeers::Shared().failures();
        DnsSrv::TEST_SetNameserver(QHostAddress::LocalHost, port);
        DnsSrv::TEST_SetTimeout(1, 2);
    }
};

TEST_F(DnsSrvDnsmasq, RecordsComeOutByPriorityThenWeight)
{
    const Lookup lookup = LookUp(QStringLiteral("_xmpp-client._tcp.srvorder.test"));
    EXPECT_EQ(lookup.reports, 1);
    // Priority 0 comes first in spite of its weight of 1; of the two with priority 10, weight 60
    // goes before 5.
    EXPECT_EQ(Seen(lookup.records), (std::vector<Expected> {{"xmpp0.srvorder.test", 15223, 0, 1},
                                                             {"xmpp2.srvorder.test", 15224, 10, 60},
                                                             {"xmpp1.srvorder.test", 15222, 10, 5}}));
}

// Both ways of having no records, an unknown name and a known name without SRV data, must look
// alike to the caller: one signal and an empty list.
TEST_F(DnsSrvDnsmasq, NamesWithoutRecordsGiveAnEmptyList)
{
    const char* const names[] = {
        "_xmpp-client._tcp.nobody.test",  // NXDOMAIN
        "plain.srvorder.test",            // an address, no SRV
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const Lookup lookup = LookUp(QString::fromLatin1(name));
        EXPECT_EQ(lookup.reports, 1);
        EXPECT_TRUE(lookup.records.isEmpty());
    }
}

// ---- the records themselves -----------------------------------------------

TEST(SrvRecordOrder, LessAndEqual)
{
    auto r = [](const char* target, int port, int priority, int weight) {
        SrvRecord s;
        s.target = QString::fromLatin1(target);
        s.port = port;
        s.priority = priority;
        s.weight = weight;
        return s;
    };
    // The less and greater columns test < in both directions, so "neither" can be told from "the
    // other way round".
    struct Row
    {
        const char* label;
        SrvRecord a, b;
        bool less, greater, equal;
    };
    const Row rows[] = {
        {"lower priority first", r("a", 1, 0, 1), r("b", 2, 10, 60), true, false, false},
        {"priority before weight", r("a", 1, 0, 0), r("b", 2, 1, 100), true, false, false},
        {"higher weight first", r("a", 1, 10, 60), r("b", 2, 10, 5), true, false, false},
        {"same priority and weight", r("a", 1, 10, 5), r("b", 2, 10, 5), false, false, false},
        {"equal: same target and port", r("h", 5222, 0, 1), r("h", 5222, 9, 9), true, false, true},
        {"other port", r("h", 5222, 0, 0), r("h", 5223, 0, 0), false, false, false},
        {"target case counts", r("h", 5222, 0, 0), r("H", 5222, 0, 0), false, false, false},
    };
    // Order looks at priority and weight, equality at target and port, so the two are independent.
    // The row with h:5222 twice is both less and equal, while a:1 and b:2 with the same priority
    // and weight are neither. Code that takes "not less either way" to mean equal would be wrong
    // for these records.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.a < row.b, row.less);
        EXPECT_EQ(row.b < row.a, row.greater);
        EXPECT_EQ(row.a == row.b, row.equal);
        EXPECT_EQ(row.a != row.b, !row.equal);
    }
}

// ---- the product's path, without the seam -------------------------------

TEST(DnsSrvNamespace, MachineResolverInAPrivateNetwork)
{
    // A trial run of the same unshare options with a command that does nothing, so that lacking
    // rights skip the test instead of failing it.
    if (TestSupport::RunCommand({"unshare", "--net", "--mount", "--propagation", "private", "true"}).exitCode != 0)
        GTEST_SKIP() << "unshare of a network and mount namespace is not permitted here (needs root)";
    TestSupport::TempDir dir;
    const TestSupport::CommandResult run =
        TestSupport::RunCommand({"unshare", "--net", "--mount", "--propagation", "private", "bash",
                                 DV_SRV_NETNS_SCRIPT, DV_SRV_PROBE, dir.path(), "_xmpp-client._tcp.netns.test"});
    // Read before the checks and printed only when one fails, since the temporary directory goes
    // away with the test.
    const std::string logs = TestSupport::ReadFile(dir.file("probe.log")) + TestSupport::ReadFile(dir.file("dnsmasq.log"));
    EXPECT_EQ(run.exitCode, 0) << run.output << logs;
    // The whole output is compared, so an extra line or a different order fails too. Each line is
    // priority, weight, port and target.
    EXPECT_EQ(run.output, "0 5 5222 xmpp1.netns.test\n10 50 5223 xmpp2.netns.test\n") << logs;
}

} // namespace

} // namespace DnsSrv_test
