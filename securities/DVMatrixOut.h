#pragma once
// A named table of texts (code page 936) that an indicator set carries beside
// its series. SetCells/ClearCells take the write lock; GetCell takes none, so
// a reader that may race a writer brackets its reads with LockCells and
// UnlockCells. The counts may be read from any thread.

#include <atomic>
#include <cstddef>
#include <memory>
#include <shared_mutex>
#include <string>

class DVMatrixOut
{
public:
    explicit DVMatrixOut(std::string name);
    virtual ~DVMatrixOut();
    DVMatrixOut(const DVMatrixOut&) = delete;
    DVMatrixOut& operator=(const DVMatrixOut&) = delete;

    // Takes over an array of rows x columns texts, row after row, and its
    // counts. REQUIRES: the array holds rows x columns texts. A null array or
    // a negative count stores counts of 0 (a non-null array is still kept).
    void SetCells(std::unique_ptr<std::string[]> cells, int rows, int columns);
    // Frees the cells; the counts return to 0.
    void ClearCells();
    int GetRowCount() const { return m_rows.load(); }
    int GetColumnCount() const { return m_columns.load(); }
    // The cell as wide text (at most 2047 characters); empty out of range.
    std::wstring GetCell(int row, int column) const;
    std::size_t GetTextLength() const;      // bytes of all cells
    std::size_t GetWideTextLength() const;  // characters of all cells, converted as GetCell
    // Takes the read lock and hands out the array (null when there is none);
    // REQUIRES UnlockCells on the same thread afterwards.
    const std::string* LockCells() const;
    void UnlockCells() const;

    std::string GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    std::wstring GetWideName() const;

private:
    std::size_t cellCount() const;

    mutable std::shared_mutex m_lock;
    std::string m_name;
    std::atomic<int> m_columns{0};
    std::atomic<int> m_rows{0};
    std::unique_ptr<std::string[]> m_cells;  // guarded by m_lock
};
