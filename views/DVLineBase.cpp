/*
 * Holds what a row of the quote list needs to draw itself, and computes which columns are visible
 * and where. The setters only store; Layout reads columns, styles, rectangle and offset afresh at
 * each call, so the setters may come in any order.
 */
#include "DVLineBase.h"

#include <QFontMetrics>

DVLineBase::DVLineBase(QWidget* paintWidget)
    : m_font(ViewConstants::LineFont()), m_styles(&StockColumnStyles()), m_paintWidget(paintWidget)
{
    // The kinds travel by these names in signals, queued ones included.
    static const bool registered = [] {
        qRegisterMetaType<ShowItem_e>("DVLineBase::ShowItem_e");
        qRegisterMetaType<ShowItem_e>("ShowItem_e");
        qRegisterMetaType<SortType_e>("SortType_e");
        return true;
    }();
    (void)registered;
}

DVLineBase::~DVLineBase() = default;

void DVLineBase::SetColumns(const std::list<ShowItem_e>& columns)
{
    m_columns = columns;
}

void DVLineBase::SetStyleKind(int styleKind)
{
    m_styles = &ColumnStylesOfKind(styleKind);
}

void DVLineBase::SetPaintWidget(QWidget* widget)
{
    m_paintWidget = widget;
}

void DVLineBase::SetRect(const QRectF& rect)
{
    m_rect = rect;
}

void DVLineBase::SetFont(const QFont& font)
{
    m_font = font;
}

int DVLineBase::FontHeight() const
{
    return QFontMetrics(m_font).height();
}

void DVLineBase::SetColumnOffset(int offset)
{
    m_columnOffset = offset;
}

// The index counts scrolled-out columns too: with an offset of 2, columns 3 and 4 are passed over
// and column 5 takes the place after column 2.
std::vector<DVLineBase::Cell> DVLineBase::Layout() const
{
    std::vector<Cell> cells;
    if (!m_styles)
        return cells;
    double x = m_rect.left();
    int i = 0;
    for (ShowItem_e kind : m_columns) {
        const auto it = m_styles->find(kind);
        if (it == m_styles->end())
            break;
        const double width = it->second.width;
        // A column that would exactly fill the rest is left out as well: width 300, x 200 and a
        // column of 100 end the row.
        if (m_rect.width() - width <= x)
            break;
        if (i >= 3 && i < 3 + m_columnOffset) {
            ++i;
            continue;
        }
        cells.push_back(Cell{kind, x, width, &it->second});
        x += width;
        ++i;
    }
    return cells;
}
