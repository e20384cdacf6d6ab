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
#include "AutoFillDialog.h"
#include "AutoFillManager.h"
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
// order ("CookieJar::loadSettings", "CookieDialog", ...), for the tests; the
// watcher, when set, sees each as it happens.
struct StandInRuns
{
    static QStringList& log();
    static std::function<void(const QString&)>& watcher();
    static void record(const QString& what);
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
