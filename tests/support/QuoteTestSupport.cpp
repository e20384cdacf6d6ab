/*
 * Builds the made-up securities, bars and minute points that quote tests run on, and talks to
 * servers either through a locked DVTDXTransport or over a raw loopback socket. The doubles keep
 * their state in memory: a test fills them first, and the code under test then reads them through
 * their interfaces. Pool and configuration share data between threads under a mutex or in atomics,
 * while the code table's entries are fixed at construction and need no lock. Fixture files go
 * through RepositoryFiles, so their layout follows the program's own.
 */
#include "QuoteTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DVBond.h"
#include "DVBondInfo.h"
#include "DVStockKinds.h"
#include "DVTDXTransport.h"
#include "RepositoryFiles.h"
#include "StockProtocol.h"

namespace QuoteTest {

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// Low byte first, bits above the sixteenth dropped: 0x1234 gives 34 12.
std::string Le16(int value) { return Bytes({value & 0xFF, (value >> 8) & 0xFF}); }

// An empty result means the lock was not obtained, and nothing was sent in that case.
std::vector<uint8_t> Exchange(DVTDXTransport& transport, const std::string& request)
{
    std::vector<uint8_t> reply(StockProtocol::PACKET_BUFFER_SIZE);
    if (!transport.Lock(__FILE__, __LINE__))
        return {};
    // Declared only after Lock has succeeded, so the destructor gives back a lock that is really
    // held, also when Send or Receive throws.
    struct Unlock
    {
        DVTDXTransport& t;
        ~Unlock() { t.Unlock(__FILE__, __LINE__); }
    } unlock{transport};
    transport.Send(reinterpret_cast<const uint8_t*>(request.data()), static_cast<int>(request.size()));
    const int length = transport.Receive(reply.data(), static_cast<unsigned>(reply.size()));
    // The buffer was sized for the largest packet; cut it to the bytes received.
    reply.resize(static_cast<std::size_t>(length));
    return reply;
}

DayData_t MakeDay(int date, double close)
{
    DayData_t bar;
    bar.date = date;
    bar.open = close - 0.05;
    bar.high = close + 0.1;
    bar.low = close - 0.1;
    bar.close = close;
    bar.volume = 100000;
    bar.amount = 1.25e6;
    return bar;
}

// The order of the tests matters. A STOCKB or OPENFUND record of a market other than SH fails its
// own test and goes on to the later ones, and a kind that matches none becomes a DVStock.
std::shared_ptr<DVSecurity> MakeSecurity(const GeneralInfo& info)
{
    const int kind = static_cast<int>(info.kind);
    const bool sh = info.market == SH;
    if (kind == STOCKB && sh)
        return std::make_shared<DVStock_SHB>(info);
    if (kind == INDEX)
        return std::make_shared<DVIndex>(info);
    if (kind == OPENFUND && sh)
        return std::make_shared<DVSHOpenFund>(info);
    if (kind >= CLOSEFUND && kind <= ETFFUND)
        return std::make_shared<DVFund>(info);
    if (kind == WARRANT)
        return std::make_shared<DVWarrant>(info);
    if (kind == GC)
        return std::make_shared<DVGC>(info);
    return std::make_shared<DVStock>(info);
}

// Replaces an earlier record of the same id, but a security already created from the old one stays
// as it is.
void TestSecurityPool::Know(const GeneralInfo& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_known[SecurityIDFromInfo(info)] = info;
}

// Record and bond mark are set under one lock, so GetSecurity cannot see the record without the
// mark and build the wrong class.
void TestSecurityPool::KnowBond(const GeneralInfo& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_known[SecurityIDFromInfo(info)] = info;
    m_bonds.insert(SecurityIDFromInfo(info));
}

// The first call for a known id creates the object and keeps it in m_held; later calls return that
// same object. Creation happens under the lock, so two threads asking at once still share one.
std::shared_ptr<DVSecurity> TestSecurityPool::GetSecurity(const SecurityID_t& id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto held = m_held.find(id);
    if (held != m_held.end())
        return held->second;
    auto known = m_known.find(id);
    if (known == m_known.end())
        return nullptr;
    if (m_bonds.count(id) != 0) {
        BondInfo_t info;
        BondInfoFromGeneralInfo(known->second, info);
        return m_held[id] = std::make_shared<DVBond>(known->second, info);
    }
    return m_held[id] = MakeSecurity(known->second);
}

// True only once GetSecurity has created the security; being known is not enough.
bool TestSecurityPool::Contains(const SecurityID_t& id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held.count(id) != 0;
}

// Sorting here lets FindPrefix return its ids in code order by a plain scan. Codes compare as
// text, and entries equal in both code and market keep their given order.
TestCodeTable::TestCodeTable(std::vector<GeneralInfo> entries) : m_entries(std::move(entries))
{
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const GeneralInfo& a, const GeneralInfo& b) {
        return a.code != b.code ? a.code < b.code : a.market < b.market;
    });
}

void TestCodeTable::FindPrefix(const std::string& prefix, std::vector<SecurityID_t>& ids) const
{
    // The caller's earlier results are dropped even when nothing matches.
    ids.clear();
    for (const GeneralInfo& info : m_entries)
        if (info.code.compare(0, prefix.size(), prefix) == 0)
            ids.push_back(SecurityIDFromInfo(info));
}

int TestCodeTable::GetKind(const SecurityID_t& id) const
{
    for (const GeneralInfo& info : m_entries)
        if (SecurityIDFromInfo(info) == id)
            return static_cast<int>(info.kind);
    // An id outside the table gives 0.
    return 0;
}

std::list<std::string> TestQuoteConfig::GetStockServers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_servers;
}

void TestQuoteConfig::SetCurStockServer(const std::string& host)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current = host;
}

