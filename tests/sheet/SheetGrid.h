#pragma once
// The used range of an open worksheet as a grid of cell texts, for the sheet
// tests; one marker cell when the workbook or sheet is not open.

#include <string>
#include <vector>

#include "SheetModel.h"

namespace SheetGrid {

using Grid = std::vector<std::vector<std::wstring>>;

inline Grid UsedCells(sheetapp::Application* app, const std::wstring& workbook, const std::wstring& sheet)
{
    using namespace sheetapp;
    Ref<Workbook> b = app->GetWorkbooks().value->ItemByName(workbook).value;
    if (!b)
        return {{L"<no workbook>"}};
    Ref<Sheet> s = b->GetWorksheets().value->ItemByName(sheet).value;
    if (!s)
        return {{L"<no sheet>"}};
    Ref<Range> range = QueryAs<Worksheet>(s.get(), InterfaceId::Worksheet)->GetUsedRange().value;
    Grid out(range->RowCount().value, std::vector<std::wstring>(range->ColumnCount().value));
    for (std::size_t r = 0; r < out.size(); ++r)
        for (std::size_t c = 0; c < out[r].size(); ++c)
            VariantToText(range->Item(static_cast<int32_t>(r + 1), static_cast<int32_t>(c + 1)).value, &out[r][c]);
    return out;
}

} // namespace SheetGrid
