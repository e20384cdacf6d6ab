#pragma once
// The texts and up/down colours of the quote list's cells, computed from one
// copy of a security's real-time record. Pure functions, so a row paints all
// its cells from one record and tests drive them without a widget.
// Threads: any.

#include <cstdint>
#include <string>

#include <QColor>
#include <QString>

#include "QuoteRecords.h"
#include "QuoteViewStyles.h"

class DVSecurity;

// What a row reads of its security once per paint.
struct QuoteCellSource
{
    RTData_t rt;
    std::string code;
    std::wstring name;
    int kind = 0;
    int decimals = 2;
    uint32_t avgMinuteVolume = 0;  // 0 and 0xFFFFFFFF: none

    static QuoteCellSource Of(const DVSecurity& security);
};

namespace QuoteListCells {

// The text of a cell; `wan` is the translated unit of 10,000.
QString Text(const QuoteCellSource& source, ShowItem_e kind, int serial, const QString& wan);
// The up/down colour of a cell.
QColor UpDownColour(const QuoteCellSource& source, ShowItem_e kind);

// Conversions that never meet undefined behaviour: NaN is 0, out-of-range
// values stop at the ends of the range, then the low 32 bits are kept.
uint32_t Whole(double value);
int32_t SignedWhole(double value);

// The quote minutes of the two trading windows; 0 outside them.
int ElapsedTradeMinutes(int minuteOfDay);

} // namespace QuoteListCells
