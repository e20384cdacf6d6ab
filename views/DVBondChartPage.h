#pragma once
// The stock top page's bond page: the yield curve of one bond block. Every
// bond of the block that passes the current filter is a point at its
// remaining term (horizontal) and its annual yield at the sell or the buy
// price (vertical). A double click on a point, or a search by code, opens the
// bond's information window; a double click elsewhere toggles a cross-hair.
// The page also writes the bond interest file of the whole block.
//
// The scale of a paint comes from the largest yield of the previous paint's
// points. Hit rectangles are kept for every bond ever plotted: a bond of the
// current list that the filter now hides still answers at its old place.
//
// Threads: GUI thread only. The block list is guarded by the list lock
// (SetBlockList waits for it; the readers give up after 5 s with a
// "DeadLock!" line and read nothing). Requests leave through the main loop's
// queue; the pool and the loop are not owned and outlive the page.

#include <list>
#include <map>
#include <string>
#include <vector>

#include <QRectF>
#include <QString>

#include "BlockPar.h"
#include "BondChartScale.h"
#include "DVDynPage.h"
#include "QuoteListRow.h"
#include "TimedMutex.h"
#include "WhitePos_s.h"

class BondDialogs;
class DVBond;
class DVBondFilterMeta;
class DVBondInfoPage;
class DVSecurityPool;
class ELThread;
class QPainter;

class DVBondChartPage final : public DVDynPage
{
    Q_OBJECT

public:
    struct TermMark
    {
        double position;  // percent of the plot width
        QString label;
    };

    // A null loop drops the block requests.
    DVBondChartPage(DVSecurityPool* pool, ELThread* mainLoop, QWidget* parent);
    ~DVBondChartPage() override;

    // Posts BLOCK_SETPAR for the kind, visible or not.
    void SetBlockKind(int kind);
    // Takes effect at the next paint.
    void SetBlockList(const std::list<SecurityID_t>& ids);
    // 0 the yield at the sell price, 1 at the buy price.
    void SetYieldSide(int side);
    // The shared filter of the selector (null for an unknown one: no filter).
    void SetFilter(int selector);
    // The dialogs of the search and the window (not owned; null opens none).
    void SetDialogs(BondDialogs* dialogs);
    // Asks a code and opens its bond; "Bond not found!" when none of the list has it.
    void FindBond();
    // The table of every bond of the list, whatever the filter; false, with
    // the old file untouched, when it cannot be written.
    bool PrintBondInterest(const std::wstring& path);

    // For the top page and tests.
    DVBondInfoPage* InfoPage() const { return m_infoPage; }
    const BondYieldScale& Scale() const { return m_scale; }
    double LargestYield() const { return m_largestYield; }
    const WhitePos_s& CrossHair() const { return m_crossHair; }
    const std::map<SecurityID_t, QRectF>& HitRects() const { return m_hitRects; }
    const SecurityID_t& SelectedBond() const { return m_selected; }
    const BlockPar& BlockParameters() const { return m_blockPar; }
    int YieldSide() const { return m_yieldSide; }
    DVBondFilterMeta* Filter() const { return m_filter; }
    const std::vector<TermMark>& TermMarks() const { return m_termMarks; }
    // The lock the list readers wait on; tests hold it to see a time-out.
    TimedMutex& TEST_ListLock() { return m_listMutex; }

signals:
    void RTChart_SIGNAL(SecurityID_s id);

public slots:
    void RTChart_SLOT(SecurityID_s id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ComputeScale();
    void DrawAxes(QPainter& painter);
    void DrawCrossHair(QPainter& painter);
    void DrawBonds(QPainter& painter);
    void DrawBondPoint(QPainter& painter, const SecurityID_t& id, double fraction, double yield,
                       const QColor& colour);
    // The list under the lock; false, logged, when it was not had in time.
    bool CopyList(std::list<SecurityID_t>& out);
    DVBond* BondOf(const SecurityID_t& id);
    void OpenBond(DVBond* bond);
    void CrossHairOff();
    void post(int code);

    int m_tickLength;
    int m_leftMargin;
    int m_bottomMargin;
    int m_axisPenWidth;
    BondYieldScale m_scale;
    double m_largestYield = 1.0;
    double m_yieldCap;
    QColor m_axisColour;
    std::vector<TermMark> m_termMarks;
    ELThread* m_mainLoop;
    BlockPar m_blockPar;
    int m_yieldSide = 0;
    WhitePos_s m_crossHair;
    double m_pointDiameter;
    DVSecurityPool* m_pool;
    std::list<SecurityID_t> m_bondList;  // guarded by m_listMutex
    SecurityID_t m_selected;
    std::map<SecurityID_t, QRectF> m_hitRects;
    DVBondInfoPage* m_infoPage;
    DVBondFilterMeta* m_filter;
    BondDialogs* m_dialogs = nullptr;
    TimedMutex m_listMutex;
};
