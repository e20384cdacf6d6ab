/*
 * Fills the shared cell table with a used range, or with the too-large answer, and gives up once
 * the exchange has passed to someone else. Begin clears the table and restarts the check counter,
 * BeginContent fixes the counts, and PutCell then writes the cells. Ownership is tested again
 * along the way because the relay may give up at any moment. The free functions turn wide strings
 * into the UTF-16 the table holds.
 */
#include "ContentAnswer.h"

#include "RelaySharedBlock.h"
#include "SegmentLock.h"

ContentAnswer::ContentAnswer(RelaySharedBlock* block, uint32_t pid, uint32_t changesAtRequest)
    : m_block(block), m_pid(pid), m_changes(changesAtRequest), m_table(*block)
{
}

// The holder alone is not enough: the lock may be held for the same process in a later exchange,
// and only the change count tells the two apart. The result is a snapshot and can be outdated
// right after the call.
bool ExchangeIsOurs(const RelaySharedBlock& block, uint32_t pid, uint32_t changesAtRequest)
{
    return SegmentLock::Holder(block.lock) == pid && block.lock.changes.load() == changesAtRequest;
}

bool ContentAnswer::StillOurs() const { return ExchangeIsOurs(*m_block, m_pid, m_changes); }

bool ContentAnswer::Begin()
{
    if (!StillOurs())
        return false;
    m_table.Prepare();
    m_sinceCheck = 0;
    return true;
}

ContentAnswer::Step ContentAnswer::BeginContent(uint64_t rows, uint64_t columns)
{
    if (rows == 0 || columns == 0)
        return Step::Ok;
    // Compared at 64 bits, before the narrowing below: 4294967297 rows would otherwise become 1.
    if (rows > SharedCellTable::MAX_CONTENT_ROWS || columns > SharedCellTable::MAX_CONTENT_COLUMNS) {
        if (!StillOurs())
            return Step::Dropped;
        WriteTooLarge();
        return Step::TooLarge;
    }
    m_table.SetCounts(static_cast<uint32_t>(rows), static_cast<uint32_t>(columns));
    return Step::Ok;
}

ContentAnswer::Step ContentAnswer::PutCell(uint32_t row, uint32_t column, std::u16string_view text)
{
    // Calls 1 to 4095 after Begin skip the test; call 4096 makes it and restarts the count.
    if (++m_sinceCheck >= CHECK_EVERY) {
        m_sinceCheck = 0;
        if (!StillOurs())
            return Step::Dropped;
    }
    if (!m_table.PutCell(row, column, text)) {
        // The rewrite clears the whole area: never on an exchange given up
        // since the last check.
        if (!StillOurs())
            return Step::Dropped;
        WriteTooLarge();
        return Step::TooLarge;
    }
    return Step::Ok;
}

void ContentAnswer::WriteTooLarge() { m_table.SetTooLarge(); }

std::u16string ToTableText(const std::wstring& text)
{
    std::u16string out;
    PutTableText(text, &out);
    return out;
}

void PutTableText(const std::wstring& text, std::u16string* out)
{
    out->clear();
    AppendTableText(text, out);
}

void AppendTableText(const std::wstring& text, std::u16string* out)
{
    // Sized for the worst case (all pairs) and cut back: no check per unit.
    const std::size_t held = out->size();
    out->resize(held + text.size() * 2);
    char16_t* at = out->data() + held;
    for (wchar_t ch : text) {
        const auto cp = static_cast<uint32_t>(ch);
        // A unit up to U+FFFF is copied as it is, lone surrogates included. U+1F600 leaves 0xF600
        // after the subtraction and becomes 0xD83D, 0xDE00. Values beyond U+10FFFF turn into
        // U+FFFD.
        if (cp <= 0xFFFF) {
            *at++ = static_cast<char16_t>(cp);
        } else if (cp <= 0x10FFFF) {
            *at++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            *at++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            *at++ = u'\uFFFD';
        }
    }
    out->resize(static_cast<std::size_t>(at - out->data()));
}
