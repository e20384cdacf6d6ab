#include "CodePage.h"

#include <cerrno>
#include <iconv.h>

#include <gtest/gtest.h>

#include "CommonFunction.h"
#include "TestSupport.h"

namespace {

// Whether glibc's GB2312 table (not the GBK table under test) assigns the code.
bool isGB2312Character(iconv_t gb2312, unsigned char hi, unsigned char lo)
{
    char in[2] = {static_cast<char>(hi), static_cast<char>(lo)};
    char out[8];
    char* src = in;
    char* dst = out;
    std::size_t inLeft = 2, outLeft = sizeof(out);
    iconv(gb2312, nullptr, nullptr, nullptr, nullptr);
    return iconv(gb2312, &src, &inLeft, &dst, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
}

TEST(CodePage, EveryGB2312CharacterRoundTripsAndAgreesWithIconv)
{
    iconv_t gb2312 = iconv_open("UTF-16LE", "GB2312");
    ASSERT_NE(gb2312, reinterpret_cast<iconv_t>(-1));
    std::string all;
    std::size_t count = 0;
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
    EXPECT_EQ(wide->size(), count);
    EXPECT_EQ(CodePage::WideToGBK(*wide), all);
    EXPECT_EQ(CommonFunction::WStrToStr(*wide), all);

    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir.file("gb2312.txt"), all);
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
    // A lead byte with no trail, and a bad trail.
    EXPECT_EQ(CodePage::GBKToWide("a\xD6"), L"a\uFFFD");
    EXPECT_FALSE(CodePage::GBKToWideStrict("\xD6").has_value());
    EXPECT_EQ(CodePage::UTF8ToWide("\xE6\x96"), L"\uFFFD\uFFFD");
}

TEST(CodePage, UTF16CarriesSupplementaryCharactersAsPairs)
{
    const std::wstring text = L"A\U0001F600中";
    const std::string bytes = CodePage::WideToUTF16LE(text);
    EXPECT_EQ(bytes, std::string("A\0\x3D\xD8\x00\xDE\x2D\x4E", 8));
    EXPECT_EQ(CodePage::UTF16LEToWide(bytes), text);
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
