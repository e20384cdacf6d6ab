// The F10 filler against a scripted server: the list and item requests byte
// for byte with their running numbers, a list cut short, the text fields'
// limits, item replies that do not decode, and the simulator's empty list.

#include <gtest/gtest.h>

#include <list>
#include <string>

#include "CodePage.h"
#include "DVF10Filler.h"
#include "FillerResult.h"
#include "FillerTestSupport.h"
#include "LogCapture.h"
#include "ScriptedServer.h"
#include "SimulatorHarness.h"
#include "TestSupport.h"

namespace DVF10Filler_test {

using namespace QuoteTest;
using TestSupport::LogCapture;

namespace {

using Item = WireF10Item;

std::string listReply(const std::vector<Item>& items, int count = -1) { return F10ListReply(items, count); }
std::string itemReply(const std::string& text) { return F10ItemReply(text); }

// Byte 10 holds the low byte of the command: 0xCF asks for the list, 0xD0 for an item. Without the
// cast a signed char would give a negative number and the comparison with 0xCF would fail.
int command(const std::string& request) { return static_cast<uint8_t>(request[10]); }

const std::string GBK_TITLE = CodePage::WideToGBK(L"公司概况");

// The server must be running before the connection asks for its port, and the filler keeps the
// addresses of the connection's transport and the pool, so the order of the members below is part
// of the setup.
struct F10Fill
{
    explicit F10Fill(ScriptedServer::Responder responder)
        : server(std::move(responder)), c(server.Port()), filler(&c.transport, &pool)
    {
        pool.Know(Info(SH, "600000", STOCKA));
        // The pool knows this one although its market 3 has no code on the wire, so a refusal of
        // it comes from the market and not from the pool.
        pool.Know(Info(3, "IF2403", STOCKA));
    }
    std::shared_ptr<DVSecurity> security() { return pool.GetSecurity(ID); }
    std::list<F10Item> items()
    {
        std::list<F10Item> out;
        security()->GetF10Items(out);
        return out;
    }

