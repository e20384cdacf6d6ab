/*
 * Reads form service requests from raw bytes and builds the replies. ParseRequest can be called
 * again on the same, growing buffer until it stops answering Incomplete. WriteTreeReply fills one
 * block for the caller to send, while SendContentReply measures the sheet's text with
 * UsedTextUnits and sends through the callback itself. Names travel in both replies as
 * NUL-terminated UTF-16LE, made by nameBytes.
 */
#include "FormServiceWire.h"

#include <cstring>

#include "ByteReader.h"
#include "ByteWriter.h"
#include "ClientDBSheet.h"
#include "CodePage.h"

namespace {

constexpr std::size_t KIND_OFFSET = 8;
constexpr char NUL_UNIT[2] = {0, 0};

// The terminator is two zero bytes, so "ab" becomes 6 bytes.
std::string nameBytes(const std::wstring& name)
{
    std::string bytes = CodePage::WideToUTF16LE(name);
    bytes.append(NUL_UNIT, 2);
    return bytes;
}

} // namespace

FormServiceWire::RequestState FormServiceWire::ParseRequest(const uint8_t* data, std::size_t size,
                                                            FormRequest& request)
{
    ByteReader in(data, size);
    uint32_t zero = 0;
    int32_t kind = 0;
    // Request layout: four bytes skipped, a zero word at offset 4, the kind at 8, four more bytes
    // skipped, then the names from offset 16.
    if (!in.Skip(4) || !in.ReadU32(zero) || !in.ReadI32(kind))
        return RequestState::Incomplete;
    // Decided as soon as 12 bytes are in, so a request of another kind is turned down without
    // waiting for the rest.
    if (zero != 0 || (kind != ClientDBReplies::ASK_TREE && kind != ClientDBReplies::ASK_CONTENT))
        return RequestState::Ignored;
    if (!in.Skip(4))
        return RequestState::Incomplete;
    if (kind == ClientDBReplies::ASK_TREE)
        return RequestState::Tree;
    // Filled locally, so the caller's request stays unchanged while a name is still incomplete.
    FormRequest parsed;
    if (!ClientDBReplies::ReadUtf16Text(in, parsed.database) || !ClientDBReplies::ReadUtf16Text(in, parsed.sheet))
        return RequestState::Incomplete;
    request = std::move(parsed);
    return RequestState::Content;
}

FormServiceWire::TreeReply FormServiceWire::WriteTreeReply(uint8_t* buffer, const ClientDBEntries& entries)
{
    static_assert(KIND_OFFSET + 4 == ClientDBReplies::TREE_HEADER, "tree header: total, kind, one word of ours");
    TreeReply reply;
    std::memset(buffer, 0, ClientDBReplies::BLOCK_SIZE);
    ByteWriter payload(buffer + ClientDBReplies::TREE_HEADER, TREE_PAYLOAD_LIMIT);
    const std::string separator = nameBytes(L"====");
    bool full = false;
    for (const auto& [key, entry] : entries) {
        if (!entry.open)
            continue;
        for (const auto& [database, sheets] : entry.databases) {
            // After the first workbook that does not fit, later ones are counted as cut even if
            // they are small enough. The reply is thus an unbroken run from the start of the key
            // order.
            if (full) {
                ++reply.workbooksCut;
                continue;
            }
            // The block is built before anything is written, so a workbook goes in whole or not at
            // all. Workbook "A" with one sheet "S1" takes 4 + 6 + 10 = 20 bytes, separator
            // included.
            std::string block = nameBytes(database);
            for (const std::wstring& sheet : sheets)
                block += nameBytes(sheet);
            block += separator;
            if (block.size() > payload.Capacity() - payload.Size()) {
                full = true;
                ++reply.workbooksCut;
                continue;
            }
            payload.WriteBytes(block.data(), block.size());
        }
    }
    // The header is written last because the total is known only once the payload is complete.
    reply.total = ClientDBReplies::TREE_HEADER + payload.Size();
    ByteWriter head(buffer, ClientDBReplies::TREE_HEADER);
    head.WriteU32(static_cast<uint32_t>(reply.total));
    head.WriteI32(ClientDBReplies::TREE_KIND);
    head.WriteU32(0);
    return reply;
}

