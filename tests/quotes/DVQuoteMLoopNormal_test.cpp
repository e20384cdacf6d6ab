// The stock quote loop in normal mode against a scripted quote server, on the
// real holders with a recording main loop: a start-up that fetches every
// reference set and a second one that finds them stored, the bond thread
// filling bonds from their F10 overview, replies that fail the start-up,
// reconnection, the K source, a download's route pause and a lost connection.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "DVBaseFinaHolder.h"
#include "DVBlockInfoParser.h"
#include "DVBondInfo.h"
#include "DVBondInfoHolder.h"
#include "DVGBBQHolder.h"
#include "DVGeneralInfoHolder.h"
#include "DVQuoteMLoop.h"
#include "DVRTMonitor.h"
#include "DVRelationHolder.h"
#include "DVSecurityPool.h"
#include "DVTDXTransport.h"
#include "FillerResult.h"
#include "FillerTestSupport.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "MetaXMLParser.h"
#include "PayloadPools.h"
#include "PinyinTable.h"
#include "QuoteTestSupport.h"
#include "RecordingLoop.h"
#include "RepositoryRecords.h"
#include "ScriptedServer.h"
#include "StockPayloadPools.h"
#include "TestSupport.h"

namespace DVQuoteMLoopNormal_test {

using namespace QuoteTest;
using TestSupport::LogCapture;

namespace {

namespace fs = std::filesystem;

constexpr int TODAY = 20240307;
constexpr int OLDER = 20240306;
constexpr int NEXT_DAY = 20240308;
constexpr int WAIT_MS = 30000;
constexpr uint16_t FIRST_STARTUP_NUMBER = 0x1808;
// Records a code-list reply holds at most, so both markets take pages.
constexpr std::size_t PAGE_SIZE = 3;
// A code the loop never uses: posted to the recording loop after the
// messages under test, so its arrival shows the earlier posts arrived.
constexpr int MARKER = 0x7FFF;
const XMLLibraryScope g_xmlLibrary;

const SecurityID_t SHINDEX(SH, "999999");
const SecurityID_t PFYH(SH, "600000");
const SecurityID_t PAYH(SZ, "000001");
const SecurityID_t GHYH(SH, "601398");
const SecurityID_t GOV(SH, "010001");           // "国债概况" before "债券概况"
const SecurityID_t STORED(SH, "010002");        // stored with status 2 before the run
const SecurityID_t CORP(SH, "122001");
const SecurityID_t UNRECOGNISED(SH, "126001");  // a text the patterns cannot complete
const SecurityID_t NO_OVERVIEW(SZ, "111001");   // an empty F10 list

// The extended login's commands, in order.
const std::vector<uint16_t> LOGIN_COMMANDS = {0x001E, 0x000D, 0x0FDB, 0x02C5, 0x02C5,
                                              0x02C5, 0x02C5, 0x0002, 0x0005, 0x0FDE};
constexpr uint16_t CMD_COUNT = 0x044E;
constexpr uint16_t CMD_LIST = 0x0450;
constexpr uint16_t CMD_FILE_INFO = 0x02C5;
constexpr uint16_t CMD_CHUNK = 0x02C0;
constexpr uint16_t CMD_FINANCE = 0x0010;
constexpr uint16_t CMD_CAPITAL = 0x000F;
constexpr uint16_t CMD_RT_ONE = 0x0530;
constexpr uint16_t CMD_TIMESHARE = 0x051D;
constexpr uint16_t CMD_TICKS = 0x0FC5;
constexpr uint16_t CMD_K = 0x052C;
constexpr uint16_t CMD_CURRENT_DATA = 0x0FBD;
constexpr uint16_t CMD_K_RANGE = 0x0FC8;
constexpr uint16_t CMD_F10_LIST = 0x02CF;
constexpr uint16_t CMD_F10_TEXT = 0x02D0;
constexpr uint16_t CMD_RT_LIST = 0x0531;
constexpr uint16_t CMD_RT_BATCH = 0x053E;

const char* const PREDEFINED_XML = R"(<?xml version="1.0" encoding="UTF-8"?>
<板块>
  <上证板块>
    <A股 prefix="600;601"/>
    <指数 prefix="999"/>
    <国债 prefix="010"/>
    <企债 prefix="122"/>
    <分离交易债 prefix="126"/>
  </上证板块>
  <深证板块>
    <A股 prefix="000"/>
    <指数 prefix="399"/>
    <企债 prefix="111"/>
  </深证板块>
</板块>
)";

uint16_t le16(const std::string& s, std::size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}

uint32_t le32(const std::string& s, std::size_t at)
{
    return le16(s, at) | (static_cast<uint32_t>(le16(s, at + 2)) << 16);
}

uint16_t commandOf(const std::string& request) { return request.size() < 12 ? 0 : le16(request, 10); }

std::string gbk(const std::wstring& text) { return CodePage::WideToGBK(text); }

std::string streamed(const SecurityID_t& id)
{
    std::ostringstream os;
    os << id;
    return os.str();
}

// What both exchanges list: the four securities the tests name, the bonds
// and sixty more Shanghai stocks, so the batches of the financial passes fill.
std::vector<GeneralInfo> Listing()
{
    std::vector<GeneralInfo> infos = {
        Info(SZ, "000001", STOCKA, L"PAYH"),      Info(SZ, "000002", STOCKA, L"WKA"),
        Info(SZ, "399001", INDEX, L"SZCZ"),       Info(SZ, "111001", CORPBOND, L"b111001"),
        Info(SH, "999999", INDEX, L"SZZS"),       Info(SH, "600000", STOCKA, L"PFYH"),
        Info(SH, "600036", STOCKA, L"ZSYH"),      Info(SH, "601398", STOCKA, L"GSYH"),
        Info(SH, "010001", GOVBOND, L"b010001"),  Info(SH, "010002", GOVBOND, L"b010002"),
        Info(SH, "122001", CORPBOND, L"b122001"), Info(SH, "126001", DIVIDBOND, L"b126001"),
    };
    for (int i = 0; i < 60; ++i)
        infos.push_back(Info(SH, "6001" + std::string(i < 10 ? "0" : "") + std::to_string(i), STOCKA,
                             L"S" + std::to_wstring(i)));
    return infos;
}

std::vector<GeneralInfo> ListingOf(int market)
{
    std::vector<GeneralInfo> out;
    for (const GeneralInfo& info : Listing())
        if (static_cast<int>(info.market) == market)
            out.push_back(info);
    return out;
}

// Securities with financial data: the stocks.
std::size_t StockCount()
{
    const std::vector<GeneralInfo> all = Listing();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [](const GeneralInfo& i) { return i.kind == STOCKA; }));
}

