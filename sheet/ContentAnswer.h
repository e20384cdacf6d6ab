#pragma once
// The worksheet side's answer to a content request in the relay channel's
// cell table (SharedCellTable): the used range's texts row by row, or the one
// "too large" cell when they or the range do not fit. The table is written
// only while the exchange is still ours: the segment lock is held for this
// process and its change count is the one seen at the request. An exchange
// the relay gave up (it timed out and went on) is dropped, so a late answer
// never overwrites another's.
//
// Threads: one answer at a time, from the thread that answers requests.
//
//   ContentAnswer answer(block, getpid(), changesAtRequest);
//   if (answer.Begin() && answer.BeginContent(rows, columns) == ContentAnswer::Step::Ok)
//       for each cell in row-major order: if (answer.PutCell(r, c, text) != Step::Ok) break;
//   if (answer.StillOurs()) post the reply;

#include <cstdint>
#include <string>
#include <string_view>

#include "SharedCellTable.h"

class ContentAnswer final
{
public:
    // Cells written between two checks that the exchange is still ours.
    static constexpr uint32_t CHECK_EVERY = 4096;

    enum class Step { Ok, TooLarge, Dropped };

    // The block is the add-in's mapping and must outlive the answer; pid is
    // this process, changesAtRequest the lock word's change count seen when
    // the request arrived.
    ContentAnswer(RelaySharedBlock* block, uint32_t pid, uint32_t changesAtRequest);

    bool StillOurs() const;
    // Clears the text area and both counts; false, touching nothing, when the
    // exchange is no longer ours.
    bool Begin();
    // Sets the counts for a used range; one beyond the table's 65,536 x 256
    // gets the too-large answer. Zero rows or columns leave both counts 0.
    Step BeginContent(uint64_t rows, uint64_t columns);
    // REQUIRES: BeginContent gave Ok; cells come in row-major order.
    Step PutCell(uint32_t row, uint32_t column, std::u16string_view text);
    // Clears the area and leaves the one "too large" cell.
    void WriteTooLarge();

private:
    RelaySharedBlock* const m_block;
    const uint32_t m_pid;
    const uint32_t m_changes;
    SharedCellTable m_table;
    uint32_t m_sinceCheck = 0;
};

// True while the segment lock is held for `pid` and its change count is the
// one seen at the request: the exchange has not been given up.
bool ExchangeIsOurs(const RelaySharedBlock& block, uint32_t pid, uint32_t changesAtRequest);

// A cell text as the table holds it: UTF-16, surrogate pairs for code points
// above U+FFFF.
std::u16string ToTableText(const std::wstring& text);
// The same into *out, whose room is kept from one cell to the next.
void PutTableText(const std::wstring& text, std::u16string* out);
// The same after what *out holds.
void AppendTableText(const std::wstring& text, std::u16string* out);
