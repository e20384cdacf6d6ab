#pragma once
// The fixed texts of the logger: level file names, the path separator, the
// header markers and the level names, one set per character type. Constant
// expressions, so they exist before any logger and outlive every one.

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace LoggerDefaultsDetail {
template <typename CharT>
constexpr std::basic_string_view<CharT> pick(std::string_view narrow, std::wstring_view wide)
{
    if constexpr (std::is_same_v<CharT, char>)
        return narrow;
    else
        return wide;
}
} // namespace LoggerDefaultsDetail

template <typename CharT>
struct LoggerDefaults
{
    using View = std::basic_string_view<CharT>;

    // Log paths are wide in both sets.
    static constexpr std::wstring_view DetailFile = L"detail.log";
    static constexpr std::wstring_view InfoFile = L"info.log";
    static constexpr std::wstring_view WarningFile = L"warnning.log";
    static constexpr std::wstring_view ErrorFile = L"error.log";
    static constexpr std::wstring_view PathSeparator = L"/";

    static constexpr View OpenBracket = LoggerDefaultsDetail::pick<CharT>("[", L"[");
    static constexpr View CloseBracket = LoggerDefaultsDetail::pick<CharT>("]", L"]");
    static constexpr View LineEnd = LoggerDefaultsDetail::pick<CharT>("\n", L"\n");
    static constexpr View Tab = LoggerDefaultsDetail::pick<CharT>("\t", L"\t");
    static constexpr View Colon = LoggerDefaultsDetail::pick<CharT>(":", L":");
    static constexpr View Level1Name = LoggerDefaultsDetail::pick<CharT>("INFO", L"INFO");
    static constexpr View Level2Name = LoggerDefaultsDetail::pick<CharT>("WARNNING", L"WARNNING");
    static constexpr View Level3Name = LoggerDefaultsDetail::pick<CharT>("ERROR", L"ERROR");
    static constexpr View Level4Name = LoggerDefaultsDetail::pick<CharT>("DEBUG", L"DEBUG");

    // File of index 0 detail, 1 info, 2 warning, 3 error.
    static constexpr std::wstring_view FileName(uint32_t index)
    {
        switch (index) {
        case 0: return DetailFile;
        case 1: return InfoFile;
        case 2: return WarningFile;
        default: return ErrorFile;
        }
    }

    // Empty for a level without a name, so the header shows "[]".
    static constexpr View LevelName(uint32_t level)
    {
        switch (level) {
        case 1: return Level1Name;
        case 2: return Level2Name;
        case 3: return Level3Name;
        case 4: return Level4Name;
        default: return View();
        }
    }
};
