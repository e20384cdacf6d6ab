#include "TabBar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>

TabShortcut::TabShortcut(int tab, const QKeySequence& key, QWidget* parent) : QShortcut(key, parent), m_tab(tab)
{
    setContext(Qt::WindowShortcut);
}

TabBar::TabBar(QWidget* parent) : QTabBar(parent)
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAcceptDrops(true);
    setElideMode(Qt::ElideRight);
    setUsesScrollButtons(true);
    for (int i = 1; i <= 9; ++i) {
        auto* shortcut = new TabShortcut(i - 1, QKeySequence(QStringLiteral("Ctrl+%1").arg(i)), this);
        connect(shortcut, &QShortcut::activated, this, &TabBar::selectTabAction);
    }
    m_viewTabBarAction = new QAction(this);
    updateViewToolBarAction();
    connect(m_viewTabBarAction, &QAction::triggered, this, &TabBar::viewTabBar);
    // The menu is the user's way to duplicate, close others and reload.
    connect(this, &QWidget::customContextMenuRequested, this, &TabBar::contextMenuRequested);
    setMovable(true);
}

void TabBar::setShowTabBarWhenOneTab(bool enabled)
{
    m_showTabBarWhenOneTab = enabled;
    updateVisibility();
}

QTabBar::ButtonPosition TabBar::freeSide() const
{
    const auto side = static_cast<QTabBar::ButtonPosition>(
        style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, this));
    return side == QTabBar::LeftSide ? QTabBar::RightSide : QTabBar::LeftSide;
}

void TabBar::updateVisibility()
{
    setVisible(count() > 1 || m_showTabBarWhenOneTab);
    m_viewTabBarAction->setEnabled(count() == 1);
    updateViewToolBarAction();
}

void TabBar::updateViewToolBarAction()
{
    const bool shown = m_showTabBarWhenOneTab || count() > 1;
    m_viewTabBarAction->setText(shown ? tr("Hide Tab Bar") : tr("Show Tab Bar"));
}

void TabBar::viewTabBar()
{
    setShowTabBarWhenOneTab(!m_showTabBarWhenOneTab);
    updateViewToolBarAction();
}

void TabBar::selectTabAction()
{
    auto* shortcut = qobject_cast<TabShortcut*>(sender());
    if (shortcut != nullptr && shortcut->tab() < count())
        setCurrentIndex(shortcut->tab());
}

int TabBar::senderIndex() const
{
    auto* action = qobject_cast<QAction*>(sender());
    return action != nullptr ? action->data().toInt() : -1;
}

void TabBar::cloneTab()
{
    if (qobject_cast<QAction*>(sender()) != nullptr)
        emit cloneTab(senderIndex());
}

void TabBar::closeTab()
{
    if (qobject_cast<QAction*>(sender()) != nullptr)
        emit closeTab(senderIndex());
}

void TabBar::closeOtherTabs()
{
    if (qobject_cast<QAction*>(sender()) != nullptr)
        emit closeOtherTabs(senderIndex());
}

void TabBar::reloadTab()
{
    if (qobject_cast<QAction*>(sender()) != nullptr)
        emit reloadTab(senderIndex());
}

void TabBar::contextMenuRequested(const QPoint& position)
{
    auto* tabs = qobject_cast<TabWidget*>(parentWidget());
    if (tabs == nullptr)
        return;
    QMenu menu;
    menu.addAction(tabs->newTabAction());
    const int index = tabAt(position);
    if (index != -1) {
        QAction* action = menu.addAction(tr("Duplicate Tab"), this, qOverload<>(&TabBar::cloneTab));
        action->setData(index);
        menu.addSeparator();
        action = menu.addAction(tr("&Close Tab"), this, qOverload<>(&TabBar::closeTab), QKeySequence::Close);
        action->setData(index);
        action = menu.addAction(tr("Close &Other Tabs"), this, qOverload<>(&TabBar::closeOtherTabs));
        action->setData(index);
        menu.addSeparator();
        action = menu.addAction(tr("Reload Tab"), this, qOverload<>(&TabBar::reloadTab), QKeySequence::Refresh);
        action->setData(index);
    } else {
        menu.addSeparator();
    }
    menu.addAction(tr("Reload All Tabs"), this, &TabBar::reloadAllTabs);
    menu.addSeparator();
    menu.addAction(tabs->bookmarkTabsAction());
    menu.exec(QCursor::pos());
}

void TabBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragStartPos = event->pos();
    QTabBar::mousePressEvent(event);
}

void TabBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        const int index = tabAt(event->pos());
        if (index != -1) {
            emit closeTab(index);
            return;
        }
        const QUrl url = QUrl::fromUserInput(QApplication::clipboard()->text(QClipboard::Selection));
        if (url.isValid() && !url.scheme().isEmpty())
            emit loadUrl(url, TabWidget::NewBackgroundTab);
        return;
    }
    QTabBar::mouseReleaseEvent(event);
}

void TabBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && tabAt(event->pos()) == -1) {
        emit newTab();
        return;
    }
    QTabBar::mouseDoubleClickEvent(event);
}

void TabBar::mouseMoveEvent(QMouseEvent* event)
{
    // Moving along the bar reorders (the bar is movable); a drag starts only
    // once the pointer leaves the bar.
    if ((event->buttons() & Qt::LeftButton) && !rect().contains(event->pos()) &&
        (event->pos() - m_dragStartPos).manhattanLength() > QApplication::startDragDistance()) {
        const int index = tabAt(m_dragStartPos);
        if (index != -1) {
            auto* drag = new QDrag(this);
            auto* data = new QMimeData;
            data->setUrls({tabData(index).toUrl()});
            data->setText(tabText(index));
            data->setData(QStringLiteral("action"), QByteArrayLiteral("tab-reordering"));
            drag->setMimeData(data);
            drag->exec();
            return;
        }
    }
    QTabBar::mouseMoveEvent(event);
}

void TabBar::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data->hasUrls() || data->hasText())
        event->acceptProposedAction();
    QTabBar::dragEnterEvent(event);
}

void TabBar::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (event->source() == this && data->data(QStringLiteral("action")) == "tab-reordering") {
        QTabBar::dropEvent(event);
        return;
    }
    const QUrl url = data->hasUrls() ? data->urls().value(0) : QUrl::fromUserInput(data->text());
    if (!url.isValid()) {
        QTabBar::dropEvent(event);
        return;
    }
    const int index = tabAt(event->pos());
    if (index == -1) {
        emit loadUrl(url, TabWidget::NewSelectedTab);
    } else {
        setCurrentIndex(index);
        emit loadUrl(url, TabWidget::CurrentTab);
    }
    event->acceptProposedAction();
}

QSize TabBar::tabSizeHint(int index) const
{
    // Tabs share the bar's width up to a readable maximum.
    QSize hint = QTabBar::tabSizeHint(index);
    const QSize usual = QSize(fontMetrics().averageCharWidth() * 25, hint.height());
    if (count() > 0)
        hint.setWidth(qMin(usual.width(), qMax(width() / count(), hint.width() / 2)));
    return hint;
}

void TabBar::tabInserted(int index)
{
    QTabBar::tabInserted(index);
    updateVisibility();
}

void TabBar::tabRemoved(int index)
{
    QTabBar::tabRemoved(index);
    updateVisibility();
}
