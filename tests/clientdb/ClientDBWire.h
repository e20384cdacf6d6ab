#pragma once
// Reply bytes written field by field for the client-database tests.

#include <cstdint>
#include <string>
#include <vector>

#include "CodePage.h"

namespace ClientDBWire {

inline std::string Le32(int64_t value)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF));
    return out;
}

// A NUL-ended UTF-16LE text.
inline std::string Text(const std::wstring& text) { return CodePage::WideToUTF16LE(text) + std::string(2, '\0'); }

inline std::string Texts(const std::vector<std::wstring>& texts)
{
    std::string out;
    for (const std::wstring& text : texts)
        out += Text(text);
    return out;
}

// A tree reply of these texts; total -1 takes the true length.
inline std::string TreeReply(const std::vector<std::wstring>& texts, int64_t total = -1, int32_t kind = 1)
{
    const std::string body = Texts(texts);
    return Le32(total >= 0 ? total : static_cast<int64_t>(12 + body.size())) + Le32(kind) + Le32(0) + body;
}

// A content reply: header, names, then `cells` as they are (already texts).
inline std::string ContentReply(const std::wstring& database, const std::wstring& sheet, int64_t rows,
                                int64_t columns, const std::string& cells, int64_t total = -1)
{
    const std::string body = Text(database) + Text(sheet) + cells;
    return Le32(total >= 0 ? total : static_cast<int64_t>(20 + body.size())) + Le32(2) + Le32(rows) + Le32(columns)
           + Le32(0) + body;
}

} // namespace ClientDBWire
