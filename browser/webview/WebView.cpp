/*
 * Shows one page and turns what the user does on it into loads, zoom changes and menu actions.
 * Addresses from drops and middle-click pastes go through InstanceMessages::DroppedAddress first
 * and reach loadUrl() only when it returns a valid one. A mouse press leaves its buttons with the
 * application object, where the matching release reads them. The context menu stores an address,
 * name or element in its entries, and the slots get it back through sender() or the triggered
 * action. Zoom is kept as a whole percentage, which applyZoom() hands to the engine.
 */
#include "WebView.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QStringList>
#include <QUrl>
#include <QWebPage>
#include <QWebView>
#include <memory>
#include <string_view>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDebug>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QNetworkRequest>
#include <QPixmap>
#include <QPointer>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QWebFrame>
#include <QWebSettings>
#include <QWheelEvent>

#include "AdBlockDialog.h"
#include "AdBlockManager.h"
#include "AdBlockPage.h"
#include "AddBookmarkDialog.h"
#include "AutoFillManager.h"
#include "BrowserApplication.h"
#include "DownloadManager.h"
#include "BrowserMainWindow.h"
#include "InstanceMessages.h"
#include "OpenSearchEngine.h"
#include "OpenSearchEngineAction.h"
#include "OpenSearchManager.h"
#include "ProgramStatics.h"
#include "TabWidget.h"
#include "ToolbarSearch.h"
#include "WebPage.h"

namespace {

constexpr std::string_view LogTag = "WebView";

// Ctrl+wheel moves the zoom in tens of percent, never out of this range.
constexpr int WHEEL_ZOOM_LOWEST = 30;
// Both limits equal the ends of the step list set in the constructor, so the wheel cannot leave
// the range the zoom steps cover.
constexpr int WHEEL_ZOOM_HIGHEST = 300;
// Of a refused drop or paste, the log keeps this many characters.
constexpr int REFUSED_OFFER_LOGGED_CHARS = 200;

// The index of the step nearest to the zoom; a tie goes to the lower step.
int ZoomStepIndex(const QList<int>& steps, int zoom)
{
    // The steps must be in ascending order and not empty. The wheel can leave the zoom between two
    // steps: 140 lies 7 above 133 and 10 below 150, so it counts as 133, and zoomIn() then goes to
    // 150 while zoomOut() goes to 120.
    const int exact = steps.indexOf(zoom);
    if (exact != -1)
        return exact;
    int i = 0;
    while (i < steps.size() && steps.at(i) < zoom)
        ++i;
    // Above the last step the loop runs off the end, so the last index is the nearest; below the
    // first step there is no lower neighbour to compare with.
    if (i == steps.size())
        return steps.size() - 1;
    if (i == 0)
        return 0;
    return zoom - steps.at(i - 1) > steps.at(i) - zoom ? i : i - 1;
}

// A form field's name or value as a submitted form would send it.
QString FormEncoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

void LogNotOpened(const char* what, const QString& refusal, const QString& offered)
{
    // The offered text comes from outside the program, so it is logged only through LoggedOffer()
    // and with the length limit.
    ELLOG_WARN("Web view: " << what << " not opened (" << refusal.toStdString() << "): "
                            << InstanceMessages::LoggedOffer(offered, REFUSED_OFFER_LOGGED_CHARS).toStdString());
}

// What of a drop the engine may see: no address the view would not open
// itself (a "javascript:" link run in another site's page), and the others
// in the form that was checked.
std::unique_ptr<QMimeData> EngineDropData(const QMimeData* data)
{
    // A new object is filled because the drag's own data is const. Formats whose name speaks of a
    // URL or URI are held back, the others are copied as they are, and the accepted addresses are
    // put back at the end through setUrls().
    auto safe = std::make_unique<QMimeData>();
    for (const QString& format : data->formats()) {
        if (format.contains(QLatin1String("url"), Qt::CaseInsensitive) ||
            format.contains(QLatin1String("uri"), Qt::CaseInsensitive))
            continue;
        safe->setData(format, data->data(format));
    }
    QList<QUrl> urls;
    for (const QUrl& url : data->urls()) {
        // Each address is checked alone and without text, so one refused address drops out without
        // taking the others with it.
        const InstanceMessages::Address address =
            InstanceMessages::DroppedAddress(InstanceMessages::Offer::Drop, {url}, QString());
        if (address.url.isValid())
            urls.append(address.url);
    }
    // With no address left, setUrls() is not called, so the engine sees no address list instead of
    // an empty one.
    if (!urls.isEmpty())
        safe->setUrls(urls);
    return safe;
}

} // namespace

