#pragma once
// The K-line chart's day information panel: the figures of the bar under the
// cursor (date, cursor value, prices, volume, amount, change, amplitude and,
// for stocks, the turnover rate), kept as ready texts so a paint only draws.
// Threads: GUI thread only.

#include <array>

#include <QColor>
#include <QFont>
#include <QString>

#include "DVSecurityWidget.h"
#include "DetailCells.h"
#include "QuoteRecords.h"

class DVInfoPage : public DVSecurityWidget
{
    Q_OBJECT

public:
    static constexpr int STOCK_ROWS = 12;
    static constexpr int FUTURES_ROWS = 10;
    static constexpr int WIDTH = 156;
    static constexpr int HEIGHT = 206;

    explicit DVInfoPage(QWidget* parent);
    ~DVInfoPage() override;

    // Fills every cell from the bar, the next older one (zeroed for the
    // oldest bar), the cursor value and the kind, and schedules a repaint.
    // False, with the failure logged, when the bar's date does not parse: the
    // date then reads "--" and the other cells are still filled. Never throws.
    bool SetDayData(const DayData_t& bar, const DayData_t& previousBar, double value, int kind);
    int ShownDay() const { return m_shownBar.date; }
    double PageWidth() const { return WIDTH; }
    double PageHeight() const { return HEIGHT; }

    QSize sizeHint() const override;
    void Notify(const SecurityID_t& id, int kind) override;

    // For tests: the cells as the last SetDayData left them, and the labels.
    const DetailCells::Cell& CellAt(int row) const { return m_cells[static_cast<std::size_t>(row)]; }
    QString LabelAt(int row, bool futures) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_penWidth = 1;
    QColor m_labelColour;
    QFont m_font;
    std::array<QString, STOCK_ROWS> m_stockLabels;
    std::array<DetailCells::Cell, STOCK_ROWS> m_cells;
    std::array<QString, FUTURES_ROWS> m_futuresLabels;
    DayData_t m_shownBar;
    int m_shownKind = 0;
};
