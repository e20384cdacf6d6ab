/*
 * Translates between wire bytes and the simulator's request and reply structures. On the way in, a
 * frame head gives the payload length, and the payload is then decoded as a greeting, a clear
 * request or an enciphered envelope; the latter two end in the same body parser and yield a
 * request whose plain bytes are kept for field access and the signature check. On the way out,
 * reply data is built first, optionally extended with a table, then wrapped in the chosen form and
 * framed. Request decoders fill a local result and hand it over only once the checks have passed.
 */
#include "BrokerPackets.h"

#include <cstdio>
#include <cstring>

#include "BrokerCrypto.h"
#include "ByteReader.h"

namespace BrokerSim {

namespace {

constexpr char LOGIN_SUFFIX[] = "SupportFlag=1&";
constexpr std::size_t LOGIN_SUFFIX_SIZE = sizeof(LOGIN_SUFFIX) - 1;

// Overwrites in place, low byte first, with no bounds check: the string must already reach past
// the last byte written.
void putU16(std::string& out, std::size_t offset, uint16_t value)
{
    out[offset] = static_cast<char>(value & 0xFF);
    out[offset + 1] = static_cast<char>(value >> 8);
}

void putU32(std::string& out, std::size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void appendU16(std::string& out, uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void appendU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The casts to uint8_t stop bytes of 0x80 and above from being sign-extended. Low byte first: 10
// 00 reads as 16. The caller must know that both bytes exist.
uint16_t u16At(const std::string& data, std::size_t offset)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(data[offset]) | static_cast<uint8_t>(data[offset + 1]) << 8);
}

// Returns false so that a check can set its reason and leave the decoder in one statement.
bool fail(std::string& error, const std::string& reason)
{
    error = reason;
    return false;
}

} // namespace

uint32_t BrokerRequest::SessionId() const
{
    return U32At(Header::SESSION_ID);
}

uint32_t BrokerRequest::Counter() const
{
    return U32At(Header::COUNTER);
}

// A field that does not lie wholly inside the request reads as 0, so a caller cannot tell it from
// a field that holds zero.
uint32_t BrokerRequest::U32At(std::size_t offset) const
{
    uint32_t value = 0;
    ByteReader in(plain.data(), plain.size());
    if (!in.Skip(offset) || !in.ReadU32(value))
        return 0;
    return value;
}

float BrokerRequest::F32At(std::size_t offset) const
{
    float value = 0;
    ByteReader in(plain.data(), plain.size());
    if (!in.Skip(offset) || !in.ReadF32(value))
        return 0;
    return value;
}

uint8_t BrokerRequest::ByteAt(std::size_t offset) const
{
    return offset < plain.size() ? static_cast<uint8_t>(plain[offset]) : 0;
}

std::string BrokerRequest::TextAt(std::size_t offset, std::size_t width) const
{
    if (offset >= plain.size())
        return {};
    // The field stops at the end of the request even if `width` reaches further, and a text that
    // fills its whole width needs no zero byte.
    const std::size_t end = std::min(plain.size(), offset + width);
    std::size_t length = 0;
    while (offset + length < end && plain[offset + length] != '\0')
        ++length;
    return plain.substr(offset, length);
}

// `key` must include the equals sign, because ParseBody stores it that way. When a key is
// repeated, the first line wins.
std::string BrokerRequest::Value(const std::string& key) const
{
    for (const auto& line : body) {
        if (line.first == key)
            return line.second;
    }
    return {};
}

// Tells a key sent with an empty value from one not sent at all, which Value returns alike.
bool BrokerRequest::HasKey(const std::string& key) const
{
    for (const auto& line : body) {
        if (line.first == key)
            return true;
    }
    return false;
}

// Expects four magic bytes, eight hex digits and a zero byte, 13 in all. `length` is set only when
// the whole head has passed.
bool ParseFrameHead(const uint8_t* head, std::size_t size, std::size_t cap, uint32_t& length, std::string& error)
{
    if (size < FRAME_HEAD_SIZE)
        return fail(error, "frame head cut short");
    for (int i = 0; i < 4; ++i) {
        if (head[i] != FRAME_MAGIC)
            return fail(error, "frame without its FD bytes");
    }
    uint64_t value = 0;
    for (int i = 4; i < 12; ++i) {
        const uint8_t c = head[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        if (digit < 0)
            return fail(error, "frame length is not eight lower-case hex digits");
        // The digits "00000590" add up to 5 * 256 + 9 * 16 = 1424. Eight digits stay within 32
        // bits, so the cast below loses nothing.
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    if (head[12] != 0)
        return fail(error, "frame head without its zero byte");
    if (value > cap)
        return fail(error, "frame length " + std::to_string(value) + " over " + std::to_string(cap));
    length = static_cast<uint32_t>(value);
    return true;
}

std::string FrameOf(const std::string& payload)
{
    char digits[16];
    // Lower case and zero-filled to eight digits, the form ParseFrameHead accepts: a payload of
    // 300 bytes gives "0000012c".
    std::snprintf(digits, sizeof(digits), "%08lx", static_cast<unsigned long>(payload.size()));
    std::string frame(4, static_cast<char>(FRAME_MAGIC));
    frame.append(digits, 8);
    frame += '\0';
    frame += payload;
    return frame;
}

bool DecodeGreeting(const std::string& payload, const std::string& greetingText, std::string& account,
                    std::string& error)
{
    if (payload.size() != GREETING_SIZE)
        return fail(error, "greeting of " + std::to_string(payload.size()) + " bytes");
    // The layout is a zero byte, then a two-byte length before each field: lengths at 1, 15 and
    // 29, the two texts at 3 and 17, and the account from 31.
    if (payload[0] != 0 || u16At(payload, 1) != GREETING_TEXT_SIZE || u16At(payload, 15) != GREETING_TEXT_SIZE ||
        u16At(payload, 29) != 8)
        return fail(error, "greeting lengths wrong");
    if (payload.compare(3, GREETING_TEXT_SIZE, greetingText) != 0 ||
        payload.compare(17, GREETING_TEXT_SIZE, greetingText) != 0)
        return fail(error, "greeting text unknown");
    // The account's own length is not sent: it ends where 01 00 '0' 0E 00
    // "SupportFlag=1&" begins.
    std::string tail("\x01\x00"
                     "0"
                     "\x0e\x00",
                     5);
    // The 0E 00 just added is the length of this text, 14 bytes. The explicit count of 5 above
    // keeps the embedded zero bytes, and the split literals keep the digit '0' out of the hex
    // escape before it.
    tail += LOGIN_SUFFIX;
    // The search starts at the account's first byte, so the first match ends the account; a match
    // at 31 itself means an empty account, which is accepted.
    const std::size_t at = payload.find(tail, 31);
    if (at == std::string::npos || at - 31 > MAX_GREETING_ACCOUNT)
        return fail(error, "greeting without its support flag");
    // After the support flag the fixed-size greeting may hold only zero filling.
    for (std::size_t i = at + tail.size(); i < payload.size(); ++i) {
        if (payload[i] != 0)
            return fail(error, "greeting with bytes after its support flag");
    }
    account = payload.substr(31, at - 31);
    return true;
}

bool DecodeClearRequest(const std::string& payload, BrokerRequest& request, std::string& error)
{
    if (payload.size() < HEADER_SIZE)
        return fail(error, "clear request shorter than its header");
    if (static_cast<uint8_t>(payload[0]) != 0xFD || static_cast<uint8_t>(payload[1]) != 0xFF)
        return fail(error, "request without FD FF");
    const uint16_t type = u16At(payload, Header::TYPE);
    if (type != REQ_LOGIN_INFO)
        return fail(error, "clear request of type " + std::to_string(type));
    std::string header = payload.substr(0, HEADER_SIZE);
    // The sent digest has to be copied out before its field is zeroed, because the digest is
    // computed over the header with those 16 bytes zero.
    const std::string sent = header.substr(Header::DIGEST, 16);
    std::memset(&header[Header::DIGEST], 0, 16);
    const Md5Bytes digest = Md5(header);
    if (sent.compare(0, 16, reinterpret_cast<const char*>(digest.data()), 16) != 0)
        return fail(error, "header digest wrong");
    std::string body = payload.substr(HEADER_SIZE);
    BrokerRequest out;
    out.type = type;
    out.plain = payload;
    if (!ParseBody(body, out.body, error))
        return false;
    request = std::move(out);
    return true;
}

// Works from the outside in: the envelope's fixed fields and lengths, then deciphering, inflating,
// and matching the inner header to the envelope. `request` is replaced only at the very end, so a
// failure at any step leaves it alone.
bool OpenEnvelope(const std::string& payload, const std::string& key24, const std::string& iv8,
                  BrokerRequest& request, std::string& error)
{
    ByteReader in(payload.data(), payload.size());
    uint8_t fd = 0, ff = 0;
    uint32_t sessionId = 0;
    uint16_t type = 0, compressedLength = 0, plainLength = 0;
    uint32_t version = 0;
    if (!in.ReadU8(fd) || !in.ReadU8(ff) || !in.ReadU32(sessionId) || !in.ReadU16(type) || !in.ReadU32(version) ||
        !in.ReadU16(compressedLength) || !in.ReadU16(plainLength))
        return fail(error, "envelope cut short");
    if (fd != 0xFD || ff != 0xFF)
        return fail(error, "envelope without FD FF");
    // The cipher bit sits in the high byte of the type; the shift binds tighter than the &.
    if ((type >> 8 & ENVELOPE_TYPE_BIT) == 0)
        return fail(error, "envelope type without its cipher bit");
    if (version != 0x00100000)
        return fail(error, "envelope without 00 00 10 00");
    const std::size_t sealed = in.Remaining();
    // The cipher text is the compressed length rounded up to whole 8-byte blocks: 13 compressed
    // bytes must arrive as (13 + 7) / 8 * 8 = 16.
    const std::size_t padded = (static_cast<std::size_t>(compressedLength) + 7) / 8 * 8;
    if (compressedLength == 0 || sealed != padded)
        return fail(error, "envelope holds " + std::to_string(sealed) + " bytes for a compressed length of " +
                               std::to_string(compressedLength));
    // The lower bound guarantees a full header, which the fixed-offset reads after inflating
    // depend on; the upper bound limits what is inflated.
    if (plainLength < HEADER_SIZE || plainLength > REQUEST_BUFFER_SIZE || plainLength % 8 != 0)
        return fail(error, "plain length " + std::to_string(plainLength));
    std::string data(reinterpret_cast<const char*>(in.Current()), sealed);
    if (!Des3Cbc(key24, iv8, false, data))
        return fail(error, "envelope does not decipher");
    std::string plain;
    // Passes the stated compressed length, not data.size(), so the block padding stays out of the
    // zlib stream.
    if (!Inflate(reinterpret_cast<const uint8_t*>(data.data()), compressedLength, plainLength, plain))
        return fail(error, "envelope does not inflate to its plain length");
    const uint16_t inner = u16At(plain, Header::TYPE);
    // Clears only the cipher bit, leaving the type that the inner header must repeat.
    const uint16_t outer = static_cast<uint16_t>(type & ~(ENVELOPE_TYPE_BIT << 8));
    if (inner != outer)
        return fail(error, "envelope type " + std::to_string(outer) + " around a request of type " +
                               std::to_string(inner));
    // Bytes 2-5 hold the session id in both the envelope and the inner header, and the two must
    // agree.
    if (static_cast<uint8_t>(plain[0]) != 0xFD || static_cast<uint8_t>(plain[1]) != 0xFF ||
        plain.compare(2, 4, payload, 2, 4) != 0)
        return fail(error, "request header does not match its envelope");
    // The body runs to the first zero byte: the rest is padding.
    std::size_t end = HEADER_SIZE;
    while (end < plain.size() && plain[end] != '\0')
        ++end;
    // Goes on from the first zero byte to the end, so that nothing can follow the body unnoticed.
    for (std::size_t i = end; i < plain.size(); ++i) {
        if (plain[i] != '\0')
            return fail(error, "request body with bytes after its padding");
    }
    BrokerRequest out;
    out.type = inner;
    out.enciphered = true;
    // Keeps the padding as well, since the signature covers the request at its full plain length.
    out.plain = std::move(plain);
    if (!ParseBody(out.plain.substr(HEADER_SIZE, end - HEADER_SIZE), out.body, error))
        return false;
    request = std::move(out);
    return true;
}

bool VerifySignature(const BrokerRequest& request, const std::string& keyImage)
{
    if (request.plain.size() < Header::SIGNATURE + Header::SIGNATURE_SIZE)
        return false;
    const std::string signature = request.plain.substr(Header::SIGNATURE, Header::SIGNATURE_SIZE);
    // The signature cannot cover itself, so the digest is taken over a copy whose signature bytes
    // are zero; the request itself is not changed.
    std::string unsigned_ = request.plain;
    std::memset(&unsigned_[Header::SIGNATURE], 0, Header::SIGNATURE_SIZE);
    std::string digest;
    if (!RecoverSignedDigest(keyImage, signature, digest))
        return false;
    const Md5Bytes expected = Md5(unsigned_);
    // The size is compared first: the recovered content can have another length, and memcmp would
    // then read past its end.
    return digest.size() == 16 && std::memcmp(digest.data(), expected.data(), 16) == 0;
}

// An empty text gives no lines and succeeds. `lines` is replaced, not added to, and only if each
// line parses.
bool ParseBody(const std::string& text, std::vector<std::pair<std::string, std::string>>& lines, std::string& error)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            return fail(error, "body line without its line feed");
        const std::string line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0)
            return fail(error, "body line without a key");
        // Splits at the first "=" and leaves it on the key: "zjzh=a=b" becomes "zjzh=" and "a=b".
        // An empty value is allowed, an empty key is not.
        out.emplace_back(line.substr(0, equals + 1), line.substr(equals + 1));
        start = end + 1;
    }
    lines = std::move(out);
    return true;
}

