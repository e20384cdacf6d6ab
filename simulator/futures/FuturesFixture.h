#pragma once
// Replies of the scripted futures quote server, written by hand as hex in
// files under tests/fixtures/futures/ (format in docs/futures-engine.md), and
// the frame helpers the server and its tests share. Any thread.
//
//   FuturesServer::FuturesFixture k;
//   std::string error;
//   ASSERT_TRUE(FuturesServer::LoadFuturesFixture(FuturesServer::FuturesFixturePath("k-day.hex"), k, error)) << error;
//   // k.reply.packets go on the wire; k.chunks are what the client keeps of them

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace FuturesServer {

inline constexpr int HEADER_SIZE = 10;
inline constexpr uint8_t HEADER_MARK = 0x40;

// A reply: its packets as they go on the wire, headers included.
struct FuturesReply
{
    std::string name;  // where it came from, for the log
    std::vector<std::string> packets;
    // The server closes the connection once the packets (none: nothing) are sent.
    bool endConnection = false;
};

struct FuturesFixture
{
    std::string name;  // the file name
    bool answersRequest = false;
    uint8_t requestType = 0;
    std::string requestPrefix;  // the first body bytes of the request it answers
    uint8_t replyType = 0;
    // What the client keeps of each packet: the body, the bytes before
    // compression for a compressed one, the bytes after the header for a raw one.
    std::vector<std::string> chunks;
    FuturesReply reply;

    // The chunks back to back: the reply's data as the client assembles it.
    std::string Data() const;
};

// Fails with "line N: ..." on anything the format does not know.
bool ParseFuturesFixture(std::string_view text, FuturesFixture& out, std::string& error);
// Fails with the path in the message when the file cannot be read or parsed.
bool LoadFuturesFixture(const std::string& path, FuturesFixture& out, std::string& error);
// The fixture folder of the futures tests (under DV_FIXTURES when set).
std::string FuturesFixturePath(const std::string& name = std::string());

// One packet as the server writes it: the mark, the type, the packet count,
// two zero bytes, the body length (16-bit), two zero bytes, the body.
// REQUIRES: body.size() <= 65535.
std::string FuturesPacket(uint8_t type, uint16_t count, std::string_view body);
// A request frame as the client writes it (body length 32-bit, count 1).
std::string FuturesRequest(uint8_t type, std::string_view body);

// "40 0C 01 00": upper-case pairs separated by single spaces.
std::string Hex(std::string_view bytes);
// Pairs of hex digits, spaces ignored; false on anything else.
bool FromHex(std::string_view text, std::string& out);

} // namespace FuturesServer

// The engine tests' name for these (their sources name FuturesTest).
namespace FuturesTest {
using namespace FuturesServer;
} // namespace FuturesTest
