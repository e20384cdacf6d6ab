#pragma once
// The tests' own encoder of the futures quote protocol's compressed packet
// bodies: "WMC15", then LZW codes packed most significant bit first. It is
// deterministic and emits only what the client's decoder reads: a literal or
// the end code first after each start, code 257 before the first code that
// needs a wider width, code 258 (restart) when the dictionary would pass the
// largest code of maxWidth bits, and code 256 at the end. Any thread.
//
//   const std::string body = FuturesServer::CompressBlock(chunk + '\0');
//   // the client keeps the decompressed bytes less the last one: chunk

#include <string>
#include <string_view>

namespace FuturesServer {

inline constexpr char BLOCK_MAGIC[] = "WMC15";
inline constexpr int BLOCK_MAGIC_SIZE = 5;
inline constexpr int BLOCK_MIN_WIDTH = 9;
// Codes stay below 32,768, which the client's dictionary walk accepts.
inline constexpr int BLOCK_MAX_WIDTH = 15;

inline constexpr int CODE_END = 256;
inline constexpr int CODE_WIDEN = 257;
inline constexpr int CODE_RESTART = 258;
inline constexpr int CODE_FIRST_FREE = 259;

// REQUIRES: BLOCK_MIN_WIDTH <= maxWidth <= BLOCK_MAX_WIDTH.
std::string CompressBlock(std::string_view data, int maxWidth = 12);

} // namespace FuturesServer

// The engine tests' name for these (their sources name FuturesTest).
namespace FuturesTest {
using namespace FuturesServer;
} // namespace FuturesTest
