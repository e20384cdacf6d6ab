/*
 * Pins down the helper functions for parsing, number formatting, buffer conversion, random draws
 * and a few system calls, including their odd results. Failures are compared as whole trace texts:
 * one helper runs a call and returns what the exception prints, the other builds the text
 * expected. Formatted doubles are checked both from a table and against snprintf over many
 * generated values. The random tests rely on state kept between calls, so the number and order of
 * draws matter there.
 */
#include "CommonFunction.h"

#include <algorithm>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ELException.h"
#include "ScopedCommaLocale.h"

namespace CommonFunction_test {

using namespace CommonFunction;

namespace {

// The trace text an ELException writes, or "" when none was thrown.
template <typename F>
std::string traceOf(F f)
{
    // Other exception types pass through and fail the calling test. A call that throws nothing
    // yields "", which differs from every text built by record.
    try {
        f();
    } catch (ELException& e) {
        std::ostringstream os;
        os << e;
        return os.str();
    }
    return std::string();
}

// The function argument is the signature as it stands in the trace, parameter names included, so
// renaming a parameter in that text breaks the comparison. Code 1 is the usual one.
std::string record(const char* function, const std::string& text, int code = 1)
{
    return "Exception trace: 1\n\tCommonFunction()." + std::string(function) + " \terror " + std::to_string(code)
           + ": \t" + text + "\n";
}

TEST(CommonFunction, UnsignedParsers)
{
    EXPECT_EQ(StrToUL("007"), 7u);
    EXPECT_EQ(StrToUL("4294967296"), 0u);  // wraps modulo 2^32
    EXPECT_EQ(StrToUL("4294967297"), 1u);
    EXPECT_EQ(StrToULong("123"), 123u);
    EXPECT_EQ(StrToUC("255"), 255);
    EXPECT_EQ(StrToUC("0"), 0);
}

TEST(CommonFunction, SignedAndDoubleParsers)
{
    EXPECT_EQ(StrToINT("-42"), -42);
    // The fraction is cut off, not rounded: 12.7 gives 12.
    EXPECT_EQ(StrToINT("12.7"), 12);
    // A lone minus sign counts as zero, while the empty string is an error in the trace table
    // below.
    EXPECT_EQ(StrToINT("-"), 0);
    // The length 4 keeps the zero byte and the 9 behind it in the string; parsing ends at the zero
    // byte, so the result is 12 and not 129.
    EXPECT_EQ(StrToINT(std::string("12\0" "9", 4)), 12);
    // 4294967295 is 2^32 - 1, whose 32 bits read as a signed int are -1.
    EXPECT_EQ(StrToINT("4294967295"), -1);  // wraps like the unsigned value
    EXPECT_DOUBLE_EQ(StrToDouble("-1.25"), -1.25);
    EXPECT_DOUBLE_EQ(StrToDouble(".5"), 0.5);
    EXPECT_DOUBLE_EQ(StrToDouble("12."), 12.0);
    EXPECT_DOUBLE_EQ(StrToDouble("3.14159"), 3.14159);
    EXPECT_EQ(WStrToINT(L"-7"), -7);
    EXPECT_EQ(WStrToULong(L"99"), 99u);
    EXPECT_DOUBLE_EQ(WStrToDouble(L"2.5"), 2.5);
}

TEST(CommonFunction, ParserErrorsCarryTheirExactTrace)
{
    const std::string wrong = "Input parameter is wrong";
    const struct {
        const char* name;
        std::function<void()> call;
        // StrToUL adds the rejected text after a colon when it has some, the other parsers do not.
        // The wide variants leave the narrow parser's name in the trace, because the error is
        // raised there.
        std::string trace;
    } cases[] = {
        {"StrToUL empty", [] { StrToUL(""); }, record("StrToUL(std::string str)", wrong)},
        {"StrToUL letter", [] { StrToUL("12a"); }, record("StrToUL(std::string str)", wrong + ":12a")},
        {"StrToULong letter", [] { StrToULong("1x"); }, record("StrToULong(std::string str)", wrong)},
        {"StrToULong empty", [] { StrToULong(""); }, record("StrToULong(std::string str)", wrong)},
        {"StrToUC 256", [] { StrToUC("256"); }, record("StrToUC(std::string str)", wrong)},
        {"StrToUC four chars", [] { StrToUC("0255"); }, record("StrToUC(std::string str)", wrong)},
        {"StrToUC empty", [] { StrToUC(""); }, record("StrToUC(std::string str)", wrong)},
        {"StrToUC sign", [] { StrToUC("-1"); }, record("StrToUC(std::string str)", wrong)},
        {"StrToINT blank", [] { StrToINT(" 5"); }, record("StrToINT(std::string strRe)", wrong)},
        {"StrToINT plus", [] { StrToINT("+5"); }, record("StrToINT(std::string strRe)", wrong)},
        {"StrToINT empty", [] { StrToINT(""); }, record("StrToINT(std::string strRe)", wrong)},
        {"StrToDouble two points", [] { StrToDouble("1.2.3"); }, record("StrToDouble(std::string str)", wrong)},
        {"StrToDouble empty", [] { StrToDouble(""); }, record("StrToDouble(std::string str)", wrong)},
        {"StrToDouble exponent", [] { StrToDouble("1e5"); }, record("StrToDouble(std::string str)", wrong)},
        {"WStrToDouble passes", [] { WStrToDouble(L"x"); }, record("StrToDouble(std::string str)", wrong)},
        {"WStrToINT passes", [] { WStrToINT(L""); }, record("StrToINT(std::string strRe)", wrong)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(traceOf(c.call), c.trace);
    }
}

TEST(CommonFunction, NumberTexts)
{
    // Widths 2 and 3 pad with zeros; width 5 leaves the number as it is.
    EXPECT_EQ(UIntToStr(7, 3), "007");
    EXPECT_EQ(UIntToStr(7, 5), "7");
    EXPECT_EQ(UIntToStr(7, 2), "07");
    EXPECT_EQ(UIntToWStr(5, 2), L"05");
    EXPECT_EQ(IntToStr(-3), "-3");
    // The value is above 2147483647, so formatting it as a signed 32-bit number would show a minus
    // sign.
    EXPECT_EQ(ULongToStr(4000000000ul), "4000000000");
    EXPECT_EQ(ULongToStr02(3), "03");
    // Here the padding is blanks up to six characters, not zeros.
    EXPECT_EQ(ULongToStr6(42), "    42");

    // Values strictly nearer to zero than 10^-(precision+1) lose their sign: with two decimals
    // -0.0009 gives "0.00", but -0.004 lies outside and gives "-0.00". The edge itself is outside
    // too, as -0.01 with one decimal shows. Precisions 0 and 7 both come out with two decimals.
    const struct {
        double value;
        int precision;
        const char* text;
    } doubles[] = {
        {0.0009, 2, "0.00"},     {-0.0009, 2, "0.00"},   {-0.004, 2, "-0.00"},  {0.001, 2, "0.00"},
        {1.005, 0, "1.00"},      {2.5, 7, "2.50"},        {0.009, 1, "0.0"},     {-0.01, 1, "-0.0"},
        {0.05, 1, "0.1"},        {0.00009, 3, "0.000"},   {1.23456, 3, "1.235"}, {0.000009, 4, "0.0000"},
        {-12.34567, 4, "-12.3457"},
    };
    for (const auto& d : doubles) {
        SCOPED_TRACE(std::to_string(d.value) + " p" + std::to_string(d.precision));
        EXPECT_EQ(DoubleToStr(d.value, d.precision), d.text);
    }
    EXPECT_EQ(DoubleToWStr2(3.14159), L"3.14");
}

// Qt sets the user's locale at start-up; the texts keep their point.
TEST(CommonFunction, DoubleTextsUseAPointInACommaLocale)
{
    std::string text;
    {
        TestSupport::ScopedCommaLocale comma;
        if (!comma.Active())
            GTEST_SKIP() << "no locale with a decimal comma installed";
        // The text has to be made while the comma locale is in force; the comparison can wait
        // until the guard is gone.
        text = DoubleToStr(-3.25, 2);
    }
    EXPECT_EQ(text, "-3.25");
}

// The texts are printf's "%.Nf" outside the zero band: halves, big and tiny
// magnitudes, and what is not a number.
TEST(CommonFunction, DoubleTextsAreThoseOfPrintf)
{
    std::vector<double> values = {0.125, 0.375, 2.675, 1.0005, -1.0005, 1e15 + 0.5, 123456789.995, 1e300, -1e308,
                                  std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        // The exponent runs from -6 to 17, which puts values on both sides of the zero band.
        const double magnitude = std::pow(10.0, static_cast<double>(random() % 24) - 6);
        // The factor runs from -1 to 1 in steps of a millionth.
        values.push_back((static_cast<double>(random() % 2000001) - 1000000) / 1000000 * magnitude);
    }
    for (const double v : values) {
        for (int precision = 1; precision <= 4; ++precision) {
            // For two decimals the band is 0.001. Its ends are excluded, and NaN fails both
            // comparisons, so it goes to snprintf like the infinities.
            const double band = std::pow(10.0, -precision - 1);
            std::string expected;
            if (v > -band && v < band) {
                expected = "0." + std::string(static_cast<std::size_t>(precision), '0');
            } else {
                // The largest double has 309 digits before the point; sign, point, four decimals
                // and the terminator bring it to 316 bytes.
                std::vector<char> buffer(400);
                std::snprintf(buffer.data(), buffer.size(), "%.*f", precision, v);
                expected = buffer.data();
            }
            // Stopping at the first mismatch keeps one mistake from printing tens of thousands of
            // failures.
            ASSERT_EQ(DoubleToStr(v, precision), expected) << v << " with " << precision << " decimals";
        }
    }
}

TEST(CommonFunction, BufferConversionsClearAndReportFit)
{
    char buf[8];
    // The count includes the terminator: two characters of two bytes each, plus one. The last byte
    // of the buffer, past the text, must be zero as well.
    EXPECT_EQ(WStrToGBK(L"中文", buf, sizeof(buf)), 5u);
    EXPECT_EQ(std::string(buf), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(buf[7], 0);
    // On overflow the result is 0 and the buffer is emptied, so no shortened text is left in it.
    EXPECT_EQ(WStrToGBK(L"中文中文", buf, sizeof(buf)), 0u);  // 9 bytes do not fit
    EXPECT_EQ(buf[0], 0);

    wchar_t wbuf[4];
    GBKToWStr("\xD6\xD0", wbuf, 4);
    EXPECT_EQ(std::wstring(wbuf), L"中");

    char u8[16];
    EXPECT_EQ(WStrToUTF8(L"中", u8, sizeof(u8)), 4u);
    // Sizes and results on the wide side are in characters, not bytes: one character and its
    // terminator give 2.
    EXPECT_EQ(UTF8ToWStr(u8, wbuf, 4), 2u);
    EXPECT_EQ(std::wstring(wbuf), L"中");
    EXPECT_EQ(UTF8ToGBK("\xE6\x96\x87", buf, sizeof(buf)), 3u);
    EXPECT_EQ(std::string(buf), "\xCE\xC4");
    EXPECT_EQ(WStrToStr(L"A中"), "A\xD6\xD0");
    // The character is D6 D0 in GBK, and a single char can hold just the first byte.
    EXPECT_EQ(WCharToChar(L'中'), '\xD6');
    EXPECT_EQ(CharToWChar('A'), L'A');
    // A lone lead byte comes through as the character of the same value here, where
    // CodePage::GBKToWide gives U+FFFD.
    EXPECT_EQ(StrToWStr("\xB0"), std::wstring(1, 0xB0));

    // The x filling shows that the tail is really overwritten: two letters are copied, four zero
    // bytes follow, and the full size 6 is returned.
    char copy[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(StrCopyBytes("ab", copy, 6), 6u);
    EXPECT_EQ(std::string(copy, 6), std::string("ab\0\0\0\0", 6));
}

TEST(CommonFunction, RandomRangeStaysInsideAndCoversBothEnds)
{
    std::set<unsigned> seen;
    for (int i = 0; i < 20000; ++i) {
        const unsigned n = RandomRange(5, 8);
        ASSERT_GE(n, 5u);
        ASSERT_LE(n, 8u);
        seen.insert(n);
    }
    // Both ends count as part of the range, so 5, 6, 7 and 8 must all turn up.
    EXPECT_EQ(seen.size(), 4u);
    // The full span holds 2^32 values, one more than an unsigned int can count, so this is the
    // widest range to draw from.
    EXPECT_EQ(RandomRange(0, 0xFFFFFFFFu) <= 0xFFFFFFFFu, true);
    // With the bounds the wrong way round the first one is returned.
    EXPECT_EQ(RandomRange(9, 3), 9u);
}

TEST(CommonFunction, EveryDrawOfTheGeneratorMapsInsideTheRange)
{
    // Walk the whole 15-bit period: the largest draw must not give max + 1.
    unsigned highest = 0;
    int trues = 0;
    // 65536 turns are twice the 32768 values of 15 bits, and each turn takes one number and one
    // bool.
    for (int i = 0; i < 1 << 16; ++i) {
        highest = std::max(highest, RandomRange(1, 10000));
        trues += RandomBool() ? 1 : 0;
    }
    EXPECT_EQ(highest, 10000u);
    // The bounds are 29491 and 36044 trues out of 65536, wide enough for a pattern that is not
    // perfectly even.
    EXPECT_GT(trues, (1 << 16) * 45 / 100);
    EXPECT_LT(trues, (1 << 16) * 55 / 100);
}

TEST(CommonFunction, ThreadsDrawTheirOwnSequences)
{
    // Two threads seeded the same way draw the same numbers, as every loop
    // seeding with the second it started does.
    std::vector<int> a, b;
    auto draw = [](std::vector<int>& out) {
        for (int i = 0; i < 50; ++i)
            out.push_back(Rand15());
    };
    std::thread ta(draw, std::ref(a)), tb(draw, std::ref(b));
    // Both threads must have ended before their vectors are read.
    ta.join();
    tb.join();
    EXPECT_EQ(a, b);
}

TEST(CommonFunction, UnrepeatRandUsesEachNumberOnceThenThrows)
{
    // The function remembers what it has handed out. No other test here draws from this range, so
    // its three numbers are still free; three calls use them up and the fourth has to throw.
    std::set<unsigned> got;
    for (int i = 0; i < 3; ++i)
        got.insert(UnrepeatRand(1000001, 1000003));
    EXPECT_EQ(got, (std::set<unsigned>{1000001, 1000002, 1000003}));
    EXPECT_EQ(traceOf([] { UnrepeatRand(1000001, 1000003); }),
              record("UnrepeatRand(unsigned int uiMin, unsigned int uiMax)", "Can not generate desired rand number!",
                     2));
}

TEST(CommonFunction, MacAddressIsFormattedOrAnErrorCode)
{
    // The old text shows that a failing call clears the string and does not leave it alone.
    std::string mac = "stale";
    // Either outcome is accepted, as a machine may have no usable network adapter.
    const int rc = GetMACAddress(mac);
    if (rc == 0) {
        // Six two-digit groups and five dashes make 17 characters, with dashes at 2, 5, 8, 11 and
        // 14.
        ASSERT_EQ(mac.size(), 17u);
        for (std::size_t i = 2; i < mac.size(); i += 3)
            EXPECT_EQ(mac[i], '-');
    } else {
        EXPECT_TRUE(mac.empty());
    }
}

TEST(CommonFunction, RunProgramReportsAMissingFile)
{
    // Windows' ShellExecute reports success with a value above 32; the same limit marks failure
    // here.
    EXPECT_LE(RunProgram(L"/nonexistent/drovane-file.txt"), 32);
}

} // namespace

} // namespace CommonFunction_test