WebView::WebView(QWidget* parent) : QWebView(parent), m_page(new WebPage(this))
{
    setPage(m_page);
    // Pages assume a light window; on a dark desktop palette their
    // unstyled controls would be unreadable.
    if (QPalette().color(QPalette::Window) != QColor(Qt::white)) {
        // The style is needed only for its palette. setPalette() keeps a copy, so the style may be
        // deleted at the end of this block.
        const std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
        if (windows != nullptr)
            setPalette(windows->standardPalette());
    }
    connect(m_page, &QWebPage::statusBarMessage, this, &WebView::setStatusBarText);
    connect(this, &QWebView::loadProgress, this, &WebView::setProgress);
    connect(this, &QWebView::loadFinished, this, &WebView::loadFinished);
    // One signal is passed on as another: listeners of urlChanged hear of the new address as soon
    // as the page is about to load it.
    connect(m_page, &WebPage::aboutToLoadUrl, this, &QWebView::urlChanged);
    connect(m_page, &QWebPage::downloadRequested, this, &WebView::downloadRequested);
    if (BrowserApplication* app = BrowserApplication::instance())
        connect(app, &BrowserApplication::zoomTextOnlyChanged, this, &WebView::applyZoom);
    m_page->setForwardUnsupportedContent(true);
    setAcceptDrops(true);
    // Must stay in ascending order, as ZoomStepIndex() searches it from the low end; 100 has to be
    // in it for resetZoom() to land on a step.
    m_zoomSteps = {30, 50, 67, 80, 90, 100, 110, 120, 133, 150, 170, 200, 240, 300};
    connect(m_page, &QWebPage::loadStarted, this, &WebView::hideAccessKeys);
    // Rearms setProgress() for the new load; without it, the 100 of every later load would be
    // stored as 0.
    connect(m_page, &QWebPage::loadStarted, this, [this] { m_finishedSinceStart = false; });
    connect(m_page, &QWebPage::scrollRequested, this, &WebView::hideAccessKeys);
    loadSettings();
}

WebView::~WebView()
{
    // The page still reports while QWebView goes; this part is gone by then,
    // so neither this view nor those who listen to it may hear of it.
    disconnect(this, nullptr, this, nullptr);
    // This also cuts the links from page signals to signals of this view, such as aboutToLoadUrl
    // to urlChanged, since there the view is the receiver. That is what keeps outside listeners
    // from hearing a dying page.
    m_page->disconnect(this);
    m_page->mainFrame()->disconnect(this);
}

void WebView::loadSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("WebView"));
    m_accessKeysEnabled = settings.value(QStringLiteral("enableAccessKeys"), true).toBool();
    settings.endGroup();
    // Labels may be on screen when the setting is switched off, so they are taken down at once.
    if (!m_accessKeysEnabled)
        hideAccessKeys();
    m_page->loadSettings();
}

QUrl WebView::url() const
{
    // The engine's address wins as soon as there is one. The pending address is never cleared, so
    // it only matters while the engine reports an empty one, for instance during the first load of
    // a new view.
    const QUrl current = QWebView::url();
    return current.isEmpty() ? m_pendingUrl : current;
}