// An archive of the entry `name` holding `content`, made with Debian's zip.
std::string zipArchive(const std::string& scratch, const std::string& name, const std::string& content)
{
    const std::string folder = scratch + "/zip-src";
    fs::create_directories(folder);
    TestSupport::WriteFile(folder + "/" + name, content);
    const std::string archive = scratch + "/made.zip";
    fs::remove(archive);
    // Stored (-0), without extra fields (-X), so the size is predictable.
    const auto made = TestSupport::RunCommand(
        {"sh", "-c", "cd '" + folder + "' && zip -q -0 -X '" + archive + "' '" + name + "'"});
    EXPECT_EQ(made.exitCode, 0);
    fs::remove_all(folder);
    return TestSupport::ReadFile(archive);
}

// The fixture relation file (its first group: 000001 and 601398) with bytes
// after its entries, which the holder ignores, so the archive spans chunks.
std::string RelationFile()
{
    std::string bytes = TestSupport::ReadFile(TestSupport::FixturePath("refdata/app/data/relation.dat"));
    bytes.resize(5000, '\x5A');
    return bytes;
}

// The quote server's side: replies to each request as the tests set it up.
// The knobs are set before the server starts, or are atomic.
struct Served
{
    std::atomic<int> tradeDate{TODAY};
    std::string archive;
    int emptyListAt = -1;     // >= 0: the list reply of that number (from 0) holds no records
    int chunkBody = -1;       // >= 0: every chunk reply's body has this many bytes
    std::atomic<int> holdCurrentDataMs{0};
    std::atomic<bool> dropNext{false};  // the next request ends the connection unanswered
    std::atomic<bool> stop{false};
    std::atomic<int> lists{0};

    std::string Reply(const std::string& request);

private:
    std::string fileInfo(const std::string& request) const;
    std::string codeList(const std::string& request);
    std::string f10(const std::string& request) const;
};

std::string listReply(const std::vector<GeneralInfo>& records)
{
    WireBody b;
    b.U16(static_cast<int>(records.size()));
    for (const GeneralInfo& r : records)
        b.Text(r.code, 6).U16(7).Text(CodePage::WideToGBK(r.name), 8).U32(100).U8(0).F32(1.5f).U32(0);
    return ReplyPacket(b.Str(), 0x0C, -1, CMD_LIST);
}

std::string Served::codeList(const std::string& request)
{
    const int market = le16(request, 12) == 1 ? SH : SZ;
    const std::vector<GeneralInfo> all = ListingOf(market);
    if (commandOf(request) == CMD_COUNT)
        return ReplyPacket(WireBody().U16(static_cast<int>(all.size())).Str(), 0x0C, -1, CMD_COUNT);
    const int number = lists++;
    const std::size_t first = le16(request, 14);
    std::vector<GeneralInfo> page;
    for (std::size_t i = first; i < all.size() && page.size() < PAGE_SIZE; ++i)
        page.push_back(all[i]);
    if (number == emptyListAt)
        page.clear();
    return listReply(page);
}

// The login's file requests, the code-list filler's two and the archive's
// information request share the command; the name field tells them apart.
std::string Served::fileInfo(const std::string& request) const
{
    const std::string name = request.substr(12);
    if (name.rfind(std::string("zhb.zip\0k.dat", 13), 0) == 0) {
        const uint16_t units = static_cast<uint16_t>(archive.size() / 256);
        return ReplyPacket(Bytes({0, units & 0xFF, units >> 8}), 0x0C, -1, CMD_FILE_INFO);
    }
    return ReplyPacket(WireBody().U32(0).Str(), 0x0C, -1, CMD_FILE_INFO);
}

// The financial record of a requested entry: every float 1.5, the report
// month's float 6.9.
std::string financeReply(const std::string& request)
{
    WireBody b;
    const int n = le16(request, 12);
    b.U16(n);
    for (int i = 0; i < n; ++i) {
        b.U8(static_cast<uint8_t>(request[14 + 7 * i])).Raw(request.substr(15 + 7 * i, 6));
        b.F32(1.5f).U16(1).U16(2).U32(3).U32(4);
        for (int f = 0; f < 29; ++f)
            b.F32(1.5f);
        b.F32(6.9f);
    }
    return ReplyPacket(b.Str(), 0x0C, -1, CMD_FINANCE);
}

// One capital change of 2024-01-02 for every requested entry.
std::string capitalReply(const std::string& request)
{
    WireBody b;
    const int n = le16(request, 12);
    b.U16(n);
    for (int i = 0; i < n; ++i) {
        const int market = static_cast<uint8_t>(request[14 + 7 * i]);
        const std::string code = request.substr(15 + 7 * i, 6);
        b.U8(market).Raw(code).U16(1);
        b.U8(market).Raw(code).U8(0).U32(20240102).U8(1).F32(0.5f).F32(1.0f).F32(0.0f).F32(10.0f);
    }
    return ReplyPacket(b.Str(), 0x0C, -1, CMD_CAPITAL);
}

std::string f10Code(const std::string& request) { return request.substr(14, 6); }

