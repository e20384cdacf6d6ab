/*
 * Turns mouse, keyboard, menu and drag events on a row of tabs into signals, and leaves opening,
 * closing and reloading to whoever is connected. Menu actions carry the clicked index in their
 * data, and slots without arguments pass it on through signals of the same name. Dropped and
 * pasted addresses go through DroppedAddress before loadUrl is emitted. A drag out spans several
 * handlers: the press stores the start, the move calls dragTab, and dropEvent reads the page that
 * dragTab holds until its blocking exec returns. The menu and the reordering by drop need a
 * TabWidget as parent.
 */
#include "TabBar.h"

#include <string_view>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>

#include "InstanceMessages.h"
#include "ProgramStatics.h"

namespace {
constexpr std::string_view LogTag = "TabBar";
}

TabShortcut::TabShortcut(int tab, const QKeySequence& key, QWidget* parent) : QShortcut(key, parent), m_tab(tab)
{
    // With this context the key works while the focus is anywhere in the window, not just on the
    // bar.
    setContext(Qt::WindowShortcut);
}

TabBar::TabBar(QWidget* parent) : QTabBar(parent)
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAcceptDrops(true);
    setElideMode(Qt::ElideRight);
    setUsesScrollButtons(true);
    // Keys count from 1 and tabs from 0: Ctrl+1 selects index 0, Ctrl+9 index 8.
    for (int i = 1; i <= 9; ++i) {
        auto* shortcut = new TabShortcut(i - 1, QKeySequence(QStringLiteral("Ctrl+%1").arg(i)), this);
        connect(shortcut, &QShortcut::activated, this, &TabBar::selectTabAction);
    }
    // Must exist before the first tab is inserted: tabInserted leads to updateVisibility, which
    // uses the action without a null check.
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
    // The action has an effect the user can see only with a single tab, as two or more show the
    // bar anyway. With the setting off, one tab gives a hidden bar and an enabled "Show Tab Bar";
    // a second tab shows the bar and leaves "Hide Tab Bar" disabled.
    const bool enabled = count() == 1;
    if (m_viewTabBarAction->isEnabled() != enabled)
        m_viewTabBarAction->setEnabled(enabled);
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
    // sender() is set only while a signal runs this slot, so a direct call does nothing. A key
    // beyond the row is ignored: Ctrl+5 with three tabs asks for index 4, which is not below 3.
    auto* shortcut = qobject_cast<TabShortcut*>(sender());
    if (shortcut != nullptr && shortcut->tab() < count())
        setCurrentIndex(shortcut->tab());
}

int TabBar::senderIndex() const
{
    auto* action = qobject_cast<QAction*>(sender());
    // An action without data would yield 0, the first tab, so whoever connects an action to these
    // slots must call setData first.
    return action != nullptr ? action->data().toInt() : -1;
}

void TabBar::cloneTab()
{
    // The slot without arguments and the signal with an index share one name; the argument picks
    // the signal here.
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
    // The menu owns the actions made from text below, and they go with it when exec returns; the
    // two taken from the tab widget are merely shown in it.
    QMenu menu;
    menu.addAction(tabs->newTabAction());
    // The entries act on the tab under the pointer, which need not be the current one. Off the
    // tabs the index is -1 and the entries for a single tab are left out.
    const int index = tabAt(position);
    if (index != -1) {
        // qOverload<> picks the slot without arguments; the bare name would be ambiguous with the
        // signal that takes an index.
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
    if (event->button() != Qt::MiddleButton) {
        QTabBar::mouseReleaseEvent(event);
        return;
    }
    const int index = tabAt(event->pos());
    if (index != -1) {
        emit closeTab(index);
        return;
    }
    // This is the text marked with the mouse, not the one copied to the clipboard; platforms
    // without such a selection give an empty string.
    const QString text = QApplication::clipboard()->text(QClipboard::Selection);
    // An empty selection offers nothing, so there is nothing to refuse.
    if (text.trimmed().isEmpty()) {
        QTabBar::mouseReleaseEvent(event);
        return;
    }
    const InstanceMessages::Address address =
        InstanceMessages::DroppedAddress(InstanceMessages::Offer::SelectionPaste, {}, text);
    if (address.url.isValid())
        emit loadUrl(address.url, TabWidget::NewBackgroundTab);
    else
        logNotOpened("selection", address.refusal, text);
    QTabBar::mouseReleaseEvent(event);
}

void TabBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Only the space beside the tabs opens a new one; a double click on a tab goes on to QTabBar.
    if (event->button() == Qt::LeftButton && tabAt(event->pos()) == -1) {
        emit newTab();
        return;
    }
    QTabBar::mouseDoubleClickEvent(event);
}