void WebView::loadUrl(const QUrl& url, const QString& title)
{
    // A script returns before the pending address, the title or the load is touched, so the view
    // goes on showing the same page.
    if (url.scheme() == QLatin1String("javascript")) {
        // The scheme stays in front: a label to the script. Escapes decode
        // as UTF-8, so a typed Chinese text arrives as typed.
        const QString script = QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).toLatin1());
        page()->mainFrame()->evaluateJavaScript(script);
        return;
    }
    // Set before the signal, so that a listener asking a still empty view for url() gets the new
    // address. Of the title only its presence counts: given one, listeners get the loading text,
    // otherwise an empty title.
    m_pendingUrl = url;
    emit titleChanged(title.isEmpty() ? QString() : tr("Loading..."));
    load(url);
}

TabWidget* WebView::owningTabWidget() const
{
    // Climbs the whole parent chain, since container widgets may lie between the view and its tab
    // widget.
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget())
        if (auto* tabs = qobject_cast<TabWidget*>(widget))
            return tabs;
    return nullptr;
}

void WebView::zoomIn()
{
    // The move starts from the nearest step, not from the exact percentage. On the last step the
    // zoom stays as it is and is merely applied again.
    const int i = ZoomStepIndex(m_zoomSteps, m_zoomPercent);
    if (i < m_zoomSteps.size() - 1)
        m_zoomPercent = m_zoomSteps.at(i + 1);
    applyZoom();
}

void WebView::zoomOut()
{
    const int i = ZoomStepIndex(m_zoomSteps, m_zoomPercent);
    if (i > 0)
        m_zoomPercent = m_zoomSteps.at(i - 1);
    applyZoom();
}

void WebView::resetZoom()
{
    m_zoomPercent = 100;
    applyZoom();
}

// Reads the percentage without changing it, so it can also run as a slot when the text-only
// setting changes. The divisor is a floating-point number: 110 gives 1.1, where whole-number
// division would give 1.
void WebView::applyZoom() { setZoomFactor(m_zoomPercent / 100.0); }

void WebView::mousePressEvent(QMouseEvent* event)
{
    // Stored before the event goes on, because a navigation that the click sets off looks at these
    // values to choose where to open. mouseReleaseEvent() reads the buttons again and clears them
    // after a middle click.
    if (auto* app = BrowserApplication::instance()) {
        app->setEventMouseButtons(event->buttons());
        app->setEventKeyboardModifiers(event->modifiers());
    }
    // The side buttons go back and forward in the history and end here, so the page never sees
    // them pressed.
    if (event->button() == Qt::XButton1) {
        pageAction(QWebPage::Back)->trigger();
        event->accept();
        return;
    }
    if (event->button() == Qt::XButton2) {
        pageAction(QWebPage::Forward)->trigger();
        event->accept();
        return;
    }
    QWebView::mousePressEvent(event);
}

void WebView::mouseReleaseEvent(QMouseEvent* event)
{
    // The page gets the event directly and may change its accepted flag. That answer is needed
    // below, but the flag is put back on both ways out, so the caller finds it as it was.
    const bool accepted = event->isAccepted();
    m_page->event(event);
    BrowserApplication* app = BrowserApplication::instance();
    // At a release, the event's buttons() no longer holds the button let go, so the ones stored at
    // the press decide.
    if (app == nullptr || !(app->eventMouseButtons() & Qt::MiddleButton)) {
        event->setAccepted(accepted);
        return;
    }
    // The click is spent here: on a link's tab (the page has chosen it by
    // now), a field's paste or ours, also when nothing opens. Left stored,
    // it would send the next navigation to a background tab.
    app->setEventMouseButtons(Qt::NoButton);
    // The engine takes every middle release, even on the bare page; it uses
    // one only on a link or in an editable field.
    const QWebHitTestResult hit = m_page->mainFrame()->hitTestContent(event->pos());
    // Both conditions are needed: the accepted flag alone would count a click on the bare page as
    // used, and the paste below would never happen.
    const bool used = event->isAccepted() && (!hit.linkUrl().isEmpty() || hit.isContentEditable());
    const QString text = used ? QString() : QApplication::clipboard()->text(QClipboard::Selection);
    // An empty selection offers nothing, so there is nothing to refuse.
    if (!text.trimmed().isEmpty()) {
        const InstanceMessages::Address address =
            InstanceMessages::DroppedAddress(InstanceMessages::Offer::SelectionPaste, {}, text);
        if (address.url.isValid())
            loadUrl(address.url, QString());
        else
            LogNotOpened("selection", address.refusal, text);
    }
    event->setAccepted(accepted);
}

