#pragma once
// Text forms of the client-database tables for the probe and the tests: the
// tree as "IP: host" lines with a tab before each database and two before
// each sheet, the sheet as UTF-8 TSV (the form FormServiceFixture reads).
// Each takes the table's reader lock.

#include <string>

#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "CodePage.h"
#include "UnicodeForms.h"

namespace TestSupport {

inline std::string TreeDump(ClientDBTree& tree)
{
    std::string out;
    for (const auto& [key, entry] : tree.LockTree()) {
        out += (tree.KeyMode() != 0 ? "IP: " + key.address : "ID: " + std::to_string(key.id)) + "\n";
        for (const auto& [database, sheets] : entry.databases) {
            out += "\t" + CodePage::WideToUTF8(database) + "\n";
            for (const std::wstring& sheet : sheets)
                out += "\t\t" + CodePage::WideToUTF8(sheet) + "\n";
        }
    }
    tree.UnlockTree();
    return out;
}

inline std::wstring CellText(const SheetContent& cells, int32_t r, int32_t c)
{
    const std::u16string_view text(cells.Cell(r, c));
    return CodePage::UTF16LEToWide(std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * 2));
}

inline std::string SheetDump(ClientDBSheet& sheet)
{
    std::string out;
    std::wstring database;
    std::wstring name;
    const SheetContent& cells = sheet.LockCells(database, name);
    if (cells.rows > 0 && cells.columns > 0)
        out.reserve(static_cast<std::size_t>(cells.offsets[cells.rows - 1][cells.columns - 1]) * 3 + 64);
    for (int32_t r = 0; r < cells.rows; ++r) {
        for (int32_t c = 0; c < cells.columns; ++c) {
            if (c > 0)
                out.push_back('\t');
            AppendUtf8(out, std::u16string_view(cells.Cell(r, c)));
        }
        out.push_back('\n');
    }
    sheet.UnlockCells();
    return out;
}

} // namespace TestSupport
