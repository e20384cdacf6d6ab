/*
 * Shows a worksheet as a Qt table: cell values are read from the sheet whenever a view asks, and
 * only the name and the grid size are kept here. Qt counts rows and columns from 0 and the sheet
 * from 1, so each crossing adds or takes off one. Edits pass from setData through valueOfText to
 * the sheet and come back through cellsChanged, which also takes changes reported as sheet ranges.
 * The grid grows with the sheet's content and never shrinks.
 */
#include "SheetGridModel.h"

#include <algorithm>
#include <cmath>

#include <QLocale>

namespace sheethost {

using namespace sheetapp;

namespace {

// The cell at (row, column), 1-based, of every-cell range cells.
Ref<Range> cellAt(Range* cells, int row, int column)
{
    if (!cells)
        return {};
    auto item = cells->Item(row, column);
    if (!item)
        return {};
    // Item gives a variant holding a plain object, so the Range interface has to be asked for.
    return QueryAs<Range>(item.value.Object().get(), InterfaceId::Range);
}

} // namespace

SheetGridModel::SheetGridModel(Ref<Worksheet> sheet, QObject* parent)
    : QAbstractTableModel(parent), m_sheet(std::move(sheet))
{
    // Without a sheet m_cells stays null; data() then gives nothing and setData refuses.
    if (m_sheet)
        m_cells = m_sheet->GetCells().value;
    reload();
}

void SheetGridModel::reload()
{
    if (!m_sheet)
        return;
    if (auto name = m_sheet->Name())
        m_name = name.value;
    auto used = m_sheet->GetUsedRange().value;
    if (used) {
        // Last used row is first plus count minus one: 10 rows from row 3 end at row 12. SPARE
        // leaves blank cells beyond it.
        growTo(used->Row().value + used->RowCount().value - 1 + SPARE,
               used->Column().value + used->ColumnCount().value - 1 + SPARE);
    }
    if (m_rows > 0 && m_columns > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
}

// Sizes are held between the minimum and maximum, and a smaller request changes nothing. Qt needs
// each size change between its begin and end calls, or attached views lose track of their indexes.
// Growing from 100 to 120 rows announces 100 to 119.
void SheetGridModel::growTo(int rows, int columns)
{
    rows = std::min(std::max(rows, MIN_ROWS), MAX_ROWS);
    columns = std::min(std::max(columns, MIN_COLUMNS), MAX_COLUMNS);
    if (rows > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    }
    if (columns > m_columns) {
        beginInsertColumns(QModelIndex(), m_columns, columns - 1);
        m_columns = columns;
        endInsertColumns();
    }
}

void SheetGridModel::cellsChanged(std::int32_t row, std::int32_t column, std::int32_t rows, std::int32_t columns)
{
    if (row < 1 || column < 1 || rows < 1 || columns < 1)
        return;
    // 64-bit sums: a range up to the sheet's edge must not wrap.
    const std::int64_t lastRow = std::int64_t(row) + rows - 1, lastColumn = std::int64_t(column) + columns - 1;
    // The limit is applied in 64 bits, before the narrowing to int.
    growTo(int(std::min<std::int64_t>(lastRow + SPARE, MAX_ROWS)),
           int(std::min<std::int64_t>(lastColumn + SPARE, MAX_COLUMNS)));
    const int top = row - 1, left = column - 1;
    // Three rows from row 5 end at row 7, so top is 4 and bottom 6. A range wholly outside the
    // grid gives top > bottom, and no signal is sent.
    const int bottom = int(std::min<std::int64_t>(lastRow, m_rows)) - 1;
    const int right = int(std::min<std::int64_t>(lastColumn, m_columns)) - 1;
    if (top <= bottom && left <= right)
        emit dataChanged(index(top, left), index(bottom, right));
}

int SheetGridModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so Qt expects 0 for a valid parent.
    return parent.isValid() ? 0 : m_rows;
}

int SheetGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant SheetGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole))
        return {};
    auto cell = cellAt(m_cells.get(), index.row() + 1, index.column() + 1);
    if (!cell)
        return {};
    auto value = cell->Value();
    if (!value)
        return {};
    if (role == Qt::TextAlignmentRole) {
        // Aligned by the stored kind, not the look: digits held as text stay on the left.
        const bool number = value.value.Kind() == VariantKind::Double || value.value.Kind() == VariantKind::Int32
            || value.value.Kind() == VariantKind::UInt32;
        return int((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    std::wstring text;
    if (Failed(VariantToText(value.value, &text)))
        return QStringLiteral("#VALUE!");
    return QString::fromStdWString(text);
}

Variant SheetGridModel::valueOfText(const QString& text)
{
    // Clearing a cell stores an empty variant, not an empty text.
    if (text.isEmpty())
        return Variant();
    // Numbers as the cells show them: "." whatever the user's locale.
    bool number = false;
    const double d = QLocale::c().toDouble(text.trimmed(), &number);
    if (number && text.trimmed() == text && std::isfinite(d))
        return Variant::FromDouble(d);
    return Variant::FromText(text.toStdWString());
}

bool SheetGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_cells)
        return false;
    if (Failed(m_cells->SetItem(index.row() + 1, index.column() + 1, valueOfText(value.toString()))))
        return false;
    // The user's own change, unlike a feed's or an add-in's: the quit asks for it.
    if (auto book = m_sheet->GetParent(); book && book.value)
        book.value->SetUserChanged(true);
    // Announces the new value and grows the grid when the edit was near its edge.
    cellsChanged(index.row() + 1, index.column() + 1, 1, 1);
    return true;
}

Qt::ItemFlags SheetGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QVariant SheetGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return orientation == Qt::Horizontal ? columnName(section + 1) : QString::number(section + 1);
}

QString SheetGridModel::columnName(int column)
{
    QString name;
    // Letters count from 1, with no zero digit, hence the minus one on each round. 28 gives B,
    // then 27 / 26 = 1 gives A: "AB"; 26 gives "Z". Zero or less gives an empty name.
    for (; column > 0; column = (column - 1) / 26)
        name.prepend(QChar(ushort('A' + (column - 1) % 26)));
    return name;
}

} // namespace sheethost
