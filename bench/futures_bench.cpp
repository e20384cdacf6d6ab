// The futures engine's hot paths beside reference loops of the same run (the
// ratios are printed at the end): DecompressBlock on K and tick records
// beside zlib's uncompress of the same records, and the reply assembly of a
// 64-packet 2 MiB reply beside a bare receive loop over the same bytes.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <zlib.h>

#include "DVZoruTransport.h"
#include "DecompressBlock.h"
#include "FuturesProtocol.h"
#include "RatioReporter.h"
#include "WmcTestEncoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Shifting takes the low byte first whatever the host's byte order, so 3512000 (0x003596C0) goes
// out as C0 96 35 00.
void putLe32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The float's bits are copied with memcpy because reading them through a uint32_t pointer would
// break the aliasing rules; putLe32 then fixes the byte order.
void putFloat(Bytes& out, float f)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    putLe32(out, bits);
}

// Minute bars of 32 bytes or ticks of 20, as a server sends them: rising
// packed times, prices in thousandths near one level, float volumes.
Bytes records(std::size_t bytes, bool ticks)
{
    Bytes out;
    // The fixed seed yields the same bytes for the same arguments, so both benchmarks of a pair
    // work on identical records.
    std::mt19937 random(11);
    uint32_t price = 3512000;
    for (uint32_t i = 0; out.size() < bytes; ++i) {
        const uint32_t minute = 540 + i;
        // The minute fills the low 6 bits, the hour the next 5, then day, month and year. The
        // first record has minute 540, which packs as hour 9, minute 0; the modulo 24 keeps the
        // hour inside its field.
        putLe32(out, (2024u << 20) | (6u << 16) | (3u << 11) | ((minute / 60 % 24) << 6) | (minute % 60));
        // The step is one of -2000, -1000, 0, 1000 or 2000. A negative step relies on unsigned
        // wrap-around: 0 * 1000 - 2000 becomes 2^32 - 2000, and adding that lowers the price by
        // 2000.
        price += static_cast<uint32_t>(random() % 5) * 1000 - 2000;
        putLe32(out, price);
        if (ticks) {
            putFloat(out, static_cast<float>(1000 + 3 * i));
            putFloat(out, static_cast<float>(250000 + random() % 50));
            putLe32(out, random() % 3);
        } else {
            putLe32(out, price - 1000);
            putLe32(out, price + 2000);
            putLe32(out, price - 3000);
            putFloat(out, static_cast<float>(random() % 900));
            putFloat(out, static_cast<float>(250000 + random() % 50));
            putLe32(out, price);
        }
    }
    // The loop stops at the first whole record that reaches the size, so the last one may be cut:
    // 4096 bytes of ticks take 205 records, 4100 bytes, of which 4 are dropped.
    out.resize(bytes);
    return out;
}

// The records are built and encoded before the loop, so only the decoding is timed. The range
// argument is the size of the decoded data, not of the block.
void BM_DecompressBlock(benchmark::State& state, bool ticks)
{
    const Bytes data = records(static_cast<std::size_t>(state.range(0)), ticks);
    const Bytes block = WmcTest::Encode(data, 12);
    // One context serves every iteration, which keeps its allocation out of the measured time.
    DecompressContext* context = new DecompressContext;
    Bytes out(FuturesProtocol::DECOMPRESS_OUTPUT_SIZE);
    for (auto _ : state) {
        std::size_t length = 0;
        if (DecompressBlock(*context, block.data(), block.size(), out.data(), out.size(), length) != DECOMPRESS_OK
            || length != data.size())
            state.SkipWithError("does not decode");
        benchmark::DoNotOptimize(out.data());
    }
    delete context;
    // Speed is counted in decoded bytes, as in the zlib benchmark, so the two compare directly
    // even though their packed sizes differ.
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.counters["ratio_in"] = static_cast<double>(block.size()) / static_cast<double>(data.size());
}

