#pragma once
// The tick list of the time-share page: as many of the security's latest
// ticks as fit its height, newest at the bottom: time, price, volume and,
// for stocks other than indexes, the buy or sell mark; futures ticks under a
// header, with the position change for the markets that report it.
// Visible for every kind. Threads: GUI thread only.

#include <list>

#include "DVSecurityWidget.h"
#include "QuotePanelCells.h"

class DVTDP : public DVSecurityWidget
{
    Q_OBJECT

public:
    static constexpr double LINE_FACTOR = 1.3;
    static constexpr int HEADER_HEIGHT = 15;

    explicit DVTDP(QWidget* parent);
    DVTDP(DVSecurity* security, QWidget* parent);

    void Notify(const SecurityID_t& id, int kind) override;
    void SetFontSize(int points) { m_fontSize = points; }
    int FontSize() const { return m_fontSize; }

    // The cells of the ticks (oldest first) that fit W x H.
    QuotePanelCells::Cells Cells(const QuotePanelCells::Source& source, const std::list<TDPData_t>& ticks, double W,
                                 double H) const;
    // Whether a futures market's ticks carry the position change.
    static bool ShowsPositionChange(int market);
    // "hh:mm" of a minute of the day, "--" beyond 23:59.
    static QString MinuteText(int minutes);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QuotePanelCells::Cells stockCells(const QuotePanelCells::Source& source, const std::list<TDPData_t>& ticks,
                                      double W, double H) const;
    QuotePanelCells::Cells futuresCells(const QuotePanelCells::Source& source, const std::list<TDPData_t>& ticks,
                                        double W, double H) const;

    int m_fontSize = 12;
};
