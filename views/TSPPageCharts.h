#pragma once
// What the time-share page reaches of its two charts: the time-share chart
// and the K-line chart holder, each a security widget behind a small
// interface, made by a factory the page is given. The product factory builds
// DVTSPAQuantity and DVKDrawHolder; tests may give stand-ins that record.
// Threads: GUI thread only.
//
//   DVTSPPage page(loop, &pool, false, parent);                     // the real charts
//   DVTSPPage page(loop, &pool, false, parent, RecordingCharts(log)); // stand-ins

#include <functional>
#include <list>
#include <memory>

class DVSecurityWidget;
class ELThread;
class QWidget;

class TimeShareChartAccess
{
public:
    virtual ~TimeShareChartAccess() = default;
    // The chart's widget, a child of the page.
    virtual DVSecurityWidget* Widget() = 0;
    virtual void SetMode(int mode) = 0;
    virtual int Mode() const = 0;
    virtual void SetPointList1(const std::list<double>& prices) = 0;
    virtual void SetPointList2(const std::list<unsigned>& volumes) = 0;
    virtual void ClearPointLists() = 0;
    // Copies of the drawn price and volume points; none by default.
    virtual std::list<double> PointList1() const { return {}; }
    virtual std::list<unsigned> PointList2() const { return {}; }
    // The stored drawer choice of market side 0 or 1.
    virtual void LoadDrawerSel(int side) = 0;
};

class KLineChartAccess
{
public:
    virtual ~KLineChartAccess() = default;
    virtual DVSecurityWidget* Widget() = 0;
    // The default view (130 bars, cursor off), repainted.
    virtual void ResetShow() = 0;
    virtual void RepaintAll() = 0;
    virtual void RepaintHisTSP() = 0;
    virtual void JumpToDay(unsigned long date) = 0;
    // The past-day time-share of the cursor day.
    virtual void ShowHisTSP() = 0;
    // The date under the cursor; 0 with the cursor off.
    virtual unsigned long CursorDay() const = 0;
    virtual void LoadDrawerSel(int side) = 0;
    // Called with the date the user picked on the chart.
    virtual void SetDaySelected(std::function<void(unsigned long)> selected) = 0;
};

struct TSPPageCharts
{
    std::unique_ptr<TimeShareChartAccess> timeShare;
    std::unique_ptr<KLineChartAccess> kLine;
};

// Builds both charts as children of the parent; the loop takes their requests.
using TSPPageChartFactory = std::function<TSPPageCharts(ELThread* loop, QWidget* parent)>;

// DVTSPAQuantity and DVKDrawHolder.
TSPPageChartFactory ProductChartFactory();
