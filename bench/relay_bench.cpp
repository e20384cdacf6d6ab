// The relay's form service answering a content request over TCP, for a
// 1,000 x 50 sheet and an empty one, beside a memcpy of the sheet's bytes and
// a bare loopback send of the same reply; and the add-in side's share: the
// 8 MiB data area cleared, the table written and copied out of the shared
// block, as every fetch does. BM_Service* fetch through an in-process
// stand-in of the add-in loop doing that work (the service's own cost);
// BM_HostedAddIn* through the relay's loops whole and an addin_probe child
// over the relay channel.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChannelTestSupport.h"
#include "ClientDBReplies.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVRelay_ADAt.h"
#include "DVRelay_ADMLoop.h"
#include "DVRelay_MMLoop.h"
#include "EPIFProbeChild.h"
#include "DVRelay_LoopMessages.h"
#include "ELThread.h"
#include "LoopbackRead.h"
#include "RatioReporter.h"
#include "RelayRig.h"
#include "RelaySharedBlock.h"
#include "TestSupport.h"

namespace {

// Times a content fetch along two routes and prices its parts. In process, one lazily built Bench
// takes a request on the service's port; FetchingMaster then writes the table into a Segment and
// copies it into the sheet the service was given. The other route uses one Hosted, whose child is
// fed the same cell texts as TSV files. Bench fetches the big sheet once before timing and hands
// those bytes to BareServer, so the service and the bare send carry the same reply.
constexpr int ROWS = 1000;
constexpr int COLUMNS = 50;

// A shared segment as the add-in leaves it: the area cleared, then the table.
struct Segment
{
    Segment() : memory(static_cast<uint8_t*>(std::calloc(RELAY_SEGMENT_BYTES, 1)))
    {
        block = reinterpret_cast<RelaySharedBlock*>(memory.get());
        block->SetEnd();
        // Texts lie back to back in row order, each ended by a NUL: column 0 is 价 alone, column 9
        // is 价012345678, so 2 to 11 UTF-16 units each. A row takes 325 units, the table 325,000,
        // or 650,000 bytes.
        for (int r = 0; r < ROWS; ++r)
            for (int c = 0; c < COLUMNS; ++c)
                texts += u"价" + std::u16string(u"0123456789").substr(0, static_cast<std::size_t>(c % 10)) + u'\0';
    }
    // The area gets a prefix of texts unchanged, so an offset found while walking texts is also
    // the cell's offset in the block. Rows times columns must not pass the 50,000 texts built
    // above, or the walk leaves the string. With 0 rows the area is still cleared, and the counts
    // and the capacity become 0.
    void Write(int rows, int columns)
    {
        std::memset(block->Area(), 0, RelaySharedBlock::AREA_BYTES);
        uint32_t at = 0;
        const char16_t* text = texts.data();
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                // Offsets count UTF-16 units, not bytes, and rows lie MAX_COLUMNS entries apart
                // however few columns are used. With 50 columns, cell (0,1) gets 2, (0,2) gets 5
                // and (1,0) gets 325.
                block->cells[r * RelaySharedBlock::MAX_COLUMNS + c] = at;
                at += static_cast<uint32_t>(std::char_traits<char16_t>::length(text + at)) + 1;
            }
        }
        std::memcpy(block->Area(), texts.data(), static_cast<std::size_t>(at) * 2);
        block->rowCount = static_cast<uint32_t>(rows);
        block->columnCount = static_cast<uint32_t>(columns);
        block->dataCapacity = at;
    }
    struct Free
    {
        // The memory came from calloc, so unique_ptr's default delete would not match it.
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> memory;
    RelaySharedBlock* block = nullptr;
    std::u16string texts;
};

// Answers AIMLOOP_CONTENT_GET as the add-in loop's exchange ends: the table
// written into the segment, then copied into the fetched sheet.
class FetchingMaster final : public ELThread
{
public:
    FetchingMaster(ClientDBSheet* sheet, Segment* segment) : m_sheet(sheet), m_segment(segment) {}
    void Run() override { ProcessMessages(); }
    bool HandleMessage(ELThreadMessage& message) override
    {
        if (message.code != AIMLOOP_CONTENT_GET)
            return true;
        auto* names = static_cast<DVRelay_NamePair*>(message.data);
        const bool empty = names->second == L"空表";
        m_segment->Write(empty ? 0 : ROWS, empty ? 0 : COLUMNS);
        m_sheet->CopyFrom(names->first, names->second, *m_segment->block);
        // Released last, as CopyFrom still reads both names out of the pooled pair.
        DVRelay_PairPool().Release(names);
        return true;
    }

private:
    ClientDBSheet* const m_sheet;
    Segment* const m_segment;
};

