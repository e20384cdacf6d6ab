#pragma once
// The index detail panel of the time-share page: ten figures of the shown
// index. Shown for indexes only. Threads: GUI thread only.

#include <array>

#include "DVSecurityWidget.h"
#include "QuotePanelCells.h"

class DVIndexDetail : public DVSecurityWidget
{
    Q_OBJECT

public:
    explicit DVIndexDetail(QWidget* parent);
    DVIndexDetail(DVSecurity* security, QWidget* parent);

    void SetSecurity(DVSecurity* security) override;
    void Notify(const SecurityID_t& id, int kind) override;

    // Ten rows, w x h.
    QuotePanelCells::Cells Cells(const RTData_t& rt, int w, int h) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void InitLabels();

    std::array<QString, 10> m_labels;
};
