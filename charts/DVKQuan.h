#pragma once
// The volume pane of the K-line chart: one volume bar per visible day, red
// when the day did not fall and cyan when it did, the cursor, the value axis,
// and the IKVolDrawer overlay with its legend.
// Threads: GUI thread only.

#include "DVSWidget_KRelated.h"
#include "DrawerInterfaces.h"

class DVKQuan : public DVSWidget_KRelated
{
    Q_OBJECT

public:
    explicit DVKQuan(QWidget* parent);
    ~DVKQuan() override;

    // The overlay choice of the market side (0 stocks, 1 futures).
    void LoadDrawerSel(int marketKind);
    // The range from 0 to the largest visible volume and its scale.
    // REQUIRES the pane's security lock held and a security shown.
    virtual void CalculateRange();

    double Maximum() const { return m_maximum; }
    double YScale() const { return m_yScale; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The volume bars and the value axis; with a rectangle, only what can
    // reach it. REQUIRE bars the locked day bars.
    void drawOwn(QPainter& painter, const std::vector<DayData_t>& bars, const QRect* within);
    void drawVolumes(QPainter& painter, const std::vector<DayData_t>& bars, bool rising, const QRect* within);
    // Where the volume bar of a bar whose slot starts at x lies.
    QRectF volumeReach(const DayData_t& bar, double x) const;
    // The cursor, and over it, inside its pixels, the axis.
    void drawCursor(QPainter& painter);
    void drawLegend(QPainter& painter, QList<LegendItem>* legend);

};