void WebView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QWebView::wheelEvent(event);
        return;
    }
    const QPoint angle = event->angleDelta();
    // With some modifiers or devices the turn arrives on the horizontal axis, so that one is used
    // when the vertical is zero.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    // The angle comes in eighths of a degree and a usual notch is 15 degrees: 240 gives 30
    // degrees, so 2 notches and 20 percent more. A negative angle zooms out by the same sum.
    const int notches = (delta / 8) / 15;
    m_zoomPercent = qBound(WHEEL_ZOOM_LOWEST, m_zoomPercent + 10 * notches, WHEEL_ZOOM_HIGHEST);
    applyZoom();
    event->accept();
}

void WebView::resizeEvent(QResizeEvent* event)
{
    // The content stays where it was on screen while the find bar above
    // slides in or out.
    const int d = event->size().height() - event->oldSize().height();
    QWebFrame* frame = page()->mainFrame();
    // Suppose a bar takes 30 pixels above the view: the height falls from 600 to 570, d is -30 and
    // a scroll position of 100 becomes 130. The view's top edge moved down by 30 and the content
    // moved up in it by as much. Updates are off meanwhile, so the scroll is not painted on its
    // own.
    const int old = frame->scrollBarValue(Qt::Vertical);
    setUpdatesEnabled(false);
    frame->setScrollBarValue(Qt::Vertical, old - d);
    setUpdatesEnabled(true);
    QWebView::resizeEvent(event);
}

