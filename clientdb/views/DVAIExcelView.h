#pragma once
// The fetched sheet as a read-only table: a copy of the shared sheet's
// cells, rebuilt on FreshView_SIGNAL, or from a copy another thread made
// (Copy, then Show). GUI thread, but Copy.

#include <string>
#include <vector>

#include <QString>
#include <QTableView>

class ClientDBSheet;
class QStandardItemModel;

class DVAIExcelView final : public QTableView
{
    Q_OBJECT

public:
    static constexpr int ROW_HEIGHT = 19;
    static constexpr int COLUMN_WIDTH = 72;

    struct Cells
    {
        int rows = 0;
        int columns = 0;
        std::vector<QString> texts;  // row after row
    };

    // The sheet must outlive the view. Builds the first table at once.
    explicit DVAIExcelView(ClientDBSheet* sheet, QWidget* parent = nullptr);

    // Any thread: the sheet's texts and names, copied under its reader lock.
    static Cells Copy(ClientDBSheet* sheet, std::wstring* database = nullptr, std::wstring* name = nullptr);
    void Show(Cells cells);

signals:
    void FreshView_SIGNAL();

public slots:
    void FreshView_SLOT();

private:
    QStandardItemModel* m_model = nullptr;  // owned through the QObject parent
    ClientDBSheet* const m_sheet;
};
