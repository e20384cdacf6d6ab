#pragma once
// The bond quote panel of the bond information window: the bond's code and
// name, its five sell and five buy levels, its days to maturity and its two
// annual yields. The cells are computed when a bond is set, not on later
// quotes: the window shows the moment it was opened.
// Threads: GUI thread only.

#include <array>

#include <QColor>
#include <QFont>
#include <QString>

#include "DVDynPage.h"

class DVBond;

class DVBondQuote final : public DVDynPage
{
    Q_OBJECT

public:
    static constexpr int LEVEL_ROWS = 10;
    static constexpr int VALUE_ROWS = 3;

    struct Cell
    {
        QString text;
        QColor colour;
    };

    explicit DVBondQuote(QWidget* parent);
    ~DVBondQuote() override;

    // Stores the bond (not owned; it outlives the panel) and computes every
    // cell from one copy of its quote. REQUIRES: bond not null.
    void SetBond(DVBond* bond);
    // SetBond with the stored bond; nothing before one was set.
    void Refresh();
    DVBond* Bond() const { return m_bond; }

    const Cell& PriceCell(int row) const { return m_prices.at(static_cast<std::size_t>(row)); }
    const Cell& VolumeCell(int row) const { return m_volumes.at(static_cast<std::size_t>(row)); }
    const Cell& ValueCell(int row) const { return m_values.at(static_cast<std::size_t>(row)); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_labelColour;
    QFont m_font;
    std::array<QString, LEVEL_ROWS> m_levelLabels;
    std::array<QString, VALUE_ROWS> m_valueLabels;
    std::array<Cell, LEVEL_ROWS> m_prices;
    std::array<Cell, LEVEL_ROWS> m_volumes;
    std::array<Cell, VALUE_ROWS> m_values;
    DVBond* m_bond = nullptr;
};
