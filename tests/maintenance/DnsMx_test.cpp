/*
 * Tests building an MX query and parsing the reply, with wire bytes written by hand so that
 * encoder and parser are checked against the format and not against each other. One builder
 * produces a sound reply. The parsing tests read it as it stands, damage it byte by byte, cut it
 * short or change its response code. Because the damage is addressed by fixed offsets, the
 * builder's layout and the damage table have to change together.
 */
#include "DnsMx.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace DnsMx_test {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t ID = 0x4a7c;
const char DOMAIN_NAME[] = "mail.test";

// Appends in network order, high byte first: 0x4a7c becomes 4a, 7c.
void Put16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v & 0xFF));
}

// Writes each label behind its length byte and ends with the zero root label, so "mail.test" takes
// 11 bytes. Lengths are not checked: a label must stay within 63 bytes, since the top two bits of
// the length byte mark a pointer.
void PutName(Bytes& b, const std::string& dotted)
{
    std::size_t start = 0;
    while (start < dotted.size()) {
        std::size_t end = dotted.find('.', start);
        if (end == std::string::npos)
            end = dotted.size();
        b.push_back(static_cast<uint8_t>(end - start));
        b.insert(b.end(), dotted.begin() + static_cast<std::ptrdiff_t>(start),
                 dotted.begin() + static_cast<std::ptrdiff_t>(end));
        start = end + 1;
    }
    b.push_back(0);
}

// A reply as a server sends it: the question, then MX answers whose owner
// points at the question's name (offset 12), the first exchange in full,
// the second pointing into the first.
Bytes GoodReply()
{
    Bytes b;
    Put16(b, ID);
    // Response, recursion desired and available, opcode 0, response code 0.
    Put16(b, 0x8180);
    Put16(b, 1);
    Put16(b, 2);
    Put16(b, 0);
    Put16(b, 1);
    // The name fills offsets 12 to 22, the type 23 to 24 and the class 25 to 26, so answer 1
    // starts at 27.
    PutName(b, DOMAIN_NAME);
    Put16(b, DnsMx::TYPE_MX);
    Put16(b, DnsMx::CLASS_IN);
    // Answer 1: mx1.mail.test, preference 10.
    Put16(b, 0xC00C);
    Put16(b, DnsMx::TYPE_MX);
    Put16(b, DnsMx::CLASS_IN);
    // The TTL is 32 bits wide, written as a zero high half and then 300.
    Put16(b, 0);
    Put16(b, 300);
    // The data length covers the preference (2) and the exchange: length byte, three letters and a
    // two-byte pointer, 6 in all.
    Put16(b, 2 + 6);
    Put16(b, 10);
    b.push_back(3);
    b.insert(b.end(), {'m', 'x', '1'});
    Put16(b, 0xC00C);
    // Must be taken before anything else is appended: the size is 47 here, so the exchange starts
    // at 41.
    const uint16_t firstExchange = static_cast<uint16_t>(b.size() - 6);
    // Answer 2: localhost at preference 20, spelled out.
    Put16(b, 0xC00C);
    Put16(b, DnsMx::TYPE_MX);
    Put16(b, DnsMx::CLASS_IN);
    Put16(b, 0);
    Put16(b, 300);
    Put16(b, 2 + 11);
    Put16(b, 20);
    PutName(b, "localhost");
    // Additional: an A record for mx1 by pointer.
    Put16(b, static_cast<uint16_t>(0xC000 | firstExchange));
    Put16(b, 1);
    Put16(b, 1);
    Put16(b, 0);
    Put16(b, 300);
    Put16(b, 4);
    b.insert(b.end(), {127, 0, 0, 1});
    return b;
}

TEST(DnsMxQuery, AsksForOneNamesMxRecordsWithRecursion)
{
    // The trailing dot must add no extra empty label to the expected bytes.
    const Bytes query = DnsMx::BuildQuery(0x1234, "mail.test.");
    const Bytes expected = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 4, 'm', 'a', 'i', 'l', 4, 't', 'e',
                            's',  't',  0,    0,    15, 0, 1};
    EXPECT_EQ(query, expected);
    for (const std::string& bad : std::vector<std::string>{"", ".", "a..b", std::string(64, 'x') + ".test", "a b.test",
                                  std::string(200, 'a') + "." + std::string(60, 'b')})
        EXPECT_TRUE(DnsMx::BuildQuery(1, bad).empty()) << bad;
    // 63 bytes is the longest label allowed; the list above holds one of 64.
    EXPECT_FALSE(DnsMx::BuildQuery(1, std::string(63, 'x') + ".test").empty());
}

