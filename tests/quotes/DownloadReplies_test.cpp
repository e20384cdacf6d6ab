// The decoders of the repository downloads' replies: current data and the
// K download's day records. Field by field, every truncation, the limits of
// the record words, and 100,000 mutated replies each (run clean under the
// sanitizer builds).

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QuoteTestSupport.h"
#include "ScriptedServer.h"
#include "StockProtocol.h"
#include "StockReplies.h"

namespace DownloadReplies_test {

using namespace QuoteTest;
using StockReplies::CurrentDataMap;

namespace {

// Builds reply packets from single fields, passes them to the two StockReplies parsers and checks
// the records or the refusal. record() and kRecord() make one entry each, ReplyPacket() puts the
// header in front, and parseCurrent() and parseK() hand over the bytes. The two good packets are
// used three ways: decoded field by field, cut at each length, and as seeds for mutate(). The
// parsers differ on failure: the current-data one leaves the caller's map as it was, the K one
// leaves the vector empty.
constexpr uint32_t DAY = 20240307;

// EncodePackedNumber fills the buffer and returns the length used. Both happen before the string
// copies the bytes, since arguments are evaluated before the constructor runs.
std::string packed(int32_t n)
{
    uint8_t bytes[8];
    return std::string(reinterpret_cast<const char*>(bytes), StockProtocol::EncodePackedNumber(n, bytes));
}

// Copies the float in the host's own byte order, unlike le32(), which fixes the order by shifting.
std::string floatBytes(float f)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &f, 4);
    return s;
}

// Low byte first on any host: 20240105 is 0x0134D6E9 and becomes E9 D6 34 01.
std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// The numbers are close, then open, high and low as differences from the close, then volume.
// {1234, -4, 16, -34, 5678} stands for open 1230, high 1250 and low 1200.
std::string record(int wireMarket, const std::string& code, std::vector<int32_t> numbers, float amount)
{
    std::string r = Bytes({wireMarket}) + code;
    for (int32_t n : numbers)
        r += packed(n);
    return r + floatBytes(amount);
}

std::string currentPacket(const std::string& body) { return ReplyPacket(body, 0x0C, -1, 0x0FBD); }

// The kind decides the volume's scale: 5678 for the stock 600000 is read as 567800, while the
// index 399001 keeps its 77.
int kindOf(const SecurityID_t& id) { return id.code == "399001" ? INDEX : STOCKA; }

bool parseCurrent(const std::string& packet, CurrentDataMap& records)
{
    return StockReplies::ParseCurrentDataReply(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), DAY,
                                               kindOf, records);
}

bool parseK(const std::string& packet, std::vector<DayFileRecord>& records)
{
    return StockReplies::ParseKDownloadReply(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), records);
}

// The third entry repeats 600000 with other numbers, so a parser that overwrote the first would
// give a close of 1 instead of 1234.
const std::string GOOD_CURRENT = currentPacket(Le16(3) + record(1, "600000", {1234, -4, 16, -34, 5678}, 9.5e6f)
                                               + record(0, "399001", {300000, 0, 10, -10, 77}, 1.0f)
                                               + record(1, "600000", {1, 1, 1, 1, 1}, 2.0f));

// Eight words of four bytes, 32 in all: date, open, high, low, close, amount, volume, reserved.
// Prices here are absolute: a close of 1000 comes with open 995, high 1007 and low 991.
std::string kRecord(uint32_t date, uint32_t close, uint32_t volume)
{
    return le32(date) + le32(close - 5) + le32(close + 7) + le32(close - 9) + le32(close) + floatBytes(1.5e5f)
           + le32(volume) + le32(3);
}

const std::string GOOD_K =
    ReplyPacket(Bytes({9, 9, 9, 9, 9, 9}) + kRecord(20240105, 1000, 50) + kRecord(20240108, 1010, 60), 0x0C, -1, 0x0FC8);

