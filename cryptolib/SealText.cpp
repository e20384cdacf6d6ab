// Text coding of the os family: hexadecimal, Base64, UTF-8 (RFC 3629) to and
// from UTF-16 units, and the system multibyte code page, which is GBK here
// whatever the locale (through foundation's CodePage unit, iconv only).

#include <cstring>
#include <string>
#include <vector>

#include "CodePage.h"
#include "sealkit.h"

namespace {

// Converts bytes and text between forms, with UTF-16 units as the meeting point of UTF-8 and GBK.
// Entry points that read text accept a length of -1 and then look for the terminator themselves.
// The conversions share a size rule: with a null output, *size receives the room to provide,
// terminator included where one is written; otherwise *size holds the capacity on entry and the
// amount written, without terminator, on success. The Unicode conversions build their result in
// memory first, so a failed one leaves the caller's buffer alone, while hexadecimal and Base64
// write straight into it.
const char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 48 input bytes are 16 groups of 3 and give lines of 64 characters. The value has to stay a
// multiple of 3, because osBase64Encode tests for a break at group starts, and the 48LL in its
// size formula has to change with it.
constexpr int BASE64_LINE_INPUT = 48;

// Callers refuse lengths below -1 and null texts first, so strlen gets a real pointer here.
int TextLength(const char* text, int length) { return length == -1 ? static_cast<int>(std::strlen(text)) : length; }

// Lengths of UTF-16 text come in bytes, so 10 gives 5 units. With -1 the units up to the first
// zero unit are counted, and that unit is left out.
int UnitCount(const unsigned short* text, int byteLength)
{
    if (byteLength != -1)
        return byteLength / 2;
    int units = 0;
    while (text[units] != 0)
        ++units;
    return units;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The padding character '=' gives -1 like other foreign characters, so the decoder has to test for
// it before it looks a digit up.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Decodes one scalar value at text[at]; 0 and the bytes taken, or -1009.
int DecodeUTF8Scalar(const unsigned char* text, int length, int at, uint32_t& value, int& taken)
{
    const unsigned char lead = text[at];
    int more = 0;
    // The smallest value that really needs this many bytes. It exposes overlong forms: C0 80
    // decodes to 0, which is below 0x80 and so is refused.
    uint32_t min = 0;
    if (lead < 0x80) {
        value = lead;
        taken = 1;
        return 0;
    } else if ((lead & 0xE0) == 0xC0) {
        more = 1;
        value = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        value = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        value = lead & 0x07;
        min = 0x10000;
    } else {
        return SK_ERR_UTF8;  // a continuation byte, or a 5- or 6-byte form
    }
    // Subtracting from length, rather than adding to at, keeps the test clear of integer overflow
    // and stops the loop below from reading past the end.
    if (more > length - at - 1)
        return SK_ERR_UTF8;
    for (int i = 1; i <= more; ++i) {
        const unsigned char next = text[at + i];
        if ((next & 0xC0) != 0x80)
            return SK_ERR_UTF8;
        // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 and
        // then to 0x20AC.
        value = value << 6 | (next & 0x3F);
    }
    // Surrogate values belong to UTF-16 alone, and F4 leads can reach beyond 0x10FFFF, so both
    // ranges are refused along with overlong forms.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return SK_ERR_UTF8;
    taken = more + 1;
    return 0;
}

// UTF-8 to UTF-16 units; -1009 for a malformed text.
int UTF8ToUnits(const char* text, int length, std::vector<unsigned short>* units, int* unitCount)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int count = 0;
    for (int at = 0; at < length;) {
        uint32_t value = 0;
        int taken = 0;
        if (const int rc = DecodeUTF8Scalar(bytes, length, at, value, taken))
            return rc;
        at += taken;
        if (value > 0xFFFF) {
            // With a null units the text is still checked and counted, but nothing is stored.
            if (units) {
                // Values above 0xFFFF become a surrogate pair. U+1F600 leaves 0xF600, whose upper
                // ten bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
                value -= 0x10000;
                units->push_back(static_cast<unsigned short>(0xD800 | (value >> 10)));
                units->push_back(static_cast<unsigned short>(0xDC00 | (value & 0x3FF)));
            }
            count += 2;
        } else {
            if (units)
                units->push_back(static_cast<unsigned short>(value));
            ++count;
        }
    }
    *unitCount = count;
    return 0;
}

// UTF-16 units to UTF-8; a lone surrogate is -1009.
int UnitsToUTF8(const unsigned short* text, int units, std::string& out)
{
    for (int i = 0; i < units; ++i) {
        uint32_t value = text[i];
        // A low surrogate is met here just when no high one came before it, since the pair branch
        // below steps over its second unit.
        if (value >= 0xDC00 && value <= 0xDFFF)
            return SK_ERR_UTF8;
        if (value >= 0xD800 && value <= 0xDBFF) {
            if (i + 1 >= units || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return SK_ERR_UTF8;
            // The reverse of the split in UTF8ToUnits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600, which the last branch writes as F0 9F 98 80.
            value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        if (value < 0x80) {
            out.push_back(static_cast<char>(value));
        } else if (value < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (value >> 6)));
            out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else if (value < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (value >> 12)));
            out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (value >> 18)));
            out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        }
    }
    return 0;
}

