// The interface decoder: each request body, written as a client writes it,
// becomes the messages the main loop routes, with the same data in pooled
// payloads; bad bodies post nothing, keep no payload and leave no lock; a
// body is read only while the segment lock is held for its client.

#include <gtest/gtest.h>

#include <any>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "CodePage.h"
#include "DVGeneralInfoHolder.h"
#include "DVRelay_Client.h"
#include "DVRelay_EPIFDecoder.h"
#include "DVSelfDefBlockHolder.h"
#include "EPIFPayloadPools.h"
#include "EPIFTestSupport.h"
#include "GlobalConfigHolder.h"
#include "InterMessageCodes.h"
#include "LogCapture.h"
#include "MetaXMLParser.h"
#include "MessageCodes.h"
#include "ProgramStatics.h"
#include "RecordArchive.h"
#include "RecordingLoop.h"
#include "SegmentLock.h"
#include "TestSupport.h"

namespace EPIFDecoder_test {

namespace EPIFDecoderTest {

const XMLLibraryScope xmlLibrary;

// Posted after each request: once it arrives, everything before it has.
constexpr int SENTINEL = 1;
// SetUp lists this security alone in the general info holder. Requests that need a known security
// go through for it and post nothing for the other two.
const SecurityID_t KNOWN_STOCK{SH, "600000"};
const SecurityID_t OTHER_STOCK{SZ, "000001"};
// Market 30 is what sends a security to the futures monitor when a notification list is split.
const SecurityID_t FUTURE{30, "IF2412"};

using Ids = std::list<SecurityID_t>;

// These comparisons must stand before the template Is, whose == finds them by ordinary lookup
// where the template is defined. A field added to a request must be added here as well, or a wrong
// value in it goes unnoticed.
bool operator==(const KDataRequest& a, const KDataRequest& b)
{
    return a.security == b.security && a.series == b.series && a.refresh == b.refresh && a.option == b.option;
}
bool operator==(const TSPDataRequest& a, const TSPDataRequest& b) { return a.security == b.security && a.day == b.day; }
bool operator==(const ClientDBRequest& a, const ClientDBRequest& b)
{
    return a.server == b.server && a.database == b.database && a.sheet == b.sheet;
}
bool operator==(const AppendLogRequest& a, const AppendLogRequest& b) { return a.title == b.title && a.text == b.text; }
bool operator==(const AdviceRequest& a, const AdviceRequest& b)
{
    return a.recipient == b.recipient && a.title == b.title && a.text == b.text;
}
bool operator==(const CodeListBlockRequest& a, const CodeListBlockRequest& b)
{
    return a.kind == b.kind && a.block == b.block;
}
bool operator==(const CodeListRegexRequest& a, const CodeListRegexRequest& b)
{
    return a.key == b.key && a.market == b.market && a.pattern == b.pattern;
}
bool operator==(const STraderLoginRequest& a, const STraderLoginRequest& b)
{
    return a.value == b.value && std::equal(std::begin(a.texts), std::end(a.texts), std::begin(b.texts));
}
bool operator==(const STraderDateRangeRequest& a, const STraderDateRangeRequest& b)
{
    return a.handle == b.handle && a.fromDate == b.fromDate && a.toDate == b.toDate;
}
// The price is compared exactly. That holds because the number travels as its own bits and is not
// calculated with on the way.
bool operator==(const STraderOrderRequest& a, const STraderOrderRequest& b)
{
    return a.handle == b.handle && a.security == b.security && a.price == b.price && a.amount == b.amount;
}
bool operator==(const STraderWithdrawRequest& a, const STraderWithdrawRequest& b)
{
    return a.handle == b.handle && a.security == b.security && a.order == b.order && a.tradeDate == b.tradeDate;
}
bool operator==(const FTraderLoginRequest& a, const FTraderLoginRequest& b)
{
    return a.value == b.value && std::equal(std::begin(a.texts), std::end(a.texts), std::begin(b.texts));
}
bool operator==(const FTraderOrderInsertRequest& a, const FTraderOrderInsertRequest& b)
{
    return a.handle == b.handle && a.instrument == b.instrument && a.direction == b.direction &&
           a.offsetFlag == b.offsetFlag && a.hedgeFlag == b.hedgeFlag && a.price == b.price && a.volume == b.volume;
}
bool operator==(const FTraderOrderActionRequest& a, const FTraderOrderActionRequest& b)
{
    return a.handle == b.handle && a.order == b.order;
}
bool operator==(const FTraderMaxVolumeRequest& a, const FTraderMaxVolumeRequest& b)
{
    return a.handle == b.handle && a.instrument == b.instrument && a.direction == b.direction &&
           a.offsetFlag == b.offsetFlag && a.hedgeFlag == b.hedgeFlag;
}
bool operator==(const FTraderInstrumentRequest& a, const FTraderInstrumentRequest& b)
{
    return a.handle == b.handle && a.instrument == b.instrument && a.hedgeFlag == b.hedgeFlag;
}
bool operator==(const FTraderSettlementRequest& a, const FTraderSettlementRequest& b)
{
    return a.handle == b.handle && a.tradingDay == b.tradingDay;
}

// One message the main loop must receive: its code, its value word and a check of its payload or
// data word.
struct Expected
{
    int code;
    int value;
    // Checks the kept message; empty: nothing more to check.
    std::function<void(const RecordedMessage&)> check;
};

// One request and all it must post, in order. An empty list of posts means the request has to be
// refused or ignored without a message.
struct Row
{
    const char* name;
    uint64_t type;
    uint64_t value;
    // Null for a request that has no body. The test with damaged bodies skips such rows.
    EPIFTest::BodyFn body;
    std::vector<Expected> posts;
};

// The wanted value is captured by copy, because the checks run after RequestTable has returned and
// its locals are gone.
template <typename T>
std::function<void(const RecordedMessage&)> Is(const T& want)
{
    return [want](const RecordedMessage& m) {
        // Ends the check here when no payload was kept, before PayloadOf tries to read one.
        ASSERT_TRUE(m.payload.has_value()) << MessageName(m.code);
        EXPECT_TRUE(PayloadOf<T>(m) == want) << MessageName(m.code);
    };
}
// For messages without a payload the address word is itself the number and points at nothing, so
// it is compared as an integer and must not be dereferenced.
std::function<void(const RecordedMessage&)> Number(uint64_t n)
{
    return [n](const RecordedMessage& m) { EXPECT_EQ(reinterpret_cast<uintptr_t>(m.address), n); };
}

// The client of every request: the third one registered.
constexpr unsigned CLIENT = 3;

// The master and its three clients live as long as the suite; the loop, the decoder and the
// holders are new for each test. The tests hand requests to Decode directly on their own thread,
// and the third client serves only to take the segment lock as a sender would.
class EPIFDecoder : public ::testing::Test
{
protected:
    // The requests come from client 3, a client of this process: the
    // decoder reads a body only while the segment lock is held for it.
    static void SetUpTestSuite()
    {
        s_master = new DVRelay_Master();
        ASSERT_TRUE(EPIFTest::OpenOwnMaster(*s_master, "EPIFDecoder"));
        ASSERT_TRUE(s_master->Start());
        // The order of registration decides the ids, so the third client gets the id that CLIENT
        // names. The assertion below stops the suite if that ever changes.
        for (auto& client : s_clients) {
            client = std::make_unique<DVRelay_Client>();
            ASSERT_TRUE(client->Register(RelayChannelNames::InterfaceSharedMemory,
                                         RelayChannelNames::InterfaceQueuePrefix, 0));
        }
        ASSERT_EQ(s_clients[2]->Id(), 3u);
    }
    static void TearDownTestSuite()
    {
        // The master is stopped while the clients still exist, then the clients go, and the master
        // is deleted last.
        s_master->Stop();
        for (auto& client : s_clients)
            client.reset();
        delete s_master;
        s_master = nullptr;
    }