TEST(ParseCurrentDataReply, DecodesEachFieldAndKeepsTheFirstOfAnIdentifier)
{
    CurrentDataMap records;
    records[SecurityID_t(SZ, "000001")] = DayFileRecord();  // from an earlier batch: kept
    ASSERT_TRUE(parseCurrent(GOOD_CURRENT, records));
    // The record from before plus two new ones, although the packet counts three.
    ASSERT_EQ(records.size(), 3u);
    const DayFileRecord& a = records.at(SecurityID_t(SH, "600000"));
    EXPECT_EQ(a.date, DAY);
    EXPECT_EQ(a.close, 1234u);
    EXPECT_EQ(a.open, 1230u);
    EXPECT_EQ(a.high, 1250u);
    EXPECT_EQ(a.low, 1200u);
    EXPECT_EQ(a.volume, 567800u) << "a stock's volume in lots of 100";
    EXPECT_FLOAT_EQ(a.amount, 9.5e6f);
    EXPECT_EQ(a.reserved, 0u);
    const DayFileRecord& index = records.at(SecurityID_t(SZ, "399001"));
    EXPECT_EQ(index.volume, 77u);
    EXPECT_EQ(index.low, 299990u);
}

TEST(ParseCurrentDataReply, RefusesBadRepliesAndAddsNothing)
{
    const struct
    {
        const char* name;
        std::string packet;
    } cases[] = {
        {"count beyond the body", currentPacket(Le16(2) + record(1, "600000", {1, 0, 0, 0, 1}, 1.0f))},
        {"no count", currentPacket(Bytes({1}))},
        {"market byte 2", currentPacket(Le16(1) + record(2, "600000", {1, 0, 0, 0, 1}, 1.0f))},
        {"close below zero", currentPacket(Le16(1) + record(1, "600000", {-1, 0, 0, 0, 1}, 1.0f))},
        {"low below zero", currentPacket(Le16(1) + record(1, "600000", {5, 0, 0, -6, 1}, 1.0f))},
        {"volume beyond 32 bits in lots", currentPacket(Le16(1) + record(1, "600000", {5, 0, 0, 0, 50000000}, 1.0f))},
        {"a number of six bytes", currentPacket(Le16(1) + Bytes({1}) + "600000"
                                                + Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}) + std::string(12, '\0'))},
        {"body longer than the packet", GOOD_CURRENT.substr(0, GOOD_CURRENT.size() - 1)},
        {"shorter than a header", GOOD_CURRENT.substr(0, 15)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentDataMap records;
        // A record is there beforehand so that a refusal which cleared the map would show as well
        // as one that added to it.
        records[SecurityID_t(SZ, "000001")] = DayFileRecord();
        EXPECT_FALSE(parseCurrent(c.packet, records));
        EXPECT_EQ(records.size(), 1u);
    }
    // Limits: the largest volume that fits in lots, and the one past it.
    CurrentDataMap records;
    // 42949672 lots are 4,294,967,200 shares, just within 32 bits; one lot more gives
    // 4,294,967,300. The second call finds 600000 already in the map and must still refuse the
    // volume.
    EXPECT_TRUE(parseCurrent(currentPacket(Le16(1) + record(1, "600000", {5, 0, 0, 0, 42949672}, 1.0f)), records));
    EXPECT_FALSE(parseCurrent(currentPacket(Le16(1) + record(1, "600000", {5, 0, 0, 0, 42949673}, 1.0f)), records));
}

TEST(ParseCurrentDataReply, EveryTruncationOfTheBodyFails)
{
    const std::string body = GOOD_CURRENT.substr(16);
    for (std::size_t n = 0; n < body.size(); ++n) {
        CurrentDataMap records;
        // Each cut body gets a new header, so the refusal has to come from reading the entries and
        // not from a length that disagrees. The count still says three, so no shorter body is
        // complete.
        EXPECT_FALSE(parseCurrent(currentPacket(body.substr(0, n)), records)) << n;
        EXPECT_TRUE(records.empty());
    }
}

