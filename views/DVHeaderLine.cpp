/*
 * Draws the column titles with a triangle beside the sorted one, and turns clicks into sort
 * changes. Paint and MousePress both walk the cells of Layout(), so a click is matched against the
 * same columns that are drawn. They share m_sortKind, the sorted column, and m_sortMark, the
 * direction of the triangle. MousePress updates both and then emits the signal; the sorting itself
 * is left to whoever receives it.
 */
#include "DVHeaderLine.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QWidget>

namespace {

// Links a column kind to its untranslated title. The keys are string literals, so a pointer to one
// stays valid for the whole run.
struct Title
{
    int kind;
    const char* key;
};

// QT_TRANSLATE_NOOP merely marks the text for the translation tools; the lookup happens later
// through tr() in ColumnText. The context must stay "DVHeaderLine", the class name tr() uses, or
// the translations are not found. The order of the rows does not matter, but a kind listed twice
// would use its first row.
const Title TITLES[] = {
    {ShowItem::Code, QT_TRANSLATE_NOOP("DVHeaderLine", "Code")},
    {ShowItem::Name, QT_TRANSLATE_NOOP("DVHeaderLine", "Name")},
    {ShowItem::YClosePrice, QT_TRANSLATE_NOOP("DVHeaderLine", "YClosePrice")},
    {ShowItem::OpenPrice, QT_TRANSLATE_NOOP("DVHeaderLine", "OpenPrice")},
    {ShowItem::HighPrice, QT_TRANSLATE_NOOP("DVHeaderLine", "HighPrice")},
    {ShowItem::LowPrice, QT_TRANSLATE_NOOP("DVHeaderLine", "LowPrice")},
    {ShowItem::CurPrice, QT_TRANSLATE_NOOP("DVHeaderLine", "CurPrice")},
    {ShowItem::BuyPrice, QT_TRANSLATE_NOOP("DVHeaderLine", "BuyPrice")},
    {ShowItem::SellPrice, QT_TRANSLATE_NOOP("DVHeaderLine", "SellPrice")},
    {ShowItem::ToQuantity, QT_TRANSLATE_NOOP("DVHeaderLine", "ToQuantity")},
    {ShowItem::TOCap, QT_TRANSLATE_NOOP("DVHeaderLine", "TOCap")},
    {ShowItem::CurQuantity, QT_TRANSLATE_NOOP("DVHeaderLine", "CurQuantity")},
    {ShowItem::DayUp, QT_TRANSLATE_NOOP("DVHeaderLine", "DayUp")},
    {ShowItem::DealUp, QT_TRANSLATE_NOOP("DVHeaderLine", "DealUp")},
    {ShowItem::UpRate, QT_TRANSLATE_NOOP("DVHeaderLine", "UpRate")},
    {ShowItem::Amplitude, QT_TRANSLATE_NOOP("DVHeaderLine", "Amplitude")},
    {ShowItem::AverPrice, QT_TRANSLATE_NOOP("DVHeaderLine", "AverPrice")},
    {ShowItem::PERatio, QT_TRANSLATE_NOOP("DVHeaderLine", "PERatio")},
    {ShowItem::ComRation, QT_TRANSLATE_NOOP("DVHeaderLine", "ComRation")},
    {ShowItem::SellOrder, QT_TRANSLATE_NOOP("DVHeaderLine", "SellOrder")},
    {ShowItem::BuyOrder, QT_TRANSLATE_NOOP("DVHeaderLine", "BuyOrder")},
    {ShowItem::DORatio, QT_TRANSLATE_NOOP("DVHeaderLine", "DORatio")},
    {ShowItem::DiffOrder, QT_TRANSLATE_NOOP("DVHeaderLine", "DiffOrder")},
    {ShowItem::BuyQuan1, QT_TRANSLATE_NOOP("DVHeaderLine", "BuyQuan1")},
    {ShowItem::SellQuan1, QT_TRANSLATE_NOOP("DVHeaderLine", "SellQuan1")},
    {ShowItem::BuyPrice1, QT_TRANSLATE_NOOP("DVHeaderLine", "BuyPrice1")},
    {ShowItem::SellPrice1, QT_TRANSLATE_NOOP("DVHeaderLine", "SellPrice1")},
    {ShowItem::BuyPrice2, QT_TRANSLATE_NOOP("DVHeaderLine", "BuyPrice2")},
    {ShowItem::BuyQuan2, QT_TRANSLATE_NOOP("DVHeaderLine", "BuyQuan2")},
    {ShowItem::SellPrice2, QT_TRANSLATE_NOOP("DVHeaderLine", "SellPrice2")},
    {ShowItem::SellQuan2, QT_TRANSLATE_NOOP("DVHeaderLine", "SellQuan2")},
    {ShowItem::BuyPrice3, QT_TRANSLATE_NOOP("DVHeaderLine", "BuyPrice3")},
    {ShowItem::BuyQuan3, QT_TRANSLATE_NOOP("DVHeaderLine", "BuyQuan3")},
    {ShowItem::SellPrice3, QT_TRANSLATE_NOOP("DVHeaderLine", "SellPrice3")},
    {ShowItem::SellQuan3, QT_TRANSLATE_NOOP("DVHeaderLine", "SellQuan3")},
    {ShowItem::QuaRatio, QT_TRANSLATE_NOOP("DVHeaderLine", "QuaRatio")},
    {ShowItem::ChangeRate, QT_TRANSLATE_NOOP("DVHeaderLine", "ChangeRate")},
    {ShowItem::CirEquity, QT_TRANSLATE_NOOP("DVHeaderLine", "CirEquity")},
    {ShowItem::CirValue, QT_TRANSLATE_NOOP("DVHeaderLine", "CirValue")},
    {ShowItem::ToValue, QT_TRANSLATE_NOOP("DVHeaderLine", "ToValue")},
    {ShowItem::BuyQuan, QT_TRANSLATE_NOOP("DVHeaderLine", "BuyQuan")},
    {ShowItem::SellQuan, QT_TRANSLATE_NOOP("DVHeaderLine", "SellQuan")},
    {ShowItem::FurPosition, QT_TRANSLATE_NOOP("DVHeaderLine", "FurPosition")},
    {ShowItem::FurPositionDif, QT_TRANSLATE_NOOP("DVHeaderLine", "FurPositionDif")},
    {ShowItem::SettlePrice, QT_TRANSLATE_NOOP("DVHeaderLine", "SettlePrice")},
    {ShowItem::SettlePriceYe, QT_TRANSLATE_NOOP("DVHeaderLine", "SettlePriceYe")},
    {ShowItem::UpSpeed, QT_TRANSLATE_NOOP("DVHeaderLine", "UpSpeed")},
    {ShowItem::SerNum, QT_TRANSLATE_NOOP("DVHeaderLine", "SerNum")},
    {ShowItem::BuyPrice4, QT_TRANSLATE_NOOP("DVHeaderLine", "BuyPrice4")},
    {ShowItem::BuyPrice5, QT_TRANSLATE_NOOP("DVHeaderLine", "BuyPrice5")},
    {ShowItem::BuyQuan4, QT_TRANSLATE_NOOP("DVHeaderLine", "BuyQuan4")},
    {ShowItem::BuyQuan5, QT_TRANSLATE_NOOP("DVHeaderLine", "BuyQuan5")},
    {ShowItem::SellPrice4, QT_TRANSLATE_NOOP("DVHeaderLine", "SellPrice4")},
    {ShowItem::SellPrice5, QT_TRANSLATE_NOOP("DVHeaderLine", "SellPrice5")},
    {ShowItem::SellQuan4, QT_TRANSLATE_NOOP("DVHeaderLine", "SellQuan4")},
    {ShowItem::SellQuan5, QT_TRANSLATE_NOOP("DVHeaderLine", "SellQuan5")},
};

} // namespace

