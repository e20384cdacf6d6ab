/*
 * Keeps small widgets inside a text field's frame without the typed text running under them. The
 * widgets sit in two side containers; when a container's layout is to be redone, its signal runs
 * updateTextMargins(), which turns the containers' size hints into text margins and then moves the
 * containers into place. Showing the field takes the same path, while a resize only moves the
 * containers. SearchLineEdit puts a button on each side and ties the clear button to the field's
 * text.
 */
#include "LineEdit.h"

#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFrame>

SideWidget::SideWidget(QWidget* parent) : QWidget(parent) {}

bool SideWidget::event(QEvent* event)
{
    // Arrives when a widget in the layout is added, shown, hidden or wants another size, so those
    // widgets need not tell the field themselves.
    if (event->type() == QEvent::LayoutRequest)
        emit sizeHintChanged();
    return QWidget::event(event);
}

LineEdit::LineEdit(QWidget* parent) : QLineEdit(parent)
{
    init();
}

LineEdit::LineEdit(const QString& contents, QWidget* parent) : QLineEdit(contents, parent)
{
    init();
}

void LineEdit::init()
{
    const QBoxLayout::Direction direction = isRightToLeft() ? QBoxLayout::RightToLeft : QBoxLayout::LeftToRight;
    m_leftWidget = new SideWidget(this);
    m_leftWidget->resize(0, 0);
    m_leftLayout = new QHBoxLayout(m_leftWidget);
    m_leftLayout->setContentsMargins(0, 0, 0, 0);
    m_leftLayout->setDirection(direction);
    // The left container always has its size hint.
    m_leftLayout->setSizeConstraint(QLayout::SetFixedSize);

    m_rightWidget = new SideWidget(this);
    m_rightWidget->resize(0, 0);
    m_rightLayout = new QHBoxLayout(m_rightWidget);
    m_rightLayout->setDirection(direction);
    m_rightLayout->setContentsMargins(0, 0, 0, 0);
    // Pushes the right-side widgets to the right end.
    m_rightLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // Needs both layouts in place: it sets their spacing and works out the first text margins.
    setWidgetSpacing(3);
    connect(m_leftWidget, &SideWidget::sizeHintChanged, this, &LineEdit::updateTextMargins);
    connect(m_rightWidget, &SideWidget::sizeHintChanged, this, &LineEdit::updateTextMargins);
}

void LineEdit::addWidget(QWidget* widget, Side side)
{
    if (widget == nullptr)
        return;
    // In a right-to-left field the sides swap here, so Left means the side where the text starts.
    // textMargin() does not swap: its side is the one on screen.
    if (isRightToLeft())
        side = side == Left ? Right : Left;
    // On the right, index 1 is just behind the stretch item, so a new widget goes before the
    // earlier ones: adding A, then B gives stretch, B, A.
    if (side == Left)
        m_leftLayout->addWidget(widget);
    else
        m_rightLayout->insertWidget(1, widget);
}

void LineEdit::removeWidget(QWidget* widget)
{
    if (widget == nullptr)
        return;
    // The widget's side is not recorded, so both layouts are asked; the one without it does
    // nothing.
    m_leftLayout->removeWidget(widget);
    m_rightLayout->removeWidget(widget);
    // It is still a child of its container and would otherwise stay on screen where it last was.
    widget->hide();
}

void LineEdit::setWidgetSpacing(int spacing)
{
    m_leftLayout->setSpacing(spacing);
    m_rightLayout->setSpacing(spacing);
    updateTextMargins();
}

int LineEdit::widgetSpacing() const
{
    return m_leftLayout->spacing();
}

int LineEdit::textMargin(Side side) const
{
    const SideWidget* container = side == Left ? m_leftWidget : m_rightWidget;
    const int width = container->sizeHint().width();
    // One spacing on each side of the container: 22 wide with spacing 3 gives 28. Hidden widgets
    // add nothing to the hint, so hiding the last one gives its room back to the text.
    return width == 0 ? 0 : width + m_rightLayout->spacing() * 2;
}

void LineEdit::updateTextMargins()
{
    setTextMargins(textMargin(Left), 0, textMargin(Right), 0);
    updateSideWidgetLocations();
}