// The bonds' F10: lists by code, texts by code and item index.
std::string Served::f10(const std::string& request) const
{
    const std::string code = f10Code(request);
    static const std::map<std::string, std::vector<WireF10Item>> lists = {
        {GOV.code, {{gbk(L"国债概况"), "010001.txt", 0, 400}, {gbk(L"债券概况"), "010001.txt", 400, 300}}},
        {CORP.code, {{gbk(L"公司概况"), "122001.txt", 0, 100}, {gbk(L"债券概况"), "122001.txt", 100, 300}}},
        {UNRECOGNISED.code, {{gbk(L"债券概况"), "126001.txt", 0, 100}}},
    };
    if (commandOf(request) == CMD_F10_LIST) {
        const auto list = lists.find(code);
        return F10ListReply(list == lists.end() ? std::vector<WireF10Item>() : list->second);
    }
    const int index = le16(request, 20);
    const auto fixture = [](const char* name) {
        return gbk(CodePage::UTF8ToWide(TestSupport::ReadFile(TestSupport::FixturePath(std::string("bonds/") + name))));
    };
    if (code == GOV.code && index == 0)
        return F10ItemReply(fixture("gov_fixed.txt"));
    if (code == CORP.code && index == 1)
        return F10ItemReply(fixture("corp_floating.txt"));
    // Any other item: a text of another bond, so reading the wrong one shows.
    return F10ItemReply(gbk(L"债券名称：错误的条目\r\n票面利率：9.99%\r\n"));
}

std::string Served::Reply(const std::string& request)
{
    const uint16_t command = commandOf(request);
    switch (command) {
    case 0x000D: {
        std::string body(50, 'x');
        const uint32_t date = static_cast<uint32_t>(tradeDate.load());
        body += Le16(static_cast<int>(date & 0xFFFF)) + Le16(static_cast<int>(date >> 16)) + "tail";
        return ReplyPacket(body, 0x0C, -1, command);
    }
    case CMD_COUNT:
    case CMD_LIST:
        return codeList(request);
    case CMD_FILE_INFO:
        return fileInfo(request);
    case CMD_CHUNK: {
        if (chunkBody >= 0)
            return ReplyPacket(std::string(static_cast<std::size_t>(chunkBody), 'x'), 0x0C, -1, command);
        const uint32_t offset = le32(request, 12);
        const std::string data = offset < archive.size() ? archive.substr(offset, 2048) : std::string();
        return ReplyPacket(std::string(2, '\0') + data, 0x0C, -1, command);
    }
    case CMD_FINANCE:
        return financeReply(request);
    case CMD_CAPITAL:
        return capitalReply(request);
    case CMD_RT_ONE: {
        WireQuote quote;
        quote.market = request[12] == 1 ? SH : SZ;
        quote.code = request.substr(14, 6);
        quote.last = 1234;
        return ReplyPacket(WireRecord(quote), 0x0C, -1, command, Bytes({0x02, 0x08, 0x00, 0x02}));
    }
    case CMD_TIMESHARE: {
        WireBody b;
        b.U16(240).U16(0).N(1000).N(25).N(300).N(5).N(-2).N(120);
        return ReplyPacket(b.Str(), 0x0C, -1, command, Bytes({0x02, 0x08, 0x00, 0x01}));
    }
    case CMD_TICKS: {
        WireBody b;
        b.U16(0);
        for (int i = 0; i < 3; ++i)
            b.U16(600 + i).N(i == 0 ? 1234 : 1).N(10 + i).N(0).U8(i % 3).U8(0);
        return ReplyPacket(b.Str(), 0x0C, -1, command, Bytes({0x02, 0x08, 0x00, 0x03}));
    }
    case CMD_K:
        return ReplyPacket(WireBody().U16(0).Str(), 0x0C, -1, command);
    case CMD_CURRENT_DATA: {
        // A slow server: the download keeps the route paused meanwhile.
        if (const int hold = holdCurrentDataMs.load(); hold > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(hold));
        return ReplyPacket(Le16(0), 0x0C, -1, command);
    }
    case CMD_K_RANGE:
        return ReplyPacket(Bytes({1, 2, 3, 4, 5, 6}), 0x0C, -1, command);
    case CMD_F10_LIST:
    case CMD_F10_TEXT:
        return f10(request);
    case CMD_RT_LIST:
    case CMD_RT_BATCH: {
        std::vector<WireQuote> quotes;
        for (const auto& [market, code] : RequestedIds(request))
            quotes.push_back(WireQuote{market, code, 1000});
        return RealTimeReply(quotes);
    }
    default:
        return ReplyPacket(std::string(4, '\0'), 0x0C, -1, command);
    }
}

// The scripted server on a port of its own choosing or a given one (a
// server back after a restart listens where the old one did).
class QuoteServer
{
public:
    explicit QuoteServer(std::shared_ptr<Served> served, int port = 0)
        : m_served(std::move(served)),
          m_server(std::make_unique<ScriptedServer>(
              [s = m_served](int fd, SessionLog& log) {
                  std::string request;
                  while (!s->stop) {
                      pollfd p{fd, POLLIN, 0};
                      if (::poll(&p, 1, 20) <= 0)
                          continue;
                      if (!ReadRequest(fd, request))
                          return;
                      log.push_back(request);
                      if (s->dropNext.exchange(false))
                          return;
                      WriteAll(fd, s->Reply(request));
                  }
              },
              "127.0.0.1", port))
    {
    }
    ~QuoteServer()
    {
        m_served->stop = true;
        m_server.reset();
    }
    QuoteServer(const QuoteServer&) = delete;
    QuoteServer& operator=(const QuoteServer&) = delete;

    int Port() const { return m_server->Port(); }
    std::vector<ScriptedServer::LoggedRequest> Requests() const { return m_server->Requests(); }
    std::vector<ScriptedServer::LoggedRequest> WaitRequests(std::size_t n) const
    {
        return m_server->WaitRequests(n, WAIT_MS);
    }
    void ClearRequests() { m_server->ClearRequests(); }

private:
    std::shared_ptr<Served> m_served;
    std::unique_ptr<ScriptedServer> m_server;
};

std::vector<uint16_t> commands(const std::vector<ScriptedServer::LoggedRequest>& log)
{
    std::vector<uint16_t> out;
    for (const auto& r : log)
        out.push_back(commandOf(r.bytes));
    return out;
}