std::string ReplyData(uint32_t sessionId, uint16_t messageType, std::size_t size)
{
    // At least 8 bytes are made, so the marker and session id have room even when a smaller size
    // is asked for.
    std::string data(std::max<std::size_t>(size, 8), '\0');
    data[0] = static_cast<char>(0xFD);
    data[1] = static_cast<char>(0xFF);
    putU32(data, 2, sessionId);
    putU16(data, Reply::MESSAGE_TYPE, messageType);
    return data;
}

std::string ErrorReplyData(uint32_t sessionId, uint16_t messageType, const std::string& gbkText)
{
    // Sizing the data to exactly ERROR_TEXT makes the appended text start at that offset; a zero
    // byte ends it.
    std::string data = ReplyData(sessionId, messageType, Reply::ERROR_TEXT);
    data[Reply::ERROR_MARK] = static_cast<char>(0xFF);
    data[Reply::ERROR_MARK + 1] = static_cast<char>(0xFF);
    data += gbkText;
    data += '\0';
    return data;
}

void AppendTable(std::string& replyData, const ReplyTable& table)
{
    // Brings the data to exactly the table's offset: shorter data is filled with zeros, and
    // anything already beyond it is cut off, so a second call replaces the first table.
    replyData.resize(Reply::TABLE_TAG, '\0');
    // The count of 6 includes the literal's terminating zero.
    replyData.append("hd1.0", 6);
    std::size_t rowLength = 0;
    for (const Column& column : table.columns) {
        // The row length counted here has to match what the row loop below writes for each type. A
        // new cell type needs a case in both switches, or the stated length and the rows drift
        // apart.
        switch (column.type & 0x7000) {
        case CELL_TEXT:
        case CELL_TEXT2:
            rowLength += column.width;
            break;
        case CELL_INT:
        case CELL_INT2:
            rowLength += 4;
            break;
        case CELL_DOUBLE:
        case CELL_PAIR:
            rowLength += 8;
            break;
        default:
            break;
        }
    }
    // Counted from the tag: 6 bytes of tag, 4 of row count and three 2-byte fields make 16, then 4
    // per column. Three columns put the first row at 28.
    const std::size_t dataOffset = 16 + 4 * table.columns.size();
    appendU32(replyData, static_cast<uint32_t>(table.rows.size()));
    appendU16(replyData, static_cast<uint16_t>(dataOffset));
    appendU16(replyData, static_cast<uint16_t>(rowLength));
    appendU16(replyData, static_cast<uint16_t>(table.columns.size()));
    for (const Column& column : table.columns) {
        // Id and type share 16 bits: the low twelve hold the id, bits 12-14 the type. A larger id
        // loses its top bits, so 0x1234 is sent as 0x234.
        appendU16(replyData, static_cast<uint16_t>((column.id & 0x0FFF) | (column.type & 0x7000)));
        replyData += '\0';
        replyData += static_cast<char>(column.width);
    }
    for (const auto& row : table.rows) {
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const Column& column = table.columns[c];
            const Cell empty;
            // A row with too few cells is completed with blank ones, and cells beyond the last
            // column are ignored, so rows keep the same length.
            const Cell& cell = c < row.size() ? row[c] : empty;
            switch (column.type & 0x7000) {
            case CELL_TEXT:
            case CELL_TEXT2: {
                // Cut or zero-filled to the column's width in bytes; a text that fills it has no
                // zero byte at the end.
                std::string text = cell.text.substr(0, column.width);
                text.resize(column.width, '\0');
                replyData += text;
                break;
            }
            case CELL_INT:
            case CELL_INT2:
                appendU32(replyData, static_cast<uint32_t>(cell.value));
                break;
            case CELL_DOUBLE: {
                // The double's bits go out as two 32-bit halves, low half first, which gives
                // little-endian order whatever the host's own order is.
                uint64_t bits = 0;
                std::memcpy(&bits, &cell.number, 8);
                appendU32(replyData, static_cast<uint32_t>(bits));
                appendU32(replyData, static_cast<uint32_t>(bits >> 32));
                break;
            }
            case CELL_PAIR:
                appendU32(replyData, static_cast<uint32_t>(cell.pair[0]));
                appendU32(replyData, static_cast<uint32_t>(cell.pair[1]));
                break;
            default:
                break;
            }
        }
    }
}

