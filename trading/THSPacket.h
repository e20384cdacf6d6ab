#pragma once
// Builders and decoders of the broker protocol's packets, apart from the
// socket so that tests, fuzz targets and the benchmark drive them on bytes:
// the frame, the 299-byte request header, the key=value body, the signed,
// compressed and enciphered envelope, frame reception over a read function,
// and the reply readers (error marker, table tag, reply table). Any thread;
// no state between calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "THSRequest.h"

struct THSTradingConfig;

// What a request's header and body take from its session.
struct THSSessionValues
{
    uint8_t sessionId[4] = {0, 0, 0, 0};
    uint32_t counter = 0;
    std::string account;
    std::string thirdText;
    std::string sessionText;
    std::string shareholder1;  // market 2
    std::string shareholder2;  // market 1
    std::string loginInfo;     // body of types 16 and 4096
};

// Key material for the envelope and the reply cipher; not owned.
struct THSCipherKeys
{
    const uint8_t* key = nullptr;    // 24 bytes
    const uint8_t* iv = nullptr;     // 8 bytes
    const uint8_t* image = nullptr;  // the session key image, for the signature
};

namespace THSPacket {

// Day of month x 1,000,000 + hour x 10,000 + minute x 100 + second, local time.
uint32_t MakeTimeStamp(std::time_t now);

std::string BuildBody(const THSRequest& request, const THSSessionValues& session);
std::array<uint8_t, THSWire::HEADER_SIZE> BuildHeader(const THSRequest& request, const THSSessionValues& session,
                                                      uint32_t timeStamp);

enum class BuildStatus { Ok, TooLong, SignFailed, CompressFailed };
// The payload of one request (the clear one for type 16, else the envelope).
BuildStatus BuildPayload(const THSRequest& request, const THSSessionValues& session, uint32_t timeStamp,
                         const THSCipherKeys& keys, std::vector<uint8_t>& payload);
// Four 0xFD, "%08lx" length, a zero byte, the payload; TooLong past 8179 bytes.
BuildStatus BuildFrame(const uint8_t* payload, std::size_t length, std::vector<uint8_t>& frame);

// The client description block (body of types 16 and 4096); `mac` is
// "XX-XX-XX-XX-XX-XX" or empty when the machine has no network card.
std::string BuildLoginInfo(const THSTradingConfig& config, const std::string& mac);

// The 128-byte greeting; TooLong for an account over 78 bytes.
BuildStatus BuildGreeting(const std::string& greetingText, const std::string& account,
                          std::vector<uint8_t>& payload);

// The payload length of a frame head; false when it is not eight hex digits
// or is past MAX_REPLY_BYTES.
bool ParseFrameHead(const uint8_t head[THSWire::FRAME_HEAD_SIZE], uint32_t& length);

enum class ReplyStatus {
    Reply,            // reply data holds the wanted reply
    Skip,             // a reply the caller does not want; read the next frame
    Overload,         // a reply that cannot be made sense of: the request fails
    ConnectionFailed  // the stream is broken (bad frame head, past a cap, read failure)
};

// One payload into reply data: deciphers protocol replies in place (unless
// flag 0x40), inflates (flag 0x10) and drops skipped types. `why` says what
// was wrong for the log.
ReplyStatus DecodePayload(uint8_t* payload, std::size_t n, const THSCipherKeys& keys, bool skipC401,
                          std::vector<uint8_t>& replyData, std::string& why);

// Reads bytes: at most `capacity` into `buffer`, returns how many (> 0);
// throws (as the socket does) or returns <= 0 when the stream fails.
using ReadSome = std::function<int(char* buffer, int capacity)>;

// Reads frames until a wanted reply arrived. The receive buffer only grows
// (to the payload length + 4096). Any exception from `read` is a connection
// failure.
ReplyStatus ReceiveReply(const ReadSome& read, const THSCipherKeys& keys, bool skipC401,
                         std::vector<uint8_t>& receiveBuffer, std::vector<uint8_t>& replyData, std::string& why);

// The server's error marker and its text (code page 936, up to the zero or the data's end).
bool CheckServerError(const uint8_t* data, std::size_t length, std::string& text);
bool HasReplyTag(const uint8_t* data, std::size_t length);
// Decodes the reply table, checking every count, offset and width against
// the data; on false the counts are 0 and `why` says what was wrong.
bool ReadReplyTable(const uint8_t* data, std::size_t length, int& rows, int16_t& dataOffset, int16_t& rowLength,
                    int16_t& columns, THSReplyTable& table, std::string& why);

// The login's replies. The login information reply (type 16): session id at
// 2, the enciphered key block at 319 and the IV block at 2273; false when
// the reply is too short to hold them.
constexpr int KEY_BLOCK_SIZE = 1440;
constexpr int IV_BLOCK_SIZE = 64;
bool ReadLoginInfoReply(const uint8_t* data, std::size_t length, uint8_t sessionId[4],
                        uint8_t keyBlock[KEY_BLOCK_SIZE], uint8_t ivBlock[IV_BLOCK_SIZE]);
// Deciphers the key block in place (two-key triple DES, ECB, keyed by the
// password's digest) and checks its digest; true with the key image copied
// out when the password was right. The block is left deciphered: wipe it.
bool OpenKeyBlock(uint8_t keyBlock[KEY_BLOCK_SIZE], const uint8_t passwordDigest[16], uint8_t image[1424]);
// The login reply's (type 4096) zero-terminated session text at 306.
bool ReadSessionText(const uint8_t* data, std::size_t length, std::string& text);
// Column 2 of rows 0 and 1 of the shareholder table, each cut to 10
// characters at its first zero byte. False when there are fewer than 2 rows
// (`tooFewRows`) or fewer than 3 columns.
bool ReadShareholders(const THSReplyTable& table, int rows, int columns, std::string& first, std::string& second,
                      bool& tooFewRows);

} // namespace THSPacket
