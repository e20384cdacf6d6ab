#pragma once
// The cells of the time-share page's quote panels: each panel lays out its
// figures as a list of cells (rectangle, text, colour, alignment) in one
// function that its paint draws, so tests read exactly what is painted
// without a widget. The shared rules live here: the reference price, the
// up/down colour, price texts and conversions that never meet undefined
// behaviour. Threads: any (Paint: GUI thread).
//
//   const QuotePanelCells::Source source = QuotePanelCells::Source::Of(*security);
//   QuotePanelCells::Paint(painter, panel.Cells(source, width(), height()));

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include "CellText.h"
#include "QuoteRecords.h"

class DVSecurity;
class QPainter;
class QWidget;

namespace QuotePanelCells {

struct Cell
{
    QRectF rect;
    QString text;
    QColor colour;
    Qt::Alignment align;
};
using Cells = std::vector<Cell>;

// What a panel reads of its security once per paint.
struct Source
{
    SecurityID_t id;
    RTData_t rt;
    int kind = 0;
    int market = 0;
    int decimals = 2;
    uint32_t avgMinuteVolume = 0;  // 0 and 0xFFFFFFFF: none

    static Source Of(const DVSecurity& security);
};

constexpr double EPS = 0.0001;

inline constexpr Qt::Alignment LEFT = Qt::AlignLeft | Qt::AlignVCenter;
inline constexpr Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignVCenter;
inline constexpr Qt::Alignment CENTRE = Qt::AlignHCenter | Qt::AlignVCenter;

// Draws every cell with its pen and alignment, inside its rectangle
// (CellText); the cells cut go to `tips`, cleared first.
void Paint(QPainter& painter, const Cells& cells, CellText::Tips* tips = nullptr);

// The panels' font: the views' family at the point size.
QFont Font(int points);
// The paint of a panel that shows one record: under the widget's lock, with a
// security shown, the cells of a copy of its record in the panel's frame.
// `security` is the widget's own member, read under the lock.
void PaintRecord(QWidget& panel, std::mutex& lock, DVSecurity* const& security, int points,
                 const std::function<Cells(const RTData_t&, int w, int h)>& cells, CellText::Tips* tips = nullptr);

// "--": what a figure that cannot be shown reads.
QString Dash();
bool NearZero(double value);
// The previous close up to kind 20, the previous settlement price above.
double Reference(const RTData_t& rt, int kind);
// Red more than EPS above the reference, green more than EPS below, else
// neutral (also for values that are not finite).
QColor UpDown(double value, double reference);
// The price in the security's decimals; "--" when not finite.
QString Price(double value, int decimals);
// Truncations that saturate: NaN is 0, values beyond the range stop at its ends.
int64_t Whole64(double value);
int32_t Whole32(double value);

// A count: the whole number up to 1,000,000, above it in units of 10,000
// followed by `wan` (negative counts are never shortened); "--" when not finite.
QString CountText(double value, const QString& wan);

// a / b, or false when b is within EPS of 0 or the quotient is not finite.
bool Divide(double a, double b, double& out);

// A panel's visibility and height by the kind of its new security: shown only
// when hidden, hidden only when not; a height of 0 leaves the height alone.
void ApplyKind(QWidget& panel, bool visible, int fixedHeight);
// True when the change concerns the shown security and one of its kinds
// (0 quotes and 4 always; 3 ticks when asked for).
bool NotifyConcerns(const DVSecurity* shown, const SecurityID_t& id, int kind, bool ticks);

} // namespace QuotePanelCells
