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

#include "AdBlockDialog.h"
#include "AdBlockManager.h"
#include "AdBlockNetwork.h"
#include "AdBlockPage.h"
#include "AdBlockSchemeAccessHandler.h"
#include "AddBookmarkDialog.h"
#include "BookmarkNode.h"
#include "BookmarksDialog.h"
#include "BookmarksManager.h"
#include "BookmarksMenu.h"
#include "BookmarksModel.h"
#include "BookmarksToolBar.h"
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
// order ("CookieJar::loadSettings", "CookieDialog", ...), for the tests; the
// watcher, when set, sees each as it happens.
struct StandInRuns
{
    static QStringList& log();
    static std::function<void(const QString&)>& watcher();
    static void record(const QString& what);
};

// Private mode is only recorded (privateMode) yet.
class CookieJar final : public QNetworkCookieJar
{
    Q_OBJECT

public:
    enum AcceptPolicy { AcceptAlways, AcceptNever, AcceptOnlyFromSitesNavigatedTo };
    Q_ENUM(AcceptPolicy)
    enum KeepPolicy { KeepUntilExpire, KeepUntilExit, KeepUntilTimeLimit };
    Q_ENUM(KeepPolicy)

    explicit CookieJar(QObject* parent) : QNetworkCookieJar(parent) {}
    // As loadSettings read them; nothing acts on them yet.
    AcceptPolicy acceptPolicy() const { return m_acceptPolicy; }
    KeepPolicy keepPolicy() const { return m_keepPolicy; }
    bool filterTrackingCookies() const { return m_filterTrackingCookies; }
    int sessionLength() const { return m_sessionLength; }
    // Every cookie goes.
    void clear() { setAllCookies({}); }
    void setPrivateMode(bool on) { m_privateMode = on; }
    bool privateMode() const { return m_privateMode; }

public slots:
    // The group "cookies"; a name that is no key of its enumeration is the
    // default.
    void loadSettings();

private:
    AcceptPolicy m_acceptPolicy = AcceptOnlyFromSitesNavigatedTo;
    KeepPolicy m_keepPolicy = KeepUntilExpire;
    bool m_filterTrackingCookies = false;
    int m_sessionLength = -1;
    bool m_privateMode = false;
};

// The cookie list, the site exceptions and the saved form data: empty
// dialogs, each run recorded under its class name (StandInRuns) and modal
// until closed.
class StandInDialog : public QDialog
{
    Q_OBJECT

public:
    using QDialog::QDialog;
    int exec() override;
};

class CookieJarStandInDialog : public StandInDialog
{
    Q_OBJECT

public:
    CookieJarStandInDialog(CookieJar* jar, QWidget* parent) : StandInDialog(parent), m_jar(jar) {}
    CookieJar* cookieJar() const { return m_jar; }

private:
    CookieJar* m_jar;
};

class CookieDialog final : public CookieJarStandInDialog
{
    Q_OBJECT

public:
    using CookieJarStandInDialog::CookieJarStandInDialog;
};

class CookieExceptionsDialog final : public CookieJarStandInDialog
{
    Q_OBJECT

public:
    using CookieJarStandInDialog::CookieJarStandInDialog;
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
