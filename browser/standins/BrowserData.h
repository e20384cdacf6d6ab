#pragma once
// Stand-ins for the browser's data and network services (history,
// bookmarks, downloads, network access with cookies, ad blocking, form
// data): the operations the frame calls, with the least behaviour. Each has
// the name of the real service's class, still to come in browser/, that
// replaces it. None writes a file; the bookmark tree lives in memory. GUI
// thread only.

#include <memory>
#include <vector>

#include <QAbstractItemModel>
#include <QCompleter>
#include <QDialog>
#include <QMenu>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QToolBar>
#include <QUrl>

#include "AddBookmarkDialog.h"
#include "BookmarkNode.h"
#include "BookmarksDialog.h"
#include "BookmarksManager.h"
#include "BookmarksMenu.h"
#include "BookmarksModel.h"
#include "BookmarksToolBar.h"
#include "NetworkAccessManagerProxy.h"
#include "TabWidget.h"

class QNetworkReply;
class QWebPage;

class HistoryManager final : public QObject
{
    Q_OBJECT

public:
    explicit HistoryManager(QObject* parent);
    QAbstractItemModel* completionModel() const { return m_completion; }
    void updateHistoryEntry(const QUrl&, const QString&) {}
    void clear() { emit historyCleared(); }
    // Only recorded, for the tests (removedEntries).
    void removeHistoryEntry(const QUrl& url, const QString& title);

    struct RemovedEntry
    {
        QUrl url;
        QString title;
    };
    const QList<RemovedEntry>& removedEntries() const { return m_removed; }

signals:
    void historyCleared();

private:
    QStringListModel* m_completion;
    QList<RemovedEntry> m_removed;
};

class HistoryMenu final : public QMenu
{
    Q_OBJECT

public:
    explicit HistoryMenu(QWidget* parent) : QMenu(parent) {}
    void setInitialActions(const QList<QAction*>& actions);

signals:
    void openUrl(const QUrl& url, const QString& title);
};

class HistoryCompletionModel final : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit HistoryCompletionModel(QObject* parent) : QSortFilterProxyModel(parent) {}
};

class HistoryCompleter final : public QCompleter
{
    Q_OBJECT

public:
    HistoryCompleter(QAbstractItemModel* model, QObject* parent) : QCompleter(model, parent) {}
};

// No downloads yet: a download is refused, so none is ever in progress and
// quitting is allowed; a reply handed over is refused too, aborted and
// released, so nothing is saved or opened and no reply lives on. With downloads in progress (a test sets a count) it
// asks the user and, on No, shows its window and refuses.
class DownloadManager final : public QWidget
{
    Q_OBJECT

public:
    explicit DownloadManager(QWidget* parent);
    bool allowQuit();
    void setDownloadsInProgress(int count) { m_inProgress = count; }

public slots:
    void download(const QUrl& url, bool askForFileName);
    void download(const QNetworkRequest& request, bool askForFileName) { download(request.url(), askForFileName); }
    // Takes the reply (none: nothing).
    void handleUnsupportedContent(QNetworkReply* reply, bool requestFileName = false);

private:
    int m_inProgress = 0;
};

class CookieJar final : public QNetworkCookieJar
{
    Q_OBJECT

public:
    explicit CookieJar(QObject* parent) : QNetworkCookieJar(parent) {}
};

// Requests go through Qt's own stack; the pages' managers forward to it.
class NetworkAccessManager final : public NetworkAccessManagerProxy
{
    Q_OBJECT

public:
    explicit NetworkAccessManager(QObject* parent);
    // The jar installed now (another may have replaced the first one); none
    // when it is not a CookieJar.
    CookieJar* cookieJar() const;

public slots:
    void loadSettings() {}
};

// Hides nothing yet.
class AdBlockPage final : public QObject
{
    Q_OBJECT

public:
    explicit AdBlockPage(QObject* parent) : QObject(parent) {}
    void applyRulesToPage(QWebPage*) {}
};

// Never shown; it only records the rules it was given (customRules).
class AdBlockDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit AdBlockDialog(QWidget* parent = nullptr) : QDialog(parent) {}
    const QStringList& customRules() const { return m_customRules; }

public slots:
    void addCustomRule(const QString& rule) { m_customRules.append(rule); }
    void addCustomRule() { addCustomRule(QString()); }

private:
    QStringList m_customRules;
};

class AdBlockManager final : public QObject
{
    Q_OBJECT

public:
    static AdBlockManager* instance();
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    // Created on first use, a child of the manager.
    AdBlockPage* page();
    int dialogsShown() const { return m_dialogsShown; }

public slots:
    // The dialog, created on first use and counted (dialogsShown); deleted
    // when closed.
    AdBlockDialog* showDialog();

private:
    explicit AdBlockManager(QObject* parent) : QObject(parent) {}
    bool m_enabled = false;
    AdBlockPage* m_page = nullptr;
    QPointer<AdBlockDialog> m_dialog;
    int m_dialogsShown = 0;
};

// Fills nothing yet; it records the pages it was given (loadedPages).
class AutoFillManager final : public QObject
{
    Q_OBJECT

public:
    explicit AutoFillManager(QObject* parent) : QObject(parent) {}
    void loadPage(QWebPage* page) { m_loadedPages.append(page); }
    // Pages since deleted read as none.
    const QList<QPointer<QWebPage>>& loadedPages() const { return m_loadedPages; }

private:
    QList<QPointer<QWebPage>> m_loadedPages;
};