void WebView::contextMenuEvent(QContextMenuEvent* event)
{
    QWebPage* page = this->page();
    // The standard actions (copy link, save image, ...) act on what lies here.
    page->updatePositionDependentActions(event->pos());
    const QWebHitTestResult hit = page->mainFrame()->hitTestContent(event->pos());
    const bool selection = !page->selectedText().isEmpty();
    // exec() runs an event loop in which this view, and the menu as its child, can be destroyed.
    // The guarded pointer then turns null, and deleting null does nothing.
    QPointer<QMenu> menu = new QMenu(this);

    if (!hit.linkUrl().isEmpty()) {
        // The address travels in the entry's data, because the slot runs after this method's hit
        // result is out of its reach.
        menu->addAction(tr("Open in New &Tab"), this, &WebView::openActionUrlInNewTab)->setData(hit.linkUrl());
        menu->addSeparator();
        menu->addAction(tr("Save Lin&k"), this, &WebView::downloadLinkToDisk);
        menu->addAction(tr("&Bookmark This Link"), this, &WebView::bookmarkLink)->setData(hit.linkUrl());
        menu->addSeparator();
        if (selection)
            menu->addAction(pageAction(QWebPage::Copy));
        menu->addAction(tr("&Copy Link Location"), this, &WebView::copyLinkToClipboard);
    }

    if (!hit.imageUrl().isEmpty()) {
        if (!menu->isEmpty())
            menu->addSeparator();
        menu->addAction(tr("Open Image in New &Tab"), this, &WebView::openActionUrlInNewTab)->setData(hit.imageUrl());
        menu->addSeparator();
        menu->addAction(tr("&Save Image"), this, &WebView::downloadImageToDisk);
        menu->addAction(tr("&Copy Image"), this, &WebView::copyImageToClipboard);
        menu->addAction(tr("C&opy Image Location"), this, &WebView::copyImageLocationToClipboard)
            ->setData(hit.imageUrl().toString());
        menu->addSeparator();
        menu->addAction(tr("Block Image"), this, &WebView::blockImage)->setData(hit.imageUrl().toString());
    }

    if (selection) {
        if (menu->isEmpty())
            menu->addAction(pageAction(QWebPage::Copy));
        else
            menu->addSeparator();
        QMenu* searchMenu = menu->addMenu(tr("Search with..."));
        if (OpenSearchManager* engines = ToolbarSearch::openSearchManager()) {
            // Only the name goes into the entry, not the engine; searchRequested() looks it up
            // again, so an engine removed in the meantime is not used.
            for (const QString& name : engines->engineNames()) {
                OpenSearchEngine* engine = engines->engineByName(name);
                if (engine == nullptr)
                    continue;
                auto* action = new OpenSearchEngineAction(engine, searchMenu);
                action->setData(name);
                searchMenu->addAction(action);
            }
        }
        connect(searchMenu, &QMenu::triggered, this, &WebView::searchRequested);
    }

    const QWebElement element = hit.element();
    // An input without a type attribute is a text field in HTML, hence the default. The element
    // itself goes into the entry, as addSearchEngine() needs its form.
    if (!element.isNull() && element.tagName().toLower() == QLatin1String("input") &&
        element.attribute(QStringLiteral("type"), QStringLiteral("text")) == QLatin1String("text")) {
        if (menu->isEmpty())
            menu->addAction(pageAction(QWebPage::Copy));
        else
            menu->addSeparator();
        menu->addAction(tr("Add to the toolbar search"), this, &WebView::addSearchEngine)
            ->setData(QVariant::fromValue(element));
    }

    // Nothing of ours fits this spot, so the engine's standard menu takes over. The empty one is
    // deleted first, as the pointer is about to be reused.
    if (menu->isEmpty()) {
        delete menu;
        menu = page->createStandardContextMenu();
    } else if (page->settings()->testAttribute(QWebSettings::DeveloperExtrasEnabled)) {
        menu->addAction(pageAction(QWebPage::InspectElement));
    }

    if (menu.isNull() || menu->isEmpty()) {
        delete menu;
        QWebView::contextMenuEvent(event);
        return;
    }
    // A view outside a window's tab widget has no menu bar of its own.
    if (TabWidget* tabs = owningTabWidget()) {
        BrowserMainWindow* window = BrowserMainWindow::parentWindow(tabs);
        // With the menu bar hidden, the context menu offers the entry that brings it back.
        if (window != nullptr && window->menuBar()->isHidden()) {
            menu->addSeparator();
            menu->addAction(window->showMenuBarAction());
        }
    }
    menu->exec(mapToGlobal(event->pos()));
    delete menu;
}

// Everything may enter; whether it can be dropped is decided on each move and at the drop.
void WebView::dragEnterEvent(QDragEnterEvent* event) { event->acceptProposedAction(); }

void WebView::dragMoveEvent(QDragMoveEvent* event)
{
    // Starts as refused, so that the check at the end tells whether this view took the drag. What
    // it did not take, including drags that began in this view, is left to the engine.
    event->ignore();
    if (event->source() != this) {
        const QMimeData* data = event->mimeData();
        if (data->hasUrls() || QUrl(data->text()).isValid())
            event->acceptProposedAction();
    }
    if (!event->isAccepted())
        QWebView::dragMoveEvent(event);
}

void WebView::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    // The engine would load a dropped address itself, past every check.
    const std::unique_ptr<QMimeData> engineData = EngineDropData(data);
    // The engine gets its own event around the filtered data. The event only points at that data,
    // so engineData has to outlive it, which the order of declaration ensures.
    QDropEvent engineDrop(event->posF(), event->possibleActions(), engineData.get(), event->mouseButtons(),
                          event->keyboardModifiers(), event->type());
    // Refused beforehand, so an accepted event afterwards means that the engine used the drop, for
    // instance in a text field.
    engineDrop.ignore();
    QWebView::dropEvent(&engineDrop);
    if (engineDrop.isAccepted()) {
        // The source of the drag learns the outcome from the real event, so the engine's action is
        // copied there. accept() keeps it, while acceptProposedAction() would replace it.
        event->setDropAction(engineDrop.dropAction());
        event->accept();
        return;
    }
    // From here on a drop means opening an address. A piece of the page dragged within this view
    // must not navigate it, and a source that forbids copying is left alone.
    if (event->source() == this || !(event->possibleActions() & Qt::CopyAction))
        return;
    const QList<QUrl> urls = data->urls();
    const QString text = data->text();
    // An empty offer ends without a log line, as with an empty selection in mouseReleaseEvent().
    if (urls.isEmpty() && text.trimmed().isEmpty())
        return;
    const InstanceMessages::Address address = InstanceMessages::DroppedAddress(InstanceMessages::Offer::Drop, urls, text);
    if (!address.url.isValid()) {
        LogNotOpened("drop", address.refusal, urls.isEmpty() ? text : urls.first().toString(QUrl::FullyEncoded));
        return;
    }
    loadUrl(address.url, QString());
    event->acceptProposedAction();
}

