#pragma once
// What the scripted futures server pushes on its monitor port: real-time
// records of 128 bytes written field by field (offsets in
// docs/futures-engine.md), chunks compressed with zlib's compress2 or sent
// raw, server-time notices, and the type-8 reply that carries them, one
// packet per chunk. Any thread.
//
//   FuturesServer::RTRecordValues cu;
//   cu.code = "CU1105"; cu.last = 71250000;  // thousandths
//   server.Push(FuturesPort::Monitor, FuturesServer::RTReply({FuturesServer::ZlibChunk(FuturesServer::RTRecord(cu))}));

#include <cstdint>
#include <string>
#include <vector>

#include "FuturesFixture.h"

namespace FuturesServer {

inline constexpr uint8_t RT_REPLY_TYPE = 0x08;
inline constexpr std::size_t RT_RECORD_SIZE = 128;

// One record's fields; prices in thousandths as the server sends them.
struct RTRecordValues
{
    uint32_t head = 0;          // 0
    uint32_t refPrice2 = 0;     // 4
    uint32_t open = 0;          // 8
    uint32_t high = 0;          // 12
    uint32_t low = 0;           // 16
    uint32_t last = 0;          // 20
    float volume = 0;           // 24
    float openInterest = 0;     // 28
    float curVolume = 0;        // 32
    uint32_t bid = 0;           // 36
    float bidVolume = 0;        // 40
    uint32_t words[8] = {};     // 44-75
    uint32_t ask = 0;           // 76
    float askVolume = 0;        // 80
    std::string code;           // 116, at most 7 bytes, zero-padded to 8
    uint32_t refPrice = 0;      // 124
};

std::string RTRecord(const RTRecordValues& values);
// zlib's compress2 at the default level.
std::string ZlibChunk(const std::string& data);
// A raw chunk of `length` bytes (at least 4) whose bytes 2-3 are the time.
std::string ServerTimeChunk(uint16_t time, std::size_t length = 12);
// A type-8 reply of one packet per chunk. REQUIRES: each chunk <= 65535 bytes.
FuturesReply RTReply(const std::vector<std::string>& chunks);

} // namespace FuturesServer

// The engine tests' name for these (their sources name FuturesTest).
namespace FuturesTest {
using namespace FuturesServer;
} // namespace FuturesTest
