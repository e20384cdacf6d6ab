#pragma once
// A black widget that paints the given rows or bars from its paintEvent, as
// the list view and the pages do. Tests grab it to probe pixels.
// GUI thread only.

#include <vector>

#include <QPalette>
#include <QWidget>

template <typename Item>
class PaintHost final : public QWidget
{
public:
    PaintHost()
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
        setAutoFillBackground(true);
    }
    std::vector<Item*> items;

protected:
    void paintEvent(QPaintEvent*) override
    {
        for (Item* item : items)
            item->Paint();
    }
};
