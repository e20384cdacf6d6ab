#pragma once
// The price pane of the K-line chart: the visible day bars as candles, the
// highest and lowest visible price labelled, the title with the drawer's
// legend, the cursor, and the IKDrawer overlay. A double click switches the
// cursor on and off; Return emits the cursor day.
// Threads: GUI thread only.

#include "DVSWidget_KRelated.h"
#include "KLineMath.h"
#include "PaneTitle.h"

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
    void DrawCross() override;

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

private:
    // REQUIRES the day lock held; bars is the locked vector.
    void drawBars(const std::vector<DayData_t>& bars);
    // The key cursor on the slot starting at x.
    void drawKeyCursor(QPainter& painter, const DayData_t& bar, double x);
    void drawCandle(QPainter& painter, const DayData_t& bar, double left, double width);
    void drawLabel(QPainter& painter, double value, double left, double width, int line);
    void drawTitle(IKDrawer* drawer);
    double y(double value) const;
    void moveCursorTo(const QPoint& pos);

    PaneTitle m_title;
    bool m_maximumLabelled = false;
    bool m_minimumLabelled = false;
};