// Writes units with a NUL unit behind them under the size rule (required 2u + 2).
int PutUnits(const std::vector<unsigned short>& units, unsigned short* output, int* size)
{
    // Sizes here are in bytes, not units. The sum is made in 64 bits so that the limit test sees
    // the true value before it is narrowed to the int behind size.
    const long long required = 2LL * static_cast<long long>(units.size()) + 2;
    if (required > 0x7FFFFFFF)
        return SK_ERR_NOMEM_UTIL;
    if (!output) {
        *size = static_cast<int>(required);
        return 0;
    }
    if (*size < required)
        return SK_ERR_SMALL_UTIL;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!units.empty())
        std::memcpy(output, units.data(), units.size() * 2);
    output[units.size()] = 0;
    *size = static_cast<int>(units.size() * 2);
    return 0;
}

// Writes bytes with a NUL behind them; the required size is given.
int PutNarrow(const std::string& bytes, long long required, char* output, int* size)
{
    // The required size may be larger than the bytes plus terminator, as osWCSToUTF8S passes a
    // worst case. It must never be smaller, because the copy below relies on it as the bound.
    if (required > 0x7FFFFFFF)
        return SK_ERR_NOMEM_UTIL;
    if (!output) {
        *size = static_cast<int>(required);
        return 0;
    }
    if (*size < required)
        return SK_ERR_SMALL_UTIL;
    std::memcpy(output, bytes.data(), bytes.size());
    output[bytes.size()] = '\0';
    *size = static_cast<int>(bytes.size());
    return 0;
}

// The low byte is written first by shifting, not by copying memory, so the order is little-endian
// on any host, as UTF16LEToWide expects by its name.
std::wstring UnitsToWide(const unsigned short* text, int units)
{
    std::string le;
    le.reserve(static_cast<std::size_t>(units) * 2);
    for (int i = 0; i < units; ++i) {
        le.push_back(static_cast<char>(text[i] & 0xFF));
        le.push_back(static_cast<char>(text[i] >> 8));
    }
    return CodePage::UTF16LEToWide(le);
}

// Where wchar_t is 32 bits wide, a character above 0xFFFF is split into a surrogate pair. Where it
// is 16 bits wide the pairs are already there and pass through unchanged.
std::vector<unsigned short> WideToUnits(const std::wstring& wide)
{
    std::vector<unsigned short> units;
    units.reserve(wide.size());
    for (wchar_t c : wide) {
        auto value = static_cast<uint32_t>(c);
        if (value > 0xFFFF) {
            value -= 0x10000;
            units.push_back(static_cast<unsigned short>(0xD800 | (value >> 10)));
            units.push_back(static_cast<unsigned short>(0xDC00 | (value & 0x3FF)));
        } else {
            units.push_back(static_cast<unsigned short>(value));
        }
    }
    return units;
}

