#pragma once
// The stock quote protocol on the wire, shared by the terminal's side
// (DVTDXTransport and the fillers) and the simulator's server: the 12-byte
// request header, the 16-byte reply header, the packed number, the market
// byte, the commands, and the request and reply layouts that both ends read.
// Little-endian throughout; docs/stock-protocol.md has the picture.
// Constants and stateless functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ByteReader.h"

namespace StockProtocol {

constexpr int QUOTE_PORT = 7709;
constexpr const char* LOCAL_HOST = "127.0.0.1";

constexpr std::size_t REQUEST_HEADER_SIZE = 12;
constexpr std::size_t REPLY_HEADER_SIZE = 16;
constexpr uint8_t REQUEST_MAGIC = 0x0C;
constexpr uint8_t REPLY_FLAGS = 0x0C;
constexpr uint8_t FLAG_COMPRESSED = 0x10;
constexpr uint8_t REPLY_MAGIC[4] = {0xB1, 0xCB, 0x74, 0x00};

// The connection's raw buffer, the fillers' (and the simulator's) packet
// buffer, and the buffer of the login replies.
constexpr std::size_t RECEIVE_BUFFER_SIZE = 32804;
constexpr std::size_t PACKET_BUFFER_SIZE = 32768;
constexpr std::size_t LOGIN_BUFFER_SIZE = 8192;

constexpr std::size_t CODE_LENGTH = 6;
constexpr std::size_t MAX_PACKED_NUMBER_BYTES = 5;

enum Command : uint16_t {
    CMD_LOGIN_2 = 0x0002,
    CMD_INDEX = 0x0004,
    CMD_LOGIN_5 = 0x0005,
    CMD_LOGIN_DATE = 0x000D,
    CMD_CAPITAL_CHANGES = 0x000F,
    CMD_BASE_FINANCE = 0x0010,
    CMD_LOGIN_ACCOUNT = 0x001E,
    CMD_FILE_CONTENT = 0x02C0,
    CMD_FILE_INFO = 0x02C5,
    CMD_F10_LIST = 0x02CF,
    CMD_F10_TEXT = 0x02D0,
    CMD_MARKET_COUNT = 0x044E,
    CMD_CODE_LIST = 0x0450,
    CMD_TIMESHARE = 0x051D,
    CMD_DAY_BARS = 0x052C,
    CMD_RT_ONE = 0x0530,
    CMD_RT_LIST = 0x0531,
    CMD_QUOTE_TABLE = 0x053D,
    CMD_RT_BATCH = 0x053E,
    CMD_PAST_TIMESHARE = 0x0FB4,
    CMD_CURRENT_DATA = 0x0FBD,
    CMD_TICKS = 0x0FC5,
    CMD_DAY_RANGE = 0x0FC8,
    CMD_LOGIN_CLIENT = 0x0FDB,
    CMD_LOGIN_END = 0x0FDE,
};

// Request header (12 bytes): 0C, request number, two bytes of the request
// type, one type byte, the length (2 + body) twice, the command.
struct RequestHeader
{
    uint16_t number = 0;
    uint8_t typeBytes[2] = {};  // offsets 3-4; offset 4 non-zero asks for the one-record real-time form
    uint8_t typeByte = 0x01;    // offset 5
    uint16_t length = 2;        // offsets 6 and 8
    uint16_t command = 0;
};

// Writes the 12 bytes.
void EncodeRequestHeader(const RequestHeader& header, uint8_t* out);
// The whole packet's size its header declares (10 + length at offset 6);
// 0 when fewer than 8 bytes are at hand.
std::size_t DeclaredRequestSize(const uint8_t* packet, std::size_t available);

// Reply header (16 bytes): B1 CB 74 00, flags, four echoed request bytes, 00,
// command, body length on the wire, body length unpacked.
struct ReplyHeader
{
    uint8_t flags = REPLY_FLAGS;
    uint8_t echo[4] = {};  // offsets 5-8; echo[3] (offset 8) is request byte 4
    uint16_t command = 0;
    uint16_t wireLength = 0;
    uint16_t bodyLength = 0;