std::vector<std::string> f10ListCodes(const std::vector<ScriptedServer::LoggedRequest>& log)
{
    std::vector<std::string> codes;
    for (const auto& r : log)
        if (commandOf(r.bytes) == CMD_F10_LIST)
            codes.push_back(f10Code(r.bytes));
    return codes;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs = WAIT_MS)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<int> Steps(int n)
{
    std::vector<int> steps;
    for (int i = 1; i <= n; ++i)
        steps.push_back(i);
    return steps;
}

std::string bondFolder(const std::string& app) { return app + "/BondDB"; }

BondInfo_t storedBond(const SecurityID_t& id)
{
    BondInfo_t info;
    info.market = id.market;
    info.code = Wide(id.code);
    info.status = BondInfo_t::STATUS_NOT_SET;
    return info;
}

// An application folder: blocks, the bond folder (patterns that take both
// overview titles, one bond stored with status 2), and the reference files
// as a terminal of that trade date left them.
void LayOutApp(const std::string& app, int codeListDate)
{
    fs::create_directories(app + "/blocks");
    fs::create_directories(app + "/data");
    TestSupport::WriteFile(app + "/blocks/predefined.xml", PREDEFINED_XML);

    fs::create_directories(bondFolder(app));
    fs::copy_file(TestSupport::FixturePath("bonds/BondDB/BaseInterest.xml"), bondFolder(app) + "/BaseInterest.xml");
    std::string patterns = TestSupport::ReadFile(TestSupport::FixturePath("bonds/BondDB/BondInfoCapturePattern.xml"));
    const std::string title = R"(regex=".*债券概况.*")";
    patterns.replace(patterns.find(title), title.size(), R"(regex=".*(?:债券|国债)概况.*")");
    TestSupport::WriteFile(bondFolder(app) + "/BondInfoCapturePattern.xml", patterns);
    ASSERT_TRUE(DVBondInfoHolder::WriteBondFile(L"上海债券", Wide(bondFolder(app) + "/SHBond.xml"),
                                                {{STORED, storedBond(STORED)}}));
    ASSERT_TRUE(DVBondInfoHolder::WriteBondFile(L"深圳债券", Wide(bondFolder(app) + "/SZBond.xml"), {}));

    DVGeneralInfoHolder lists(Wide(app));
    std::list<GeneralInfo> sh;
    std::list<GeneralInfo> sz;
    for (const GeneralInfo& info : Listing())
        (info.market == SH ? sh : sz).push_back(info);
    lists.AppendSHCodeList(sh);
    lists.AppendSZCodeList(sz);
    lists.SetTradeDate(static_cast<uint32_t>(codeListDate));
    ASSERT_TRUE(lists.SaveCodeLists());
    for (const char* file : {"base_fina", "gbbq", "relation.dat"})
        fs::copy_file(TestSupport::FixturePath(std::string("refdata/app/data/") + file), app + "/data/" + file,
                      fs::copy_options::overwrite_existing);
}

// The terminal's side on an application folder: the holders as the program
// builds them, a recording main loop and the stock quote loop in normal mode
// with the scripted server's port.
struct Terminal
{
    Terminal(const std::string& app, int port)
        : appDir(Wide(app)),
          infoHolder(appDir),
          blocks(appDir + L"/blocks/predefined.xml"),
          bonds(appDir + AppPathConstants::BondFolder),
          fina(appDir),
          gbbq(appDir),
          relation(appDir),
          pool(&infoHolder, nullptr, &bonds)
    {
        ::setenv("DV_QUOTE_LOGIN", "tester0001", 1);
        ::setenv("DV_QUOTE_PASSWORD", "pw345678", 1);
        g_GlobalConfig.SetAppDir(appDir);
        g_GlobalConfig.SetStockServers({"127.0.0.1"});
        g_GlobalConfig.SetTradeDate(0);
        pinyin.Start();
        bonds.Load();
        loop = std::make_unique<DVQuoteMLoop>(appDir, &main, &pinyin, &pool, &blocks, &infoHolder, &bonds, &fina,
                                              &gbbq, &relation);
        loop->SetMode(false);
        loop->SetServerPort(port);
        main.Start();
        loop->Start();
    }
    ~Terminal()
    {
        if (loop->IsRunning())
            loop->SendMessage(PROGRAM_EXIT, 0, nullptr);
        loop->Stop();
        loop.reset();
        main.Stop();
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // INIT_RUN_QUOTE posted, as the main loop forwards it; the answer's
    // value, or -1 when none came.
    int Start()
    {
        loop->PostMessage(INIT_RUN_QUOTE, 0, nullptr);
        if (!main.WaitCount(INIT_FINISH_QUOTE, 1, 2 * WAIT_MS))
            return -1;
        return main.Of(INIT_FINISH_QUOTE).front().value;
    }
    std::vector<int> Values(int code) const
    {
        std::vector<int> values;
        for (const RecordedMessage& m : main.Of(code))
            values.push_back(m.value);
        return values;
    }
    // Waits until every message posted to the recording loop so far arrived.
    bool Flush()
    {
        const std::size_t markers = main.Count(MARKER);
        main.PostMessage(MARKER, 0, nullptr);
        return main.WaitCount(MARKER, markers + 1, WAIT_MS);
    }
    SecurityID_t* Id(const SecurityID_t& id)
    {
        SecurityID_t* payload = PayloadPool<SecurityID_t>().Acquire();
        *payload = id;
        return payload;
    }

    const std::wstring appDir;
    PinyinTable pinyin;
    DVGeneralInfoHolder infoHolder;
    DVBlockInfoParser blocks;
    DVBondInfoHolder bonds;
    DVBaseFinaHolder fina;
    DVGBBQHolder gbbq;
    DVRelationHolder relation;
    DVSecurityPool pool;
    RecordingLoop main;
    std::unique_ptr<DVQuoteMLoop> loop;
};

// Prints the log's warnings and errors and the loop's lines when the test failed.
struct DumpOnFailure
{
    LogCapture& log;
    ~DumpOnFailure()
    {
        if (!::testing::Test::HasFailure())
            return;
        for (const auto& line : log.Lines())
            if (line.level <= 3 || line.tag == "DVQuoteMLoop")
                std::cerr << line.level << " " << line.tag << ": " << line.text << "\n";
    }
};

// An application folder laid out for a trade date, the server's side of
// the tests, and their log.
struct App
{
    explicit App(int codeListDate) { LayOutApp(dir.path(), codeListDate); }

