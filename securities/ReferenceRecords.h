#pragma once
// Records of the capital-change and base financial data, as the quote server
// sends them and the interface hands them to other programs, with their
// sizes and offsets fixed; and the layout of the relation file. Plain values.

#include <cstddef>
#include <cstdint>

// One capital change (股本变迁).
struct GBBQ_t
{
    uint8_t market = 0;       // 0 Shenzhen, 1 Shanghai (the quote protocol's market byte)
    char code[6] = {};        // no terminator
    uint8_t codeEnd = 0;      // the byte after the code in the server's record
    uint32_t date = 0;        // yyyymmdd
    uint8_t category = 0;     // 1: ex-dividend and ex-rights
    uint8_t padding[3] = {};
    // Category 1: cash dividend per 10 shares, rights-issue price, bonus
    // shares per 10 shares, rights shares per 10 shares; others as received.
    float values[4] = {};
};
static_assert(sizeof(GBBQ_t) == 32, "GBBQ_t crosses the interface as 32 bytes");
static_assert(offsetof(GBBQ_t, date) == 8 && offsetof(GBBQ_t, category) == 12 && offsetof(GBBQ_t, values) == 16,
              "GBBQ_t field offsets");

// The base financial data of one security.
struct DBFField_t
{
    uint32_t integer1 = 0;
    uint8_t padding1[4] = {};
    // [0] total share capital and [6] circulating share capital, in 10,000
    // shares; [16] net assets; [27] net profit.
    double values[30] = {};
    uint16_t short1 = 0;
    uint16_t short2 = 0;
    uint32_t reportMonth = 0;  // 3, 6, 9 or 12
    uint32_t integer2 = 0;
    uint8_t padding2[4] = {};
};
static_assert(sizeof(DBFField_t) == 264, "DBFField_t crosses the interface as 264 bytes");
static_assert(offsetof(DBFField_t, values) == 8 && offsetof(DBFField_t, short1) == 248 &&
                  offsetof(DBFField_t, reportMonth) == 252 && offsetof(DBFField_t, integer2) == 256,
              "DBFField_t field offsets");

// "/relation.dat": a 16-bit group count G, G 16-bit entry counts, then the
// entries of every group in order; little-endian.
namespace RelationFileLayout {
constexpr std::size_t ENTRY_SIZE = 47;
constexpr std::size_t MARKET_SIZE = 2;        // 0 Shenzhen, 1 Shanghai, other: not traded here
constexpr std::size_t CODE_SIZE = 11;         // zero-ended
constexpr std::size_t FIRST_TEXT_SIZE = 19;   // code page 936, zero-ended
constexpr std::size_t SECOND_TEXT_SIZE = 15;  // code page 936, zero-ended
static_assert(MARKET_SIZE + CODE_SIZE + FIRST_TEXT_SIZE + SECOND_TEXT_SIZE == ENTRY_SIZE, "relation entry size");
} // namespace RelationFileLayout
