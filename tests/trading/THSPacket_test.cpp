#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "ScopedTimeZone.h"
#include "SealTestSupport.h"
#include "SealkitBinding.h"
#include "THSCipher.h"
#include "THSPacket.h"
#include "THSReplyBuilder.h"
#include "THSTradingConfig.h"
#include "TestSupport.h"

namespace THSPacket_test {
namespace {

using SealTest::Bytes;
using SealTest::FromHex;
using SealTest::Hex;
namespace RB = THSReplyBuilder;

// The values the golden script fixes.
THSSessionValues goldenSession()
{
    THSSessionValues s;
    const uint8_t id[4] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(s.sessionId, id, 4);
    s.counter = 7;
    s.account = "12345678";
    s.thirdText = "THIRD";
    s.sessionText = "SESSTEXT-ABCDEFG";
    s.shareholder1 = "A123456789";
    s.shareholder2 = "0123456789";
    s.loginInfo = THSPacket::BuildLoginInfo(THSTradingConfig(), "00-11-22-33-44-55");
    return s;
}
constexpr uint32_t GOLDEN_STAMP = 19093045;

struct GoldenRow
{
    const char* name;
    uint16_t type;
    int market;
    const char* code;
    const char* contract;
    float price;
    int amount;
    char mark;
    int menu;
    bool alt;
    char op;
    int begin;
    int end;
};

const GoldenRow GOLDEN_ROWS[] = {
    {"t4", 4, 2, "600000", "C42", 0, 1, 0, 0, false, 0, 20261219, 0},
    {"t4m1", 4, 1, "000001", "77", 0, 1, 0, 0, false, 0, 20261219, 0},
    {"t4m3", 4, 3, "000001", "77", 0, 1, 0, 0, false, 0, 20261219, 0},
    {"t5", 5, 1, "000001", "", 0, 1, 0, 0, false, 0, 0, 0},
    {"t16", 16, 0, "", "", 0, 1, 0, 0, true, 0, 0, 0},
    {"t50", 50, 0, "", "", 0, 1, 0, 0, true, 0, 0, 0},
    {"t258", 258, 2, "600000", "", 10.5f, 300, 'M', 0, false, 0, 0, 0},
    {"t259", 259, 1, "000001", "", 9.875f, 100, 'N', 0, false, 0, 0, 0},
    {"t1025", 1025, 2, "600000", "", 10.5f, 300, 0, 0, false, 'B', 0, 0},
    {"t1025e", 1025, 2, "", "", 0, 1, 0, 0, false, 0, 0, 0},
    {"t1537", 1537, 0, "", "", 0, 1, 0, 165, false, 0, 0, 0},
    {"t1538", 1538, 0, "", "", 0, 1, 0, 0, false, 0, 0, 0},
    {"t1538d", 1538, 0, "", "", 0, 1, 0, 0, false, 0, 20261201, 20261219},
    {"t1538b", 1538, 0, "", "", 0, 1, 0, 0, false, 0, 20261201, 0},
    {"t1539", 1539, 0, "", "", 0, 1, 0, 0, false, 0, 0, 0},
    {"t1541", 1541, 0, "", "", 0, 1, 0, 0, true, 0, 0, 0},
    {"t1543", 1543, 0, "", "", 0, 1, 0, 0, false, 0, 20261201, 20261219},
    {"t1570", 1570, 0, "", "", 0, 1, 0, 165, false, 0, 0, 0},
    {"t2304", 2304, 0, "", "", 0, 1, 0, 0, false, 0, 0, 0},
    {"t2304a", 2304, 0, "", "", 0, 1, 0, 0, true, 0, 0, 0},
    {"t4096", 4096, 0, "", "", 0, 1, 0, 0, true, 0, 0, 0},
    {"t99", 99, 0, "", "", 0, 1, 0, 0, false, 0, 0, 0},
};

THSRequest requestOf(const GoldenRow& row)
{
    THSRequest r;
    r.type = row.type;
    r.security.market = row.market;
    r.security.code = row.code;
    r.contractNo = row.contract;
    r.price = row.price;
    r.amount = row.amount;
    r.mark = row.mark;
    r.menuId = row.menu;
    r.altCommand = row.alt;
    r.operation = row.op;
    r.beginDate = row.begin;
    r.endDate = row.end;
    return r;
}

const std::map<std::string, std::string>& golden()
{
    static const std::map<std::string, std::string> lines = [] {
        std::map<std::string, std::string> out;
        const TestSupport::CommandResult result = TestSupport::RunCommand({"python3", DV_THS_GOLDEN_SCRIPT});
        EXPECT_EQ(result.exitCode, 0);
        std::istringstream in(result.output);
        std::string name, hex;
        while (in >> name >> hex)
            out[name] = hex;
        return out;
    }();
    return lines;
}

std::string goldenOf(const std::string& name)
{
    const auto it = golden().find(name);
    EXPECT_NE(it, golden().end()) << name;
    return it == golden().end() ? std::string() : it->second;
}

TEST(THSPacketGolden, HeadersAndBodiesOfEveryType)
{
    const THSSessionValues session = goldenSession();
    for (const GoldenRow& row : GOLDEN_ROWS) {
        SCOPED_TRACE(row.name);
        THSRequest r = requestOf(row);
        r.body = THSPacket::BuildBody(r, session);
        EXPECT_EQ(Hex(SealTest::AsBytes(r.body)), goldenOf(std::string("body_") + row.name));
        const auto header = THSPacket::BuildHeader(r, session, GOLDEN_STAMP);
        EXPECT_EQ(Hex(header.data(), header.size()), goldenOf(std::string("header_") + row.name));
    }
}

TEST(THSPacketGolden, GreetingLoginBlockAndClearPacket)
{
    std::vector<uint8_t> greeting;
    ASSERT_EQ(THSPacket::BuildGreeting("DROVANETRD", "12345678", greeting), THSPacket::BuildStatus::Ok);
    EXPECT_EQ(Hex(greeting), goldenOf("greeting"));
    const THSSessionValues session = goldenSession();
    EXPECT_EQ(Hex(SealTest::AsBytes(session.loginInfo)), goldenOf("login_block"));

    THSRequest r;
    r.type = THSWire::LOGIN_INFO;
    r.altCommand = true;
    r.body = THSPacket::BuildBody(r, session);
    std::vector<uint8_t> payload;
    ASSERT_EQ(THSPacket::BuildPayload(r, session, GOLDEN_STAMP, THSCipherKeys(), payload),
              THSPacket::BuildStatus::Ok);
    EXPECT_EQ(Hex(payload), goldenOf("packet16"));

    // Longest account the greeting holds, and one past it.
    EXPECT_EQ(THSPacket::BuildGreeting("DROVANETRD", std::string(78, 'a'), greeting), THSPacket::BuildStatus::Ok);
    EXPECT_EQ(greeting.size(), 128u);
    EXPECT_EQ(std::string(greeting.begin() + 114, greeting.end()), "SupportFlag=1&");
    EXPECT_EQ(THSPacket::BuildGreeting("DROVANETRD", std::string(79, 'a'), greeting),
              THSPacket::BuildStatus::TooLong);
}

TEST(THSPacketGolden, EncipheredPayloadsStartAsTheScriptSays)
{
    ASSERT_TRUE(LoadSealkitFrom(DV_SEALKIT_LIBRARY));
    const Bytes image = FromHex(goldenOf("keyimage"));
    ASSERT_EQ(image.size(), 1424u);
    const Bytes key = FromHex("0123456789abcdef00000000000000000000000000000000");
    const Bytes iv = FromHex("fedcba9876543210");
    const THSCipherKeys keys{key.data(), iv.data(), image.data()};
    const THSSessionValues session = goldenSession();
    for (const GoldenRow& row : GOLDEN_ROWS) {
        if (row.type == THSWire::LOGIN_INFO)
            continue;
        SCOPED_TRACE(row.name);
        THSRequest r = requestOf(row);
        r.body = THSPacket::BuildBody(r, session);
        std::vector<uint8_t> payload;
        ASSERT_EQ(THSPacket::BuildPayload(r, session, GOLDEN_STAMP, keys, payload), THSPacket::BuildStatus::Ok);
        EXPECT_EQ(Hex(payload.data(), 16), goldenOf(std::string("enc_") + row.name));
        // The rest deciphers under the session IV and inflates to header, signature and body.
        Bytes rest(payload.begin() + 16, payload.end());
        const int n = int(rest.size());
        ASSERT_EQ(n % 8, 0);
        ASSERT_EQ(Des3CbcCrypt(rest.data(), rest.data(), &n, key.data(), iv.data(), 1), 0);
        const int plainLength = payload[14] | (payload[15] << 8);
        Bytes plain(plainLength);
        uLongf plainSize = plain.size();
        ASSERT_EQ(uncompress(plain.data(), &plainSize, rest.data(), uLong(payload[12] | (payload[13] << 8))), Z_OK);
        ASSERT_EQ(plainSize, plain.size());
        const auto header = THSPacket::BuildHeader(r, session, GOLDEN_STAMP);
        Bytes expected(header.begin(), header.end());
        expected.insert(expected.end(), r.body.begin(), r.body.end());
        expected.resize((expected.size() + 7) / 8 * 8, 0);
        ASSERT_EQ(plain.size(), expected.size());
        EXPECT_EQ(Hex(plain.data(), 8), Hex(expected.data(), 8));
        EXPECT_EQ(Hex(plain.data() + 72, plain.size() - 72), Hex(expected.data() + 72, expected.size() - 72));
        EXPECT_NE(Hex(plain.data() + 8, 64), std::string(128, '0'));
    }
}

TEST(THSPacketBuild, LimitsFailBeforeAnythingIsSent)
{
    const THSSessionValues session = goldenSession();
    const Bytes key(24, 1), iv(8, 2), image(1424, 0);
    const THSCipherKeys keys{key.data(), iv.data(), image.data()};
    THSRequest r;
    r.type = THSWire::FUNDS;
    // 299 + 981 = 1280 fits the request buffer; one more byte does not (checked before signing).
    r.body = std::string(982, 'x');
    std::vector<uint8_t> payload;
    EXPECT_EQ(THSPacket::BuildPayload(r, session, 1, keys, payload), THSPacket::BuildStatus::TooLong);
    // An image that cannot sign: nothing to send.
    r.body = std::string(981, 'x');
    EXPECT_EQ(THSPacket::BuildPayload(r, session, 1, keys, payload), THSPacket::BuildStatus::SignFailed);
    std::vector<uint8_t> frame;
    EXPECT_EQ(THSPacket::BuildFrame(payload.data(), 8180, frame), THSPacket::BuildStatus::TooLong);
    const Bytes big(8179, 0x42);
    ASSERT_EQ(THSPacket::BuildFrame(big.data(), big.size(), frame), THSPacket::BuildStatus::Ok);
    EXPECT_EQ(frame.size(), 8192u);
    EXPECT_EQ(std::string(frame.begin() + 4, frame.begin() + 12), "00001ff3");
    EXPECT_EQ(frame[12], 0);
}

TEST(THSPacketBuild, TimeStampIsLocalDayAndTime)
{
    TestSupport::ScopedTimeZone zone("UTC");
    EXPECT_EQ(THSPacket::MakeTimeStamp(1797672645), 19093045u);  // 2026-12-19 09:30:45
    TestSupport::ScopedTimeZone shanghai("Asia/Shanghai");
    EXPECT_EQ(THSPacket::MakeTimeStamp(1797672645), 19173045u);
}

TEST(THSPacketFrame, HeadLengths)
{
    struct Row
    {
        const char* digits;
        bool ok;
        uint32_t length;
    };
    const Row rows[] = {
        {"0000000a", true, 10},      {"0000000A", true, 10},   {"01000000", true, 16u << 20},
        {"01000001", false, 0},      {"fffffff0", false, 0},   {"0000000g", false, 0},
        {" 000000a", false, 0},      {"0000000\n", false, 0},  {"00000000", true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.digits);
        uint8_t head[13] = {0xFD, 0xFD, 0xFD, 0xFD};
        std::memcpy(head + 4, row.digits, 8);
        uint32_t length = 12345;
        EXPECT_EQ(THSPacket::ParseFrameHead(head, length), row.ok);
        EXPECT_EQ(length, row.ok ? row.length : 12345u);
    }
}

// A byte stream read in pieces of at most `piece` bytes; throws at its end as a closed socket does.
class StreamReader
{
public:
    StreamReader(Bytes bytes, int piece) : m_bytes(std::move(bytes)), m_piece(piece) {}
    THSPacket::ReadSome Fn()
    {
        return [this](char* out, int capacity) {
            if (m_at >= m_bytes.size())
                throw std::runtime_error("peer closed");
            const std::size_t n = std::min<std::size_t>({std::size_t(capacity), std::size_t(m_piece),
                                                         m_bytes.size() - m_at});
            std::memcpy(out, m_bytes.data() + m_at, n);
            m_at += n;
            return int(n);
        };
    }
    std::size_t Left() const { return m_bytes.size() - m_at; }

private:
    Bytes m_bytes;
    int m_piece;
    std::size_t m_at = 0;
};

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class THSPacketReceive : public ::testing::Test
{
protected:
    Bytes key = FromHex("133457799bbcdff1a1b2c3d4e5f60718293a4b5c6d7e8f90");
    Bytes iv = FromHex("0011223344556677");
    THSCipherKeys keys{key.data(), iv.data(), nullptr};

    Bytes dataOfType(uint16_t type, std::size_t size)
    {
        Bytes d(size, 0);
        for (std::size_t i = 0; i < size; ++i)
            d[i] = static_cast<uint8_t>(i * 31 + 7);
        d[6] = static_cast<uint8_t>(type);
        d[7] = static_cast<uint8_t>(type >> 8);
        return d;
    }
    THSPacket::ReplyStatus receive(const Bytes& stream, bool skip, Bytes& reply, std::size_t* left = nullptr,
                                   int piece = 1000)
    {
        StreamReader reader(stream, piece);
        std::vector<uint8_t> buffer(THSWire::RECEIVE_BUFFER_INITIAL);
        std::string why;
        const auto status = THSPacket::ReceiveReply(reader.Fn(), keys, skip, buffer, reply, why);
        if (left)
            *left = reader.Left();
        m_bufferSize = buffer.size();
        return status;
    }
    std::size_t m_bufferSize = 0;
};

TEST_F(THSPacketReceive, ReplyForms)
{
    using S = THSPacket::ReplyStatus;
    const Bytes a = dataOfType(0x0601, 400);
    const Bytes c401 = dataOfType(0xC401, 64);
    const Bytes x8900 = dataOfType(0x8900, 64);
    const Bytes wanted = RB::Frame(RB::Envelope(a, 0x10, key.data(), iv.data()));
    struct Row
    {
        const char* name;
        Bytes stream;
        bool skip;
        S status;
        Bytes reply;
        std::size_t left;
    };
    Bytes odd = a;
    odd.resize(397);  // n - 10 not a multiple of 8: left as received
    const Row rows[] = {
        {"compressed, enciphered", wanted, true, S::Reply, a, 0},
        {"short frame ignored", concat({RB::Frame({1, 2, 3, 4}), wanted}), true, S::Reply, a, 0},
        {"0x8900 always skipped", concat({RB::Frame(RB::Envelope(x8900, 0x10, key.data(), iv.data())), wanted}),
         false, S::Reply, a, 0},
        {"0xC401 skipped on request", concat({RB::Frame(RB::Envelope(c401, 0x10, key.data(), iv.data())), wanted}),
         true, S::Reply, a, 0},
        {"0xC401 kept otherwise", concat({RB::Frame(RB::Envelope(c401, 0x10, key.data(), iv.data())), wanted}),
         false, S::Reply, c401, wanted.size()},
        {"flag 0x40: clear", RB::Frame(RB::Envelope(a, 0x40, key.data(), iv.data())), true, S::Reply, a, 0},
        {"flag 0x50: clear, compressed", RB::Frame(RB::Envelope(a, 0x50, key.data(), iv.data())), true, S::Reply, a,
         0},
        {"uncompressed, enciphered", RB::Frame(RB::Envelope(a, 0x00, key.data(), iv.data())), true, S::Reply, a, 0},
        {"length not a multiple of 8", RB::Frame(RB::Envelope(odd, 0x00, key.data(), iv.data())), true, S::Reply,
         odd, 0},
        {"not a protocol reply: whole", RB::Frame(a), true, S::Reply, a, 0},
        {"peer closes in the head", Bytes(wanted.begin(), wanted.begin() + 7), true, S::ConnectionFailed, {}, 0},
        {"peer closes in the payload", Bytes(wanted.begin(), wanted.end() - 1), true, S::ConnectionFailed, {}, 0},
        {"only skipped replies, then close", RB::Frame(RB::Envelope(x8900, 0x10, key.data(), iv.data())), true,
         S::ConnectionFailed, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes reply;
        std::size_t left = 0;
        EXPECT_EQ(receive(row.stream, row.skip, reply, &left), row.status);
        if (row.status == S::Reply) {
            EXPECT_EQ(Hex(reply), Hex(row.reply));
            EXPECT_EQ(left, row.left);
        }
    }
}

TEST_F(THSPacketReceive, BrokenInflationAndCaps)
{
    using S = THSPacket::ReplyStatus;
    const Bytes a = dataOfType(0x0601, 400);
    Bytes cut = RB::Envelope(a, 0x50, key.data(), iv.data());
    cut.resize(cut.size() - 12);
    Bytes wrongSize = RB::Envelope(a, 0x50, key.data(), iv.data());
    wrongSize[10] = static_cast<uint8_t>(wrongSize[10] + 1);  // u one more than inflates
    Bytes smallerSize = RB::Envelope(a, 0x50, key.data(), iv.data());
    smallerSize[10] = static_cast<uint8_t>(smallerSize[10] - 1);
    Bytes pastCap = RB::Envelope(a, 0x50, key.data(), iv.data());
    const uint32_t big = THSWire::MAX_REPLY_BYTES + 1;
    std::memcpy(&pastCap[10], &big, 4);
    Bytes hugeHead = {0xFD, 0xFD, 0xFD, 0xFD};
    const std::string digits = "fffffff0";
    hugeHead.insert(hugeHead.end(), digits.begin(), digits.end());
    hugeHead.push_back(0);
    Bytes noSize = {0xFD, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0x50, 1, 2};
    struct Row
    {
        const char* name;
        Bytes stream;
        S status;
    };
    const Row rows[] = {
        {"cut zlib body", RB::Frame(cut), S::Overload},
        {"size larger than inflated", RB::Frame(wrongSize), S::Overload},
        {"size smaller than inflated", RB::Frame(smallerSize), S::Overload},
        {"inflate size past the cap", RB::Frame(pastCap), S::ConnectionFailed},
        {"frame length 0xFFFFFFF0", hugeHead, S::ConnectionFailed},
        {"compressed without size", RB::Frame(noSize), S::Overload},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes reply;
        EXPECT_EQ(receive(row.stream, true, reply), row.status);
    }
}

TEST_F(THSPacketReceive, LargeRepliesGrowTheBuffer)
{
    for (const std::size_t size : {std::size_t(32768), std::size_t(32769), std::size_t(200000)}) {
        SCOPED_TRACE(size);
        const Bytes a = dataOfType(0x0601, size - 10);
        const Bytes payload = RB::Envelope(a, 0x40, key.data(), iv.data());
        ASSERT_EQ(payload.size(), size);
        Bytes reply;
        ASSERT_EQ(receive(RB::Frame(payload), true, reply, nullptr, 1500), THSPacket::ReplyStatus::Reply);
        EXPECT_EQ(reply, a);
        EXPECT_EQ(m_bufferSize, size > 32768 ? size + 4096 : std::size_t(32768));
    }
}

TEST(THSPacketReply, ServerErrorAndTag)
{
    std::string text;
    EXPECT_TRUE(THSPacket::CheckServerError(RB::ErrorData("bad").data(), RB::ErrorData("bad").size(), text));
    EXPECT_EQ(text, "bad");
    const Bytes fe = RB::ErrorData("\xd5\xcb\xbb\xa7", 0xFE);
    EXPECT_TRUE(THSPacket::CheckServerError(fe.data(), fe.size(), text));
    EXPECT_EQ(text, "\xd5\xcb\xbb\xa7");
    Bytes noZero = RB::ErrorData("runs to the end");
    noZero.pop_back();
    EXPECT_TRUE(THSPacket::CheckServerError(noZero.data(), noZero.size(), text));
    EXPECT_EQ(text, "runs to the end");
    Bytes other = RB::ErrorData("x", 0xFD);
    text = "kept";
    EXPECT_FALSE(THSPacket::CheckServerError(other.data(), other.size(), text));
    EXPECT_EQ(text, "kept");
    const Bytes markOnly(146, 0xFF);
    EXPECT_TRUE(THSPacket::CheckServerError(markOnly.data(), markOnly.size(), text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(THSPacket::CheckServerError(markOnly.data(), 145, text));

    RB::Table t;
    const Bytes zeroRows = t.Data();
    EXPECT_TRUE(THSPacket::HasReplyTag(zeroRows.data(), zeroRows.size()));
    EXPECT_FALSE(THSPacket::HasReplyTag(zeroRows.data(), 321));
    EXPECT_FALSE(THSPacket::HasReplyTag(zeroRows.data(), 326));
}

TEST(THSPacketReply, TableCellsOfEveryType)
{
    RB::Table t;
    t.columns = {{2102, 0x1000, 6}, {2103, 0x2000, 3}, {2106, 0x3000, 0}, {2108, 0x4000, 0},
                 {2125, 0x5000, 0}, {2200, 0x6000, 0}, {2300, 0x0000, 0}, {2400, 0x7000, 0}};
    for (int r = 0; r < 2; ++r) {
        RB::Bytes row;
        RB::putCell(row, t.columns[0], r ? "000001" : "60000", 0, 0);
        RB::putCell(row, t.columns[1], "ab\0", 0, 0);
        RB::putCell(row, t.columns[2], "", -5 - r, 0);
        RB::putCell(row, t.columns[3], "", 100 + r, 0);
        RB::putCell(row, t.columns[4], "", 0, 1.5 + r);
        RB::putCell(row, t.columns[5], "", 7, 0);
        t.rows.push_back(row);
    }
    const Bytes d = t.Data();
    int rows = -1;
    int16_t off = 0, rowLength = 0, cols = 0;
    THSReplyTable table;
    std::string why;
    ASSERT_TRUE(THSPacket::ReadReplyTable(d.data(), d.size(), rows, off, rowLength, cols, table, why)) << why;
    ASSERT_EQ(rows, 2);
    ASSERT_EQ(cols, 8);
    EXPECT_EQ(rowLength, 6 + 3 + 4 + 4 + 8 + 8);
    ASSERT_EQ(table.size(), 16u);
    const THSReplyCell* r1 = &table[8];
    EXPECT_EQ(table[0].text, std::string("60000\0", 6));
    EXPECT_EQ(r1[0].text, "000001");
    EXPECT_EQ(r1[0].fieldId, 2102);
    EXPECT_EQ(r1[0].type, 0x1000);
    EXPECT_EQ(r1[1].text, std::string("ab\0", 3));
    EXPECT_EQ(r1[2].intValue, -6);
    EXPECT_EQ(r1[3].intValue, 101);
    EXPECT_EQ(r1[4].doubleValue, 2.5);
    EXPECT_EQ(r1[5].pair[0], 7);
    EXPECT_EQ(r1[5].pair[1], 7);
    EXPECT_EQ(r1[6].type, 0x0000);
    EXPECT_EQ(r1[6].fieldId, 2300);
    EXPECT_EQ(r1[7].type, 0x7000);

    // Zero rows succeed with an empty table.
    RB::Table empty;
    empty.columns = t.columns;
    const Bytes e = empty.Data();
    ASSERT_TRUE(THSPacket::ReadReplyTable(e.data(), e.size(), rows, off, rowLength, cols, table, why));
    EXPECT_EQ(rows, 0);
    EXPECT_TRUE(table.empty());
}

TEST(THSPacketReply, DamagedTablesFailClearly)
{
    RB::Table t;
    t.columns = {{2102, 0x1000, 8}, {2108, 0x3000, 0}};
    for (int r = 0; r < 3; ++r) {
        RB::Bytes row;
        RB::putCell(row, t.columns[0], "code", 0, 0);
        RB::putCell(row, t.columns[1], "", r, 0);
        t.rows.push_back(row);
    }
    const Bytes good = t.Data();
    auto set16 = [](Bytes d, int at, int16_t v) {
        std::memcpy(&d[at], &v, 2);
        return d;
    };
    auto set32 = [](Bytes d, int at, int32_t v) {
        std::memcpy(&d[at], &v, 4);
        return d;
    };
    struct Row
    {
        const char* name;
        Bytes data;
    };
    const Row rows[] = {
        {"321 bytes", Bytes(good.begin(), good.begin() + 321)},
        {"counts cut", Bytes(good.begin(), good.begin() + 330)},
        {"last cell past the data", Bytes(good.begin(), good.end() - 1)},
        {"row count past the rows", set32(good, 327, 4)},
        {"negative rows", set32(good, 327, -1)},
        {"negative columns", set16(good, 335, -2)},
        {"descriptors past the data", set16(good, 335, 200)},
        {"data offset past the end", set16(good, 331, 30000)},
        {"negative row length", set16(good, 333, -400)},
        {"hostile row count of empty cells", set32(set16(good, 337, 0x0000), 327, 0x7FFFFFFF)},
        {"no tag", set16(good, 321, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int n = 9;
        int16_t off = 9, rowLength = 9, cols = 9;
        THSReplyTable table(3);
        std::string why;
        EXPECT_FALSE(THSPacket::ReadReplyTable(row.data.data(), row.data.size(), n, off, rowLength, cols, table, why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(n, 0);
        EXPECT_EQ(cols, 0);
        EXPECT_TRUE(table.empty());
    }
}

TEST(THSPacketLogin, RepliesOfTheOpeningExchange)
{
    // Login information: session id at 2, key block at 319, IV block at 2273; one byte short fails.
    Bytes info(2337, 0);
    for (std::size_t i = 0; i < info.size(); ++i)
        info[i] = static_cast<uint8_t>(i * 13);
    uint8_t id[4], block[THSPacket::KEY_BLOCK_SIZE], iv[THSPacket::IV_BLOCK_SIZE];
    EXPECT_FALSE(THSPacket::ReadLoginInfoReply(info.data(), 2336, id, block, iv));
    ASSERT_TRUE(THSPacket::ReadLoginInfoReply(info.data(), info.size(), id, block, iv));
    EXPECT_EQ(Hex(id, 4), Hex(info.data() + 2, 4));
    EXPECT_EQ(Hex(block, 1440), Hex(info.data() + 319, 1440));
    EXPECT_EQ(Hex(iv, 64), Hex(info.data() + 2273, 64));

    // The key block as a server seals it: digest + image, then E(K1), D(K2), E(K1) under the password's MD5.
    Bytes image(1424);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    uint8_t sealed[1440];
    Md5Digest(image.data(), 1424, sealed);
    std::memcpy(sealed + 16, image.data(), 1424);
    uint8_t digest[16];
    Md5Digest(reinterpret_cast<const uint8_t*>("135790"), 6, digest);
    int length = 1440;
    DesCryptBuffer(sealed, sealed, &length, digest, 0);
    DesCryptBuffer(sealed, sealed, &length, digest + 8, 1);
    DesCryptBuffer(sealed, sealed, &length, digest, 0);
    uint8_t copy[1440];
    std::memcpy(copy, sealed, sizeof copy);
    uint8_t opened[1424] = {};
    ASSERT_TRUE(THSPacket::OpenKeyBlock(copy, digest, opened));
    EXPECT_EQ(Hex(opened, 1424), Hex(image));
    uint8_t wrong[16];
    Md5Digest(reinterpret_cast<const uint8_t*>("135791"), 6, wrong);
    std::memcpy(copy, sealed, sizeof copy);
    uint8_t untouched[1424] = {};
    EXPECT_FALSE(THSPacket::OpenKeyBlock(copy, wrong, untouched));
    EXPECT_EQ(Hex(untouched, 1424), std::string(2848, '0'));

    // Session text: zero-terminated at 306, or running to the end; nothing there fails.
    Bytes login(306, 0);
    std::string text = "kept";
    EXPECT_FALSE(THSPacket::ReadSessionText(login.data(), login.size(), text));
    EXPECT_EQ(text, "kept");
    const std::string t = "SESSION";
    login.insert(login.end(), t.begin(), t.end());
    ASSERT_TRUE(THSPacket::ReadSessionText(login.data(), login.size(), text));
    EXPECT_EQ(text, "SESSION");
    login.push_back(0);
    login.push_back('x');
    ASSERT_TRUE(THSPacket::ReadSessionText(login.data(), login.size(), text));
    EXPECT_EQ(text, "SESSION");

    // Shareholders: column 2 of rows 0 and 1, cut at the zero and to 10 characters.
    const auto cells = [](int rows, int columns) {
        THSReplyTable table(std::size_t(rows) * std::size_t(columns));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                table[std::size_t(r * columns + c)].text = r == 0 ? std::string("A123456789XYZ") : std::string("0123\0\0\0", 7);
        return table;
    };
    std::string first, second;
    bool tooFew = false;
    ASSERT_TRUE(THSPacket::ReadShareholders(cells(2, 3), 2, 3, first, second, tooFew));
    EXPECT_EQ(first, "A123456789");
    EXPECT_EQ(second, "0123");
    EXPECT_FALSE(THSPacket::ReadShareholders(cells(1, 3), 1, 3, first, second, tooFew));
    EXPECT_TRUE(tooFew);
    EXPECT_FALSE(THSPacket::ReadShareholders(cells(2, 2), 2, 2, first, second, tooFew));
    EXPECT_FALSE(tooFew);
}

TEST(THSPacketConfig, SiteTextsAndTheirForms)
{
    struct Row
    {
        const char* name;
        const char* text;
        bool ok;
    };
    const Row rows[] = {
        {"empty file", "", true},
        {"all entries", "greeting = ABCDEFGHIJ\nhddinfo = WD-1234 X\ncpuinfo = Intel\n"
                        "bios_code = 00112233445566778899AABBCCDDEEFF\nhdd_code = FFEEDDCCBBAA99887766554433221100\n"
                        "localip = 10_0_0_7\nbios_date = 12/31/2019\nkey_mask = 0x3C\n", true},
        {"greeting of nine letters", "greeting = ABCDEFGHI\n", false},
        {"greeting with a digit", "greeting = ABCDEFGHI1\n", false},
        {"lower-case bios code", "bios_code = 00112233445566778899aabbccddeeff\n", false},
        {"localip with dots", "localip = 10.0.0.7\n", false},
        {"localip of three parts", "localip = 10_0_7\n", false},
        {"localip part past 255", "localip = 10_0_0_256\n", false},
        {"bios date month 13", "bios_date = 13/01/2019\n", false},
        {"mask past 255", "key_mask = 256\n", false},
        {"mask not a number", "key_mask = 5x\n", false},
        {"two masks", "key_mask = 1 2\n", false},
        {"cpuinfo with a control byte", "cpuinfo = a\x01" "b\n", false},
        {"cpuinfo too long", "cpuinfo = 01234567890123456789012345678901234567890123456789012345678901234\n", false},
        {"broken include", "'include \"missing.cf\"\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        THSTradingConfig config;
        config.mask = 0x11;
        std::istringstream in(row.text);
        std::string error;
        EXPECT_EQ(ReadTHSTradingConfig(in, config, error), row.ok) << error;
        EXPECT_EQ(error.empty(), row.ok);
        if (!row.ok) {
            EXPECT_EQ(config.mask, 0x11);  // left as it was
        }
    }
    THSTradingConfig config;
    std::istringstream in("greeting = ABCDEFGHIJ\nhddinfo = WD-1234 X\nkey_mask = 0x3C\n");
    std::string error;
    ASSERT_TRUE(ReadTHSTradingConfig(in, config, error));
    EXPECT_EQ(config.greeting, "ABCDEFGHIJ");
    EXPECT_EQ(config.diskSerial, "WD-1234 X");
    EXPECT_EQ(config.mask, 0x3C);
    EXPECT_EQ(config.localIp, THSTradingConfig().localIp);

    TestSupport::TempDir dir;
    THSTradingConfig missing;
    EXPECT_TRUE(LoadTHSTradingConfig(dir.file("trading.cf"), missing, error));
    EXPECT_EQ(missing.greeting, THSTradingConfig().greeting);
    TestSupport::WriteFile(dir.file("trading.cf"), "key_mask = 7\n");
    EXPECT_TRUE(LoadTHSTradingConfig(dir.file("trading.cf"), missing, error));
    EXPECT_EQ(missing.mask, 7);
    // The login block without a network card carries an empty MAC.
    const std::string block = THSPacket::BuildLoginInfo(THSTradingConfig(), "");
    EXPECT_NE(block.find("\nmacinfo=\n"), std::string::npos);
    EXPECT_NE(block.find(",MAC:\n"), std::string::npos);
}

} // namespace
} // namespace THSPacket_test