    TestSupport::TempDir dir;
    std::shared_ptr<Served> served = std::make_shared<Served>();
    LogCapture log;
    DumpOnFailure dump{log};
};

bool stepsBeforeFinish(const RecordingLoop& main)
{
    const auto trace = main.Messages();
    const auto finish = std::find_if(trace.begin(), trace.end(),
                                     [](const RecordedMessage& m) { return m.code == INIT_FINISH_QUOTE; });
    return std::none_of(finish, trace.end(), [](const RecordedMessage& m) {
        return m.code == INIT_CODELIST_STEP || m.code == INIT_ZHB_STEP || m.code == INIT_BASEDBF_STEP;
    });
}

std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Stored code lists of the day before: the start-up fetches the three
// reference sets in one numbered run of requests and stores them; a second
// start on them sends only the login and the package requests.
TEST(DVQuoteMLoopNormal, OlderCodeListsAreFetchedWithTheArchiveAndStoredForTheNextStart)
{
    App app(OLDER);
    const std::string relationBytes = RelationFile();
    app.served->archive = zipArchive(app.dir.path(), "relation.dat", relationBytes);
    const std::size_t units = app.served->archive.size() / 256;
    ASSERT_GE(units, 16u) << "an archive of three chunks at least";
    QuoteServer server(app.served);
    {
        Terminal terminal(app.dir.path(), server.Port());
        ASSERT_EQ(terminal.Start(), 1);

        const std::size_t szPages = (ListingOf(SZ).size() + PAGE_SIZE - 1) / PAGE_SIZE;
        const std::size_t shPages = (ListingOf(SH).size() + PAGE_SIZE - 1) / PAGE_SIZE;
        const std::size_t chunks = units / 8 + 1;
        const std::size_t stocks = StockCount();
        std::vector<uint16_t> expected = LOGIN_COMMANDS;
        const auto add = [&expected](uint16_t command, std::size_t times) {
            expected.insert(expected.end(), times, command);
        };
        add(CMD_COUNT, 1);
        add(CMD_LIST, szPages);
        add(CMD_COUNT, 1);
        add(CMD_LIST, shPages);
        add(CMD_FILE_INFO, 2);
        add(CMD_FILE_INFO, 1);
        add(CMD_CHUNK, chunks);
        add(CMD_FINANCE, (stocks + 49) / 50);
        add(CMD_CAPITAL, (stocks + 19) / 20);
        add(CMD_RT_ONE, 1);
        add(CMD_TIMESHARE, 1);
        add(CMD_TICKS, 1);
        const auto requests = server.WaitRequests(expected.size());
        ASSERT_EQ(commands(requests), expected);
        EXPECT_EQ(requests[0].bytes.substr(12, 10), "tester0001") << "the account of the environment";

        // From the first count request to the last capital-change batch the
        // numbers run on from filler to filler.
        const std::size_t first = LOGIN_COMMANDS.size();
        const std::size_t last = expected.size() - 3;
        for (std::size_t i = first; i < last; ++i)
            ASSERT_EQ(le16(requests[i].bytes, 1), FIRST_STARTUP_NUMBER + (i - first)) << "request " << i;
        const std::size_t firstChunk = first + 2 + szPages + shPages + 3;
        for (std::size_t c = 0; c < chunks; ++c)
            EXPECT_EQ(le32(requests[firstChunk + c].bytes, 12), c * 2048);
        // The package of the Shanghai index.
        for (std::size_t i = last; i < expected.size(); ++i)
            EXPECT_EQ(requests[i].bytes.substr(14, 6), "999999");

        EXPECT_EQ(terminal.Values(INIT_CODELIST_STEP), Steps(3));
        EXPECT_EQ(terminal.Values(INIT_ZHB_STEP), Steps(5));
        EXPECT_EQ(terminal.Values(INIT_BASEDBF_STEP), Steps(10));
        EXPECT_TRUE(stepsBeforeFinish(terminal.main));
        EXPECT_EQ(terminal.infoHolder.GetTradeDate(), static_cast<uint32_t>(TODAY));
        EXPECT_EQ(g_GlobalConfig.GetTradeDate(), TODAY);

        // The new relation file is the one the holder reads.
        EXPECT_EQ(TestSupport::ReadFile(app.dir.file("data/relation.dat")), relationBytes);
        EXPECT_EQ(TestSupport::ReadFile(app.dir.file("data/zhb.zip")), app.served->archive);
        SecurityID_t next;
        ASSERT_TRUE(terminal.relation.GetNextRelated(PAYH, next));
        EXPECT_EQ(next, GHYH);
        ASSERT_TRUE(terminal.loop->SendMessage(PROGRAM_EXIT, 0, nullptr));
    }

    // What was saved is the server's: lists of today, month 6 of 6.9, one change.
    const std::wstring appDir = Wide(app.dir.path());
    DVGeneralInfoHolder lists(appDir);
    lists.SetTradeDate(TODAY);
    ASSERT_TRUE(lists.LoadCodeLists(true));
    EXPECT_EQ(lists.LockSHList(__FILE__, __LINE__).size(), ListingOf(SH).size());
    lists.UnlockSHList(__FILE__, __LINE__);
    DVBaseFinaHolder fina(appDir);
    ASSERT_TRUE(fina.Load());
    DBFField_t record;
    ASSERT_TRUE(fina.GetRecord(PFYH, record));
    EXPECT_EQ(record.reportMonth, 6u);
    DVGBBQHolder gbbq(appDir);
    ASSERT_TRUE(gbbq.Load());
    std::list<GBBQ_t> changes;
    gbbq.GetRecordList(SecurityID_t(SH, "600159"), changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.front().date, 20240102u);

    server.ClearRequests();
    Terminal again(app.dir.path(), server.Port());
    ASSERT_EQ(again.Start(), 1);
    std::vector<uint16_t> expected = LOGIN_COMMANDS;
    expected.insert(expected.end(), {CMD_RT_ONE, CMD_TIMESHARE, CMD_TICKS});
    EXPECT_EQ(commands(server.WaitRequests(expected.size())), expected);
    EXPECT_EQ(again.Values(INIT_CODELIST_STEP), Steps(3));
    EXPECT_EQ(again.Values(INIT_ZHB_STEP), Steps(5));
    EXPECT_EQ(again.Values(INIT_BASEDBF_STEP), Steps(10));
    EXPECT_TRUE(stepsBeforeFinish(again.main));
    EXPECT_TRUE(again.Flush());
    EXPECT_EQ(commands(server.Requests()), expected) << "nothing more asked";
}

// Current code lists and financial data but no capital changes: the three
// sets are fetched, and the financial data the server sent are the ones
// kept and saved, not those the stored file had given (month 9 there).
TEST(DVQuoteMLoopNormal, AFetchAfterAPartialLoadKeepsWhatTheServerSent)
{
    App app(TODAY);
    fs::remove(app.dir.file("data/gbbq"));
    app.served->archive = zipArchive(app.dir.path(), "relation.dat", RelationFile());
    QuoteServer server(app.served);
    {
        Terminal terminal(app.dir.path(), server.Port());
        ASSERT_EQ(terminal.Start(), 1);
        const auto sent = commands(server.Requests());
        ASSERT_EQ(std::count(sent.begin(), sent.end(), CMD_FINANCE), 2);
        DBFField_t record;
        ASSERT_TRUE(terminal.fina.GetRecord(PFYH, record));
        EXPECT_EQ(record.reportMonth, 6u);
        SecurityID_t next;
        ASSERT_TRUE(terminal.relation.GetNextRelated(PAYH, next));
        EXPECT_EQ(next, GHYH);
        ASSERT_TRUE(terminal.loop->SendMessage(PROGRAM_EXIT, 0, nullptr));
    }
    DVBaseFinaHolder saved(Wide(app.dir.path()));
    ASSERT_TRUE(saved.Load());
    DBFField_t record;
    ASSERT_TRUE(saved.GetRecord(PFYH, record));
    EXPECT_EQ(record.reportMonth, 6u);
    DVGBBQHolder changes(Wide(app.dir.path()));
    EXPECT_TRUE(changes.Load());
}

// Once the workers start, the bond thread fills the bonds it does not know
// from the first overview item of their F10 lists and writes them.
TEST(DVQuoteMLoopNormal, TheBondThreadFillsUnknownBondsFromTheServersOverview)
{
    App app(TODAY);
    QuoteServer server(app.served);
    const auto bondLines = [&app] {
        std::size_t n = 0;
        for (const auto& line : app.log.Starting("Fill "))
            n += line.text.find(" bond info ") != std::string::npos ? 1 : 0;
        return n;
    };
    {
        Terminal terminal(app.dir.path(), server.Port());
        ASSERT_EQ(terminal.Start(), 1);
        server.ClearRequests();
        terminal.loop->PostMessage(INIT_START_QUOTELOOPS, 0, nullptr);
        // Four bonds asked for: the government, corporate and separately
        // traded ones of Shanghai, the corporate one of Shenzhen.
        ASSERT_TRUE(waitUntil([&] { return bondLines() == 4; }));
        const auto reread = [&](const SecurityID_t& id, bool& found) {
            DVBondInfoHolder holder(Wide(bondFolder(app.dir.path())));
            holder.Load();
            BondInfo_t info;
            found = holder.GetBondInfo(id, info);
            return info;
        };
        bool found = false;
        ASSERT_TRUE(waitUntil([&] {
            reread(GOV, found);
            return found;
        })) << "SHBond.xml written";
        const auto requests = server.Requests();
        EXPECT_EQ(f10ListCodes(requests),
                  (std::vector<std::string>{GOV.code, CORP.code, UNRECOGNISED.code, NO_OVERVIEW.code}))
            << "the bond stored with status 2 is not asked for";
        for (const auto& r : requests) {
            if (commandOf(r.bytes) == CMD_F10_TEXT && f10Code(r.bytes) == GOV.code) {
                EXPECT_EQ(le16(r.bytes, 20), 0) << "the first of the two overview titles";
            }
        }

        const BondInfo_t gov = reread(GOV, found);
        ASSERT_TRUE(found);
        EXPECT_EQ(gov.status, BondInfo_t::STATUS_AUTO);
        EXPECT_EQ(gov.name, L"2003年记账式（十期）国债");
        EXPECT_NEAR(gov.couponRate, 3.40, 1e-9);
        const BondInfo_t corp = reread(CORP, found);
        ASSERT_TRUE(found);
        EXPECT_EQ(corp.shortName, L"20华能浮");
        EXPECT_EQ(reread(UNRECOGNISED, found).status, BondInfo_t::STATUS_NOT_SET);
        EXPECT_TRUE(found) << "stored incomplete all the same";
        EXPECT_EQ(reread(STORED, found).status, BondInfo_t::STATUS_NOT_SET);
        EXPECT_TRUE(found);
        reread(NO_OVERVIEW, found);
        EXPECT_FALSE(found);
        for (const auto& [id, outcome] : std::vector<std::pair<SecurityID_t, const char*>>{
                 {GOV, " bond info success!"},
                 {CORP, " bond info success!"},
                 {UNRECOGNISED, " bond info failed!"},
                 {NO_OVERVIEW, " bond info failed!"}})
            EXPECT_TRUE(app.log.Contains(::Logger::LOG_INFO, "Fill " + streamed(id) + outcome)) << id.code;
    }

    // The next start asks only for the bond that had no overview.
    const std::size_t before = bondLines();
    server.ClearRequests();
    Terminal again(app.dir.path(), server.Port());
    ASSERT_EQ(again.Start(), 1);
    again.loop->PostMessage(INIT_START_QUOTELOOPS, 0, nullptr);
    ASSERT_TRUE(waitUntil([&] { return bondLines() == before + 1; }));
    EXPECT_EQ(f10ListCodes(server.Requests()), std::vector<std::string>{NO_OVERVIEW.code});
}

// Replies that cannot be used fail the start-up with 0 after one request
// too many at most; a failed archive keeps the previous files.
TEST(DVQuoteMLoopNormal, BadRepliesFailTheStartUpAndKeepThePreviousFiles)
{
    struct Row
    {
        const char* name;
        int emptyListAt;
        int chunkBody;
        uint16_t lastCommand;  // of the request the bad reply answered
    };
    for (const Row& row : {Row{"a list reply without records before the total", 0, -1, CMD_LIST},
                           Row{"a chunk reply of 17 bytes", -1, 1, CMD_CHUNK}}) {
        SCOPED_TRACE(row.name);
        App app(OLDER);
        const std::string oldRelation = RelationFile().substr(0, 700);
        const std::string oldArchive = zipArchive(app.dir.path(), "relation.dat", oldRelation);
        TestSupport::WriteFile(app.dir.file("data/relation.dat"), oldRelation);
        TestSupport::WriteFile(app.dir.file("data/zhb.zip"), oldArchive);
        const std::vector<std::string> filesBefore = folderNames(app.dir.file("data"));

        app.served->archive = zipArchive(app.dir.path(), "relation.dat", RelationFile());
        app.served->emptyListAt = row.emptyListAt;
        app.served->chunkBody = row.chunkBody;
        QuoteServer server(app.served);
        Terminal terminal(app.dir.path(), server.Port());
        ASSERT_EQ(terminal.Start(), 0);
        ASSERT_TRUE(terminal.Flush());
        EXPECT_EQ(terminal.main.Count(INIT_FINISH_QUOTE), 1u);
        const auto sent = commands(server.Requests());
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), row.lastCommand) << "nothing asked after the bad reply";
        EXPECT_EQ(std::count(sent.begin(), sent.end(), row.lastCommand), 1);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), CMD_RT_ONE), 0) << "no package fill";
        EXPECT_TRUE(terminal.Values(INIT_ZHB_STEP).empty());
        EXPECT_EQ(TestSupport::ReadFile(app.dir.file("data/relation.dat")), oldRelation);
        EXPECT_EQ(TestSupport::ReadFile(app.dir.file("data/zhb.zip")), oldArchive);
        EXPECT_EQ(folderNames(app.dir.file("data")), filesBefore) << "no temporary file stays";
    }
}

