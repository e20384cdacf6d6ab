#pragma once
// The broker's stock trading protocol as the simulator sees it: the frame,
// the 299-byte request header, the envelope of enciphered requests, the reply
// forms and the table layout. Shared by the simulator's decoder and encoder;
// docs/stock-trading.md describes the bytes. Constants only; any thread.

#include <cstddef>
#include <cstdint>

namespace BrokerSim {

// Frame: FD FD FD FD, eight lower-case hex digits of the payload length, 00.
inline constexpr std::size_t FRAME_HEAD_SIZE = 13;
inline constexpr uint8_t FRAME_MAGIC = 0xFD;
// The client's send buffer is 8192 bytes, so a request payload never exceeds
// this; anything longer is hostile and ends the connection.
inline constexpr std::size_t MAX_REQUEST_PAYLOAD = 8192 - FRAME_HEAD_SIZE;
// What either side accepts as a frame or an inflated size.
inline constexpr std::size_t MAX_FRAME_PAYLOAD = std::size_t(16) << 20;

// Request header.
inline constexpr std::size_t HEADER_SIZE = 299;
inline constexpr std::size_t REQUEST_BUFFER_SIZE = 1280;
inline constexpr std::size_t GREETING_SIZE = 128;
inline constexpr std::size_t GREETING_TEXT_SIZE = 12;  // ten letters and CR LF
inline constexpr std::size_t MAX_GREETING_ACCOUNT = GREETING_SIZE - 50;

namespace Header {
inline constexpr std::size_t SESSION_ID = 2;      // 4 bytes
inline constexpr std::size_t TYPE = 6;            // u16
inline constexpr std::size_t DIGEST = 8;          // 16 bytes, type 16 only
inline constexpr std::size_t SIGNATURE = 8;       // 64 bytes in the plain request
inline constexpr std::size_t SIGNATURE_SIZE = 64;
inline constexpr std::size_t TIME_STAMP = 136;    // u32
inline constexpr std::size_t COUNTER = 140;       // u32
inline constexpr std::size_t ACCOUNT = 144;
inline constexpr std::size_t THIRD_TEXT = 160;
inline constexpr std::size_t DATES = 176;         // two u32, or bind.pkg, or a shareholder account
inline constexpr std::size_t ACCOUNT2 = 192;
inline constexpr std::size_t DP = 219;
inline constexpr std::size_t MARK = 254;
inline constexpr std::size_t SESSION_TEXT = 256;
inline constexpr std::size_t MARKET_DIGIT = 267;  // after ".30" and a zero
inline constexpr std::size_t CODE = 268;          // 7 bytes
inline constexpr std::size_t PRICE = 275;         // f32
inline constexpr std::size_t AMOUNT = 279;        // u32
inline constexpr std::size_t SHAREHOLDER = 283;   // 16 bytes; the contract number of type 4
} // namespace Header

// Envelope of an enciphered request: the first eight header bytes with 0x20
// in byte 7, 00 00 10 00, the compressed length, the plain length, then the
// enciphered, compressed request.
inline constexpr std::size_t ENVELOPE_HEAD_SIZE = 16;
inline constexpr uint8_t ENVELOPE_TYPE_BIT = 0x20;

// Replies: FD FF, session id, FF FF, a zero byte, the flags byte, then the
// reply data (or, compressed, its u32 size and the zlib stream).
inline constexpr std::size_t REPLY_PREFIX = 10;
inline constexpr uint8_t REPLY_FLAG_COMPRESSED = 0x10;
inline constexpr uint8_t REPLY_FLAG_CLEAR = 0x40;
inline constexpr uint16_t MESSAGE_SKIPPABLE = 0xC401;
inline constexpr uint16_t MESSAGE_NOTICE = 0x8900;

// Offsets into the reply data.
namespace Reply {
inline constexpr std::size_t MESSAGE_TYPE = 6;
inline constexpr std::size_t ERROR_MARK = 144;
inline constexpr std::size_t ERROR_TEXT = 146;
inline constexpr std::size_t ORDER_MARK = 162;
inline constexpr std::size_t SESSION_TEXT = 306;
inline constexpr std::size_t TABLE_TAG = 321;   // "hd1.0" and a zero byte
inline constexpr std::size_t ROW_COUNT = 327;   // i32
inline constexpr std::size_t DATA_OFFSET = 331; // i16 from TABLE_TAG
inline constexpr std::size_t ROW_LENGTH = 333;  // i16
inline constexpr std::size_t COLUMN_COUNT = 335;// i16
inline constexpr std::size_t COLUMNS = 337;     // 4 bytes each
// Login information reply.
inline constexpr std::size_t KEY_BLOCK = 319;
inline constexpr std::size_t KEY_BLOCK_SIZE = 1440;
inline constexpr std::size_t IV_BLOCK = 2273;
inline constexpr std::size_t IV_BLOCK_SIZE = 64;
} // namespace Reply

// Column cell types (bits 12-14 of a descriptor).
enum CellType : uint16_t {
    CELL_NONE = 0x0000,
    CELL_TEXT = 0x1000,
    CELL_TEXT2 = 0x2000,
    CELL_INT = 0x3000,
    CELL_INT2 = 0x4000,
    CELL_DOUBLE = 0x5000,
    CELL_PAIR = 0x6000,
    CELL_NONE2 = 0x7000,
};

// Request types.
enum RequestType : uint16_t {
    REQ_WITHDRAW = 4,
    REQ_FOLLOW_UP = 5,
    REQ_LOGIN_INFO = 16,
    REQ_BIND = 50,
    REQ_BUY = 258,
    REQ_SELL = 259,
    REQ_ORDER_CHECK = 1025,
    REQ_POSITIONS = 1537,
    REQ_DEALS = 1538,
    REQ_ORDERS = 1539,
    REQ_SHAREHOLDERS = 1541,
    REQ_SETTLEMENTS = 1543,
    REQ_FUNDS = 1570,
    REQ_FUND_MOVES = 2304,
    REQ_LOGIN = 4096,
};

// The session key image: bit count, then big-endian numbers right-aligned.
inline constexpr std::size_t KEY_IMAGE_SIZE = 1424;
namespace KeyImage {
inline constexpr std::size_t BITS = 0;
inline constexpr std::size_t N = 2;
inline constexpr std::size_t E = 258;
inline constexpr std::size_t D = 514;
inline constexpr std::size_t P = 770;
inline constexpr std::size_t Q = 898;
inline constexpr std::size_t DP = 1026;
inline constexpr std::size_t DQ = 1154;
inline constexpr std::size_t QINV = 1282;
inline constexpr std::size_t BIG = 256;
inline constexpr std::size_t HALF = 128;
} // namespace KeyImage
inline constexpr int SESSION_KEY_BITS = 512;

} // namespace BrokerSim