void TabBar::mouseMoveEvent(QMouseEvent* event)
{
    // Straight up starts a drag of the tab's address; any other way is
    // QTabBar's reordering along the bar.
    if (event->buttons() == Qt::LeftButton) {
        // Measured from the press, with y growing downwards. For a press at (100, 20) and a start
        // distance of 10, the pointer at (102, 5) has moved (2, -15): length 17, less than 3
        // sideways and more than 10 up, so the drag starts. At (104, 5) it is 4 to the side, and
        // QTabBar gets the move.
        const QPoint moved = event->pos() - m_dragStartPos;
        // Looked up at the press position, since the pointer may have left the tab or the bar by
        // now.
        const int index = tabAt(m_dragStartPos);
        if (index != -1 && moved.manhattanLength() > QApplication::startDragDistance() && moved.x() > -DRAG_SIDEWAYS &&
            moved.x() < DRAG_SIDEWAYS && moved.y() < -DRAG_UP) {
            dragTab(index);
            // The button went up inside the drag, unseen by QTabBar, which
            // would otherwise keep the tab pressed (and floating) until the
            // next release.
            QMouseEvent release(QEvent::MouseButtonRelease, event->localPos(), event->windowPos(), event->screenPos(),
                                Qt::LeftButton, Qt::NoButton, event->modifiers());
            QTabBar::mouseReleaseEvent(&release);
            return;
        }
    }
    QTabBar::mouseMoveEvent(event);
}

void TabBar::dragTab(int index)
{
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    // A terminal page has no address to carry, only its place in the row.
    // Another program gets neither the password nor the bar's doubled "&".
    const QUrl url = tabData(index).toUrl();
    if (!url.isEmpty())
        data->setUrls({url.adjusted(QUrl::RemovePassword)});
    data->setText(tabText(index).replace(QStringLiteral("&&"), QStringLiteral("&")));
    data->setData(QStringLiteral("action"), QByteArrayLiteral("tab-reordering"));
    drag->setMimeData(data);
    // The drag blocks and tabs may close meanwhile, so the drop finds the
    // tab again by its page rather than by an index.
    auto* tabs = qobject_cast<TabWidget*>(parentWidget());
    // A QPointer, so it turns null if the page is destroyed during the drag, and dropEvent then
    // moves nothing.
    m_draggedPage = tabs != nullptr ? tabs->widget(index) : nullptr;
    drag->exec(Qt::MoveAction);
    m_draggedPage = nullptr;
    drag->deleteLater();
}

void TabBar::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    // A tab without an address still carries its title as text, so it can be dragged back onto the
    // bar.
    if (data->hasUrls() || data->hasText())
        event->acceptProposedAction();
    QTabBar::dragEnterEvent(event);
}

void TabBar::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    // The source is compared with this very bar: a tab from another window's bar is handled below
    // as an ordinary address.
    if (event->source() == this && data->data(QStringLiteral("action")) == "tab-reordering") {
        // A tab dragged out and back moves to where it was dropped; its
        // address is not loaded into another tab.
        auto* tabs = qobject_cast<TabWidget*>(parentWidget());
        const int from = tabs != nullptr && m_draggedPage != nullptr ? tabs->indexOf(m_draggedPage) : -1;
        // A drop past the tabs counts as the last place: with five tabs, index 4.
        const int to = tabAt(event->pos()) != -1 ? tabAt(event->pos()) : count() - 1;
        if (from != -1 && to != from)
            moveTab(from, to);
        event->acceptProposedAction();
        QTabBar::dropEvent(event);
        return;
    }
    const QList<QUrl> urls = data->urls();
    const QString text = data->text();
    if (urls.isEmpty() && text.isEmpty()) {
        QTabBar::dropEvent(event);
        return;
    }
    const InstanceMessages::Address address = InstanceMessages::DroppedAddress(InstanceMessages::Offer::Drop, urls, text);
    if (!address.url.isValid()) {
        logNotOpened("drop", address.refusal, urls.isEmpty() ? text : urls.first().toString(QUrl::FullyEncoded));
        QTabBar::dropEvent(event);
        return;
    }
    // Reached only for an address that was let through; a refused drop is logged and not accepted
    // here.
    event->acceptProposedAction();
    const int index = tabAt(event->pos());
    if (index == -1) {
        emit loadUrl(address.url, TabWidget::NewSelectedTab);
    } else {
        // CurrentTab names no index, so the tab under the pointer has to become the current one
        // before the signal goes out.
        setCurrentIndex(index);
        emit loadUrl(address.url, TabWidget::CurrentTab);
    }
    QTabBar::dropEvent(event);
}

void TabBar::logNotOpened(const char* what, const QString& refusal, const QString& offered)
{
    ELLOG_WARN("Tab bar: " << what << " not opened (" << refusal.toStdString()
                           << "): " << InstanceMessages::LoggedOffer(offered, LOGGED_CHARS).toStdString());
}

QSize TabBar::tabSizeHint(int index) const
{
    // A long title is elided at a readable width: the title's own room is
    // capped, not the icon's and the buttons', so a short Chinese title with
    // its site icon and close button is shown whole.
    QSize hint = QTabBar::tabSizeHint(index);
    // Measured with the mnemonic flag, so a "&" that marks a shortcut letter does not count as a
    // drawn character.
    const int text = fontMetrics().size(Qt::TextShowMnemonic, tabText(index)).width();
    const int cap = MAX_TAB_WIDTH_IN_M * fontMetrics().horizontalAdvance(QLatin1Char('M'));
    // Takes off just the excess of the title. With an "M" 10 pixels wide the cap is 180; a title
    // of 250 in a tab of 300 leaves 300 - 70 = 230, so the 50 for icon and buttons stay.
    if (text > cap)
        hint.setWidth(hint.width() - (text - cap));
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
    // The count is already lower here, so going from two tabs to one hides the bar when the
    // setting is off.
    updateVisibility();
}
