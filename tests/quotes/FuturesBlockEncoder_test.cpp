// The test-only encoder of compressed futures packet bodies, checked against a
// plain decoder written here from the format (not the client's): round trips,
// the hand-computed blocks, and every compressed packet of the fixtures.

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FuturesBlockEncoder.h"
#include "FuturesFixture.h"

namespace FuturesBlockEncoder_test {

using namespace FuturesTest;

namespace {

struct Decoded
{
    int result = -1;  // 0, 203 no magic, 206 a bad code or width
    std::string out;
    int widens = 0;
    int restarts = 0;
    int maxWidth = BLOCK_MIN_WIDTH;
    int maxCode = 0;
};

// The format as plainly as it goes: strings in a vector, one bit at a time.
Decoded referenceDecode(const std::string& block)
{
    Decoded d;
    if (block.compare(0, BLOCK_MAGIC_SIZE, BLOCK_MAGIC) != 0) {
        d.result = 203;
        return d;
    }
    const std::size_t bits = (block.size() - BLOCK_MAGIC_SIZE) * 8;
    std::size_t bit = 0;
    auto read = [&](int width, int& code) {
        if (bit + static_cast<std::size_t>(width) > bits)
            return false;  // a cut-off code ends the block
        code = 0;
        for (int i = 0; i < width; ++i, ++bit) {
            const auto byte = static_cast<uint8_t>(block[BLOCK_MAGIC_SIZE + bit / 8]);
            code = (code << 1) | ((byte >> (7 - bit % 8)) & 1);
        }
        return true;
    };
    std::vector<std::string> dictionary;
    for (;;) {
        int width = BLOCK_MIN_WIDTH;
        dictionary.assign(CODE_FIRST_FREE, std::string());
        for (int b = 0; b < 256; ++b)
            dictionary[b] = std::string(1, static_cast<char>(b));
        int code = 0;
        if (!read(width, code) || code == CODE_END) {
            d.result = 0;
            return d;
        }
        if (code > 255) {
            d.result = 206;
            return d;
        }
        std::string previous = dictionary[code];
        d.out += previous;
        bool restart = false;
        while (!restart) {
            if (!read(width, code) || code == CODE_END) {
                d.result = 0;
                return d;
            }
            d.maxCode = std::max(d.maxCode, code);
            if (code == CODE_RESTART) {
                ++d.restarts;
                restart = true;
                continue;
            }
            if (code == CODE_WIDEN) {
                ++d.widens;
                if (++width > 16) {
                    d.result = 206;
                    return d;
                }
                d.maxWidth = std::max(d.maxWidth, width);
                continue;
            }
            std::string current;
            const int next = static_cast<int>(dictionary.size());
            if (code < 256 || (code >= CODE_FIRST_FREE && code < next))
                current = dictionary[code];
            else if (code == next)
                current = previous + previous[0];
            else {
                d.result = 206;
                return d;
            }
            dictionary.push_back(previous + current[0]);
            d.out += current;
            previous = current;
        }
    }
}

std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

std::string seeded(std::size_t size, int alphabet, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(pick(random));
    return s;
}

TEST(FuturesBlockEncoder, HandComputedBlocks)
{
    const std::string magic(BLOCK_MAGIC, BLOCK_MAGIC_SIZE);
    // A B AB end, and A AA end (the code the decoder is about to add), in 9 bits.
    EXPECT_EQ(Hex(CompressBlock("ABAB")), Hex(magic + bytes({0x20, 0x90, 0xA0, 0x70, 0x00})));
    EXPECT_EQ(Hex(CompressBlock("AAA")), Hex(magic + bytes({0x20, 0xC0, 0xE0, 0x00})));
    // Nothing but the end code.
    EXPECT_EQ(Hex(CompressBlock("")), Hex(magic + bytes({0x80, 0x00})));
}

TEST(FuturesBlockEncoder, RoundTrips)
{
    std::string ascending;
    for (int round = 0; round < 2; ++round) {
        for (int b = 0; b < 256; ++b)
            ascending.push_back(static_cast<char>(b));
    }
    std::string text;
    std::mt19937 random(4);
    while (text.size() < 60000)
        text += "CU1105 " + std::to_string(72000 + random() % 2000) + ".000 " + std::to_string(random() % 40000) + "\n";

    struct Row
    {
        const char* name;
        std::string data;
        int maxWidth;
        int minWidens;    // widenings the block must contain at least
        int minRestarts;  // restarts likewise
    };
    const Row rows[] = {
        {"empty", "", 12, 0, 0},
        {"one byte", "A", 12, 0, 0},
        {"zero byte last", bytes({0x41, 0x00, 0x00}), 12, 0, 0},
        {"every byte value twice", ascending, 12, 0, 0},
        {"repeating text to 12 bits and over", text, 12, 3, 1},
        {"one run of 32,749 bytes", std::string(32749, '\x07'), 12, 0, 0},
        {"random bytes, 9 bits: restarts only", seeded(5000, 256, 1), 9, 0, 10},
        {"random bytes, 12 bits", seeded(32748, 256, 2), 12, 3, 5},
        {"few symbols, 15 bits", seeded(400000, 4, 3), 15, 6, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string block = CompressBlock(row.data, row.maxWidth);
        EXPECT_EQ(block, CompressBlock(row.data, row.maxWidth)) << "not deterministic";
        const Decoded d = referenceDecode(block);
        ASSERT_EQ(d.result, 0);
        EXPECT_TRUE(d.out == row.data) << "decoded " << d.out.size() << " of " << row.data.size() << " bytes";
        EXPECT_GE(d.widens, row.minWidens);
        EXPECT_GE(d.restarts, row.minRestarts);
        EXPECT_LE(d.maxWidth, row.maxWidth);
        EXPECT_LT(d.maxCode, 1 << row.maxWidth);
        EXPECT_LT(d.maxCode, 32768);  // what the client's dictionary walk accepts
    }
}

TEST(FuturesBlockEncoder, ReferenceDecoderRefusesBadBlocks)
{
    const std::string magic(BLOCK_MAGIC, BLOCK_MAGIC_SIZE);
    struct Row
    {
        const char* name;
        std::string block;
        int result;
    };
    const Row rows[] = {
        {"no magic", bytes({0x20, 0x90, 0xA0, 0x70, 0x00}), 203},
        // 65, then 300 above the next free code 259.
        {"code past the next free one", magic + bytes({0x20, 0xCB, 0x20, 0x00}), 206},
        // 259 as the first code of a start.
        {"dictionary code first", magic + bytes({0x81, 0xC0, 0x00}), 206},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(referenceDecode(row.block).result, row.result);
    }
}

// The fixtures' compressed packets decode to what the client is to keep plus
// the one byte it drops.
TEST(FuturesBlockEncoder, CompressedFixturePacketsDecodeToTheirChunks)
{
    int compressed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FuturesFixturePath())) {
        if (entry.path().extension() != ".hex")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        FuturesFixture f;
        std::string error;
        ASSERT_TRUE(LoadFuturesFixture(entry.path().string(), f, error)) << error;
        for (std::size_t i = 0; i < f.reply.packets.size(); ++i) {
            const std::string body = f.reply.packets[i].substr(HEADER_SIZE);
            if (body.compare(0, BLOCK_MAGIC_SIZE, BLOCK_MAGIC) != 0 || f.chunks[i] == body)
                continue;  // plain, or compressed bytes written out by hand
            ++compressed;
            const Decoded d = referenceDecode(body);
            ASSERT_EQ(d.result, 0) << "packet " << i;
            EXPECT_TRUE(d.out == f.chunks[i] + '\0') << "packet " << i;
        }
    }
    EXPECT_GE(compressed, 3);
}

} // namespace

} // namespace FuturesBlockEncoder_test