DVHeaderLine::DVHeaderLine(QWidget* paintWidget) : DVLineBase(paintWidget) {}

DVHeaderLine::~DVHeaderLine() = default;

// A linear search from the top of the table, so a new column kind needs a row there before it gets
// a title.
const char* DVHeaderLine::TitleKey(ShowItem_e kind)
{
    for (const Title& title : TITLES)
        if (title.kind == kind)
            return title.key;
    return nullptr;
}

QString DVHeaderLine::ColumnText(ShowItem_e kind)
{
    const char* key = TitleKey(kind);
    // The key is tested first because a kind without a table row has none to translate; its column
    // is then drawn with an empty title.
    return key ? tr(key) : QString();
}

// NO_SORT stands for no column, so the next Paint draws no triangle. The direction goes back to
// down as well, the same start a newly clicked column gets. No signal is emitted.
void DVHeaderLine::ResetSortMark()
{
    m_sortKind = NO_SORT;
    m_sortMark = true;
}

void DVHeaderLine::Paint()
{
    // Checked before the painter is created, since a painter needs a device to draw on and the
    // cells need columns and styles.
    if (!m_paintWidget || m_columns.empty() || !m_styles)
        return;
    QPainter painter(m_paintWidget);
    painter.setFont(m_font);
    painter.setPen(ViewConstants::NeutralColour());
    const QFontMetrics metrics(m_font);
    const double fh = metrics.height();
    const double acw = metrics.averageCharWidth();
    const double y = m_rect.top();
    // Emptied on each paint because every title drawn below is handed m_tips again; entries from
    // an earlier layout must not mix with the new ones.
    m_tips.Clear();
    for (const Cell& cell : Layout()) {
        const QString title = ColumnText(cell.kind);
        if (cell.kind != m_sortKind) {
            CellText::Draw(painter, QRectF(cell.x, y, cell.width, fh + 5), Qt::AlignRight | Qt::AlignVCenter, title,
                           &m_tips);
            continue;
        }
        // The sorted title gives up one average character width on the right for the triangle.
        // With x = 100, width 80 and acw = 8, the text ends at 172 and the triangle fills 172 to
        // 180.
        CellText::Draw(painter, QRectF(cell.x, y, cell.width - acw, fh + 5), Qt::AlignRight | Qt::AlignVCenter, title,
                       &m_tips);
        const double right = cell.x + cell.width;
        QPolygonF marker;
        // Down means two corners at the top edge and the tip one font height below; the other
        // branch mirrors this.
        if (m_sortMark)
            marker << QPointF(right - acw, y) << QPointF(right, y) << QPointF(right - acw / 2, y + fh);
        else
            marker << QPointF(right - acw, y + fh) << QPointF(right, y + fh) << QPointF(right - acw / 2, y);
        // The triangle needs a brush and no pen. Without the restore, the titles after it would
        // start with no pen and lose the neutral colour set above.
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewConstants::SortMarkColour());
        painter.drawPolygon(marker, Qt::WindingFill);
        painter.restore();
    }
}

bool DVHeaderLine::MousePress(QMouseEvent* event)
{
    const QPointF p = event->localPos();
    if (!m_rect.contains(p)) {
        event->ignore();
        return false;
    }
    for (const Cell& cell : Layout()) {
        // Both edges count as inside, so a press exactly on a shared border goes to the column
        // that comes first in Layout().
        if (p.x() < cell.x || p.x() > cell.x + cell.width)
            continue;
        // The press is still consumed, but the sort state stays and no signal goes out.
        if (!cell.style->sortable)
            return true;
        // A second click on the sorted column flips the direction; a click on another column moves
        // the mark there and starts with down. Three clicks on one fresh column give down, up,
        // down.
        if (cell.kind == m_sortKind) {
            m_sortMark = !m_sortMark;
        } else {
            m_sortKind = cell.kind;
            m_sortMark = true;
        }
        // Emitted after both fields are set, so a directly connected slot that reads SortKind()
        // and SortMarkDown() sees the new state.
        emit ItemPressed_SIGNAL(cell.kind);
        return true;
    }
    // Reached when the press is inside the header but beside the columns; it is consumed without
    // effect.
    return true;
}
