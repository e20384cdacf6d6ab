#pragma once
// Decoding the client's packets (frame head, greeting, the clear login
// information request, the enciphered envelope, the header fields and the
// key=value body) and encoding the simulator's replies in their forms:
// clear, enciphered, compressed, or a bare payload. Every decoder checks each
// length against the bytes it has and fails with a reason; none keeps state,
// so any thread may call them.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BrokerWire.h"

namespace BrokerSim {

// A decoded request. `plain` is the header and padded body as signed.
struct BrokerRequest
{
    uint16_t type = 0;
    bool enciphered = false;
    std::string plain;
    std::vector<std::pair<std::string, std::string>> body;

    uint32_t SessionId() const;
    uint32_t Counter() const;
    uint32_t U32At(std::size_t offset) const;
    float F32At(std::size_t offset) const;
    uint8_t ByteAt(std::size_t offset) const;
    // The zero-ended text at `offset`, at most `width` bytes.
    std::string TextAt(std::size_t offset, std::size_t width) const;
    // The value of the body's first line with this key ("zjzh="); empty when none.
    std::string Value(const std::string& key) const;
    bool HasKey(const std::string& key) const;
};

// The payload length of a frame head; false (with the reason) for a bad
// magic, a length that is not eight hex digits, a missing zero byte or a
// length over `cap`.
bool ParseFrameHead(const uint8_t* head, std::size_t size, std::size_t cap, uint32_t& length, std::string& error);
std::string FrameOf(const std::string& payload);

// The greeting: its two copies of the site's greeting text and the account.
bool DecodeGreeting(const std::string& payload, const std::string& greetingText, std::string& account,
                    std::string& error);
// Type 16, in clear, with the header digest checked.
bool DecodeClearRequest(const std::string& payload, BrokerRequest& request, std::string& error);
// Any other type: envelope checked, deciphered under the session key and IV,
// inflated to its stated plain length, header type matched.
bool OpenEnvelope(const std::string& payload, const std::string& key24, const std::string& iv8,
                  BrokerRequest& request, std::string& error);
// Whether the signature in plain bytes 8-71 is the session key's over the
// plain request with those bytes zero.
bool VerifySignature(const BrokerRequest& request, const std::string& keyImage);
// "key=value" lines, each ended by a line feed; a line without "=" fails.
bool ParseBody(const std::string& text, std::vector<std::pair<std::string, std::string>>& lines,
               std::string& error);

// ---- replies ----

struct Column
{
    uint16_t id = 0;
    CellType type = CELL_TEXT;
    uint8_t width = 0;  // text columns
};

struct Cell
{
    std::string text;
    int32_t value = 0;
    double number = 0;
    int32_t pair[2] = {0, 0};
};

// A table reply: its columns, rows of cells in column order.
struct ReplyTable
{
    std::vector<Column> columns;
    std::vector<std::vector<Cell>> rows;
};

// Reply data: FD FF, session id, the message type, zeros to the table area.
std::string ReplyData(uint32_t sessionId, uint16_t messageType, std::size_t size = Reply::TABLE_TAG);
std::string ErrorReplyData(uint32_t sessionId, uint16_t messageType, const std::string& gbkText);
// Appends the tag, the counts, the descriptors and the rows at offset 321.
void AppendTable(std::string& replyData, const ReplyTable& table);

enum class ReplyForm {
    Enciphered,          // reply data enciphered under the session key
    Clear,               // flag 0x40
    Compressed,          // flag 0x10, enciphered
    CompressedClear,     // flags 0x10 and 0x40
    Bare,                // the reply data as the payload, no protocol prefix
};
// The payload of a reply; empty when compression fails.
std::string EncodeReply(const std::string& replyData, ReplyForm form, uint32_t sessionId, const std::string& key24,
                        const std::string& iv8);

} // namespace BrokerSim
