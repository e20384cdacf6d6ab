/*
 * Builds the requests sent to the form service and checks its replies before their contents are
 * used. A request starts as a zeroed header whose word at byte 8 says what is asked; the content
 * request adds two NUL-ended names. A tree reply is parsed in one go from a complete buffer. A
 * content reply goes in steps: ParseContentHead on its first bytes, CheckContentShape on the
 * counts, then IndexContent once the texts are in the sheet. No state is kept between calls.
 */
#include "ClientDBReplies.h"

#include <cstdlib>

#include "ByteReader.h"
#include "ClientDBSheet.h"
#include "CodePage.h"

namespace {

// Overwrites four bytes that must already exist in the string, lowest first: 1 at offset 8 gives
// 01 00 00 00.
void putLe32(std::string& out, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void appendUtf16Text(std::string& out, const std::wstring& text)
{
    out += CodePage::WideToUTF16LE(text);
    out.append(2, '\0');
}

} // namespace

int ClientDBReplies::ServicePort(std::string& error)
{
    error.clear();
    const char* text = std::getenv("DV_CDB_PORT");
    if (text == nullptr || *text == '\0')
        return SERVICE_PORT;
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    // Trailing characters reject the whole value, so "80x" gives the default port; a number too
    // big for long is clamped by strtol and fails the upper bound.
    if (*end != '\0' || port < 1 || port > 65535) {
        error = "DV_CDB_PORT is not a port number, " + std::to_string(SERVICE_PORT) + " used: " + text;
        return SERVICE_PORT;
    }
    return static_cast<int>(port);
}

bool ClientDBReplies::ReadUtf16Text(ByteReader& in, std::wstring& text)
{
    // The start is kept before the reader moves on: for "ab" six bytes are consumed, two units
    // counted and four bytes converted, leaving the NUL out.
    const uint8_t* start = in.Current();
    std::size_t units = 0;
    for (;;) {
        uint16_t unit = 0;
        if (!in.ReadU16(unit))
            return false;
        if (unit == 0)
            break;
        ++units;
    }
    text = CodePage::UTF16LEToWide(std::string_view(reinterpret_cast<const char*>(start), units * 2));
    return true;
}

uint32_t ClientDBReplies::ReadTotal(const uint8_t* data)
{
    // Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2]) << 16
           | static_cast<uint32_t>(data[3]) << 24;
}

std::string ClientDBReplies::TreeRequest()
{
    std::string request(REQUEST_HEADER, '\0');
    putLe32(request, 8, ASK_TREE);
    return request;
}

bool ClientDBReplies::ContentRequest(const std::wstring& database, const std::wstring& sheet, std::string& request)
{
    request.assign(REQUEST_HEADER, '\0');
    putLe32(request, 8, ASK_CONTENT);
    appendUtf16Text(request, database);
    appendUtf16Text(request, sheet);
    // Names of 3 and 5 code units make 16 + 8 + 12 = 36 bytes. An oversized request is still
    // filled in, so the result decides whether it may be sent.
    return request.size() <= BLOCK_SIZE;
}

bool ClientDBReplies::ParseTree(const uint8_t* data, std::size_t size, ClientDBDatabases& databases,
                                std::string& error)
{
    ByteReader in(data, size);
    uint32_t total = 0;
    int32_t kind = 0;
    if (!in.ReadU32(total) || !in.ReadI32(kind) || !in.Skip(4)) {
        error = "tree reply shorter than its header";
        return false;
    }
    if (kind != TREE_KIND) {
        error = "tree reply of kind " + std::to_string(kind);
        return false;
    }
    if (total != size) {
        error = "tree reply of " + std::to_string(size) + " bytes announces " + std::to_string(total);
        return false;
    }
    // A database is its name, its sheets, then "===="; one without the
    // separator at the end is dropped, and a repeated name keeps its first sheets.
    ClientDBDatabases parsed;
    std::wstring database;
    ClientDBSheetNames sheets;
    while (!in.AtEnd()) {
        // A name is read only after a separator has closed the previous database; otherwise the
        // next text is another sheet of the current one.
        if (database.empty() && !ReadUtf16Text(in, database)) {
            error = "tree reply ends inside a database name";
            return false;
        }
        if (in.AtEnd())
            break;
        std::wstring text;
        if (!ReadUtf16Text(in, text)) {
            error = "tree reply ends inside a sheet name";
            return false;
        }
        if (text == L"====") {
            parsed.emplace(database, sheets);
            sheets.clear();
            database.clear();
        } else {
            sheets.insert(text);
        }
    }
    databases = std::move(parsed);
    return true;
}

bool ClientDBReplies::ParseContentHead(const uint8_t* data, std::size_t size, ContentHead& head, std::string& error)
{
    ByteReader in(data, size);
    if (!in.ReadU32(head.total) || !in.Skip(4) || !in.ReadI32(head.rows) || !in.ReadI32(head.columns)
        || !in.Skip(4)) {
        error = "content reply shorter than its header";
        return false;
    }
    if (head.total < CONTENT_HEADER || head.total > MAX_CONTENT_TOTAL || head.total < size) {
        error = "content reply total " + std::to_string(head.total) + " out of range";
        return false;
    }
    if (!ReadUtf16Text(in, head.database) || !ReadUtf16Text(in, head.sheet)) {
        error = "content reply names do not end inside the first block";
        return false;
    }
    head.textStart = in.Position();
    // textStart is at most size and size at most the total, so this unsigned subtraction cannot
    // wrap.
    if ((head.total - head.textStart) % 2 != 0) {
        error = "content reply texts of an odd byte count";
        return false;
    }
    return true;
}

bool ClientDBReplies::CheckContentShape(const ContentHead& head, std::string& error)
{
    if (head.rows < 0 || head.rows > SheetContent::MAX_ROWS || head.columns < 0
        || head.columns > SheetContent::MAX_COLUMNS) {
        error = "content reply of " + std::to_string(head.rows) + " rows and " + std::to_string(head.columns)
                + " columns";
        return false;
    }
    return true;
}

bool ClientDBReplies::IndexContent(SheetContent& content, const ContentHead& head, int32_t chars, std::string& error)
{
    content.rows = head.rows;
    content.columns = head.columns;
    int32_t end = 0;
    const bool empty = head.rows == 0 || head.columns == 0;
    // The 2 x 2 cells "a", "", "bc", "d" take 2 + 1 + 3 + 2 = 8 characters; with 9, one would
    // belong to no cell and the reply is refused.
    if (content.Index(chars, &end) && end == chars && (!empty || chars == 0))
        return true;
    content.rows = 0;
    content.columns = 0;
    error = "content reply texts do not make " + std::to_string(head.rows) + " x " + std::to_string(head.columns)
            + " cells in " + std::to_string(chars) + " characters";
    return false;
}
