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
    connect(this, &DVAIExcelView::FreshView_SIGNAL, this, &DVAIExcelView::FreshView_SLOT);
    emit FreshView_SIGNAL();
}

void DVAIExcelView::FreshView_SLOT()
{
    // Copy the texts under the reader lock only, so a writer waits for the
    // copy and not for the items.
    int rows = 0;
    int columns = 0;
    std::vector<QString> texts;
    if (m_sheet != nullptr) {
        std::wstring database;
        std::wstring name;
        const SheetContent& cells = m_sheet->LockCells(database, name);
        rows = cells.rows;
        columns = cells.columns;
        if (rows > 0 && columns > 0) {
            texts.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    texts.push_back(QString::fromUtf16(cells.Cell(r, c)));
        }
        m_sheet->UnlockCells();
    }

    auto* model = new QStandardItemModel(0, columns, this);
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    auto text = texts.begin();
    for (int r = 0; r < rows; ++r) {
        model->insertRow(r);
        for (int c = 0; c < columns; ++c, ++text) {
            auto* item = new QStandardItem();
            item->setData(std::move(*text), Qt::EditRole);
            item->setFlags(flags);
            model->setItem(r, c, item);
        }
    }
    QStandardItemModel* old = m_model;
    m_model = model;
    setModel(m_model);
    delete old;
}
