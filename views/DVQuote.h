#pragma once
// An order book panel of the time-share page: the five bid levels (side 1,
// best on top) or the five ask levels (side 2, best at the bottom) of a
// stock-side security, the best bid or ask of a futures contract in one row.
// Hidden for indexes. Threads: GUI thread only.

#include <array>

#include "DVSecurityWidget.h"
#include "QuotePanelCells.h"

class DVQuote : public DVSecurityWidget
{
    Q_OBJECT

public:
    static constexpr int STOCK_HEIGHT = 97;
    static constexpr int FUTURES_HEIGHT = 20;

    explicit DVQuote(QWidget* parent);
    DVQuote(DVSecurity* security, int side, QWidget* parent);

    void SetSecurity(DVSecurity* security) override;
    void Notify(const SecurityID_t& id, int kind) override;
    // 1 bid side, 2 ask side, 0 none (nothing painted).
    void SetSide(int side) { m_side = side; }
    void SetFontSize(int points) { m_fontSize = points; }
    int Side() const { return m_side; }

    // The rows of the side, w x h: label, price, volume per row.
    QuotePanelCells::Cells Cells(const QuotePanelCells::Source& source, int w, int h) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QString, 5> m_bidLabels;
    std::array<QString, 5> m_askLabels;
    int m_side = 0;
    int m_fontSize = 12;
};
