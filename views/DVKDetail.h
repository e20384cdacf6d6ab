#pragma once
// The K detail page: the day bars of the shown security as a table, one row
// per bar, the newest at the bottom, paged by a vertical scroll bar and keys.
// It reads the bars the engines stored and posts no data request; F1, F5 and
// F10 ask the main loop for the K-line or F10 page of the same security.
// Threads: GUI thread only.

#include <array>

#include "DVSecurityWidget.h"
#include "DetailCells.h"
#include "QuoteRecords.h"

class ELThread;
class QScrollBar;

class DVKDetail : public DVSecurityWidget
{
    Q_OBJECT

public:
    static constexpr int COLUMNS = 11;
    using Row = std::array<DetailCells::Cell, COLUMNS>;

    // The loop is not owned and outlives the page; a null loop drops the posts.
    DVKDetail(ELThread* loop, QWidget* parent);
    ~DVKDetail() override;

    void SetSecurity(DVSecurity* security) override;
    void Notify(const SecurityID_t& id, int kind) override;

    // The cells of one bar; `older` is null for the oldest bar. `circulating`
    // is the circulating share capital, or negative without a record.
    static Row RowCells(const DayData_t& bar, const DayData_t* older, int kind, double circulating);

    // The paging state as the last paint left it.
    int Top() const { return m_top; }
    int RowsPerPage() const { return m_rowsPerPage; }
    int FullPages() const { return m_fullPages; }
    int Rest() const { return m_rest; }
    QScrollBar* ScrollBar() const { return m_scrollBar; }

signals:
    void Escape_SIGNAL();

public slots:
    void ScrollValueChanged_SLOT(int value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void postShowPage(int page);
    void resetCounts();

    ELThread* m_loop;
    QScrollBar* m_scrollBar;
    int m_top = 0;
    int m_rowsPerPage = 0;
    int m_fullPages = 0;
    int m_rest = 0;
};