TEST(DVQuoteMLoopNormal, NoServerListeningFailsTheStartUp)
{
    App app(TODAY);
    Terminal terminal(app.dir.path(), TestSupport::FreeLoopbackPort());
    EXPECT_EQ(terminal.Start(), 0);
    EXPECT_TRUE(terminal.Flush());
    EXPECT_EQ(terminal.main.Count(INIT_TRANSPORT_STEP), 0u);
    EXPECT_EQ(terminal.main.Count(INIT_CODELIST_STEP), 0u) << "nothing loaded without a connection";
    EXPECT_EQ(terminal.infoHolder.GetTradeDate(), 0u);
}

// A reconnect to no server keeps the holder's date; one to a server of
// another date changes the holder's date only.
TEST(DVQuoteMLoopNormal, ReconnectChangesOnlyTheHoldersTradeDate)
{
    App app(TODAY);
    auto server = std::make_unique<QuoteServer>(app.served);
    const int port = server->Port();
    Terminal terminal(app.dir.path(), port);
    ASSERT_EQ(terminal.Start(), 1);
    ASSERT_EQ(terminal.infoHolder.GetTradeDate(), static_cast<uint32_t>(TODAY));

    server.reset();
    EXPECT_FALSE(terminal.loop->SendMessage(QUOTE_RECONNECT, 0, nullptr));
    EXPECT_EQ(terminal.infoHolder.GetTradeDate(), static_cast<uint32_t>(TODAY));
    EXPECT_EQ(g_GlobalConfig.GetTradeDate(), TODAY);

    auto nextDay = std::make_shared<Served>();
    nextDay->tradeDate = NEXT_DAY;
    QuoteServer back(nextDay, port);
    ASSERT_EQ(back.Port(), port);
    EXPECT_TRUE(terminal.loop->SendMessage(QUOTE_RECONNECT, 0, nullptr));
    EXPECT_EQ(terminal.infoHolder.GetTradeDate(), static_cast<uint32_t>(NEXT_DAY));
    EXPECT_EQ(terminal.loop->TEST_Transport().GetTradeDate(), NEXT_DAY);
    EXPECT_EQ(g_GlobalConfig.GetTradeDate(), TODAY) << "the configuration keeps the start-up's date";
    EXPECT_EQ(commands(back.WaitRequests(LOGIN_COMMANDS.size())), LOGIN_COMMANDS) << "no reference data reloaded";
}

