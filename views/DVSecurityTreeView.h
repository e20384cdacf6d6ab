#pragma once
// The quote list widget: one window of a block below a header row. Keys and
// the mouse move a current row, page keys and the wheel ask for the previous
// or next window, title clicks ask for a sort, Enter and a double click
// choose a security, a right click opens the security menu.
// The list lock is never held while a signal is emitted: the page's slots
// install a new window, which takes it.
// Threads: GUI thread only.

#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include <QFont>

#include "DVHeaderLine.h"
#include "DVSWidget_RM.h"
#include "DVSecurityLine.h"
#include "QuoteListRow.h"

class DVSecurityPool;

class DVSecurityTreeView final : public DVSWidget_RM
{
    Q_OBJECT

public:
    // The pool is not owned and outlives the view.
    DVSecurityTreeView(DVSecurityPool* pool, QWidget* parent);
    DVSecurityTreeView(DVSecurityPool* pool, const std::list<QuoteListRow>& entries, QWidget* parent);
    ~DVSecurityTreeView() override;

    void Notify(const SecurityID_t& id, int kind) override;

    void SetSide(int side);
    void SetStyleKind(int styleKind);
    void SetColumns(const std::list<ShowItem_e>& columns);
    void SetSecurities(const std::list<QuoteListRow>& entries);
    void SetFont(const QFont& font);
    QFont Font() const { return m_font; }
    int DataRowsPerPage() const;
    void ResetSortMark();
    void SetColumnOffset(int offset);
    // The window length under which PageDown knows the block has ended.
    void SetRowsPerRequest(int rows) { m_rowsPerRequest = rows; }
    // The clock of the rows' change highlight.
    void SetClock(DVSecurityLine::Clock clock);

    // For the page and tests.
    int CurrentRow() const { return m_currentRow; }
    int Offset() const;
    int RowsPerPage() const { return m_rowsPerPage; }
    double RowHeight() const;
    // Shown data rows: those the keys reach.
    int ShownRows() const;
    DVHeaderLine* Header() { return m_header.get(); }
    DVSecurityLine* Row(int index) { return m_rows[static_cast<std::size_t>(index)].get(); }
    QMenu* Menu() const { return m_menu; }

    void PageUp();
    void PageDown();

signals:
    void FreshStock_SIGNAL();
    void PagePlus_SIGNAL(uint rows);
    void PageMinus_SIGNAL(uint rows);
    void SortByItem_SIGNAL(SortType_e kind);
    void SecuritySelected_SIGNAL(SecurityID_s id);

public slots:
    void FreshStock_SLOT();
    void StockDataChanged_SLOT(DVSecurityLine* line);
    void HeaderItemPressed_SLOT(DVLineBase::ShowItem_e kind);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Init();
    void RefreshRows();
    void SyncCurrentSecurity();
    bool entriesEmpty() const;
    // The row under a press; 0 for the header or beyond the rows.
    int rowAt(double y) const;
    // Makes the pressed row current; false, the event ignored, off the rows.
    bool takeRowPress(QMouseEvent* event);
    DVSecurity* currentSecurity() const;
    void selectCurrent(bool selected);
    void showMenu();

    QFont m_font;
    DVSecurityPool* m_pool;
    mutable std::mutex m_listMutex;
    std::list<QuoteListRow> m_entries;  // guarded by m_listMutex
    int m_rowsPerPage = 0;
    int m_offset = 0;  // guarded by m_listMutex
    std::unique_ptr<DVHeaderLine> m_header;
    std::vector<std::unique_ptr<DVSecurityLine>> m_rows;
    int m_currentRow = 1;
    std::list<ShowItem_e> m_columns;
    int m_side = 0;
    int m_rowsPerRequest = 64;
};
