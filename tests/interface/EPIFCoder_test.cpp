// The reply coder against clients of a running master: the bodies each
// sender shape writes, trading failures, pushes, and replies that cannot go.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "DVRelay_Client.h"
#include "DVRelay_EPIFCoder.h"
#include "EPIFTestSupport.h"
#include "InterMessageCodes.h"
#include "TestSupport.h"

namespace EPIFCoder_test {

namespace EPIFCoderTest {

// The name is given without folder or extension. An empty result would match the start of every
// body, so the first test asserts that it is not empty before it compares.
std::string Golden(const std::string& name)
{
    return TestSupport::ReadFile(TestSupport::FixturePath("exportif/bodies/" + name + ".bin"));
}

// Each field shifts with j, so two bars differ everywhere but in year and month: Day(1) has date
// 20100316, open 11 and close 11.5. The golden file for bars holds these numbers as bytes, so
// changing one here means a new fixture.
DayData_t Day(int j)
{
    DayData_t r;
    r.date = 20100315 + j;
    r.open = 10 + j;
    r.high = 11 + j;
    r.low = 9 + j;
    r.close = 10.5 + j;
    r.volume = 1e6 + j;
    r.amount = 2.5e7 + j;
    r.refPrice = 10.1 + j;
    r.tradeDate = 20100315 + j;
    r.year = 2010;
    r.month = 3;
    r.day = 15 + j;
    return r;
}

// The bytes step by 7 from the seed and wrap at 256: with seed 3 they run 3, 10, 17, reach 255 at
// k = 36 and go on with 6. A shifted or swapped record therefore shows in the comparison. The
// texts inside are not terminated strings, so treat the result as raw bytes only.
CThostFtdcOrderField Order(int seed)
{
    CThostFtdcOrderField r;
    // Writing through the byte pointer covers padding as well, so no byte of the record is left
    // undefined when it is compared with the golden file.
    for (std::size_t k = 0; k < sizeof(r); ++k)
        reinterpret_cast<unsigned char*>(&r)[k] = static_cast<unsigned char>((k * 7 + seed) & 0xFF);
    return r;
}

// One client of the master, in this process.
struct Client
{
    DVRelay_Client relay;
    // Set by a test that has unregistered this client itself, so that the destructor does not
    // unregister it a second time.
    bool left = false;
    // A client of this process never ends in the master's eyes: leave.
    ~Client()
    {
        // The master answers an Unregister with a confirmation. Waiting up to 2 seconds for it
        // lets the master finish with this client before the relay is destroyed; the result is not
        // needed.
        if (!left && relay.Registered() && relay.Unregister()) {
            DVAI_InterMessage_t confirm;
            relay.Receive(confirm, 2000);
        }
    }
    bool Register()
    {
        return relay.Register(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix, 0);
    }
    // The next reply and the first `bytes` of the area; the lock given back.
    bool Receive(DVAI_InterMessage_t& message, std::string& body, std::size_t bytes = 0, int timeoutMs = 20000)
    {
        // On a timeout the body keeps its old content and no lock is given back, since no reply
        // has brought one.
        if (!relay.Receive(message, timeoutMs))
            return false;
        // The bytes must be copied while the segment lock is still held: after the release the
        // next reply may overwrite the area. The length is explicit, so NUL bytes stay in the
        // string, and 0 bytes gives an empty body.
        body.assign(reinterpret_cast<const char*>(relay.Block()->Area()), bytes);
        relay.ReleaseSegmentLock();
        return true;
    }
};

class EPIFCoder : public ::testing::Test
{
protected:
    // One master serves the whole suite. The short waits are set before Start, so that a send or
    // lock that cannot succeed ends after 600 ms.
    static void SetUpTestSuite()
    {
        s_master = new DVRelay_Master();
        DVRelay_Master::Timeouts t;
        t.sendMs = 600;
        t.lockMs = 600;
        t.liveCheckMs = 50;
        s_master->TEST_SetTimeouts(t);
        ASSERT_TRUE(EPIFTest::OpenOwnMaster(*s_master, "EPIFCoder"));
        ASSERT_TRUE(s_master->Start());
    }
    static void TearDownTestSuite()
    {
        s_master->Stop();
        delete s_master;
        s_master = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(client.Register()); }

