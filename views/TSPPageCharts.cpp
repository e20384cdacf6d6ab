/*
 * Adapts the two real chart widgets to the interfaces the time-share page works with. Each adapter
 * creates its widget under the given parent and forwards calls to it, so the widget lives by Qt's
 * parent tree and the adapter by the unique_ptr that holds it. The K-line adapter adds a cursor
 * day that reads 0 while the cursor is off, and one replaceable connection that carries picked
 * days to a callback.
 */
#include "TSPPageCharts.h"

#include "DVInfoPage.h"
#include "DVKDrawHolder.h"
#include "DVTSPAQuantity.h"

namespace {

class TimeShareChart final : public TimeShareChartAccess
{
public:
    explicit TimeShareChart(QWidget* parent) : m_chart(new DVTSPAQuantity(parent)) {}

    DVSecurityWidget* Widget() override { return m_chart; }
    void SetMode(int mode) override { m_chart->SetMode(mode); }
    int Mode() const override { return m_chart->Mode(); }
    void SetPointList1(const std::list<double>& prices) override { m_chart->SetPointList1(prices); }
    void SetPointList2(const std::list<unsigned>& volumes) override { m_chart->SetPointList2(volumes); }
    void ClearPointLists() override { m_chart->ClearPointLists(); }
    std::list<double> PointList1() const override { return m_chart->PointList1(); }
    std::list<unsigned> PointList2() const override { return m_chart->PointList2(); }
    void LoadDrawerSel(int side) override { m_chart->LoadDrawerSel(side); }

private:
    DVTSPAQuantity* m_chart;  // owned by its parent
};

class KLineChart final : public KLineChartAccess
{
public:
    KLineChart(ELThread* loop, QWidget* parent) : m_holder(new DVKDrawHolder(loop, parent)) {}
    // The page goes before its children: no day may reach it afterwards.
    ~KLineChart() override { QObject::disconnect(m_daySelected); }

    DVSecurityWidget* Widget() override { return m_holder; }
    void ResetShow() override { m_holder->ResetShow(); }
    void RepaintAll() override { m_holder->RepaintAll(); }
    void RepaintHisTSP() override { m_holder->RepaintHisTSP(); }
    void JumpToDay(unsigned long date) override { m_holder->JumpToDay(static_cast<int>(date)); }
    void ShowHisTSP() override { m_holder->ShowHisTSP(); }
    unsigned long CursorDay() const override
    {
        if (!m_holder->Navigation().cursor.shown)
            return 0;
        // Goes through uint32_t so that a negative day is not sign-extended where unsigned long
        // has 64 bits: -1 becomes 4294967295.
        return static_cast<unsigned long>(static_cast<uint32_t>(m_holder->InfoPage()->ShownDay()));
    }
    void LoadDrawerSel(int side) override { m_holder->LoadDrawerSel(side); }
    void SetDaySelected(std::function<void(unsigned long)> selected) override
    {
        // The old connection goes first, so a second call replaces the callback instead of adding
        // one, and an empty function turns the reports off.
        QObject::disconnect(m_daySelected);
        // The lambda keeps its own copy of the callback; with the holder as context, the
        // connection also ends when the holder is destroyed.
        if (selected)
            m_daySelected = QObject::connect(m_holder, &DVKDrawHolder::SelectDay_SIGNAL, m_holder,
                                             [selected](ulong date) { selected(date); });
    }

private:
    DVKDrawHolder* m_holder;  // owned by its parent
    QMetaObject::Connection m_daySelected;
};

} // namespace

TSPPageChartFactory ProductChartFactory()
{
    return [](ELThread* loop, QWidget* parent) {
        TSPPageCharts charts;
        charts.timeShare = std::make_unique<TimeShareChart>(parent);
        charts.kLine = std::make_unique<KLineChart>(loop, parent);
        return charts;
    };
}