    void SetUp() override
    {
        // The type named for a code must be the one the decoder posts under it, since PayloadOf
        // reads the kept payload back as that type. All codes are registered before the loop
        // starts.
        keep<SecurityID_t>({AIMLOOP_EPIF_GET_NAME, AIMLOOP_EPIF_GET_RTDATA, AIMLOOP_EPIF_GET_TDPDATA,
                            AIMLOOP_EPIF_GET_GBBQDATA, AIMLOOP_EPIF_GET_DBF, AIMLOOP_EPIF_GET_BONDINFO,
                            DVGUIMLOOP_SET_SHOWPAGE, DVGUIMLOOP_SET_HISTSP});
        keep<Ids>({AIMLOOP_EPIF_GET_RTDATA_MULTI, AIMLOOP_EPIF_ADD_MONITOR, AIMLOOP_EPIF_DEL_MONITOR});
        keep<std::wstring>({DVGUIMLOOP_NOTICE, DVGUIMLOOP_UPDATE_SEDFBLOCK, DVGUIMLOOP_PLAY_SOUND});
        keep<KDataRequest>({AIMLOOP_EPIF_GET_KDATA});
        keep<TSPDataRequest>({AIMLOOP_EPIF_GET_TSPDATA});
        keep<ClientDBRequest>({AIMLOOP_EPIF_GET_SELFDB});
        keep<AppendLogRequest>({DVGUIMLOOP_GUILOG});
        keep<AdviceRequest>({DVGUIMLOOP_SEND_ADVICE});
        keep<CodeListBlockRequest>({AIMLOOP_EPIF_GET_CODELIST_BLOCK});
        keep<CodeListRegexRequest>({AIMLOOP_EPIF_GET_CODELIST_REGEX});
        keep<STraderLoginRequest>({AIMLOOP_EPIF_THS_LOGIN});
        keep<STraderDateRangeRequest>({AIMLOOP_EPIF_THS_GET_CJ, AIMLOOP_EPIF_THS_GET_JGD});
        keep<STraderOrderRequest>({AIMLOOP_EPIF_THS_BUY, AIMLOOP_EPIF_THS_SELL});
        keep<STraderWithdrawRequest>({AIMLOOP_EPIF_THS_WITHDRAW});
        keep<FTraderLoginRequest>({AIMLOOP_EPIF_THOST_LOGIN});
        keep<FTraderOrderInsertRequest>({AIMLOOP_EPIF_THOST_ORDER_INSERT});
        keep<FTraderOrderActionRequest>({AIMLOOP_EPIF_THOST_ORDER_ACTION});
        keep<FTraderMaxVolumeRequest>({AIMLOOP_EPIF_THOST_QRY_MAXORDERVOLUME});
        keep<FTraderInstrumentRequest>({AIMLOOP_EPIF_THOST_QRY_INSTRUMENTMARGINRATE,
                                        AIMLOOP_EPIF_THOST_QRY_INSTRUMENTCOMMISSIONRATE,
                                        AIMLOOP_EPIF_THOST_QRY_INSTRUMENT});
        keep<FTraderSettlementRequest>({AIMLOOP_EPIF_THOST_QRY_SETTLEMENTINFO});
        ASSERT_TRUE(loop.Start());

        // The holder gets a single security. The two indexes are built after the list is appended,
        // so that they cover it.
        GeneralInfo info;
        info.market = KNOWN_STOCK.market;
        info.code = KNOWN_STOCK.code;
        info.name = L"浦发银行";
        stocks.AppendSHCodeList({info});
        stocks.BuildIndex1();
        stocks.BuildIndex2();
        // The decoder reaches these holders through the global configuration, which now points at
        // members of this fixture. TearDown must clear both pointers before the members are
        // destroyed.
        g_GlobalConfig.SetGeneralInfoHolder(&stocks);
        g_GlobalConfig.SetSelfDefBlockHolder(&blocks);
        // The withdraw row expects this date in its request, although the body of that request
        // carries none.
        g_GlobalConfig.SetTradeDate(20241213);
    }
    void TearDown() override
    {
        // The loop is stopped before the payload count is read, so no message is still being
        // handled. A count above zero means that a payload taken from the pools was not given
        // back.
        loop.Stop();
        g_GlobalConfig.SetGeneralInfoHolder(nullptr);
        g_GlobalConfig.SetSelfDefBlockHolder(nullptr);
        EXPECT_EQ(EPIFPayloadsInUse(), 0u);
    }

    template <typename T>
    void keep(std::initializer_list<int> codes)
    {
        for (int code : codes)
            loop.KeepPayload<T>(code);
    }

