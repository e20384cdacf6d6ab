#pragma once
// The search field of the navigation tool bar: Enter searches the typed term
// with the current engine, a popup shows the engine's suggestions and the
// recent searches while typing, and the magnifier's menu switches, adds and
// manages engines. It also hands out the process's one engine manager.
// Recent searches live in settings group "toolbarsearch". GUI thread only.

#include <QPointer>
#include <QStringList>
#include <QUrl>

#include "LineEdit.h"
#include "TabWidget.h"

class AutoSaver;
class OpenSearchEngine;
class OpenSearchManager;
class QCompleter;
class QMenu;
class QModelIndex;
class QStandardItem;
class QStandardItemModel;
class QTimer;

class ToolbarSearch final : public SearchLineEdit
{
    Q_OBJECT

public:
    explicit ToolbarSearch(QWidget* parent = nullptr);
    // Writes a pending save of the recent searches.
    ~ToolbarSearch() override;

    // The one manager of the process, made on first use without parent;
    // the application object deletes it (deleteOpenSearchManager) after
    // the windows. Without an application object it dies with QCoreApplication.
    static OpenSearchManager* openSearchManager();
    static void deleteOpenSearchManager();

    // Newest first.
    QStringList recentSearches() const { return m_recentSearches; }
    QStandardItemModel* completionModel() const { return m_model; }
    // None before the first edit.
    QTimer* suggestTimer() const { return m_suggestTimer; }
    // Fills the menu the magnifier opens: the engines, the ones the current
    // page offers, the engine dialog and "Clear Recent Searches".
    void fillEnginesMenu(QMenu* menu);

signals:
    void search(const QUrl& url, TabWidget::OpenUrlIn openIn);

public slots:
    void clear();
    void searchNow();

private slots:
    void currentEngineChanged();
    void save();
    void textEdited(const QString& text);
    void newSuggestions(const QStringList& suggestions);
    void completerActivated(const QModelIndex& index);
    bool completerHighlighted(const QModelIndex& index);
    void getSuggestions();
    void showEnginesMenu();
    void changeCurrentEngine();
    void addEngineFromUrl();
    void searchOnReturn();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void loadSettings();
    void setupList();
    // The completer's own text connections, which would put header rows
    // into the field; QLineEdit makes them again at every focus-in.
    void dropCompleterTextConnections();

    QString m_currentEngine;
    // The engine whose suggestions reach this field.
    QPointer<OpenSearchEngine> m_suggestingEngine;
    bool m_suggestionsEnabled = true;
    AutoSaver* m_autosaver;
    int m_maxSavedSearches = 10;
    QStringList m_recentSearches;
    QStringList m_suggestions;
    QStandardItemModel* m_model;
    QStandardItem* m_suggestionsItem = nullptr;
    QStandardItem* m_recentSearchesItem = nullptr;
    QTimer* m_suggestTimer = nullptr;
    QCompleter* m_completer;
    // Set while the Enter that searched is still being handled, so the
    // completer's activation of the same key does not search again.
    bool m_returnSearched = false;
};
