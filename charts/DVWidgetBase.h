#pragma once
// Painted items that are not widgets: an item draws itself on its owner
// widget's paint device, in the rectangle the owner gave it. DVItemButton is
// such an item with a text and a selected state.
// Threads: GUI thread only.

#include <QFont>
#include <QObject>
#include <QRectF>
#include <QString>

class QMouseEvent;
class QWidget;
class DVItemButtonGroup;

class DVWidgetBase : public QObject
{
    Q_OBJECT

public:
    // The owner is not owned; null: the item paints nothing.
    explicit DVWidgetBase(QWidget* owner);
    ~DVWidgetBase() override;

    void SetParentWidget(QWidget* owner) { m_owner = owner; }
    void SetRect(const QRectF& rect) { m_rect = rect; }
    QRectF* Rect() { return &m_rect; }
    void SetFont(const QFont& font) { m_font = font; }
    QFont* Font() { return &m_font; }
    int FontHeight() const;
    // Draws the item; called from the owner's paint event.
    virtual void Paint() = 0;

signals:
    void Update_SIGNAL(QRectF rect);

protected:
    QWidget* m_owner;
    QRectF m_rect;
    QFont m_font;
};

class DVItemButton final : public DVWidgetBase
{
    Q_OBJECT

public:
    DVItemButton(const QString& text, DVItemButtonGroup* group);

    void SetMinSize(int width, int height);
    void SetSelected(bool selected);
    bool IsSelected() const { return m_selected; }
    QString* Text() { return &m_text; }
    void SetBottomLine(bool on) { m_bottomLine = on; }
    // Only with an owner and at least the minimum size.
    void Paint() override;
    // Inside the rect: selects (no Update_SIGNAL), emits Clicked_SIGNAL, true.
    bool Press(QMouseEvent* event);

signals:
    void Clicked_SIGNAL(DVItemButton* p);

private:
    int m_minHeight = 0;
    int m_minWidth = 0;
    bool m_bottomLine = true;
    bool m_selected = false;
    QString m_text;
};
