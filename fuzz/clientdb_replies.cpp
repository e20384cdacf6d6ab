// The form service's replies as the client-database loop takes them: byte 0
// picks a tree (even) or a content reply (odd), the rest is the reply, whole.
// A tree that parses names only texts that lie inside the reply; a sheet that
// indexes has exactly rows x columns texts, every one ended inside its text.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "ClientDBReplies.h"
#include "ClientDBSheet.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

namespace {

void fuzzTreeReply(const uint8_t* data, std::size_t size)
{
    ClientDBDatabases databases{{L"kept", {}}};
    std::string error;
    if (!ClientDBReplies::ParseTree(data, size, databases, error)) {
        DVFuzz::Check(databases.size() == 1 && databases.count(L"kept") == 1 && !error.empty());
        return;
    }
    std::size_t texts = 0;
    for (const auto& [database, sheets] : databases)
        texts += 2 + sheets.size();  // name, sheets, separator
    DVFuzz::Check(ClientDBReplies::TREE_HEADER + 2 * texts <= size);
}

void fuzzContentReply(const uint8_t* data, std::size_t size)
{
    if (size < ClientDBReplies::CONTENT_HEADER || ClientDBReplies::ReadTotal(data) != size)
        return;  // the loop refuses or waits for these before parsing
    const std::size_t first = std::min(size, ClientDBReplies::BLOCK_SIZE);
    ClientDBReplies::ContentHead head;
    std::string error;
    if (!ClientDBReplies::ParseContentHead(data, first, head, error)
        || !ClientDBReplies::CheckContentShape(head, error))
        return;
    DVFuzz::Check(head.textStart <= first);
    static const std::unique_ptr<ClientDBSheet> sheet = std::make_unique<ClientDBSheet>();
    sheet->Clear();
    SheetContent& content = sheet->LockForWrite();
    const std::size_t textBytes = head.total - head.textStart;
    const auto chars = static_cast<int32_t>(textBytes / 2);
    DVFuzz::Check(content.Reserve(chars));
    if (textBytes > 0)
        std::memcpy(content.text, data + head.textStart, textBytes);
    if (ClientDBReplies::IndexContent(content, head, chars, error)) {
        DVFuzz::Check(content.rows == head.rows && content.columns == head.columns);
        if (content.rows > 0 && content.columns > 0) {
            const int32_t r = content.rows - 1;
            const int32_t c = content.columns - 1;
            const auto length = static_cast<int32_t>(std::char_traits<char16_t>::length(content.Cell(r, c)));
            DVFuzz::Check(content.offsets[r][c] + length == chars - 1);
        } else {
            DVFuzz::Check(chars == 0);
        }
    } else {
        DVFuzz::Check(content.rows == 0 && content.columns == 0);
    }
    sheet->UnlockWrite();
}

} // namespace

DV_FUZZ_TARGET(clientdb_replies)
{
    if (size < 1)
        return 0;
    if (data[0] % 2 == 0)
        fuzzTreeReply(data + 1, size - 1);
    else
        fuzzContentReply(data + 1, size - 1);
    return 0;
}