    // Runs one request of client 3 through Decode, with the segment lock
    // taken for it as a client takes it before sending, and returns what it
    // posted. The decoder gives the lock back.
    std::vector<RecordedMessage> Request(uint64_t type, uint64_t value, const EPIFTest::BodyFn& body)
    {
        // Drops what earlier requests left, so the returned list holds the messages of this
        // request alone.
        loop.Clear();
        EPIFTest::WriteBody(*s_master, body);
        DecodeLocked(type, value);
        return Settle();
    }
    // Runs Decode with the lock held by the client. The area must already hold the body, because
    // nothing is written here.
    void DecodeLocked(uint64_t type, uint64_t value)
    {
        DVAI_InterMessage_t message;
        message.type = type;
        message.value = value;
        ASSERT_TRUE(s_clients[2]->TakeSegmentLock());
        decoder.Decode(message, CLIENT);
        // The lock must be free after every request, also after one that has no body, is refused
        // or does not decode. Otherwise the next TakeSegmentLock of the suite would find it taken.
        EXPECT_EQ(LockHolder(), 0u) << "the decoder keeps the lock after " << InterMessageName(type);
    }
    // Reads the holder under the master's mutex; 0 means the segment lock is free.
    static uint32_t LockHolder()
    {
        RelaySharedBlock* block = s_master->Lock();
        const uint32_t holder = SegmentLock::Holder(block->lock);
        s_master->Unlock();
        return holder;
    }
    // Waits until the loop has received everything posted so far, then returns it without the
    // sentinels. It does not clear the loop, so messages from before the call are included unless
    // the caller cleared them.
    std::vector<RecordedMessage> Settle()
    {
        // The count is taken before posting, because sentinels of earlier calls may still be
        // recorded. Waiting for a fixed count of 1 could then return too early.
        const std::size_t before = loop.Count(SENTINEL);
        loop.PostMessage(SENTINEL, 0, nullptr);
        EXPECT_TRUE(loop.WaitCount(SENTINEL, before + 1, 20000));
        std::vector<RecordedMessage> posted;
        for (const RecordedMessage& m : loop.Messages())
            if (m.code != SENTINEL)
                posted.push_back(m);
        return posted;
    }

