/*
 * Checks the conversions between wide text and GBK, UTF-8 and UTF-16LE bytes, partly against
 * literal byte strings and partly against iconv as an independent reference. The first test
 * gathers the assigned GB2312 codes into one string, sends it through the library in both
 * directions and compares the result with the iconv command. Later tests feed input that has no
 * counterpart: lenient calls put in '?' on the byte side or U+FFFD on the wide side, while strict
 * calls return an empty optional.
 */
#include "CodePage.h"

#include <cerrno>
#include <iconv.h>

#include <gtest/gtest.h>

#include "CommonFunction.h"
#include "TestSupport.h"

namespace CodePage_test {

namespace {

// Whether glibc's GB2312 table (not the GBK table under test) assigns the code.
bool isGB2312Character(iconv_t gb2312, unsigned char hi, unsigned char lo)
{
    char in[2] = {static_cast<char>(hi), static_cast<char>(lo)};
    char out[8];
    char* src = in;
    char* dst = out;
    std::size_t inLeft = 2, outLeft = sizeof(out);
    // Null buffers put the descriptor back in its initial state, so a code that failed before
    // cannot affect this one.
    iconv(gb2312, nullptr, nullptr, nullptr, nullptr);
    // An unassigned code makes iconv return -1. The check on inLeft also demands that both bytes
    // were used up as one character.
    return iconv(gb2312, &src, &inLeft, &dst, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
}

TEST(CodePage, EveryGB2312CharacterRoundTripsAndAgreesWithIconv)
{
    iconv_t gb2312 = iconv_open("UTF-16LE", "GB2312");
    ASSERT_NE(gb2312, reinterpret_cast<iconv_t>(-1));
    std::string all;
    std::size_t count = 0;
    // 87 lead bytes times 94 trail bytes give 8178 candidates, more than are assigned, so each
    // must be asked for.
    for (unsigned hi = 0xA1; hi <= 0xF7; ++hi)
        for (unsigned lo = 0xA1; lo <= 0xFE; ++lo)
            if (isGB2312Character(gb2312, static_cast<unsigned char>(hi), static_cast<unsigned char>(lo))) {
                all.push_back(static_cast<char>(hi));
                all.push_back(static_cast<char>(lo));
                ++count;
            }
    iconv_close(gb2312);
    EXPECT_EQ(count, 7445u);  // 682 symbols and 6763 hanzi

    const std::optional<std::wstring> wide = CodePage::GBKToWideStrict(all);
    ASSERT_TRUE(wide.has_value());
    // Each two-byte code must become a single wide character: 14890 bytes in, 7445 characters out.
    EXPECT_EQ(wide->size(), count);
    EXPECT_EQ(CodePage::WideToGBK(*wide), all);
    EXPECT_EQ(CommonFunction::WStrToStr(*wide), all);

    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir.file("gb2312.txt"), all);
    // GB2312 served to choose the codes; their values are compared under GBK, the table the
    // library calls are named for.
    const TestSupport::CommandResult iconvRun =
        TestSupport::RunCommand({"iconv", "-f", "GBK", "-t", "UTF-16LE", dir.file("gb2312.txt")});
    ASSERT_EQ(iconvRun.exitCode, 0);
    EXPECT_EQ(CodePage::WideToUTF16LE(*wide), iconvRun.output);
    EXPECT_EQ(CodePage::UTF16LEToWide(iconvRun.output), *wide);
}

TEST(CodePage, UnconvertibleCharactersAreReplacedOrReported)
{
    // Korean syllables have no GBK form.
    EXPECT_EQ(CodePage::WideToGBK(L"a\uAC00b"), "a?b");
    EXPECT_FALSE(CodePage::WideToGBKStrict(L"\uAC00").has_value());
    // Tag characters, which iconv would drop without a word, are no exception.
    EXPECT_EQ(CodePage::WideToGBK(L"\U000E0001a\U000E007F\u4E2D"), "?a?\xD6\xD0");
    EXPECT_FALSE(CodePage::WideToGBKStrict(L"a\U000E0041").has_value());
    // A lead byte with no trail, and a bad trail.
    EXPECT_EQ(CodePage::GBKToWide("a\xD6"), L"a\uFFFD");
    EXPECT_FALSE(CodePage::GBKToWideStrict("\xD6").has_value());
    // E6 96 is a three-byte form cut short. Each of its bytes gets its own U+FFFD, not one for the
    // whole fragment.
    EXPECT_EQ(CodePage::UTF8ToWide("\xE6\x96"), L"\uFFFD\uFFFD");
}

// iconv alone reads and writes UTF-8 forms of values past U+10FFFF; those are
// no characters, so every byte of such a form is replaced.
TEST(CodePage, UTF8HoldsNothingPastTheLastCharacter)
{
    const struct
    {
        const char* name;
        // A literal is split where a letter that is also a hex digit follows an escape, as "\x80b"
        // would be read as one number.
        std::string utf8;
        std::wstring lenient;
        // F4 8F BF BF decodes to 0x10FFFF and passes; F4 90 80 80 would be 0x110000, so strict
        // conversion refuses it.
        bool strictOk;
    } cases[] = {
        {"the last character", "\xF4\x8F\xBF\xBF", L"\U0010FFFF", true},
        {"one past it", "a\xF4\x90\x80\x80" "b", L"a\uFFFD\uFFFD\uFFFD\uFFFDb", false},
        {"a lead byte that only starts such values", "\xF5\x80\x80\x80", std::wstring(4, L'\uFFFD'), false},
        {"a five-byte form", "\xF8\x88\x80\x80\x80", std::wstring(5, L'\uFFFD'), false},
        {"a six-byte form", "\xFD\xBF\xBF\xBF\xBF\xBF", std::wstring(6, L'\uFFFD'), false},
        {"a lone F4 at the end", "\xE4\xB8\xAD\xF4", L"\u4E2D\uFFFD", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodePage::UTF8ToWide(c.utf8), c.lenient);
        EXPECT_EQ(CodePage::UTF8ToWideStrict(c.utf8).has_value(), c.strictOk);
    }
    // Values past U+10FFFF cannot be written as \U escapes, hence the casts. Each becomes one '?',
    // whatever the length of its byte form.
    const std::wstring beyond{L'a', static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0x7FFFFFFF), L'b'};
    EXPECT_EQ(CodePage::WideToUTF8(beyond), "a??b");
    EXPECT_EQ(CodePage::WideToUTF8(L"\U0010FFFF"), "\xF4\x8F\xBF\xBF");
}

TEST(CodePage, UTF16CarriesSupplementaryCharactersAsPairs)
{
    const std::wstring text = L"A\U0001F600中";
    const std::string bytes = CodePage::WideToUTF16LE(text);
    // U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00, stored low byte first. The
    // explicit length 8 keeps the zero bytes in the string.
    EXPECT_EQ(bytes, std::string("A\0\x3D\xD8\x00\xDE\x2D\x4E", 8));
    EXPECT_EQ(CodePage::UTF16LEToWide(bytes), text);
    // The unit after the unpaired D83D is still read as a character of its own, so the A survives.
    EXPECT_EQ(CodePage::UTF16LEToWide(std::string("\x3D\xD8" "A\0", 4)), L"\uFFFDA");  // lone surrogate
    EXPECT_EQ(CodePage::UTF16LEToWide(std::string("A\0B", 3)), L"A\uFFFD");          // odd byte
}

TEST(CodePage, Utf8RoundTrip)
{
    const std::wstring text = L"沪深300 指数";
    EXPECT_EQ(CodePage::UTF8ToWide(CodePage::WideToUTF8(text)), text);
    EXPECT_EQ(CodePage::WideToUTF8(L"中"), "\xE4\xB8\xAD");
}

} // namespace

} // namespace CodePage_test
