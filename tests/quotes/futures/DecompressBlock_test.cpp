/*
 * Checks a block decompressor against hand-made blocks, encoded records and a million mutated
 * blocks. A second, simpler decoder in this code acts as the reference, and both must give the
 * same result code and, on success, the same bytes. Replaced allocation operators count
 * allocations, so one test can show that decoding makes none. The tests use a fixture that keeps
 * one decoder context across many calls, so anything left over from one block would show up in the
 * next.
 */
#include "DecompressBlock.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WmcTestEncoder.h"

// Counts every allocation of the process, so a test can show that a call
// makes none.
namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size)
{
    // Counted before the attempt, so a failed allocation is included. A size of 0 is raised to 1
    // because malloc may return null for it, while operator new must return a usable pointer or
    // throw.
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form is replaced too, so that memory taken from malloc above goes back through free
// whichever form the language calls.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace DecompressBlock_test {

namespace {

using Bytes = std::vector<uint8_t>;
using WmcTest::Block;

// A plain decoder of the same rules: strings in a vector, bits one by one.
int referenceDecode(const Bytes& in, std::size_t capacity, Bytes& out)
{
    out.clear();
    if (in.size() < 5 || std::string(in.begin(), in.begin() + 5) != "WMC15")
        return DECOMPRESS_NO_MAGIC;
    const std::size_t bytes = in.size() - 5;
    std::size_t bit = 0;
    // True while at least one byte has not been started. Bits left over in a started byte are
    // padding: after eight 9-bit codes, 72 bits fill 9 bytes exactly and a 9-byte body is at its
    // end.
    const auto more = [&] { return (bit + 7) / 8 < bytes; };
    // Takes the highest bit of each byte first. If fewer bits remain than the width asks for,
    // nothing is consumed and the callers treat it as a normal end of the block.
    const auto read = [&](int width, uint32_t& code) {
        if (bit + static_cast<std::size_t>(width) > bytes * 8)
            return false;
        code = 0;
        for (int i = 0; i < width; ++i, ++bit)
            code = (code << 1) | ((in[5 + bit / 8] >> (7 - bit % 8)) & 1u);
        return true;
    };
    // One round for each dictionary. Code 258 leads back here, which sets the width to 9 and drops
    // the strings learned so far; a block that ends right after it is still a success.
    for (;;) {
        if (!more())
            return DECOMPRESS_OK;
        int width = 9;
        // Entries 0 to 255 are the single bytes. 256 to 258 stay empty because they are the end,
        // widen and restart codes, so the first learned string gets number 259.
        std::vector<std::string> dictionary(259);
        for (int c = 0; c < 256; ++c)
            dictionary[c] = std::string(1, static_cast<char>(c));
        uint32_t code = 0;
        if (!read(width, code) || code == 256)
            return DECOMPRESS_OK;
        // The first code must be a literal, since there is no previous string yet that a
        // dictionary code could build on.
        if (code > 255)
            return DECOMPRESS_BAD_CODE;
        if (out.size() >= capacity)
            return DECOMPRESS_OUTPUT_FULL;
        out.push_back(static_cast<uint8_t>(code));
        std::string previous = dictionary[code];
        bool restart = false;
        while (more() && !restart) {
            // Before each further code, even the end code, 5 bytes must be free. ABAB has 4 bytes
            // out when its end code is read, so a capacity of 9 is enough and 8 is not. The check
            // also keeps the subtraction further down from going below zero.
            if (out.size() + 5 > capacity)
                return DECOMPRESS_OUTPUT_FULL;
            if (!read(width, code) || code == 256)
                return DECOMPRESS_OK;
            if (code == 258) {
                restart = true;
            } else if (code == 257) {
                // The width grows by one per code and applies from the next code on. Going past 16
                // is refused at once, without reading a code of that width.
                if (++width > 16)
                    return DECOMPRESS_BAD_CODE;
            } else {
                // A code may name a known string or the one about to be added, nothing higher.
                // Codes from 35023 on are refused even when the dictionary has grown that far.
                if (code > dictionary.size() || code >= 35023)
                    return DECOMPRESS_BAD_CODE;
                // A code equal to the next free number names a string that is not stored yet: the
                // previous one plus its own first byte. With codes 65 and 259, the previous string
                // is A, so 259 gives AA and the output is AAA.
                const std::string current = code == dictionary.size() ? previous + previous[0] : dictionary[code];
                if (current.size() > capacity - out.size())
                    return DECOMPRESS_OUTPUT_FULL;
                out.insert(out.end(), current.begin(), current.end());
                dictionary.push_back(previous + current[0]);
                previous = current;
            }
        }
        if (!restart)
            return DECOMPRESS_OK;
    }
}

Bytes magicPlus(std::initializer_list<uint8_t> tail)
{
    Bytes block = {'W', 'M', 'C', '1', '5'};
    block.insert(block.end(), tail);
    return block;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Row
{
    const char* name;
    Bytes input;
    std::size_t capacity;
    int result;
    Bytes output;  // checked on success
};

class DecompressBlockTest : public ::testing::Test
{
protected:
    int decode(const Bytes& in, std::size_t capacity, Bytes& out, std::size_t& length)
    {
        // Filling the buffer with a known byte, 16 of them beyond the capacity the decoder is
        // told, makes a write past the end visible without running out of the vector.
        out.assign(capacity + 16, 0xEE);  // a guard after the capacity
        const int rc = DecompressBlock(*context, in.data(), in.size(), out.data(), capacity, length);
        for (std::size_t i = capacity; i < out.size(); ++i)
            EXPECT_EQ(out[i], 0xEE) << "written past the capacity at " << i;
        return rc;
    }
    std::unique_ptr<DecompressContext> context = std::make_unique<DecompressContext>();
};

TEST_F(DecompressBlockTest, TableOfBlocks)
{
    // In the restart row, 257 makes the codes 10 bits wide, 258 is read at that width, and 67 is
    // back at 9 bits. Number 259 then means CD and no longer AB, which gives ABCDCD. In the row
    // past 16 bits, seven widen codes lead from 9 to 16 and the eighth is refused.
    const Row rows[] = {
        {"magic alone", magicPlus({}), 64, DECOMPRESS_OK, {}},
        {"A B 259 end", magicPlus({0x20, 0x90, 0xA0, 0x70, 0x00}), 64, DECOMPRESS_OK, text("ABAB")},
        {"code equal to the next free", magicPlus({0x20, 0xC0, 0xE0, 0x00}), 64, DECOMPRESS_OK, text("AAA")},
        {"257 widens the next codes", Block({{65, 9}, {66, 9}, {257, 9}, {259, 10}, {67, 10}, {256, 10}}), 64,
         DECOMPRESS_OK, text("ABABC")},
        {"258 restarts at 9 bits with a literal", Block({{65, 9}, {66, 9}, {257, 9}, {258, 10}, {67, 9}, {68, 9},
                                                        {259, 9}, {256, 9}}),
         64, DECOMPRESS_OK, text("ABCDCD")},
        {"end just after a restart", Block({{65, 9}, {258, 9}, {256, 9}}), 64, DECOMPRESS_OK, text("A")},
        {"no magic", text("WMC16 data"), 64, DECOMPRESS_NO_MAGIC, {}},
        {"shorter than the magic", text("WMC"), 64, DECOMPRESS_NO_MAGIC, {}},
        {"small capacity", magicPlus({0x20, 0x90, 0xA0, 0x70, 0x00}), 3, DECOMPRESS_OUTPUT_FULL, {}},
        {"within the margin of the capacity", magicPlus({0x20, 0x90, 0xA0, 0x70, 0x00}), 8, DECOMPRESS_OUTPUT_FULL,
         {}},
        {"just outside the margin", magicPlus({0x20, 0x90, 0xA0, 0x70, 0x00}), 9, DECOMPRESS_OK, text("ABAB")},
        {"capacity 0 with data", magicPlus({0x20, 0x90, 0xA0, 0x70, 0x00}), 0, DECOMPRESS_OUTPUT_FULL, {}},
        {"capacity 0, magic alone", magicPlus({}), 0, DECOMPRESS_OK, {}},
        // Codes out of place, above the next free one or wider than 16 bits
        // are refused; a block that stops without its end code, or inside its
        // last code, ends with its input.
        {"a dictionary code first", Block({{259, 9}, {256, 9}}), 64, DECOMPRESS_BAD_CODE, {}},
        {"a widen code first", Block({{257, 9}, {65, 10}}), 64, DECOMPRESS_BAD_CODE, {}},
        {"a dictionary code first after a restart", Block({{65, 9}, {258, 9}, {260, 9}}), 64, DECOMPRESS_BAD_CODE,
         {}},
        {"a code above the next free", Block({{65, 9}, {66, 9}, {261, 9}}), 64, DECOMPRESS_BAD_CODE, {}},
        {"width past 16 bits", Block({{65, 9}, {257, 9}, {257, 10}, {257, 11}, {257, 12}, {257, 13}, {257, 14},
                                      {257, 15}, {257, 16}, {66, 17}}),
         64, DECOMPRESS_BAD_CODE, {}},
        {"width of 16 bits is read", Block({{65, 9}, {257, 9}, {257, 10}, {257, 11}, {257, 12}, {257, 13},
                                            {257, 14}, {257, 15}, {66, 16}, {256, 16}}),
         64, DECOMPRESS_OK, text("AB")},
        {"a cut-off last code", [] {
             // Eight codes end on a byte boundary; one byte more holds 8 of a 9-bit code.
             Bytes b = Block({{65, 9}, {66, 9}, {67, 9}, {68, 9}, {69, 9}, {70, 9}, {71, 9}, {72, 9}});
             // The extra byte makes the decoder try another code at bit 72, which would need 81
             // bits where 80 exist. The attempt ends the block with success and adds nothing to
             // the output.
             b.push_back(0xFF);
             return b;
         }(),
         64, DECOMPRESS_OK, text("ABCDEFGH")},
        {"input used up without an end code", Block({{65, 9}, {66, 9}, {67, 9}, {68, 9}, {69, 9}, {70, 9}, {71, 9},
                                                     {72, 9}}),
         64, DECOMPRESS_OK, text("ABCDEFGH")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes out;
        // A value no row produces, so an untouched length can be told from one that was written.
        std::size_t length = 777;
        const int rc = decode(row.input, row.capacity, out, length);
        EXPECT_EQ(rc, row.result);
        if (rc == DECOMPRESS_OK && row.result == DECOMPRESS_OK) {
            ASSERT_EQ(length, row.output.size());
            EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(length)), row.output);
        } else {
            EXPECT_EQ(length, 777u) << "the length is written only on success";
        }
        Bytes reference;
        // The reference is checked against the same rows, because the mutation test relies on it
        // to be right.
        EXPECT_EQ(referenceDecode(row.input, row.capacity, reference), row.result) << "the reference disagrees";
    }
}

TEST_F(DecompressBlockTest, EncodedRecordsRoundTripWithoutAllocating)
{
    // Records like the server's, long enough to widen and restart.
    Bytes data;
    // A fixed seed makes the records the same in each run. They are 5 bytes long, a price from
    // 3,500,000 to 3,501,999 with its low byte first and a counter from 0 to 6, 20,000 bytes in
    // all.
    std::mt19937 random(7);
    for (int i = 0; i < 4000; ++i) {
        const uint32_t price = 3500000 + random() % 2000;
        for (int b = 0; b < 4; ++b)
            data.push_back(static_cast<uint8_t>(price >> (8 * b)));
        data.push_back(static_cast<uint8_t>(i % 7));
    }
    for (int maxWidth : {9, 12, 16}) {
        SCOPED_TRACE(maxWidth);
        const Bytes block = WmcTest::Encode(data, maxWidth);
        // The 5 extra bytes are required: the decoder wants that much room before it reads the end
        // code, when all the data is already out.
        Bytes out(data.size() + 5);
        std::size_t length = 0;
        // Taken after the block and the output buffer exist and compared before anything else
        // allocates, so the difference belongs to the decoder call alone.
        const long before = g_allocations.load();
        const int rc = DecompressBlock(*context, block.data(), block.size(), out.data(), out.size(), length);
        EXPECT_EQ(g_allocations.load(), before);
        ASSERT_EQ(rc, DECOMPRESS_OK);
        out.resize(length);
        EXPECT_EQ(out, data);
    }
}

// Seeded mutations of encoded blocks at random capacities: the decoder agrees
// with the reference on the result and, on success, on every byte.
TEST_F(DecompressBlockTest, MutatedBlocksAgreeWithTheReference)
{
    std::mt19937 random(20240601);
    const int rounds = 1000000;
    int successes = 0;
    Bytes out;
    Bytes reference;
    for (int round = 0; round < rounds; ++round) {
        Bytes data(random() % 96);
        // An alphabet of 1 to 6 letters makes repeats frequent even in at most 95 bytes, so the
        // blocks use dictionary codes and not just literals.
        const int alphabet = 1 + static_cast<int>(random() % 6);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>('a' + random() % alphabet);
        Bytes block = WmcTest::Encode(data, 9 + static_cast<int>(random() % 3));
        // One round in six leaves the block as it is. The others flip one bit after the magic,
        // replace one byte anywhere, cut the block to any length down to zero, append 1 to 8
        // bytes, or replace about a quarter of the bytes after the magic. The bit flip needs at
        // least one byte after the magic, as the remainder would otherwise divide by zero.
        switch (random() % 6) {
        case 0: break;
        case 1: block[5 + random() % (block.size() - 5)] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 2: block[random() % block.size()] = static_cast<uint8_t>(random()); break;
        case 3: block.resize(random() % (block.size() + 1)); break;
        case 4:
            for (int i = 0, n = 1 + static_cast<int>(random() % 8); i < n; ++i)
                block.push_back(static_cast<uint8_t>(random()));
            break;
        case 5:
            for (std::size_t i = 5; i < block.size(); ++i)
                if (random() % 4 == 0)
                    block[i] = static_cast<uint8_t>(random());
            break;
        }
        // Ranges from 0 to twice the data size plus 11, so some blocks fit with room to spare and
        // others run into the capacity or its 5-byte margin.
        const std::size_t capacity = random() % (2 * data.size() + 12);
        out.resize(capacity);
        std::size_t length = 0;
        const int rc = DecompressBlock(*context, block.data(), block.size(), out.data(), capacity, length);
        const int expected = referenceDecode(block, capacity, reference);
        // Failure codes must match exactly too. The bytes are compared only on success, since
        // length is not written otherwise and the reference may hold partial output.
        if (rc != expected || (rc == DECOMPRESS_OK && Bytes(out.begin(), out.begin() + long(length)) != reference)) {
            ADD_FAILURE() << "round " << round << ": result " << rc << ", reference " << expected;
            // Stops at the first difference, so one fault does not report itself many thousand
            // times; the fixed seed brings the same round back.
            break;
        }
        successes += rc == DECOMPRESS_OK;
    }
    // The mix holds both outcomes in number.
    EXPECT_GT(successes, rounds / 10);
    // Without these two bounds the test could pass on a mix in which nearly all blocks fail or
    // none does.
    EXPECT_LT(successes, rounds);
}

} // namespace

} // namespace DecompressBlock_test
