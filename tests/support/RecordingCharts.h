/*
 * Lets a page run with recording charts in place of its real ones. The factory gives both charts
 * and their widgets one ChartLog, where calls land as text such as "kline.JumpToDay 20240102",
 * prefixed with the chart's name. The log also works the other way: a test sets the cursor day the
 * page will read, and can invoke the callback the page installed.
 */
#pragma once
// Stand-ins for the time-share page's two charts: each paints a labelled
// frame and writes every call it gets into a shared log, so page tests read
// what the page asked of its charts, in order. Header-only. GUI thread only.
//
//   auto log = std::make_shared<ChartLog>();
//   DVTSPPage page(&loop, &pool, false, nullptr, RecordingChartFactory(log));

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPainter>

#include "DVSecurity.h"
#include "DVSecurityWidget.h"
#include "TSPPageCharts.h"

// Held by shared_ptr in the factory, the charts and the widgets, so a test can still read it after
// the page is gone.
struct ChartLog
{
    std::vector<std::string> calls;
    unsigned long cursorDay = 0;
    // Empty until the page calls SetDaySelected; check it before calling it to play a user's
    // choice of day.
    std::function<void(unsigned long)> daySelected;

    void Add(std::string call) { calls.push_back(std::move(call)); }
};

class RecordingChartWidget final : public DVSecurityWidget
{
public:
    RecordingChartWidget(std::string name, std::shared_ptr<ChartLog> log, QWidget* parent)
        : DVSecurityWidget(parent), m_name(std::move(name)), m_log(std::move(log))
    {
    }
    void SetSecurity(DVSecurity* security) override
    {
        // The base class is told first, so the widget already holds the security when the line is
        // logged.
        DVSecurityWidget::SetSecurity(security);
        m_log->Add(m_name + ".SetSecurity " + (security ? security->GetCode() : std::string("null")));
    }
    // Logs the kind alone; the id is dropped and the base class is not called.
    void Notify(const SecurityID_t&, int kind) override { m_log->Add(m_name + ".Notify " + std::to_string(kind)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(QColor(0, 128, 255));
        // A one-pixel outline reaches one pixel past the rectangle's size, so without the
        // adjustment the right and bottom edges would fall outside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(m_name));
    }

private:
    std::string m_name;
    std::shared_ptr<ChartLog> m_log;
};

class RecordingTimeShare final : public TimeShareChartAccess
{
public:
    // The log is copied, not moved, because the widget needs it too. The widget is left to its Qt
    // parent to delete.
    RecordingTimeShare(std::shared_ptr<ChartLog> log, QWidget* parent)
        : m_log(log), m_widget(new RecordingChartWidget("tsp", log, parent))
    {
    }
    DVSecurityWidget* Widget() override { return m_widget; }
    void SetMode(int mode) override
    {
        // Kept as well as logged, so that Mode answers with what the page last set; it is 0 before
        // that.
        m_mode = mode;
        m_log->Add("tsp.SetMode " + std::to_string(mode));
    }
    int Mode() const override { return m_mode; }
    // Only the number of points is logged, not their values: a list of three gives
    // "tsp.SetPointList1 3".
    void SetPointList1(const std::list<double>& p) override { m_log->Add("tsp.SetPointList1 " + std::to_string(p.size())); }
    void SetPointList2(const std::list<unsigned>& v) override { m_log->Add("tsp.SetPointList2 " + std::to_string(v.size())); }
    void ClearPointLists() override { m_log->Add("tsp.ClearPointLists"); }
    void LoadDrawerSel(int side) override { m_log->Add("tsp.LoadDrawerSel " + std::to_string(side)); }

private:
    std::shared_ptr<ChartLog> m_log;
    RecordingChartWidget* m_widget;
    int m_mode = 0;
};

class RecordingKLine final : public KLineChartAccess
{
public:
    RecordingKLine(std::shared_ptr<ChartLog> log, QWidget* parent)
        : m_log(log), m_widget(new RecordingChartWidget("kline", log, parent))
    {
    }
    DVSecurityWidget* Widget() override { return m_widget; }
    void ResetShow() override { m_log->Add("kline.ResetShow"); }
    void RepaintAll() override { m_log->Add("kline.RepaintAll"); }
    void RepaintHisTSP() override { m_log->Add("kline.RepaintHisTSP"); }
    void JumpToDay(unsigned long date) override { m_log->Add("kline.JumpToDay " + std::to_string(date)); }
    void ShowHisTSP() override { m_log->Add("kline.ShowHisTSP"); }
    // Answers from the log's field and adds no line, so reading the cursor does not disturb the
    // expected order of calls.
    unsigned long CursorDay() const override { return m_log->cursorDay; }
    void LoadDrawerSel(int side) override { m_log->Add("kline.LoadDrawerSel " + std::to_string(side)); }
    // Stored without a line in the log; a later call replaces the earlier callback.
    void SetDaySelected(std::function<void(unsigned long)> selected) override { m_log->daySelected = selected; }

private:
    std::shared_ptr<ChartLog> m_log;
    RecordingChartWidget* m_widget;
};

inline TSPPageChartFactory RecordingChartFactory(std::shared_ptr<ChartLog> log)
{
    // The lambda keeps its own share of the log, and each call builds a fresh pair of charts
    // writing to it. The thread argument is not used.
    return [log](ELThread*, QWidget* parent) {
        TSPPageCharts charts;
        charts.timeShare = std::make_unique<RecordingTimeShare>(log, parent);
        charts.kLine = std::make_unique<RecordingKLine>(log, parent);
        return charts;
    };
}