    static DVRelay_Master* s_master;
    static std::unique_ptr<DVRelay_Client> s_clients[3];
    // The order of these members matters: the decoder takes a reference to the loop, and both
    // holders take their paths from dir. Each is built after what it needs and destroyed before
    // it.
    RecordingLoop loop;
    DVRelay_EPIFDecoder decoder{s_master, loop};
    TestSupport::TempDir dir;
    DVGeneralInfoHolder stocks{CodePage::UTF8ToWide(dir.path())};
    DVSelfDefBlockHolder blocks{CodePage::UTF8ToWide(dir.file("blocks.xml"))};
};

DVRelay_Master* EPIFDecoder::s_master = nullptr;
std::unique_ptr<DVRelay_Client> EPIFDecoder::s_clients[3];

// The body functions capture by value, since they are stored in the table and called later, some
// of them many times.
EPIFTest::BodyFn Id(const SecurityID_t& id)
{
    return [id](EPIFOArchive& out) { SaveObject(out, id); };
}
// Writes the security, the period as 32 bits, then refresh and option as one byte each. The
// sequence of the writes is the format, so it cannot be rearranged.
EPIFTest::BodyFn KBody(int period, char refresh, char option)
{
    return [=](EPIFOArchive& out) {
        SaveObject(out, KNOWN_STOCK);
        out.I32(period);
        out.U8(static_cast<uint8_t>(refresh));
        out.U8(static_cast<uint8_t>(option));
    };
}
// Narrow texts, as the logins and instrument requests use them; Wides below writes the wide form.
// The two are not interchangeable in a body.
EPIFTest::BodyFn Texts(std::vector<std::string> texts)
{
    return [texts](EPIFOArchive& out) {
        for (const auto& t : texts)
            out.Text(t);
    };
}
EPIFTest::BodyFn Wides(std::vector<std::wstring> texts)
{
    return [texts](EPIFOArchive& out) {
        for (const auto& t : texts)
            out.WideText(t);
    };
}
EPIFTest::BodyFn IdList(Ids ids)
{
    return [ids](EPIFOArchive& out) { SaveList(out, ids); };
}

// Takes the series number the main loop gets, not the period in minutes the client sends. The
// table expects 0 to become 0, 1 to become 1, 5 to become 2 and 60 to become 3, while 15 falls
// back to 1.
KDataRequest KReq(int32_t series, char refresh, char option)
{
    KDataRequest r;
    r.security = KNOWN_STOCK;
    r.series = series;
    r.refresh = refresh;
    r.option = option;
    return r;
}

// Trading requests carry the handle 0x9abcdef1 in the value.
constexpr uint64_t HANDLE = 0x12345678'9abcdef1ULL;
// The lower half of HANDLE as a signed number, -1698898191. The upper half, 0x12345678, must not
// show up in any request.
constexpr int32_t HANDLE_LOW = static_cast<int32_t>(0x9abcdef1u);

// Builds the rows from one set of expected requests. Several rows share an expected object where
// two codes must give the same payload, as with buy and sell.
std::vector<Row> RequestTable()
{
    const int c = static_cast<int>(CLIENT);
    // Used by the row with refresh and the one without: the flag does not travel in the payload
    // but in the message's value.
    TSPDataRequest tsp;
    tsp.security = KNOWN_STOCK;
    tsp.day = 20241212;
    STraderOrderRequest order;
    order.handle = HANDLE_LOW;
    order.security = KNOWN_STOCK;
    order.price = 10.5f;
    order.amount = 300;
    STraderWithdrawRequest withdraw;
    withdraw.handle = HANDLE_LOW;
    withdraw.security = KNOWN_STOCK;
    withdraw.order = "A123";
    // Not part of the body, which has only the security and the order text. The decoder must take
    // it from the global trade date that SetUp sets.
    withdraw.tradeDate = 20241213;
    STraderLoginRequest slogin;
    slogin.value = HANDLE_LOW;
    slogin.texts[0] = "acct";
    slogin.texts[1] = "pass";
    slogin.texts[2] = "host";
    slogin.texts[3] = "x";
    FTraderLoginRequest flogin;
    flogin.value = HANDLE_LOW;
    for (int i = 0; i < 5; ++i)
        flogin.texts[i] = "t" + std::to_string(i);
    FTraderOrderInsertRequest insert;
    insert.handle = HANDLE_LOW;
    insert.instrument = "IF2412";
    insert.direction = '0';
    insert.offsetFlag = '1';
    insert.hedgeFlag = '3';
    insert.price = 3512.4;
    insert.volume = 2;
    FTraderMaxVolumeRequest maxVolume;
    maxVolume.handle = HANDLE_LOW;
    maxVolume.instrument = "IF2412";
    maxVolume.direction = '1';
    maxVolume.offsetFlag = '0';
    maxVolume.hedgeFlag = '1';
    FTraderInstrumentRequest margin{HANDLE_LOW, "IF2412", '1'};
    // The hedge flag is 0 because the bodies of these two requests end after the instrument,
    // unlike the margin rate's.
    FTraderInstrumentRequest plainInstrument{HANDLE_LOW, "IF2412", 0};
    FTraderSettlementRequest settlement{HANDLE_LOW, "20241213"};
    // Shared by the buy and sell rows: the same bytes must reach two different message codes.
    auto orderBody = [](EPIFOArchive& out) {
        SaveObject(out, KNOWN_STOCK);
        out.F32(10.5f);
        out.I32(300);
    };
    // The data word must be the lower 32 bits without sign extension. Extended to 64 bits the
    // handle would read 0xffffffff9abcdef1 and the check would fail.
    auto handleNumber = Number(0x9abcdef1u);

    return {
        {"name", MES_EPIF_GET_NAME, 0, Id(KNOWN_STOCK), {{AIMLOOP_EPIF_GET_NAME, c, Is(KNOWN_STOCK)}}},
        {"rtdata", MES_EPIF_GET_RTDATA, 0, Id(OTHER_STOCK), {{AIMLOOP_EPIF_GET_RTDATA, c, Is(OTHER_STOCK)}}},
        {"rtdata multi keeps order",
         MES_EPIF_GET_RTDATA_MULTI,
         0,
         [](EPIFOArchive& out) { SaveVector(out, std::vector<SecurityID_t>{OTHER_STOCK, FUTURE, KNOWN_STOCK}); },
         {{AIMLOOP_EPIF_GET_RTDATA_MULTI, c, Is(Ids{OTHER_STOCK, FUTURE, KNOWN_STOCK})}}},
        {"kdata day", MES_EPIF_GET_KDATA, 0, KBody(0, 1, 2), {{AIMLOOP_EPIF_GET_KDATA, c, Is(KReq(0, 1, 2))}}},
        {"kdata 1 min", MES_EPIF_GET_KDATA, 0, KBody(1, 0, 0), {{AIMLOOP_EPIF_GET_KDATA, c, Is(KReq(1, 0, 0))}}},
        {"kdata 5 min", MES_EPIF_GET_KDATA, 0, KBody(5, 0, 0), {{AIMLOOP_EPIF_GET_KDATA, c, Is(KReq(2, 0, 0))}}},
        {"kdata 60 min", MES_EPIF_GET_KDATA, 0, KBody(60, 0, 0), {{AIMLOOP_EPIF_GET_KDATA, c, Is(KReq(3, 0, 0))}}},
        {"kdata period 15 is one-minute",
         MES_EPIF_GET_KDATA,
         0,
         KBody(15, 0, 1),
         {{AIMLOOP_EPIF_GET_KDATA, c, Is(KReq(1, 0, 1))}}},
        {"tspdata refresh",
         MES_EPIF_GET_TSPDATA,
         0,
         [](EPIFOArchive& out) {
             SaveObject(out, KNOWN_STOCK);
             out.I32(20241212);
             // A set flag adds 65536 to the client's id in the value: 65536 + 3 = 65539.
             out.U8(1);
         },
         {{AIMLOOP_EPIF_GET_TSPDATA, 65539, Is(tsp)}}},
        {"tspdata no refresh",
         MES_EPIF_GET_TSPDATA,
         0,
         [](EPIFOArchive& out) {
             SaveObject(out, KNOWN_STOCK);
             out.I32(20241212);
             // With the flag at 0 the value is the plain client id, 3, and the payload is the same
             // as with refresh.
             out.U8(0);
         },
         {{AIMLOOP_EPIF_GET_TSPDATA, 3, Is(tsp)}}},
        {"tdpdata refresh",
         MES_EPIF_GET_TDPDATA,
         0,
         [](EPIFOArchive& out) {
             SaveObject(out, KNOWN_STOCK);
             // A flag of 7 gives the same 65539 as a flag of 1 does above, so what counts is that
             // it is not zero.
             out.U8(7);
         },
         {{AIMLOOP_EPIF_GET_TDPDATA, 65539, Is(KNOWN_STOCK)}}},
        {"gbbq", MES_EPIF_GET_GBBQDATA, 0, Id(KNOWN_STOCK), {{AIMLOOP_EPIF_GET_GBBQDATA, c, Is(KNOWN_STOCK)}}},
        {"dbf", MES_EPIF_GET_DBF, 0, Id(KNOWN_STOCK), {{AIMLOOP_EPIF_GET_DBF, c, Is(KNOWN_STOCK)}}},
        {"selfdb",
         MES_EPIF_GET_SELFDB,
         0,
         [](EPIFOArchive& out) {
             // The server goes first in the body but stands last in the request, and it is narrow
             // text while the other two are wide.
             out.Text("127.0.0.1");
             out.WideText(L"账簿");
             out.WideText(L"表一");
         },
         {{AIMLOOP_EPIF_GET_SELFDB, c, Is(ClientDBRequest{L"账簿", L"表一", "127.0.0.1"})}}},
        {"guipage", MES_EPIF_GET_GUIPAGE, 0, nullptr, {{AIMLOOP_EPIF_GET_GUIPAGE, c, Number(0)}}},
        {"set guipage known", MES_EPIF_SET_GUIPAGE, 4, Id(KNOWN_STOCK), {{DVGUIMLOOP_SET_SHOWPAGE, 4, Is(KNOWN_STOCK)}}},
        {"set guipage unknown", MES_EPIF_SET_GUIPAGE, 4, Id(OTHER_STOCK), {}},
        {"set histsp known",
         MES_EPIF_SET_HISTSPPAGE,
         20241210,
         Id(KNOWN_STOCK),
         {{DVGUIMLOOP_SET_HISTSP, 20241210, Is(KNOWN_STOCK)}}},
        {"set histsp unknown", MES_EPIF_SET_HISTSPPAGE, 20241210, Id(FUTURE), {}},
        {"notice", MES_EPIF_SET_NOTICE, 0, Wides({L"公告"}), {{DVGUIMLOOP_NOTICE, 0, Is(std::wstring(L"公告"))}}},
        {"idkb packs x, y and kind",
         MES_EPIF_GET_IDKB,
         0,
         [](EPIFOArchive& out) {
             // The first number is moved up 15 bits and the second added: 40000 * 32768 + 5 =
             // 1310720005. The third number, 1, leaves the result as it is.
             out.I32(40000);
             out.I32(5);
             out.I32(1);
         },
         {{AIMLOOP_EPIF_GET_IDKB, c, Number(1310720005u)}}},
        {"gconf", MES_EPIF_GET_GCONF, 0, nullptr, {{AIMLOOP_EPIF_GET_GCONF, c, Number(0)}}},
        {"add rtnotify splits 2/1/3",
         MES_EPIF_ADD_RTNOTIFY,
         0,
         IdList({OTHER_STOCK, FUTURE, KNOWN_STOCK}),
         {{RTMONITOR_ADD_SECURITYMONITOR, 0, Is(Ids{OTHER_STOCK, KNOWN_STOCK})},
          {FUR_RTMONITOR_ADD_SECURITYMONITOR, 0, Is(Ids{FUTURE})},
          {AIMLOOP_EPIF_ADD_MONITOR, c, Is(Ids{OTHER_STOCK, FUTURE, KNOWN_STOCK})}}},
        {"add rtnotify stocks only",
         MES_EPIF_ADD_RTNOTIFY,
         0,
         IdList({OTHER_STOCK, KNOWN_STOCK}),
         {{RTMONITOR_ADD_SECURITYMONITOR, 0, Is(Ids{OTHER_STOCK, KNOWN_STOCK})},
          {AIMLOOP_EPIF_ADD_MONITOR, c, Is(Ids{OTHER_STOCK, KNOWN_STOCK})}}},
        {"del rtnotify futures only",
         MES_EPIF_DEL_RTNOTIFY,
         0,
         IdList({FUTURE}),
         {{FUR_RTMONITOR_DEL_SECURITYMONITOR, 0, Is(Ids{FUTURE})}, {AIMLOOP_EPIF_DEL_MONITOR, c, Is(Ids{FUTURE})}}},
        {"append log",
         MES_EPIF_APPEND_LOG,
         0,
         Wides({L"策略", L"买入"}),
         {{DVGUIMLOOP_GUILOG, 0, Is(AppendLogRequest{L"策略", L"买入"})}}},
        {"codelist block",
         MES_EPIF_GET_CODELIST_BLOCK,
         0,
         [](EPIFOArchive& out) {
             out.I32(2);
             out.WideText(L"自选股");
         },
         {{AIMLOOP_EPIF_GET_CODELIST_BLOCK, c, Is(CodeListBlockRequest{2, L"自选股"})}}},
        {"codelist by code",
         MES_EPIF_GET_CODELIST_CODE,
         0,
         [](EPIFOArchive& out) {
             // Searches by code and by name end in the same message. The key tells them apart: 0
             // here, 1 in the next row.
             out.I32(2);
             out.WideText(L"^600");
         },
         {{AIMLOOP_EPIF_GET_CODELIST_REGEX, c, Is(CodeListRegexRequest{0, 2, L"^600"})}}},
        {"codelist by name",
         MES_EPIF_GET_CODELIST_NAME,
         0,
         [](EPIFOArchive& out) {
             out.I32(1);
             out.WideText(L"银行");
         },
         {{AIMLOOP_EPIF_GET_CODELIST_REGEX, c, Is(CodeListRegexRequest{1, 1, L"银行"})}}},
        {"advice",
         MES_EPIF_SEND_ADVICE,
         0,
         Wides({L"", L"题", L"文"}),
         {{DVGUIMLOOP_SEND_ADVICE, 0, Is(AdviceRequest{L"", L"题", L"文"})}}},
        {"bondinfo", MES_EPIF_GET_BONDINFO, 0, Id(KNOWN_STOCK), {{AIMLOOP_EPIF_GET_BONDINFO, c, Is(KNOWN_STOCK)}}},
        {"furstime", MES_EPIF_GET_FURSTIME, 0, nullptr, {{AIMLOOP_EPIF_GET_FURSTIME, c, Number(0)}}},
        {"play sound", MES_EPIF_PLAY_SOUND, 0, Wides({L"ding.wav"}),
         {{DVGUIMLOOP_PLAY_SOUND, 0, Is(std::wstring(L"ding.wav"))}}},
        {"play sound with a folder", MES_EPIF_PLAY_SOUND, 0, Wides({L"../x.wav"}), {}},
        {"play sound absolute", MES_EPIF_PLAY_SOUND, 0, Wides({L"/etc/passwd"}), {}},
        {"play sound backslash", MES_EPIF_PLAY_SOUND, 0, Wides({L"a\\b.wav"}), {}},
        {"play sound empty", MES_EPIF_PLAY_SOUND, 0, Wides({L""}), {}},
        {"ths login", MES_EPIF_THS_LOGIN, HANDLE, Texts({"acct", "pass", "host", "x"}),
         {{AIMLOOP_EPIF_THS_LOGIN, c, Is(slogin)}}},
        {"ths logout", MES_EPIF_THS_LOGOUT, HANDLE, nullptr, {{AIMLOOP_EPIF_THS_LOGOUT, c, handleNumber}}},
        {"ths zjgp", MES_EPIF_THS_GET_ZJGP, HANDLE, nullptr, {{AIMLOOP_EPIF_THS_GET_ZJGP, c, handleNumber}}},
        {"ths drwt", MES_EPIF_THS_GET_DRWT, HANDLE, nullptr, {{AIMLOOP_EPIF_THS_GET_DRWT, c, handleNumber}}},
        {"ths cj",
         MES_EPIF_THS_GET_CJ,
         HANDLE,
         [](EPIFOArchive& out) {
             // First date, then last date. They have the same width, so swapping them would still
             // decode and only the comparison would show it.
             out.I32(20241201);
             out.I32(20241213);
         },
         {{AIMLOOP_EPIF_THS_GET_CJ, c, Is(STraderDateRangeRequest{HANDLE_LOW, 20241201, 20241213})}}},
        {"ths jgd",
         MES_EPIF_THS_GET_JGD,
         HANDLE,
         [](EPIFOArchive& out) {
             // Zero dates must arrive as zeros; the decoder does not put other dates in their
             // place.
             out.I32(0);
             out.I32(0);
         },
         {{AIMLOOP_EPIF_THS_GET_JGD, c, Is(STraderDateRangeRequest{HANDLE_LOW, 0, 0})}}},
        {"ths sell crosses to 3635", MES_EPIF_THS_SELL, HANDLE, orderBody, {{AIMLOOP_EPIF_THS_SELL, c, Is(order)}}},
        {"ths buy crosses to 3634", MES_EPIF_THS_BUY, HANDLE, orderBody, {{AIMLOOP_EPIF_THS_BUY, c, Is(order)}}},
        {"ths withdraw takes the trade date",
         MES_EPIF_THS_WITHDRAW,
         HANDLE,
         [](EPIFOArchive& out) {
             SaveObject(out, KNOWN_STOCK);
             out.Text("A123");
         },
         {{AIMLOOP_EPIF_THS_WITHDRAW, c, Is(withdraw)}}},
        {"thost login", MES_EPIF_THOST_LOGIN, HANDLE, Texts({"t0", "t1", "t2", "t3", "t4"}),
         {{AIMLOOP_EPIF_THOST_LOGIN, c, Is(flogin)}}},
        {"thost logout", MES_EPIF_THOST_LOGOUT, HANDLE, nullptr, {{AIMLOOP_EPIF_THOST_LOGOUT, c, handleNumber}}},
        {"thost order insert",
         MES_EPIF_THOST_ORDERINSERT,
         HANDLE,
         [](EPIFOArchive& out) {
             // The instrument comes first, then direction, offset flag and hedge flag as single
             // characters, then the price as a double and the volume. The three flags differ, so a
             // mix-up among them is caught.
             out.Text("IF2412");
             out.U8('0');
             out.U8('1');
             out.U8('3');
             out.F64(3512.4);
             out.I32(2);
         },
         {{AIMLOOP_EPIF_THOST_ORDER_INSERT, c, Is(insert)}}},
        {"thost order action",
         MES_EPIF_THOST_ORDERACTION,
         HANDLE,
         [](EPIFOArchive& out) { out.I32(77); },
         {{AIMLOOP_EPIF_THOST_ORDER_ACTION, c, Is(FTraderOrderActionRequest{HANDLE_LOW, 77})}}},
        {"thost max volume",
         MES_EPIF_THOST_QRY_MAXORDERVOLUME,
         HANDLE,
         [](EPIFOArchive& out) {
             // The same beginning as an order insert, but the body ends after the three flags.
             // Direction and hedge flag are both '1', and only the offset flag differs.
             out.Text("IF2412");
             out.U8('1');
             out.U8('0');
             out.U8('1');
         },
         {{AIMLOOP_EPIF_THOST_QRY_MAXORDERVOLUME, c, Is(maxVolume)}}},
        {"thost orders", MES_EPIF_THOST_QRY_ORDER, HANDLE, nullptr, {{AIMLOOP_EPIF_THOST_QRY_ORDER, c, handleNumber}}},
        {"thost trades", MES_EPIF_THOST_QRY_TRADE, HANDLE, nullptr, {{AIMLOOP_EPIF_THOST_QRY_TRADE, c, handleNumber}}},
        {"thost positions", MES_EPIF_THOST_QRY_INVESTORPOSITION, HANDLE, nullptr,
         {{AIMLOOP_EPIF_THOST_QRY_INVESTORPOSITION, c, handleNumber}}},
        {"thost account", MES_EPIF_THOST_QRY_TRADINGACCOUNT, HANDLE, nullptr,
         {{AIMLOOP_EPIF_THOST_QRY_TRADINGACCOUNT, c, handleNumber}}},
        {"thost investor", MES_EPIF_THOST_QRY_INVESTOR, HANDLE, nullptr,
         {{AIMLOOP_EPIF_THOST_QRY_INVESTOR, c, handleNumber}}},
        {"thost margin rate reads the hedge flag",
         MES_EPIF_THOST_QRY_INSTRUMENTMARGINRATE,
         HANDLE,
         [](EPIFOArchive& out) {
             out.Text("IF2412");
             // One byte more than the commission rate's body, which stops after the instrument.
             out.U8('1');
         },
         {{AIMLOOP_EPIF_THOST_QRY_INSTRUMENTMARGINRATE, c, Is(margin)}}},
        {"thost commission rate has none",
         MES_EPIF_THOST_QRY_INSTRUMENTCOMMISSIONRATE,
         HANDLE,
         Texts({"IF2412"}),
         {{AIMLOOP_EPIF_THOST_QRY_INSTRUMENTCOMMISSIONRATE, c, Is(plainInstrument)}}},
        {"thost instrument", MES_EPIF_THOST_QRY_INSTRUMENT, HANDLE, Texts({"IF2412"}),
         {{AIMLOOP_EPIF_THOST_QRY_INSTRUMENT, c, Is(plainInstrument)}}},
        {"thost settlement", MES_EPIF_THOST_QRY_SETTLEMENTINFO, HANDLE, Texts({"20241213"}),
         {{AIMLOOP_EPIF_THOST_QRY_SETTLEMENTINFO, c, Is(settlement)}}},
        {"thost position detail", MES_EPIF_THOST_QRY_INVESTORPOSITIONDETAIL, HANDLE, nullptr,
         {{AIMLOOP_EPIF_THOST_QRY_INVESTORPOSITIONDETAIL, c, handleNumber}}},
        {"thost notice", MES_EPIF_THOST_QRY_NOTICE, HANDLE, nullptr, {{AIMLOOP_EPIF_THOST_QRY_NOTICE, c, handleNumber}}},
        {"unassigned 516", 516, 0, Id(KNOWN_STOCK), {}},
        {"a reply code", MES_EPIF_NAME, 0, Id(KNOWN_STOCK), {}},
    };
}

// Runs the whole table through one decoder and one loop, one request after the other, so a request
// that left the lock or a message behind would also disturb the rows after it.
TEST_F(EPIFDecoder, EachRequestPostsItsMessagesWithTheBodysData)
{
    for (const Row& row : RequestTable()) {
        SCOPED_TRACE(row.name);
        const std::vector<RecordedMessage> posted = Request(row.type, row.value, row.body);
        // The counts must agree before the loop below indexes both lists. A mismatch ends the test
        // at this row, and the rows after it do not run.
        ASSERT_EQ(posted.size(), row.posts.size());
        for (std::size_t i = 0; i < posted.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(posted[i].code, row.posts[i].code) << MessageName(posted[i].code);
            EXPECT_EQ(posted[i].value, row.posts[i].value);
            // The messages must be posted, not sent with a wait for the loop's answer.
            EXPECT_FALSE(posted[i].sync);
            if (row.posts[i].check)
                row.posts[i].check(posted[i]);
        }
    }
}

// Calls the handler directly with an id that no client here has, as the change is only passed on.
// The value is the client, and the data word is 1 for available and 0 for gone, in the order of
// the calls.
TEST_F(EPIFDecoder, AvailabilityChangesCarryTheFlagInTheDataWord)
{
    decoder.OnAvailableChange(7, true);
    decoder.OnAvailableChange(7, false);
    const std::vector<RecordedMessage> posted = Settle();
    ASSERT_EQ(posted.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(posted[i].code, AIMLOOP_AIAVAILABLE_CHANGE);
        EXPECT_EQ(posted[i].value, 7);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(posted[i].address), i == 0 ? 1u : 0u);
    }
}

TEST_F(EPIFDecoder, BlockEditsChangeTheFileAndTellTheGUI)
{
    // The same path the blocks holder was built with, so the test can see from outside whether an
    // edit reached the disk.
    const std::string file = dir.file("blocks.xml");
    // An empty list touches nothing, not even the file.
    EXPECT_TRUE(Request(MES_EPIF_ADD_TO_BLOCK, 0, [](EPIFOArchive& out) {
                    out.WideText(L"我的");
                    SaveList(out, {});
                }).empty());
    EXPECT_FALSE(std::filesystem::exists(file));

    // The decoder makes the edit itself, through the holder in the global configuration. The
    // recording loop changes nothing, so a block that contains the stock afterwards is the
    // decoder's work.
    std::vector<RecordedMessage> posted = Request(MES_EPIF_ADD_TO_BLOCK, 0, [](EPIFOArchive& out) {
        out.WideText(L"我的");
        SaveList(out, {KNOWN_STOCK, OTHER_STOCK});
    });
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].code, DVGUIMLOOP_UPDATE_SEDFBLOCK);
    // The message tells the two edits apart by its value, 1 after this addition and 0 after the
    // removal below. The payload names the block.
    EXPECT_EQ(posted[0].value, 1);
    EXPECT_EQ(PayloadOf<std::wstring>(posted[0]), L"我的");
    EXPECT_TRUE(blocks.Contains(DVSelfDefBlockHolder::STOCK_LIST, L"我的", OTHER_STOCK));
    EXPECT_TRUE(std::filesystem::exists(file));

    posted = Request(MES_EPIF_DEL_FROM_BLOCK, 0, [](EPIFOArchive& out) {
        out.WideText(L"我的");
        SaveList(out, {OTHER_STOCK});
    });
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].value, 0);
    EXPECT_FALSE(blocks.Contains(DVSelfDefBlockHolder::STOCK_LIST, L"我的", OTHER_STOCK));
    // Removing one security must leave the rest of the block in place.
    EXPECT_TRUE(blocks.Contains(DVSelfDefBlockHolder::STOCK_LIST, L"我的", KNOWN_STOCK));
}

