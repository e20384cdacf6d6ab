#pragma once
// The fetched sheet as a read-only table: a copy of the shared sheet's
// cells, rebuilt on FreshView_SIGNAL. GUI thread.

#include <QTableView>

class ClientDBSheet;
class QStandardItemModel;

class DVAIExcelView final : public QTableView
{
    Q_OBJECT

public:
    static constexpr int ROW_HEIGHT = 19;
    static constexpr int COLUMN_WIDTH = 72;

    // The sheet must outlive the view. Builds the first table at once.
    explicit DVAIExcelView(ClientDBSheet* sheet, QWidget* parent = nullptr);

signals:
    void FreshView_SIGNAL();

public slots:
    void FreshView_SLOT();

private:
    QStandardItemModel* m_model = nullptr;  // owned through the QObject parent
    ClientDBSheet* const m_sheet;
};
