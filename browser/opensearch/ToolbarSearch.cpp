/*
 * Takes the search field from typing to the search signal, and holds the engine manager that the
 * fields share. An edit starts a short timer, its timeout asks the current engine for suggestions,
 * and their arrival rebuilds the popup's model, where setupList() puts suggestions above recent
 * searches, each part under a header row. Enter or a chosen popup row leads to searchNow(), which
 * records the term, schedules a save and emits the result address. The header items belong to the
 * model, so code that empties it must set their pointers again before the next highlight.
 */
#include "ToolbarSearch.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QStandardItemModel>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWebSettings>

#include "AutoSaver.h"
#include "BrowserApplication.h"
#include "BrowserMainWindow.h"
#include "NetworkAccessManager.h"
#include "OpenSearchEngine.h"
#include "OpenSearchEngineAction.h"
#include "OpenSearchManager.h"
#include "TabWidget.h"
#include "WebPage.h"
#include "WebView.h"

namespace {
// Guarded: the application object that deletes it may be made again (tests).
QPointer<OpenSearchManager> g_openSearchManager;

const int SUGGEST_DELAY_MS = 200;
const int HEADER_WEIGHT = 25;
} // namespace

OpenSearchManager* ToolbarSearch::openSearchManager()
{
    if (g_openSearchManager.isNull()) {
        g_openSearchManager = new OpenSearchManager();
        if (BrowserApplication::instance() == nullptr)
            g_openSearchManager->setParent(QCoreApplication::instance());
    }
    return g_openSearchManager.data();
}

// Deleting null does nothing, so this may run when no manager was made. The guarded pointer then
// reads null, and a later openSearchManager() would make a new manager.
void ToolbarSearch::deleteOpenSearchManager()
{
    delete g_openSearchManager.data();
}

ToolbarSearch::ToolbarSearch(QWidget* parent)
    : SearchLineEdit(parent), m_autosaver(new AutoSaver(this)), m_model(new QStandardItemModel(this)),
      m_completer(new QCompleter(m_model, this))
{
    connect(openSearchManager(), &OpenSearchManager::currentEngineChanged, this, &ToolbarSearch::currentEngineChanged);

    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    setCompleter(m_completer);
    // Made once: the completer as context, so QLineEdit's focus-out, which
    // drops every connection of the completer to the field, leaves them.
    connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::activated), m_completer,
            [this](const QModelIndex& index) { completerActivated(index); });
    connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::highlighted), m_completer,
            [this](const QModelIndex& index) { completerHighlighted(index); });
    dropCompleterTextConnections();

    searchButton()->setShowMenuTriangle(true);
    connect(searchButton(), &QAbstractButton::clicked, this, &ToolbarSearch::showEnginesMenu);
    connect(this, &QLineEdit::returnPressed, this, &ToolbarSearch::searchOnReturn);

    // The settings come first: currentEngineChanged() connects the engine's suggestions only when
    // loadSettings() has left them enabled.
    loadSettings();
    currentEngineChanged();
}

ToolbarSearch::~ToolbarSearch()
{
    // Must happen here: the saver is a child object, deleted by the base destructors after the
    // list it has to save is gone.
    m_autosaver->saveIfNeccessary();
}

void ToolbarSearch::loadSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("toolbarsearch"));
    m_recentSearches = settings.value(QStringLiteral("recentSearches")).toStringList();
    m_maxSavedSearches = settings.value(QStringLiteral("maximumSaved"), m_maxSavedSearches).toInt();
    m_suggestionsEnabled = settings.value(QStringLiteral("useSuggestions"), true).toBool();
    settings.endGroup();
    // The unique connection keeps a second load from doubling the slot. With suggestions off
    // nothing starts the timer, so the popup lists recent searches only.
    if (m_suggestionsEnabled)
        connect(this, &QLineEdit::textEdited, this, &ToolbarSearch::textEdited, Qt::UniqueConnection);
    setupList();
}

void ToolbarSearch::save()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("toolbarsearch"));
    settings.setValue(QStringLiteral("recentSearches"), m_recentSearches);
    settings.setValue(QStringLiteral("maximumSaved"), m_maxSavedSearches);
    settings.endGroup();
}

void ToolbarSearch::clear()
{
    m_recentSearches.clear();
    m_autosaver->changeOccurred();
    setupList();
    // Qualified because this method hides QLineEdit's; a plain clear() would call itself without
    // end.
    QLineEdit::clear();
    clearFocus();
}

void ToolbarSearch::dropCompleterTextConnections()
{
    // The null slot matches whatever QLineEdit connected to the text overloads. The constructor's
    // lambdas use the QModelIndex overloads and stay connected.
    disconnect(m_completer, SIGNAL(activated(QString)), this, nullptr);
    disconnect(m_completer, SIGNAL(highlighted(QString)), this, nullptr);
}

void ToolbarSearch::focusInEvent(QFocusEvent* event)
{
    // The base class goes first, since it makes the connections that the next call drops. In the
    // other order they would stay for as long as the field has focus.
    SearchLineEdit::focusInEvent(event);
    dropCompleterTextConnections();
}

