// The reader of "/futures_front.cf": the Python writer's file of the
// fixture reads back as the fixture, every entry's form and limit, and a bad
// entry fails the whole file with its name, leaving the settings as they were.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "CodePage.h"
#include "FuturesFrontFile.h"
#include "FuturesFrontFixture.h"
#include "TestSupport.h"

namespace FuturesFrontFile_test {
namespace {

namespace Fix = FuturesFrontFixture;

// Seventeen significant digits are enough to tell any two different doubles apart, so values that
// differ only in the last bit still print differently; 0.1 comes out as 0.10000000000000001. The
// longest such text, with sign, point and a three-digit exponent, is 24 characters and fits the
// buffer.
std::string number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// High half of the byte first, two lower-case digits for each byte, so 10 gives "0a" and the
// leading zero is kept.
std::string hexOf(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Every value of a configuration, one a line, so two compare with a readable difference.
std::string describe(const FuturesSim::FuturesFrontConfig& c)
{
    // The fixture comparison sees just what is streamed here: a field added to the configuration
    // stays uncompared until it is added here too. The password goes in as iterations, salt and
    // hash, so a difference in any of the three shows.
    std::ostringstream o;
    o << "day " << c.tradingDay << " time " << c.fixedTime << " piece " << c.pieceBytes << " pending "
      << c.maxPending << " rate " << c.maxPerSecond << "\n";
    for (const auto& f : c.fronts)
        o << "front " << f.frontId << " " << f.host << ":" << f.port << (f.silent ? " silent" : "") << "\n";
    for (const auto& b : c.brokers)
        o << "broker " << b.brokerId << " " << b.name << "\n";
    for (const auto& i : c.investors)
        o << "investor " << i.brokerId << "/" << i.investorId << " " << i.password.iterations << " "
          << hexOf(i.password.salt) << " " << hexOf(i.password.hash) << " [" << i.name << "|" << i.groupId << "|"
          << i.cardType << i.cardNo << "|" << i.telephone << "|" << i.address << "|" << i.mobile << "|" << i.openDate
          << "]\n";
    for (const auto& a : c.accounts)
        o << "account " << a.brokerId << "/" << a.investorId << " " << number(a.preBalance) << " "
          << number(a.deposit) << " " << number(a.withdraw) << "\n";
    for (const auto& i : c.instruments)
        o << "instrument " << i.instrumentId << " " << i.exchangeId << " " << i.name << " " << i.productId << " "
          << i.volumeMultiple << " " << number(i.priceTick) << " " << number(i.price) << " " << number(i.lowerLimit)
          << " " << number(i.upperLimit) << " " << number(i.longMarginRatio) << " " << number(i.shortMarginRatio)
          << " " << i.deliveryYear << "-" << i.deliveryMonth << " " << i.openDate << " " << i.expireDate << " "
          << i.maxLimitOrderVolume << " " << i.minLimitOrderVolume << "\n";
    for (const auto& r : c.marginRates)
        o << "margin " << r.brokerId << "/" << r.instrumentId << " " << number(r.longByMoney) << " "
          << number(r.longByVolume) << " " << number(r.shortByMoney) << " " << number(r.shortByVolume) << "\n";
    for (const auto& r : c.commissionRates)
        o << "commission " << r.brokerId << "/" << r.instrumentId << " " << number(r.openByMoney) << " "
          << number(r.openByVolume) << " " << number(r.closeByMoney) << " " << number(r.closeByVolume) << " "
          << number(r.closeTodayByMoney) << " " << number(r.closeTodayByVolume) << "\n";
    for (const auto& d : c.details)
        o << "detail " << d.brokerId << "/" << d.investorId << " " << d.instrumentId << " " << d.direction
          << d.hedgeFlag << " " << d.volume << " " << number(d.openPrice) << " " << d.openDate << " " << d.tradeId
          << "\n";
    for (const auto& s : c.settlements)
        o << "settlement " << s.brokerId << "/" << s.investorId << " " << s.tradingDay << " [" << s.text << "]\n";
    for (const auto& n : c.notices)
        o << "notice " << n.brokerId << " [" << n.text << "]\n";
    // The names and texts inside the configuration are GBK bytes. The whole dump is converted at
    // once, which leaves its ASCII parts as they are and lets a failure print readable Chinese.
    return CodePage::WideToUTF8(CodePage::GBKToWide(o.str()));
}

// Feeds the parser from memory, so the row tables below need no file on disk. The configuration
// and error of the caller are handed straight through, which lets a test see what a failed read
// left in them.
bool read(const std::string& text, FuturesSim::FuturesFrontConfig& config, std::string& error)
{
    std::istringstream in(text);
    return FuturesSim::ReadFuturesFrontFile(in, config, error);
}

// What the entries of a row lean on: a broker, an investor, an instrument.
const std::string BASE = "broker.9999 = demo\n"
                         "investor.9999.00012345 = pbkdf2-sha256 1000 000102030405060708090a0b0c0d0e0f "
                         "000102030405060708090a0b0c0d0e0f000102030405060708090a0b0c0d0e0f\n"
                         "instrument.IF2412 = CFFEX IF 300 0.2 3900 3510 4290 0.12 0.12 202412 20240419 20241220\n";

// Counts units and not bytes: repeat("ab", 32) is 64 characters, the hex form of 32 bytes. A count
// of zero gives an empty string.
std::string repeat(const std::string& unit, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

// Ties two descriptions of the same fixture together: the Python script writes the file, the C++
// loader reads it, and the result is compared with the configuration built in C++. A change to one
// side alone makes this fail.
TEST(FuturesFrontFileWriter, ThePythonWritersFixtureReadsBackAsTheFixture)
{
    TestSupport::TempDir dir;
    const std::string path = dir.file("futures_front.cf");
    const TestSupport::CommandResult run = TestSupport::RunCommand({"python3", DV_FUTURES_FIXTURE_SCRIPT, path});
    // Stops here when the script fails, showing its output; without the file the checks below
    // would only report a missing file.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    FuturesSim::FuturesFrontConfig config;
    std::string error;
    ASSERT_TRUE(FuturesSim::LoadFuturesFrontFile(path, config, error)) << error;
    // Comparing the printed forms makes gtest show the differing lines, where a comparison of the
    // structs would give a bare yes or no.
    EXPECT_EQ(describe(config), describe(Fix::Config()));
    // Has to stop the test when it fails, since element 0 is read right below.
    ASSERT_EQ(config.investors.size(), 1u);
    // The comparison above shows that the stored hash equals the fixture's. These two show that
    // the hash belongs to the fixture's password and that another password does not pass.
    EXPECT_TRUE(FuturesSim::CheckFrontPassword(Fix::PASSWORD, config.investors[0].password));
    EXPECT_FALSE(FuturesSim::CheckFrontPassword("fut13579", config.investors[0].password));
    // The file carries the salt and hash alone; the password in plain text must not turn up
    // anywhere in it, comments included.
    EXPECT_EQ(TestSupport::ReadFile(path).find(Fix::PASSWORD), std::string::npos);
}

// Each row is appended to BASE, which is good by itself, so the failure can come only from the
// row. Rows that lean on a broker, investor or instrument use the ones BASE declares, unless the
// missing one is the very point of the row.
TEST(FuturesFrontFileEntries, EachBadEntryFailsTheFileByName)
{
    struct Row
    {
        const char* name;
        std::string text;
        const char* named;  // in the error
    };
    // Sixty-four hex digits, the 32 bytes of a SHA-256 result. Rows using it have a well-formed
    // hash, so they must fail for their other value.
    const std::string hash64 = repeat("ab", 32);
    // A row is meant to have one thing wrong. "delivery month" has month 13 in 202413, "price
    // outside limits" has 5000 over an upper limit of 4290, and "account not a number" has 1e400,
    // which is past the range of a double. "front twice" has two good lines, and the second is the
    // one to be named, because the clash appears there.
    const Row rows[] = {
        {"unknown entry", "colour = red\n", "colour"},
        {"unknown investor field", "investor.9999.00012345.shoe = 42\n", "investor.9999.00012345.shoe"},
        {"trading day", "trading_day = 20241332\n", "trading_day"},
        {"time", "time = 25:00:00\n", "time"},
        {"piece bytes zero", "piece_bytes = 0\n", "piece_bytes"},
        {"piece bytes past a Content", "piece_bytes = 501\n", "piece_bytes"},
        {"front not loopback", "front.1 = 192.168.1.5:41205\n", "front.1"},
        {"front without port", "front.1 = 127.0.0.1\n", "front.1"},
        {"front port too big", "front.1 = 127.0.0.1:65536\n", "front.1"},
        {"front word", "front.1 = 127.0.0.1:41205 loud\n", "front.1"},
        {"front twice", "front.1 = 127.0.0.1:41205\nfront.2 = 127.0.0.1:41205\n", "front.2"},
        {"front id", "front.x = 127.0.0.1:41205\n", "front.x"},
        {"broker id too long", "broker.12345678901 = x\n", "broker.12345678901"},
        {"broker id dot-free", "broker.99-9 = x\n", "broker.99-9"},
        {"investor of no broker", "investor.8888.1 = pbkdf2-sha256 1000 " + repeat("00", 16) + " " + hash64 + "\n",
         "investor.8888.1"},
        {"investor hash kind", "investor.9999.2 = sha1 1000 " + repeat("00", 16) + " " + hash64 + "\n",
         "investor.9999.2"},
        {"investor hash short", "investor.9999.2 = pbkdf2-sha256 1000 " + repeat("00", 16) + " " + repeat("ab", 31)
                                    + "\n",
         "investor.9999.2"},
        {"investor hash not hex", "investor.9999.2 = pbkdf2-sha256 1000 " + repeat("0g", 16) + " " + hash64 + "\n",
         "investor.9999.2"},
        {"field of no investor", "investor.9999.77.name = x\n", "investor.9999.77.name"},
        {"card type", "investor.9999.00012345.card = 12 x\n", "investor.9999.00012345.card"},
        {"account values", "account.9999.00012345 = 1 2\n", "account.9999.00012345"},
        {"account negative", "account.9999.00012345 = -1 0 0\n", "account.9999.00012345"},
        {"account not a number", "account.9999.00012345 = 1e400 0 0\n", "account.9999.00012345"},
        {"account nan", "account.9999.00012345 = nan 0 0\n", "account.9999.00012345"},
        {"instrument values", "instrument.IF2503 = CFFEX IF 300 0.2 3900 3510 4290 0.12 0.12 202412 20240419\n",
         "instrument.IF2503"},
        {"price outside limits",
         "instrument.IF2503 = CFFEX IF 300 0.2 5000 3510 4290 0.12 0.12 202412 20240419 20241220\n",
         "instrument.IF2503"},
        {"ratio over one", "instrument.IF2503 = CFFEX IF 300 0.2 3900 3510 4290 1.5 0.12 202412 20240419 20241220\n",
         "instrument.IF2503"},
        {"delivery month", "instrument.IF2503 = CFFEX IF 300 0.2 3900 3510 4290 0.1 0.12 202413 20240419 20241220\n",
         "instrument.IF2503"},
        {"name of no instrument", "instrument.IF2503.name = x\n", "instrument.IF2503.name"},
        {"margin of no instrument", "margin.9999.IF2503 = 0.1 0 0.1 0\n", "margin.9999.IF2503"},
        {"commission values", "commission.9999.IF2412 = 0 0 0 0 0\n", "commission.9999.IF2412"},
        {"detail side", "detail.9999.00012345.1 = IF2412 long 1 1 3900 20241218\n", "detail.9999.00012345.1"},
        {"detail hedge", "detail.9999.00012345.1 = IF2412 buy 4 1 3900 20241218\n", "detail.9999.00012345.1"},
        {"detail volume", "detail.9999.00012345.1 = IF2412 buy 1 0 3900 20241218\n", "detail.9999.00012345.1"},
        {"detail instrument", "detail.9999.00012345.1 = IF2503 buy 1 1 3900 20241218\n", "detail.9999.00012345.1"},
        {"settlement day", "settlement.9999.00012345.2024121.1 = x\n", "settlement.9999.00012345.2024121.1"},
        {"settlement line", "settlement.9999.00012345.20241219.a = x\n", "settlement.9999.00012345.20241219.a"},
        {"notice of no broker", "notice.8888.1 = x\n", "notice.8888.1"},
        {"broker with a field", "broker.9999.x = y\n", "broker.9999.x"},
        {"escape cut at the end", "notice.9999.1 = 50%2\n", "notice.9999.1"},
        {"escape not hex", "notice.9999.1 = 50%zz\n", "notice.9999.1"},
        {"not UTF-8", "notice.9999.1 = \xff\xfe\n", "notice.9999.1"},
        {"no GB2312 form", "notice.9999.1 = \xf0\x9f\x98\x80\n", "notice.9999.1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FuturesSim::FuturesFrontConfig config;
        // A marker set before the read: if the reader wrote into the caller's configuration before
        // it had accepted the whole file, the marker or the empty broker list checked below would
        // change.
        config.tradingDay = "19990101";
        std::string error;
        EXPECT_FALSE(read(BASE + row.text, config, error));
        // The colon after the name matters: it makes the error give the whole key. For the row
        // with the unknown field, an error naming just "investor.9999.00012345" would not match.
        EXPECT_NE(error.find(std::string("futures_front.cf: ") + row.named + ":"), std::string::npos) << error;
        EXPECT_EQ(config.tradingDay, "19990101");
        // The broker line of BASE is good and stands before the bad entry, so an empty list shows
        // that entries read before the failure are not handed out either.
        EXPECT_TRUE(config.brokers.empty());
    }
}

// Most limits come as a pair, the last value that passes and the first that does not, so an
// off-by-one in the reader turns exactly one row red.
TEST(FuturesFrontFileEntries, LimitsHoldAtTheirEdges)
{
    struct Row
    {
        const char* name;
        std::string text;
        bool good;
    };
    // Builds an investor entry that is good except for what the caller varies. The salt is given
    // in bytes, two hex digits each, so 16 makes 32 digits; the hash stays at its proper 32 bytes.
    auto investor = [](const std::string& id, int iterations, int saltBytes) {
        return "investor.9999." + id + " = pbkdf2-sha256 " + std::to_string(iterations) + " "
               + repeat("01", saltBytes) + " " + repeat("cd", 32) + "\n";
    };
    const std::string chinese40 = repeat("期", 40);  // 80 bytes in GB2312
    // Name lengths count in GB2312 bytes, two for a Chinese character: 40 of them make 80 and
    // pass, and one "a" in front makes 81 and fails. In the file's UTF-8 the good name takes 120
    // bytes, so a reader measuring before the conversion would refuse it.
    const Row rows[] = {
        {"iterations 999", investor("1", 999, 16), false},
        {"iterations 1000", investor("1", 1000, 16), true},
        {"iterations 1000000", investor("1", 1000000, 16), true},
        {"iterations 1000001", investor("1", 1000001, 16), false},
        {"salt 15 bytes", investor("1", 1000, 15), false},
        {"salt 16 bytes", investor("1", 1000, 16), true},
        {"salt 64 bytes", investor("1", 1000, 64), true},
        {"salt 65 bytes", investor("1", 1000, 65), false},
        {"investor id 12", investor("123456789012", 1000, 16), true},
        {"investor id 13", investor("1234567890123", 1000, 16), false},
        {"broker id 10", "broker.1234567890 = x\n", true},
        {"broker id 11", "broker.12345678901 = x\n", false},
        {"instrument id 30",
         "instrument." + repeat("A", 30) + " = CFFEX IF 300 0.2 3900 3510 4290 0.12 0.12 202412 20240419 20241220\n",
         true},
        {"instrument id 31",
         "instrument." + repeat("A", 31) + " = CFFEX IF 300 0.2 3900 3510 4290 0.12 0.12 202412 20240419 20241220\n",
         false},
        {"investor name 80 bytes", "investor.9999.00012345.name = " + chinese40 + "\n", true},
        {"investor name 81 bytes", "investor.9999.00012345.name = a" + chinese40 + "\n", false},
        {"instrument name 20 bytes", "instrument.IF2412.name = " + repeat("期", 10) + "\n", true},
        {"instrument name 21 bytes", "instrument.IF2412.name = a" + repeat("期", 10) + "\n", false},
        {"piece bytes 1", "piece_bytes = 1\n", true},
        {"piece bytes 500", "piece_bytes = 500\n", true},
        {"max pending 100000", "max_pending = 100000\n", true},
        {"max pending 100001", "max_pending = 100001\n", false},
        {"per second 0", "max_per_second = 0\n", true},
        {"front port 0", "front.1 = 127.0.0.1:0\n", true},
        {"front localhost", "front.1 = localhost:41205 silent\n", true},
        {"front 127.1.2.3", "front.1 = 127.1.2.3:41205\n", true},
        {"front 127.0.0", "front.1 = 127.0.0:41205\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // New for each row, so nothing an earlier good row loaded can influence a later one.
        FuturesSim::FuturesFrontConfig config;
        std::string error;
        EXPECT_EQ(read(BASE + row.text, config, error), row.good) << error;
    }
}

TEST(FuturesFrontFileEntries, TextsAreWordsWithEscapesAndLinesInTheirOrder)
{
    FuturesSim::FuturesFrontConfig config;
    std::string error;
    ASSERT_TRUE(read(BASE
                         + "broker.7777 = 模拟%20%20期货 %23一 %25 %24x\n"
                           "investor.9999.00012345.card = 1 A%20B\n"
                           "settlement.9999.00012345.20241219.10 = 第十行\n"
                           "settlement.9999.00012345.20241219.2 = %20第二行\n"
                           "settlement.9999.00012345.20241218.1 = 前一天\n"
                           "settlement.9999.00012345.20241219.3 =\n"
                           "notice.9999.1 = 通知\n",
                     config, error))
        << error;
    ASSERT_EQ(config.brokers.size(), 2u);
    // The two %20 survive as two spaces, and %23, %25 and %24 become #, % and $. Index 1 also
    // shows that brokers keep the order of the file, where sorting by id would put 7777 before
    // 9999.
    EXPECT_EQ(CodePage::GBKToWide(config.brokers[1].name), L"模拟  期货 #一 % $x");
    EXPECT_EQ(config.investors[0].cardNo, "A B");
    // Four settlement entries make two statements, one for each day.
    ASSERT_EQ(config.settlements.size(), 2u);
    // The earlier day comes first although its entry was written later.
    EXPECT_EQ(config.settlements[0].tradingDay, "20241218");
    EXPECT_EQ(CodePage::GBKToWide(config.settlements[1].text), L" 第二行\n\n第十行");
    ASSERT_EQ(config.notices.size(), 1u);
    EXPECT_EQ(CodePage::GBKToWide(config.notices[0].text), L"通知");
    // The file sets none of these three, so they must hold their defaults: 500, 64 and no trading
    // day.
    EXPECT_EQ(config.pieceBytes, 500);
    EXPECT_EQ(config.maxPending, 64);
    EXPECT_TRUE(config.tradingDay.empty());
}

TEST(FuturesFrontFileEntries, AMissingFileSaysSoAndOnePastTheCapIsRefused)
{
    TestSupport::TempDir dir;
    FuturesSim::FuturesFrontConfig config;
    std::string error;
    EXPECT_FALSE(FuturesSim::LoadFuturesFrontFile(dir.file("futures_front.cf"), config, error));
    EXPECT_NE(error.find("missing"), std::string::npos);

    // Comment lines up to the cap load (an empty front); one byte more does not.
    for (const std::size_t size : {FuturesSim::FRONT_MAX_FILE_BYTES, FuturesSim::FRONT_MAX_FILE_BYTES + 1}) {
        SCOPED_TRACE(size);
        std::string text;
        // Two characters, 1021 fillers and the line break make 1024 bytes.
        const std::string line = "# " + std::string(1021, 'x') + "\n";
        // Stops while 3 to 1026 bytes are still to fill, so the last line always has room for its
        // "#", its line break and at least one filler. With 1027 bytes left another full line goes
        // in and 3 remain, which become "#y" and a line break.
        while (size - text.size() > line.size() + 2)
            text += line;
        text += "#" + std::string(size - text.size() - 2, 'y') + "\n";
        // Guards the arithmetic above: a text one byte off would test the wrong side of the cap.
        ASSERT_EQ(text.size(), size);
        TestSupport::WriteFile(dir.file("big.cf"), text);
        // The error string is shared with the missing-file check and the other pass, so an old
        // message could otherwise satisfy the search below.
        error.clear();
        const bool loaded = FuturesSim::LoadFuturesFrontFile(dir.file("big.cf"), config, error);
        // True for the size at the cap and false for one byte more; one expression covers both
        // passes of the loop.
        EXPECT_EQ(loaded, size == FuturesSim::FRONT_MAX_FILE_BYTES) << error;
        if (!loaded) {
            EXPECT_NE(error.find("larger than"), std::string::npos) << error;
        }
    }
}

} // namespace
} // namespace FuturesFrontFile_test
