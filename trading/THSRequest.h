#pragma once
// The broker protocol's request record, reply table and the wire constants
// shared by the client's builders and decoders (THSPacket.h) and the
// simulator. Plain values; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SecurityID_t.h"

namespace THSWire {
constexpr int HEADER_SIZE = 299;
constexpr int FRAME_HEAD_SIZE = 13;
constexpr int SEND_BUFFER_SIZE = 8192;
constexpr int MAX_PAYLOAD = SEND_BUFFER_SIZE - FRAME_HEAD_SIZE;  // 8179
constexpr int REQUEST_BUFFER_SIZE = 1280;
constexpr int GREETING_SIZE = 128;
constexpr int MAX_GREETING_ACCOUNT = 78;  // what the 128-byte greeting has room for
constexpr int RECEIVE_BUFFER_INITIAL = 32768;
constexpr int REPLY_DATA_INITIAL = 262144;
constexpr int BUFFER_GROWTH = 4096;
// A frame length or an inflate size past this is a broken connection, not a reply.
constexpr uint32_t MAX_REPLY_BYTES = 16u * 1024u * 1024u;
// Cells one reply table may declare (a 10,000-row, 20-column deal list is 200,000).
constexpr uint64_t MAX_TABLE_CELLS = uint64_t(1) << 22;
constexpr int SIGNATURE_OFFSET = 8;
constexpr int SIGNATURE_SIZE = 64;

constexpr const char* CLIENT_VERSION = "E065.17.30";
constexpr uint16_t REPLY_SKIPPED_ON_REQUEST = 0xC401;
constexpr uint16_t REPLY_ALWAYS_SKIPPED = 0x8900;

// Reply data offsets.
constexpr int ERROR_MARK_OFFSET = 144;
constexpr int ERROR_TEXT_OFFSET = 146;
constexpr int TABLE_TAG_OFFSET = 321;
constexpr int TABLE_ROWS_OFFSET = 327;
constexpr int TABLE_DATA_OFFSET_OFFSET = 331;
constexpr int TABLE_ROW_LENGTH_OFFSET = 333;
constexpr int TABLE_COLUMNS_OFFSET = 335;
constexpr int TABLE_DESCRIPTORS_OFFSET = 337;

enum RequestType : uint16_t {
    WITHDRAW = 4,
    ORDER_FOLLOW_UP = 5,
    LOGIN_INFO = 16,
    BIND = 50,
    BUY = 258,
    SELL = 259,
    ORDER_CHECK = 1025,
    POSITIONS = 1537,
    DEALS = 1538,
    TODAY_ORDERS = 1539,
    SHAREHOLDERS = 1541,
    SETTLEMENTS = 1543,
    FUNDS = 1570,
    FUND_MOVEMENTS = 2304,
    LOGIN = 4096,
};
} // namespace THSWire

struct THSRequest
{
    uint16_t type = 0;
    std::string body;
    int32_t beginDate = 0;  // YYYYMMDD
    int32_t endDate = 0;
    SecurityID_t security;
    std::string contractNo;
    float price = 0;
    int32_t amount = 1;
    char mark = 0;
    int32_t menuId = 0;
    bool altCommand = false;
    char operation = 0;
};

struct THSReplyCell
{
    int type = 0;         // column type bits, 0x0000 to 0x7000
    int16_t fieldId = 0;  // the column's 12-bit id
    std::string text;
    int32_t intValue = 0;
    double doubleValue = 0;
    int32_t pair[2] = {0, 0};
};

// rows x columns cells, row-major.
using THSReplyTable = std::vector<THSReplyCell>;