// Sends one fixed reply to every connection, read or not.
class BareServer
{
public:
    explicit BareServer(std::string reply) : m_reply(std::move(reply))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        // The zeroed port makes the kernel pick a free one, which getsockname reads back.
        // Listening starts before the thread does, so a client may connect once the constructor
        // returns and waits in the backlog.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::listen(m_fd, 4);
        m_thread = std::thread([this] {
            // The request is received before the reply goes out: on Linux, closing a socket with
            // unread input resets the connection and can cut the reply off.
            char request[ClientDBReplies::BLOCK_SIZE];
            for (;;) {
                const int client = ::accept(m_fd, nullptr, nullptr);
                if (client < 0 || m_stop.load())
                    break;
                ::recv(client, request, sizeof(request), 0);
                ::send(client, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    ~BareServer()
    {
        // The flag alone would not wake a blocked accept; on Linux the shutdown does. The join
        // precedes the close so that the thread cannot call accept on a closed, perhaps reused,
        // descriptor.
        m_stop.store(true);
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    int Port() const { return m_port; }

private:
    std::string m_reply;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Member order matters: the service holds pointers to the tree, the sheet and the master, so it is
// declared after them and destroyed before them.
struct Bench
{
    Bench()
    {
        tree.SetDatabases(1, {{L"行情.dvbook", {L"大表", L"空表"}}});
        tree.SetEntry(1, true);
        service.TEST_SetPort(TestSupport::FreeLoopbackPort());
        service.TEST_SetAccess({});
        service.Start();
        ClientDBReplies::ContentRequest(L"行情.dvbook", L"大表", request);
        ClientDBReplies::ContentRequest(L"行情.dvbook", L"空表", emptyRequest);
        std::vector<char> reply(64u << 20);
        // The first request also waits for the listener to open.
        std::size_t got = 0;
        // A reply shorter than the content header is asked for again. The one that ends the loop
        // becomes the bare server's, cut to the bytes received.
        while ((got = ReadReplyOverLoopback(service.Port(), request, reply)) < ClientDBReplies::CONTENT_HEADER)
            std::this_thread::yield();
        bare = std::make_unique<BareServer>(std::string(reply.data(), got));
    }
    ~Bench() { service.Stop(); }

    Segment segment;
    ClientDBTree tree{0};
    std::unique_ptr<ClientDBSheet> sheet = std::make_unique<ClientDBSheet>();
    FetchingMaster master{sheet.get(), &segment};
    DVRelay_ADAt service{&tree, sheet.get(), &master};
    std::string request;
    std::string emptyRequest;
    std::unique_ptr<BareServer> bare;
};

Bench& bench()
{
    static Bench b;
    return b;
}

void BM_ServiceContent(benchmark::State& state)
{
    Bench& b = bench();
    std::vector<char> reply(64u << 20);
    for (auto _ : state)
        if (ReadReplyOverLoopback(b.service.Port(), b.request, reply) <= ClientDBReplies::CONTENT_HEADER)
            state.SkipWithError("empty reply");
}
BENCHMARK(BM_ServiceContent)->Unit(benchmark::kMillisecond);

void BM_ServiceEmptySheet(benchmark::State& state)
{
    Bench& b = bench();
    // No length check here: an empty sheet may answer with no more than the header.
    std::vector<char> reply(1u << 16);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadReplyOverLoopback(b.service.Port(), b.emptyRequest, reply));
}
BENCHMARK(BM_ServiceEmptySheet)->Unit(benchmark::kMillisecond);

// The same reply bytes from a bare server.
void BM_BareLoopbackSend(benchmark::State& state)
{
    Bench& b = bench();
    std::vector<char> reply(64u << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadReplyOverLoopback(b.bare->Port(), b.request, reply));
}
BENCHMARK(BM_BareLoopbackSend)->Unit(benchmark::kMillisecond);

// The add-in side's work inside every fetch: the 8 MiB clear, the table
// written, the copy out of the block.
void BM_ClearAndCopy(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state) {
        b.segment.Write(ROWS, COLUMNS);
        benchmark::DoNotOptimize(b.sheet->CopyFrom(L"行情.dvbook", L"大表", *b.segment.block));
    }
}
BENCHMARK(BM_ClearAndCopy)->Unit(benchmark::kMillisecond);

// The sheet's text bytes copied once.
void BM_MemcpyOfTheSheet(benchmark::State& state)
{
    Bench& b = bench();
    const std::size_t bytes = b.segment.texts.size() * 2;
    std::vector<char> into(bytes);
    for (auto _ : state) {
        std::memcpy(into.data(), b.segment.texts.data(), bytes);
        benchmark::DoNotOptimize(into.data());
    }
}
BENCHMARK(BM_MemcpyOfTheSheet)->Unit(benchmark::kMillisecond);

// A base of Hosted rather than a member: bases are built in the order listed, so the tag is set
// before RelayRig::Loops is constructed.
struct OwnTag
{
    OwnTag() { ChannelTest::UseOwnChannelTag("relaybench"); }
};

// The relay's loops, one addin_probe child answering from TSV files, and a
// thread draining what the child prints as it comes.
struct Hosted : private OwnTag, RelayRig::Loops
{
    Hosted() : RelayRig::Loops("relay-bench")
    {
        relay->FormServiceLoop().TEST_Service().TEST_SetAccess({});
        relay->Start();
        // Leaving here keeps up false and drain unstarted, hence the joinable test in the
        // destructor.
        if (!relay->SendMessage(MAINLOOP_INITIAL, 0, nullptr))
            return;
        std::string tsv;
        for (int r = 0; r < ROWS; ++r)
            for (int c = 0; c < COLUMNS; ++c)
                tsv += "价" + std::string("0123456789").substr(0, static_cast<std::size_t>(c % 10))
                       + (c + 1 < COLUMNS ? "\t" : "\n");
        std::ofstream(folder / "big.tsv", std::ios::binary) << tsv;
        std::ofstream(folder / "empty.tsv", std::ios::binary) << "";
        // rfind(prefix, 0) == 0 tests how an answer starts. The chain stops at the first wrong
        // answer, so the notice goes out only after both sheets were accepted.
        up = probe.Ask("register").rfind("id ", 0) == 0
             && probe.Ask("sheet 行情.dvbook\t大表\t" + (folder / "big.tsv").string()).rfind("sheet ", 0) == 0
             && probe.Ask("sheet 行情.dvbook\t空表\t" + (folder / "empty.tsv").string()).rfind("sheet ", 0) == 0
             && probe.Ask("notice-workbooks") == "sent";
        // Waits until an entry lists the workbook with its two sheets, so that no benchmark asks
        // for a sheet the relay's tree does not show yet.
        up = up && window->WaitFor([this] {
            const ClientDBEntries& entries = tree.LockTree();
            bool found = false;
            for (const auto& [key, entry] : entries)
                found = found || (entry.databases.count(L"行情.dvbook") && entry.databases.at(L"行情.dvbook").size() == 2);
            tree.UnlockTree();
            return found;
        });
        // Started after the last Ask, since a second reader could take an answer that Ask is
        // waiting for.
        drain = std::thread([this] {
            while (!stop.load())
                probe.Read(100);
        });
    }
    ~Hosted()
    {
        // The thread reads the probe, so it has to end before the members go; destroying a
        // joinable std::thread would terminate the process.
        stop.store(true);
        if (drain.joinable())
            drain.join();
        relay->SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr);
        End();
    }

    ChannelTest::Probe probe{ADDIN_PROBE_PATH, {}};
    bool up = false;
    std::atomic<bool> stop{false};
    std::thread drain;
};

std::unique_ptr<Hosted> g_hosted;

Hosted& hosted()
{
    if (!g_hosted)
        g_hosted = std::make_unique<Hosted>();
    return *g_hosted;
}

void BM_HostedAddIn(benchmark::State& state)
{
    Hosted& h = hosted();
    if (!h.up) {
        state.SkipWithError("relay or addin_probe did not start");
        return;
    }
    std::string request;
    ClientDBReplies::ContentRequest(L"行情.dvbook", state.range(0) != 0 ? L"大表" : L"空表", request);
    std::vector<char> reply(64u << 20);
    for (auto _ : state)
        if (ReadReplyOverLoopback(h.port, request, reply) <= ClientDBReplies::CONTENT_HEADER && state.range(0) != 0)
            state.SkipWithError("empty reply");
}
BENCHMARK(BM_HostedAddIn)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // An Arg value is part of a benchmark's name, so BM_HostedAddIn/1 is the full sheet.
    RatioReporter reporter({{"BM_ServiceContent", "BM_BareLoopbackSend"},
                            {"BM_ServiceContent", "BM_MemcpyOfTheSheet"},
                            {"BM_ClearAndCopy", "BM_ServiceContent"},
                            {"BM_HostedAddIn/1", "BM_BareLoopbackSend"},
                            {"BM_ClearAndCopy", "BM_HostedAddIn/1"}},
                           RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ends the child and the relay's loops while main still runs, not during static destruction.
    g_hosted.reset();
    benchmark::Shutdown();
    return 0;
}
