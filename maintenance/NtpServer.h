#pragma once
// What the query client knows of one server address: the values of its last
// reply, its request schedule and its filter register of samples. A plain
// record, owned by one query; its thread only.

#include <array>
#include <cstdint>
#include <string>

#include <sys/socket.h>

struct NtpSample
{
    int32_t delay = 0;       // short form; 0 marks an empty sample
    int64_t offset = 0;      // 64-bit form
    int32_t shortOffset = 0;
};

struct NtpServer
{
    static constexpr int FILTER_PLACES = 8;

    sockaddr_storage address {};
    socklen_t addressLength = 0;
    std::string addressText;  // numeric form for log lines
    bool multicast = false;

    uint8_t version = 0;
    uint8_t leap = 0;
    uint8_t stratum = 0;      // 0 in a reply is kept as 16
    int8_t precision = 0;     // power of two seconds
    uint8_t trust = 0;        // one bit per reply, set for a failed authentication
    int32_t rootDelay = 0;
    uint32_t rootDispersion = 0;
    uint32_t referenceId = 0;
    uint64_t referenceTime = 0;

    uint32_t eventTime = 0;   // tick of the next request; 0 = complete
    uint16_t transmitCount = 0;
    uint16_t sampleCount = 0; // next free place of the register
    std::array<NtpSample, FILTER_PLACES> filter {};

    uint64_t originTime = 0;   // transmit time stamp of the last reply
    uint64_t transmitTime = 0; // of the last request

    int32_t filteredDelay = 0;
    uint32_t filteredDispersion = 0;
    int64_t filteredOffset = 0;
    int32_t filteredShortOffset = 0;
};
