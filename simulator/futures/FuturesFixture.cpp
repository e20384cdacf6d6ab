/*
 * Turns hex text into the packets a scripted server sends, and builds single frames from bytes.
 * LoadFuturesFixture hands a file's text to ParseFuturesFixture, which gathers the packets as
 * Pending entries and encodes them after the last line, because the count in their headers may
 * depend on how many the text held. The result holds the same packets twice, index for index: wire
 * bytes in reply.packets, the client's bytes in chunks. A failed parse or load leaves the caller's
 * fixture untouched.
 */
#include "FuturesFixture.h"

#include <cassert>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "FuturesBlockEncoder.h"

namespace FuturesServer {

namespace {

constexpr std::size_t MAX_BODY = 65535;      // the reply header's 16-bit length
// Cap on the count of one repeat token, 1048576 bytes.
constexpr unsigned long MAX_REPEAT = 1 << 20;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Appends to out rather than replacing it, so tokens build up one string. An empty token or an odd
// length fails at once; a bad digit fails midway and leaves the pairs before it in out.
bool hexPairs(std::string_view token, std::string& out)
{
    if (token.empty() || token.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < token.size(); i += 2) {
        const int high = hexDigit(token[i]);
        const int low = hexDigit(token[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

// "41", "574D43" or "00*88".
bool hexToken(const std::string& token, std::string& out)
{
    const std::size_t star = token.find('*');
    if (star == std::string::npos)
        return hexPairs(token, out);
    std::string byte;
    // The star must follow exactly one pair: "00*88" appends 88 zero bytes, while "0000*4" and
    // "0*4" fail.
    if (star != 2 || !hexPairs(std::string_view(token).substr(0, 2), byte))
        return false;
    const std::string count = token.substr(star + 1);
    if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // The digits are checked first because strtoul would also take a sign. A number too large for
    // it comes back as ULONG_MAX and fails the cap below.
    const unsigned long n = std::strtoul(count.c_str(), nullptr, 10);
    if (n == 0 || n > MAX_REPEAT)
        return false;
    out.append(n, byte[0]);
    return true;
}

bool hexWords(std::istringstream& words, std::string& out)
{
    std::string token;
    while (words >> token) {
        if (!hexToken(token, out))
            return false;
    }
    return true;
}

bool oneByte(std::istringstream& words, uint8_t& out)
{
    std::string token, byte, rest;
    if (!(words >> token) || token.size() != 2 || !hexPairs(token, byte) || (words >> rest))
        return false;
    out = static_cast<uint8_t>(byte[0]);
    return true;
}

enum class Kind { Plain, Compressed, Raw };

struct Pending
{
    Kind kind;
    std::string bytes;
};

} // namespace

std::string FuturesFixture::Data() const
{
    std::string data;
    for (const std::string& chunk : chunks)
        data += chunk;
    return data;
}

// Works on a local fixture and moves it to out at the end. The name is the one thing read from
// out, so a caller sets it before the call.
bool ParseFuturesFixture(std::string_view text, FuturesFixture& out, std::string& error)
{
    FuturesFixture fixture;
    fixture.name = out.name;
    bool haveReply = false;
    long count = -1;
    std::vector<Pending> packets;

    std::istringstream lines{std::string(text)};
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        // Cuts the comment off; a line left blank is skipped but still counted in number.
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string first;
        if (!(words >> first))
            continue;
        if (first == "request") {
            if (fixture.answersRequest)
                return fail("a second request line");
            // Reuses first for the type byte. The tokens after it are the body prefix, which may
            // be empty and then fits a body of any content.
            if (!(words >> first) || first.size() != 2)
                return fail("request needs a type byte");
            std::string type;
            if (!hexPairs(first, type))
                return fail("request type is not a hex byte");
            fixture.requestType = static_cast<uint8_t>(type[0]);
            if (!hexWords(words, fixture.requestPrefix))
                return fail("request prefix is not hex");
            fixture.answersRequest = true;
        } else if (first == "reply") {
            if (haveReply)
                return fail("a second reply line");
            if (!oneByte(words, fixture.replyType))
                return fail("reply needs one type byte");
            haveReply = true;
        } else if (first == "count") {
            std::string n, rest;
            // The order of the tests matters: the text is known to be at most five digits before
            // stol runs, so it cannot throw. 65535 is the largest value the 16-bit count field
            // holds.
            if (count >= 0 || !(words >> n) || (words >> rest) || n.find_first_not_of("0123456789") != std::string::npos
                || n.size() > 5 || std::stol(n) > 65535)
                return fail("count needs one number of 0-65535, once");
            count = std::stol(n);
        } else if (first == "packet" || first == "raw") {
            if (!haveReply)
                return fail("a packet before the reply line");
            std::string option, rest;
            Kind kind = first == "raw" ? Kind::Raw : Kind::Plain;
            if (words >> option) {
                if (kind == Kind::Raw || option != "compressed" || (words >> rest))
                    return fail("unknown option " + option);
                kind = Kind::Compressed;
            }
            packets.push_back({kind, std::string()});
        } else {
            // A line without a keyword is bytes for the newest packet, so a body may span several
            // lines. The line is read again from its start because first already took a token.
            if (packets.empty())
                return fail("bytes before the first packet");
            std::istringstream again(line);
            if (!hexWords(again, packets.back().bytes))
                return fail("not hex: " + line);
        }
    }
    if (!haveReply)
        return fail("no reply line");
    if (packets.empty())
        return fail("no packet");

    // A count line overrides the real number of packets, so a fixture can announce 3 and hold 2.
    // Plain and compressed packets carry this number in their headers.
    const uint16_t announced = static_cast<uint16_t>(count >= 0 ? count : static_cast<long>(packets.size()));
    for (const Pending& p : packets) {
        switch (p.kind) {
        case Kind::Raw:
            // Raw bytes go out as written, header included, and nothing compares their length
            // field with the real size. Ten bytes or fewer leave an empty chunk.
            fixture.chunks.push_back(p.bytes.size() > HEADER_SIZE ? p.bytes.substr(HEADER_SIZE) : std::string());
            fixture.reply.packets.push_back(p.bytes);
            break;
        case Kind::Plain:
        case Kind::Compressed: {
            // The client drops the last decompressed byte, so one more goes in.
            const std::string body = p.kind == Kind::Plain ? p.bytes : CompressBlock(p.bytes + '\0');
            // Tested after compression, since the encoded size is what the length field states and
            // what FuturesPacket asserts.
            if (body.size() > MAX_BODY)
                return fail("a packet body over 65535 bytes");
            fixture.chunks.push_back(p.bytes);
            fixture.reply.packets.push_back(FuturesPacket(fixture.replyType, announced, body));
            break;
        }
        }
    }
    fixture.reply.name = fixture.name;
    out = std::move(fixture);
    return true;
}

// Sets the name from the last path segment before parsing, since the parser copies it into the
// fixture and its reply.
bool LoadFuturesFixture(const std::string& path, FuturesFixture& out, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    FuturesFixture fixture;
    const std::size_t slash = path.find_last_of('/');
    fixture.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!ParseFuturesFixture(text.str(), fixture, error)) {
        error = path + ": " + error;
        return false;
    }
    out = std::move(fixture);
    return true;
}

std::string FuturesFixturePath(const std::string& name)
{
    // An empty variable counts as unset; the fallback path is fixed at compile time.
    const char* root = std::getenv("DV_FIXTURES");
    std::string path = root != nullptr && *root != '\0' ? std::string(root) : std::string(DV_SOURCE_FIXTURES);
    path += "/futures";
    return name.empty() ? path : path + "/" + name;
}

std::string FuturesPacket(uint8_t type, uint16_t count, std::string_view body)
{
    assert(body.size() <= MAX_BODY);
    std::string p(HEADER_SIZE, '\0');
    p[0] = static_cast<char>(HEADER_MARK);
    p[1] = static_cast<char>(type);
    // Low byte first: a count of 300 is 0x012C and goes out as 2C 01. The length at 6 and 7 has
    // the same order.
    p[2] = static_cast<char>(count & 0xFF);
    p[3] = static_cast<char>(count >> 8);
    p[6] = static_cast<char>(body.size() & 0xFF);
    p[7] = static_cast<char>((body.size() >> 8) & 0xFF);
    p.append(body);
    return p;
}

std::string FuturesRequest(uint8_t type, std::string_view body)
{
    std::string f(HEADER_SIZE, '\0');
    f[0] = static_cast<char>(HEADER_MARK);
    f[1] = static_cast<char>(type);
    f[2] = 1;
    // The length takes bytes 6 to 9, low byte first, so 300 becomes 2C 01 00 00.
    const uint32_t n = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        f[6 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    f.append(body);
    return f;
}

std::string Hex(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (!text.empty())
            text.push_back(' ');
        const auto b = static_cast<uint8_t>(c);
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

// Whitespace is dropped before pairing, so a space may even split a pair: "4 00C" reads as 40 0C.
// Empty text is valid and gives an empty out, which hexPairs alone would refuse.
bool FromHex(std::string_view text, std::string& out)
{
    std::string compact;
    for (const char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            compact.push_back(c);
    }
    out.clear();
    return compact.empty() || hexPairs(compact, out);
}

} // namespace FuturesServer
