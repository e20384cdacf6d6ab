#pragma once
// The order imbalance panel of the time-share page: the rate and the
// difference of the five bid levels' volumes against the five ask levels'.
// Shown for the traded kinds only. Threads: GUI thread only.

#include "DVSecurityWidget.h"
#include "QuotePanelCells.h"

class DVSubmitRate : public DVSecurityWidget
{
    Q_OBJECT

public:
    explicit DVSubmitRate(QWidget* parent);
    DVSubmitRate(DVSecurity* security, QWidget* parent);

    void SetSecurity(DVSecurity* security) override;
    void Notify(const SecurityID_t& id, int kind) override;

    // The four cells of one row w x h.
    QuotePanelCells::Cells Cells(const RTData_t& rt, int w, int h) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_rateLabel;
    QString m_diffLabel;
};