// The open popup takes Enter for its chosen row; with none chosen, Enter
// searches the typed term, as it does with the popup closed.
void ToolbarSearch::keyPressEvent(QKeyEvent* event)
{
    QAbstractItemView* popup = m_completer->popup();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && popup->isVisible()
        && !popup->currentIndex().isValid()) {
        popup->hide();
        event->accept();
        // Called directly because this path skips the base handler, which would have emitted
        // returnPressed for the key.
        searchOnReturn();
        return;
    }
    SearchLineEdit::keyPressEvent(event);
}

void ToolbarSearch::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange && m_suggestionsItem != nullptr)
        m_suggestionsItem->setText(tr("Suggestions"));
    SearchLineEdit::changeEvent(event);
}

// Puts the row's text into the field and returns true, or returns false for a header row, which is
// no search term. The completer is unfiltered, so its row numbers match the model's. setText()
// does not emit textEdited, so moving through the popup requests no new suggestions.
bool ToolbarSearch::completerHighlighted(const QModelIndex& index)
{
    const int row = index.row();
    if ((m_suggestionsItem != nullptr && row == m_suggestionsItem->index().row())
        || (m_recentSearchesItem != nullptr && row == m_recentSearchesItem->index().row()))
        return false;
    setText(index.data().toString());
    return true;
}

void ToolbarSearch::completerActivated(const QModelIndex& index)
{
    if (completerHighlighted(index) && !m_returnSearched)
        searchNow();
}

void ToolbarSearch::searchOnReturn()
{
    searchNow();
    // The completer hands the same Enter on as an activation afterwards.
    m_returnSearched = true;
    // A zero timer fires once control is back in the event loop, after the current key is handled,
    // so the next activation from the popup searches again.
    QTimer::singleShot(0, this, [this] { m_returnSearched = false; });
}

void ToolbarSearch::textEdited(const QString&)
{
    if (m_suggestTimer == nullptr) {
        m_suggestTimer = new QTimer(this);
        m_suggestTimer->setSingleShot(true);
        m_suggestTimer->setInterval(SUGGEST_DELAY_MS);
        connect(m_suggestTimer, &QTimer::timeout, this, &ToolbarSearch::getSuggestions);
    }
    // Starting a running timer begins its wait anew, so fast typing makes one request: edits at 0,
    // 100 and 200 ms lead to a single one at 400 ms, for the text then in the field.
    m_suggestTimer->start();
}

void ToolbarSearch::getSuggestions()
{
    OpenSearchEngine* engine = openSearchManager()->currentEngine();
    if (engine == nullptr)
        return;
    // An engine gets the shared network manager at its first request here; one that already has a
    // manager keeps it.
    if (engine->networkAccessManager() == nullptr)
        engine->setNetworkAccessManager(BrowserApplication::sharedNetworkAccessManager());
    engine->requestSuggestions(text());
}

void ToolbarSearch::newSuggestions(const QStringList& suggestions)
{
    m_suggestions = suggestions;
    setupList();
}

// Moves the field to the manager's current engine: its signal, its name as the inactive text, and
// a list without the previous engine's suggestions. Without a current engine everything stays as
// it was.
void ToolbarSearch::currentEngineChanged()
{
    OpenSearchEngine* engine = openSearchManager()->currentEngine();
    if (engine == nullptr)
        return;
    if (m_suggestionsEnabled) {
        // Dropping the old connection keeps a late answer of the previous engine out of the list,
        // and keeps one engine from being connected twice. A deleted engine reads as null here,
        // and Qt has already removed its connections.
        if (!m_suggestingEngine.isNull())
            disconnect(m_suggestingEngine.data(), &OpenSearchEngine::suggestions, this, &ToolbarSearch::newSuggestions);
        connect(engine, &OpenSearchEngine::suggestions, this, &ToolbarSearch::newSuggestions);
        m_suggestingEngine = engine;
    }
    setInactiveText(engine->name());
    update();
    m_currentEngine = engine->name();
    m_suggestions.clear();
    setupList();
}

// Rebuilds the popup's rows from m_suggestions and m_recentSearches. When suggestions were shown
// and there are some again, their header in row 0 is kept and only the rows below are replaced;
// otherwise the model is emptied and the deleted header's pointer reset.
void ToolbarSearch::setupList()
{
    if (m_suggestions.isEmpty() || m_model->rowCount() == 0 || m_model->item(0) != m_suggestionsItem) {
        m_model->clear();
        m_suggestionsItem = nullptr;
    } else {
        m_model->removeRows(1, m_model->rowCount() - 1);
    }

    auto header = [](const QString& text) {
        auto* item = new QStandardItem(text);
        QFont font = item->font();
        font.setWeight(HEADER_WEIGHT);
        item->setFont(font);
        return item;
    };

    // Appended at once: each row added alone goes through the completer's
    // model and its popup.
    QList<QStandardItem*> rows;
    if (!m_suggestions.isEmpty()) {
        if (m_model->rowCount() == 0) {
            m_suggestionsItem = header(tr("Suggestions"));
            rows.append(m_suggestionsItem);
        }
        for (const QString& suggestion : qAsConst(m_suggestions))
            rows.append(new QStandardItem(suggestion));
    }

    // This header is added even without recent searches, so the model has at least one row. The
    // old item was deleted with the rows removed above.
    m_recentSearchesItem = header(m_recentSearches.isEmpty() ? tr("No Recent Searches") : tr("Recent Searches"));
    rows.append(m_recentSearchesItem);
    for (const QString& term : qAsConst(m_recentSearches))
        rows.append(new QStandardItem(term));
    m_model->invisibleRootItem()->appendRows(rows);

    QAbstractItemView* view = m_completer->popup();
    // Tall enough for every row, taking row 0 as the measure: two suggestions and one recent
    // search make five rows with the headers, so at 20 pixels a row and a frame of 1 the height is
    // 102.
    view->setFixedHeight(view->sizeHintForRow(0) * m_model->rowCount() + view->frameWidth() * 2);
}

