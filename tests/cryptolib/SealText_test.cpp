// The os family's text coding: hex and Base64 (against openssl base64), UTF-8
// over every scalar value (against iconv), and the GBK multibyte texts over
// every GB2312 character (against iconv and foundation's CodePage).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "CodePage.h"
#include "SealTestSupport.h"
#include "sealkit.h"

namespace SealText_test {

namespace {

using SealTest::AsBytes;
using SealTest::Bytes;

// Asks for the size with a null buffer, then converts. The query counts the NUL, while the second
// call sets size to the digits alone, so the final resize cuts the terminator off.
std::string HexText(const Bytes& data, int upper)
{
    int size = 0;
    EXPECT_EQ(osBinToHex(data.data(), static_cast<int>(data.size()), upper, nullptr, &size), 0);
    // The filler is no hex digit, so a position the call left unwritten would show up in the
    // comparison.
    std::string text(static_cast<std::size_t>(size), '\xEE');
    EXPECT_EQ(osBinToHex(data.data(), static_cast<int>(data.size()), upper, text.data(), &size), 0);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

std::string Base64Text(const Bytes& data, int lines)
{
    int size = 0;
    EXPECT_EQ(osBase64Encode(data.data(), static_cast<int>(data.size()), lines, nullptr, &size), 0);
    std::string text(static_cast<std::size_t>(size), '\0');
    EXPECT_EQ(osBase64Encode(data.data(), static_cast<int>(data.size()), lines, text.data(), &size), 0);
    // The string still has the queried length here, and size is already the text's length, so this
    // index is where the terminator belongs.
    EXPECT_EQ(text[static_cast<std::size_t>(size)], '\0');
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// The decoded bytes, or the code as a text.
std::string Base64Bytes(const std::string& text)
{
    // Both return codes are looked at, so a refusal counts whether it comes with the size query or
    // with the decoding.
    int size = 0;
    const int rc = osBase64Decode(text.data(), static_cast<int>(text.size()), nullptr, &size);
    if (rc != 0)
        return "error " + std::to_string(rc);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const int rc2 = osBase64Decode(text.data(), static_cast<int>(text.size()), bytes.data(), &size);
    if (rc2 != 0)
        return "error " + std::to_string(rc2);
    // The queried size is an upper bound: "YWI=" asks for 3 bytes and decodes to 2. The second
    // call sets the real count.
    bytes.resize(static_cast<std::size_t>(size));
    return bytes;
}

TEST(SealText, HexAndBase64Cases)
{
    int size = 0;
    // Hex: lower and upper digits, the sizes, the refusals.
    EXPECT_EQ(HexText({0x00, 0xAB}, 0), "00ab");
    EXPECT_EQ(HexText({0x00, 0xAB}, 1), "00AB");
    EXPECT_EQ(osBinToHex("\x00\xAB", 2, 0, nullptr, &size), 0);
    // Two digits for each of the two bytes, plus the NUL.
    EXPECT_EQ(size, 5);
    char small[4];
    // Room for the four digits but not for the NUL is refused.
    size = 4;
    EXPECT_EQ(osBinToHex("\x00\xAB", 2, 0, small, &size), -1002);
    unsigned char bytes[8];
    size = 8;
    // A length of -1 means the text runs to its NUL. An odd number of digits gets the same code as
    // a character that is no digit.
    EXPECT_EQ(osHexToBin("abc", -1, bytes, &size), -1007);
    EXPECT_EQ(osHexToBin("zz", -1, bytes, &size), -1007);
    EXPECT_EQ(osHexToBin("00aBfF", -1, bytes, &size), 0);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(SealTest::Hex(bytes, 3), "00abff");
    size = 2;
    EXPECT_EQ(osHexToBin("00aBfF", 6, bytes, &size), -1002);
    // Length counts: "00ab" of a longer text.
    size = 8;
    EXPECT_EQ(osHexToBin("00abzz", 4, bytes, &size), 0);
    EXPECT_EQ(size, 2);

    // Base64 encoding, with and without lines.
    EXPECT_EQ(Base64Text(AsBytes("abc"), 0), "YWJj");
    EXPECT_EQ(Base64Text(AsBytes("abc"), 1), "YWJj\r\n");
    EXPECT_EQ(Base64Text(AsBytes("ab"), 0), "YWI=");
    EXPECT_EQ(Base64Text(AsBytes("a"), 0), "YQ==");
    // Empty input yields no line break even with lines on, unlike the short line above.
    EXPECT_EQ(Base64Text({}, 1), "");
    EXPECT_EQ(osBase64Encode("abc", 3, 1, nullptr, &size), 0);
    // Four characters, the NUL and the closing CR LF.
    EXPECT_EQ(size, 4 + 1 + 2);

    // The result is either the decoded bytes or the "error" text Base64Bytes builds, so one table
    // holds both outcomes.
    struct DecodeCase
    {
        std::string text;
        std::string result;
    };
    const DecodeCase decodes[] = {
        {"YWJj", "abc"},
        {"YWJj\r\nYQ==", "abca"},
        {"\r\nYWJj\r\n", "abc"},
        {"YW\r\nJj", "error -1008"},  // a line break inside a group
        {"YWJ", "error -1008"},
        {"YW=j", "error -1008"},
        {"=WJj", "error -1008"},
        {"Y=Jj", "error -1008"},
        {"YW*j", "error -1008"},
        {"YQ==trailing text is not read", "a"},
        {"YWI=", "ab"},
        {"", ""},
    };
    for (const DecodeCase& c : decodes)
        EXPECT_EQ(Base64Bytes(c.text), c.result) << c.text;
    // The required size counts the whole text, line breaks included.
    EXPECT_EQ(osBase64Decode("YWJj\r\nYQ==", -1, nullptr, &size), 0);
    // That is 7 by integer division, though just 4 bytes come out ("abca"). Callers must take the
    // length from the decoding call.
    EXPECT_EQ(size, 10 * 3 / 4);
    unsigned char out[4];
    // Eight characters decode to six bytes, which do not fit in four.
    size = 4;
    EXPECT_EQ(osBase64Decode("YWJjYWJj", -1, out, &size), -1002);
}

TEST(SealText, Base64WithLinesEqualsOpensslBase64)
{
    TestSupport::TempDir dir;
    std::mt19937_64 rng(21);
    // 48 bytes fill one line of 64 characters. 47, 48 and 49 lie around that limit, 96 fills two
    // lines exactly, and 1000 ends in a partial line.
    for (std::size_t size : {std::size_t(1), std::size_t(47), std::size_t(48), std::size_t(49), std::size_t(96),
                             std::size_t(1000)}) {
        const Bytes data = SealTest::RandomBytes(rng, size);
        TestSupport::WriteFile(dir.file("in"), SealTest::AsString(data));
        const std::string expected = SealTest::Openssl({"base64", "-in", dir.file("in")});
        std::string ours = Base64Text(data, 1);
        EXPECT_EQ(Base64Bytes(ours), SealTest::AsString(data)) << size;
        // openssl ends its lines with LF alone, ours end with CR LF, so the CRs go before the
        // texts are compared.
        ours.erase(std::remove(ours.begin(), ours.end(), '\r'), ours.end());
        EXPECT_EQ(ours, expected) << size;
        // Decoding openssl's own text shows that a bare LF is accepted as a line break too.
        EXPECT_EQ(Base64Bytes(expected), SealTest::AsString(data)) << size;
    }
}

// Writes the low byte first, as iconv's UTF-16LE does: 0x4E2D becomes 2D 4E.
std::string UnitsAsBytes(const std::vector<unsigned short>& units)
{
    std::string bytes;
    for (unsigned short u : units) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

std::vector<unsigned short> BytesAsUnits(const std::string& bytes)
{
    std::vector<unsigned short> units;
    // The casts to unsigned char matter where char is signed: a low byte such as 0xAD would
    // otherwise be sign-extended and overwrite the high byte with ones.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<unsigned short>(static_cast<unsigned char>(bytes[i]) |
                                                    static_cast<unsigned char>(bytes[i + 1]) << 8));
    return units;
}

// With rc given, the code goes to the caller, who may expect a refusal; without it, a failure is
// recorded here.
std::vector<unsigned short> ToUnits(const std::string& utf8, int* rc = nullptr)
{
    int size = 0;
    int code = osUTF8SToWCS(utf8.data(), static_cast<int>(utf8.size()), nullptr, &size);
    std::vector<unsigned short> units;
    if (code == 0) {
        // The library counts in bytes, two per unit. For "a" and U+4E2D the query gives 6, thus
        // three units with the NUL, and the second call leaves 4, thus two units.
        units.resize(static_cast<std::size_t>(size / 2));
        code = osUTF8SToWCS(utf8.data(), static_cast<int>(utf8.size()), units.data(), &size);
        // Must run before the resize below, which removes the terminator.
        EXPECT_EQ(units.back(), 0);
        units.resize(static_cast<std::size_t>(size / 2));
    }
    if (rc)
        *rc = code;
    else
        EXPECT_EQ(code, 0);
    return units;
}

std::string ToUTF8(const std::vector<unsigned short>& units, int* rc = nullptr)
{
    int size = 0;
    const int bytes = static_cast<int>(units.size() * 2);
    int code = osWCSToUTF8S(units.data(), bytes, nullptr, &size);
    std::string text;
    if (code == 0) {
        // The query allows for the longest form of each unit, so this buffer is usually too long
        // until the second call reports the true length.
        text.resize(static_cast<std::size_t>(size));
        code = osWCSToUTF8S(units.data(), bytes, text.data(), &size);
        text.resize(static_cast<std::size_t>(size));
    }
    if (rc)
        *rc = code;
    else
        EXPECT_EQ(code, 0);
    return text;
}

TEST(SealText, UTF8AgreesWithIconvOverEveryScalarValue)
{
    TestSupport::TempDir dir;
    std::string utf32;
    int scalars = 0;
    // Starting at 1 keeps NUL out of the text. Without the 2048 surrogates, 1112063 values remain.
    for (uint32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        // Low byte first, to match the UTF-32LE named in the iconv calls.
        for (int i = 0; i < 4; ++i)
            utf32.push_back(static_cast<char>(c >> (8 * i)));
        ++scalars;
    }
    TestSupport::WriteFile(dir.file("utf32"), utf32);
    const TestSupport::CommandResult utf8 =
        TestSupport::RunCommand({"iconv", "-f", "UTF-32LE", "-t", "UTF-8", dir.file("utf32")});
    const TestSupport::CommandResult utf16 =
        TestSupport::RunCommand({"iconv", "-f", "UTF-32LE", "-t", "UTF-16LE", dir.file("utf32")});
    ASSERT_EQ(utf8.exitCode, 0);
    ASSERT_EQ(utf16.exitCode, 0);

    int characters = 0;
    EXPECT_EQ(osValidateUTF8(utf8.output.data(), static_cast<int>(utf8.output.size()), &characters), 0);
    // Characters are code points, so a value above U+FFFF counts once although it takes two units.
    EXPECT_EQ(characters, scalars);
    // UTF-8 to units makes the pairs iconv makes, and back gives iconv's UTF-8.
    const std::vector<unsigned short> units = ToUnits(utf8.output);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both operands on a failure, and
    // these run to megabytes.
    EXPECT_TRUE(UnitsAsBytes(units) == utf16.output);
    EXPECT_TRUE(ToUTF8(BytesAsUnits(utf16.output)) == utf8.output);
}

TEST(SealText, MalformedUTF8AndLoneSurrogatesAreRefused)
{
    // No entry may contain a zero byte, since the calls below pass -1 and would stop there.
    const char* const malformed[] = {
        "\x80",                  // a continuation byte first
        "\xC0\x80",              // overlong NUL
        "\xC1\xBF",              // overlong
        "\xE0\x80\xAF",          // overlong 3-byte
        "\xF0\x80\x80\xAF",      // overlong 4-byte
        "\xED\xA0\x80",          // a surrogate
        "\xED\xBF\xBF",          // a surrogate
        "\xF4\x90\x80\x80",      // above U+10FFFF
        "\xF8\x88\x80\x80\x80",  // 5-byte form
        "\xFC\x84\x80\x80\x80\x80",  // 6-byte form
        "\xE4\xB8",              // cut short
        "\xE4\x41\xAD",          // not a continuation
        "\xFE",
        "\xFF",
        "ok\xC3",  // cut at the end
    };
    for (const char* text : malformed) {
        int characters = -1;
        EXPECT_EQ(osValidateUTF8(text, -1, &characters), -1009) << SealTest::Hex(AsBytes(text));
        int rc = 0;
        // Passing rc keeps ToUnits from recording the expected refusal as a test failure.
        ToUnits(text, &rc);
        EXPECT_EQ(rc, -1009);
        // Ample room for these short texts, so the refusal can't be about the buffer size.
        int size = 64;
        char out[64];
        EXPECT_EQ(osUTF8SToMBS(text, -1, out, &size), -1009);
    }
    // A 4-byte sequence is one character and two units.
    int characters = 0;
    EXPECT_EQ(osValidateUTF8("\xF0\x9F\x98\x80", -1, &characters), 0);
    EXPECT_EQ(characters, 1);
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(ToUnits("\xF0\x9F\x98\x80"), (std::vector<unsigned short>{0xD83D, 0xDE00}));
    EXPECT_EQ(ToUTF8({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    // A high surrogate at the end, a low one first, and a high one followed by an ordinary unit.
    for (const std::vector<unsigned short>& lone : {std::vector<unsigned short>{0xD83D},
                                                    std::vector<unsigned short>{0xDE00, 0x41},
                                                    std::vector<unsigned short>{0xD83D, 0x41}}) {
        int rc = 0;
        ToUTF8(lone, &rc);
        EXPECT_EQ(rc, -1009);
    }
    // Sizes: 2 per unit + 2 for the NUL; 3 per unit + 1.
    int size = 0;
    EXPECT_EQ(osUTF8SToWCS("a\xE4\xB8\xAD", -1, nullptr, &size), 0);
    EXPECT_EQ(size, 6);
    const unsigned short wide[] = {0x61, 0x4E2D, 0};
    EXPECT_EQ(osWCSToUTF8S(wide, -1, nullptr, &size), 0);
    // Two units at 3 bytes, plus 1. The zero unit ends the input and is not counted.
    EXPECT_EQ(size, 7);
    char out[8];
    // The real result takes 5 bytes with its NUL and would fit in 6. It is still refused, because
    // the room is checked against the worst case of 7.
    size = 6;
    EXPECT_EQ(osWCSToUTF8S(wide, -1, out, &size), -1002);
}

TEST(SealText, GBKTextsAgreeWithIconvAndCodePageOverEveryGB2312Character)
{
    TestSupport::TempDir dir;
    // Every two-byte candidate of the GB2312 area, one a line; iconv with -c
    // leaves the lines of the unassigned ones empty.
    std::string candidates;
    for (int row = 0xA1; row <= 0xF7; ++row)
        for (int cell = 0xA1; cell <= 0xFE; ++cell) {
            candidates.push_back(static_cast<char>(row));
            candidates.push_back(static_cast<char>(cell));
            candidates.push_back('\n');
        }
    TestSupport::WriteFile(dir.file("candidates"), candidates);
    // The exit code is not checked, since iconv may report left-out input through it. The
    // character count below stands in for that check.
    const TestSupport::CommandResult assigned =
        TestSupport::RunCommand({"iconv", "-c", "-f", "GB2312", "-t", "UTF-8", dir.file("candidates")});
    std::string gbk;
    std::istringstream lines(assigned.output);
    std::size_t at = 0;
    // Each candidate takes 3 bytes with its newline, so output line n belongs to offset 3n. Empty
    // lines must advance the offset too, or later characters would be paired with the wrong bytes.
    for (std::string line; std::getline(lines, line); at += 3)
        if (!line.empty())
            gbk += candidates.substr(at, 2);
    ASSERT_EQ(gbk.size(), 2u * 7445u);
    TestSupport::WriteFile(dir.file("gbk"), gbk);
    // GB2312 merely chose the characters; the expected units come from iconv's GBK table.
    const TestSupport::CommandResult expected =
        TestSupport::RunCommand({"iconv", "-f", "GBK", "-t", "UTF-16LE", dir.file("gbk")});
    ASSERT_EQ(expected.exitCode, 0);

    int size = 0;
    ASSERT_EQ(osMBSToWCS(gbk.data(), static_cast<int>(gbk.size()), nullptr, &size), 0);
    std::vector<unsigned short> units(static_cast<std::size_t>(size / 2));
    ASSERT_EQ(osMBSToWCS(gbk.data(), static_cast<int>(gbk.size()), units.data(), &size), 0);
    units.resize(static_cast<std::size_t>(size / 2));
    EXPECT_TRUE(UnitsAsBytes(units) == expected.output);
    // The same reference output also checks CodePage, which supplies the expected UTF-8 further
    // down.
    EXPECT_TRUE(CodePage::WideToUTF16LE(CodePage::GBKToWide(gbk)) == expected.output);

    ASSERT_EQ(osWCSToMBS(units.data(), size, nullptr, &size), 0);
    std::string back(static_cast<std::size_t>(size), '\0');
    // The query above has overwritten size with the required room, so the input length is worked
    // out again from the units.
    ASSERT_EQ(osWCSToMBS(units.data(), static_cast<int>(units.size() * 2), back.data(), &size), 0);
    back.resize(static_cast<std::size_t>(size));
    EXPECT_TRUE(back == gbk);

    // Through UTF-8 both ways.
    const std::string utf8 = CodePage::WideToUTF8(CodePage::GBKToWide(gbk));
    // Goes straight from GBK to UTF-8; the way back starts from CodePage's text, so a fault in one
    // direction can't hide one in the other.
    ASSERT_EQ(osMBSToUTF8S(gbk.data(), static_cast<int>(gbk.size()), nullptr, &size), 0);
    std::string asUtf8(static_cast<std::size_t>(size), '\0');
    ASSERT_EQ(osMBSToUTF8S(gbk.data(), static_cast<int>(gbk.size()), asUtf8.data(), &size), 0);
    asUtf8.resize(static_cast<std::size_t>(size));
    EXPECT_TRUE(asUtf8 == utf8);
    ASSERT_EQ(osUTF8SToMBS(utf8.data(), static_cast<int>(utf8.size()), nullptr, &size), 0);
    std::string asGbk(static_cast<std::size_t>(size), '\0');
    ASSERT_EQ(osUTF8SToMBS(utf8.data(), static_cast<int>(utf8.size()), asGbk.data(), &size), 0);
    asGbk.resize(static_cast<std::size_t>(size));
    EXPECT_TRUE(asGbk == gbk);

    // No GBK form: '?'; bad GBK bytes: U+FFFD.
    const unsigned short noGbk[] = {0x41, 0x0E01, 0};
    char narrow[8];
    size = 8;
    // A character without a GBK form is replaced and the call succeeds, whereas malformed UTF-8
    // and lone surrogates are refused with -1009.
    ASSERT_EQ(osWCSToMBS(noGbk, -1, narrow, &size), 0);
    EXPECT_EQ(std::string(narrow, static_cast<std::size_t>(size)), "A?");
    unsigned short wide[8];
    // Sizes are in bytes: eight units of two.
    size = 16;
    ASSERT_EQ(osMBSToWCS("\x81\x20", -1, wide, &size), 0);
    EXPECT_EQ(wide[0], 0xFFFD);
    // One character needs 2 bytes and the NUL unit another 2, so room for the character alone is
    // refused.
    size = 2;
    EXPECT_EQ(osMBSToWCS("\xD6\xD0", -1, wide, &size), -1002);
}

} // namespace

} // namespace SealText_test
