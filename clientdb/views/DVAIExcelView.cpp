/*
 * Shows a copy of the shared sheet in a table view. Copy takes the texts and names out under the
 * sheet's lock, and Show turns them into a new item model on the GUI thread. FreshView_SLOT does
 * both in a row.
 */
#include "DVAIExcelView.h"

#include <vector>

#include <QHeaderView>
#include <QStandardItemModel>

#include "ClientDBSheet.h"

DVAIExcelView::DVAIExcelView(ClientDBSheet* sheet, QWidget* parent) : QTableView(parent), m_sheet(sheet)
{
    // Every row and column gets the same size; the headers' defaults do it
    // without one resize per section.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultSectionSize(COLUMN_WIDTH);
    // The connection must stand before the emit, which runs the slot directly and so fills the
    // table during construction.
    connect(this, &DVAIExcelView::FreshView_SIGNAL, this, &DVAIExcelView::FreshView_SLOT);
    emit FreshView_SIGNAL();
}

void DVAIExcelView::FreshView_SLOT()
{
    Show(Copy(m_sheet));
}

DVAIExcelView::Cells DVAIExcelView::Copy(ClientDBSheet* sheet, std::wstring* database, std::wstring* name)
{
    // Copy the texts under the reader lock only, so a writer waits for the
    // copy and not for the items.
    Cells copy;
    if (sheet == nullptr)
        return copy;
    std::wstring databaseName;
    std::wstring sheetName;
    const SheetContent& cells = sheet->LockCells(databaseName, sheetName);
    copy.rows = cells.rows;
    copy.columns = cells.columns;
    if (cells.rows > 0 && cells.columns > 0) {
        // Widened before multiplying, since the product of two int counts can exceed int: 100,000
        // rows by 30,000 columns are 3,000,000,000 cells.
        copy.texts.reserve(static_cast<std::size_t>(copy.rows) * static_cast<std::size_t>(copy.columns));
        for (int r = 0; r < copy.rows; ++r)
            for (int c = 0; c < copy.columns; ++c)
                copy.texts.push_back(QString::fromUtf16(cells.Cell(r, c)));
    }
    sheet->UnlockCells();
    if (database != nullptr)
        *database = std::move(databaseName);
    if (name != nullptr)
        *name = std::move(sheetName);
    return copy;
}

// Takes the cells by value so that the strings can be moved into the items. One iterator runs
// along with both loops, which must keep Copy's row-by-row order: in a 2 by 3 sheet, cell (1,0) is
// texts[3].
void DVAIExcelView::Show(Cells cells)
{
    const int rows = cells.rows;
    const int columns = cells.columns;
    auto* model = new QStandardItemModel(0, columns, this);
    // Without Qt::ItemIsEditable the cells cannot be edited.
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    auto text = cells.texts.begin();
    for (int r = 0; r < rows; ++r) {
        model->insertRow(r);
        for (int c = 0; c < columns; ++c, ++text) {
            auto* item = new QStandardItem();
            item->setData(std::move(*text), Qt::EditRole);
            item->setFlags(flags);
            model->setItem(r, c, item);
        }
    }
    // The old model is deleted only after setModel has switched the view to the new one.
    QStandardItemModel* old = m_model;
    m_model = model;
    setModel(m_model);
    delete old;
}