void WebView::setProgress(int progress)
{
    // The error page the engine puts in place of a failed load reports its
    // progress after the failed load's finished signal and sends none of its
    // own: its 100 ends the load, or the address bar kept its progress band.
    m_progress = m_finishedSinceStart && progress == 100 ? 0 : progress;
}

void WebView::loadFinished()
{
    m_finishedSinceStart = true;
    // Common (a stopped or failed load): a developer's line, not the user's stderr.
    if (m_progress != 100)
        ELLOG_DEBUG("Received finished signal while progress is still: " << m_progress
                    << " Url: " << url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toStdString());
    // Reset only after the log line above has used it. What follows runs for failed loads as well,
    // since this slot does not take the signal's success flag.
    m_progress = 0;
    if (AdBlockManager* adBlock = AdBlockManager::instance())
        adBlock->page()->applyRulesToPage(page());
    if (AutoFillManager* autoFill = BrowserApplication::sharedAutoFillManager())
        autoFill->loadPage(page());
}

void WebView::setStatusBarText(const QString& text) { m_statusBarText = text; }

void WebView::downloadRequested(const QNetworkRequest& request)
{
    if (DownloadManager* downloads = BrowserApplication::sharedDownloadManager())
        downloads->download(request, false);
}

// sender() is set only while a signal is calling the slot. Called directly it yields null, and
// openActionUrl() then does nothing.
void WebView::openActionUrlInNewTab() { openActionUrl(qobject_cast<QAction*>(sender()), TabWidget::NewBackgroundTab); }

void WebView::openActionUrlInNewWindow() { openActionUrl(qobject_cast<QAction*>(sender()), TabWidget::NewWindow); }

void WebView::openActionUrl(QAction* action, TabWidget::OpenUrlIn place)
{
    TabWidget* tabs = owningTabWidget();
    if (action == nullptr || tabs == nullptr)
        return;
    WebView* view = tabs->viewForOpenUrlIn(place, this);
    if (view == nullptr)
        return;
    // A request is built because a plain address could not carry the referrer header. The target
    // view can be another one than this, so the address is read from this view.
    QNetworkRequest request(action->data().toUrl());
    request.setRawHeader(QByteArrayLiteral("Referer"), url().toEncoded());
    view->page()->mainFrame()->load(request, QNetworkAccessManager::GetOperation, QByteArray());
}

// These five trigger the page's own actions, which work on the spot that contextMenuEvent() last
// gave to updatePositionDependentActions(). Without that call they would act on an older spot.
void WebView::downloadLinkToDisk() { pageAction(QWebPage::DownloadLinkToDisk)->trigger(); }
void WebView::copyLinkToClipboard() { pageAction(QWebPage::CopyLinkToClipboard)->trigger(); }
void WebView::openImageInNewWindow() { pageAction(QWebPage::OpenImageInNewWindow)->trigger(); }
void WebView::downloadImageToDisk() { pageAction(QWebPage::DownloadImageToDisk)->trigger(); }
void WebView::copyImageToClipboard() { pageAction(QWebPage::CopyImageToClipboard)->trigger(); }

void WebView::copyImageLocationToClipboard()
{
    if (auto* action = qobject_cast<QAction*>(sender()))
        QApplication::clipboard()->setText(action->data().toString(), QClipboard::Clipboard);
}

