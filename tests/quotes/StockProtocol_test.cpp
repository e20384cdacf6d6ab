// The wire pieces both ends share: the packed number against the examples
// written out byte by byte, the reply and request headers, the start-up
// request header, the bounds-checked reader and the filler's DecodeNumber.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "DVAbstractFiller.h"
#include "DVTDXTransport.h"
#include "ELException.h"
#include "StockProtocol.h"

namespace StockProtocol_test {

using namespace StockProtocol;

namespace {

// EncodePackedNumber returns how many bytes it wrote, and just those are copied out of the zeroed
// buffer, so comparing the result with a vector checks the length as well as the contents.
std::vector<uint8_t> encoded(int32_t n)
{
    uint8_t out[MAX_PACKED_NUMBER_BYTES] = {};
    const std::size_t size = EncodePackedNumber(n, out);
    return std::vector<uint8_t>(out, out + size);
}

// The first byte carries the continuation bit 0x80, the sign bit 0x40 and the low six bits; later
// bytes carry seven bits each, lowest first. So 1234 gives 0x92 (0x80 plus 18) and then 0x13,
// since 19 * 64 + 18 = 1234. A group whose bits are all ones takes a further byte even when
// nothing is left: 63 is 0xBF 0x00, not 0x3F, and 8191 ends in 0xFF 0x00.
TEST(PackedNumber, EncodesTheExamplesByteForByte)
{
    const struct
    {
        int32_t value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {-1, {0x41}},
        {62, {0x3E}},
        {63, {0xBF, 0x00}},
        {-63, {0xFF, 0x00}},
        {64, {0x80, 0x01}},
        {-64, {0xC0, 0x01}},
        {100, {0xA4, 0x01}},
        {-100, {0xE4, 0x01}},
        {1234, {0x92, 0x13}},
        {13, {0x0D}},
        {-13, {0x4D}},
        {8191, {0xBF, 0xFF, 0x00}},
        {8192, {0x80, 0x80, 0x01}},
        {2147483647, {0xBF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {-2147483647, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(encoded(c.value), c.bytes);
        ByteReader in(c.bytes.data(), c.bytes.size());
        // None of the cases has this value, so a decoder that reports success without storing a
        // number is noticed.
        int32_t back = 12345;
        ASSERT_TRUE(DecodePackedNumber(in, back));
        EXPECT_EQ(back, c.value);
        // The closing zero byte of numbers such as 63 must be consumed too, or the next field of a
        // reply would start one byte early.
        EXPECT_TRUE(in.AtEnd());
    }
}

TEST(PackedNumber, RoundTripsAcrossEveryLengthBoundary)
{
    // The values are 64-bit so that sums and sign changes near the 32-bit limits cannot overflow.
    // The list starts one above the minimum; the minimum itself is decoded in the next test.
    std::vector<int64_t> values = {std::numeric_limits<int32_t>::min() + 1LL, std::numeric_limits<int32_t>::max()};
    // The exponents are 6, 13, 20 and 27, where the six bits of the first byte and then each
    // further seven are used up. For 6 this gives 62 to 66 and their negatives, which covers both
    // the change at 63 and the one at 64.
    for (int bits = 6; bits <= 31; bits += 7)
        for (int64_t d = -2; d <= 2; ++d)
            for (int64_t sign : {1, -1})
                values.push_back(sign * ((int64_t{1} << bits) + d));
    for (int64_t v : values) {
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            continue;
        SCOPED_TRACE(v);
        const std::vector<uint8_t> bytes = encoded(static_cast<int32_t>(v));
        ByteReader in(bytes.data(), bytes.size());
        int32_t back = 0;
        ASSERT_TRUE(DecodePackedNumber(in, back));
        EXPECT_EQ(back, v);
    }
}

TEST(PackedNumber, RefusesCutShortOverlongAndOutOfRangeNumbers)
{
    // Five bytes are the most a number may take, so a continuation bit in the fifth is refused
    // whatever follows. The fifth byte is shifted by 6 + 3 * 7 = 27 bits, so 0x10 there means
    // 2^31, one more than a positive int32_t holds.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"continuation without a next byte", {0x80}},
        {"cut after three bytes", {0xBF, 0xFF, 0xFF}},
        {"six bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}},
        {"eight bytes", {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}},
        {"magnitude 2^31", {0x80, 0x80, 0x80, 0x80, 0x10}},
        {"magnitude beyond 32 bits", {0xBF, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader in(c.bytes.data(), c.bytes.size());
        int32_t value = 77;
        EXPECT_FALSE(DecodePackedNumber(in, value));
        // A refusal leaves the caller's value alone and puts the reader in its failed state, also
        // for an overlong number whose bytes were all present.
        EXPECT_EQ(value, 77);
        EXPECT_TRUE(in.Failed());
    }
    // -2^31 itself still fits.
    const std::vector<uint8_t> minimum = {0xC0, 0x80, 0x80, 0x80, 0x10};
    ByteReader in(minimum.data(), minimum.size());
    int32_t value = 0;
    ASSERT_TRUE(DecodePackedNumber(in, value));
    EXPECT_EQ(value, std::numeric_limits<int32_t>::min());
}

TEST(PackedNumber, RoundsHalfAwayAndSaturates)
{
    const struct
    {
        double x;
        int32_t n;
        bool clamped;
    } cases[] = {
        {12.5, 13, false},    // a price of 0.125 in hundredths
        {-12.5, -13, false},
        {0.4999, 0, false},
        {-0.5, -1, false},
        {1234.0000001, 1234, false},
        {3e9, 2147483647, true},
        {-3e9, -2147483647, true},
        {std::nan(""), 0, true},
        {std::numeric_limits<double>::infinity(), 2147483647, true},
        {-std::numeric_limits<double>::infinity(), -2147483647, true},
        // Either side of the 32-bit limits after the half is added.
        {2147483646.5, 2147483647, false},
        {2147483647.4, 2147483647, false},
        {2147483647.5, 2147483647, true},
        {-2147483647.4, -2147483647, false},
        {-2147483647.5, -2147483647, true},
        {-2147483648.0, -2147483647, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        // Starting from the opposite of the expected flag shows that RoundHalfAway writes it in
        // both cases, not just when it clamps.
        bool clamped = !c.clamped;
        EXPECT_EQ(RoundHalfAway(c.x, &clamped), c.n);
        EXPECT_EQ(clamped, c.clamped);
    }
}

TEST(ReplyHeader, EncodesAndDecodesTheSixteenBytes)
{
    // The header of the reply to command 4.
    const uint8_t expected[16] = {0xB1, 0xCB, 0x74, 0x00, 0x0C, 0x03, 0x00, 0x28,
                                  0x00, 0x00, 0x04, 0x00, 0x0A, 0x00, 0x0A, 0x00};
    // No flags are set here, so the 0x0C expected at offset 4 has to come from the header's
    // default or from the encoder. Command and lengths are little-endian at offsets 10, 12 and 14.
    ReplyHeader header;
    header.command = CMD_INDEX;
    const uint8_t echo[4] = {0x03, 0x00, 0x28, 0x00};
    std::copy(echo, echo + 4, header.echo);
    header.wireLength = header.bodyLength = 10;
    uint8_t out[16] = {};
    EncodeReplyHeader(header, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(expected, expected + 16));

    // A compressed real-time header: flags 0x1C, wire 100, unpacked 400, echo byte 4 = 2.
    const uint8_t compressed[16] = {0xB1, 0xCB, 0x74, 0x00, 0x1C, 0x02, 0x08, 0x00,
                                    0x02, 0x00, 0x30, 0x05, 0x64, 0x00, 0x90, 0x01};
    // The lengths differ only here, which shows that they are not swapped: 0x64 0x00 is the 100
    // bytes on the wire, 0x90 0x01 the 400 after unpacking.
    ByteReader in(compressed, sizeof(compressed));
    ReplyHeader decoded;
    ASSERT_TRUE(DecodeReplyHeader(in, decoded));
    EXPECT_TRUE(decoded.Compressed());
    EXPECT_EQ(decoded.OneRecordEcho(), 2);
    EXPECT_EQ(decoded.command, CMD_RT_ONE);
    EXPECT_EQ(decoded.wireLength, 100);
    EXPECT_EQ(decoded.bodyLength, 400);

    ByteReader shortIn(compressed, 15);
    EXPECT_FALSE(DecodeReplyHeader(shortIn, decoded));
}

// The length stands at offset 6 and again at offset 8, and it counts from the command at offset 10
// onwards. The whole request is therefore 10 + 11 = 21 bytes.
TEST(RequestHeader, WritesTheLengthTwiceAndDeclaresTheSize)
{
    RequestHeader header;
    header.number = 0x1234;
    header.typeBytes[0] = 0x29;
    header.typeByte = 0x02;
    header.length = 11;
    header.command = CMD_RT_LIST;
    uint8_t out[12] = {};
    EncodeRequestHeader(header, out);
    const uint8_t expected[12] = {0x0C, 0x34, 0x12, 0x29, 0x00, 0x02, 0x0B, 0x00, 0x0B, 0x00, 0x31, 0x05};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 12), std::vector<uint8_t>(expected, expected + 12));
    EXPECT_EQ(DeclaredRequestSize(out, sizeof(out)), 21u);
    // Seven bytes end in the middle of the first length field, so no size can be told yet and the
    // answer is 0.
    EXPECT_EQ(DeclaredRequestSize(out, 7), 0u);
}

TEST(StartupRequestHeader, SerialisesFourteenBytesOrNothing)
{
    StartupRequestHeader header;
    header.counter = 0x0102;
    header.bytes3[0] = 0xAA;
    header.length1 = 0x10;
    header.length2 = 0x10;
    header.command[0] = 0x50;
    header.command[1] = 0x04;
    header.count = 3;
    uint8_t out[16] = {};
    // One byte too few must write nothing at all: the first byte would otherwise already be 0x0C.
    EXPECT_EQ(header.Serialize(out, 13), 0u);
    EXPECT_EQ(out[0], 0);
    ASSERT_EQ(header.Serialize(out, 14), 14u);
    const uint8_t expected[14] = {0x0C, 0x02, 0x01, 0xAA, 0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x50, 0x04, 0x03, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 14), std::vector<uint8_t>(expected, expected + 14));
}

TEST(ByteReader, AFailedReadLeavesTheValueAndFailsEveryLaterRead)
{
    const uint8_t bytes[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
    ByteReader in(bytes, sizeof(bytes));
    uint32_t word = 0;
    ASSERT_TRUE(in.ReadU32(word));
    EXPECT_EQ(word, 0x04030201u);
    uint16_t half = 99;
    // One byte is left and two are needed. The failure is sticky, so a decoder may read several
    // fields and test the reader once at the end without taking a later field from the wrong
    // place.
    EXPECT_FALSE(in.ReadU16(half));
    EXPECT_EQ(half, 99);
    uint8_t byte = 0;
    EXPECT_FALSE(in.ReadU8(byte));  // one byte was left, but the reader has failed
    EXPECT_EQ(in.Remaining(), 0u);
    ByteReader skip(bytes, sizeof(bytes));
    // The largest possible count must be compared with what remains, not added to the position
    // first, where it could wrap round.
    EXPECT_FALSE(skip.Skip(std::numeric_limits<std::size_t>::max()));
}

TEST(IsStockCode, AcceptsSixAsciiDigitsOnly)
{
    for (const char* good : {"600000", "000001", "999999"})
        EXPECT_TRUE(IsStockCode(good)) << good;
    // "../../" has the right length and fails on its characters alone. The string with an embedded
    // zero is built with an explicit size of 6, as a plain literal would end at the zero and only
    // repeat the five-digit case.
    for (const std::string& bad : std::vector<std::string>{"60000", "6000000", "60000a", "../../", std::string("60000\0", 6), "６０００００"})
        EXPECT_FALSE(IsStockCode(bad)) << bad;
}

// Opens the protected number methods to the test and lets it place a reply without a server.
class NumberFiller final : public DVAbstractFiller
{
public:
    explicit NumberFiller(DVTDXTransport* transport) : DVAbstractFiller(transport) {}
    void SetReply(const std::vector<uint8_t>& bytes)
    {
        // The copy goes over the start of m_reply without growing it, so the bytes must fit the
        // buffer already there. Whatever lies behind them stays, and m_replyLength is what marks
        // the end of the reply.
        std::copy(bytes.begin(), bytes.end(), m_reply.begin());
        m_replyLength = bytes.size();
    }
    using DVAbstractFiller::DecodeNumber;
    using DVAbstractFiller::NextRequestNumber;
};

TEST(DVAbstractFiller, DecodeNumberReportsItsSizeAndThrowsOnBadNumbers)
{
    // The transport is never connected; the test uses only the filler's counter and its reply
    // buffer.
    DVTDXTransport unconnected(nullptr, nullptr);
    NumberFiller filler(&unconnected);
    EXPECT_EQ(filler.NextRequestNumber(), 1);
    EXPECT_EQ(filler.NextRequestNumber(), 2);
    // Offset 1 holds 1234 in two bytes, offsets 3 to 10 one overlong number, and offset 11 a byte
    // that promises another. Offset 12 is the length of the reply, so nothing can be read there.
    filler.SetReply({0x00, 0x92, 0x13, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0xBF});
    int32_t value = 0;
    EXPECT_EQ(filler.DecodeNumber(1, value), 2u);
    EXPECT_EQ(value, 1234);
    EXPECT_THROW(filler.DecodeNumber(3, value), ELException);   // eight bytes
    EXPECT_THROW(filler.DecodeNumber(11, value), ELException);  // runs past the reply
    EXPECT_THROW(filler.DecodeNumber(12, value), ELException);  // at the end
}

} // namespace

} // namespace StockProtocol_test
