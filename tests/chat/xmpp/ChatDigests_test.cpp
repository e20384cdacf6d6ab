/*
 * Checks the SHA-1 and MD5 functions against two independent sources: OpenSSL's digests of random
 * data, and fixed published digests. Messages are hashed in one call and again through a context
 * fed in pieces, and both results must equal the reference, compared as hex text. Further tests
 * cover the hex helpers on empty and null text, a SHA-1 context used again after its final step,
 * and the carry in the bit counters. A context must be initialised before its first update, and
 * the pieces must arrive in message order.
 */
#include "ChatDigests.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "RandomHex.h"

namespace ChatDigests_test {

namespace {

std::string Hex(const unsigned char* bytes, int length)
{
    return toHex(bytes, length).toStdString();
}

// OpenSSL sets the length, 20 bytes for SHA-1 and 16 for MD5, so one buffer of the largest digest
// size serves both.
std::string Reference(const EVP_MD* md, const std::vector<unsigned char>& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr), 1);
    return Hex(digest, static_cast<int>(length));
}

// Cuts [0, size) at random places, empty pieces included.
std::vector<std::size_t> Pieces(std::size_t size, std::mt19937& random)
{
    std::vector<std::size_t> pieces;
    std::size_t left = size;
    // An empty message gives no pieces at all, so its context goes straight from init to final.
    while (left > 0) {
        // Limits of 70 and, about one time in three, 200 let a piece stop inside a 64-byte block,
        // cross its end or span several. Capping at what is left keeps the sum exact: with 30
        // bytes left, the piece is 0 to 30 bytes long.
        const std::size_t most = std::min<std::size_t>(left, random() % 3 == 0 ? 200 : 70);
        const std::size_t piece = random() % (most + 1);
        pieces.push_back(piece);
        left -= piece;
    }
    return pieces;
}

// Whole and piecewise results stay apart, so a failure tells whether the one-call form or the
// buffering between updates differs.
struct Digests
{
    std::string sha1Whole, sha1Pieces, md5Whole, md5Pieces;
};

// The pieces must add up to data.size(), as those from Pieces do: at walks through the data
// without a check of its own.
Digests Ours(const std::vector<unsigned char>& data, const std::vector<std::size_t>& pieces)
{
    Digests out;
    unsigned char sha[SHA1_DIGEST_BYTES];
    unsigned char md5[MD5_DIGEST_BYTES];
    sha1Sum(data.data(), data.size(), sha);
    out.sha1Whole = Hex(sha, SHA1_DIGEST_BYTES);
    md5Sum(data.data(), data.size(), md5);
    out.md5Whole = Hex(md5, MD5_DIGEST_BYTES);

    Sha1Context shaContext;
    Md5Context md5Context;
    sha1Init(shaContext);
    md5Init(md5Context);
    std::size_t at = 0;
    for (const std::size_t piece : pieces) {
        sha1Update(shaContext, data.data() + at, piece);
        md5Update(md5Context, data.data() + at, piece);
        at += piece;
    }
    // Reuses the buffers of the one-call digests, which were already copied out as text above.
    sha1Final(shaContext, sha);
    md5Final(md5Context, md5);
    out.sha1Pieces = Hex(sha, SHA1_DIGEST_BYTES);
    out.md5Pieces = Hex(md5, MD5_DIGEST_BYTES);
    return out;
}

} // namespace

// Every length of the first blocks (55 and 56 bytes: padding in one block or
// two; 64: a whole block before the padding), then longer ones.
TEST(ChatDigestsReference, EqualToOpenSslInRandomPieces)
{
    // A fixed seed gives the same data and cuts on every run, so a failure can be repeated.
    std::mt19937 random(20240555);
    std::vector<std::size_t> sizes;
    // Padding adds one marker byte and an 8-byte length: 55 + 1 + 8 = 64 just fills a block, while
    // 56 + 1 + 8 = 65 needs a second one. Going up to 200 passes these edges again in the second
    // and third block.
    for (std::size_t size = 0; size <= 200; ++size)
        sizes.push_back(size);
    for (const std::size_t size : {255, 256, 1000, 4095, 4096, 65537, 300000})
        sizes.push_back(size);
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> data(size);
        for (unsigned char& byte : data)
            byte = static_cast<unsigned char>(random());
        const std::string sha1 = Reference(EVP_sha1(), data);
        const std::string md5 = Reference(EVP_md5(), data);
        // The data stays the same and only the cuts change from round to round.
        for (int round = 0; round < 3; ++round) {
            const Digests ours = Ours(data, Pieces(size, random));
            ASSERT_EQ(ours.sha1Whole, sha1);
            ASSERT_EQ(ours.sha1Pieces, sha1);
            ASSERT_EQ(ours.md5Whole, md5);
            ASSERT_EQ(ours.md5Pieces, md5);
        }
    }
}

