#pragma once
// The futures quote protocol on the wire, shared by the connection, the
// fillers and the reply decoders: the 10-byte packet header, the ports, the
// packet types, the buffer sizes, the request templates' common fields and
// the contract and real-time records (byte arrays, so no padding).
// Little-endian throughout; docs/futures-engine.md has the picture.
// Constants and stateless functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace FuturesProtocol {

// The product's ports; the loop takes others for a server beside another one.
constexpr int CHOICE_PORT = 13130;   // server choice and login step 1
constexpr int REQUEST_PORT = 13152;  // login steps 2-5 and every request
constexpr int MONITOR_PORT = 13153;  // the real-time monitor's connection

constexpr std::size_t HEADER_SIZE = 10;
constexpr uint8_t REQUEST_MARK = 0x40;
// Header offsets: type, packet count (u16), body length (u32 in requests,
// u16 in replies).
constexpr std::size_t TYPE_OFFSET = 1;
constexpr std::size_t COUNT_OFFSET = 2;
constexpr std::size_t LENGTH_OFFSET = 6;

// One packet, header and body, as the connection receives it.
constexpr std::size_t PACKET_BUFFER_SIZE = 32758;
// Output of one compressed packet body.
constexpr std::size_t DECOMPRESS_OUTPUT_SIZE = 65536;
// A first packet shorter than this is dropped without an error.
constexpr std::size_t MIN_REPLY_PACKET = 20;
// Each login reply packet.
constexpr std::size_t LOGIN_BUFFER_SIZE = 8192;
// The assembled data of one reply read by the receive loop.
constexpr std::size_t REPLY_DATA_SIZE = 2097152;

enum PacketType : uint8_t {
    TYPE_NO_DATA = 0x02,
    TYPE_LOGIN_1 = 0x03,
    TYPE_CONTRACT_LIST = 0x06,
    TYPE_TSP = 0x0A,
    TYPE_TDP = 0x0B,
    TYPE_K = 0x0C,
    TYPE_TDP_ALL = 0x14,
    TYPE_HISTSP = 0x1F,
    TYPE_NO_DATA_2 = 0x22,
    TYPE_F10_LIST = 0x28,
    TYPE_F10_ITEM = 0x29,
    TYPE_LOGIN_3 = 0xCA,
    TYPE_INFO_TEXT = 0xCB,
    TYPE_FILE = 0xCE,
    TYPE_LOGIN_2 = 0xCF,
};

// One contract of a contract-list reply (type 0x06); a chunk holds whole
// records back to back. Bytes 0 and 31 are not read.
struct FuturesContractRecord
{
    uint8_t unused0;
    uint8_t serverMarket[2];  // u16, the server's market code
    char code[7];             // code page 936, ended by a zero byte unless full
    char name[19];            // the same
    uint8_t contractNo[2];    // i16, the server's contract number
    uint8_t unused31;
};
static_assert(sizeof(FuturesContractRecord) == 32, "contract record");
static_assert(offsetof(FuturesContractRecord, code) == 3 && offsetof(FuturesContractRecord, name) == 10
                  && offsetof(FuturesContractRecord, contractNo) == 29,
              "contract record fields");

// One contract's quote in a real-time chunk (type 0x08 on the monitor
// connection); records back to back, a trailing part is not read. Prices
// are u32 thousandths, amounts f32; docs/futures-engine.md maps each field
// into RTData_t.
struct FuturesRTRecord
{
    uint8_t head[4];          // u32
    uint8_t refPrice2[4];     // price
    uint8_t open[4];          // price
    uint8_t high[4];          // price
    uint8_t low[4];           // price
    uint8_t last[4];          // price
    uint8_t volume[4];        // amount, the day's
    uint8_t openInterest[4];  // amount
    uint8_t curVolume[4];     // amount, the latest deal's
    uint8_t bid[4];           // price
    uint8_t bidVolume[4];     // amount
    uint8_t words[8][4];      // u32 each, passed through
    uint8_t ask[4];           // price
    uint8_t askVolume[4];     // amount
    uint8_t unread[32];
    char code[8];             // 7 bytes of text, zero-terminated
    uint8_t refPrice[4];      // price
};
static_assert(sizeof(FuturesRTRecord) == 128, "real-time record");
static_assert(offsetof(FuturesRTRecord, words) == 44 && offsetof(FuturesRTRecord, ask) == 76
                  && offsetof(FuturesRTRecord, code) == 116 && offsetof(FuturesRTRecord, refPrice) == 124,
              "real-time record fields");

// Writes a request header: mark, type, one packet, two zero bytes, body length.
inline void PutRequestHeader(uint8_t* out, uint8_t type, uint32_t bodyLength)
{
    out[0] = REQUEST_MARK;
    out[1] = type;
    out[2] = 1;
    out[3] = 0;
    out[4] = 0;
    out[5] = 0;
    for (int i = 0; i < 4; ++i)
        out[LENGTH_OFFSET + i] = static_cast<uint8_t>((bodyLength >> (8 * i)) & 0xFF);
}

// Copies a code into a zeroed field of `width` bytes without its terminator;
// false, field untouched, when the code does not fit.
bool PutCode(uint8_t* field, std::size_t width, const std::string& code);

// The low byte of the server's code of the market, as the requests carry it.
uint8_t MarketByte(int market);

} // namespace FuturesProtocol
