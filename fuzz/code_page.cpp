// Every conversion of CodePage on arbitrary bytes: the input read as GBK, as
// UTF-8 and as UTF-16LE, and its 4-byte groups as raw wide characters (values
// that are no character included). Lenient forms must give characters only
// and mark what they replaced; strict forms must agree with them when they
// succeed; and what converts without loss must convert back to the same text.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "CodePage.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

namespace {

constexpr wchar_t REPLACEMENT = 0xFFFD;
constexpr std::size_t MAX_INPUT_BYTES = 4096;

using DVFuzz::Check;

bool IsScalar(wchar_t c)
{
    const auto u = static_cast<uint32_t>(c);
    return u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF);
}

bool AllScalars(const std::wstring& text)
{
    for (wchar_t c : text)
        if (!IsScalar(c))
            return false;
    return true;
}

bool Contains(const std::wstring& text, wchar_t c) { return text.find(c) != std::wstring::npos; }

// Even length and every surrogate in a high-low pair.
bool WellFormedUTF16(const std::string& bytes)
{
    if (bytes.size() % 2 != 0)
        return false;
    auto unit = [&](std::size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8;
    };
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const uint32_t u = unit(i);
        if (u >= 0xDC00 && u <= 0xDFFF)
            return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units || unit(i + 1) < 0xDC00 || unit(i + 1) > 0xDFFF)
                return false;
            ++i;
        }
    }
    return true;
}

void CheckGBK(const std::string& bytes)
{
    const std::wstring wide = CodePage::GBKToWide(bytes);
    Check(wide.size() <= bytes.size() && AllScalars(wide));
    const std::optional<std::wstring> strict = CodePage::GBKToWideStrict(bytes);
    if (strict) {
        Check(*strict == wide);
        // GBK bytes that decode decode one way: they encode back to themselves.
        const std::optional<std::string> back = CodePage::WideToGBKStrict(*strict);
        Check(back && *back == bytes);
    } else {
        Check(Contains(wide, REPLACEMENT));
    }
}

void CheckUTF8(const std::string& bytes)
{
    const std::wstring wide = CodePage::UTF8ToWide(bytes);
    Check(wide.size() <= bytes.size() && AllScalars(wide));
    const std::optional<std::wstring> strict = CodePage::UTF8ToWideStrict(bytes);
    if (strict) {
        Check(*strict == wide);
        Check(CodePage::WideToUTF8(*strict) == bytes);
    } else {
        Check(Contains(wide, REPLACEMENT));
    }
    // The lenient result holds characters only, so it survives a round trip.
    const std::optional<std::wstring> again = CodePage::UTF8ToWideStrict(CodePage::WideToUTF8(wide));
    Check(again && *again == wide);
}

void CheckUTF16(const std::string& bytes)
{
    const std::wstring wide = CodePage::UTF16LEToWide(bytes);
    Check(AllScalars(wide) && wide.size() <= bytes.size() / 2 + bytes.size() % 2);
    if (WellFormedUTF16(bytes))
        Check(CodePage::WideToUTF16LE(wide) == bytes);
    else
        Check(Contains(wide, REPLACEMENT));
    Check(CodePage::UTF16LEToWide(CodePage::WideToUTF16LE(wide)) == wide);
}

// Raw wide characters, anything a wchar_t can hold.
void CheckWide(const std::wstring& wide)
{
    // UTF-16: non-characters become U+FFFD, everything else comes back.
    const std::string utf16 = CodePage::WideToUTF16LE(wide);
    Check(utf16.size() % 2 == 0 && WellFormedUTF16(utf16));
    std::wstring sanitised = wide;
    for (wchar_t& c : sanitised)
        if (!IsScalar(c))
            c = REPLACEMENT;
    Check(CodePage::UTF16LEToWide(utf16) == sanitised);

    // UTF-8: one '?' for each non-character.
    const std::string utf8 = CodePage::WideToUTF8(wide);
    std::wstring questioned = wide;
    for (wchar_t& c : questioned)
        if (!IsScalar(c))
            c = L'?';
    const std::optional<std::wstring> fromUtf8 = CodePage::UTF8ToWideStrict(utf8);
    Check(fromUtf8 && *fromUtf8 == questioned);

    // GBK: valid GBK always, one character (or '?') for each character.
    const std::string gbk = CodePage::WideToGBK(wide);
    const std::optional<std::wstring> fromGbk = CodePage::GBKToWideStrict(gbk);
    Check(fromGbk && fromGbk->size() == wide.size());
    const std::optional<std::string> strict = CodePage::WideToGBKStrict(wide);
    if (strict) {
        Check(*strict == gbk && *fromGbk == wide);
    } else {
        Check(Contains(*fromGbk, L'?'));
    }
}

} // namespace

DV_FUZZ_TARGET(code_page)
{
    const std::string bytes = DVFuzz::Bytes(data, std::min(size, MAX_INPUT_BYTES));
    CheckGBK(bytes);
    CheckUTF8(bytes);
    CheckUTF16(bytes);
    std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(wchar_t));
    CheckWide(wide);
    // The same characters through the checked decoders: characters only.
    CheckWide(CodePage::UTF16LEToWide(bytes));
    CheckWide(CodePage::GBKToWide(bytes));
    return 0;
}
