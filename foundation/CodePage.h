#pragma once
// The one set of text-encoding conversions of the code base: wide text
// (std::wstring, UTF-32 in process) to and from code page 936 (GBK), UTF-8 and
// UTF-16LE. Built on glibc's iconv with one converter per thread, so every
// function may be called from any thread.
//
// Characters with no form in the target encoding become '?' (narrow) or
// U+FFFD (wide), as the Windows code-page functions do with their defaults;
// the Strict variants report them instead.
//
//   std::string gbk = CodePage::WideToGBK(L"浦发银行");
//   std::wstring name = CodePage::GBKToWide(gbk);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CodePage {

std::string WideToGBK(std::wstring_view text);
std::wstring GBKToWide(std::string_view text);
std::string WideToUTF8(std::wstring_view text);
std::wstring UTF8ToWide(std::string_view text);

// Empty optional when a character cannot be converted.
std::optional<std::string> WideToGBKStrict(std::wstring_view text);
std::optional<std::wstring> GBKToWideStrict(std::string_view text);
std::optional<std::wstring> UTF8ToWideStrict(std::string_view text);

// UTF-16LE is the form of every wide text that crosses a file, socket, shared
// memory or archive. Characters above U+FFFF become surrogate pairs.
std::string WideToUTF16LE(std::wstring_view text);
// A lone surrogate or an odd trailing byte becomes U+FFFD.
std::wstring UTF16LEToWide(std::string_view bytes);

} // namespace CodePage
