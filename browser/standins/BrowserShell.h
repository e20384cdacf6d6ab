#pragma once
// Stand-ins for the browser shell (languages, the shell's dialogs): the
// operations the frame calls, with the least behaviour. Each has the name of
// the real shell's class, still to come in browser/, that replaces it. None
// writes a file. GUI thread only.

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QStringList>
#include <QUrl>
#include <QWebPage>
#include <QWebView>

#include "LanguageManager.h"
#include "OpenSearchDialog.h"
#include "OpenSearchEngine.h"
#include "OpenSearchEngineAction.h"
#include "OpenSearchManager.h"
#include "TabWidget.h"
#include "ToolbarSearch.h"
#include "WebPage.h"
#include "WebView.h"

class SettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget* parent) : QDialog(parent) {}
};

class ClearPrivateData final : public QDialog
{
    Q_OBJECT

public:
    explicit ClearPrivateData(QWidget* parent) : QDialog(parent) {}
};
