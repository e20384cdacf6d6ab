#pragma once
// The day summary panel of the time-share page: two columns of the day's
// figures, one layout for stock-side securities (5 rows) and one for futures
// (6 rows, with the average price and the position from today's time-share
// points). Hidden for indexes. Threads: GUI thread only.

#include <array>
#include <vector>

#include "DVSecurityWidget.h"
#include "QuotePanelCells.h"

class DVSummaryInfo : public DVSecurityWidget
{
    Q_OBJECT

public:
    static constexpr int STOCK_HEIGHT = 97;
    static constexpr int FUTURES_HEIGHT = 116;

    explicit DVSummaryInfo(QWidget* parent);

    void SetSecurity(DVSecurity* security) override;
    void Notify(const SecurityID_t& id, int kind) override;

    // The grid, w x h, of the layout the kind chooses; the points are
    // today's (oldest first), read by the futures layout only.
    QuotePanelCells::Cells Cells(const QuotePanelCells::Source& source, const std::vector<TSPData_t>& points,
                                 double w, double h) const;

    // The summary's texts, each "--" where nothing can be computed.
    // V: the stock volume format; F: the futures one.
    static QString VolumeText(double v);
    static QString FuturesVolumeText(double v);
    // The volume ratio of volume v at minute t against b per minute.
    static QString VolumeRatioText(double v, uint32_t b, int t);
    // Trading minutes elapsed at minute t: 9:30-11:30 and 13:00-15:00, the
    // lunch break counted as the morning's 120; 0 outside 9:30-15:00.
    static int ElapsedMinutes(int t);
    static QString PositionChangeText(int64_t change);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QuotePanelCells::Cells stockCells(const QuotePanelCells::Source& source, double w, double h) const;
    QuotePanelCells::Cells futuresCells(const QuotePanelCells::Source& source, const std::vector<TSPData_t>& points,
                                        double w, double h) const;

    std::array<QString, 10> m_stockLabels;
    std::array<QString, 12> m_futuresLabels;
};
