/*
 * Turns one complete frame from a futures client into a ClientRequest, or refuses it with a
 * reason. DecodeClientRequest reads the header, looks up the frame's type and port in LAYOUTS, and
 * compares the body with that row's minimum size. It then passes the body to decodeBody, which
 * reads the fields of that kind through readAccount and readContract. Nothing is kept between
 * calls, so the order of the login steps is not checked here. The password is the one field wiped,
 * both before a ClientRequest is refilled and when it is destroyed.
 */
#include "ClientRequest.h"

#include <algorithm>

#include <strings.h>

#include "ByteReader.h"

namespace FuturesServer {

namespace {

// Body sizes the client sends; a shorter body is refused, a longer one is
// read as far as its kind goes.
constexpr std::size_t LOGIN_STEP1_BODY = 64;
constexpr std::size_t LOGIN_STEP2_BODY = 160;
constexpr std::size_t SHORT_BODY = 4;  // 0xCA, 0xCB
constexpr std::size_t FILE_BODY = 38;
// Period 1, market 1, code 16 and oldest 4 bytes make 22.
constexpr std::size_t K_BODY = 22;
// The ids have the first 768 bytes, their count sits at 770, and the last two bytes are not read.
constexpr std::size_t SUBSCRIPTION_BODY = 774;
constexpr std::size_t SUBSCRIPTION_COUNT_AT = 770;
constexpr std::size_t SUBSCRIPTION_IDS_ROOM = 768;

constexpr std::size_t NAME_FIELD = 16;
constexpr std::size_t PASSWORD_FIELD = 12;
constexpr std::size_t FILE_NAME_FIELD = 32;

struct Layout
{
    uint8_t type;
    FuturesPort port;
    RequestKind kind;
    // The least size accepted. It must cover the reads decodeBody makes for the kind; several rows
    // ask for more, such as RecentTicks with 13 bytes, of which 10 are read.
    std::size_t body;
};

// Type and port together select a row: 0xCA is login step 3 on the request port but the opening on
// the monitor port. Each pair must stay unique, because the lookup keeps the last match.
constexpr Layout LAYOUTS[] = {
    {0x03, FuturesPort::Login, RequestKind::LoginStep1, LOGIN_STEP1_BODY},
    {0xCF, FuturesPort::Request, RequestKind::LoginStep2, LOGIN_STEP2_BODY},
    {0xCA, FuturesPort::Request, RequestKind::LoginStep3, SHORT_BODY},
    {0xCE, FuturesPort::Request, RequestKind::File, FILE_BODY},
    {0x06, FuturesPort::Request, RequestKind::ContractList, 1},
    {0x22, FuturesPort::Request, RequestKind::ListStep5, 1},
    {0xCB, FuturesPort::Request, RequestKind::InfoText, SHORT_BODY},
    {0x28, FuturesPort::Request, RequestKind::F10List, 14},
    {0x29, FuturesPort::Request, RequestKind::F10Item, 10 + F10_DESCRIPTOR_SIZE},
    {0x0C, FuturesPort::Request, RequestKind::K, K_BODY},
    {0x0A, FuturesPort::Request, RequestKind::TimeShare, 14},
    {0x1F, FuturesPort::Request, RequestKind::PastDay, 14},
    {0x0B, FuturesPort::Request, RequestKind::RecentTicks, 13},
    {0x14, FuturesPort::Request, RequestKind::DayTicks, 14},
    {0x01, FuturesPort::Request, RequestKind::KeepAlive, 0},
    {0x01, FuturesPort::Monitor, RequestKind::KeepAlive, 0},
    {0xCA, FuturesPort::Monitor, RequestKind::MonitorOpen, SHORT_BODY},
    {0x64, FuturesPort::Monitor, RequestKind::Subscription, SUBSCRIPTION_BODY},
};

std::string hexByte(uint8_t b)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

// Refuses spaces, control characters and bytes from 0x80 up, whether char is signed or not. An
// empty text passes.
bool printable(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// A contract's market byte and its code field of `width` bytes, at the reader.
bool readContract(ByteReader& in, std::size_t width, ClientRequest& out, std::string& error)
{
    if (!in.ReadU8(out.market) || !in.ReadFixedText(width, out.code))
        return false;
    if (!printable(out.code)) {
        error = "the contract code is not printable text";
        return false;
    }
    return true;
}

// Reads 30 bytes: name, password and step. Unlike a contract code, the name may contain spaces.
// The password's characters are not checked.
bool readAccount(ByteReader& in, ClientRequest& out, std::string& error)
{
    if (!in.ReadFixedText(NAME_FIELD, out.name) || !in.ReadFixedText(PASSWORD_FIELD, out.password)
        || !in.ReadU16(out.step))
        return false;
    if (!std::all_of(out.name.begin(), out.name.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
        error = "the account name is not printable text";
        return false;
    }
    return true;
}

// A false return with error still empty means that a read ran out of bytes; the caller then
// supplies the message.
bool decodeBody(ByteReader& in, ClientRequest& out, std::string& error)
{
    switch (out.kind) {
    case RequestKind::LoginStep1: return readAccount(in, out, error);
    case RequestKind::LoginStep2: {
        if (!readAccount(in, out, error))
            return false;
        // These results can go unchecked because the body has already been found to hold at least
        // 160 bytes.
        for (uint16_t& word : out.words)
            in.ReadU16(word);
        // 64-125 zero, the first value, 130-137 zero, the second, the key.
        return in.Skip(62) && in.ReadU32(out.value1) && in.Skip(8) && in.ReadU32(out.value2)
               && in.ReadBytes(out.key.data(), out.key.size());
    }
    case RequestKind::File: return in.ReadFixedText(FILE_NAME_FIELD, out.fileName);
    case RequestKind::ContractList:
    case RequestKind::ListStep5: return in.ReadU8(out.group);
    case RequestKind::F10List: return readContract(in, 8, out, error);
    case RequestKind::F10Item: {
        // ReadBytes fills existing storage, so the descriptor needs its full size first.
        out.descriptor.resize(F10_DESCRIPTOR_SIZE);
        return readContract(in, 8, out, error) && in.Skip(1)
               && in.ReadBytes(out.descriptor.data(), out.descriptor.size());
    }
    case RequestKind::K:
        return in.ReadU8(out.period) && readContract(in, 16, out, error) && in.ReadU32(out.oldest);
    case RequestKind::TimeShare: return in.Skip(1) && readContract(in, 12, out, error);
    case RequestKind::PastDay: return in.Skip(1) && readContract(in, 8, out, error) && in.ReadU32(out.day);
    case RequestKind::RecentTicks: return readContract(in, 8, out, error) && in.ReadU8(out.count);
    case RequestKind::DayTicks: return in.Skip(1) && readContract(in, 12, out, error);
    case RequestKind::Subscription: {
        // Taken before the skip, since the ids start at the body's first byte while their count
        // comes after them.
        const uint8_t* body = in.Current();
        uint16_t n = 0;
        if (!in.Skip(SUBSCRIPTION_COUNT_AT) || !in.ReadU16(n))
            return false;
        // Each id is read as three bytes, so 256 of them fill the 768 bytes and 257 would need
        // 771, running into the count.
        if (static_cast<std::size_t>(n) * CONTRACT_ID_SIZE > SUBSCRIPTION_IDS_ROOM) {
            error = "a subscription of " + std::to_string(n) + " contracts does not fit its body";
            return false;
        }
        ByteReader ids(body, static_cast<std::size_t>(n) * CONTRACT_ID_SIZE);
        for (uint16_t i = 0; i < n; ++i) {
            ContractId id;
            ids.ReadU8(id.market);
            ids.ReadU16(id.number);
            out.ids.push_back(id);
        }
        return ids.Ok();
    }
    case RequestKind::LoginStep3:
    case RequestKind::InfoText:
    case RequestKind::MonitorOpen:
    case RequestKind::KeepAlive: return true;
    }
    return false;
}

} // namespace

// Every byte the text's buffer holds, not only its length.
void WipeSecret(std::string& text)
{
    // Growing to the capacity does not reallocate, so the same buffer is zeroed, including bytes
    // left beyond the end by a longer earlier text.
    text.resize(text.capacity());
    // Unlike a plain memset, this call is not dropped by the optimizer when the text is no longer
    // read.
    explicit_bzero(text.data(), text.size());
    text.clear();
}

ClientRequest::~ClientRequest() { WipeSecret(password); }

// On success error is empty. On failure it holds the reason, and out may already be partly filled,
// password included.
bool DecodeClientRequest(FuturesPort port, std::string_view frame, ClientRequest& out, std::string& error)
{
    // Must precede the assignment, which would replace the old password without zeroing its bytes.
    WipeSecret(out.password);
    out = ClientRequest();
    ByteReader header(frame.data(), frame.size());
    uint8_t mark = 0;
    uint32_t length = 0;
    // The header is ten bytes: mark, type, four that are ignored, and the body length.
    if (!header.ReadU8(mark) || !header.ReadU8(out.type) || !header.Skip(4) || !header.ReadU32(length)) {
        error = "a frame of " + std::to_string(frame.size()) + " bytes is shorter than its header";
        return false;
    }
    if (mark != HEADER_MARK) {
        error = "the frame does not start with " + hexByte(HEADER_MARK);
        return false;
    }
    // The match must be exact, so the caller has to pass one whole frame with nothing after it: a
    // 32-byte frame must declare 22.
    if (length != header.Remaining()) {
        error = "the header declares a body of " + std::to_string(length) + " bytes, the frame has "
                + std::to_string(header.Remaining());
        return false;
    }
    const Layout* layout = nullptr;
    for (const Layout& l : LAYOUTS) {
        if (l.type == out.type && l.port == port)
            layout = &l;
    }
    if (!layout) {
        error = "type " + hexByte(out.type) + " is no request of the " + PortName(port) + " port";
        return false;
    }
    out.kind = layout->kind;
    if (length < layout->body) {
        error = std::string(RequestKindName(out.kind)) + " body of " + std::to_string(length) + " bytes, "
                + std::to_string(layout->body) + " wanted";
        return false;
    }
    ByteReader body(header.Current(), header.Remaining());
    error.clear();
    if (!decodeBody(body, out, error)) {
        // Keeps a specific reason set by decodeBody, such as an unprintable code.
        if (error.empty())
            error = std::string(RequestKindName(out.kind)) + " body cut short";
        return false;
    }
    return true;
}

// The names go into the refusal messages. A new kind needs a case here and in decodeBody as well
// as a LAYOUTS row; without the decodeBody case its frames are refused as cut short.
const char* RequestKindName(RequestKind kind)
{
    switch (kind) {
    case RequestKind::LoginStep1: return "login step 1";
    case RequestKind::LoginStep2: return "login step 2";
    case RequestKind::LoginStep3: return "login step 3";
    case RequestKind::File: return "file";
    case RequestKind::ContractList: return "contract list";
    case RequestKind::ListStep5: return "contract list's fifth step";
    case RequestKind::InfoText: return "information text";
    case RequestKind::F10List: return "F10 list";
    case RequestKind::F10Item: return "F10 item";
    case RequestKind::K: return "K";
    case RequestKind::TimeShare: return "time-share";
    case RequestKind::PastDay: return "past-day time-share";
    case RequestKind::RecentTicks: return "recent ticks";
    case RequestKind::DayTicks: return "whole-day ticks";
    case RequestKind::KeepAlive: return "keep-alive";
    case RequestKind::MonitorOpen: return "monitor opening";
    case RequestKind::Subscription: return "subscription";
    }
    return "?";
}

} // namespace FuturesServer