    // Two locks are checked: the master's own mutex first, then the segment lock in the shared
    // block, whose holder is 0 when no one has it. The && keeps Lock() from being called when the
    // mutex is found taken.
    bool LocksFree()
    {
        return EPIFTest::MasterMutexFree(*s_master) && s_master->Lock()->lock.holder.load() == 0 &&
               (s_master->Unlock(), true);
    }

    static DVRelay_Master* s_master;
    // Built anew for each test over the shared master, which SetUpTestSuite has created by then.
    // The client is declared after it and so is destroyed first.
    DVRelay_EPIFCoder coder{s_master};
    Client client;
};

DVRelay_Master* EPIFCoder::s_master = nullptr;

const SecurityID_t PUFA{SH, "600000"};

TEST_F(EPIFCoder, EachSenderShapeWritesItsGoldenBody)
{
    const unsigned id = client.relay.Id();
    std::vector<THSZJ_t> none;
    // The body expected from the fixture, the expected reply type, and the call that sends it. The
    // calls capture the test's locals by reference and so must run inside the test.
    struct Case
    {
        const char* golden;
        uint64_t code;
        std::function<bool()> send;
    };
    // The handle and result senders of both trading interfaces share one golden body each, so only
    // the reply type tells them apart. An empty error text means success. The handle -1698898191
    // is 0x9abcdef1 read as a signed 32-bit number.
    const std::vector<Case> cases = {
        {"reply_name", MES_EPIF_NAME, [&] { return coder.SendName(id, PUFA, L"浦发银行"); }},
        {"reply_kdata", MES_EPIF_KDATA, [&] { return coder.SendKData(id, PUFA, {Day(0), Day(1)}); }},
        {"reply_guipage", MES_EPIF_GUIPAGE, [&] { return coder.SendGUIPage(id, SecurityID_t{SZ, "000001"}, 3); }},
        {"reply_codelist", MES_EPIF_CODELIST,
         [&] { return coder.SendCodeList(id, {SecurityID_t{SZ, "000001"}, PUFA}); }},
        {"reply_handle", MES_EPIF_THS_HANDLE, [&] { return coder.SendTHSHandle(id, -1698898191, L""); }},
        {"reply_handle", MES_EPIF_THOST_HANDLE, [&] { return coder.SendThostHandle(id, -1698898191, L""); }},
        {"reply_result", MES_EPIF_THS_RESULT, [&] { return coder.SendTHSResult(id, L""); }},
        {"reply_result", MES_EPIF_THOST_RESULT, [&] { return coder.SendThostResult(id, L""); }},
        {"reply_thost_order", MES_EPIF_THOST_ORDER, [&] { return coder.SendThostOrder(id, {Order(3), Order(4)}, L""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const std::string golden = Golden(c.golden);
        ASSERT_FALSE(golden.empty());
        ASSERT_TRUE(c.send());
        DVAI_InterMessage_t reply;
        std::string body;
        // Reads 256 bytes past the golden length, so that remains of a longer earlier reply would
        // be seen.
        ASSERT_TRUE(client.Receive(reply, body, golden.size() + 256));
        EXPECT_EQ(reply.type, c.code);
        EXPECT_EQ(reply.value, 0u);
        EXPECT_EQ(body.substr(0, golden.size()), golden);
        // The rest of the area reads zero, whatever the last body left there.
        EXPECT_EQ(body.substr(golden.size()), std::string(256, '\0'));
    }
    EXPECT_TRUE(LocksFree());
}

// The calls pass data along with the error text: three holdings, or one order. All must still
// produce the same body, which is the text alone followed by zeros.
TEST_F(EPIFCoder, AFailedTradeCarriesOnlyItsTextWithValueAllOnes)
{
    const unsigned id = client.relay.Id();
    const std::string golden = Golden("reply_trade_error");
    std::vector<std::function<bool()>> sends = {
        [&] { return coder.SendTHSZJGP(id, THSZJ_t{}, std::vector<THSGP_t>(3), L"资金不足"); },
        [&] { return coder.SendTHSResult(id, L"资金不足"); },
        [&] { return coder.SendThostOrder(id, {Order(1)}, L"资金不足"); },
    };
    for (const auto& send : sends) {
        ASSERT_TRUE(send());
        DVAI_InterMessage_t reply;
        std::string body;
        ASSERT_TRUE(client.Receive(reply, body, golden.size() + 64));
        EXPECT_EQ(reply.value, DVRelay_EPIFCoder::FAILURE);
        EXPECT_EQ(body.substr(0, golden.size()), golden);
        EXPECT_EQ(body.substr(golden.size()), std::string(64, '\0'));
    }
}

TEST_F(EPIFCoder, FuturesTimeTravelsInTheValueWithNoBody)
{
    // This reply only fills the area with something other than zeros. Without it the later check
    // for 128 zero bytes would prove nothing. Receiving it also gives the segment lock back for
    // the next send.
    coder.SendName(client.relay.Id(), PUFA, L"浦发银行");
    DVAI_InterMessage_t reply;
    std::string body;
    ASSERT_TRUE(client.Receive(reply, body));
    ASSERT_TRUE(coder.SendFurSTime(client.relay.Id(), 480));
    ASSERT_TRUE(client.Receive(reply, body, 128));
    EXPECT_EQ(reply.type, MES_EPIF_FURSTIME);
    EXPECT_EQ(reply.value, 480u);
    EXPECT_EQ(body, std::string(128, '\0'));
}

TEST_F(EPIFCoder, ABroadcastGoesToEachAvailableClientOnce)
{
    Client second;
    Client gone;
    ASSERT_TRUE(second.Register());
    ASSERT_TRUE(gone.Register());
    // The confirmation is read below, so that the queue of this client is empty and whatever
    // arrives later must come from the broadcast.
    ASSERT_TRUE(gone.relay.Unregister());
    gone.left = true;
    DVAI_InterMessage_t confirm;
    ASSERT_TRUE(gone.relay.Receive(confirm, 5000));

    // Pushes go one client after the other: each must give the lock back.
    std::atomic<int> received{0};
    // Counts futures pushes until 3 seconds pass without a message. Client::Receive gives the
    // segment lock back after each one, which lets the master go on to the next client.
    auto listen = [&received](Client& c) {
        DVAI_InterMessage_t push;
        std::string body;
        while (c.Receive(push, body, 0, 3000))
            if (push.type == MES_EPIF_RTNOTIFY_FUR)
                ++received;
    };
    // Both listeners must run before the broadcast. The first push leaves the lock with its
    // client, and the second would find it taken if nobody read the first.
    std::thread a(listen, std::ref(client));
    std::thread b(listen, std::ref(second));
    EXPECT_EQ(coder.BroadcastRTNotify(1), 2);
    a.join();
    b.join();
    EXPECT_EQ(received.load(), 2);
    DVAI_InterMessage_t stray;
    EXPECT_FALSE(gone.relay.Receive(stray, 200));
    EXPECT_TRUE(LocksFree());
}

// Covers a reply with a body and one without, to an id that was never given out. The registered
// client must not receive them in its place.
TEST_F(EPIFCoder, AReplyToAnUnknownClientSendsNothingAndLeavesNoLock)
{
    EXPECT_FALSE(coder.SendName(9999, PUFA, L"x"));
    EXPECT_FALSE(coder.SendFurSTime(9999, 1));
    EXPECT_TRUE(LocksFree());
    DVAI_InterMessage_t stray;
    EXPECT_FALSE(client.relay.Receive(stray, 200));
}

TEST_F(EPIFCoder, ABodyTooLargeForTheAreaIsAnsweredAsRefused)
{
    const unsigned id = client.relay.Id();
    // 8 MiB holds fewer than 100,000 bars.
    const std::vector<DayData_t> bars(110000, Day(0));
    // The send reports true although the bars do not fit: the client still gets an answer, marked
    // FAILURE, and no part of the bars stays in the area.
    ASSERT_TRUE(coder.SendKData(id, PUFA, bars));
    DVAI_InterMessage_t reply;
    std::string body;
    ASSERT_TRUE(client.Receive(reply, body, 4096));
    EXPECT_EQ(reply.type, MES_EPIF_KDATA);
    EXPECT_EQ(reply.value, DVRelay_EPIFCoder::FAILURE);
    EXPECT_EQ(body, std::string(4096, '\0'));

    // A trading reply says why.
    ASSERT_TRUE(coder.SendThostOrder(id, std::vector<CThostFtdcOrderField>(15000), L""));
    ASSERT_TRUE(client.Receive(reply, body, 4096));
    EXPECT_EQ(reply.value, DVRelay_EPIFCoder::FAILURE);
    // The archive reads straight from the string's memory, so body must not change while it is in
    // use. The text is the first item, and 4096 bytes hold it easily.
    EPIFIArchive in(body.data(), body.size());
    std::wstring text;
    ASSERT_TRUE(in.WideText(text));
    EXPECT_EQ(text, L"服务器过载！");
    EXPECT_TRUE(LocksFree());
}

// A sheet of 2 x 2 cells in the program's form: texts with their NULs, offsets.
struct EPIFCoderSheet
{
    std::u16string text;
    // Rows are 256 entries wide although only two columns are used, because the view takes rows of
    // that fixed width.
    std::vector<std::array<int32_t, 256>> offsets;
    // The view points into this object's own vectors. A later Add can move them, so take the view
    // after the last cell is added.
    EPIFSheetView View()
    {
        EPIFSheetView v;
        v.rows = static_cast<int32_t>(offsets.size());
        v.columns = 2;
        v.offsets = reinterpret_cast<const int32_t(*)[256]>(offsets.data());
        v.text = text.data();
        v.textLength = static_cast<int64_t>(text.size());
        return v;
    }
    // Cells are added row by row, and each even index opens a new row. The four texts of the small
    // sheet, of 2, 2, 6 and 4 units plus a NUL each, start at 0, 3, 6 and 13.
    void Add(const std::u16string& cell)
    {
        const std::size_t n = text.size();
        const std::size_t index = cellCount++;
        if (index % 2 == 0)
            offsets.push_back({});
        offsets.back()[index % 2] = static_cast<int32_t>(n);
        text += cell;
        text.push_back(u'\0');
    }
    std::size_t cellCount = 0;
};

TEST_F(EPIFCoder, ASheetGoesAsCellsAndTextAndACutOneEndsAfterAWholeCell)
{
    const unsigned id = client.relay.Id();
    EPIFCoderSheet small;
    for (const auto* t : {u"代码", u"名称", u"600000", u"浦发银行"})
        small.Add(t);
    ASSERT_TRUE(coder.SendSelfDB(id, small.View()));
    DVAI_InterMessage_t reply;
    // Received through the relay itself, not Client::Receive, because the block is read in place
    // and the lock must stay held until ReleaseSegmentLock below.
    ASSERT_TRUE(client.relay.Receive(reply, 20000));
    const RelaySharedBlock* block = client.relay.Block();
    EXPECT_EQ(reply.type, MES_EPIF_SELFDB);
    EXPECT_EQ(block->rowCount, 2u);
    EXPECT_EQ(block->columnCount, 2u);
    const char16_t* text = reinterpret_cast<const char16_t*>(block->Area());
    // Cells are stored 256 to a row, so 256 + 1 is row 1, column 1. Each holds an offset into the
    // area in 16-bit units, not bytes.
    EXPECT_EQ(std::u16string(text + block->cells[256 + 1]), u"浦发银行");
    EXPECT_EQ(std::u16string(text + block->cells[1]), u"名称");
    client.relay.ReleaseSegmentLock();

    // Longer than the area's 4,194,304 units: the second cell does not fit.
    EPIFCoderSheet big;
    big.Add(u"ab");
    big.Add(std::u16string(RelaySharedBlock::DATA_CAPACITY, u'x'));
    big.Add(u"cd");
    big.Add(u"e");
    ASSERT_TRUE(coder.SendSelfDB(id, big.View()));
    ASSERT_TRUE(client.relay.Receive(reply, 20000));
    EXPECT_EQ(block->rowCount, 2u);
    EXPECT_EQ(std::u16string(text + block->cells[0]), u"ab");
    // The cells after the cut read as empty too, even the short ones that would have fitted, while
    // the row count stays 2.
    for (const uint32_t cell : {block->cells[1], block->cells[256], block->cells[257]})
        EXPECT_EQ(std::u16string(text + cell), u"");
    // Nothing of the cut cell travels.
    EXPECT_EQ(text[3], u'\0');
    client.relay.ReleaseSegmentLock();
    EXPECT_TRUE(LocksFree());
}

} // namespace EPIFCoderTest

} // namespace EPIFCoder_test
