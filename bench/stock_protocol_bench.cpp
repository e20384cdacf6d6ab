// The stock quote protocol end to end, each figure beside a reference loop of
// the same run (the ratios are printed at the end):
// - a quote-table round trip (command 0x053D, 80 securities) through the
//   terminal's connection against the simulator, beside a bare loopback
//   ping-pong of the same request and reply sizes plus one zlib inflate of
//   the reply's bytes;
// - an 80-record real-time reply decoded and applied to the securities,
//   beside a loop that only decodes its packed numbers;
// - the real-time filler's fill of 80 identifiers against the simulator,
//   beside a plain socket sending the simulator the same batch request;
// - a day-file scan into bars beside a plain read of the same bytes.
// On a shared machine compare medians of interleaved repetitions:
//   stock_protocol_bench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DVDataFiller.h"
#include "DVRTDataFiller.h"
#include "ELException.h"
#include "FileSystem.h"
#include "FillerResult.h"
#include "FixedClock.h"
#include "QuoteTestSupport.h"
#include "RatioReporter.h"
#include "RepositoryFiles.h"
#include "SecurityContext.h"
#include "SimulatorHarness.h"
#include "StockProtocol.h"
#include "StockReplies.h"
#include "TestSupport.h"
#include "ZlibFunctions.h"

using namespace QuoteTest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int SECURITIES = 80;
constexpr int DAY = 20240307;
constexpr int START_MINUTE = 630;  // 10:30

std::vector<GeneralInfo> securityInfos()
{
    std::vector<GeneralInfo> infos;
    for (int i = 0; i < SECURITIES; ++i)
        infos.push_back(Info(SH, std::to_string(600000 + i), STOCKA));
    return infos;
}

std::list<SecurityID_t> securityIds()
{
    std::list<SecurityID_t> ids;
    for (const GeneralInfo& info : securityInfos())
        ids.emplace_back(info.market, info.code);
    return ids;
}

std::string tableRequest()
{
    std::string r("\x0C\x01\x00\x00\x00\x01\x0A\x00\x0A\x00\x3D\x05\x00\x00\x00\x00\x00\x00", 18);
    r += static_cast<char>(SECURITIES);
    r += '\0';
    return r;
}

// The real-time filler's batch request (command 0x053E) for the identifiers.
std::string batchRequest(const std::list<SecurityID_t>& ids)
{
    const std::size_t length = StockProtocol::Request::LIST_FIRST_RT_BATCH + ids.size() * 7;
    std::string r = Bytes({0x0C, 0x01, 0x00, 0x0A, 0x00, 0x02}) + Le16(static_cast<int>(length - 10))
                    + Le16(static_cast<int>(length - 10)) + Bytes({0x3E, 0x05, 0x05, 0x00})
                    + std::string(6, '\0') + Le16(static_cast<int>(ids.size()));
    for (const SecurityID_t& id : ids) {
        r += static_cast<char>(StockProtocol::WireMarket(id.market));
        r += id.code;
    }
    return r;
}

// A repository of 80 Shanghai securities served by the simulator at 10:30.
struct Served
{
    Served()
    {
        std::vector<FixtureSecurity> fixture;
        int i = 0;
        for (const GeneralInfo& info : securityInfos()) {
            fixture.push_back({info, {MakeDay(DAY - 1, 10), MakeDay(DAY, 10)}, MakePoints(10 + i % 7, 240, i)});
            ++i;
        }
        WriteRepository(Wide(dir.path()), fixture);
        server = std::make_unique<SimulatorHarness>(Wide(dir.path()), securityInfos(), DAY, START_MINUTE);
        if (!server->Started())
            return;
        // Two real-time replies a simulated minute apart, so that applying
        // them in turn changes every security each time; the clock then
        // stands for every benchmark, in whatever order they run.
        try {
            const std::string request = batchRequest(securityIds());
            rtReplies.push_back(Exchange(server->Transport(), request));
            server->Tick(12);
            rtReplies.push_back(Exchange(server->Transport(), request));
            tableReply = Exchange(server->Transport(), tableRequest());
        } catch (const ELException&) {
            rtReplies.clear();
        }
    }

    TestSupport::TempDir dir;
    std::unique_ptr<SimulatorHarness> server;
    std::vector<std::vector<uint8_t>> rtReplies;
    std::vector<uint8_t> tableReply;  // at the standing clock
};

Served& served()
{
    static Served s;
    return s;
}

