#pragma once
// A block bar along the bottom of a quote list page: the name of its current
// block and a drop-down part whose menu lists the bar's blocks. Not a widget:
// the page paints it and hands it its presses. DVBlockBarGroup keeps one bar
// selected and forwards the choice.
// Threads: GUI thread only.

#include <list>
#include <memory>
#include <set>

#include <QColor>
#include <QFont>
#include <QObject>
#include <QRectF>
#include <QString>

class QAction;
class QActionGroup;
class QMenu;
class QMouseEvent;
class QWidget;

struct BlockEntry
{
    int id = 0;  // a block kind as BlockPar carries it
    QString name;
};

class DVBlockBar final : public QObject
{
    Q_OBJECT

public:
    static constexpr int NO_BLOCK = 255;

    // The widget is not owned.
    explicit DVBlockBar(QWidget* paintWidget);
    ~DVBlockBar() override;

    // The index is taken as given.
    void SetBlocks(const std::list<BlockEntry>& blocks, unsigned index);
    void SetPaintWidget(QWidget* widget);
    void SetSelected(bool selected);
    void SetCurrent(bool selected, unsigned index);
    void SetRect(const QRectF& rect);
    void Paint();
    // True when the press was on the bar (the menu opens from its arrow).
    bool MousePress(QMouseEvent* event);

    int Height() const { return m_height; }
    unsigned CurrentIndex() const { return m_currentIndex; }
    bool Selected() const { return m_selected; }
    const std::list<BlockEntry>& Blocks() const { return m_blocks; }
    int IndexOfBlock(int id) const;
    int BlockIdAt(int index) const;
    QString BlockNameAt(int index) const;
    QRectF Rect() const { return m_barRect; }
    QRectF ArrowRect() const { return m_arrowRect; }
    QMenu* Menu() const { return m_menu.get(); }

signals:
    void BlockChanged_SIGNAL(DVBlockBar* bar, uint index);

public slots:
    void ActionTrigged_SLOT(QAction* action);

private:
    void Init();
    void RebuildMenu();
    void repaint();

    int m_height;
    QFont m_font;
    QColor m_backColour, m_selectedBackColour, m_textColour, m_selectedTextColour;
    int m_borderWidth;
    QColor m_borderColour;
    int m_separatorWidth;
    QColor m_separatorColour;
    QColor m_arrowColour, m_selectedArrowColour;
    QColor m_currentBackColour;
    QWidget* m_paintWidget;
    std::list<BlockEntry> m_blocks;
    unsigned m_currentIndex = 0;
    bool m_selected = false;
    bool m_dropDown = true;
    std::unique_ptr<QMenu> m_menu;
    QActionGroup* m_actionGroup = nullptr;  // child of the bar
    QRectF m_barRect;
    QRectF m_arrowRect;
};

class DVBlockBarGroup final : public QObject
{
    Q_OBJECT

public:
    DVBlockBarGroup();
    ~DVBlockBarGroup() override;

    // The bars are not owned.
    void AddBar(DVBlockBar* bar);
    void RemoveBar(DVBlockBar* bar);
    void Clear();
    DVBlockBar* CurrentBar() const { return m_current; }

signals:
    void BlockChanged_SIGNAL(DVBlockBar* bar, uint index);

public slots:
    void BlockChanged_SLOT(DVBlockBar* bar, uint index);

private:
    DVBlockBar* m_current = nullptr;
    std::set<DVBlockBar*> m_bars;
};