TEST_F(EPIFDecoder, LoginBodiesAreWipedAndNeverLogged)
{
    // Capturing starts before the request, so that each line written while it is decoded is seen.
    TestSupport::LogCapture log;
    Request(MES_EPIF_THOST_LOGIN, 0, Texts({"front", "secret-pass", "broker", "investor", "x"}));
    // The area is read under the master's mutex. The 4096 bytes scanned go well past the end of
    // this short login.
    RelaySharedBlock* block = s_master->Lock();
    const uint8_t* area = block->Area();
    bool clear = true;
    for (std::size_t i = 0; i < 4096; ++i)
        clear = clear && area[i] == 0;
    s_master->Unlock();
    EXPECT_TRUE(clear);
    for (const auto& line : log.Lines())
        EXPECT_EQ(line.text.find("secret-pass"), std::string::npos) << line.text;
}

// A client that ended with its request still waiting has its lock freed, and
// another may have written its own body since: a body is read only while the
// lock is held for the requester. Otherwise the request is dropped with a
// warning, the area is left as it is (a login is not wiped) and another's
// lock is not given back. Requests without body read nothing and go on.
TEST_F(EPIFDecoder, ABodyIsReadOnlyWhileTheLockIsHeldForItsClient)
{
    // Copies the start of the area under the mutex and searches the copy after unlocking. The
    // length is given, so the NUL bytes inside a body do not end the search.
    const auto areaHolds = [](const std::string& text) {
        RelaySharedBlock* block = s_master->Lock();
        const std::string area(reinterpret_cast<const char*>(block->Area()), 4096);
        s_master->Unlock();
        return area.find(text) != std::string::npos;
    };
    // Unlike Request, this takes no segment lock and writes no body. Each case below sets up the
    // area and the lock's holder itself before it calls this.
    const auto decode = [&](uint64_t type, unsigned id) {
        loop.Clear();
        DVAI_InterMessage_t message;
        message.type = type;
        message.value = HANDLE;
        decoder.Decode(message, id);
        return Settle();
    };
    const auto warned = [](const TestSupport::LogCapture& log, unsigned id) {
        return log.Contains(::Logger::LOG_WARNNING, "from client " + std::to_string(id) + " dropped");
    };

    {
        SCOPED_TRACE("the lock free: freed after its holder ended");
        TestSupport::LogCapture log;
        // The body is a good one, so if nothing is posted it can only be because of the lock.
        EPIFTest::WriteBody(*s_master, Id(KNOWN_STOCK));
        ASSERT_EQ(LockHolder(), 0u);
        EXPECT_TRUE(decode(MES_EPIF_GET_NAME, CLIENT).empty());
        EXPECT_TRUE(warned(log, CLIENT));
        // A dropped request must not be reported as a body that failed to decode, because the body
        // was not read.
        EXPECT_TRUE(log.Starting("Error here!").empty());
    }
    {
        SCOPED_TRACE("the lock held for another process, with its login in the area");
        TestSupport::LogCapture log;
        EPIFTest::WriteBody(*s_master, Texts({"front", "their-pass", "broker", "investor", "x"}));
        // A live process that is no client: the master never frees its lock.
        const uint32_t other = static_cast<uint32_t>(getppid());
        RelaySharedBlock* block = s_master->Lock();
        // The lock is taken in the name of the parent process: the holder is just a process id in
        // the shared block, so the test can write another's.
        ASSERT_TRUE(SegmentLock::Take(block->lock, other, 1, 0));
        s_master->Unlock();
        EXPECT_TRUE(decode(MES_EPIF_THOST_LOGIN, CLIENT).empty());
        EXPECT_TRUE(warned(log, CLIENT));
        EXPECT_TRUE(areaHolds("their-pass")) << "another client's login was wiped";
        EXPECT_EQ(LockHolder(), other) << "another client's lock was given back";
        for (const auto& line : log.Lines())
            EXPECT_EQ(line.text.find("their-pass"), std::string::npos) << line.text;
        // Given back in the same name it was taken with. The block is shared by the whole suite,
        // and since the parent process is alive nothing else would free the lock for the tests
        // that follow.
        block = s_master->Lock();
        EXPECT_TRUE(SegmentLock::Release(block->lock, other));
        s_master->Unlock();
    }
    {
        SCOPED_TRACE("a body on the public queue, for which no lock is ever held");
        TestSupport::LogCapture log;
        // Client id 0 stands for the public queue. Again the body is good and the lock is free.
        EPIFTest::WriteBody(*s_master, Id(KNOWN_STOCK));
        EXPECT_TRUE(decode(MES_EPIF_GET_RTDATA, 0).empty());
        EXPECT_TRUE(warned(log, 0));
    }
    {
        SCOPED_TRACE("no body to read: posted as always");
        // The lock is free here as in the first case, but a logout needs only the handle in its
        // value, so the check for the lock must not stop it.
        const std::vector<RecordedMessage> posted = decode(MES_EPIF_THOST_LOGOUT, CLIENT);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].code, AIMLOOP_EPIF_THOST_LOGOUT);
        EXPECT_EQ(posted[0].value, static_cast<int>(CLIENT));
    }
    // And with the lock held for the client, the same body is read.
    EPIFTest::WriteBody(*s_master, Id(KNOWN_STOCK));
    const std::vector<RecordedMessage> posted = Request(MES_EPIF_GET_NAME, 0, Id(KNOWN_STOCK));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(PayloadOf<SecurityID_t>(posted[0]), KNOWN_STOCK);
}

