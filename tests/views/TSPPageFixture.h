#pragma once
// What the time-share page's tests add to the view fixture pool: the Shanghai
// A-share and B-share indices the turnover panel reads, and helpers that
// find a panel cell by its label or text. Header-only. GUI thread only.

#include <algorithm>
#include <list>
#include <string>

#include "DVSecurity.h"
#include "QuotePanelCells.h"
#include "ViewFixturePool.h"

namespace TSPPageFixture {

const SecurityID_t STOCK(SH, "600000");
const SecurityID_t SH_INDEX(SH, "999999");
const SecurityID_t SZ_INDEX(SZ, "399001");
const SecurityID_t A_INDEX(SH, "999998");
const SecurityID_t B_INDEX(SH, "999997");

// Adds (2, "999998") and (2, "999997") as indexes to the fixture's stock holder.
inline void AddShareIndices(ViewFixturePool& fixture)
{
    std::list<GeneralInfo> records;
    for (const auto& [code, name] : {std::pair<const char*, const wchar_t*>{"999998", L"Ａ股指数"},
                                     std::pair<const char*, const wchar_t*>{"999997", L"Ｂ股指数"}}) {
        GeneralInfo info;
        info.market = SH;
        info.kind = 6;
        info.code = code;
        info.name = name;
        records.push_back(info);
    }
    fixture.Stocks().AppendSHCodeList(records);
    fixture.Stocks().BuildIndex1();
    fixture.Stocks().BuildIndex2();
}

// The cell at index i of the list, or an empty one.
inline QuotePanelCells::Cell At(const QuotePanelCells::Cells& cells, std::size_t i)
{
    return i < cells.size() ? cells[i] : QuotePanelCells::Cell{};
}

// The texts of the cells, in order.
inline std::vector<QString> Texts(const QuotePanelCells::Cells& cells)
{
    std::vector<QString> texts;
    for (const auto& cell : cells)
        texts.push_back(cell.text);
    return texts;
}

// The cell that follows the one with this text (a label's value).
inline QuotePanelCells::Cell ValueOf(const QuotePanelCells::Cells& cells, const QString& label)
{
    auto it = std::find_if(cells.begin(), cells.end(), [&](const auto& c) { return c.text == label; });
    if (it == cells.end() || it + 1 == cells.end())
        return QuotePanelCells::Cell{QRectF(), QStringLiteral("<no ") + label + QLatin1Char('>'), QColor(), {}};
    return *(it + 1);
}

} // namespace TSPPageFixture
