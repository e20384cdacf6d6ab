#pragma once
// The K-line chart of a security: the price pane, the volume pane and up to
// seven indicator panes in a splitter, sharing the visible bars, the bar
// width and the cursor the holder keeps; the keys move the cursor, scroll
// and zoom, and ask the main loop for older bars; a day information panel
// follows the cursor.
// Threads: GUI thread only.

#include <array>
#include <optional>

#include "DVSWidget_RM.h"
#include "DrawerKey.h"
#include "KLineMath.h"

class DVInfoPage;
class DVKChart;
class DVKDrawer;
class DVKQuan;
class DVSWidget_KRelated;
class DVTSPAQuantity;
class ELThread;
class QAction;
class QActionGroup;
class QMenu;
class QSplitter;

class DVKDrawHolder : public DVSWidget_RM
{
    Q_OBJECT

public:
    static constexpr int INDICATOR_PANES = 8;
    static constexpr int MAX_VISIBLE_INDICATORS = 7;
    // The clicked pane: the price pane, the volume pane, then indicator
    // pane i as FIRST_INDICATOR_PANE + i.
    static constexpr int PRICE_PANE = 0;
    static constexpr int VOLUME_PANE = 1;
    static constexpr int FIRST_INDICATOR_PANE = 2;

    // The main loop is not owned; data requests are posted to it.
    DVKDrawHolder(ELThread* mainLoop, QWidget* parent);
    ~DVKDrawHolder() override;

    void SetSecurity(DVSecurity* security) override;
    void Notify(const SecurityID_t& id, int kind) override;
    void ResetShow();
    // The range by the view mode, the panel, and every pane painted now.
    void RepaintAll();
    // The history time-share window painted now (its data arrived).
    void RepaintHisTSP();
    // A date without a bar shows "No such date" and changes nothing.
    void JumpToDay(int date);
    // The stored drawer choice of a market side.
    void LoadDrawerSel(int marketKind);
    // The time-share of the panel's day in its own window; asks the main
    // loop for it when the security has not stored it.
    void ShowHisTSP();
    // 0 to 7 indicator panes; the choice is stored with a security shown.
    void SetIndicatorCount(int count);
    // The price and volume panes paint from their kept frames (on) or from
    // the bars every time (off, the comparison path).
    void SetFrameCacheEnabled(bool on);
    // Bars narrower than a pixel drawn by pixel columns (on) or in the
    // painter's batches (off) in both panes; on by default.
    void SetColumnPaintEnabled(bool on);
    // Bytes the panes' kept frames hold.
    qint64 FrameBytes() const;

    const KLine::Nav& Navigation() const { return m_nav; }
    int IndicatorCount() const { return m_indicatorCount; }
    DVKChart* PricePane() const { return m_price; }
    DVKQuan* VolumePane() const { return m_volume; }
    DVKDrawer* IndicatorPane(int i) const { return m_indicators[static_cast<size_t>(i)]; }
    DVInfoPage* InfoPage() const { return m_infoPage; }
    DVTSPAQuantity* HistoryWindow() const { return m_history; }
    QAction* RehaAction() const { return m_rehaAction; }
    QAction* WindowCountAction(int i) const { return m_windowCountActions[static_cast<size_t>(i)]; }
    QMenu* WindowCountMenu() const { return m_windowCountMenu; }
    QAction* SelDrawerAction() const { return m_selDrawerAction; }
    QAction* DrawerShowAction() const { return m_drawerShowAction; }
    QMenu* ContextMenu() const { return m_menu; }
    int ClickedPane() const { return m_clickedPane; }

signals:
    void SelectDay_SIGNAL(ulong date);

public slots:
    void WCMove_SLOT(WhitePos_s wp, double value);
    void SelectDay_SLOT(ulong date);
    // The price adjustment, for the securities and the stored option.
    virtual void Reha_SLOT();
    // The clicked pane's drawer through the selection dialog, stored for the
    // security's market side.
    virtual void Drawer_Sel_SLOT();
    // "DrawerShow" to the clicked price or volume pane, stored.
    virtual void Drawer_Show_SLOT();
    // "TwoWin" ... "NineWin": 0 to 7 indicator panes.
    void WindNum_SLOT(QAction* action);

protected:
    // The user's choice among the drawers that fit the pane (IKDrawer,
    // IKVolDrawer or IKBlankDrawer): true and the key when one was
    // confirmed; a box when none is loaded. Modal: call without the lock.
    virtual bool SelectDrawer(DrawerKey& chosen, int pane);
    // Fills the right-click menu. REQUIRES the security lock and a security.
    virtual void BuildMenu();

    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // REQUIRES the security lock held.
    void calculateView();
    void updateInfoPage();
    void requestData();
    void post(int stockCode, int futuresCode, int value);
    void showInfoPage(bool shown);
    void hideCursor();
    void pushCursor();
    void pushRange();
    void pushXStep();
    void layoutPanes();
    int paneAt(const QPoint& pos) const;
    DVSWidget_KRelated* clickedPane() const;
    // The market side of the shown security; none without one.
    std::optional<int> shownSide();
    // The keys of the visible indicator panes, top to bottom, stored.
    void storeIndicatorKeys(int side);
    void setCursorValueFromBar();
    std::vector<DayData_t> copyBars();

    ELThread* m_mainLoop;
    QSplitter* m_splitter = nullptr;
    DVKChart* m_price = nullptr;
    DVKQuan* m_volume = nullptr;
    std::array<DVKDrawer*, INDICATOR_PANES> m_indicators{};
    DVInfoPage* m_infoPage = nullptr;
    DVTSPAQuantity* m_history = nullptr;
    std::array<QAction*, INDICATOR_PANES> m_windowCountActions{};
    QActionGroup* m_windowCountGroup = nullptr;
    QAction* m_rehaAction = nullptr;
    QMenu* m_windowCountMenu = nullptr;
    QAction* m_selDrawerAction = nullptr;
    QAction* m_drawerShowAction = nullptr;
    int m_clickedPane = PRICE_PANE;
    KLine::Nav m_nav;
    double m_cursorValue = 0;
    int m_indicatorCount = 0;
};