QRect LineEdit::contentsRectFromStyle() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
}

void LineEdit::updateSideWidgetLocations()
{
    QRect textRect = contentsRectFromStyle();
    const int spacing = m_rightLayout->spacing();
    textRect.adjust(spacing, 0, -spacing, 0);
    // center() rounds down, hence the 1: in a rectangle 22 high from 0 it is 10, so the middle is
    // 11, and a container 16 high goes to 3 with 3 left below it.
    const int middle = textRect.center().y() + 1;

    if (m_leftLayout->count() > 0) {
        // Before its first layout the container is still 0 wide and 0 high.
        const int half = m_leftWidget->width() == 0 ? m_leftWidget->sizeHint().height() / 2
                                                    : m_leftWidget->height() / 2;
        m_leftWidget->move(textRect.x(), middle - half);
    }
    const int rightHeight = m_rightWidget->sizeHint().height();
    // setX() moves the left edge and leaves the right one, so this container spans from the left
    // margin to the right end and its stretch item has room to push the widgets over.
    textRect.setX(textMargin(Left));
    textRect.setY(middle - rightHeight / 2);
    textRect.setHeight(rightHeight);
    m_rightWidget->setGeometry(textRect);
}

bool LineEdit::event(QEvent* event)
{
    // A hidden field's containers ask for no layout when a widget in them
    // shows or hides; showing the field lays them out without asking either.
    if (event->type() == QEvent::Show)
        updateTextMargins();
    if (event->type() == QEvent::LayoutDirectionChange) {
        const QBoxLayout::Direction direction =
            isRightToLeft() ? QBoxLayout::RightToLeft : QBoxLayout::LeftToRight;
        m_leftLayout->setDirection(direction);
        m_rightLayout->setDirection(direction);
    }
    return QLineEdit::event(event);
}

void LineEdit::paintEvent(QPaintEvent* event)
{
    // The base class paints first, since its background would cover the grey text.
    QLineEdit::paintEvent(event);
    if (!text().isEmpty() || m_inactiveText.isEmpty() || hasFocus())
        return;
    QRect textRect = contentsRectFromStyle();
    textRect.adjust(2 + textMargin(Left), 0, -textMargin(Right), 0);
    QPainter painter(this);
    painter.setPen(palette().brush(QPalette::Disabled, QPalette::Text).color());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, m_inactiveText);
}

void LineEdit::resizeEvent(QResizeEvent* event)
{
    // The containers are in no layout of the field itself, so nothing else moves them when its
    // size changes.
    updateSideWidgetLocations();
    QLineEdit::resizeEvent(event);
}

ClearButton::ClearButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::ArrowCursor);
    // A click leaves the focus in the field, so typing can go on after clearing.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tr("Clear"));
    setMinimumSize(22, 22);
    setVisible(false);
    // The icon's name tells which way its arrow points: the one that points
    // into the text.
    const QString name = layoutDirection() == Qt::RightToLeft ? QStringLiteral("edit-clear-locationbar-ltr")
                                                              : QStringLiteral("edit-clear-locationbar-rtl");
    // Without a themed icon the cache stays null, and paintEvent() draws a cross on a disc
    // instead.
    if (QIcon::hasThemeIcon(name))
        m_cache = QIcon::fromTheme(name).pixmap(16, 16).toImage();
}

void ClearButton::textChanged(const QString& text)
{
    setVisible(!text.isEmpty());
}

void ClearButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_cache.isNull()) {
        painter.drawImage((width() - m_cache.width()) / 2 - 1, (height() - m_cache.height()) / 2 - 1, m_cache);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor circle = palette().color(isDown() ? QPalette::Dark : QPalette::Mid);
    painter.setBrush(circle);
    painter.setPen(circle);
    const int size = width();
    // For a width of 22 the offset is 4 and the disc 14 wide; doubled to 8, it makes the cross run
    // from 8 to 14, inside the disc.
    int offset = size / 5;
    painter.drawEllipse(offset, offset, size - offset * 2, size - offset * 2);
    painter.setPen(palette().color(QPalette::Window));
    offset *= 2;
    painter.drawLine(offset, offset, size - offset, size - offset);
    painter.drawLine(offset, height() - offset, size - offset, offset);
}

