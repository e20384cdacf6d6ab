#pragma once
// One worksheet of the spreadsheet model as a Qt table: cells shown as the
// model's texts, an edit written back as one cell's change (so the sheet's
// change event follows it, as for any writer). The table covers the used
// range with room to type beyond it and grows when cells change further out.
// Application thread only.

#include <cstdint>
#include <string>

#include <QAbstractTableModel>

#include "SheetModel.h"

namespace sheethost {

class SheetGridModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    // At least this many rows and columns, and this many free ones past the
    // used range.
    static constexpr int MIN_ROWS = 100;
    static constexpr int MIN_COLUMNS = 26;
    static constexpr int SPARE = 20;

    explicit SheetGridModel(sheetapp::Ref<sheetapp::Worksheet> sheet, QObject* parent = nullptr);

    sheetapp::Worksheet* sheet() const { return m_sheet.get(); }
    // The sheet's name as it was last read (kept when the sheet is gone).
    const std::wstring& sheetName() const { return m_name; }
    // The cells (1-based, as the model counts) have changed: shown anew, the
    // table grown to cover them.
    void cellsChanged(std::int32_t row, std::int32_t column, std::int32_t rows, std::int32_t columns);
    // Reads the used range and the name again (after a rename, a load).
    void reload();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Text that reads as a number is stored as a number; an empty text clears
    // the cell. False (nothing written) when the model refuses it. The
    // workbook then holds a change of its user's.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // "A", "Z", "AA", ... for a 1-based column.
    static QString columnName(int column);
    // What an edit's text becomes in a cell.
    static sheetapp::Variant valueOfText(const QString& text);

private:
    void growTo(int rows, int columns);

    sheetapp::Ref<sheetapp::Worksheet> m_sheet;
    sheetapp::Ref<sheetapp::Range> m_cells;
    std::wstring m_name;
    int m_rows = MIN_ROWS;
    int m_columns = MIN_COLUMNS;
};

} // namespace sheethost