// UTF-16 units to GBK under the size rule (required bytes + 1).
int PutUnitsAsGBK(const unsigned short* units, int count, char* output, int* size)
{
    const std::string bytes = CodePage::WideToGBK(UnitsToWide(units, count));
    return PutNarrow(bytes, static_cast<long long>(bytes.size()) + 1, output, size);
}

} // namespace

extern "C" {

int osBinToHex(const void* data, int length, int upperCase, char* output, int* size)
{
    // The upper limit keeps 2 * length + 1 inside an int: 0x3FFFFFFE gives 0x7FFFFFFD. A null data
    // pointer is accepted when length is 0.
    if (!size || length < 0 || (length > 0 && !data) || length > 0x3FFFFFFE)
        return SK_ERR_SMALL_UTIL;
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    const int required = 2 * length + 1;
    if (!output) {
        *size = required;
        return 0;
    }
    if (*size < required)
        return SK_ERR_SMALL_UTIL;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (int i = 0; i < length; ++i) {
        // High nibble first, so the byte 0x4F becomes "4F" or "4f".
        output[2 * i] = digits[bytes[i] >> 4];
        output[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    output[2 * length] = '\0';
    *size = 2 * length;
    return 0;
}

int osHexToBin(const char* text, int length, void* output, int* size)
{
    if (!size || !text || length < -1)
        return SK_ERR_HEX;
    length = TextLength(text, length);
    if (length % 2 != 0)
        return SK_ERR_HEX;
    // The digits are checked before the size query is answered, so a query on bad text fails too,
    // and the writing loop can use the digit values without testing them.
    for (int i = 0; i < length; ++i)
        if (HexDigitValue(text[i]) < 0)
            return SK_ERR_HEX;
    const int required = length / 2;
    if (!output) {
        *size = required;
        return 0;
    }
    if (*size < required)
        return SK_ERR_SMALL_UTIL;
    auto* bytes = static_cast<unsigned char*>(output);
    // The pair "4f" gives 4 << 4 | 15 = 0x4F. No terminator follows, as the output is binary.
    for (int i = 0; i < required; ++i)
        bytes[i] = static_cast<unsigned char>(HexDigitValue(text[2 * i]) << 4 | HexDigitValue(text[2 * i + 1]));
    *size = required;
    return 0;
}

int osBase64Encode(const void* data, int length, int lineBreaks, char* output, int* size)
{
    if (!size || length < 0 || (length > 0 && !data))
        return SK_ERR_SMALL_UTIL;
    // Four characters for each started group of three bytes, plus the terminator. 50 bytes make 17
    // groups, so 69.
    long long required = 4LL * ((length + 2LL) / 3) + 1;
    // Two characters per line break, an upper bound: 50 bytes reserve two breaks and use both,
    // while 48 bytes also reserve two but use one. The final *size is the count really written.
    if (lineBreaks)
        required += 2LL * ((length + 48LL) / BASE64_LINE_INPUT);
    if (required > 0x7FFFFFFF)
        return SK_ERR_NOMEM_UTIL;
    if (!output) {
        *size = static_cast<int>(required);
        return 0;
    }
    if (*size < required)
        return SK_ERR_SMALL_UTIL;
    const auto* bytes = static_cast<const unsigned char*>(data);
    int at = 0;
    for (int i = 0; i < length; i += 3) {
        // Breaks go in before a new line's first group. The break that ends the last line is added
        // after the loop, so the text ends in CR LF whenever there is input.
        if (lineBreaks && i > 0 && i % BASE64_LINE_INPUT == 0) {
            output[at++] = '\r';
            output[at++] = '\n';
        }
        // Bytes missing from the last group count as zero bits, and '=' replaces the characters
        // that carry no data. A lone 0x4D gives the group 0x4D0000 and the text "TQ==".
        const int left = length - i;
        const uint32_t group = uint32_t(bytes[i]) << 16 | (left > 1 ? uint32_t(bytes[i + 1]) << 8 : 0) |
                               (left > 2 ? uint32_t(bytes[i + 2]) : 0);
        output[at++] = BASE64_ALPHABET[(group >> 18) & 63];
        output[at++] = BASE64_ALPHABET[(group >> 12) & 63];
        output[at++] = left > 1 ? BASE64_ALPHABET[(group >> 6) & 63] : '=';
        output[at++] = left > 2 ? BASE64_ALPHABET[group & 63] : '=';
    }
    if (lineBreaks && length > 0) {
        output[at++] = '\r';
        output[at++] = '\n';
    }
    output[at] = '\0';
    *size = at;
    return 0;
}

int osBase64Decode(const char* text, int length, void* output, int* size)
{
    if (!size || !text || length < -1)
        return SK_ERR_BASE64;
    length = TextLength(text, length);
    // An upper bound that also counts line breaks and padding: "QUI=" asks for 3 bytes and yields
    // 2. A caller with a buffer must offer this much even if less is written.
    const int required = static_cast<int>(static_cast<long long>(length) * 3 / 4);
    auto* bytes = static_cast<unsigned char*>(output);
    if (output && *size < required)
        return SK_ERR_SMALL_UTIL;
    // Checked whole before anything is written, so a bad text leaves the output as it was.
    int produced = 0;
    // With an output buffer, pass 0 checks and pass 1 writes. A size query starts at pass 1, where
    // the null output suppresses writing, so the text is checked once.
    for (int pass = output ? 0 : 1; pass < 2; ++pass) {
        produced = 0;
        int at = 0;
        while (at < length) {
            // Line breaks are skipped between groups of four only. One inside a group fails the
            // digit lookup.
            if (text[at] == '\r' || text[at] == '\n') {
                ++at;
                continue;
            }
            if (length - at < 4)
                return SK_ERR_BASE64;
            const char* g = text + at;
            at += 4;
            const int v0 = Base64Value(g[0]), v1 = Base64Value(g[1]);
            if (v0 < 0 || v1 < 0)
                return SK_ERR_BASE64;
            int v2 = 0, v3 = 0, count = 3;
            if (g[2] == '=') {
                // One '=' in third place has to be followed by another, since a single character
                // there would leave the group without a meaning.
                if (g[3] != '=')
                    return SK_ERR_BASE64;
                count = 1;
            } else if ((v2 = Base64Value(g[2])) < 0) {
                return SK_ERR_BASE64;
            } else if (g[3] == '=') {
                count = 2;
            } else if ((v3 = Base64Value(g[3])) < 0) {
                return SK_ERR_BASE64;
            }
            // Padding leaves v2 or v3 at zero. "QUI=" has the digits 16, 20 and 8, which make
            // 0x414200, and count 2 takes the bytes 41 and 42.
            const uint32_t group = uint32_t(v0) << 18 | uint32_t(v1) << 12 | uint32_t(v2) << 6 | uint32_t(v3);
            if (pass == 1 && output) {
                bytes[produced] = static_cast<unsigned char>(group >> 16);
                if (count > 1)
                    bytes[produced + 1] = static_cast<unsigned char>(group >> 8);
                if (count > 2)
                    bytes[produced + 2] = static_cast<unsigned char>(group);
            }
            produced += count;
            // A padded group ends the data, so the scan stops here.
            if (count < 3)
                break;
        }
    }
    *size = output ? produced : required;
    return 0;
}

int osValidateUTF8(const char* text, int length, int* characters)
{
    if (!text || length < -1)
        return SK_ERR_UTF8;
    length = TextLength(text, length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int count = 0;
    // One step per decoded scalar value, so a four-byte character counts as 1 here although it
    // takes two UTF-16 units.
    for (int at = 0; at < length; ++count) {
        uint32_t value = 0;
        int taken = 0;
        if (const int rc = DecodeUTF8Scalar(bytes, length, at, value, taken))
            return rc;
        at += taken;
    }
    // The count is optional and is stored after the whole text has passed, so a failure leaves
    // *characters unchanged.
    if (characters)
        *characters = count;
    return 0;
}

int osUTF8SToWCS(const char* text, int length, unsigned short* output, int* size)
{
    if (!size || !text || length < -1)
        return SK_ERR_UTF8;
    try {
        length = TextLength(text, length);
        std::vector<unsigned short> units;
        int count = 0;
        // Malformed text is reported before the size rule applies, so a size query also validates
        // the text.
        if (const int rc = UTF8ToUnits(text, length, &units, &count))
            return rc;
        return PutUnits(units, output, size);
    } catch (...) {
        return SK_ERR_NOMEM_UTIL;
    }
}

int osWCSToUTF8S(const unsigned short* text, int byteLength, char* output, int* size)
{
    if (!size || !text || byteLength < -1 || (byteLength > 0 && byteLength % 2 != 0))
        return SK_ERR_UTF8;
    try {
        const int units = UnitCount(text, byteLength);
        std::string bytes;
        if (const int rc = UnitsToUTF8(text, units, bytes))
            return rc;
        // Three bytes per unit is the worst case, as a surrogate pair needs four bytes for its two
        // units. Five ASCII units therefore ask for 16 bytes of room and set *size to 5 once
        // written.
        return PutNarrow(bytes, 3LL * units + 1, output, size);
    } catch (...) {
        return SK_ERR_NOMEM_UTIL;
    }
}

int osMBSToWCS(const char* text, int length, unsigned short* output, int* size)
{
    if (!size || !text || length < -1)
        return SK_ERR_CONVERT;
    try {
        length = TextLength(text, length);
        const std::wstring wide = CodePage::GBKToWide(std::string_view(text, static_cast<std::size_t>(length)));
        // The size is counted in bytes of UTF-16: two ASCII characters need 6 with the terminator
        // and leave 4 in *size.
        return PutUnits(WideToUnits(wide), output, size);
    } catch (...) {
        return SK_ERR_NOMEM_UTIL;
    }
}

int osWCSToMBS(const unsigned short* text, int byteLength, char* output, int* size)
{
    if (!size || !text || byteLength < -1 || (byteLength > 0 && byteLength % 2 != 0))
        return SK_ERR_CONVERT;
    try {
        return PutUnitsAsGBK(text, UnitCount(text, byteLength), output, size);
    } catch (...) {
        return SK_ERR_NOMEM_UTIL;
    }
}

int osUTF8SToMBS(const char* text, int length, char* output, int* size)
{
    if (!size || !text || length < -1)
        return SK_ERR_UTF8;
    try {
        length = TextLength(text, length);
        std::vector<unsigned short> units;
        int count = 0;
        if (const int rc = UTF8ToUnits(text, length, &units, &count))
            return rc;
        // UTF-8 reaches GBK by way of UTF-16 units, so malformed input has already been turned
        // away with SK_ERR_UTF8.
        return PutUnitsAsGBK(units.data(), count, output, size);
    } catch (...) {
        return SK_ERR_NOMEM_UTIL;
    }
}

int osMBSToUTF8S(const char* text, int length, char* output, int* size)
{
    if (!size || !text || length < -1)
        return SK_ERR_CONVERT;
    try {
        length = TextLength(text, length);
        // The same two steps as osMBSToWCS, then on to UTF-8. The required size below is exact,
        // unlike the worst case in osWCSToUTF8S.
        const std::vector<unsigned short> units =
            WideToUnits(CodePage::GBKToWide(std::string_view(text, static_cast<std::size_t>(length))));
        std::string bytes;
        if (const int rc = UnitsToUTF8(units.data(), static_cast<int>(units.size()), bytes))
            return rc;
        return PutNarrow(bytes, static_cast<long long>(bytes.size()) + 1, output, size);
    } catch (...) {
        return SK_ERR_NOMEM_UTIL;
    }
}

} // extern "C"
