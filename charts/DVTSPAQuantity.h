#pragma once
// The time-share chart of one security: the day's price line, average line
// and minute volumes on the session time axis, the grid centred on the
// reference price, and two drawer overlays (price and volume area). It never
// asks for data: it paints what the security holds, today's or a stored past
// day's. Modes 1 and 2 let the simulator draw a day's prices or volumes.
// Threads: GUI thread only.

#include <list>
#include <vector>

#include <QRect>

#include "DVSWidget_RM.h"
#include "DrawerKey.h"
#include "PaneTitle.h"
#include "TSPChartMath.h"

class QAction;
class QPainter;
class TradeTimeTable;
struct TSPDrawerPoint;

class DVTSPAQuantity : public DVSWidget_RM
{
    Q_OBJECT

public:
    static constexpr int MODE_LIVE = 0;
    static constexpr int MODE_PRICES = 1;
    static constexpr int MODE_VOLUMES = 2;

    explicit DVTSPAQuantity(QWidget* parent);
    DVTSPAQuantity(DVSecurity* security, QWidget* parent);
    ~DVTSPAQuantity() override;

    // The title becomes the security's name; null keeps it.
    void SetSecurity(DVSecurity* security) override;
    // Repaints on kinds 0, 2 and 4 of the shown security.
    void Notify(const SecurityID_t& id, int kind) override;

    void SetMode(int mode);
    int Mode() const { return m_mode; }
    // The drawn prices and volumes of the editing modes; no repaint.
    void SetPointList1(const std::list<double>& prices);
    void SetPointList2(const std::list<unsigned>& volumes);
    void ClearPointLists();
    const std::list<double>& PointList1() const { return m_prices; }
    const std::list<unsigned>& PointList2() const { return m_volumes; }
    // 0 today, else the stored day of that date; no repaint.
    void SetHistoryDate(int date);
    int HistoryDate() const { return m_historyDate; }

    // The overlay choice of market kind 0 (stocks) or 1 (futures) from the
    // drawer settings; repaints. Nothing without settings.
    void LoadDrawerSel(int marketKind);
    DrawerKey PriceDrawerKey() const { return m_priceKey; }
    DrawerKey VolumeDrawerKey() const { return m_volumeKey; }
    bool IsPriceDrawerShown() const { return m_priceShown; }
    bool IsVolumeDrawerShown() const { return m_volumeShown; }

    static double DefaultWidth() { return 500.0; }
    static double DefaultHeight() { return 500 * 0.618; }

    // What the last paint computed and where it drew.
    const TSPChart::Scale& LastScale() const { return m_scale; }
    // Empty when the last paint drew no grid.
    const std::vector<TSPChart::GridLabel>& LastLabels() const { return m_labels; }
    const std::list<PaneTitle>& Titles() const { return m_titles; }
    QRect PriceArea() const { return m_priceArea; }
    QRect VolumeArea() const { return m_volumeArea; }
    QMenu* ContextMenu() const { return m_menu; }

public slots:
    void Drawer_Sel_SLOT();
    void Drawer_Show_SLOT();
    void Drawer_Sel_Vol_SLOT();
    void Drawer_Show_Vol_SLOT();

protected:
    // The user's choice among the loaded drawers of the interface (the
    // price overlay's when `volume` is false): true and the key when one was
    // confirmed, through the drawer selection dialog (a box when none is
    // loaded).
    virtual bool SelectDrawer(DrawerKey& chosen, bool volume);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Fills the right-click menu for a press at pos. REQUIRES a security.
    virtual void BuildMenu(const QPoint& pos);

private:
    void InitChart();
    // REQUIRE the security lock and a security.
    void ComputeScale(int minutes);
    void ComputeEditScale();
    void DrawGrid(QPainter& painter, const TSPChart::Layout& layout, const TradeTimeTable* sessions);
    void DrawTitle(QPainter& painter);
    void DrawLines(QPainter& painter, const TSPChart::Layout& layout);
    int Minutes() const;
    bool IsFutures() const;
    int MarketKind() const { return IsFutures() ? 1 : 0; }
    // The overlays found by their keys now; null when not loaded or lacking
    // the interface.
    QObject* PriceDrawer() const;
    QObject* VolumeDrawer() const;
    std::vector<TSPDrawerPoint> DrawerPoints() const;

    std::list<PaneTitle> m_titles;
    TSPChart::Scale m_scale;
    std::vector<TSPChart::GridLabel> m_labels;
    std::list<TSPData_t> m_points;
    int m_historyDate = 0;
    int m_mode = MODE_LIVE;
    std::list<double> m_prices;
    std::list<unsigned> m_volumes;
    QRect m_priceArea;
    QRect m_volumeArea;

    DrawerKey m_priceKey;
    bool m_priceShown = true;
    QAction* m_showDrawerAction = nullptr;
    QAction* m_selDrawerAction = nullptr;
    DrawerKey m_volumeKey;
    bool m_volumeShown = true;
    QAction* m_showVolDrawerAction = nullptr;
    QAction* m_selVolDrawerAction = nullptr;
};