TEST(DnsMxReply, ReadsTheAnswersInReplyOrder)
{
    const Bytes reply = GoodReply();
    // Upper case and a trailing dot in the expected name must still match the question.
    const DnsMx::Reply parsed = DnsMx::ParseReply(reply.data(), reply.size(), ID, "MAIL.test.");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.records.size(), 2u);
    EXPECT_EQ(parsed.records[0].exchange, "mx1.mail.test");
    EXPECT_EQ(parsed.records[0].preference, 10);
    EXPECT_EQ(parsed.records[1].exchange, "localhost");
    EXPECT_EQ(parsed.records[1].preference, 20);
}

TEST(DnsMxReply, RefusesAnythingButTheWellFormedAnswerToTheQuery)
{
    struct Row
    {
        const char* name;
        // Edits a sound reply in place. In answer 1 the owner pointer is at 27 to 28, the data
        // length at 37 to 38, the exchange at 41 and its closing pointer at 45 to 46. Setting byte
        // 28 to 27 thus makes the owner point at itself.
        std::function<void(Bytes&)> damage;
        const char* errorPart;
    };
    const Row rows[] = {
        {"another id", [](Bytes& b) { b[1] ^= 1; }, "id"},
        {"a query, not a reply", [](Bytes& b) { b[2] &= 0x7F; }, "not a reply"},
        {"another opcode", [](Bytes& b) { b[2] |= 0x10; }, "not a reply"},
        {"two questions", [](Bytes& b) { b[5] = 2; }, "question"},
        {"another name asked", [](Bytes& b) { b[13] = 'n'; }, "another question"},
        {"another type asked", [](Bytes& b) { b[24] = 1; }, "another question"},
        {"a count past the reply", [](Bytes& b) { b[7] = 200; }, "past the end"},
        {"a pointer to itself", [](Bytes& b) { b[28] = 27; }, "cut record"},
        {"a pointer forward", [](Bytes& b) { b[28] = 60; }, "cut record"},
        {"a pointer past the reply", [](Bytes& b) { b[27] = 0xFF; }, "cut record"},
        {"a reserved label type", [](Bytes& b) { b[27] = 0x40; }, "cut record"},
        {"a dot inside a label", [](Bytes& b) { b[42] = '.'; }, "damaged MX"},
        {"data longer than the exchange", [](Bytes& b) { b[38] = 9; }, "damaged MX"},
        {"data shorter than the exchange", [](Bytes& b) { b[38] = 7; }, "damaged MX"},
        {"an exchange pointing at itself", [](Bytes& b) { b[46] = 45; }, "damaged MX"},
        {"a question name loop", [](Bytes& b) {
             // 0xC00C placed at offset 12 is a pointer to offset 12, which a parser without a loop
             // guard would follow forever.
             b[12] = 0xC0;
             b[13] = 12;
         }, "damaged question"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built afresh for each row, so that damage does not add up.
        Bytes reply = GoodReply();
        row.damage(reply);
        const DnsMx::Reply parsed = DnsMx::ParseReply(reply.data(), reply.size(), ID, DOMAIN_NAME);
        EXPECT_FALSE(parsed.ok);
        // Holds even where sound answers come before the failure, as when the count says 200.
        EXPECT_TRUE(parsed.records.empty());
        EXPECT_NE(parsed.error.find(row.errorPart), std::string::npos) << parsed.error;
    }
}

TEST(DnsMxReply, EveryTruncationFailsCleanly)
{
    const Bytes reply = GoodReply();
    // Cuts inside the additional record must fail too, although both MX answers are complete by
    // then.
    for (std::size_t size = 0; size < reply.size(); ++size) {
        // A copy of exactly that size, so a read past it is a read outside.
        const Bytes cut(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(size));
        const DnsMx::Reply parsed = DnsMx::ParseReply(cut.data(), cut.size(), ID, DOMAIN_NAME);
        EXPECT_FALSE(parsed.ok) << size;
        EXPECT_TRUE(parsed.records.empty()) << size;
    }
}

TEST(DnsMxReply, AnErrorCodeGivesNoRecords)
{
    Bytes reply = GoodReply();
    // The low four bits carry the code, 3; the two answers stay in the message, yet none may be
    // returned. The parse itself still counts as ok.
    reply[3] = 0x83;  // NXDOMAIN
    const DnsMx::Reply parsed = DnsMx::ParseReply(reply.data(), reply.size(), ID, DOMAIN_NAME);
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.responseCode, 3);
    EXPECT_TRUE(parsed.records.empty());
}

} // namespace

} // namespace DnsMx_test