void BM_ZlibUncompress(benchmark::State& state, bool ticks)
{
    const Bytes data = records(static_cast<std::size_t>(state.range(0)), ticks);
    // compressBound gives the worst-case packed size, so compress cannot run out of room even on
    // data that does not shrink.
    Bytes packed(compressBound(data.size()));
    uLongf packedLength = packed.size();
    compress(packed.data(), &packedLength, data.data(), data.size());
    Bytes out(FuturesProtocol::DECOMPRESS_OUTPUT_SIZE);
    for (auto _ : state) {
        // uncompress reads this as the room available and overwrites it with the length produced,
        // so it has to be set again on each pass.
        uLongf length = out.size();
        if (uncompress(out.data(), &length, packed.data(), packedLength) != Z_OK || length != data.size())
            state.SkipWithError("does not inflate");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.counters["ratio_in"] = static_cast<double>(packedLength) / static_cast<double>(data.size());
}

// The capture name and the argument become part of the benchmark's name, such as
// BM_DecompressBlock/K/4096. PAIRS looks for these exact names, so a changed size or label must be
// changed there too.
BENCHMARK_CAPTURE(BM_DecompressBlock, K, false)->Arg(4 << 10)->Arg(32 << 10);
BENCHMARK_CAPTURE(BM_ZlibUncompress, K, false)->Arg(4 << 10)->Arg(32 << 10);
BENCHMARK_CAPTURE(BM_DecompressBlock, Tick, true)->Arg(4 << 10)->Arg(32 << 10);
BENCHMARK_CAPTURE(BM_ZlibUncompress, Tick, true)->Arg(4 << 10)->Arg(32 << 10);

// A loopback server that answers every 10-byte request with the same reply.
class ReplyServer
{
public:
    // The port is left at zero, so the system picks a free one and getsockname reads it back.
    // Listening starts before the thread does, so a client may connect as soon as the constructor
    // returns: the connection waits in the backlog until run() accepts it.
    explicit ReplyServer(Bytes reply) : m_reply(std::move(reply))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::listen(m_listen, 4);
        m_thread = std::thread([this] { run(); });
    }
    // The flag must be set before the join, or run() would not end. The listening socket is closed
    // only after the join because the thread still polls it until then.
    ~ReplyServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    int Port() const { return m_port; }

private:
    // Returns true once ten bytes are in, collecting them over several reads if TCP splits the
    // request. A stop, a closed connection or a receive error returns false, which makes run()
    // drop the connection.
    bool readRequest(int fd)
    {
        char request[10];
        std::size_t got = 0;
        while (got < sizeof(request)) {
            if (m_stop)
                return false;
            // The 20 ms limit lets the loop look at m_stop again while a client is silent; a
            // blocking recv could hold up the destructor's join.
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(fd, request + got, sizeof(request) - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Serves one connection at a time; another client waits in the backlog until the current one
    // ends.
    void run()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            while (readRequest(fd)) {
                std::size_t sent = 0;
                while (sent < m_reply.size()) {
                    // send may accept only part of the 2 MiB, so the loop continues from what was
                    // sent. MSG_NOSIGNAL turns a vanished client into an error return instead of a
                    // SIGPIPE that would end the process.
                    const ssize_t n = ::send(fd, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += static_cast<std::size_t>(n);
                }
            }
            ::close(fd);
        }
    }
    Bytes m_reply;
    int m_listen = -1;
    int m_port = 0;
    // Written by the destroying thread and read by the server thread, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// 64 packets of 32,748-byte raw bodies: 2,095,872 bytes of data.
Bytes bigReply()
{
    const Bytes data = records(64 * 32748, false);
    Bytes reply;
    for (int p = 0; p < 64; ++p) {
        Bytes header(FuturesProtocol::HEADER_SIZE, 0);
        header[1] = FuturesProtocol::TYPE_K;
        header[2] = 64;
        // The body length goes in low byte first: 32748 is 0x7FEC, so byte 6 is 0xEC and byte 7 is
        // 0x7F.
        header[6] = static_cast<uint8_t>(32748 & 0xFF);
        header[7] = static_cast<uint8_t>(32748 >> 8);
        reply.insert(reply.end(), header.begin(), header.end());
        reply.insert(reply.end(), data.begin() + p * 32748, data.begin() + (p + 1) * 32748);
    }
    return reply;
}

// ReplyServer counts these bytes without looking at them, so the length must stay equal to the
// request buffer in readRequest.
const uint8_t REQUEST[10] = {0x40, 0x0C, 1, 0, 0, 0, 0, 0, 0, 0};

void BM_ReceivePackage(benchmark::State& state)
{
    const Bytes reply = bigReply();
    ReplyServer server(reply);
    DVZoruTransport transport(nullptr, nullptr);
    if (!transport.ConnectTo("127.0.0.1", server.Port())) {
        state.SkipWithError("no connection");
        return;
    }
    Bytes data(FuturesProtocol::REPLY_DATA_SIZE);
    std::vector<FuturesChunk> chunks;
    for (auto _ : state) {
        transport.Send(REQUEST, sizeof(REQUEST));
        uint8_t type = 0;
        // Both the total of 2,095,872 data bytes and the 64 chunks must be right, so a reply cut
        // short or split differently does not pass as a fast one.
        if (transport.ReceivePackage(data.data(), data.size(), chunks, type) != 64 * 32748 || chunks.size() != 64)
            state.SkipWithError("reply not assembled");
    }
    transport.Disconnect();
    // Headers are counted here as well as data, which gives the same byte total as the bare loop.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}

// Sends the same request to the same kind of server but only moves bytes: headers stay in the
// buffer unparsed, so the difference from BM_ReceivePackage is the cost of assembly.
void BM_ReceivePackage_BareLoop(benchmark::State& state)
{
    const Bytes reply = bigReply();
    ReplyServer server(reply);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(server.Port()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        state.SkipWithError("no connection");
        ::close(fd);
        return;
    }
    Bytes data(reply.size());
    for (auto _ : state) {
        ::send(fd, REQUEST, sizeof(REQUEST), MSG_NOSIGNAL);
        std::size_t got = 0;
        // Reading exactly one reply's length leaves the stream at a reply boundary for the next
        // request.
        while (got < reply.size()) {
            const ssize_t n = ::recv(fd, data.data() + got, reply.size() - got, 0);
            if (n <= 0) {
                state.SkipWithError("closed");
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        benchmark::DoNotOptimize(data.data());
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}

// Wall time is used because much of a pass is spent waiting for the server thread, which this
// thread's CPU time would miss. It also adds the /real_time suffix that PAIRS expects.
BENCHMARK(BM_ReceivePackage)->UseRealTime();
BENCHMARK(BM_ReceivePackage_BareLoop)->UseRealTime();

// Each measured benchmark and its reference, by full name.
const RatioReporter::Pairs PAIRS = {
    {"BM_DecompressBlock/K/4096", "BM_ZlibUncompress/K/4096"},
    {"BM_DecompressBlock/K/32768", "BM_ZlibUncompress/K/32768"},
    {"BM_DecompressBlock/Tick/4096", "BM_ZlibUncompress/Tick/4096"},
    {"BM_DecompressBlock/Tick/32768", "BM_ZlibUncompress/Tick/32768"},
    {"BM_ReceivePackage/real_time", "BM_ReceivePackage_BareLoop/real_time"},
};

} // namespace

int main(int argc, char** argv)
{
    // Initialize removes the library's own flags from argv, so it must run before the check for
    // arguments left over.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(PAIRS, RatioReporter::Show::Speeds);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
