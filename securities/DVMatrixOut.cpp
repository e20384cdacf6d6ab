/*
 * Keeps a rows x columns table of GBK texts in one flat array and converts cells to wide text when
 * they are read. Writers swap the array and both counts under the write lock. The two length
 * totals take the read lock themselves, so they must not be called between LockCells and
 * UnlockCells on the same thread.
 */
#include "DVMatrixOut.h"

#include <mutex>

#include "CodePage.h"

namespace {

constexpr std::size_t MAX_CELL_CHARS = 2047;

std::wstring toWide(const std::string& text)
{
    std::wstring wide = CodePage::GBKToWide(text);
    // The limit applies after conversion and so counts wide characters: 3000 bytes of two-byte
    // characters become 1500 and stay whole.
    if (wide.size() > MAX_CELL_CHARS)
        wide.resize(MAX_CELL_CHARS);
    return wide;
}

} // namespace

DVMatrixOut::DVMatrixOut(std::string name) : m_name(std::move(name)) {}

DVMatrixOut::~DVMatrixOut() = default;

void DVMatrixOut::SetCells(std::unique_ptr<std::string[]> cells, int rows, int columns)
{
    std::unique_lock lock(m_lock);
    // Counts that describe no array, or a negative one, would send a reader
    // that walks rows x columns through a null pointer or far past the end.
    const bool unusable = !cells || rows < 0 || columns < 0;
    m_cells = std::move(cells);
    m_rows = unusable ? 0 : rows;
    m_columns = unusable ? 0 : columns;
}

void DVMatrixOut::ClearCells()
{
    std::unique_lock lock(m_lock);
    m_cells.reset();
    m_rows = 0;
    m_columns = 0;
}

std::size_t DVMatrixOut::cellCount() const
{
    // Each count is widened before the product, which would overflow int at 50000 x 50000.
    return static_cast<std::size_t>(m_rows.load()) * static_cast<std::size_t>(m_columns.load());
}

std::wstring DVMatrixOut::GetCell(int row, int column) const
{
    const int rows = m_rows.load();
    const int columns = m_columns.load();
    if (!m_cells || row < 0 || column < 0 || row >= rows || column >= columns)
        return std::wstring();
    // Rows lie one after another: with 4 columns, row 2, column 1 is element 2 * 4 + 1 = 9.
    return toWide(m_cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns)
                          + static_cast<std::size_t>(column)]);
}

std::size_t DVMatrixOut::GetTextLength() const
{
    std::shared_lock lock(m_lock);
    std::size_t total = 0;
    if (m_cells) {
        for (std::size_t i = 0; i < cellCount(); ++i)
            total += m_cells[i].size();
    }
    return total;
}

std::size_t DVMatrixOut::GetWideTextLength() const
{
    std::shared_lock lock(m_lock);
    std::size_t total = 0;
    if (m_cells) {
        for (std::size_t i = 0; i < cellCount(); ++i)
            total += toWide(m_cells[i]).size();
    }
    return total;
}

const std::string* DVMatrixOut::LockCells() const
{
    // Stays locked on return, which keeps the array from being replaced or freed until
    // UnlockCells.
    m_lock.lock_shared();
    return m_cells.get();
}

void DVMatrixOut::UnlockCells() const { m_lock.unlock_shared(); }

std::wstring DVMatrixOut::GetWideName() const { return toWide(m_name); }
