// Base64 text: the alphabet, the padding and the line breaks in a table, then
// random inputs of 0-2,000 bytes against coreutils' base64.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base64.h"
#include "TestSupport.h"

namespace Base64_test {

namespace {

// Checks the encoder at three levels: the value-to-character mapping, whole strings with known
// results, and agreement with an external tool. The fixed tables pin down the exact edges, while
// the last test builds its expected text from the tool's output, so it has to reproduce this
// encoder's own line-end rule first. The tests share no state.
TEST(Base64, AlphabetCharacters)
{
    const struct
    {
        int value;
        char expected;
    } cases[] = {{0, 'A'}, {25, 'Z'}, {26, 'a'}, {51, 'z'}, {52, '0'}, {61, '9'},
                 {62, '+'}, {63, '/'}, {64, '='}, {65, '\0'}, {-1, '\0'}, {255, '\0'}};
    for (const auto& c : cases)
        EXPECT_EQ(Base64Char(c.value), c.expected) << c.value;
}

std::string repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(Base64, EncodesThePaddingAndLineBreaks)
{
    const struct
    {
        const char* what;
        // The high-byte row splits FF FE FD into the 6-bit values 63, 63, 59, 61, giving "//79";
        // sign-extended bytes would spill into neighbouring groups.
        std::string input;
        bool lineBreaks;
        std::string expected;
    } cases[] = {
        {"empty", "", false, ""},
        {"empty with breaks", "", true, ""},
        {"one byte", "M", false, "TQ=="},
        {"two bytes", "Ma", false, "TWE="},
        {"three bytes", "Man", false, "TWFu"},
        {"high bytes taken unsigned", "\xFF\xFE\xFD", false, "//79"},
        {"57 bytes: one full line and its end", std::string(57, 'a'), true, repeated("YWFh", 19) + "\r\n"},
        {"58 bytes: the rest on a line of its own", std::string(58, 'a'), true,
         repeated("YWFh", 19) + "\r\nYQ=="},
        {"56 bytes: padding fills the line, no end", std::string(56, 'a'), true, repeated("YWFh", 18) + "YWE="},
        {"57 bytes without breaks", std::string(57, 'a'), false, repeated("YWFh", 19)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Base64EncodeString(c.input, c.lineBreaks), c.expected);
    }
    const std::vector<unsigned char> bytes = {'M', 'a'};
    // Two bytes give four characters, far short of a 76-character line, so asking for breaks adds
    // none.
    EXPECT_EQ(Base64Encode(bytes, true), (std::vector<char>{'T', 'W', 'E', '='}));
    EXPECT_EQ(Base64EncodeString(std::string(2000, 'z'), false).find_first_of("\r\n"), std::string::npos);
}

// The input goes through a file because arguments cannot carry zero bytes. Each call reuses the
// same name in dir, so calls sharing a dir must not overlap.
std::string runWithInput(const std::vector<std::string>& argv, const std::string& input, TestSupport::TempDir& dir)
{
    const std::string file = dir.file("in");
    TestSupport::WriteFile(file, input);
    std::vector<std::string> args = argv;
    args.push_back(file);
    const TestSupport::CommandResult result = TestSupport::RunCommand(args);
    // ASSERT_EQ needs a void function, so a failed command is recorded here and its output is
    // still returned.
    EXPECT_EQ(result.exitCode, 0);
    return result.output;
}

TEST(Base64, AgreesWithCoreutils)
{
    TestSupport::TempDir dir;
    std::mt19937 random(76);
    // 57 bytes fill one 76-character line and 114 fill two; the neighbouring sizes cover padding
    // and spill-over.
    std::vector<std::size_t> sizes = {0, 1, 2, 3, 55, 56, 57, 58, 113, 114, 2000};
    for (int i = 0; i < 60; ++i)
        sizes.push_back(random() % 2001);
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string input(size, '\0');
        for (char& c : input)
            c = static_cast<char>(random());
        const std::string plain = Base64EncodeString(input, false);
        EXPECT_EQ(runWithInput({"base64", "-d"}, plain, dir), input);

        // base64 -w 76 with CR LF; our text breaks only after a group, so a
        // last line it ends early, or one that padding fills to 76, has no
        // line end, while one of 76 characters before padding has one.
        std::string expected;
        for (const char c : runWithInput({"base64", "-w", "76"}, input, dir)) {
            if (c == '\n')
                expected += '\r';
            expected += c;
        }
        // Characters before padding, rounded up: 56 bytes give 75, so the final CR LF is dropped;
        // 57 give 76, so it stays.
        const std::size_t unpadded = (size * 4 + 2) / 3;
        if (!expected.empty() && unpadded % 76 != 0)
            expected.resize(expected.size() - 2);
        EXPECT_EQ(Base64EncodeString(input, true), expected);
    }
}

} // namespace

} // namespace Base64_test
