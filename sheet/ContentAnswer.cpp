#include "ContentAnswer.h"

#include "RelaySharedBlock.h"
#include "SegmentLock.h"

ContentAnswer::ContentAnswer(RelaySharedBlock* block, uint32_t pid, uint32_t changesAtRequest)
    : m_block(block), m_pid(pid), m_changes(changesAtRequest), m_table(*block)
{
}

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
    out.reserve(text.size());
    for (wchar_t ch : text) {
        const auto cp = static_cast<uint32_t>(ch);
        if (cp > 0xFFFF && cp <= 0x10FFFF) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else if (cp > 0x10FFFF) {
            out += u'\uFFFD';
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}
