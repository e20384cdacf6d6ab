#pragma once
// The price pane of the K-line chart: the visible day bars as candles, the
// highest and lowest visible price labelled, the title with the drawer's
// legend, the cursor, and the IKDrawer overlay. A double click switches the
// cursor on and off; Return emits the cursor day.
// Threads: GUI thread only.

#include "DVSWidget_KRelated.h"
#include "KLineMath.h"
#include "PaneTitle.h"
#include "SecurityID_t.h"

class IKDrawer;
class QPainter;

class DVKChart : public DVSWidget_KRelated
{
    Q_OBJECT

public:
    explicit DVKChart(QWidget* parent);
    ~DVKChart() override;

    // With a security: the title becomes its code and "(Day Line) ".
    void SetSecurity(DVSecurity* security) override;
    // The overlay choice of the market side (0 stocks, 1 futures).
    void LoadDrawerSel(int marketKind);

    const PaneTitle& Title() const { return m_title; }
    double Maximum() const { return m_maximum; }
    double Minimum() const { return m_minimum; }
    double YScale() const { return m_yScale; }

signals:
    void SelectDay_SIGNAL(ulong date);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

protected:
    QVector<QLineF> crossLines() const override;

private:
    // The candles, their extreme labels and the value axis.
    // REQUIRES the day lock held; bars is the locked vector.
    void drawOwn(QPainter& painter, const std::vector<DayData_t>& bars, const QRect* within);
    // Where the candle of a bar whose slot starts at x lies; empty without one.
    QRectF candleReach(const DayData_t& bar, double x) const;
    // The candles of bars `from` down to the newest visible one with the
    // labels among them; with a rectangle, only shapes that reach into it.
    void drawCandles(QPainter& painter, const std::vector<DayData_t>& bars, int from, const QRect* within);
    // The key cursor, and over it, inside its pixels, what a frame paints
    // after it: the candles from the cursor bar on and the axis.
    void drawKeyCursor(QPainter& painter, const std::vector<DayData_t>& bars);
    void drawLabel(QPainter& painter, const KLine::ExtremeLabel& label, double left, double width);
    void drawTitle(QPainter& painter, IKDrawer* drawer);
    double y(double value) const;

    // What the value range and the labels were computed from.
    struct RangeInputs
    {
        unsigned dataGeneration = 0;
        int last = 0;
        int first = 0;
        std::optional<std::pair<double, double>> drawerRange;
        int height = 0;
        bool stepped = false;
        bool operator==(const RangeInputs& o) const
        {
            return dataGeneration == o.dataGeneration && last == o.last && first == o.first
                && drawerRange == o.drawerRange && height == o.height && stepped == o.stepped;
        }
    };

    PaneTitle m_title;
    // The title the key of its kept copy was made for, and that key.
    struct TitleKey
    {
        PaneTitle title;
        QString key;
    };
    TitleKey m_titleKey;
    std::optional<RangeInputs> m_rangeInputs;
    std::vector<KLine::ExtremeLabel> m_labels;
    // The rows each visible candle reaches from its high to its low (NaN for
    // a bar without a candle), as the whole frame painted this paint event
    // found them: the cursor's strips after it need not make them again.
    std::vector<std::pair<double, double>> m_candleRows;
    bool m_candleRowsFresh = false;
};
