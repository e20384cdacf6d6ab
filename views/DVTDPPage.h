#pragma once
// The trade detail page: the shown security's ticks of the day in as many
// column groups as the width allows, each a column of time, price, change and
// quantity rows; it follows the newest ticks until the user pages back.
// Setting a security asks the engine for its ticks.
// Threads: GUI thread only.

#include <array>
#include <list>

#include "DVSecurityWidget.h"
#include "DetailCells.h"
#include "QuoteRecords.h"

class ELThread;
class QScrollBar;

class DVTDPPage : public DVSecurityWidget
{
    Q_OBJECT

public:
    using Row = std::array<DetailCells::Cell, 4>;

    // The loop is not owned and outlives the page; a null loop drops the posts.
    DVTDPPage(ELThread* loop, QWidget* parent);
    ~DVTDPPage() override;

    void SetSecurity(DVSecurity* security) override;
    void Notify(const SecurityID_t& id, int kind) override;

    // The cells of one tick against the reference price.
    static Row RowCells(const TDPData_t& tick, double reference, int kind);

    // The paging state as the last paint left it; FirstShown is -1 when no
    // tick was drawn, ShownCount the number drawn.
    int Start() const { return m_start; }
    bool Follow() const { return m_follow; }
    int ColumnGroups() const { return m_columnGroups; }
    int RowsPerGroup() const { return m_rowsPerGroup; }
    int Pages() const { return m_pages; }
    int FirstShown() const { return m_firstShown; }
    int ShownCount() const { return m_shownCount; }
    QScrollBar* ScrollBar() const { return m_scrollBar; }

signals:
    void Escape_SIGNAL();

public slots:
    void ScrollValueChanged_SLOT(int value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ELThread* m_loop;
    QScrollBar* m_scrollBar;
    int m_start = 0;
    bool m_follow = true;
    int m_columnGroups = 0;
    int m_rowsPerGroup = 0;
    int m_pages = 0;
    int m_firstShown = -1;
    int m_shownCount = 0;
};