void WebView::blockImage()
{
    auto* action = qobject_cast<QAction*>(sender());
    AdBlockManager* adBlock = AdBlockManager::instance();
    if (action == nullptr || adBlock == nullptr)
        return;
    // The full image address is handed over as the text of the rule.
    if (AdBlockDialog* dialog = adBlock->showDialog())
        dialog->addCustomRule(action->data().toString());
}

void WebView::bookmarkLink()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (action == nullptr)
        return;
    AddBookmarkDialog dialog(nullptr, BrowserApplication::sharedBookmarksManager());
    // The encoded form is plain ASCII, so reading it as UTF-8 loses nothing.
    dialog.setUrl(QString::fromUtf8(action->data().toUrl().toEncoded()));
    dialog.exec();
}

void WebView::searchRequested(QAction* action)
{
    // The selection is read when the entry is chosen, not when the menu was built, so it may be
    // empty by now. The view loads nothing itself: whoever listens to search() opens the result.
    const QString text = page()->selectedText();
    if (text.isEmpty() || action == nullptr || action->data().type() != QVariant::String)
        return;
    OpenSearchManager* engines = ToolbarSearch::openSearchManager();
    OpenSearchEngine* engine = engines != nullptr ? engines->engineByName(action->data().toString()) : nullptr;
    if (engine == nullptr)
        return;
    emit search(engine->searchUrl(text), TabWidget::NewSelectedTab);
}