double p99(std::vector<double>& samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// False, with the benchmark skipped, when the simulator did not start.
bool simulatorReady(benchmark::State& state)
{
    if (served().server->Started() && served().rtReplies.size() == 2)
        return true;
    state.SkipWithError("the simulator did not start");
    return false;
}

// The simulator drops a client idle for 10 s, as the connection is while
// other cases and repetitions run; a case on it starts from a fresh one.
// (The terminal's monitor asks every 2 s, and a drop there raises its
// reconnect count-down.)
bool freshConnection(benchmark::State& state)
{
    DVTDXTransport& transport = served().server->Transport();
    transport.Disconnect();
    if (transport.ConnectLocal())
        return true;
    state.SkipWithError("the simulator refused a new connection");
    return false;
}

// The wire size of a reply Receive returned: its header and the body as sent.
std::size_t wireSize(const std::vector<uint8_t>& reply)
{
    ByteReader in(reply.data(), reply.size());
    StockProtocol::ReplyHeader header;
    if (!StockProtocol::DecodeReplyHeader(in, header))
        return 0;
    return StockProtocol::REPLY_HEADER_SIZE + header.wireLength;
}

// Blocking loopback socket calls, nothing more.
bool sendAll(int fd, const void* data, std::size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t n)
{
    char* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t k = ::recv(fd, p, n, 0);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Reads one reply as the simulator frames it: the header, then its wire body.
bool readReply(int fd, std::vector<uint8_t>& buffer)
{
    if (!readAll(fd, buffer.data(), StockProtocol::REPLY_HEADER_SIZE))
        return false;
    const std::size_t body = buffer[12] | (buffer[13] << 8);
    return readAll(fd, buffer.data() + StockProtocol::REPLY_HEADER_SIZE, body);
}

// A loopback server answering every request of a fixed size with fixed bytes.
class PingPongServer
{
public:
    PingPongServer(std::size_t requestSize, std::vector<uint8_t> reply)
        : m_requestSize(requestSize), m_reply(std::move(reply))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PingPongServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    int Port() const { return m_port; }

private:
    void serve()
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        std::vector<uint8_t> request(m_requestSize);
        while (readAll(client, request.data(), request.size()) && sendAll(client, m_reply.data(), m_reply.size())) {
        }
        ::close(client);
    }

    const std::size_t m_requestSize;
    const std::vector<uint8_t> m_reply;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

void BM_QuoteTable80(benchmark::State& state)
{
    if (!simulatorReady(state) || !freshConnection(state))
        return;
    DVTDXTransport& transport = served().server->Transport();
    const std::string request = tableRequest();
    std::vector<uint8_t> reply(StockProtocol::PACKET_BUFFER_SIZE);
    std::vector<double> latencies;
    int length = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        transport.Lock(__FILE__, __LINE__);
        try {
            transport.Send(reinterpret_cast<const uint8_t*>(request.data()), static_cast<int>(request.size()));
            length = transport.Receive(reply.data(), static_cast<unsigned>(reply.size()));
        } catch (const ELException&) {
            length = 0;
        }
        transport.Unlock(__FILE__, __LINE__);
        latencies.push_back(microsecondsSince(start));
        if (length == 0) {
            state.SkipWithError("the connection failed");
            break;
        }
    }
    RTRecordMap records;
    std::list<SecurityID_t> order;
    StockReplies::ParseRTReply(reply.data(), static_cast<std::size_t>(length), records, order);
    if (order.size() != SECURITIES)
        state.SkipWithError("short reply");
    state.counters["p99_us"] = p99(latencies);
    state.counters["reply_bytes"] = static_cast<double>(wireSize(reply));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuoteTable80)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The reference of BM_QuoteTable80: the same request and reply sizes over a
// bare loopback connection, and one inflate of the reply body's bytes.
void BM_QuoteTable80_PingPongInflate(benchmark::State& state)
{
    if (!simulatorReady(state))
        return;
    const std::string request = tableRequest();
    const std::vector<uint8_t>& reply = served().tableReply;
    const std::size_t wire = wireSize(reply);
    if (wire == 0) {
        state.SkipWithError("no reply");
        return;
    }
    const int body = static_cast<int>(reply.size() - StockProtocol::REPLY_HEADER_SIZE);
    std::vector<uint8_t> packed(static_cast<std::size_t>(body) + 64);
    int packedLength = static_cast<int>(packed.size());
    ZCompress(packed.data(), &packedLength, reply.data() + StockProtocol::REPLY_HEADER_SIZE, body);

    PingPongServer server(request.size(), std::vector<uint8_t>(reply.begin(), reply.begin() + static_cast<long>(wire)));
    const int fd = connectLoopback(server.Port());
    if (fd < 0) {
        state.SkipWithError("no loopback connection");
        return;
    }
    std::vector<uint8_t> in(wire);
    std::vector<uint8_t> unpacked(StockProtocol::PACKET_BUFFER_SIZE);
    std::vector<double> latencies;
    double inflateUs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool exchanged = sendAll(fd, request.data(), request.size()) && readAll(fd, in.data(), in.size());
        const auto inflateStart = Clock::now();
        unsigned unpackedLength = static_cast<unsigned>(unpacked.size());
        const int rc = ZUncompress(unpacked.data(), &unpackedLength, packed.data(), packedLength);
        benchmark::DoNotOptimize(unpacked.data());
        inflateUs += microsecondsSince(inflateStart);
        latencies.push_back(microsecondsSince(start));
        if (!exchanged || rc != 0 || static_cast<int>(unpackedLength) != body) {
            state.SkipWithError("the exchange or the inflate failed");
            break;
        }
    }
    ::close(fd);
    state.counters["inflate_us"] = inflateUs / static_cast<double>(std::max<std::size_t>(1, latencies.size()));
    state.counters["p99_us"] = p99(latencies);
    state.counters["reply_bytes"] = static_cast<double>(wire);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuoteTable80_PingPongInflate)->Unit(benchmark::kMicrosecond)->UseRealTime();

