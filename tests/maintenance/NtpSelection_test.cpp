// The fixed-point forms, the header codec, the sample filter and the server
// choice of the NTP query client, fed with hand-made server records.
#include "NtpProtocol.h"
#include "NtpQuery.h"
#include "NtpServer.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace NtpSelection_test {

namespace {

// The 64-bit form keeps whole seconds in the upper 32 bits and the fraction in the lower 32, so
// 1.5 s is SECOND64 plus half of it.
constexpr int64_t SECOND64 = int64_t{1} << 32;
// The fraction is zero: NOW - 1 borrows from the seconds word, while NOW + 2 stays in the fraction
// word. The round trip below uses both.
constexpr uint64_t NOW = (uint64_t{3900000000u} << 32);  // a time stamp in 2023

// The cast cuts toward zero, and 0.5 s gives 2^31. The argument has to stay within about 2^31
// seconds either way, or the cast is undefined.
int64_t offset64(double seconds) { return static_cast<int64_t>(seconds * 4294967296.0); }
// The short form has 16 fraction bits: 0.03 s is 1966.08 and becomes 1966. Arguments must stay
// below 32768 s in size for the result to fit.
int32_t short16(double seconds) { return static_cast<int32_t>(seconds * 65536.0); }

// A server that passes every check: one good sample, recent reference time.
NtpServer goodServer(const std::string& name, uint8_t stratum, double offsetSeconds, double delaySeconds = 0.03)
{
    NtpServer server;
    server.addressText = name;
    server.stratum = stratum;
    server.leap = 0;
    server.precision = -20;
    server.originTime = NOW;
    // One minute before the origin time: not later than it, and not long enough ago to count as
    // out of sync.
    server.referenceTime = NOW - (uint64_t{60} << 32);
    server.filteredDelay = short16(delaySeconds);
    server.filteredOffset = offset64(offsetSeconds);
    // Both offset forms must describe the same offset, so a test that changes filteredOffset
    // afterwards has to renew this one too.
    server.filteredShortOffset = Ntp::ToShortForm(server.filteredOffset);
    server.filteredDispersion = 0;
    return server;
}

// The result points into the caller's vector, which is why tests can compare it with an element's
// address. The vector must outlive the result and must not be resized meanwhile.
const NtpServer* select(const std::vector<NtpServer>& servers, std::vector<std::string>* lines = nullptr)
{
    std::vector<const NtpServer*> pointers;
    for (const NtpServer& server : servers)
        pointers.push_back(&server);
    // The pointer itself is captured by value; with a null pointer the messages of the selection
    // are dropped.
    return NtpQuery::SelectServer(pointers, [lines](const std::string& line) {
        if (lines != nullptr)
            lines->push_back(line);
    });
}

TEST(NtpFixedPoint, ConvertsOffsetsAndSaturatesTheShortForm)
{
    EXPECT_DOUBLE_EQ(Ntp::ToSeconds(0), 0.0);
    // Halves and quarters are exact in binary, so an exact comparison holds here.
    EXPECT_DOUBLE_EQ(Ntp::ToSeconds(SECOND64 + SECOND64 / 2), 1.5);
    EXPECT_DOUBLE_EQ(Ntp::ToSeconds(-(SECOND64 + SECOND64 / 4)), -1.25);
    // -0.7 has no exact binary form. Cutting it to 32 fraction bits loses less than 2^-32 s, about
    // 2.3e-10, which is within the tolerance.
    EXPECT_NEAR(Ntp::ToSeconds(offset64(-0.7)), -0.7, 1e-9);
    // The lowest value has no positive counterpart in 64 bits, so a conversion that negated first
    // would overflow. -2^63 / 2^32 is -2^31.
    EXPECT_DOUBLE_EQ(Ntp::ToSeconds(std::numeric_limits<int64_t>::min()), -2147483648.0);

    EXPECT_EQ(Ntp::ToShortForm(SECOND64), Ntp::FP_SECOND);
    EXPECT_EQ(Ntp::ToShortForm(-SECOND64), -Ntp::FP_SECOND);
    // The short form ends just under 32768 s, so 40000 s has to clamp at the limit instead of
    // wrapping to another sign.
    EXPECT_EQ(Ntp::ToShortForm(int64_t{40000} * SECOND64), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(Ntp::ToShortForm(int64_t{-40000} * SECOND64), std::numeric_limits<int32_t>::min());

    // The precision is a power of two in seconds: 2^-6 s is 65536 / 64 = 1024 units. 2^-20 s is
    // under one unit and gives 0.
    EXPECT_EQ(Ntp::PrecisionToShortForm(-6), 1024);
    EXPECT_EQ(Ntp::PrecisionToShortForm(-20), 0);
    EXPECT_EQ(Ntp::PrecisionToShortForm(-128), 0);
    EXPECT_EQ(Ntp::PrecisionToShortForm(0), Ntp::FP_SECOND);
    // With -128 above, this covers both ends of a signed byte, where a shift by the bare exponent
    // would exceed the width of the integer.
    EXPECT_EQ(Ntp::PrecisionToShortForm(127), std::numeric_limits<int32_t>::max());
}

TEST(NtpHeader, RoundTripsAndRefusesShortPackets)
{
    Ntp::Header header;
    header.leap = 3;
    header.version = 4;
    header.mode = 4;
    header.stratum = 2;
    header.poll = 3;
    header.precision = -20;
    header.rootDelay = -5;
    header.rootDispersion = 0x10000;
    header.referenceId = Ntp::KISS_RATE;
    header.referenceTime = NOW - 1;
    header.originTime = NOW;
    header.receiveTime = NOW + 2;
    header.transmitTime = NOW + 3;
    uint8_t bytes[Ntp::HEADER_SIZE] = {};
    Ntp::EncodeHeader(header, bytes);
    // Leap 3 in the top two bits, version 4 in the next three and mode 4 in the last three: 0xC0 +
    // 0x20 + 0x04 = 0xE4.
    EXPECT_EQ(bytes[0], 0xE4);
    // The reference identifier starts at byte 12, after four single bytes and two 32-bit fields,
    // and its letters must go out in reading order.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 12), 4), "RATE");

    Ntp::Header decoded;
    ASSERT_TRUE(Ntp::DecodeHeader(bytes, sizeof(bytes), decoded));
    EXPECT_EQ(decoded.leap, 3);
    EXPECT_EQ(decoded.version, 4);
    EXPECT_EQ(decoded.mode, 4);
    EXPECT_EQ(decoded.precision, -20);
    EXPECT_EQ(decoded.rootDelay, -5);
    EXPECT_EQ(decoded.referenceId, Ntp::KISS_RATE);
    EXPECT_EQ(decoded.originTime, NOW);
    EXPECT_EQ(decoded.transmitTime, NOW + 3);

    // A fresh header with its default values, so that a refused packet can be shown to leave the
    // output alone.
    Ntp::Header untouched;
    EXPECT_FALSE(Ntp::DecodeHeader(bytes, Ntp::HEADER_SIZE - 1, untouched));
    EXPECT_EQ(untouched.transmitTime, 0u);
    EXPECT_FALSE(Ntp::DecodeHeader(nullptr, Ntp::HEADER_SIZE, untouched));
}

TEST(NtpHeader, DecodesWireBytesFieldByFieldAndEveryTruncationFails)
{
    // The bytes within each time stamp differ, so a swapped byte order or a field read from the
    // wrong place changes the value. The two extra bytes show that a longer packet is accepted and
    // its tail ignored.
    const uint8_t wire[Ntp::HEADER_SIZE + 2] = {
        0x1C, 0x02, 0x03, 0xEC,                          // leap 0, version 3, mode 4; stratum; poll; precision
        0xFF, 0xFF, 0xFF, 0xFB, 0x00, 0x01, 0x02, 0x03,  // root delay, root dispersion
        'R', 'A', 'T', 'E',                              // reference identifier
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // reference time
        0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,  // origin time
        0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,  // receive time
        0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8,  // transmit time
        0xAA, 0xBB};                                     // a MAC's first bytes, not header
    Ntp::Header h;
    ASSERT_TRUE(Ntp::DecodeHeader(wire, sizeof(wire), h));
    EXPECT_EQ(h.leap, 0);
    EXPECT_EQ(h.version, 3);
    EXPECT_EQ(h.mode, 4);
    EXPECT_EQ(h.stratum, 2);
    EXPECT_EQ(h.poll, 3);
    // The wire byte 0xEC is 236 unsigned; it must be read as signed, which gives -20.
    EXPECT_EQ(h.precision, -20);
    EXPECT_EQ(h.rootDelay, -5);
    EXPECT_EQ(h.rootDispersion, 0x00010203u);
    EXPECT_EQ(h.referenceId, Ntp::KISS_RATE);
    EXPECT_EQ(h.referenceTime, 0x0102030405060708u);
    EXPECT_EQ(h.originTime, 0x1112131415161718u);
    EXPECT_EQ(h.receiveTime, 0x2122232425262728u);
    EXPECT_EQ(h.transmitTime, 0xF1F2F3F4F5F6F7F8u);

    for (std::size_t size = 0; size < Ntp::HEADER_SIZE; ++size) {
        SCOPED_TRACE(size);
        Ntp::Header untouched;
        // A marker that no default would match. The stratum is the second byte, so a decoder that
        // filled fields as it went would overwrite it from size 2 on.
        untouched.stratum = 77;
        EXPECT_FALSE(Ntp::DecodeHeader(wire, size, untouched));
        EXPECT_EQ(untouched.stratum, 77);
        EXPECT_EQ(untouched.rootDelay, 0);
        EXPECT_EQ(untouched.transmitTime, 0u);
    }
}

TEST(NtpFilterServer, TakesTheMinimumDelaySampleAndWeighsTheRest)
{
    NtpServer server;
    server.filter[0] = {short16(0.030), offset64(0.010), short16(0.010)};
    server.filter[1] = {0, 0, 0};  // unanswered
    server.filter[2] = {short16(0.020), offset64(0.004), short16(0.004)};
    server.filter[3] = {short16(0.050), offset64(0.020), short16(0.020)};
    server.sampleCount = 4;
    NtpQuery::FilterServer(server);

    EXPECT_EQ(server.filteredDelay, short16(0.020));
    EXPECT_EQ(server.filteredOffset, offset64(0.004));
    // Places 1, 2, 3 are the 30 ms, 50 ms and the empty sample.
    const uint32_t expected = (static_cast<uint32_t>(short16(0.010) - short16(0.004)) >> 1) +
                              (static_cast<uint32_t>(short16(0.020) - short16(0.004)) >> 2) +
                              (Ntp::MAX_DISPERSION >> 3);
    // In short units the offsets are 655, 262 and 1310. The sum is (393 >> 1) + (1048 >> 2) = 196
    // + 262 = 458, plus an eighth of MAX_DISPERSION for the empty sample.
    EXPECT_EQ(server.filteredDispersion, expected);

    NtpServer silent;
    silent.sampleCount = 4;
    NtpQuery::FilterServer(silent);
    EXPECT_EQ(silent.filteredDelay, 0);
    EXPECT_EQ(silent.filteredOffset, 0);
    // With no answered sample the dispersion is the whole maximum. The zero delay left beside it
    // is the value that the selection reports as "no data".
    EXPECT_EQ(silent.filteredDispersion, Ntp::MAX_DISPERSION);
}

TEST(NtpSelectServer, DropsServersThatFailAQualityCheck)
{
    struct Case
    {
        const char* reason;
        // Changes one property of an otherwise good server, so the logged reason can come from
        // that check alone.
        std::function<void(NtpServer&)> spoil;
    };
    const Case cases[] = {
        {"no data", [](NtpServer& s) { s.filteredDelay = 0; }},
        {"strata too high", [](NtpServer& s) { s.stratum = 16; }},
        {"server too far away", [](NtpServer& s) { s.filteredDelay = Ntp::MAX_DISTANCE + 1; }},
        {"Leap not in sync", [](NtpServer& s) { s.leap = Ntp::LEAP_NOT_IN_SYNC; }},
        {"server is very broken", [](NtpServer& s) { s.referenceTime = s.originTime + 1; }},
        {"Server has gone too long without sync",
         [](NtpServer& s) { s.referenceTime = s.originTime - (uint64_t{Ntp::MAX_SYNC_AGE} << 32); }},
        {"Server is untrusted", [](NtpServer& s) { s.trust = 0x02; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<NtpServer> servers{goodServer("192.0.2.1", 2, 0.5)};
        c.spoil(servers[0]);
        std::vector<std::string> lines;
        EXPECT_EQ(select(servers, &lines), nullptr);
        // One line per dropped server: a failed check must not be followed by a second reason.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::string("192.0.2.1: Server dropped: ") + c.reason);
    }
    // The limits themselves still pass.
    std::vector<NtpServer> edge{goodServer("192.0.2.1", 15, 0.5)};
    edge[0].filteredDelay = Ntp::MAX_DISTANCE;
    // One second short of MAX_SYNC_AGE passes, while the table above has exactly that age refused.
    // The delay limit works the other way: the limit itself passes and one unit more is refused.
    edge[0].referenceTime = edge[0].originTime - (uint64_t{Ntp::MAX_SYNC_AGE - 1} << 32);
    EXPECT_EQ(select(edge), &edge[0]);
}

TEST(NtpSelectServer, ASingleServerIsTakenHoweverFarOff)
{
    std::vector<NtpServer> servers{goodServer("192.0.2.1", 16, 0), goodServer("192.0.2.2", 3, 1000.0)};
    // The stratum 16 server is dropped first, which leaves one candidate. Nothing is there to
    // outvote it, so even an offset of 1000 s stands.
    EXPECT_EQ(select(servers), &servers[1]);
    EXPECT_EQ(select({}), nullptr);
}

TEST(NtpSelectServer, RemovesTheFalseticker)
{
    // The one that disagrees has the shortest delay, so it would come first.
    std::vector<NtpServer> servers{goodServer("a", 2, 0.004, 0.05), goodServer("b", 2, 5.0, 0.02),
                                   goodServer("c", 2, 0.005, 0.04)};
    // a and c lie 1 ms apart and b nearly 5 s away. Once b is gone the strata are equal, and c
    // wins with a delay of 40 ms against 50 ms.
    const NtpServer* chosen = select(servers);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->addressText, "c");
}

TEST(NtpSelectServer, KeepsOnlyTheTwoBestStrata)
{
    // With stratum 3 cut, b is the outlier of the pair a, b and goes; had c
    // stayed, b and c would agree and vote a out.
    std::vector<NtpServer> servers{goodServer("c", 3, 0.5), goodServer("a", 1, 0.0), goodServer("b", 2, 0.5)};
    // c stands first in the input, so the cut has to follow from the stratum values and not from
    // the position.
    const NtpServer* chosen = select(servers);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->addressText, "a");
}

TEST(NtpSelectServer, OrdersByStratumThenDelay)
{
    // Agreeing servers: the first candidate wins, the lower stratum first and
    // within it the shorter delay, even over a smaller dispersion.
    std::vector<NtpServer> servers{goodServer("s2", 2, 0.001, 0.01), goodServer("s1-slow", 1, 0.001, 0.09),
                                   goodServer("s1-fast", 1, 0.001, 0.03)};
    servers[2].filteredDispersion = 10;
    // s2 has the shortest delay of the three, 10 ms, and still loses because the stratum is
    // compared first.
    const NtpServer* chosen = select(servers);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->addressText, "s1-fast");
}

} // namespace

} // namespace NtpSelection_test