void ToolbarSearch::searchNow()
{
    OpenSearchEngine* engine = openSearchManager()->currentEngine();
    if (engine == nullptr)
        return;
    const QString term = text();
    // Private browsing leaves the recent searches untouched, but the search itself still runs.
    if (!QWebSettings::globalSettings()->testAttribute(QWebSettings::PrivateBrowsingEnabled)) {
        QStringList recent = m_recentSearches;
        // A repeated term moves to the front instead of being listed twice: searching "a" with
        // "b", "a" stored gives "a", "b".
        recent.removeOne(term);
        recent.prepend(term);
        if (recent.size() >= m_maxSavedSearches)
            recent.removeLast();
        m_recentSearches = recent;
        m_autosaver->changeOccurred();
    }
    const QUrl url = engine->searchUrl(term);
    // The keypad's Enter carries the keypad flag beside Alt.
    const Qt::KeyboardModifiers modifiers = QApplication::keyboardModifiers() & ~Qt::KeypadModifier;
    // Alt must be the only modifier left: Alt with the keypad's Enter opens a new tab, while
    // Alt+Shift+Enter stays in the current one.
    emit search(url, modifiers == Qt::AltModifier ? TabWidget::NewSelectedTab : TabWidget::CurrentTab);
}

void ToolbarSearch::fillEnginesMenu(QMenu* menu)
{
    OpenSearchManager* manager = openSearchManager();
    const QString current = manager->currentEngineName();
    for (const QString& name : manager->engineNames()) {
        auto* action = new OpenSearchEngineAction(manager->engineByName(name), menu);
        // changeCurrentEngine() reads the name back from here, so the action holds no pointer to
        // the engine for that purpose.
        action->setData(name);
        connect(action, &QAction::triggered, this, &ToolbarSearch::changeCurrentEngine);
        if (name == current) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        menu->addAction(action);
    }

    BrowserMainWindow* window = nullptr;
    // The field may sit several widgets deep, so the search climbs the parents. Outside a main
    // window the result is null, and the page's engines and the engine dialog are left out.
    for (QWidget* w = parentWidget(); w != nullptr && window == nullptr; w = w->parentWidget())
        window = qobject_cast<BrowserMainWindow*>(w);
    if (WebView* view = window != nullptr ? window->currentWebView() : nullptr) {
        const QList<WebPageLinkedResource> engines = view->webPage()->linkedResources(QStringLiteral("search"));
        if (!engines.isEmpty())
            menu->addSeparator();
        for (const WebPageLinkedResource& engine : engines) {
            if (engine.type != QLatin1String("application/opensearchdescription+xml") || engine.href.isEmpty())
                continue;
            // The label is the link's own title, then the page's title, then the host of the
            // description's address, whichever is first not empty.
            QString title = engine.title;
            if (title.isEmpty())
                title = view->title();
            if (title.isEmpty())
                title = engine.href.host();
            QAction* action = menu->addAction(view->icon(), tr("Add '%1'").arg(title));
            action->setData(engine.href);
            connect(action, &QAction::triggered, this, &ToolbarSearch::addEngineFromUrl);
        }
    }

    menu->addSeparator();
    if (window != nullptr)
        menu->addAction(window->searchManagerAction());
    if (!m_recentSearches.isEmpty())
        menu->addAction(tr("Clear Recent Searches"), this, &ToolbarSearch::clear);
}

void ToolbarSearch::showEnginesMenu()
{
    QMenu menu;
    fillEnginesMenu(&menu);
    // exec() returns after the menu closes, so the triggered slots run while the menu on the stack
    // and its actions still exist.
    menu.exec(mapToGlobal(QPoint(0, height())));
}

void ToolbarSearch::changeCurrentEngine()
{
    if (auto* action = qobject_cast<QAction*>(sender()))
        openSearchManager()->setCurrentEngineName(action->data().toString());
}

void ToolbarSearch::addEngineFromUrl()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (action == nullptr || !action->data().canConvert<QUrl>())
        return;
    // The address is copied out of the action, because the manager's download ends long after the
    // menu and its actions are gone.
    const QUrl url = action->data().toUrl();
    if (url.isValid())
        openSearchManager()->addEngine(url);
}