TestSupport::FixedClock& fixedClock()
{
    static TestSupport::FixedClock clock;
    clock.Set(DAY, START_MINUTE / 60, START_MINUTE % 60);
    SecurityContext::SetClock(&clock);
    return clock;
}

// The terminal's side: its own pool of the 80 securities.
TestSecurityPool& terminalPool()
{
    static TestSecurityPool pool;
    static const bool filled = [] {
        for (const GeneralInfo& info : securityInfos())
            pool.Know(info);
        return true;
    }();
    (void)filled;
    return pool;
}

// Each apply of a changed quote adds a tick to its security; a day of a few
// thousand, then a new day, keeps the tick lists at the size of a session.
constexpr int64_t TICKS_A_DAY = 2048;

void newDay(TestSecurityPool& pool)
{
    for (const SecurityID_t& id : securityIds())
        if (const std::shared_ptr<DVSecurity> security = pool.GetSecurity(id))
            security->SetTDPData({});
}

// Decodes and applies the reply put into its buffer; never sends.
class ReplyApplier final : public DVDataFiller
{
public:
    ReplyApplier(DVTDXTransport* transport, SecurityPoolAccess* pool, const std::vector<uint8_t>& reply)
        : DVDataFiller(transport, pool)
    {
        std::copy(reply.begin(), reply.end(), m_reply.begin());
        m_replyLength = reply.size();
    }
    std::size_t DecodeAndApply()
    {
        if (!ParseRTReply(m_records, m_order))
            return 0;
        ApplyRTData(m_records, DAY);
        return m_order.size();
    }

private:
    RTRecordMap m_records;
    std::list<SecurityID_t> m_order;
};