TEST(ChatDigestsReference, PublishedDigests)
{
    const struct
    {
        const char* text;
        const char* sha1;
        const char* md5;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "8215ef0796a20bcaaae116d3876c664a"},
        {"message digest", "c12252ceda8be8994d5fa0290a47231c1d16aae3", "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Sha1Context sha;
        sha1Init(sha);
        sha1Update(sha, c.text, std::strlen(c.text));
        unsigned char digest[SHA1_DIGEST_BYTES];
        sha1Final(sha, digest);
        EXPECT_EQ(Hex(digest, SHA1_DIGEST_BYTES), c.sha1);
        unsigned char md5[MD5_DIGEST_BYTES];
        md5Sum(c.text, std::strlen(c.text), md5);
        EXPECT_EQ(Hex(md5, MD5_DIGEST_BYTES), c.md5);
        // The hex helpers give no digest for empty text, so that case is left to the test below.
        if (*c.text != '\0') {
            ASSERT_NE(sha1Hex(c.text), nullptr);
            EXPECT_STREQ(sha1Hex(c.text), c.sha1);
            char buffer[SHA1_HEX_BYTES];
            sha1HexInto(c.text, buffer);
            EXPECT_STREQ(buffer, c.sha1);
        }
    }
    // A million "a": the long published vector.
    const std::string million(1000000, 'a');
    // This helper takes a C string and finds the length itself, so the text must hold no zero
    // byte.
    EXPECT_STREQ(sha1Hex(million.c_str()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    unsigned char md5[MD5_DIGEST_BYTES];
    md5Sum(million.data(), million.size(), md5);
    EXPECT_EQ(Hex(md5, MD5_DIGEST_BYTES), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(ChatDigestsReference, HexOfNothingIsNull)
{
    EXPECT_EQ(sha1Hex(""), nullptr);
    EXPECT_EQ(sha1Hex(nullptr), nullptr);
    char buffer[SHA1_HEX_BYTES];
    // A fill that no hex digest contains, so any write, even a lone terminator, would show.
    std::memset(buffer, 'x', sizeof buffer);
    sha1HexInto("", buffer);
    sha1HexInto(nullptr, buffer);
    // Compared by explicit length, since the untouched buffer has no terminator.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x'));
}

// sha1Final leaves a fresh context: the next message needs no sha1Init, and
// nothing of the first one leaks into it.
TEST(ChatDigestsReference, Sha1ContextReusedAfterFinal)
{
    std::mt19937 random(7);
    Sha1Context context;
    sha1Init(context);
    // The sizes vary what the message before leaves behind: 100 leaves 36 bytes of an unfinished
    // block, 56 pads into a second block, and 0 follows 55 to show that an empty message starts
    // clean.
    for (const std::size_t size : {100, 55, 0, 56, 64, 3}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> data(size);
        for (unsigned char& byte : data)
            byte = static_cast<unsigned char>(random());
        sha1Update(context, data.data(), data.size());
        unsigned char digest[SHA1_DIGEST_BYTES];
        sha1Final(context, digest);
        EXPECT_EQ(Hex(digest, SHA1_DIGEST_BYTES), Reference(EVP_sha1(), data));
    }
}

// The bit counts carry into their high words (2^32 bits would take 512 MiB
// of input): checked on the state records themselves.
TEST(ChatDigestsReference, BitLengthsCarry)
{
    const unsigned char byte = 'x';
    Sha1Context sha;
    sha1Init(sha);
    sha.bitLength[0] = 0;
    // SHA-1 keeps the high word first, at index 0. One byte adds 8 bits: 0xFFFFFFF8 + 8 is 2^32,
    // so the low word wraps to 0 and the high word becomes 1.
    sha.bitLength[1] = 0xFFFFFFF8u;
    sha1Update(sha, &byte, 1);
    EXPECT_EQ(sha.bitLength[0], 1u);
    EXPECT_EQ(sha.bitLength[1], 0u);

    Md5Context md5;
    md5Init(md5);
    // MD5 keeps its words the other way round, low word first, so the same carry goes from index 0
    // to index 1.
    md5.bits[0] = 0xFFFFFFF8u;
    md5.bits[1] = 0;
    md5Update(md5, &byte, 1);
    EXPECT_EQ(md5.bits[0], 0u);
    EXPECT_EQ(md5.bits[1], 1u);
    // A length of 0 changes nothing.
    const Md5Context before = md5;
    // The null pointer is allowed because nothing is read for length 0; the comparison covers the
    // whole record, not just the counters.
    md5Update(md5, nullptr, 0);
    EXPECT_EQ(std::memcmp(&before, &md5, sizeof md5), 0);
}

} // namespace ChatDigests_test