// FILLER_K goes to the server until K mode is set, then to the repository.
TEST(DVQuoteMLoopNormal, KModeDecidesWhereFillerKIsServedFrom)
{
    App app(TODAY);
    QuoteServer server(app.served);
    Terminal terminal(app.dir.path(), server.Port());
    ASSERT_EQ(terminal.Start(), 1);
    const auto fromLines = [&app](const char* source) {
        std::size_t n = 0;
        for (const auto& line : app.log.Starting("Fill K " + streamed(PFYH)))
            n += line.text.find(source) != std::string::npos ? 1 : 0;
        return n;
    };

    server.ClearRequests();
    ASSERT_TRUE(terminal.loop->SendMessage(QUOTE_GET_K_MODE, 0, nullptr));
    ASSERT_TRUE(terminal.loop->SendMessage(FILLER_K, 0, terminal.Id(PFYH)));
    EXPECT_EQ(commands(server.Requests()), std::vector<uint16_t>{CMD_K});
    EXPECT_EQ(fromLines("from net"), 1u);

    ASSERT_TRUE(terminal.loop->SendMessage(QUOTE_SET_K_MODE, 1, nullptr));
    ASSERT_TRUE(terminal.loop->SendMessage(QUOTE_GET_K_MODE, 0, nullptr));
    ASSERT_TRUE(terminal.loop->SendMessage(FILLER_K, 0, terminal.Id(PFYH)));
    EXPECT_EQ(commands(server.Requests()), std::vector<uint16_t>{CMD_K}) << "no request in K mode";
    EXPECT_EQ(fromLines("from repository"), 1u);
    EXPECT_EQ(terminal.Values(QUOTE_K_MODE), (std::vector<int>{0, 1}));
    const auto answers = terminal.main.Of(FILLER_K_NOTIFY);
    ASSERT_EQ(answers.size(), 2u);
    for (const RecordedMessage& m : answers)
        EXPECT_EQ(PayloadOf<SecurityID_t>(m), PFYH);
}