void BM_RTReply80DecodeApply(benchmark::State& state)
{
    if (!simulatorReady(state))
        return;
    const auto& replies = served().rtReplies;
    fixedClock();
    DVTDXTransport unconnected(nullptr, nullptr);
    ReplyApplier first(&unconnected, &terminalPool(), replies[0]);
    ReplyApplier second(&unconnected, &terminalPool(), replies[1]);
    newDay(terminalPool());
    int64_t applied = 0;
    for (auto _ : state) {
        if ((applied % 2 == 0 ? first : second).DecodeAndApply() != SECURITIES) {
            state.SkipWithError("the reply did not decode");
            break;
        }
        if (++applied % TICKS_A_DAY == 0) {
            state.PauseTiming();
            newDay(terminalPool());
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * SECURITIES);
}
BENCHMARK(BM_RTReply80DecodeApply)->Unit(benchmark::kMicrosecond);

// The reference of BM_RTReply80DecodeApply: the same replies' 36 packed
// numbers a record, decoded and summed, nothing kept.
void BM_RTReply80NumbersOnly(benchmark::State& state)
{
    if (!simulatorReady(state))
        return;
    const auto& replies = served().rtReplies;
    constexpr std::size_t BODY_RECORDS = StockProtocol::REPLY_HEADER_SIZE + 4;
    bool odd = false;
    for (auto _ : state) {
        const std::vector<uint8_t>& reply = replies[odd ? 1 : 0];
        odd = !odd;
        ByteReader in(reply.data() + BODY_RECORDS, reply.size() - BODY_RECORDS);
        int64_t sum = 0;
        int32_t n = 0;
        for (int r = 0; r < SECURITIES; ++r) {
            in.Skip(1 + StockProtocol::CODE_LENGTH + 2);
            for (int i = 0; i < 9; ++i)
                sum += StockProtocol::DecodePackedNumber(in, n) ? n : 0;
            in.Skip(4);
            for (int i = 0; i < 24; ++i)
                sum += StockProtocol::DecodePackedNumber(in, n) ? n : 0;
            in.Skip(3);
            for (int i = 0; i < 3; ++i)
                sum += StockProtocol::DecodePackedNumber(in, n) ? n : 0;
            in.Skip(4);
        }
        if (!in.AtEnd())
            state.SkipWithError("the reply did not walk to its end");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * SECURITIES);
}
BENCHMARK(BM_RTReply80NumbersOnly)->Unit(benchmark::kMicrosecond);

void BM_RTFill80(benchmark::State& state)
{
    if (!simulatorReady(state) || !freshConnection(state))
        return;
    fixedClock();
    newDay(terminalPool());
    // The simulated clock stands: after the first fill every quote is the
    // one the security holds, as in a sweep of a quiet market.
    DVRTDataFiller filler(&served().server->Transport(), &terminalPool());
    const std::list<SecurityID_t> ids = securityIds();
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        const int result = filler.Fill(ids);
        latencies.push_back(microsecondsSince(start));
        if (result != FILLER_DONE) {
            state.SkipWithError("the fill failed");
            break;
        }
    }
    state.counters["p99_us"] = p99(latencies);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RTFill80)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The reference of BM_RTFill80: the same request bytes to the simulator over
// a plain socket, each reply read whole and not decoded.
void BM_RTFill80_PlainSocket(benchmark::State& state)
{
    if (!simulatorReady(state))
        return;
    // The simulator serves one client at a time.
    DVTDXTransport& transport = served().server->Transport();
    transport.Disconnect();
    const int fd = connectLoopback(served().server->Port());
    const std::string request = batchRequest(securityIds());
    std::vector<uint8_t> reply(StockProtocol::RECEIVE_BUFFER_SIZE);
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool exchanged = sendAll(fd, request.data(), request.size()) && readReply(fd, reply);
        latencies.push_back(microsecondsSince(start));
        if (!exchanged) {
            state.SkipWithError("the exchange failed");
            break;
        }
    }
    if (fd >= 0)
        ::close(fd);
    transport.ConnectLocal();
    state.counters["p99_us"] = p99(latencies);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RTFill80_PlainSocket)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A day file of 100,000 records (3.2 MB).
const std::wstring& dayFile()
{
    static TestSupport::TempDir dir;
    static const std::wstring path = WriteSyntheticDayFile(dir.path(), 100000);
    return path;
}

void BM_DayFileToBars(benchmark::State& state)
{
    const std::wstring& path = dayFile();
    std::vector<DayFileRecord> records;
    std::vector<DayData_t> bars;
    for (auto _ : state) {
        RepositoryFiles::ReadDayFile(path, false, records);
        bars.resize(records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            RepositoryFiles::DayFileRecordToBar(records[i], bars[i]);
        benchmark::DoNotOptimize(bars.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(records.size() * RepositoryFiles::DAY_RECORD_SIZE));
}
BENCHMARK(BM_DayFileToBars)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DayFilePlainRead(benchmark::State& state)
{
    const std::string path = FileSystem::nativePath(dayFile());
    std::vector<char> bytes(100000 * RepositoryFiles::DAY_RECORD_SIZE);
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DayFilePlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each measured benchmark and its reference.
const RatioReporter::Pairs PAIRS = {
    {"BM_QuoteTable80", "BM_QuoteTable80_PingPongInflate"},
    {"BM_RTReply80DecodeApply", "BM_RTReply80NumbersOnly"},
    {"BM_RTFill80", "BM_RTFill80_PlainSocket"},
    {"BM_DayFileToBars", "BM_DayFilePlainRead"},
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(PAIRS, RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
