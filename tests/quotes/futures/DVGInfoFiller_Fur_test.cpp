/*
 * Runs a contract-list fill against a scripted server on the loopback address and checks what
 * reaches the holder. The server script answers each request frame by its type and group with
 * canned packets, plain or compressed, some of them useless on purpose. The rig joins a real
 * transport, filler and holder, and seeds the holder with an old contract and text, so that a
 * completed fill (old data replaced) can be told from a broken one (old data kept). Progress is
 * read from the messages recorded by the main-loop double, and the requests from the server's
 * session log.
 */
#include "DVGInfoFiller_Fur.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "DVFutuGenInfoHolder.h"
#include "DVZoruTransport.h"
#include "FillerResult.h"
#include "FillerTestSupport.h"
#include "FuturesTestDoubles.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "PinyinTable.h"
#include "WmcTestEncoder.h"

namespace DVGInfoFiller_Fur_test {

namespace {

using namespace FuturesTest;
using QuoteTest::ScriptedServer;
using QuoteTest::WireBody;

// One 32-byte list record: 1 + 2 + 7 + 19 + 2 + 1. The name goes out in GBK. The 0x5A at each end
// is non-zero filler that appears in no expected value, so a field read one byte off would show.
std::string record(uint16_t server, const std::string& code, const std::wstring& name, int16_t number)
{
    WireBody b;
    b.U8(0x5A).U16(server).Text(code, 7).Text(CodePage::WideToGBK(name), 19).U16(number).U8(0x5A);
    return b.Str();
}

std::string compressed(const std::string& chunk)
{
    const std::string bytes = chunk + "\x01";  // the block's last byte is no data
    const std::vector<uint8_t> block = WmcTest::Encode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return std::string(block.begin(), block.end());
}

// The server's contract lists by group; the groups not here answer with
// a reply of another type.
std::string listReply(int group)
{
    // Records with server values 0x002, 0x005 and 0x106 are expected to be skipped. Where a reply
    // has two packets, contracts from both must arrive. The low byte of the server value becomes
    // serverMarket and the whole value picks the market: 0x003 and 0x203 both give 0x03, but
    // SH_FUTURES and ZZ_COMMODITY.
    switch (group) {
    case 0:
        return Packet(0x06, record(0x003, "cu2406", L"铜2406", 11) + record(0x002, "xx01", L"跳过", 1)
                                + record(0x003, "cu2407", L"铜2407", 12));
    case 1:
        return Packet(0x06, record(0x00B, "HOK4", L"取暖油", 21) + record(0x00B, "CLK4", L"原油", 22), 2)
               + Packet(0x06, record(0x106, "FO2406", L"燃料油", 31) + record(0x005, "yy01", L"跳过", 1)
                                  + record(0x001, "IF", L"ＩＦ指数", 41));
    // The compressed chunk inflates to 116 data bytes: three records of 32 and 20 left over. Of
    // the three only SR409 is kept; the empty and the non-printable code are each logged.
    case 2:
        // A compressed packet; the chunk ends in part of a record.
        return Packet(0x06, record(0x003, "al2406", L"铝2406", 13), 2)
               + Packet(0x06, compressed(record(0x203, "SR409", L"白糖", 51) + record(0x203, "", L"空", 52)
                                        + record(0x203, "\x01\x02", L"坏", 53) + std::string(20, 'p')));
    case 3: return Packet(0x02, std::string(12, 'n'));
    case 9: return Packet(0x06, record(0x00A, "GC", L"黄金", 61).substr(0, 31));  // no whole record
    default: return Packet(0x06, std::string(10, '\0'));
    }
}

std::string infoReply()
{
    // Each chunk starts with four bytes that are not text, and the text runs on across the two
    // packets.
    return Packet(0xCB, "head" + CodePage::WideToGBK(L"交易提示："), 2) + Packet(0xCB, "head" + std::string("ok"));
}

// Answers every request; closes the connection instead of answering the
// request of index `closeAt` (-1 never).
ScriptedServer::Script contractServer(int closeAt = -1)
{
    return [closeAt](int fd, QuoteTest::SessionLog& requests) {
        std::string frame;
        while (ReadFrame(fd, frame, 5000)) {
            requests.push_back(frame);
            // The request is logged before this check, so the one that goes unanswered is still in
            // the session log.
            if (static_cast<int>(requests.size()) - 1 == closeAt)
                return;
            const uint8_t type = static_cast<uint8_t>(frame[1]);
            if (type == 0x06)
                QuoteTest::WriteAll(fd, listReply(static_cast<uint8_t>(frame[10])));
            else if (type == 0x22)
                QuoteTest::WriteAll(fd, Packet(0x22, std::string(12, 'n')));
            else if (type == 0xCB)
                QuoteTest::WriteAll(fd, infoReply());
        }
    };
}

const PinyinTable& pinyin()
{
    // Shared by the tests of the process and filled once. Start returns before the table is
    // filled, hence the wait for a non-zero size, up to 30 s. The check below runs on each call,
    // so each test using an empty table fails, not just the first.
    static PinyinTable table;
    static const bool filled = [] {
        table.Start();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (table.TEST_Size() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return table.TEST_Size() > 0;
    }();
    EXPECT_TRUE(filled);
    return table;
}

// What the holder must give for one contract. The spelling takes the first letter of each
// character's pinyin and keeps digits, so 铜2406 gives t2406, and full-width ＩＦ gives if.
struct Row
{
    int market;
    const char* code;
    int kind;
    const wchar_t* name;
    const char* spell;
    int serverMarket;
    int number;
};

struct Rig
{
    Rig()
    {
        GeneralInfo old;
        old.market = SH_FUTURES;
        old.kind = FUTURES;
        old.code = "old1";
        holder.ReplaceContracts({{SH_FUTURES, {old}}}, L"old text");
    }
    DVFutuGenInfoHolder holder;
    RecordingMainLoop main;
    DVZoruTransport connection{nullptr, nullptr};
    // Declared last, so it is destroyed before the objects it points to.
    DVGInfoFiller_Fur filler{&connection, &main, &pinyin(), &holder};
};

std::vector<int> steps(RecordingMainLoop& main)
{
    // A message of another kind becomes -1, which matches no expected step, so a stray post fails
    // the comparison.
    std::vector<int> values;
    for (const Posted& p : main.Drain())
        values.push_back(p.code == INIT_FUTURE_CODELIST_STEP ? p.value : -1);
    return values;
}

TEST(DVGInfoFiller_Fur, FillsTheHolderFromEveryGroupInOneStep)
{
    ScriptedServer server(contractServer());
    Rig rig;
    TestSupport::LogCapture log;
    ASSERT_TRUE(rig.connection.ConnectTo("127.0.0.1", server.Port()));
    EXPECT_EQ(rig.filler.Fill(), FILLER_DONE);
    // Ends the server's read loop, so that the session is finished when it is waited for below.
    rig.connection.Disconnect();

    std::vector<int> expectedSteps;
    // One step per request: 4 groups, the 0x22 request, 13 groups and the information text make
    // 19. Groups whose reply holds nothing usable count too.
    for (int i = 1; i <= 19; ++i)
        expectedSteps.push_back(i);
    EXPECT_EQ(steps(rig.main), expectedSteps);

    // Groups 0-3, the fifth request, groups 4-16, the information text.
    const auto sessions = server.WaitSessions(1);
    ASSERT_EQ(sessions.size(), 1u);
    std::vector<std::string> expectedFrames;
    // A ten-byte header, with the body length at offset 6, then the group as the one body byte.
    const auto list = [](int group) { return HexBytes("40 06 01 00 00 00 01 00 00 00") + static_cast<char>(group); };
    for (int g = 0; g < 4; ++g)
        expectedFrames.push_back(list(g));
    expectedFrames.push_back(HexBytes("40 22 01 00 00 00 01 00 00 00 03"));
    for (int g = 4; g <= 16; ++g)
        expectedFrames.push_back(list(g));
    expectedFrames.push_back(HexBytes("40 CB 01 00 00 00 04 00 00 00 00 00 00 00"));
    EXPECT_EQ(sessions[0], expectedFrames);

    const Row rows[] = {
        {SZ_FUR, "IF", 24, L"ＩＦ指数", "ifzs", 0x01, 41},
        {SH_FUTURES, "cu2406", FUTURES, L"铜2406", "t2406", 0x03, 11},
        {SH_FUTURES, "cu2407", FUTURES, L"铜2407", "t2407", 0x03, 12},
        {SH_FUTURES, "al2406", FUTURES, L"铝2406", "l2406", 0x03, 13},
        {ZZ_COMMODITY, "SR409", FUTURES, L"白糖", "bt", 0x03, 51},
        {NEWYORK_ENERGY, "HOK4", 22, L"取暖油", "qny", 0x0B, 21},
        {NEWYORK_ENERGY, "CLK4", FUTURES, L"原油", "yy", 0x0B, 22},
    };
    // Rows of one market must stand in order of arrival, because the codes are compared as a
    // sequence: cu2406 and cu2407 from group 0, then al2406 from group 2.
    std::map<int, std::vector<std::string>> byMarket;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        byMarket[row.market].push_back(row.code);
        GeneralInfo info;
        ASSERT_TRUE(rig.holder.GetGeneralInfo(SecurityID_t(row.market, row.code), info));
        EXPECT_EQ(info.kind, static_cast<uint32_t>(row.kind));
        EXPECT_EQ(info.name, row.name);
        EXPECT_EQ(info.spell, row.spell);
        EXPECT_EQ(info.serverMarket, row.serverMarket);
        EXPECT_EQ(info.contractNo, row.number);
        EXPECT_EQ(rig.holder.FindSecurityID(row.code), SecurityID_t(row.market, row.code));
    }
    for (int market = SZ_FUR; market <= GLOBAL_INDEX_FUTURES; ++market) {
        std::list<SecurityID_t> ids;
        rig.holder.GetProductContracts(market, ids);
        std::vector<std::string> codes;
        for (const SecurityID_t& id : ids)
            codes.push_back(id.code);
        // For a market without rows byMarket gives an empty list, so a contract filed under the
        // wrong market fails here.
        EXPECT_EQ(codes, byMarket[market]) << "market " << market;  // 0x106 (11) dropped, old1 gone
    }
    EXPECT_EQ(rig.holder.FindSecurityID("FO2406"), SecurityID_t());
    EXPECT_EQ(rig.holder.GetInfoText(), L"交易提示：ok");
    EXPECT_EQ(log.Starting("Contract record at ").size(), 2u);  // the empty and the non-printable code
}

TEST(DVGInfoFiller_Fur, AFillCutAtStepSevenKeepsTheOldList)
{
    // Index 7 is the eighth request, group 6: indices 0-3 are groups 0-3, 4 is the 0x22 request, 5
    // and 6 are groups 4 and 5. Seven steps are therefore posted before the failure.
    ScriptedServer server(contractServer(7));
    Rig rig;
    ASSERT_TRUE(rig.connection.ConnectTo("127.0.0.1", server.Port()));
    EXPECT_EQ(rig.filler.Fill(), FILLER_CONNECTION_FAILED);
    EXPECT_EQ(steps(rig.main), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(rig.holder.FindSecurityID("old1"), SecurityID_t(SH_FUTURES, "old1"));
    // Group 0 had already delivered cu2406. Its absence shows that contracts reach the holder only
    // when the whole fill succeeds.
    EXPECT_EQ(rig.holder.FindSecurityID("cu2406"), SecurityID_t());
    EXPECT_EQ(rig.holder.GetInfoText(), L"old text");
    std::list<SecurityID_t> ids;
    rig.holder.GetProductContracts(SH_FUTURES, ids);
    EXPECT_EQ(ids.size(), 1u);
}

TEST(DVGInfoFiller_Fur, InfoTextStopsAtItsLimit)
{
    // Two characters below the limit: of the ten b only two fit, so the text ends in abb.
    // Appending to the full text then adds nothing, and a chunk of just the four leading bytes
    // adds nothing either.
    std::wstring text(DVGInfoFiller_Fur::MAX_INFO_TEXT - 2, L'a');
    const std::string chunk = "head" + std::string(10, 'b');
    DVGInfoFiller_Fur::AppendInfoText(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), text);
    EXPECT_EQ(text.size(), DVGInfoFiller_Fur::MAX_INFO_TEXT);
    EXPECT_EQ(text.substr(text.size() - 3), L"abb");
    DVGInfoFiller_Fur::AppendInfoText(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), text);
    EXPECT_EQ(text.size(), DVGInfoFiller_Fur::MAX_INFO_TEXT);
    std::wstring shortText;
    DVGInfoFiller_Fur::AppendInfoText(reinterpret_cast<const uint8_t*>("head"), 4, shortText);
    EXPECT_TRUE(shortText.empty());
}

} // namespace

} // namespace DVGInfoFiller_Fur_test
