#include "DVTopTabBarStyle.h"

#include <cmath>

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

// In this order, as the unit builds them.
const QColor TopTabNormalFill(0, 0, 0, 255);
const QColor TopTabSelectedFill(230, 230, 230, 255);
const QColor TopTabNormalPen(0, 255, 255, 255);
const QColor TopTabSelectedPen(255, 60, 60, 255);

QFont TopTabFont()
{
    return QFont(QStringLiteral("宋体"), 12, -1, false);
}

QColor TopTabToolBarFill()
{
    return QColor(236, 233, 216, 255);
}

// Qt 5 keeps its Windows style private; the factory still makes it.
DVTopTabBarStyle::DVTopTabBarStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

DVTopTabBarStyle::~DVTopTabBarStyle() = default;

void DVTopTabBarStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    switch (element) {
    case CE_TabBarTab:
        if (qstyleoption_cast<const QStyleOptionTab*>(option) != nullptr) {
            drawControl(CE_TabBarTabShape, option, painter, widget);
            drawControl(CE_TabBarTabLabel, option, painter, widget);
        }
        return;
    case CE_TabBarTabShape:
        if (qstyleoption_cast<const QStyleOptionTab*>(option) != nullptr) {
            QRect rect = option->rect;
            rect.setBottom(rect.bottom() - 1);
            const bool selected = option->state & State_Selected;
            painter->save();
            painter->fillRect(rect, QBrush(selected ? TopTabSelectedFill : TopTabNormalFill, Qt::SolidPattern));
            painter->setPen(selected ? TopTabSelectedPen : TopTabNormalPen);
            painter->drawLine(rect.topLeft(), rect.topRight());
            painter->drawLine(rect.topLeft(), rect.bottomLeft());
            painter->drawLine(rect.bottomRight(), rect.topRight());
            // The selected tab stays open towards its page.
            if (!selected)
                painter->drawLine(rect.bottomRight(), rect.bottomLeft());
            painter->restore();
        }
        return;
    case CE_TabBarTabLabel:
        if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
            QRect rect = option->rect;
            rect.setBottom(rect.bottom() - 1);
            rect.setRight(rect.right() - ANCHOR_ROOM);
            const bool selected = option->state & State_Selected;
            painter->save();
            painter->setFont(TopTabFont());
            painter->setPen(selected ? TopTabSelectedPen : TopTabNormalPen);
            // Clipped to the rectangle, so a long title never runs under the anchor.
            painter->drawText(rect, Qt::AlignCenter, tab->text);
            painter->restore();
        }
        return;
    case CE_ToolBar:
        QProxyStyle::drawControl(element, option, painter, widget);
        painter->fillRect(option->rect, TopTabToolBarFill());
        return;
    default:
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
}

QRect DVTopTabBarStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if (element == SE_TabBarTabLeftButton || element == SE_TabBarTabRightButton) {
        if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option))
            return tabButtonRect(element, *tab, widget);
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

// Qt's common placement of a tab button, with a padding of its own.
QRect DVTopTabBarStyle::tabButtonRect(SubElement element, const QStyleOptionTab& tab, const QWidget* widget) const
{
    const bool selected = tab.state & State_Selected;
    int verticalShift = proxy()->pixelMetric(PM_TabBarTabShiftVertical, &tab, widget);
    int horizontalShift = proxy()->pixelMetric(PM_TabBarTabShiftHorizontal, &tab, widget);
    const int padding = BUTTON_PADDING;

    const bool verticalTabs = tab.shape == QTabBar::RoundedEast || tab.shape == QTabBar::RoundedWest ||
                              tab.shape == QTabBar::TriangularEast || tab.shape == QTabBar::TriangularWest;
    QRect shifted = tab.rect;
    if (tab.shape == QTabBar::RoundedSouth || tab.shape == QTabBar::TriangularSouth)
        verticalShift = -verticalShift;
    if (verticalTabs) {
        std::swap(horizontalShift, verticalShift);
        horizontalShift = -horizontalShift;
        verticalShift = -verticalShift;
    }
    if (tab.shape == QTabBar::RoundedWest || tab.shape == QTabBar::TriangularWest)
        horizontalShift = -horizontalShift;
    shifted.adjust(0, 0, horizontalShift, verticalShift);
    if (selected) {
        shifted.setBottom(shifted.bottom() - verticalShift);
        shifted.setRight(shifted.right() - horizontalShift);
    }

    const QSize size = element == SE_TabBarTabLeftButton ? tab.leftButtonSize : tab.rightButtonSize;
    const int w = size.width();
    const int h = size.height();
    const int midHeight = static_cast<int>(std::ceil(static_cast<float>(shifted.height() - h) / 2));
    const int midWidth = (shifted.width() - w) / 2;

    QRect result;
    bool atTheTop = true;
    switch (tab.shape) {
    case QTabBar::RoundedWest:
    case QTabBar::TriangularWest:
        atTheTop = element == SE_TabBarTabLeftButton;
        break;
    case QTabBar::RoundedEast:
    case QTabBar::TriangularEast:
        atTheTop = element == SE_TabBarTabRightButton;
        break;
    default:
        if (element == SE_TabBarTabLeftButton)
            result = QRect(tab.rect.x() + padding, midHeight, w, h);
        else
            result = QRect(tab.rect.right() - w - padding, midHeight, w, h);
        result = visualRect(tab.direction, tab.rect, result);
    }
    if (verticalTabs) {
        if (atTheTop)
            result = QRect(midWidth, shifted.y() + tab.rect.height() - padding - h, w, h);
        else
            result = QRect(midWidth, shifted.y() + padding, w, h);
    }
    return result;
}