SearchButton::SearchButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setMinimumSize(sizeHint());
}

void SearchButton::setImage(const QImage& image)
{
    m_cache = image;
    // A null image also drops the cached magnifier: the size follows the triangle flag again and
    // the next paint draws a new one.
    m_imageGiven = !image.isNull();
    setMinimumSize(sizeHint());
    update();
}

void SearchButton::setShowMenuTriangle(bool show)
{
    m_showMenuTriangle = show;
    setMinimumSize(sizeHint());
}

QSize SearchButton::sizeHint() const
{
    // The magnifier drawn at the first paint does not fix the size: the
    // triangle flag still does.
    if (m_imageGiven)
        return m_cache.size();
    return m_showMenuTriangle ? QSize(16, 16) : QSize(12, 16);
}

void SearchButton::paintEvent(QPaintEvent*)
{
    // The flag is read here only, so the triangle appears if it was set before this drawing.
    if (m_cache.isNull())
        m_cache = drawMagnifier(m_showMenuTriangle);
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_cache);
}

namespace {

// The point at the angle (degrees, counter-clockwise from three o'clock) on
// the circle inscribed in the square.
QPointF pointOnCircle(const QRectF& square, qreal degrees)
{
    const qreal radians = degrees * M_PI / 180.0;
    const qreal radius = square.width() / 2.0;
    // Screen y grows downward, so the sine is subtracted: 300 degrees in the square at (1, 1) with
    // side 8 gives about (7, 8.46), at the lower right.
    return {square.center().x() + radius * std::cos(radians), square.center().y() - radius * std::sin(radians)};
}

} // namespace

QImage SearchButton::drawMagnifier(bool withTriangle)
{
    QImage image(withTriangle ? QSize(16, 16) : QSize(12, 16), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int side = image.height() / 2;
    const QRectF square(1, 1, side, side);
    QPainterPath path;
    path.addEllipse(square);
    path.moveTo(pointOnCircle(square, 300) + QPointF(1, 1));
    // Both widths end the handle at (10, 12), as 16 - 6 and 12 - 2, so the magnifier is the same
    // with and without the triangle.
    path.lineTo(withTriangle ? QPointF(image.width() - 6, image.height() - 4)
                             : QPointF(image.width() - 2, image.height() - 4));
    painter.setPen(QPen(Qt::darkGray, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawPath(path);
    if (withTriangle) {
        // Smoothing would blur a shape only 4 wide and 2 high. It is filled, not stroked, as the
        // pen of width 2 would swell it.
        painter.setRenderHint(QPainter::Antialiasing, false);
        const QPointF start = pointOnCircle(square, 320) + QPointF(2, 0.5);
        QPainterPath triangle;
        triangle.moveTo(start);
        triangle.lineTo(start.x() + 4, start.y());
        triangle.lineTo(start.x() + 2, start.y() + 2);
        triangle.closeSubpath();
        painter.fillPath(triangle, Qt::darkGray);
    }
    return image;
}

SearchLineEdit::SearchLineEdit(QWidget* parent) : LineEdit(parent)
{
    m_searchButton = new SearchButton(this);
    addWidget(m_searchButton, Left);
    m_clearButton = new ClearButton(this);
    // Clearing emits textChanged() with an empty text, which in turn hides the button.
    connect(m_clearButton, &QAbstractButton::clicked, this, &QLineEdit::clear);
    connect(this, &QLineEdit::textChanged, m_clearButton, &ClearButton::textChanged);
    addWidget(m_clearButton, Right);
    m_clearButton->hide();
    // Sets the margins for the magnifier now instead of waiting for the container's layout
    // request.
    updateTextMargins();
    m_searchText = tr("Search");
    setInactiveText(m_searchText);
}

void SearchLineEdit::changeEvent(QEvent* event)
{
    // Equality with the last translation shows that the text was not replaced. m_searchText must
    // take the new translation too, or the next language change would no longer match.
    if (event->type() == QEvent::LanguageChange && inactiveText() == m_searchText) {
        m_searchText = tr("Search");
        setInactiveText(m_searchText);
        update();
    }
    LineEdit::changeEvent(event);
}
