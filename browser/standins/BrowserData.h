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
#include "CookieDialog.h"
#include "CookieExceptionsDialog.h"
#include "CookieJar.h"
#include "HistoryCompleter.h"
#include "HistoryCompletionModel.h"
#include "HistoryManager.h"
#include "HistoryMenu.h"
#include "NetworkAccessManager.h"
#include "SchemeAccessHandler.h"
#include "TabWidget.h"
