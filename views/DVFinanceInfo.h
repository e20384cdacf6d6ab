#pragma once
// The company figures panel of the time-share page: turnover rate, shares,
// per-share figures and the dynamic price-earnings ratio of a stock from its
// base financial data record. Shown for kinds 1 to 5. Threads: GUI thread only.

#include <array>
#include <optional>

#include "DVSecurityWidget.h"
#include "QuotePanelCells.h"
#include "ReferenceRecords.h"

class DVFinanceInfo : public DVSecurityWidget
{
    Q_OBJECT

public:
    static constexpr int HEIGHT = 59;
    // Fields of the base financial data record.
    static constexpr int TOTAL_SHARES = 0;
    static constexpr int CIRCULATING_SHARES = 6;
    static constexpr int NET_ASSETS = 16;
    static constexpr int NET_PROFIT = 27;

    explicit DVFinanceInfo(QWidget* parent);

    void SetSecurity(DVSecurity* security) override;
    void Notify(const SecurityID_t& id, int kind) override;

    // Three rows, w x h; every value "--" without a record.
    QuotePanelCells::Cells Cells(const RTData_t& rt, const std::optional<DBFField_t>& record, double w,
                                 double h) const;
    // The share format: plain, in units of 10,000 or of 100,000,000.
    static QString SharesText(double v);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QString, 6> m_labels;
};
