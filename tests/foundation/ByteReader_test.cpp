/*
 * Checks a bounded reader and writer for binary records against bytes written out by hand. Values
 * are read in sequence from one buffer, and the first read that comes up short marks the reader as
 * failed for good, so callers can chain reads with && and test once at the end. The writer follows
 * the same rule when its buffer is full. Outputs of a failed numeric read keep their old value.
 */
#include "ByteReader.h"
#include "ByteWriter.h"

#include <string>

#include <gtest/gtest.h>

namespace ByteReader_test {

namespace {

TEST(ByteReader, ReadsLittleEndianAndFailsForGoodOnceShort)
{
    // The literal is split before "ab" because a and b are hex digits and would join the \x07
    // escape. The length is given since the text holds a zero byte.
    const std::string bytes("\x01\x02\x03\x04\x05\x06\x07" "ab\0cd", 12);
    ByteReader in(bytes.data(), bytes.size());
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    ASSERT_TRUE(in.ReadU8(u8));
    ASSERT_TRUE(in.ReadU16(u16));
    ASSERT_TRUE(in.ReadU32(u32));
    EXPECT_EQ(u8, 0x01);
    EXPECT_EQ(u16, 0x0302);
    EXPECT_EQ(u32, 0x07060504u);
    std::string text;
    // Seven bytes are gone, and this takes four more, "ab", the zero and "c", so just "d" is left.
    ASSERT_TRUE(in.ReadFixedText(4, text));
    EXPECT_EQ(text, "ab");  // ends at the zero byte, consumes the field
    EXPECT_EQ(in.Remaining(), 1u);

    u32 = 99;
    EXPECT_FALSE(in.ReadU32(u32));
    EXPECT_EQ(u32, 99u);  // untouched
    EXPECT_TRUE(in.Failed());
    // One byte was left and would have been enough, but the earlier failure blocks it; Remaining
    // reports 0 for the same reason.
    EXPECT_FALSE(in.ReadU8(u8));  // failed stays failed
    EXPECT_EQ(in.Remaining(), 0u);
}

TEST(ByteReader, SixtyFourBitValuesBesideTheBoundedWriter)
{
    // Known bytes for each width, written by the writer and read back.
    const std::string expected("\x88\x77\x66\x55\x44\x33\x22\x11"
                               "\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
                               "\x00\x00\x00\x00\x00\x00\xF8\x3F", 24);  // 1.5
    char buffer[24] = {};
    ByteWriter out(buffer, sizeof buffer);
    // In two's complement -2 is FE followed by seven FF bytes, lowest first. The double 1.5 is
    // 0x3FF8000000000000, so its bytes end in F8 3F.
    EXPECT_TRUE(out.WriteU64(0x1122334455667788ULL) && out.WriteI64(-2) && out.WriteF64(1.5));
    EXPECT_EQ(std::string(buffer, sizeof buffer), expected);
    EXPECT_FALSE(out.WriteU8(0));  // full: fails, writes nothing, stays failed
    EXPECT_EQ(out.Size(), 24u);
    EXPECT_TRUE(out.Failed());

    ByteReader in(expected.data(), expected.size());
    uint64_t u64 = 0;
    int64_t i64 = 0;
    double f64 = 0;
    ASSERT_TRUE(in.ReadU64(u64) && in.ReadI64(i64) && in.ReadF64(f64));
    EXPECT_EQ(u64, 0x1122334455667788ULL);
    EXPECT_EQ(i64, -2);
    EXPECT_EQ(f64, 1.5);
    ByteReader shortOne(expected.data(), 7);
    u64 = 5;
    EXPECT_FALSE(shortOne.ReadU64(u64));
    EXPECT_EQ(u64, 5u);

    // A write larger than the room left writes none of it.
    char small[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    ByteWriter bounded(small, sizeof small);
    EXPECT_TRUE(bounded.WriteU32(0));
    // Two of the six bytes are left and four are needed; the two x marks show that no part of the
    // value was written.
    EXPECT_FALSE(bounded.WriteU32(0));
    EXPECT_EQ(std::string(small + 4, 2), "xx");
}

TEST(ByteReader, ReadsBigEndianForNetworkOrder)
{
    // Fields of 4, 8 and 3 bytes; the first two start with a byte whose top bit is set, so both
    // values lie beyond the signed range.
    const std::string bytes("\x81\x02\x03\x04" "\xF1\x02\x03\x04\x05\x06\x07\x08" "\x01\x02\x03", 15);
    ByteReader in(bytes.data(), bytes.size());
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    ASSERT_TRUE(in.ReadU32BE(u32));
    ASSERT_TRUE(in.ReadU64BE(u64));
    EXPECT_EQ(u32, 0x81020304u);
    EXPECT_EQ(u64, 0xF102030405060708u);
    u32 = 99;
    EXPECT_FALSE(in.ReadU32BE(u32));  // three bytes left
    EXPECT_EQ(u32, 99u);
    EXPECT_TRUE(in.Failed());
}

TEST(ByteReader, EveryTruncationFailsCleanly)
{
    // Fields of 2, 7 and 4 bytes make 13, and the loop tries each length from 0 to 12. At 8, for
    // example, the number is read but the text finds 6 of its 7 bytes, and && skips the last read.
    const std::string record("\x10\x00" "code\0\0\0" "\x2a\x00\x00\x00", 13);
    for (std::size_t size = 0; size < record.size(); ++size) {
        SCOPED_TRACE(size);
        ByteReader in(record.data(), size);
        uint16_t market = 0;
        std::string code;
        uint32_t value = 0;
        EXPECT_FALSE(in.ReadU16(market) && in.ReadFixedText(7, code) && in.ReadU32(value));
        EXPECT_TRUE(in.Failed());
    }
    ByteReader whole(record.data(), record.size());
    uint16_t market = 0;
    std::string code;
    uint32_t value = 0;
    ASSERT_TRUE(whole.ReadU16(market) && whole.ReadFixedText(7, code) && whole.ReadU32(value));
    EXPECT_EQ(code, "code");
    EXPECT_EQ(value, 42u);
}

TEST(ByteReader, HasTakesProductsWithoutWrapping)
{
    const char bytes[8] = {};
    ByteReader in(bytes, sizeof bytes);
    EXPECT_TRUE(in.Has(8));
    EXPECT_FALSE(in.Has(9));
    // The first factor makes the whole product 64-bit: 201,857,302,575, which does not fit in 32
    // bits. Has must take it at full width.
    EXPECT_FALSE(in.Has(uint64_t{65535} * 65535 * 47));
    EXPECT_FALSE(in.Skip(9));
    // A null buffer counts as empty whatever size is passed with it, so reads fail instead of
    // touching memory.
    ByteReader none(nullptr, 100);
    EXPECT_EQ(none.Remaining(), 0u);
    char out[2];
    EXPECT_FALSE(none.ReadBytes(out, 1));
}

} // namespace

} // namespace ByteReader_test
