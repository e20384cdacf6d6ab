/*
 * Compares the MD5 digests of files and memory buffers with the md5sum command and with well-known
 * values. The helpers wrap the C-style calls, which return 0 and hand over an allocated text with
 * its length, or return -1 and leave both outputs alone. Sizes around 8192 bytes and one very
 * large file test the reading in blocks, and the last test passes a path in GBK bytes.
 */
#include "ELCrypto.h"

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "TestSupport.h"

namespace ELCrypto_test {

namespace {

// md5sum prints the digest before the file name; 128 bits in hex are the first 32 characters.
std::string md5sum(const std::string& path)
{
    const TestSupport::CommandResult run = TestSupport::RunCommand({"md5sum", path});
    EXPECT_EQ(run.exitCode, 0);
    return run.output.substr(0, 32);
}

// The digest text, or "-1" when the call failed.
std::string digestFile(const std::string& path)
{
    char* text = nullptr;
    int length = 0;
    // On failure nothing was allocated, so there is nothing to free.
    if (ELDigestFile(path.c_str(), &text, &length) != 0)
        return "-1";
    // The length leaves out the terminator, so text[length] is the closing zero byte.
    std::string result(text, static_cast<std::size_t>(length));
    EXPECT_EQ(text[length], '\0');
    // The text belongs to the caller and must be released with free, not delete.
    std::free(text);
    return result;
}

std::string digestBuffer(const std::string& bytes)
{
    char* text = nullptr;
    int length = 0;
    if (ELDigestBuffer(bytes.data(), static_cast<int>(bytes.size()), &text, &length) != 0)
        return "-1";
    std::string result(text, static_cast<std::size_t>(length));
    std::free(text);
    return result;
}

// The first bytes are 0, 131 and 6. Without the i / 251 part the content would repeat every 256
// bytes, so all blocks of 8192 would be alike and mixing them up would not change the digest.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

TEST(ELCrypto, FileDigestsAgreeWithMd5sumAroundTheBlockSize)
{
    TestSupport::TempDir dir;
    // Empty, one byte, one below, exactly at and one above a block, then three blocks and 17
    // bytes, which is 24593.
    for (std::size_t size : {0u, 1u, 8191u, 8192u, 8193u, 3u * 8192u + 17u}) {
        SCOPED_TRACE(size);
        const std::string path = dir.file("f" + std::to_string(size));
        const std::string bytes = pattern(size);
        TestSupport::WriteFile(path, bytes);
        const std::string digest = digestFile(path);
        EXPECT_EQ(digest, md5sum(path));
        EXPECT_EQ(digest, digestBuffer(bytes));
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    // These two digests are standard MD5 test values, so the check does not rest on md5sum alone.
    EXPECT_EQ(digestBuffer(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(digestBuffer("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(ELCrypto, AHundredMebibyteFileAgreesWithMd5sum)
{
    TestSupport::TempDir dir;
    const std::string path = dir.file("big");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    constexpr off_t SIZE = 100LL << 20;
    // Growing the file this way fills it with zeros without writing 100 MiB; the gaps between the
    // chunks stay zero.
    ASSERT_EQ(::ftruncate(fd, SIZE), 0);
    // Distinct bytes at the start, across a block edge, in the middle and at the end.
    const std::string chunk = pattern(70000);
    // The second chunk starts two bytes before the 8192 edge and overwrites most of the first; the
    // last one ends exactly at the end of the file.
    for (off_t at : {off_t(0), off_t(8190), SIZE / 2 + 3, SIZE - off_t(chunk.size())})
        ASSERT_EQ(::pwrite(fd, chunk.data(), chunk.size(), at), static_cast<ssize_t>(chunk.size()));
    ::close(fd);
    EXPECT_EQ(digestFile(path), md5sum(path));
}

TEST(ELCrypto, AFileThatCannotBeReadWholeGivesMinusOneAndLeavesTheOutputs)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir.file("plain"), "x");
    // Root opens anything: a missing file, a path through a file, and a folder
    // (which opens but fails on the first read) all fail for root too.
    for (const std::string& path : {dir.file("missing"), dir.file("plain/child"), dir.path()}) {
        SCOPED_TRACE(path);
        // Both outputs start with recognisable values, so a failing call that clears or changes
        // them is noticed.
        char sentinel = 0;
        char* text = &sentinel;
        int length = 7;
        EXPECT_EQ(ELDigestFile(path.c_str(), &text, &length), -1);
        EXPECT_EQ(text, &sentinel);
        EXPECT_EQ(length, 7);
    }
    char* text = nullptr;
    int length = 7;
    // A negative length and a null buffer with a length are refused. A null buffer of length 0 is
    // valid and gives the digest of empty input.
    EXPECT_EQ(ELDigestBuffer("abc", -1, &text, &length), -1);
    EXPECT_EQ(ELDigestBuffer(nullptr, 3, &text, &length), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 7);
    ASSERT_EQ(ELDigestBuffer(nullptr, 0, &text, &length), 0);
    EXPECT_STREQ(text, "d41d8cd98f00b204e9800998ecf8427e");
    std::free(text);
}

TEST(ELCrypto, TheNarrowPathIsCodePage936)
{
    TestSupport::TempDir dir;
    const std::string path = dir.file("更新程序");
    TestSupport::WriteFile(path, "abc");
    // The file was created under its UTF-8 name. The call gets the same path as GBK bytes and must
    // convert it to find the file.
    EXPECT_EQ(digestFile(CodePage::WideToGBK(CodePage::UTF8ToWide(path))), "900150983cd24fb0d6963f7d28e17f72");
}

} // namespace

} // namespace ELCrypto_test