// Every request code, with its good body cut short at every length and with
// random bytes: nothing posted for a body that does not decode, "Error here!"
// at level 3, no payload kept, both locks free.
TEST_F(EPIFDecoder, DamagedBodiesPostNothingAndKeepNothing)
{
    // A fixed seed gives the same sequence in every run, so a failing round can be repeated.
    // Adding or moving a table row changes the bytes that the later rows get.
    std::mt19937 random(20241213);
    const std::vector<Row> table = RequestTable();
    // A client takes the segment lock before each request; the decoder gives it back.
    for (const Row& row : table) {
        if (!row.body)
            continue;
        SCOPED_TRACE(row.name);
        // Encodes the body into a large buffer and then shrinks it to the archive's size, so that
        // the cuts below hit real bytes and not unused space.
        std::vector<uint8_t> good(4096, 0);
        {
            EPIFOArchive out(good.data(), good.size());
            row.body(out);
            good.resize(out.Size());
        }
        // Covers each shorter length, starting with nothing at all; the full length is left to the
        // table test. For a body of 20 bytes, cut 5 keeps 5 good bytes and fills up to 28 with
        // 0xFF.
        for (std::size_t cut = 0; cut < good.size(); ++cut) {
            TestSupport::LogCapture log;
            std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
            // What follows the cut is what a longer body could have left: all ones.
            bytes.resize(good.size() + 8, 0xFF);
            loop.Clear();
            EPIFTest::WriteRaw(*s_master, bytes.data(), bytes.size());
            // Also checks after each damaged body that the segment lock was given back.
            DecodeLocked(row.type, row.value);
            const std::vector<RecordedMessage> posted = Settle();
            const auto errors = log.Starting("Error here!");
            // A cut inside the header never decodes; past it, the ones that
            // follow may still read as a (different) body, which is then
            // handled as one. A failure posts nothing.
            if (cut < EPIFArchiveFormat::HEADER_BYTES) {
                EXPECT_EQ(errors.size(), 1u) << "cut " << cut;
            }
            // One failed request may log one error at most. No error at all is allowed here,
            // because the bytes after the cut can happen to form a readable body.
            EXPECT_LE(errors.size(), 1u) << "cut " << cut;
            if (!errors.empty()) {
                EXPECT_EQ(errors[0].level, 3u);
                EXPECT_TRUE(posted.empty()) << "cut " << cut;
            }
        }
        // Overwrites one to four bytes at random places. A place may be hit twice or get its old
        // value again, so the body can still be good. For that reason nothing is asserted about
        // the messages, only about the lock and the payloads.
        for (int round = 0; round < 200; ++round) {
            std::vector<uint8_t> bytes = good;
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int f = 0; f < flips; ++f)
                bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
            EPIFTest::WriteRaw(*s_master, bytes.data(), bytes.size());
            DecodeLocked(row.type, row.value);
        }
        // Waits for the loop to work through all the rounds first: messages still queued would
        // hold their payloads and make the count below wrong.
        Settle();
        EXPECT_EQ(EPIFPayloadsInUse(), 0u);
    }
    // The per-request check covers the segment lock; this one makes sure that no failure path left
    // the master's own mutex locked.
    EXPECT_TRUE(EPIFTest::MasterMutexFree(*s_master));
}

} // namespace EPIFDecoderTest

} // namespace EPIFDecoder_test