// Rebuilds the address that submitting the form would request, with a placeholder where the
// clicked field's text would go, and registers it as a search engine. Each early return leaves the
// engine list untouched.
void WebView::addSearchEngine()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (action == nullptr || !action->data().canConvert<QWebElement>())
        return;
    const QWebElement clicked = action->data().value<QWebElement>();
    if (clicked.isNull())
        return;
    const QString clickedName = clicked.attribute(QStringLiteral("name"));
    QWebElement form = clicked;
    // Climbs from the field to the form around it. Above the root element parent() is null, which
    // ends the loop for a field outside any form.
    while (!form.isNull() && form.tagName().toLower() != QLatin1String("form"))
        form = form.parent();
    if (form.isNull() || form.attribute(QStringLiteral("action")).isEmpty())
        return;

    // A form without a method uses get, as in HTML; lower case makes "GET" match as well. Only get
    // puts the fields into the address, which is all a template can express.
    const QString method = form.attribute(QStringLiteral("method"), QStringLiteral("get")).toLower();
    if (method != QLatin1String("get")) {
        // The method is the page's text: never read as markup.
        QMessageBox box(QMessageBox::Warning, tr("Method not supported"),
                        tr("%1 method is not supported.").arg(method.toUpper()), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    // A relative action is completed from the page: "find" on a page at /a/b becomes /a/find on
    // the same host.
    QUrl searchUrl = page()->mainFrame()->baseUrl().resolved(QUrl(form.attribute(QStringLiteral("action"))));
    // The items follow the query; a fragment would swallow them.
    searchUrl.setFragment(QString());
    // A "javascript:" action would run in whatever page is current at each search.
    if (searchUrl.scheme() != QLatin1String("http") && searchUrl.scheme() != QLatin1String("https")) {
        ELLOG_WARN("Web view: form search to a " << searchUrl.scheme().left(REFUSED_OFFER_LOGGED_CHARS).toStdString()
                                                 << " address not made an engine");
        QMessageBox box(QMessageBox::Warning, tr("Search engine"),
                        tr("Only a form that searches on an http or https address can become a search engine."),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }

    QStringList query;
    // Keyed by the button's caption with the field name as value, since the captions are what the
    // user picks from. Of two buttons with the same caption the later one stays.
    QMap<QString, QString> submits;
    const auto addItem = [&query](const QString& name, const QString& value, bool placeholder = false) {
        // The placeholder must stay as it is, because encoding would turn its braces into %7B and
        // %7D. A field q holding "a b" gives q=a%20b, the clicked one q={searchTerms}.
        query.append(FormEncoded(name) + QLatin1Char('=') + (placeholder ? value : FormEncoded(value)));
    };
    for (QWebElement input : form.findAll(QStringLiteral("input"))) {
        const QString type = input.attribute(QStringLiteral("type"), QStringLiteral("text"));
        const QString name = input.attribute(QStringLiteral("name"));
        // Asks the live element, so text typed since the page loaded counts, not the value written
        // in the markup.
        const QString value = input.evaluateJavaScript(QStringLiteral("this.value")).toString();
        if (type == QLatin1String("submit")) {
            submits.insert(value, name);
        } else if (type == QLatin1String("text")) {
            // Compared as an element and not by name, so another field of the same name keeps its
            // own value.
            if (input == clicked)
                addItem(name, QStringLiteral("{searchTerms}"), true);
            else
                addItem(name, value);
        } else if (type == QLatin1String("checkbox") || type == QLatin1String("radio")) {
            if (input.evaluateJavaScript(QStringLiteral("this.checked")).toBool())
                addItem(name, value);
        } else if (type == QLatin1String("hidden")) {
            addItem(name, value);
        }
    }
    for (QWebElement select : form.findAll(QStringLiteral("select"))) {
        const int index = select.evaluateJavaScript(QStringLiteral("this.selectedIndex")).toInt();
        const QWebElementCollection options = select.findAll(QStringLiteral("option"));
        // The index is -1 when nothing is selected; such a list adds no item.
        if (index >= 0 && index < options.count())
            addItem(select.attribute(QStringLiteral("name")), options.at(index).toPlainText());
    }
    if (submits.size() > 1) {
        bool chosen = false;
        // The list is not editable, so the answer is one of the keys and the lookup below finds
        // it. Cancelling gives up the whole engine.
        const QString value = QInputDialog::getItem(this, tr("Search engine"), tr("Choose the desired search engine"),
                                                    submits.keys(), 0, false, &chosen);
        if (!chosen)
            return;
        const QString name = submits.value(value);
        // A button without a name sends nothing when a form is submitted, so it adds nothing here.
        if (!name.isEmpty())
            addItem(name, value);
    }

    QString proposed;
    const QWebElementCollection labels = form.findAll(QStringLiteral("label[for=\"%1\"]").arg(clickedName));
    if (labels.count() > 0)
        proposed = labels.at(0).toPlainText();
    QInputDialog dialog(this);
    dialog.setWindowTitle(tr("Engine name"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setTextValue(proposed);
    // The user sees where the searches will go before naming the engine.
    dialog.setLabelText(tr("Type in a name for the engine") + QLatin1Char('\n') +
                        tr("Searches on: %1").arg(searchUrl.host()));
    // The host comes from the page and must not be read as markup. The loop has to come after
    // setLabelText(), when the label surely exists.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = dialog.textValue();

    // Names and values go encoded, so what a field holds arrives as it was.
    QString searchTemplate = QString::fromLatin1(searchUrl.toEncoded());
    // An action of /find?lang=en already has a query, so the items follow an ampersand:
    // /find?lang=en&q={searchTerms}. The items are added as text after toEncoded(), which keeps
    // the braces intact.
    if (!query.isEmpty())
        searchTemplate += (searchUrl.hasQuery() ? QLatin1Char('&') : QLatin1Char('?')) + query.join(QLatin1Char('&'));
    auto engine = std::make_unique<OpenSearchEngine>();
    engine->setName(name);
    engine->setDescription(name);
    engine->setSearchUrlTemplate(searchTemplate);
    const QPixmap icon = this->icon().pixmap(16, 16, QIcon::Normal, QIcon::Off);
    if (!icon.isNull())
        engine->setImage(icon.toImage());
    OpenSearchManager* engines = ToolbarSearch::openSearchManager();
    // The engine belongs to the manager only once addEngine() has returned true. With a refusal or
    // no manager, the unique_ptr still owns it and deletes it here.
    if (engines != nullptr && engines->addEngine(engine.get()))
        engine.release();
}
