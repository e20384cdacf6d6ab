/*
 * Converts between bytes, hex and strings, makes random test data and runs openssl. The functions
 * keep no state of their own: RandomBytes and RandomSize advance the generator the caller passes
 * in, so the data depends on the seed and on the order of calls. Openssl returns its output even
 * after a failure.
 */
#pragma once
// Helpers of the cryptographic library's tests: hex texts, seeded random
// bytes, and the openssl command line as the reference peer.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace SealTest {

using Bytes = std::vector<uint8_t>;

inline std::string Hex(const uint8_t* data, std::size_t size)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(DIGITS[data[i] >> 4]);
        text.push_back(DIGITS[data[i] & 15]);
    }
    return text;
}
inline std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }

inline Bytes FromHex(const std::string& text)
{
    Bytes bytes;
    // An odd last digit is dropped: "abc" gives the single byte 0xAB.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline Bytes RandomBytes(std::mt19937_64& rng, std::size_t size)
{
    Bytes bytes(size);
    // One draw per byte, keeping its low 8 bits.
    for (auto& b : bytes)
        b = static_cast<uint8_t>(rng());
    return bytes;
}

inline std::size_t RandomSize(std::mt19937_64& rng, std::size_t max)
{
    // Both ends are included, so an empty size can come up.
    return std::uniform_int_distribution<std::size_t>(0, max)(rng);
}

// Runs openssl with the arguments; its standard output, or a failed expectation.
inline std::string Openssl(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const TestSupport::CommandResult result = TestSupport::RunCommand(argv);
    std::string line;
    for (const auto& a : argv)
        line += a + " ";
    // ASSERT_EQ needs a void function, hence an expectation here.
    EXPECT_EQ(result.exitCode, 0) << line;
    return result.output;
}

} // namespace SealTest
