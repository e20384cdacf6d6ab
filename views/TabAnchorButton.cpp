#include "TabAnchorButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTabBar>

// The images are in the views library's resources; a static library's
// resources register only when asked.
static void LoadTabAnchorImages()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(ViewImages);
        return true;
    }();
    (void)loaded;
}

TabAnchorButton::TabAnchorButton(QWidget* parent) : QAbstractButton(parent)
{
    LoadTabAnchorImages();
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setToolTip(tr("Anchor Tab"));
    resize(sizeHint());
    m_selected.load(QString::fromLatin1(SELECTED_IMAGE));
    m_notSelected.load(QString::fromLatin1(NOT_SELECTED_IMAGE));
}

QSize TabAnchorButton::sizeHint() const
{
    ensurePolished();
    const int width = style()->pixelMetric(QStyle::PM_TabCloseIndicatorWidth, nullptr, this);
    const int height = style()->pixelMetric(QStyle::PM_TabCloseIndicatorHeight, nullptr, this);
    return QSize(width, height);
}

QSize TabAnchorButton::minimumSizeHint() const
{
    return sizeHint();
}

bool TabAnchorButton::ShowsSelected() const
{
    const auto* bar = qobject_cast<const QTabBar*>(parentWidget());
    if (bar == nullptr)
        return false;
    // The side where the bar's style puts a tab's close button, which the
    // anchor takes on terminal tabs.
    const auto side = static_cast<QTabBar::ButtonPosition>(
        bar->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, bar));
    return bar->currentIndex() >= 0 && bar->tabButton(bar->currentIndex(), side) == this;
}

void TabAnchorButton::mousePressEvent(QMouseEvent* event)
{
    event->ignore();
}

void TabAnchorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), ShowsSelected() ? m_selected : m_notSelected);
}
