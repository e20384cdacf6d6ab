#pragma once
// Stand-ins for the browser's data services (cookies, ad blocking, form
// data): the operations the frame and the network access manager call, with
// the least behaviour. Each has the name of the real service's class, still
// to come in browser/, that replaces it. None writes a file. GUI thread only.

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractItemModel>
#include <QCompleter>
#include <QDialog>
#include <QMenu>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStringList>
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
#include "CookieJar.h"
#include "HistoryCompleter.h"
#include "HistoryCompletionModel.h"
#include "HistoryManager.h"
#include "HistoryMenu.h"
#include "NetworkAccessManager.h"
#include "SchemeAccessHandler.h"
#include "TabWidget.h"

class QNetworkReply;
class QWebPage;

// What the stand-ins' loadSettings, cleanup and dialogs were asked to do, in
// order ("AutoFillManager::loadSettings", "AutoFillDialog", ...), for the
// tests; the watcher, when set, sees each as it happens.
struct StandInRuns
{
    static QStringList& log();
    static std::function<void(const QString&)>& watcher();
    static void record(const QString& what);
};

// The saved form data: an empty dialog, each run recorded under its class
// name (StandInRuns) and modal until closed.
class StandInDialog : public QDialog
{
    Q_OBJECT

public:
    using QDialog::QDialog;
    int exec() override;
};

class AutoFillDialog final : public StandInDialog
{
    Q_OBJECT

public:
    explicit AutoFillDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags())
        : StandInDialog(parent, flags)
    {
    }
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

// The addresses a stand-in was asked about, for the tests.
class AskedUrls
{
public:
    const QList<QUrl>& asked() const { return m_asked; }

protected:
    void record(const QUrl& url) { m_asked.append(url); }

private:
    QList<QUrl> m_asked;
};

// Blocks nothing yet; it records what it was asked about.
class AdBlockNetwork final : public QObject, public AskedUrls
{
    Q_OBJECT

public:
    explicit AdBlockNetwork(QObject* parent) : QObject(parent) {}
    QNetworkReply* block(const QNetworkRequest& request)
    {
        record(request.url());
        return nullptr;
    }
};

// Answers no "abp" link yet, so each goes on to Qt, which does not know the
// scheme; it records what it saw.
class AdBlockSchemeAccessHandler final : public SchemeAccessHandler, public AskedUrls
{
public:
    explicit AdBlockSchemeAccessHandler(QObject* parent) : SchemeAccessHandler(parent) {}
    QNetworkReply* createRequest(QNetworkAccessManager::Operation, const QNetworkRequest& request,
                                 QIODevice*) override
    {
        record(request.url());
        return nullptr;
    }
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
    AdBlockNetwork* network();
    int dialogsShown() const { return m_dialogsShown; }

public slots:
    // The dialog, created on first use and counted (dialogsShown); deleted
    // when closed.
    AdBlockDialog* showDialog();

private:
    explicit AdBlockManager(QObject* parent) : QObject(parent) {}
    bool m_enabled = false;
    AdBlockPage* m_page = nullptr;
    AdBlockNetwork* m_network = nullptr;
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
    bool passwordForms() const { return m_passwordForms; }
    bool ignoreAutoCompleteOff() const { return m_ignoreAutoCompleteOff; }
    // Records the request and how many bytes of its body came (posts).
    void post(const QNetworkRequest& request, const QByteArray& body) { m_posts.append({request, body.size()}); }
    struct Post
    {
        QNetworkRequest request;
        int bodyBytes;
    };
    const QList<Post>& posts() const { return m_posts; }

public slots:
    // "autofill"/"passwordForms" and "ignoreAutoCompleteOff", each keeping
    // its value while absent.
    void loadSettings();

private:
    QList<QPointer<QWebPage>> m_loadedPages;
    QList<Post> m_posts;
    bool m_passwordForms = true;
    bool m_ignoreAutoCompleteOff = false;
};
