#include "ContentAnswer.h"

#include <cstring>

#include "RelaySharedBlock.h"
#include "SegmentLock.h"

ContentAnswer::ContentAnswer(RelaySharedBlock* block, uint32_t pid, uint32_t changesAtRequest)
    : m_block(block), m_pid(pid), m_changes(changesAtRequest)
{
}

bool ContentAnswer::StillOurs() const
{
    return SegmentLock::Holder(m_block->lock) == m_pid && m_block->lock.changes.load() == m_changes;
}

uint32_t ContentAnswer::Capacity() const { return static_cast<uint32_t>(m_block->AreaSize() / 2); }

bool ContentAnswer::Begin()
{
    if (!StillOurs())
        return false;
    m_block->SetEnd();
    std::memset(m_block->Area(), 0, m_block->AreaSize());
    m_block->rowCount = 0;
    m_block->columnCount = 0;
    m_offset = 0;
    m_sinceCheck = 0;
    return true;
}

ContentAnswer::Step ContentAnswer::BeginContent(uint64_t rows, uint64_t columns)
{
    if (rows == 0 || columns == 0)
        return Step::Ok;
    if (rows > RelaySharedBlock::MAX_ROWS || columns > RelaySharedBlock::MAX_COLUMNS) {
        WriteTooLarge();
        return Step::TooLarge;
    }
    m_block->rowCount = static_cast<uint32_t>(rows);
    m_block->columnCount = static_cast<uint32_t>(columns);
    return Step::Ok;
}

ContentAnswer::Step ContentAnswer::PutCell(uint32_t row, uint32_t column, std::u16string_view text)
{
    if (++m_sinceCheck >= CHECK_EVERY) {
        m_sinceCheck = 0;
        if (!StillOurs())
            return Step::Dropped;
    }
    if (TooLarge(m_offset, text.size(), Capacity())) {
        WriteTooLarge();
        return Step::TooLarge;
    }
    auto* area = reinterpret_cast<char16_t*>(m_block->Area());
    std::memcpy(area + m_offset, text.data(), text.size() * sizeof(char16_t));
    m_block->cells[static_cast<std::size_t>(row) * RelaySharedBlock::MAX_COLUMNS + column] = m_offset;
    // The area was cleared, so the NUL after the text is already there.
    m_offset += static_cast<uint32_t>(text.size()) + 1;
    return Step::Ok;
}

void ContentAnswer::WriteTooLarge()
{
    std::memset(m_block->Area(), 0, m_block->AreaSize());
    m_block->rowCount = 1;
    m_block->columnCount = 1;
    m_block->cells[0] = 0;
    if (TOO_LARGE_TEXT.size() < Capacity())
        std::memcpy(m_block->Area(), TOO_LARGE_TEXT.data(), TOO_LARGE_TEXT.size() * sizeof(char16_t));
    m_offset = static_cast<uint32_t>(TOO_LARGE_TEXT.size()) + 1;
}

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
