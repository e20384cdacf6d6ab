#include "THSColumnMaps.h"

#include <cstring>

#include "CommonFunction.h"
#include "ELException.h"

namespace THSColumnMaps {
namespace {

// A text cell holds its column's whole width; the text ends at the first zero.
std::string textOf(const THSReplyCell& cell)
{
    return std::string(cell.text.c_str(), std::strlen(cell.text.c_str()));
}

bool isTextCell(const THSReplyCell& cell) { return cell.type == THS_CELL_TEXT || cell.type == THS_CELL_TEXT2; }

// The broker sends some numbers as text; one that is none fails the row.
bool intOrText(const THSReplyCell& cell, int32_t& out, std::string& error)
{
    if (!isTextCell(cell)) {
        out = cell.intValue;
        return true;
    }
    try {
        out = CommonFunction::StrToINT(textOf(cell));
        return true;
    } catch (ELException& e) {
        error = e.empty() ? std::string("not a number") : e.front().errorText;
        return false;
    }
}

std::string textOfInt(const THSReplyCell& cell)
{
    return cell.type == THS_CELL_INT ? std::to_string(cell.intValue) : textOf(cell);
}

// Runs `fill` on every cell of the row; stops at the first refused cell.
template <typename Fill>
bool eachCell(const THSReplyCell* row, int columns, Fill fill)
{
    for (int c = 0; c < columns; ++c)
        if (!fill(row[c]))
            return false;
    return true;
}

} // namespace

bool FillRecord(const THSReplyCell* row, int columns, THSZJ_t& funds, std::string&)
{
    return eachCell(row, columns, [&](const THSReplyCell& cell) {
        switch (cell.fieldId) {
        case 2112: funds.value1 = cell.doubleValue; break;
        case 2114: funds.value2 = cell.doubleValue; break;
        case 2113: funds.value3 = cell.doubleValue; break;
        case 2116: funds.value4 = cell.doubleValue; break;
        case FUNDS_FIELD5_COLUMN:
        case FUNDS_FIELD5_ALT_COLUMN: funds.value5 = cell.doubleValue; break;
        default: break;
        }
        return true;
    });
}

bool FillRecord(const THSReplyCell* row, int columns, THSGP_t& p, std::string&)
{
    return eachCell(row, columns, [&](const THSReplyCell& cell) {
        switch (cell.fieldId) {
        case 2102: p.text1 = textOf(cell); break;
        case 2103: p.text2 = textOf(cell); break;
        case 2117: p.int1 = cell.intValue; break;
        case 2121: p.int2 = cell.intValue; break;
        case 2118: p.int3 = cell.intValue; break;
        case 2122: p.value1 = cell.doubleValue; break;
        case 2125: p.value2 = cell.doubleValue; break;
        case 2108: p.text3 = textOf(cell); break;
        case 2106: p.text4 = textOf(cell); break;
        default: break;
        }
        return true;
    });
}

bool FillRecord(const THSReplyCell* row, int columns, THSDRWT_t& o, std::string&)
{
    return eachCell(row, columns, [&](const THSReplyCell& cell) {
        switch (cell.fieldId) {
        case 2140: o.text1 = textOf(cell); break;
        case 2135: o.text2 = textOf(cell); break;
        case 2102: o.text3 = textOf(cell); break;
        case 2103: o.text4 = textOf(cell); break;
        case 2109: o.text5 = textOf(cell); break;
        case 2127: o.value1 = cell.doubleValue; break;
        case 2126: o.int1 = cell.intValue; break;
        case 2128: o.int2 = cell.intValue; break;
        case 2129: o.value2 = cell.doubleValue; break;
        case 2108: o.text6 = textOf(cell); break;
        case 2106: o.text7 = textOf(cell); break;
        case 2105: o.text8 = textOf(cell); break;
        case 2262: o.text9 = textOf(cell); break;
        case 2120: o.int3 = cell.intValue; break;
        case 2201: o.text10 = textOf(cell); break;
        default: break;
        }
        return true;
    });
}

bool FillRecord(const THSReplyCell* row, int columns, THSCJ_t& d, std::string& error)
{
    return eachCell(row, columns, [&](const THSReplyCell& cell) {
        switch (cell.fieldId) {
        case 2141: return intOrText(cell, d.int1, error);
        case 2135: d.text1 = textOf(cell); break;
        case 2102: d.text2 = textOf(cell); break;
        case 2103: d.text3 = textOf(cell); break;
        case 2109: d.text4 = textOf(cell); break;
        case 2128: d.int2 = cell.intValue; break;
        case 2129: d.value1 = cell.doubleValue; break;
        case 2131: d.value2 = cell.doubleValue; break;
        case 2108: d.text5 = textOf(cell); break;
        case 2106: d.text6 = textOf(cell); break;
        case 2130: return intOrText(cell, d.int3, error);
        case 2200: return intOrText(cell, d.int4, error);
        case 2201: d.text7 = textOf(cell); break;
        case 2132: d.value3 = cell.doubleValue; break;
        case 2133: d.value4 = cell.doubleValue; break;
        case 2134: d.value5 = cell.doubleValue; break;
        case 2161: return intOrText(cell, d.int5, error);
        case 2160: d.value6 = cell.doubleValue; break;
        case 2105: d.text8 = textOf(cell); break;
        default: break;
        }
        return true;
    });
}

bool FillRecord(const THSReplyCell* row, int columns, THSJGD_t& j, std::string& error)
{
    return eachCell(row, columns, [&](const THSReplyCell& cell) {
        switch (cell.fieldId) {
        case 2141: return intOrText(cell, j.int1, error);
        case 2135: j.text1 = textOf(cell); break;
        case 2102: j.text2 = textOf(cell); break;
        case 2103: j.text3 = textOf(cell); break;
        case 2109: j.text4 = textOf(cell); break;
        case 2128: j.int2 = cell.intValue; break;
        case 2129: j.value1 = cell.doubleValue; break;
        case 2131: j.value2 = cell.doubleValue; break;
        case 2106: j.text5 = textOf(cell); break;
        case 2132: j.value3 = cell.doubleValue; break;
        case 2133: j.value4 = cell.doubleValue; break;
        case 2134: j.value5 = cell.doubleValue; break;
        case 2160: j.value6 = cell.doubleValue; break;
        case 2105: j.text6 = textOfInt(cell); break;
        case 2110: j.value7 = cell.doubleValue; break;
        default: break;
        }
        return true;
    });
}

bool ReadFunds(const THSReplyTable& table, int rows, int columns, THSZJ_t& funds, std::string& error)
{
    THSZJ_t read;
    if (rows > 0 && !FillRecord(table.data(), columns, read, error))
        return false;
    funds = read;
    return true;
}

bool CompleteFunds(THSZJ_t& funds, const std::vector<THSGP_t>& positions)
{
    if (funds.value5 != 0)
        return false;
    double sum = 0;
    for (const THSGP_t& p : positions)
        sum += p.value2;
    funds.value5 = sum;
    return true;
}

} // namespace THSColumnMaps
