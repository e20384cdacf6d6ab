#pragma once
// Stand-ins for the browser shell (the tool-bar search,
// search engines, languages, the shell's
// dialogs): the operations the frame calls, with the
// least behaviour. Each has the name of the real shell's class, still to
// come in browser/, that replaces it. None writes a file. GUI thread only.

#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QStringList>
#include <QUrl>
#include <QWebPage>
#include <QWebView>

#include "OpenSearchEngine.h"
#include "TabWidget.h"
#include "WebPage.h"
#include "WebView.h"

// No engines yet: no keyword search, no current engine, nothing to search
// with. It hands out the real engine class (OpenSearchEngine.h).
class OpenSearchManager final : public QObject
{
    Q_OBJECT

public:
    explicit OpenSearchManager(QObject* parent) : QObject(parent) {}
    QUrl keywordSearchUrl(const QString&) const { return QUrl(); }
    OpenSearchEngine* currentEngine() const { return nullptr; }
    QStringList engineNames() const { return QStringList(); }
    OpenSearchEngine* engineByName(const QString&) const { return nullptr; }
};

class ToolbarSearch final : public QLineEdit
{
    Q_OBJECT

public:
    explicit ToolbarSearch(QWidget* parent);
    // The one manager of the process, created on first use.
    static OpenSearchManager* openSearchManager();

signals:
    void search(const QUrl& url, TabWidget::OpenUrlIn openIn);
};

class LanguageManager final : public QObject
{
    Q_OBJECT

public:
    explicit LanguageManager(QObject* parent) : QObject(parent) {}
    void addLocaleDirectory(const QString& folder) { m_folders.append(folder); }
    QStringList localeDirectories() const { return m_folders; }

public slots:
    void chooseNewLanguage() {}

signals:
    void languageChanged(const QString& language);

private:
    QStringList m_folders;
};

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

class OpenSearchDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit OpenSearchDialog(QWidget* parent) : QDialog(parent) {}
};

