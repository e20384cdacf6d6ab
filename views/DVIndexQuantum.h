#pragma once
// The index turnover panel of the time-share page: the market's turnover by
// category (A shares, B shares, government bonds, funds, warrants, bonds,
// others). It reads the Shanghai A-share and B-share indices besides the
// shown index, and keeps those two subscribed while it is shown.
// Shown for indexes only. Threads: GUI thread only.

#include <array>
#include <optional>

#include "DVSecurityWidget.h"
#include "QuotePanelCells.h"

class DVSecurityPool;
class ELThread;

class DVIndexQuantum : public DVSecurityWidget
{
    Q_OBJECT

public:
    // Neither is owned; both outlive the panel. A null loop drops the messages.
    DVIndexQuantum(ELThread* loop, DVSecurityPool* pool, QWidget* parent);
    ~DVIndexQuantum() override;

    void SetSecurity(DVSecurity* security) override;
    void Notify(const SecurityID_t& id, int kind) override;
    bool Subscribed() const { return m_subscribed; }

    // The main index of a market: (2, "999999"), (1, "399001"), else none.
    static std::optional<SecurityID_t> MainIndexOf(int market);
    static SecurityID_t AShareIndex() { return SecurityID_t(SH, "999998"); }
    static SecurityID_t BShareIndex() { return SecurityID_t(SH, "999997"); }
    // Seven rows, w x h, from the three indices' records.
    QuotePanelCells::Cells Cells(const RTData_t& main, const RTData_t& aShares, const RTData_t& bShares, int w,
                                 int h) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void InitLabels();
    void Subscribe();
    void Unsubscribe();
    void post(int code);

    std::array<QString, 7> m_labels;
    bool m_subscribed = false;
    ELThread* m_loop;
    DVSecurityPool* m_pool;
};
