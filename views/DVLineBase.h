#pragma once
// One row of the quote list: not a widget, an object that paints itself onto
// the list widget inside the rectangle the list gives it, from a list of
// column kinds and one of the shared column style maps.
// Threads: GUI thread only.

#include <list>
#include <vector>

#include <QFont>
#include <QObject>
#include <QRectF>

#include "CellText.h"
#include "QuoteViewStyles.h"

class QWidget;

class DVLineBase : public QObject
{
public:
    using ShowItem_e = ::ShowItem_e;

    // One column as laid out in the row.
    struct Cell
    {
        ShowItem_e kind;
        double x;
        double width;
        const ColumnStyle* style;
    };

    // The widget is not owned; null until SetPaintWidget.
    explicit DVLineBase(QWidget* paintWidget);
    ~DVLineBase() override;

    virtual void Paint() = 0;
    virtual QString ColumnText(ShowItem_e kind) = 0;

    void SetColumns(const std::list<ShowItem_e>& columns);
    const std::list<ShowItem_e>& Columns() const { return m_columns; }
    // 0 stock, 1 futures, 2 empty, any other value stock.
    void SetStyleKind(int styleKind);
    const ColumnStyleMap* StyleMap() const { return m_styles; }
    void SetPaintWidget(QWidget* widget);
    QWidget* PaintWidget() const { return m_paintWidget; }
    void SetRect(const QRectF& rect);
    QRectF Rect() const { return m_rect; }
    void SetFont(const QFont& font);
    QFont Font() const { return m_font; }
    int FontHeight() const;
    void SetColumnOffset(int offset);
    int ColumnOffset() const { return m_columnOffset; }

    // The columns shown, left to right: the layout that painting and the
    // header's click share. It ends at the first kind without a style and
    // at the first column that does not fit; columns 3 .. 3 + offset - 1
    // are scrolled out.
    std::vector<Cell> Layout() const;
    // The cells the last paint cut, with their whole texts.
    const CellText::Tips& Tips() const { return m_tips; }

protected:
    std::list<ShowItem_e> m_columns;
    QFont m_font;
    const ColumnStyleMap* m_styles;
    QWidget* m_paintWidget;
    QRectF m_rect;
    int m_columnOffset = 0;
    CellText::Tips m_tips;
};