std::string EncodeReply(const std::string& replyData, ReplyForm form, uint32_t sessionId, const std::string& key24,
                        const std::string& iv8)
{
    // A bare reply skips the prefix, so the session id, key and IV play no part in it.
    if (form == ReplyForm::Bare)
        return replyData;
    const bool compressed = form == ReplyForm::Compressed || form == ReplyForm::CompressedClear;
    const bool clear = form == ReplyForm::Clear || form == ReplyForm::CompressedClear;
    std::string payload(REPLY_PREFIX, '\0');
    payload[0] = static_cast<char>(0xFD);
    payload[1] = static_cast<char>(0xFF);
    putU32(payload, 2, sessionId);
    payload[6] = static_cast<char>(0xFF);
    payload[7] = static_cast<char>(0xFF);
    // The flags are independent: an enciphered, uncompressed reply has neither set.
    payload[9] = static_cast<char>((compressed ? REPLY_FLAG_COMPRESSED : 0) | (clear ? REPLY_FLAG_CLEAR : 0));
    std::string rest;
    if (compressed) {
        std::string zipped;
        if (!Deflate(replyData, zipped))
            return {};
        // The uncompressed size goes ahead of the zlib stream and is enciphered along with it. A
        // 41-byte stream thus makes 45 bytes, padded to 48 before enciphering.
        appendU32(rest, static_cast<uint32_t>(replyData.size()));
        rest += zipped;
    } else {
        rest = replyData;
    }
    if (!clear) {
        // The client deciphers only a multiple of 8; the padding follows the
        // zlib stream or the reply data, where nothing reads it.
        rest.resize((rest.size() + 7) / 8 * 8, '\0');
        // Fails when the key is not 24 bytes or the IV not 8, so an empty result can mean that as
        // well as failed compression.
        if (!Des3Cbc(key24, iv8, true, rest))
            return {};
    }
    payload += rest;
    return payload;
}

} // namespace BrokerSim