    bool Compressed() const { return (flags & FLAG_COMPRESSED) != 0; }
    // Non-zero: a real-time reply of one record without a count.
    uint8_t OneRecordEcho() const { return echo[3]; }
};

void EncodeReplyHeader(const ReplyHeader& header, uint8_t* out);
// Reads 16 bytes; false (reader failed) when fewer remain. Bytes 0-3 and 9
// are not checked: the terminal never read them.
bool DecodeReplyHeader(ByteReader& in, ReplyHeader& header);

// Packed number: first byte bit 7 "more follows", bit 6 "negative", bits 0-5
// the lowest magnitude bits; each further byte bit 7 "more", bits 0-6 the next
// seven. At most five bytes carry any 32-bit value.
//
// Writes n into out (room for MAX_PACKED_NUMBER_BYTES) and returns the bytes
// used. Another byte follows once the magnitude reaches 2^(6+7k) - 1, so 63
// takes two bytes (BF 00): peers expect exactly these bytes.
std::size_t EncodePackedNumber(int32_t n, uint8_t* out);
// False, with the reader failed, for a number cut short, one of more than five
// bytes, or a magnitude beyond the 32-bit range.
bool DecodePackedNumber(ByteReader& in, int32_t& value);

// Rounds half away from zero to a 32-bit number. NaN gives 0 and values
// beyond +-(2^31 - 1) saturate; *clamped is set then.
int32_t RoundHalfAway(double x, bool* clamped = nullptr);

// Wire market byte: 0 Shenzhen (market 1), 1 Shanghai (market 2).
inline uint8_t WireMarket(int market) { return market == 2 ? 1 : 0; }
// A request's market byte: non-zero is Shanghai, zero Shenzhen.
inline int MarketFromRequestByte(uint8_t byte) { return byte != 0 ? 2 : 1; }

// Six ASCII digits: the only codes of the stock markets that reach a path or a reply.
bool IsStockCode(const std::string& code);

// Layouts of the requests that the simulator answers, by the offsets it reads.
namespace Request {
constexpr std::size_t SECURITY_MARKET = 12;  // 16-bit; commands 0x051D, 0x0530, 0x0FC5, 0x02CF
constexpr std::size_t SECURITY_CODE = 14;
constexpr std::size_t SECURITY_REQUEST_SIZE = 20;
constexpr std::size_t LIST_ENTRY_SIZE = 7;   // market byte, six code bytes
constexpr std::size_t LIST_FIRST_RT_LIST = 14;   // command 0x0531 (count at 12)
constexpr std::size_t LIST_FIRST_RT_BATCH = 22;  // command 0x053E (count at 20)
constexpr std::size_t TABLE_GROUP = 12;  // command 0x053D
constexpr std::size_t TABLE_START = 16;
constexpr std::size_t TABLE_COUNT = 18;
constexpr std::size_t TABLE_REQUEST_SIZE = 20;
// The terminal's sorted form of 0x053D: the sort column at 14, the sort order
// at 20, then 5 at 22 and six zero bytes.
constexpr std::size_t TABLE_SORT_COLUMN = 14;
constexpr std::size_t TABLE_SORT_ORDER = 20;
constexpr std::size_t SORTED_TABLE_REQUEST_SIZE = 30;
constexpr std::size_t TICKS_START = 20;  // command 0x0FC5: start index (2), then count (2)
} // namespace Request

// The fixed start of each reply the simulator writes: command, echoed bytes
// 5-8 and the body bytes that precede the records.
struct ReplyTemplate
{
    uint16_t command;
    uint8_t echo[4];
    std::size_t prefixSize;    // body bytes before the records
    uint8_t prefix[10];
};

constexpr ReplyTemplate RT_ONE_REPLY = {CMD_RT_ONE, {0x02, 0x08, 0x00, 0x02}, 0, {}};
// Prefix B1 CB, then the 16-bit count at body offset 2.
constexpr ReplyTemplate RT_LIST_REPLY = {CMD_RT_LIST, {0x37, 0x00, 0x2A, 0x00}, 4, {0xB1, 0xCB, 0x00, 0x00}};
// The count field stays 240 whatever the number of points.
constexpr ReplyTemplate TIMESHARE_REPLY = {CMD_TIMESHARE, {0x02, 0x08, 0x00, 0x01}, 4, {0xF0, 0x00, 0x00, 0x00}};
constexpr ReplyTemplate TICKS_REPLY = {CMD_TICKS, {0x02, 0x08, 0x00, 0x03}, 2, {0x00, 0x00}};
constexpr ReplyTemplate INDEX_REPLY = {CMD_INDEX, {0x03, 0x00, 0x28, 0x00}, 10, {0x01}};
constexpr ReplyTemplate F10_LIST_REPLY = {CMD_F10_LIST, {0x01, 0x10, 0x9B, 0x00}, 2, {0x00, 0x00}};

// Wire sizes of the reply records: a real-time record takes 20 fixed bytes
// and 36 packed numbers; a tick 2 + 3 numbers + 2; a point 3 numbers.
constexpr std::size_t RT_RECORD_MAX_SIZE = 20 + 36 * MAX_PACKED_NUMBER_BYTES;
constexpr std::size_t TICK_RECORD_MAX_SIZE = 4 + 3 * MAX_PACKED_NUMBER_BYTES;
constexpr std::size_t POINT_RECORD_MAX_SIZE = 3 * MAX_PACKED_NUMBER_BYTES;
constexpr std::size_t F10_ITEM_SIZE = 152;

// The 14-byte request header of the start-up fillers: byte 0, the 16-bit
// start-up counter, three bytes, the length twice, two command bytes, a count.
struct StartupRequestHeader
{
    uint8_t byte0 = REQUEST_MAGIC;
    uint16_t counter = 0;
    uint8_t bytes3[3] = {};
    uint16_t length1 = 0;
    uint16_t length2 = 0;
    uint8_t command[2] = {};
    uint16_t count = 0;

    static constexpr std::size_t SIZE = 14;
    // Writes the fields in order; 14, or 0 when the buffer is shorter.
    std::size_t Serialize(uint8_t* buffer, std::size_t size) const;
};

} // namespace StockProtocol
