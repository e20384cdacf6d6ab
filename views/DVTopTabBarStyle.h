#pragma once
// The terminal's look of the top tab row: tabs filled and framed in the
// palette below (the selected tab open at its bottom), labels in the tab font
// with room for the anchor button, tool bars filled in the tool bar colour.
// A proxy over Qt's Windows style, which draws everything else.
// Threads: GUI thread only.

#include <QColor>
#include <QFont>
#include <QProxyStyle>

class QStyleOptionTab;

// The palette, read only by the style. Opaque colours.
extern const QColor TopTabNormalFill;
extern const QColor TopTabSelectedFill;
extern const QColor TopTabNormalPen;
extern const QColor TopTabSelectedPen;
// "宋体" 12 points, default weight, not italic. Built at each call: a font
// made before the application object would keep the resolution of no screen.
QFont TopTabFont();
// The fill of a tool bar drawn with the style.
QColor TopTabToolBarFill();

class DVTopTabBarStyle final : public QProxyStyle
{
    Q_OBJECT

public:
    // Room kept free of the label at a tab's right edge, for the anchor.
    static constexpr int ANCHOR_ROOM = 16;
    // Between a tab button and the tab's edge.
    static constexpr int BUTTON_PADDING = 2;

    DVTopTabBarStyle();
    ~DVTopTabBarStyle() override;
    Q_DISABLE_COPY_MOVE(DVTopTabBarStyle)

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget = nullptr) const override;

private:
    QRect tabButtonRect(SubElement element, const QStyleOptionTab& tab, const QWidget* widget) const;
};
