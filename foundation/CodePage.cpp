/*
 * Converts text between wide strings, GBK, UTF-8 and UTF-16LE. The first three go through iconv:
 * where needed a filter first takes out units iconv would let through, pure ASCII is copied
 * directly, and the rest runs through a descriptor that belongs to the calling thread. Strict
 * conversions give nullopt when a unit has no form on the other side; the others write "?" or
 * U+FFFD in its place and go on. UTF-16LE is packed and unpacked by hand, surrogate pairs
 * included. A wide character is taken as one whole code point, so the code counts on a 32-bit
 * wchar_t.
 */
#include "CodePage.h"

#include <cerrno>
#include <iconv.h>

namespace CodePage {
namespace {

constexpr char WIDE_NAME[] = "WCHAR_T";
constexpr char GBK_NAME[] = "GBK";
constexpr char UTF8_NAME[] = "UTF-8";
constexpr wchar_t WIDE_REPLACEMENT = 0xFFFD;

// One iconv descriptor per thread and direction: a descriptor keeps shift
// state and must not be shared between threads.
class Converter
{
public:
    // iconv_open reports failure as -1 rather than null, hence the comparisons with that value;
    // run then returns false.
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input. On a character that cannot be converted, or an
    // incomplete sequence, either fails (strict) or writes the replacement and
    // skips `skip` input bytes.
    template <typename Out>
    bool run(const char* in, std::size_t inBytes, Out& out, std::string_view replacement,
             std::size_t skip, bool strict)
    {
        if (!valid())
            return false;
        // Puts the descriptor back into its initial state, since an earlier strict run may have
        // stopped halfway.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char buffer[4096];
        char* src = const_cast<char*>(in);
        std::size_t left = inBytes;
        while (left > 0) {
            char* dst = buffer;
            std::size_t room = sizeof(buffer);
            const std::size_t rc = iconv(m_cd, &src, &left, &dst, &room);
            // Output made before an error is in the buffer too, so it is stored before rc is
            // judged.
            appendBytes(out, buffer, static_cast<std::size_t>(dst - buffer));
            if (rc != static_cast<std::size_t>(-1))
                continue;
            // The buffer is full, the input is not bad: src and left already stand past what was
            // converted, so the loop goes on from there.
            if (errno == E2BIG)
                continue;
            if (strict)
                return false;
            // EILSEQ or EINVAL: replace one input unit and go on.
            appendBytes(out, replacement.data(), replacement.size());
            // One wide character or one byte is skipped, so a UTF-8 text ending in the cut
            // sequence E4 B8 gives two U+FFFD. The clamp keeps left from wrapping.
            const std::size_t step = skip < left ? skip : left;
            src += step;
            left -= step;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return true;
    }

private:
    static void appendBytes(std::string& out, const char* data, std::size_t n) { out.append(data, n); }
    static void appendBytes(std::wstring& out, const char* data, std::size_t n)
    {
        // The bytes are whole wchar_t values in memory order: iconv writes complete characters,
        // and the replacement is passed as the bytes of one. They are copied as char because the
        // source need not be aligned for wchar_t.
        const std::size_t chars = n / sizeof(wchar_t);
        const std::size_t base = out.size();
        out.resize(base + chars);
        std::char_traits<char>::copy(reinterpret_cast<char*>(&out[base]), data, chars * sizeof(wchar_t));
    }

    iconv_t m_cd;
};

struct ThreadConverters
{
    Converter wideToGbk{GBK_NAME, WIDE_NAME};
    Converter gbkToWide{WIDE_NAME, GBK_NAME};
    Converter wideToUtf8{UTF8_NAME, WIDE_NAME};
    Converter utf8ToWide{WIDE_NAME, UTF8_NAME};
};

ThreadConverters& converters()
{
    // Built at a thread's first call and closed when the thread ends, so no lock is needed; all
    // four descriptors are opened together.
    thread_local ThreadConverters tc;
    return tc;
}

bool isAscii(std::wstring_view text)
{
    // wchar_t may be signed; through the cast a negative value counts as large instead of passing
    // as ASCII.
    for (wchar_t c : text)
        if (static_cast<uint32_t>(c) > 0x7F)
            return false;
    return true;
}

bool isAscii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) > 0x7F)
            return false;
    return true;
}

std::string asciiNarrow(std::wstring_view text)
{
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(text[i]);
    return out;
}

std::wstring asciiWide(std::string_view text)
{
    std::wstring out(text.size(), L'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<wchar_t>(text[i]);
    return out;
}

std::optional<std::string> fromWide(Converter& cv, std::wstring_view text, bool strict)
{
    // ASCII has the same bytes in GBK and UTF-8, so such text, the empty one included, converts
    // even when the descriptor could not be opened.
    if (isAscii(text))
        return asciiNarrow(text);
    std::string out;
    out.reserve(text.size() * 2);
    if (!cv.run(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t), out, "?",
                sizeof(wchar_t), strict))
        return std::nullopt;
    return out;
}

std::optional<std::wstring> toWide(Converter& cv, std::string_view text, bool strict)
{
    if (isAscii(text))
        return asciiWide(text);
    std::wstring out;
    out.reserve(text.size());
    const wchar_t repl = WIDE_REPLACEMENT;
    if (!cv.run(text.data(), text.size(), out,
                std::string_view(reinterpret_cast<const char*>(&repl), sizeof(repl)), 1, strict))
        return std::nullopt;
    return out;
}