std::size_t FormServiceWire::WriteEmptyContentReply(uint8_t* buffer)
{
    ByteWriter head(buffer, ClientDBReplies::CONTENT_HEADER);
    head.WriteU32(static_cast<uint32_t>(ClientDBReplies::CONTENT_HEADER));
    head.WriteI32(CONTENT_KIND);
    head.WriteI32(0);
    head.WriteI32(0);
    head.WriteU32(0);
    return ClientDBReplies::CONTENT_HEADER;
}

// Finds the bottom right cell's offset and scans to its NUL: a last text "abc" at offset 10 gives
// 13. This counts on that cell's text standing last in the buffer.
int32_t FormServiceWire::UsedTextUnits(const SheetContent& cells)
{
    if (cells.rows <= 0 || cells.columns <= 0 || cells.text == nullptr)
        return 0;
    const int32_t last = cells.offsets[cells.rows - 1][cells.columns - 1];
    if (last < 0 || last >= cells.capacity)
        return 0;
    int32_t end = last;
    while (end < cells.capacity && cells.text[end] != 0)
        ++end;
    // A last text without its NUL inside the buffer sends nothing of it.
    return end < cells.capacity ? end : 0;
}

FormServiceWire::ContentSend FormServiceWire::SendContentReply(uint8_t* buffer, const SheetContent& cells,
                                                               const std::wstring& database,
                                                               const std::wstring& sheet, const Sender& send)
{
    const std::string names = nameBytes(database) + nameBytes(sheet);
    const std::size_t head = ClientDBReplies::CONTENT_HEADER + names.size();
    // Checked before the writer is used, since head and names have to go into one block in either
    // way of sending.
    if (head > ClientDBReplies::BLOCK_SIZE)
        return ContentSend::NamesTooLong;
    const int32_t units = UsedTextUnits(cells);
    // One unit more than the text, for the closing NUL: 13 units make 28 bytes, and an empty sheet
    // still sends 2. With 10 bytes of names the payload is 38 and the total 58.
    const std::size_t textBytes = (static_cast<std::size_t>(units) + 1) * 2;
    const std::size_t payload = names.size() + textBytes;
    const std::size_t total = ClientDBReplies::CONTENT_HEADER + payload;

    ByteWriter out(buffer, ClientDBReplies::BLOCK_SIZE);
    out.WriteU32(static_cast<uint32_t>(total));
    out.WriteI32(CONTENT_KIND);
    out.WriteI32(cells.rows);
    out.WriteI32(cells.columns);
    out.WriteU32(0);
    out.WriteBytes(names.data(), names.size());
    // Names and texts have even byte counts, so the largest payload sent this way is 32,746 bytes,
    // or 32,766 with the header.
    if (payload < ONE_SEND_PAYLOAD) {
        if (units > 0)
            out.WriteBytes(cells.text, static_cast<std::size_t>(units) * 2);
        out.WriteBytes(NUL_UNIT, 2);
        return send(buffer, out.Size()) ? ContentSend::Sent : ContentSend::SendFailed;
    }
    // The total already sent in the head covers both sends. An empty sheet gets here only through
    // very long names; its NUL then comes from NUL_UNIT, as the sheet's buffer may hold no text.
    if (!send(buffer, head))
        return ContentSend::SendFailed;
    // The text's last NUL stands in the sheet, so it goes in the same send.
    const bool sent = units > 0 ? send(cells.text, textBytes) : send(NUL_UNIT, 2);
    return sent ? ContentSend::Sent : ContentSend::SendFailed;
}
