#include "THSPacket.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

#include <zlib.h>

#include "THSCipher.h"
#include "THSTradingConfig.h"

namespace THSPacket {
namespace {

using namespace THSWire;

void putPacketU16(uint8_t* at, uint16_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void putPacketU32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t getPacketU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t getPacketU32(const uint8_t* at)
{
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

// A header text runs on past its field and stops only at the header's end.
void putHeaderText(std::array<uint8_t, HEADER_SIZE>& h, int offset, const std::string& text)
{
    for (std::size_t i = 0; i < text.size() && offset + int(i) < HEADER_SIZE; ++i)
        h[offset + i] = static_cast<uint8_t>(text[i]);
}

bool isAnyOf(uint16_t type, std::initializer_list<uint16_t> types)
{
    for (uint16_t t : types)
        if (t == type)
            return true;
    return false;
}

// The shareholder account of the request's market; empty for another market.
const std::string* marketShareholder(const THSRequest& r, const THSSessionValues& s)
{
    if (r.security.market == 2)
        return &s.shareholder1;
    if (r.security.market == 1)
        return &s.shareholder2;
    return nullptr;
}

void bodyLine(std::string& body, const char* key, const std::string& value)
{
    body += key;
    body += value;
    body += '\n';
}

std::string decimal(int value) { return std::to_string(value); }

std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

int roundUp8(int n) { return (n + 7) / 8 * 8; }

} // namespace

uint32_t MakeTimeStamp(std::time_t now)
{
    std::tm local{};
    localtime_r(&now, &local);
    return uint32_t(local.tm_mday) * 1000000u + uint32_t(local.tm_hour) * 10000u + uint32_t(local.tm_min) * 100u
        + uint32_t(local.tm_sec);
}

std::string BuildBody(const THSRequest& r, const THSSessionValues& s)
{
    const uint16_t t = r.type;
    if (t == LOGIN_INFO || t == LOGIN)
        return s.loginInfo;
    const bool hasCode = !r.security.code.empty();
    const bool bothDates = r.beginDate != 0 && r.endDate != 0;
    const bool order = isAnyOf(t, {BUY, SELL});
    const std::string* shareholder = marketShareholder(r, s);
    std::string b;
    bodyLine(b, "ND=", "1.0");
    bodyLine(b, "zjzh=", s.account);
    if (t == WITHDRAW) {
        bodyLine(b, "zqdm=", r.security.code);
        bodyLine(b, "htbh=", r.contractNo);
    }
    if (t == SHAREHOLDERS)
        bodyLine(b, "ini_ver=", "20111026");
    if ((t == DEALS && r.beginDate != 0) || t == SETTLEMENTS)
        bodyLine(b, "qsrq=", decimal(r.beginDate));
    if (order)
        bodyLine(b, "interact=", "1");
    bodyLine(b, "clientver=", CLIENT_VERSION);
    if (t == WITHDRAW)
        bodyLine(b, "wtph=", "");
    if (isAnyOf(t, {POSITIONS, FUNDS}))
        bodyLine(b, "hbdm=", "R");
    if (t == FUND_MOVEMENTS)
        bodyLine(b, "cmd=", r.altCommand ? "cx_flb" : "ql_zjtz_list");
    if (t == DEALS && bothDates)
        bodyLine(b, "dataid=", "H");
    if (t == FUND_MOVEMENTS && r.altCommand)
        bodyLine(b, "dataid=", "gp_flb");
    bodyLine(b, "menuid=", decimal(r.menuId));
    if (t == SHAREHOLDERS || (t == FUND_MOVEMENTS && r.altCommand))
        bodyLine(b, "scdm=", "0");
    else if (isAnyOf(t, {BIND, ORDER_CHECK, POSITIONS, DEALS, TODAY_ORDERS, SETTLEMENTS, FUNDS})
             || (t == FUND_MOVEMENTS && !r.altCommand))
        bodyLine(b, "scdm=", "2");
    else if (isAnyOf(t, {WITHDRAW, ORDER_FOLLOW_UP, BUY, SELL}) && shareholder)
        bodyLine(b, "scdm=", decimal(r.security.market));
    if (order)
        bodyLine(b, "plwt=", "0");
    bodyLine(b, "client=", "exe");
    if (order) {
        bodyLine(b, "type=", "ptwt");
        bodyLine(b, "confirm=", "0");
        bodyLine(b, "xd_djpp=", "0");
        bodyLine(b, "solicited=", "0");
    }
    if (isAnyOf(t, {BIND, POSITIONS, FUNDS}) || (t == FUND_MOVEMENTS && !r.altCommand))
        bodyLine(b, "gdzh=", s.shareholder1);
    else if (t == FUND_MOVEMENTS)
        bodyLine(b, "gdzh=", "");
    else if (isAnyOf(t, {WITHDRAW, ORDER_FOLLOW_UP}) && shareholder)
        bodyLine(b, "gdzh=", *shareholder);
    if (t == WITHDRAW) {
        bodyLine(b, "cxsl=", "");
        bodyLine(b, "date=", decimal(r.beginDate));
    }
    if ((t == DEALS && r.endDate != 0) || t == SETTLEMENTS)
        bodyLine(b, "jzrq=", decimal(r.endDate));
    if (isAnyOf(t, {ORDER_FOLLOW_UP, POSITIONS, DEALS, TODAY_ORDERS, SHAREHOLDERS, SETTLEMENTS, FUNDS}))
        bodyLine(b, "zcsx=", "1");
    if (t == ORDER_CHECK && hasCode) {
        bodyLine(b, "kyye=", formatted("%.2f", 129.9));
        bodyLine(b, "wtjg=", formatted("%.3f", r.price));
        bodyLine(b, "sblx=", "");
        bodyLine(b, "czlb=", std::string(1, r.operation));
    }
    return b;
}

std::array<uint8_t, HEADER_SIZE> BuildHeader(const THSRequest& r, const THSSessionValues& s, uint32_t timeStamp)
{
    std::array<uint8_t, HEADER_SIZE> h{};
    const uint16_t t = r.type;
    const bool hasCode = !r.security.code.empty();
    const std::string* shareholder = marketShareholder(r, s);
    h[0] = 0xFD;
    h[1] = 0xFF;
    std::memcpy(&h[2], s.sessionId, 4);
    putHeaderText(h, 219, "DP");
    putPacketU32(&h[136], timeStamp);
    putPacketU32(&h[140], s.counter);
    putHeaderText(h, 144, s.account);
    putPacketU16(&h[6], t);
    if (isAnyOf(t, {WITHDRAW, ORDER_FOLLOW_UP, LOGIN_INFO, BIND, ORDER_CHECK, POSITIONS, DEALS, TODAY_ORDERS,
                    SHAREHOLDERS, SETTLEMENTS, FUNDS, FUND_MOVEMENTS, LOGIN}))
        h[254] = '3';
    else if (isAnyOf(t, {BUY, SELL}))
        h[254] = static_cast<uint8_t>(r.mark);
    if (isAnyOf(t, {LOGIN_INFO, LOGIN})) {
        putHeaderText(h, 256, CLIENT_VERSION);
        h[266] = 0;
        h[267] = '3';
        const uint8_t tail[4] = {0x01, 0x40, 0x70, 0x80};
        std::memcpy(&h[279], tail, 4);
    }
    const bool notClear = isAnyOf(t, {WITHDRAW, ORDER_FOLLOW_UP, BIND, BUY, SELL, ORDER_CHECK, POSITIONS, DEALS,
                                      TODAY_ORDERS, SHAREHOLDERS, SETTLEMENTS, FUNDS, FUND_MOVEMENTS});
    if (notClear || t == LOGIN)
        putHeaderText(h, 160, s.thirdText);
    if (t == BIND)
        putHeaderText(h, 176, "bind.pkg");
    else if (isAnyOf(t, {DEALS, SETTLEMENTS}) && r.beginDate != 0 && r.endDate != 0) {
        putPacketU32(&h[176], static_cast<uint32_t>(r.beginDate));
        putPacketU32(&h[180], static_cast<uint32_t>(r.endDate));
    } else if (t == WITHDRAW && shareholder)
        putHeaderText(h, 176, *shareholder);
    if (notClear)
        putHeaderText(h, 192, s.account);
    if (isAnyOf(t, {BUY, SELL})) {
        putHeaderText(h, 263, ".30");
        h[266] = 0;
        if (shareholder)
            h[267] = r.security.market == 2 ? '2' : '1';
    }
    if (isAnyOf(t, {WITHDRAW, ORDER_FOLLOW_UP, BIND, BUY, SELL, ORDER_CHECK, POSITIONS, SHAREHOLDERS, FUNDS,
                    FUND_MOVEMENTS}))
        putHeaderText(h, 256, s.sessionText);
    if (isAnyOf(t, {BUY, SELL}) || (t == ORDER_CHECK && hasCode)) {
        putHeaderText(h, 268, r.security.code);
        uint32_t priceBits = 0;
        std::memcpy(&priceBits, &r.price, 4);
        putPacketU32(&h[275], priceBits);
        putPacketU32(&h[279], static_cast<uint32_t>(r.amount));
    } else if (t == ORDER_FOLLOW_UP) {
        h[279] = 0x2B;
        h[280] = 0x02;
    }
    if (isAnyOf(t, {BIND, POSITIONS, DEALS, TODAY_ORDERS, SETTLEMENTS, FUNDS}) || (t == ORDER_CHECK && hasCode)
        || (t == FUND_MOVEMENTS && !r.altCommand))
        putHeaderText(h, 283, s.shareholder1);
    else if (isAnyOf(t, {ORDER_FOLLOW_UP, BUY, SELL}) && shareholder)
        putHeaderText(h, 283, *shareholder);
    else if (t == WITHDRAW)
        putHeaderText(h, 283, r.contractNo);
    if (t == LOGIN_INFO) {
        uint8_t digest[16];
        Md5Digest(h.data(), HEADER_SIZE, digest);
        std::memcpy(&h[8], digest, 16);
    }
    return h;
}

BuildStatus BuildPayload(const THSRequest& r, const THSSessionValues& s, uint32_t timeStamp,
                         const THSCipherKeys& keys, std::vector<uint8_t>& payload)
{
    const std::array<uint8_t, HEADER_SIZE> header = BuildHeader(r, s, timeStamp);
    const std::string& body = r.body;
    if (r.type == LOGIN_INFO) {
        payload.assign(header.begin(), header.end());
        payload.insert(payload.end(), body.begin(), body.end());
        return payload.size() <= std::size_t(MAX_PAYLOAD) ? BuildStatus::Ok : BuildStatus::TooLong;
    }
    if (body.size() > std::size_t(REQUEST_BUFFER_SIZE - HEADER_SIZE))
        return BuildStatus::TooLong;
    const int plainLength = roundUp8(HEADER_SIZE + int(body.size()));
    if (plainLength > REQUEST_BUFFER_SIZE)
        return BuildStatus::TooLong;
    uint8_t plain[REQUEST_BUFFER_SIZE] = {};
    std::memcpy(plain, header.data(), HEADER_SIZE);
    std::memcpy(plain + HEADER_SIZE, body.data(), body.size());
    uint8_t signature[256] = {};
    int signatureLength = 0;
    if (SignWithSessionKey(plain, plainLength, signature, &signatureLength, keys.image)
        || signatureLength != SIGNATURE_SIZE)
        return BuildStatus::SignFailed;
    std::memcpy(plain + SIGNATURE_OFFSET, signature, SIGNATURE_SIZE);
    uint8_t packed[REQUEST_BUFFER_SIZE] = {};
    uLongf packedLength = sizeof packed;
    const int zrc = compress(packed, &packedLength, plain, uLong(plainLength));
    if (zrc == Z_BUF_ERROR)
        return BuildStatus::TooLong;
    if (zrc != Z_OK)
        return BuildStatus::CompressFailed;
    const int padded = roundUp8(int(packedLength));
    if (padded > REQUEST_BUFFER_SIZE)
        return BuildStatus::TooLong;
    if (Des3CbcCrypt(packed, packed, &padded, keys.key, keys.iv, 0) != 0)
        return BuildStatus::CompressFailed;
    payload.assign(16 + std::size_t(padded), 0);
    std::memcpy(payload.data(), plain, 8);
    payload[7] |= 0x20;
    payload[10] = 0x10;
    putPacketU16(&payload[12], static_cast<uint16_t>(packedLength));
    putPacketU16(&payload[14], static_cast<uint16_t>(plainLength));
    std::memcpy(payload.data() + 16, packed, std::size_t(padded));
    return BuildStatus::Ok;
}

BuildStatus BuildFrame(const uint8_t* payload, std::size_t length, std::vector<uint8_t>& frame)
{
    if (length > std::size_t(MAX_PAYLOAD))
        return BuildStatus::TooLong;
    frame.assign(FRAME_HEAD_SIZE + length, 0);
    std::memset(frame.data(), 0xFD, 4);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(length));
    std::memcpy(frame.data() + 4, digits, 8);
    if (length)
        std::memcpy(frame.data() + FRAME_HEAD_SIZE, payload, length);
    return BuildStatus::Ok;
}

std::string BuildLoginInfo(const THSTradingConfig& c, const std::string& mac)
{
    std::string b;
    bodyLine(b, "ND=", "1.0");
    bodyLine(b, "hddinfo=", c.diskSerial);
    bodyLine(b, "clientver=", CLIENT_VERSION);
    bodyLine(b, "cpuinfo=", c.cpuInfo);
    bodyLine(b, "crypt_name=", "HEXIN");
    bodyLine(b, "dynsid=", "");
    bodyLine(b, "c_support=", "11111111111");
    bodyLine(b, "clientver2=", "");
    bodyLine(b, "macinfo=", mac);
    bodyLine(b, "verinfo=", "ruro015.17.30");
    bodyLine(b, "publicip=", "");
    b += "hardwarecode=BIOS:" + c.biosCode + ",HDD:" + c.diskCode + ",MAC:" + mac + "\n";
    bodyLine(b, "menuid=", "0");
    bodyLine(b, "scdm=", "0");
    bodyLine(b, "menu_ver=", "20100705");
    bodyLine(b, "client=", "exe");
    // The server address is still unknown when the block is composed.
    bodyLine(b, "serverip=", "");
    bodyLine(b, "localip=", c.localIp);
    bodyLine(b, "bios_date=", c.biosDate);
    return b;
}

BuildStatus BuildGreeting(const std::string& greetingText, const std::string& account,
                          std::vector<uint8_t>& payload)
{
    if (account.size() > std::size_t(MAX_GREETING_ACCOUNT))
        return BuildStatus::TooLong;
    const std::string text = (greetingText + "\r\n").substr(0, 12);
    payload.assign(GREETING_SIZE, 0);
    uint8_t* p = payload.data();
    putPacketU16(p + 1, 12);
    std::memcpy(p + 3, text.data(), text.size());
    putPacketU16(p + 15, 12);
    std::memcpy(p + 17, text.data(), text.size());
    putPacketU16(p + 29, 8);
    const std::size_t l = account.size();
    std::memcpy(p + 31, account.data(), l);
    putPacketU16(p + 31 + l, 1);
    p[33 + l] = '0';
    putPacketU16(p + 34 + l, 14);
    std::memcpy(p + 36 + l, "SupportFlag=1&", 14);
    return BuildStatus::Ok;
}

bool ParseFrameHead(const uint8_t head[FRAME_HEAD_SIZE], uint32_t& length)
{
    uint32_t value = 0;
    for (int i = 4; i < 12; ++i) {
        const uint8_t c = head[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value << 4 | digit;
    }
    if (value > MAX_REPLY_BYTES)
        return false;
    length = value;
    return true;
}

ReplyStatus DecodePayload(uint8_t* p, std::size_t n, const THSCipherKeys& keys, bool skipC401,
                          std::vector<uint8_t>& replyData, std::string& why)
{
    if (n <= 4)
        return ReplyStatus::Skip;
    const bool protocol = n >= 10 && p[0] == 0xFD && p[1] == 0xFF && p[6] == 0xFF && p[7] == 0xFF;
    if (!protocol) {
        replyData.assign(p, p + n);
        return ReplyStatus::Reply;
    }
    const uint8_t flags = p[9];
    const int cipherLength = int(n - 10);
    if (!(flags & 0x40) && cipherLength % 8 == 0)
        Des3CbcCrypt(p + 10, p + 10, &cipherLength, keys.key, keys.iv, 1);
    if (!(flags & 0x10)) {
        replyData.assign(p + 10, p + n);
        return ReplyStatus::Reply;
    }
    if (n < 14) {
        why = "compressed reply without its size";
        return ReplyStatus::Overload;
    }
    const uint32_t u = getPacketU32(p + 10);
    if (u > MAX_REPLY_BYTES) {
        why = "inflate size " + std::to_string(u) + " past the cap";
        return ReplyStatus::ConnectionFailed;
    }
    if (replyData.capacity() < u)
        replyData.reserve(std::size_t(u) + BUFFER_GROWTH);
    replyData.resize(u ? u : 1);
    uLongf outLength = u;
    const int zrc = uncompress(replyData.data(), &outLength, p + 14, uLong(n - 14));
    if (zrc != Z_OK || outLength != u) {
        why = "inflate failed (" + std::to_string(zrc) + ", " + std::to_string(outLength) + " of "
            + std::to_string(u) + " bytes)";
        replyData.clear();
        return ReplyStatus::Overload;
    }
    replyData.resize(u);
    if (u >= 8) {
        const uint16_t type = getPacketU16(replyData.data() + 6);
        if (type == REPLY_ALWAYS_SKIPPED || (skipC401 && type == REPLY_SKIPPED_ON_REQUEST))
            return ReplyStatus::Skip;
    }
    return ReplyStatus::Reply;
}

namespace {

bool readExactly(const ReadSome& read, uint8_t* out, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const int want = int(std::min<std::size_t>(n - got, 1u << 30));
        const int r = read(reinterpret_cast<char*>(out + got), want);
        if (r <= 0 || r > want)
            return false;
        got += std::size_t(r);
    }
    return true;
}

} // namespace

ReplyStatus ReceiveReply(const ReadSome& read, const THSCipherKeys& keys, bool skipC401,
                         std::vector<uint8_t>& receiveBuffer, std::vector<uint8_t>& replyData, std::string& why)
{
    try {
        for (;;) {
            uint8_t head[FRAME_HEAD_SIZE] = {};
            if (!readExactly(read, head, FRAME_HEAD_SIZE)) {
                why = "stream ended in a frame head";
                return ReplyStatus::ConnectionFailed;
            }
            uint32_t n = 0;
            if (!ParseFrameHead(head, n)) {
                why = "bad frame length";
                return ReplyStatus::ConnectionFailed;
            }
            if (n > receiveBuffer.size())
                receiveBuffer.resize(std::size_t(n) + BUFFER_GROWTH);
            if (!readExactly(read, receiveBuffer.data(), n)) {
                why = "stream ended in a payload";
                return ReplyStatus::ConnectionFailed;
            }
            const ReplyStatus status = DecodePayload(receiveBuffer.data(), n, keys, skipC401, replyData, why);
            if (status != ReplyStatus::Skip)
                return status;
        }
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "receive failed";
    }
    return ReplyStatus::ConnectionFailed;
}

bool CheckServerError(const uint8_t* data, std::size_t length, std::string& text)
{
    if (length <= std::size_t(ERROR_TEXT_OFFSET) - 1)
        return false;
    if (!((data[ERROR_MARK_OFFSET] == 0xFF || data[ERROR_MARK_OFFSET] == 0xFE) && data[ERROR_MARK_OFFSET + 1] == 0xFF))
        return false;
    const uint8_t* begin = data + ERROR_TEXT_OFFSET;
    const uint8_t* end = data + length;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(begin, 0, std::size_t(end - begin)));
    text.assign(begin, zero ? zero : end);
    return true;
}

bool HasReplyTag(const uint8_t* data, std::size_t length)
{
    return length >= std::size_t(TABLE_TAG_OFFSET + 6) && std::memcmp(data + TABLE_TAG_OFFSET, "hd1.0", 6) == 0;
}

bool ReadReplyTable(const uint8_t* data, std::size_t length, int& rows, int16_t& dataOffset, int16_t& rowLength,
                    int16_t& columns, THSReplyTable& table, std::string& why)
{
    auto fail = [&](const std::string& what) {
        rows = 0;
        dataOffset = rowLength = columns = 0;
        table.clear();
        why = what;
        return false;
    };
    if (!HasReplyTag(data, length))
        return fail("HD10 format wrong!");
    if (length < std::size_t(TABLE_DESCRIPTORS_OFFSET))
        return fail("table counts cut off");
    const int32_t r = int32_t(getPacketU32(data + TABLE_ROWS_OFFSET));
    const int16_t off = int16_t(getPacketU16(data + TABLE_DATA_OFFSET_OFFSET));
    const int16_t rowLen = int16_t(getPacketU16(data + TABLE_ROW_LENGTH_OFFSET));
    const int16_t cols = int16_t(getPacketU16(data + TABLE_COLUMNS_OFFSET));
    if (r < 0 || cols < 0)
        return fail("negative row or column count");
    if (uint64_t(r) * uint64_t(cols) > MAX_TABLE_CELLS)
        return fail("table of " + std::to_string(r) + " x " + std::to_string(cols) + " cells past the cap");
    if (uint64_t(TABLE_DESCRIPTORS_OFFSET) + 4u * uint64_t(cols) > length)
        return fail("column descriptors past the data");
    struct Column
    {
        int type;
        int16_t fieldId;
        int width;
    };
    std::vector<Column> layout(static_cast<std::size_t>(cols));
    int64_t rowBytes = 0;
    for (int c = 0; c < cols; ++c) {
        const uint8_t* d = data + TABLE_DESCRIPTORS_OFFSET + 4 * c;
        const uint16_t descriptor = getPacketU16(d);
        Column& col = layout[std::size_t(c)];
        col.type = descriptor & 0x7000;
        col.fieldId = int16_t(descriptor & 0x0FFF);
        switch (col.type) {
        case 0x1000:
        case 0x2000: col.width = d[3]; break;
        case 0x3000:
        case 0x4000: col.width = 4; break;
        case 0x5000:
        case 0x6000: col.width = 8; break;
        default: col.width = 0; break;
        }
        rowBytes += col.width;
    }
    // Rows lie at evenly spaced starts, so the first and the last bound them all.
    if (r > 0 && cols > 0) {
        for (const int64_t row : {int64_t(0), int64_t(r) - 1}) {
            const int64_t start = int64_t(TABLE_TAG_OFFSET) + off + int64_t(rowLen) * row;
            if (start < 0 || start + rowBytes > int64_t(length))
                return fail("row " + std::to_string(row) + " past the data");
        }
        // Cells without bytes (types 0 and 7) could otherwise ask for any number of cells.
        if (uint64_t(r) * uint64_t(cols) > length)
            return fail("more cells than bytes");
    }
    table.assign(std::size_t(r) * std::size_t(cols), THSReplyCell());
    for (int64_t row = 0; row < r && cols > 0; ++row) {
        const int64_t start = int64_t(TABLE_TAG_OFFSET) + off + int64_t(rowLen) * row;
        if (start < 0 || start + rowBytes > int64_t(length))
            return fail("row " + std::to_string(row) + " past the data");
        const uint8_t* at = data + start;
        for (int c = 0; c < cols; ++c) {
            const Column& col = layout[std::size_t(c)];
            THSReplyCell& cell = table[std::size_t(row) * std::size_t(cols) + std::size_t(c)];
            cell.type = col.type;
            cell.fieldId = col.fieldId;
            switch (col.type) {
            case 0x1000:
            case 0x2000: cell.text.assign(reinterpret_cast<const char*>(at), std::size_t(col.width)); break;
            case 0x3000:
            case 0x4000: cell.intValue = int32_t(getPacketU32(at)); break;
            case 0x5000: std::memcpy(&cell.doubleValue, at, 8); break;
            case 0x6000:
                cell.pair[0] = int32_t(getPacketU32(at));
                cell.pair[1] = int32_t(getPacketU32(at + 4));
                break;
            default: break;
            }
            at += col.width;
        }
    }
    rows = r;
    dataOffset = off;
    rowLength = rowLen;
    columns = cols;
    return true;
}

namespace {

constexpr std::size_t LOGIN_SESSION_ID_OFFSET = 2;
constexpr std::size_t LOGIN_KEY_BLOCK_OFFSET = 319;
constexpr std::size_t LOGIN_IV_BLOCK_OFFSET = 2273;
constexpr std::size_t LOGIN_SESSION_TEXT_OFFSET = 306;
constexpr std::size_t SHAREHOLDER_LENGTH = 10;
constexpr int SHAREHOLDER_COLUMN = 2;

std::string shareholderText(const THSReplyCell& cell)
{
    const std::size_t zero = cell.text.find('\0');
    return (zero == std::string::npos ? cell.text : cell.text.substr(0, zero)).substr(0, SHAREHOLDER_LENGTH);
}

} // namespace

bool ReadLoginInfoReply(const uint8_t* data, std::size_t length, uint8_t sessionId[4],
                        uint8_t keyBlock[KEY_BLOCK_SIZE], uint8_t ivBlock[IV_BLOCK_SIZE])
{
    if (length < LOGIN_IV_BLOCK_OFFSET + IV_BLOCK_SIZE)
        return false;
    std::memcpy(sessionId, data + LOGIN_SESSION_ID_OFFSET, 4);
    std::memcpy(keyBlock, data + LOGIN_KEY_BLOCK_OFFSET, KEY_BLOCK_SIZE);
    std::memcpy(ivBlock, data + LOGIN_IV_BLOCK_OFFSET, IV_BLOCK_SIZE);
    return true;
}

bool OpenKeyBlock(uint8_t keyBlock[KEY_BLOCK_SIZE], const uint8_t passwordDigest[16], uint8_t image[1424])
{
    int length = KEY_BLOCK_SIZE;
    DesCryptBuffer(keyBlock, keyBlock, &length, passwordDigest, 1);
    DesCryptBuffer(keyBlock, keyBlock, &length, passwordDigest + 8, 0);
    DesCryptBuffer(keyBlock, keyBlock, &length, passwordDigest, 1);
    uint8_t check[16];
    Md5Digest(keyBlock + 16, KEY_BLOCK_SIZE - 16, check);
    if (std::memcmp(check, keyBlock, 16) != 0)
        return false;
    std::memcpy(image, keyBlock + 16, 1424);
    return true;
}

bool ReadSessionText(const uint8_t* data, std::size_t length, std::string& text)
{
    if (length <= LOGIN_SESSION_TEXT_OFFSET)
        return false;
    const uint8_t* begin = data + LOGIN_SESSION_TEXT_OFFSET;
    const std::size_t room = length - LOGIN_SESSION_TEXT_OFFSET;
    const void* zero = std::memchr(begin, 0, room);
    text.assign(reinterpret_cast<const char*>(begin),
                zero ? std::size_t(static_cast<const uint8_t*>(zero) - begin) : room);
    return true;
}

bool ReadShareholders(const THSReplyTable& table, int rows, int columns, std::string& first, std::string& second,
                      bool& tooFewRows)
{
    tooFewRows = rows < 2;
    if (tooFewRows || columns <= SHAREHOLDER_COLUMN || table.size() < std::size_t(2) * std::size_t(columns))
        return false;
    first = shareholderText(table[SHAREHOLDER_COLUMN]);
    second = shareholderText(table[std::size_t(columns) + SHAREHOLDER_COLUMN]);
    return true;
}

} // namespace THSPacket
