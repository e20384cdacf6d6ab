/*
 * Encodes bytes as Base64 text, three bytes to four characters with '=' padding, optionally broken
 * by CR LF after every 76 characters.
 */
#include "Base64.h"

namespace {
constexpr char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr int BASE64_LINE = 76;
} // namespace

char Base64Char(int value)
{
    return value >= 0 && value <= 64 ? BASE64_ALPHABET[value] : '\0';
}

std::vector<char> Base64Encode(const std::vector<unsigned char>& b, bool lineBreaks)
{
    const std::size_t n = b.size();
    std::vector<char> out;
    // 57 bytes fill one 76-character line, so n / 57 + 1 is enough room for the line breaks.
    out.reserve((n + 2) / 3 * 4 + (lineBreaks ? (n / 57 + 1) * 2 : 0));
    int line = 0;
    for (std::size_t i = 0; i < n; i += 3) {
        const std::size_t before = out.size();
        out.push_back(Base64Char(b[i] >> 2));
        if (i + 1 < n)
            out.push_back(Base64Char(((b[i] & 3) << 4) | (b[i + 1] >> 4)));
        if (i + 2 < n) {
            out.push_back(Base64Char(((b[i + 1] & 15) << 2) | (b[i + 2] >> 6)));
            out.push_back(Base64Char(b[i + 2] & 63));
        }
        if (i + 1 == n)
            out.push_back(Base64Char((b[i] & 3) << 4));
        else if (i + 2 == n)
            out.push_back(Base64Char((b[i + 1] & 15) << 2));
        if (lineBreaks) {
            line += static_cast<int>(out.size() - before);
            // Padding is not counted here: 56 bytes give 75 characters, so the '=' added below
            // ends the line with no break after it, while 57 bytes give 76 and a trailing CR LF.
            if (line > BASE64_LINE - 1) {
                out.push_back('\r');
                out.push_back('\n');
                line = 0;
            }
        }
    }
    if (n % 3 == 1) {
        out.push_back('=');
        out.push_back('=');
    } else if (n % 3 == 2) {
        out.push_back('=');
    }
    return out;
}

std::string Base64EncodeString(const std::string& bytes, bool lineBreaks)
{
    // As unsigned char, a byte such as 0xFF shifts to 63; as a negative char it would miss the
    // table.
    const std::vector<unsigned char> in(bytes.begin(), bytes.end());
    const std::vector<char> out = Base64Encode(in, lineBreaks);
    return std::string(out.begin(), out.end());
}