// glibc's iconv lets through a few units that have no form on the other side:
// its converters to legacy code pages drop Unicode tag characters
// (U+E0000..U+E007F) as if they had been converted, and its UTF-8 converter
// reads and writes values past U+10FFFF (the old 4- to 6-byte forms). Those
// units are taken out here before iconv sees them and replaced one for one,
// like any other unit without a form, or fail a strict conversion.
template <typename Out, typename Text, typename Convert, typename Refused>
std::optional<Out> convertRefusing(Text text, bool strict, const Out& replacement, Convert convert, Refused refused)
{
    Out out;
    std::size_t start = 0;
    for (;;) {
        std::size_t bad = start;
        while (bad < text.size() && !refused(text, bad))
            ++bad;
        // The stretch before a refused unit may be empty and then converts to nothing. Without
        // strict, "a", 0x110000, "b" to UTF-8 gives "a?b".
        const std::optional<Out> piece = convert(text.substr(start, bad - start));
        if (!piece)
            return std::nullopt;
        out += *piece;
        if (bad == text.size())
            return out;
        if (strict)
            return std::nullopt;
        out += replacement;
        start = bad + 1;
    }
}

bool isTagCharacter(std::wstring_view text, std::size_t i)
{
    // The block has 128 values and starts at a multiple of 128, so one shift tests both ends:
    // 0xE007F >> 7 is 0x1C00 like the start, 0xE0080 >> 7 is 0x1C01.
    return (static_cast<uint32_t>(text[i]) >> 7) == (0xE0000u >> 7);
}

bool isBeyondUnicode(std::wstring_view text, std::size_t i)
{
    return static_cast<uint32_t>(text[i]) > 0x10FFFF;
}

// A lead byte whose sequence can only end past U+10FFFF: F5..FF, or F4
// followed by 90..BF. Neither byte can be the middle of a valid sequence.
bool startsBeyondUnicode(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    // F4 90 would begin U+110000, whereas F4 8F still leads up to U+10FFFF. An F4 at the very end
    // is left to iconv as an incomplete sequence.
    return byte(i) >= 0xF5 || (byte(i) == 0xF4 && i + 1 < text.size() && byte(i + 1) >= 0x90 && byte(i + 1) <= 0xBF);
}

std::optional<std::string> toGBK(std::wstring_view text, bool strict)
{
    return convertRefusing(
        text, strict, std::string("?"),
        [strict](std::wstring_view piece) { return fromWide(converters().wideToGbk, piece, strict); },
        isTagCharacter);
}

std::optional<std::string> toUTF8(std::wstring_view text, bool strict)
{
    return convertRefusing(
        text, strict, std::string("?"),
        [strict](std::wstring_view piece) { return fromWide(converters().wideToUtf8, piece, strict); },
        isBeyondUnicode);
}

std::optional<std::wstring> fromUTF8(std::string_view text, bool strict)
{
    return convertRefusing(
        text, strict, std::wstring(1, WIDE_REPLACEMENT),
        [strict](std::string_view piece) { return toWide(converters().utf8ToWide, piece, strict); },
        startsBeyondUnicode);
}

} // namespace

std::string WideToGBK(std::wstring_view text)
{
    // Without strict, nullopt comes only from a descriptor that could not be opened; the caller
    // then gets an empty text.
    return toGBK(text, false).value_or(std::string());
}

std::wstring GBKToWide(std::string_view text)
{
    return toWide(converters().gbkToWide, text, false).value_or(std::wstring());
}

std::string WideToUTF8(std::wstring_view text)
{
    return toUTF8(text, false).value_or(std::string());
}

std::wstring UTF8ToWide(std::string_view text)
{
    return fromUTF8(text, false).value_or(std::wstring());
}

std::optional<std::string> WideToGBKStrict(std::wstring_view text)
{
    return toGBK(text, true);
}

std::optional<std::wstring> GBKToWideStrict(std::string_view text)
{
    return toWide(converters().gbkToWide, text, true);
}

std::optional<std::wstring> UTF8ToWideStrict(std::string_view text)
{
    return fromUTF8(text, true);
}

std::string WideToUTF16LE(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&out](uint32_t unit) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>((unit >> 8) & 0xFF));
    };
    for (wchar_t wc : text) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = WIDE_REPLACEMENT;
        if (c >= 0x10000) {
            // The remaining 20 bits are split into two halves of ten: U+1F600 leaves 0xF600,
            // giving D83D and DE00, stored as 3D D8 00 DE.
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

std::wstring UTF16LEToWide(std::string_view bytes)
{
    std::wstring out;
    out.reserve(bytes.size() / 2 + 1);
    const std::size_t units = bytes.size() / 2;
    auto unitAt = [&bytes](std::size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i]))
               | (static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
    };
    for (std::size_t i = 0; i < units; ++i) {
        const uint32_t u = unitAt(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const uint32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Undoes the split of WideToUTF16LE: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // 0x1F600. The low unit is used up with the high one, hence the extra step of i.
                out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                ++i;
                continue;
            }
        }
        // Half a pair becomes one replacement and the next unit is read on its own: D83D 0041
        // gives U+FFFD and "A".
        if (u >= 0xD800 && u <= 0xDFFF)
            out.push_back(WIDE_REPLACEMENT);
        else
            out.push_back(static_cast<wchar_t>(u));
    }
    if (bytes.size() % 2 != 0)
        out.push_back(WIDE_REPLACEMENT);
    return out;
}

} // namespace CodePage
