#pragma once
// The rising and falling numbers of the shown index's market, in one row.
// Shown for indexes only. Threads: GUI thread only.

#include <array>

#include "DVSecurityWidget.h"
#include "QuotePanelCells.h"

class DVUpLowNum : public DVSecurityWidget
{
    Q_OBJECT

public:
    explicit DVUpLowNum(QWidget* parent);
    DVUpLowNum(DVSecurity* security, QWidget* parent);

    void SetSecurity(DVSecurity* security) override;
    void Notify(const SecurityID_t& id, int kind) override;

    // Four cells, w x h.
    QuotePanelCells::Cells Cells(const RTData_t& rt, int w, int h) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void InitLabels();

    std::array<QString, 2> m_labels;
};