// A K download pauses the periodic traffic of the route while it runs (a
// slow server keeps it running past a sweep of the real-time monitor); its
// result resumes it.
TEST(DVQuoteMLoopNormal, AKDownloadPausesTheRouteUntilItsResult)
{
    App app(TODAY);
    QuoteServer server(app.served);
    Terminal terminal(app.dir.path(), server.Port());
    ASSERT_EQ(terminal.Start(), 1);
    terminal.loop->PostMessage(INIT_START_QUOTELOOPS, 0, nullptr);
    auto* ids = PayloadPool<std::list<SecurityID_t>>().Acquire();
    *ids = {PFYH, PAYH};
    terminal.loop->PostMessage(RTMONITOR_ADD_SECURITYMONITOR, 0, ids);
    // The real-time monitor's sweeps; the index monitor's rounds are too far
    // apart to tell, and one may have passed its pause check already.
    const auto isRoute = [](const std::string& request) { return commandOf(request) == CMD_RT_BATCH; };
    const auto monitorNotifications = [&terminal] {
        std::size_t n = 0;
        for (const RecordedMessage& m : terminal.main.Of(FILLER_RT_NOTIFY))
            n += PayloadOf<std::list<SecurityID_t>>(m).size() == 2 ? 1 : 0;
        return n;
    };
    // A sweep's batch has just been answered: the monitor waits its period.
    const std::size_t sweeps = monitorNotifications();
    ASSERT_TRUE(waitUntil([&] { return monitorNotifications() > sweeps + 1; }));

    auto* par = RepositoryKParPool().Acquire();
    *par = RepositoryKPar_t();
    par->ids = {PFYH};
    ASSERT_TRUE(terminal.loop->SendMessage(REPOSITORY_SET_KPAR, 0, par));
    app.served->holdCurrentDataMs = 3 * DVRTMonitor::DEFAULT_PERIOD_MS / 2;
    ASSERT_TRUE(terminal.loop->SendMessage(REPOSITORY_START_KDOWNLOAD, 0, nullptr));
    ASSERT_TRUE(terminal.main.WaitCount(REPOSITORY_K_RESULT, 1, WAIT_MS));
    EXPECT_EQ(terminal.main.Of(REPOSITORY_K_RESULT).front().value, FILLER_DONE);
    app.served->holdCurrentDataMs = 0;

    const auto requests = server.Requests();
    const auto firstDownload = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
        return commandOf(r.bytes) == CMD_CURRENT_DATA;
    });
    ASSERT_NE(firstDownload, requests.end());
    auto lastDownload = firstDownload;
    for (auto it = firstDownload; it != requests.end(); ++it)
        if (commandOf(it->bytes) == CMD_K_RANGE)
            lastDownload = it;
    ASSERT_NE(lastDownload, firstDownload) << "the download asked for K data";
    EXPECT_TRUE(std::none_of(firstDownload, lastDownload, [&](const auto& r) { return isRoute(r.bytes); }))
        << "no route request while the download ran";
    const std::size_t downloadEnd = static_cast<std::size_t>(lastDownload - requests.begin());
    EXPECT_TRUE(waitUntil([&] {
        const auto now = server.Requests();
        return std::any_of(now.begin() + static_cast<std::ptrdiff_t>(downloadEnd), now.end(),
                           [&](const auto& r) { return commandOf(r.bytes) == CMD_RT_BATCH; });
    })) << "the monitor's sweeps resume after the result";
}

// The connection lost under a request: one QUOTE_CONNECTION_ERROR, however
// many requests then fail on it; every request is still answered.
TEST(DVQuoteMLoopNormal, ALostConnectionIsReportedOnce)
{
    App app(TODAY);
    QuoteServer server(app.served);
    Terminal terminal(app.dir.path(), server.Port());
    ASSERT_EQ(terminal.Start(), 1);
    ASSERT_TRUE(terminal.Flush());
    EXPECT_EQ(terminal.main.Count(QUOTE_CONNECTION_ERROR), 0u);

    app.served->dropNext = true;
    EXPECT_TRUE(terminal.loop->SendMessage(FILLER_TDP, 0, terminal.Id(PFYH)));
    EXPECT_TRUE(terminal.loop->SendMessage(FILLER_TSPPACKAGE, 0, terminal.Id(PFYH)));
    EXPECT_TRUE(terminal.loop->SendMessage(FILLER_K, 0, terminal.Id(PAYH)));
    ASSERT_TRUE(terminal.Flush());
    EXPECT_EQ(terminal.main.Count(QUOTE_CONNECTION_ERROR), 1u);
    for (int code : {FILLER_TDP_NOTIFY, FILLER_TSPPACKAGE_NOTIFY, FILLER_K_NOTIFY})
        EXPECT_EQ(terminal.main.Count(code), 1u) << MessageName(static_cast<unsigned>(code));
}

} // namespace

} // namespace DVQuoteMLoopNormal_test
