// The simulator's side of the stock protocol on arbitrary client bytes: the
// framing of a client's stream into requests by their declared length, and
// DVVSTranslator's answer to each. The first byte: bit 0 set feeds the rest
// to ParseRequest as one request of any length, clear frames it as a
// client's stream; bits 1-3 pick the simulated clock's minute. Every request
// is refused with an ELException or answered with a reply that fits the
// packet buffer, declares its own length and decodes with the terminal's own
// reply decoders.
//
// The market is built once: a fixture repository of a few securities, every
// security of the code table loaded before the first input, the clock
// paused, so no input leaves anything behind for the next.

#include <cstdlib>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "DVRepository_ZS.h"
#include "DVVSDataBase.h"
#include "DVVSTranslator.h"
#include "ELException.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "QuoteTestSupport.h"
#include "SocketClient.h"
#include "StockProtocol.h"
#include "StockReplies.h"

namespace {

using DVFuzz::Check;
using namespace StockProtocol;

std::vector<GeneralInfo> codeTable()
{
    using QuoteTest::Info;
    std::vector<GeneralInfo> entries;
    // More Shanghai A shares than one real-time reply holds.
    for (int i = 0; i < 200; ++i)
        entries.push_back(Info(SH, std::to_string(600000 + i), STOCKA));
    entries.push_back(Info(SH, "900901", STOCKB));
    entries.push_back(Info(SH, "510050", ETFFUND));
    entries.push_back(Info(SH, "000001", INDEX));
    entries.push_back(Info(SH, "010107", GOVBOND));
    entries.push_back(Info(SZ, "000001", STOCKA));
    entries.push_back(Info(SZ, "000002", STOCKA));
    entries.push_back(Info(SZ, "002001", STOCKA));
    entries.push_back(Info(SZ, "200001", STOCKB));
    entries.push_back(Info(SZ, "580001", WARRANT));
    return entries;
}

std::string makeFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "dvfuzz-vs-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

struct Market
{
    Market()
        : folder(makeFolder()),
          appDir(QuoteTest::Wide(folder)),
          codes(codeTable()),
          repository(appDir, nullptr, &pool, &codes, &config),
          db(&pool, &codes, &repository),
          translator(&socket, &db, nullptr)
    {
        db.TEST_PauseClock();
        std::vector<QuoteTest::FixtureSecurity> fixture;
        int seed = 1;
        for (const GeneralInfo& info : codes.Entries()) {
            pool.Know(info);
            if (info.code == "600000" || info.code == "000001" || info.code == "510050" || info.code == "010107"
                || info.code == "580001") {
                std::vector<DayData_t> days = {QuoteTest::MakeDay(20240305, 9.8), QuoteTest::MakeDay(20240306, 10)};
                fixture.push_back({info, days, QuoteTest::MakePoints(10, 240 - 10 * seed, seed)});
                ++seed;
            }
        }
        QuoteTest::WriteRepository(appDir, fixture);
        for (const GeneralInfo& info : codes.Entries())
            db.EnsureLoaded(SecurityIDFromInfo(info));
    }
    ~Market()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    const std::string folder;
    const std::wstring appDir;
    QuoteTest::TestSecurityPool pool;
    QuoteTest::TestCodeTable codes;
    QuoteTest::TestQuoteConfig config;
    DVRepository_ZS repository;
    DVVSDataBase db;
    SocketClient socket;
    DVVSTranslator translator;
};

Market& market()
{
    static Market instance;
    return instance;
}

constexpr int MINUTES[8] = {540, 570, 600, 690, 700, 800, 900, 1000};

// The reply just built, checked against what the request asked.
void checkReply(const DVVSTranslator& translator, uint8_t requestCommand)
{
    const uint8_t* reply = translator.Reply();
    const std::size_t length = translator.ReplyLength();
    Check(length >= REPLY_HEADER_SIZE && length <= PACKET_BUFFER_SIZE);
    ByteReader in(reply, length);
    ReplyHeader header;
    Check(DecodeReplyHeader(in, header));
    Check(header.wireLength == header.bodyLength && header.bodyLength == length - REPLY_HEADER_SIZE);
    switch (header.command) {
    case CMD_RT_ONE:
    case CMD_RT_LIST: {
        Check(requestCommand == 48 || requestCommand == 49 || requestCommand == 61 || requestCommand == 62);
        RTRecordMap records;
        std::list<SecurityID_t> order;
        Check(StockReplies::ParseRTReply(reply, length, records, order));
        Check(order.size() <= DVVSTranslator::MAX_RT_RECORDS);
        Check(header.command == CMD_RT_LIST || order.size() == 1);
        break;
    }
    case CMD_TIMESHARE: {
        Check(requestCommand == 29);
        std::list<TSPData_t> points;
        Check(StockReplies::ParseTSPReply(reply, length, false, points));
        Check(points.size() <= 240);
        break;
    }
    case CMD_TICKS: {
        Check(requestCommand == 197);
        std::list<TDPData_t> ticks;
        Check(StockReplies::ParseTDPReply(reply, length, ticks));
        break;
    }
    case CMD_F10_LIST: {
        Check(requestCommand == 207);
        std::list<F10Item> items;
        Check(StockReplies::ParseF10ListReply(reply, length, items) && items.empty());
        break;
    }
    case CMD_INDEX:
        Check(requestCommand == 4);
        break;
    default:
        Check(false);
    }
}

// One request answered and checked; false when it was refused.
bool answer(DVVSTranslator& translator, const uint8_t* request, std::size_t length)
{
    try {
        translator.ParseRequest(request, length);
    } catch (const ELException&) {
        Check(translator.ReplyLength() == 0);
        return false;
    }
    checkReply(translator, request[10]);
    return true;
}

} // namespace

DV_FUZZ_TARGET(vs_translator)
{
    if (size < 1)
        return 0;
    Market& m = market();
    m.db.Start(MINUTES[(data[0] >> 1) & 7]);
    const uint8_t* bytes = data + 1;
    const std::size_t length = size - 1;
    if (data[0] & 1) {
        answer(m.translator, bytes, length);
        return 0;
    }
    // As OnReceive: frame the next request, answer it, go on after it.
    std::size_t offset = 0;
    for (;;) {
        std::size_t request = 0;
        try {
            request = m.translator.FrameRequest(bytes + offset, length - offset);
        } catch (const ELException&) {
            return 0;  // the connection would end here
        }
        if (request == 0)
            return 0;  // the server would wait for the rest
        Check(request >= REQUEST_HEADER_SIZE && request <= length - offset && request <= PACKET_BUFFER_SIZE);
        if (!answer(m.translator, bytes + offset, request))
            return 0;
        offset += request;
    }
}