QuoteLogin TestQuoteConfig::GetQuoteLogin(bool extended) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Until SetLogin is called the login comes from the environment; after that the set one is
    // returned whatever the value of extended.
    return m_loginSet ? m_login : QuoteLoginFromEnvironment(extended);
}

void TestQuoteConfig::SetServers(const std::list<std::string>& servers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_servers = servers;
}

std::string TestQuoteConfig::CurServer() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

void TestQuoteConfig::SetLogin(const QuoteLogin& login)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_login = login;
    m_loginSet = true;
}

void TestQuoteConfig::SetDates(int kDate, int tspDate)
{
    m_kDate.store(kDate);
    m_tspDate.store(tspDate);
}

// The descriptor starts at -1, so a client that was not connected closes nothing.
LoopbackClient::~LoopbackClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LoopbackClient::Connect(int port)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
}

// One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
// a false result, where SIGPIPE would end the test program.
bool LoopbackClient::Send(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The server sees end of input, while its replies can still be read here.
void LoopbackClient::ShutdownWrite() { ::shutdown(m_fd, SHUT_WR); }

std::string LoopbackClient::Read(std::size_t n, int timeoutMs)
{
    std::string out;
    while (out.size() < n) {
        pollfd p {m_fd, POLLIN, 0};
        // The limit starts anew for each wait, so a reply that trickles in can take longer than
        // timeoutMs in total. Timeout and error both end the loop with what has arrived.
        if (::poll(&p, 1, timeoutMs) <= 0)
            break;
        char buffer[65536];
        // Asking for no more than is missing leaves the bytes of a following reply in the socket
        // for the next Read.
        const ssize_t got = ::recv(m_fd, buffer, std::min(sizeof(buffer), n - out.size()), 0);
        if (got <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

std::string LoopbackClient::ReadReply(int timeoutMs)
{
    std::string header = Read(16, timeoutMs);
    if (header.size() < 16)
        return header;
    // The body length is in bytes 12 and 13, low byte first: 0x90 0x01 is 400. The casts keep a
    // byte above 0x7F from turning negative.
    const std::size_t body = static_cast<uint8_t>(header[12]) | (static_cast<uint8_t>(header[13]) << 8);
    return header + Read(body, timeoutMs);
}

bool LoopbackClient::ClosedByPeer(int timeoutMs)
{
    pollfd p {m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char c = 0;
    // recv returns 0 only for an orderly close. A waiting byte gives 1 and a reset gives -1, both
    // false; the byte is consumed.
    return ::recv(m_fd, &c, 1, 0) == 0;
}

GeneralInfo Info(int market, const std::string& code, int kind, const std::wstring& name)
{
    GeneralInfo info;
    info.market = static_cast<uint32_t>(market);
    info.code = code;
    info.kind = static_cast<uint32_t>(kind);
    info.name = name;
    return info;
}

void WriteRepository(const std::wstring& appDir, const std::vector<FixtureSecurity>& securities)
{
    const std::wstring root = appDir + L"/vipdoc";
    for (const FixtureSecurity& s : securities) {
        std::vector<DayFileRecord> records;
        for (const DayData_t& bar : s.days) {
            DayFileRecord record;
            RepositoryFiles::BarToDayFileRecord(bar, record);
            records.push_back(record);
        }
        RepositoryFiles::AppendDayRecords(RepositoryFiles::FilePath(root, SecurityIDFromInfo(s.info), RepositoryFiles::DAY), records);
        RepositoryFiles::WriteTSPFile(RepositoryFiles::FilePath(root, SecurityIDFromInfo(s.info), RepositoryFiles::TSP), s.points);
    }
}

// Works in whole cents so that the same arguments give the same points. With open 10 and seed 0
// the first three prices are 9.98, 9.98 and 10.00, with volumes 100, 113 and 0.
std::list<TSPData_t> MakePoints(double open, int count, int seed)
{
    std::list<TSPData_t> points;
    int64_t cents = std::llround(open * 100);
    int64_t amount = 0;  // in cents times volume
    int64_t volume = 0;
    for (int i = 0; i < count; ++i) {
        // A step of -2 to +2 cents for a seed that is not negative.
        cents += ((i * 7 + seed) % 5) - 2;
        TSPData_t p;
        p.price = cents / 100.0;
        p.volume = i % 3 == 2 ? 0 : 100 + (i * 13 + seed) % 400;
        amount += cents * p.volume;
        volume += p.volume;
        // Cents times 100 are ten-thousandths, and adding half the volume rounds to nearest.
        // Before any volume the price itself stands in, which avoids dividing by zero.
        const int64_t avg = volume > 0 ? (amount * 100 + volume / 2) / volume : cents * 100;  // ten-thousandths
        p.average = avg / 10000.0;
        points.push_back(p);
    }
    return points;
}

// Widens byte by byte without decoding, so it suits ASCII text only.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

} // namespace QuoteTest

namespace QuoteTest {

std::wstring WriteSyntheticDayFile(const std::string& folder, std::size_t count)
{
    const std::wstring path = Wide(folder) + L"/vipdoc/sh/lday/sh600000.day";
    std::vector<DayFileRecord> records(count);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The dates only rise by one per record and are not all calendar days: record 100 gets
        // 19900100.
        records[i].date = static_cast<uint32_t>(19900000 + i);
        // Prices run from 1000 to 1096 and repeat every 97 records, so record 100 has 1003.
        records[i].open = records[i].high = records[i].low = records[i].close = 1000 + static_cast<uint32_t>(i % 97);
        records[i].volume = 5000;
        records[i].amount = 1e6f;
    }
    RepositoryFiles::AppendDayRecords(path, records);
    return path;
}

} // namespace QuoteTest