    const SecurityID_t ID{SH, "600000"};
    ScriptedServer server;
    Connected c;
    TestSecurityPool pool;
    DVF10Filler filler;
};

TEST(DVF10Filler, RequestsAreTheTablesBytesWithConsecutiveNumbers)
{
    F10Fill f([](const std::string& request) {
        return command(request) == 0xCF ? listReply({{GBK_TITLE, "600000.txt", 1200, 345}}) : itemReply("text");
    });
    ASSERT_TRUE(f.c.connected);
    F10Item item;
    item.index = 7;
    item.fileName = "600000.txt";
    item.offset = 1200;
    item.length = 345;
    EXPECT_EQ(f.filler.FillItem({f.ID, item}), FILLER_DONE);
    EXPECT_EQ(f.filler.FillItem({SecurityID_t(SH, "600000"), item}), FILLER_DONE);
    EXPECT_EQ(f.filler.FillList(f.ID), FILLER_DONE);

    const auto log = f.server.WaitRequests(3);
    ASSERT_EQ(log.size(), 3u);
    // The length 104 counts from the command: command 2, market 2, code 6, index 2, a file name
    // padded to 80, offset 4, length 4 and 4 zero bytes. Numbers go low byte first, so 1200 is B0
    // 04 and 345 is 59 01.
    EXPECT_EQ(log[0].bytes, Bytes({0x0C, 0x01, 0x00, 0x9C, 0x00, 0x01, 104, 0, 104, 0, 0xD0, 0x02, 0x01, 0x00}) + "600000"
                                + Bytes({7, 0}) + std::string("600000.txt") + std::string(70, '\0')
                                + Bytes({0xB0, 0x04, 0, 0, 0x59, 0x01, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(static_cast<uint8_t>(log[1].bytes[1]), 2);
    // Lists and items draw on the same counter, hence number 3. The length 14 is command, market,
    // code and four zero bytes.
    EXPECT_EQ(log[2].bytes, Bytes({0x0C, 0x03, 0x00, 0x9B, 0x00, 0x01, 14, 0, 14, 0, 0xCF, 0x02, 0x01, 0x00}) + "600000"
                                + Bytes({0, 0, 0, 0}));

    const std::list<F10Item> items = f.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().title, L"公司概况");
    EXPECT_EQ(items.front().index, 0);
    EXPECT_EQ(f.security()->GetF10Text(items.front()), L"") << "the item of index 7 is not the listed one";
    EXPECT_EQ(f.filler.FillItem({f.ID, items.front()}), FILLER_DONE);
    EXPECT_EQ(f.security()->GetF10Text(items.front()), L"text");
}

TEST(DVF10Filler, AListCutShortKeepsItsWholeItems)
{
    const std::vector<Item> two = {{GBK_TITLE, "a.txt", 0, 10}, {"B", "b.txt", 10, 20}};
    // Three items are announced and two sent. An item takes 152 bytes (title 64, file name 80,
    // offset and length 4 each) after a 16-byte header and a 2-byte count, which gives the 322 and
    // 474 of the logged line.
    F10Fill f([&](const std::string&) { return listReply(two, 3); });
    ASSERT_TRUE(f.c.connected);
    LogCapture log;
    // A short list still counts as done, with an error line: the filler keeps the items that
    // arrived whole.
    EXPECT_EQ(f.filler.FillList(f.ID), FILLER_DONE);
    const std::list<F10Item> items = f.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items.back().fileName, "b.txt");
    EXPECT_EQ(items.back().index, 1);
    EXPECT_TRUE(log.Contains(Logger::LOG_ERROR,
                             " buffer length wrong! Real buffer length 322 expected buffer length 474"));
}

TEST(DVF10Filler, AnEmptyListLeavesTheSecurityWithoutF10)
{
    F10Fill f([](const std::string&) { return listReply({}); });
    ASSERT_TRUE(f.c.connected);
    // An empty list is a valid answer and not a failure, so the result is the same as for a full
    // one.
    EXPECT_EQ(f.filler.FillList(f.ID), FILLER_DONE);
    EXPECT_FALSE(f.security()->HasF10());
}

TEST(DVF10Filler, TitlesAndFileNamesStayInsideTheirFields)
{
    const std::string title63 = CodePage::WideToGBK(std::wstring(31, L'债')) + "x";  // 63 bytes
    const std::string leadLast = std::string(63, 'y') + "\xB9";                       // a lead byte at byte 64
    const std::string name80(80, 'n');
    F10Fill f([&](const std::string&) {
        // The three titles are 63, 64 and 64 bytes for a field of 64. In the second, reading past
        // the field would pair the lead byte B9 with the first n of the file name; in the third it
        // would run on into the name.
        return listReply({{title63, "a", 0, 1}, {leadLast, name80, 0, 2}, {std::string(64, 'z'), "c", 0, 3}});
    });
    ASSERT_TRUE(f.c.connected);
    ASSERT_EQ(f.filler.FillList(f.ID), FILLER_DONE);
    std::list<F10Item> items = f.items();
    // Sorted by index so that the checks below do not depend on the order in which the security
    // hands out its items.
    items.sort([](const F10Item& a, const F10Item& b) { return a.index < b.index; });
    ASSERT_EQ(items.size(), 3u);
    auto it = items.begin();
    EXPECT_EQ(it->title, std::wstring(31, L'债') + L"x");
    ++it;
    EXPECT_EQ(it->title, std::wstring(63, L'y')) << "the lone lead byte ends the text";
    EXPECT_EQ(it->fileName, name80);
    ++it;
    EXPECT_EQ(it->title, std::wstring(64, L'z')) << "no terminator: the field's end";
    EXPECT_EQ(it->fileName, "c");
}

TEST(DVF10Filler, ItemTextsEndAtZeroTheBodyOrSixteenThousandCharacters)
{
    const std::string chinese = CodePage::WideToGBK(L"债券");
    const struct
    {
        const char* name;
        // A std::string built with an explicit length of 5 carries the text after the zero; from
        // the bare literal it would end up empty.
        std::string text;
        // The limit counts characters, not bytes: 16,383 letters and one two-byte character make
        // 16,384, and what follows is dropped.
        std::wstring want;
    } cases[] = {
        {"up to the zero", chinese + std::string("\0tail", 5), L"债券"},
        {"without a zero, up to the body's end", "abc" + chinese, L"abc债券"},
        {"a lead byte on the last byte", "abc\xD5", L"abc"},
        {"cut at 16,384 characters on a boundary", std::string(16383, 'a') + chinese + "more",
         std::wstring(16383, L'a') + L"债"},
        {"an empty text", "", L""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Declared before the server, whose responder refers to it, so that it outlives the
        // server.
        const std::string reply = itemReply(k.text);
        F10Fill f([&](const std::string& request) {
            return command(request) == 0xCF ? listReply({{"T", "t.txt", 0, 9}}) : reply;
        });
        ASSERT_TRUE(f.c.connected);
        ASSERT_EQ(f.filler.FillList(f.ID), FILLER_DONE);
        const F10Item item = f.items().front();
        ASSERT_EQ(f.filler.FillItem({f.ID, item}), FILLER_DONE);
        const std::wstring got = f.security()->GetF10Text(item);
        // Size and content are compared apart so that a failure prints two numbers and not 16,384
        // characters.
        EXPECT_EQ(got.size(), k.want.size());
        EXPECT_TRUE(got == k.want);
    }
}

TEST(DVF10Filler, AnItemThatFailsLeavesItsTextUnchanged)
{
    const struct
    {
        const char* name;
        std::string reply;  // empty: the connection is closed instead
        int result;
    } cases[] = {
        {"a body of 11 bytes", ReplyPacket(std::string(11, '\x5A'), 0x0C, -1, 0x02D0), FILLER_BAD_REPLY},
        {"a lost connection", "", FILLER_CONNECTION_FAILED},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Counts the requests of the one connection: 1 is the list, 2 the item that succeeds, 3
        // the item that fails.
        int asked = 0;
        const std::string reply = k.reply;
        ScriptedServer::Script script = [&](int fd, SessionLog& requests) {
            std::string packet;
            while (ReadRequest(fd, packet)) {
                requests.push_back(packet);
                ++asked;
                if (command(packet) == 0xCF)
                    WriteAll(fd, listReply({{"T", "t.txt", 0, 9}}));
                else if (asked == 2)
                    WriteAll(fd, itemReply("first"));
                else if (reply.empty())
                    return;
                else
                    WriteAll(fd, reply);
            }
        };
        ScriptedServer server(script);
        Connected c(server.Port());
        ASSERT_TRUE(c.connected);
        TestSecurityPool pool;
        pool.Know(Info(SH, "600000", STOCKA));
        DVF10Filler filler(&c.transport, &pool);
        ASSERT_EQ(filler.FillList(SecurityID_t(SH, "600000")), FILLER_DONE);
        std::list<F10Item> items;
        pool.GetSecurity(SecurityID_t(SH, "600000"))->GetF10Items(items);
        ASSERT_EQ(filler.FillItem({SecurityID_t(SH, "600000"), items.front()}), FILLER_DONE);
        LogCapture log;
        // The same item again, now answered with a bad body or by closing. The result tells the
        // two apart, and the text of the first fetch must remain.
        EXPECT_EQ(filler.FillItem({SecurityID_t(SH, "600000"), items.front()}), k.result);
        EXPECT_EQ(pool.GetSecurity(SecurityID_t(SH, "600000"))->GetF10Text(items.front()), L"first");
    }
}

TEST(DVF10Filler, NoSecurityOrNoWireMarketSendsNothing)
{
    F10Fill f([](const std::string&) { return listReply({}); });
    ASSERT_TRUE(f.c.connected);
    EXPECT_EQ(f.filler.FillList(SecurityID_t(SZ, "000001")), FILLER_NO_SECURITY);
    EXPECT_EQ(f.filler.FillItem({SecurityID_t(SZ, "000001"), F10Item()}), FILLER_NO_SECURITY);
    EXPECT_EQ(f.filler.FillList(SecurityID_t(3, "IF2403")), FILLER_NO_SECURITY);
    EXPECT_TRUE(f.server.Requests().empty());
}

} // namespace

} // namespace DVF10Filler_test