TEST(ParseKDownloadReply, ReadsTheRecordsAfterSixBytesAndLeavesOutATornOne)
{
    std::vector<DayFileRecord> records;
    ASSERT_TRUE(parseK(GOOD_K, records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].date, 20240105u);
    EXPECT_EQ(records[0].open, 995u);
    EXPECT_EQ(records[0].high, 1007u);
    EXPECT_EQ(records[0].low, 991u);
    EXPECT_EQ(records[1].close, 1010u);
    EXPECT_EQ(records[1].volume, 60u);
    EXPECT_FLOAT_EQ(records[1].amount, 1.5e5f);
    EXPECT_EQ(records[1].reserved, 3u);

    const std::string body = GOOD_K.substr(16);
    for (std::size_t n = 0; n < body.size(); ++n) {
        SCOPED_TRACE(n);
        const bool ok = parseK(ReplyPacket(body.substr(0, n), 0x0C, -1, 0x0FC8), records);
        EXPECT_EQ(ok, n >= 6);
        // A body of 37 bytes gives no record, 38 gives one and 69 still one. The test for n < 6
        // comes first because n is unsigned and n - 6 would wrap. The vector is reused, so each
        // call must also drop the records of the one before.
        EXPECT_EQ(records.size(), n < 6 ? 0u : (n - 6) / 32);
    }
    EXPECT_FALSE(parseK(GOOD_K.substr(0, GOOD_K.size() - 1), records)) << "a body beyond the packet";
    EXPECT_TRUE(records.empty());
}

// Seeds mutated: bytes changed, cut, grown, the header's length words hit.
template <typename Parse>
void mutate(const std::vector<std::string>& seeds, Parse parse)
{
    // A fixed seed, so that a failing mutation comes up again on the next run.
    std::mt19937 random(20240307);
    int decoded = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string bytes = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        // An earlier edit may have cut the packet to nothing, and the remainder by a size of zero
        // is undefined.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            switch (random() % 5) {
            case 0: bytes[random() % bytes.size()] = static_cast<char>(random()); break;
            case 1: bytes.resize(random() % (bytes.size() + 1)); break;
            case 2: bytes.append(random() % 40, static_cast<char>(random())); break;
            // Bytes 12 to 15 are the header's length words; changing them makes the header
            // disagree with the bytes that follow.
            case 3:
                if (bytes.size() > 16)
                    bytes[12 + random() % 4] = static_cast<char>(random());
                break;
            // Bytes 16 and 17 are the record count of a current-data reply. In a K reply they
            // belong to the six bytes before the records.
            case 4:
                if (bytes.size() > 18)
                    bytes[16 + random() % 2] = static_cast<char>(random());
                break;
            }
        }
        decoded += parse(bytes) ? 1 : 0;
    }
    // If nearly all mutations were refused, the decoding paths would hardly be exercised, so over
    // 1000 of the 100,000 must still decode.
    EXPECT_GT(decoded, 1000);
}

TEST(DownloadReplies, HundredThousandMutatedRepliesEachDecodeOrFailCleanly)
{
    // The second seed is a valid reply with no records, which decodes to an empty map.
    mutate({GOOD_CURRENT, currentPacket(Le16(0))}, [](const std::string& packet) {
        CurrentDataMap records;
        const bool ok = parseCurrent(packet, records);
        EXPECT_TRUE(ok || records.empty());
        for (const auto& [id, r] : records)
            EXPECT_EQ(r.date, DAY);
        return ok;
    });
    mutate({GOOD_K, ReplyPacket(std::string(6, '\0'), 0x0C, -1, 0x0FC8)}, [](const std::string& packet) {
        std::vector<DayFileRecord> records;
        const bool ok = parseK(packet, records);
        EXPECT_TRUE(ok || records.empty());
        // A record takes 32 bytes of the packet, so more records than that allows would mean
        // reading past its end.
        EXPECT_LE(records.size() * 32, packet.size());
        return ok;
    });
}

} // namespace

} // namespace DownloadReplies_test
