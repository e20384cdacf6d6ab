#pragma once
// The chart page of a top page: on the left the time-share chart (mode 1) or
// the K-line chart (mode 0), on the right a column of quote panels about the
// same security. Setting a security moves the real-time subscription to it
// and asks the engines for what the chart of the mode needs; its keys lead to
// the other child pages through signals.
// Threads: GUI thread only.

#include <list>
#include <memory>

#include "DVSWidget_RM.h"
#include "QuoteListRow.h"
#include "TSPPageCharts.h"

class DVFinanceInfo;
class DVIndexDetail;
class DVIndexQuantum;
class DVQuote;
class DVSecurityPool;
class DVSubmitRate;
class DVSummaryInfo;
class DVTDP;
class DVTitle;
class DVUpLowNum;
class ELThread;
class QHBoxLayout;
class QSplitter;

class DVTSPPage : public DVSWidget_RM
{
    Q_OBJECT

public:
    using TSPMode = int;             // 1 time-share chart shown, 0 K-line chart shown
    using SecurityShowChange = int;  // 0 previous security (Page Up), 1 next (Page Down)

    static constexpr int CHART_MIN_WIDTH = 360;
    static constexpr int CHART_MIN_HEIGHT = 330;
    static constexpr int COLUMN_MIN_WIDTH = 230;

    // The loop and the pool are not owned and outlive the page; a null loop
    // drops the requests. The flag is kept for the simulator, which builds
    // the page with true; the page does not read it.
    DVTSPPage(ELThread* loop, DVSecurityPool* pool, bool flag, QWidget* parent,
              const TSPPageChartFactory& charts = ProductChartFactory());
    ~DVTSPPage() override;

    void SetSecurity(DVSecurity* security) override;
    // Repaints everything, whatever the arguments.
    void Notify(const SecurityID_t& id, int kind) override;
    void SetMode(TSPMode mode);
    TSPMode Mode() const { return m_mode; }
    // Every visible panel and chart but the title.
    void RepaintAll();
    void RepaintHisTSP();
    void ShowHisTSP(unsigned long date);
    void JumpToDay(unsigned long date);
    unsigned long CursorDay() const;
    // The time-share chart's own mode and point lists (the simulator's).
    void SetChartMode(int mode);
    int ChartMode() const;
    void SetPointList1(const std::list<double>& prices);
    void SetPointList2(const std::list<unsigned>& volumes);
    void ClearPointLists();
    // Copies of the time-share chart's drawn prices and volumes.
    std::list<double> GetPointList1() const;
    std::list<unsigned> GetPointList2() const;
    void LoadDrawerSel(int side);
    bool Flag() const { return m_flag; }

    // The parts, for the top page's layout and for tests.
    DVSecurityWidget* TimeShareChart() const { return m_tsp->Widget(); }
    DVSecurityWidget* KLineChart() const { return m_kline->Widget(); }
    QSplitter* ChartRow() const { return m_chartRow; }
    QSplitter* RightColumn() const { return m_rightColumn; }
    DVTitle* Title() const { return m_title; }
    DVSubmitRate* SubmitRate() const { return m_submitRate; }
    DVQuote* BidBook() const { return m_bidBook; }
    DVQuote* AskBook() const { return m_askBook; }
    DVSummaryInfo* Summary() const { return m_summary; }
    DVFinanceInfo* Finance() const { return m_finance; }
    DVTDP* Ticks() const { return m_ticks; }
    DVIndexQuantum* IndexQuantum() const { return m_indexQuantum; }
    DVIndexDetail* IndexDetail() const { return m_indexDetail; }
    DVUpLowNum* UpLowNum() const { return m_upLowNum; }

signals:
    void Escape_SIGNAL();
    void F10_SIGNAL(const SecurityID_s& id);
    void TDP_SIGNAL(const SecurityID_s& id);
    void KD_SIGNAL(const SecurityID_s& id);
    void SecurityChange_SIGNAL(int change);
    void SelectDay_SIGNAL(ulong date);
    void ModeChange_SIGNAL(int mode);

public slots:
    void SelectDay_SLOT(ulong date);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // Posts a pooled identifier of the shown security.
    void postId(int code, int value = 0);
    void postIds(int code, const SecurityID_t& id);
    void swapChart(QWidget* out, QWidget* in);

    ELThread* m_loop;
    QSplitter* m_rightColumn;
    QSplitter* m_chartRow;
    QHBoxLayout* m_layout;
    std::unique_ptr<KLineChartAccess> m_kline;
    std::unique_ptr<TimeShareChartAccess> m_tsp;
    DVTitle* m_title;
    DVSubmitRate* m_submitRate;
    DVQuote* m_bidBook;
    DVQuote* m_askBook;
    DVSummaryInfo* m_summary;
    DVFinanceInfo* m_finance;
    DVTDP* m_ticks;
    DVIndexQuantum* m_indexQuantum;
    DVIndexDetail* m_indexDetail;
    DVUpLowNum* m_upLowNum;
    bool m_flag;
    TSPMode m_mode = 1;
};
