#pragma once
// A settings store of the browser's tests in a fresh folder of its own while
// it lives (SettingsTestStore::Store); then the program's store again, and
// the browser's services re-read it, so what a test stored leaves nothing
// behind in them. GUI thread only.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "AutoFillManager.h"
#include "BrowserApplication.h"
#include "BrowserMainWindow.h"
#include "CookieJar.h"
#include "HistoryManager.h"
#include "NetworkAccessManager.h"
#include "TabWidget.h"
#include "WebPage.h"
#include "WebPluginFactory.h"

namespace SettingsTestStore {

// In memory where the machine has it: every store write syncs the file to
// disk, a wait of milliseconds that the mutation run pays thousands of times.
inline QString folderTemplate()
{
    return QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm/dv-settings-XXXXXX")
                                                              : QDir::tempPath() + QStringLiteral("/dv-settings-XXXXXX");
}

// The browser's services read the settings again (as after an OK), so what
// a test stored leaves nothing behind in them.
inline void reReadEverything()
{
    BrowserApplication::instance()->loadSettings();
    BrowserApplication::sharedNetworkAccessManager()->loadSettings();
    BrowserApplication::sharedCookieJar()->loadSettings();
    BrowserApplication::sharedHistoryManager()->loadSettings();
    BrowserApplication::sharedAutoFillManager()->loadSettings();
    WebPage::webPluginFactory()->refreshPlugins();
    for (BrowserMainWindow* window : BrowserApplication::instance()->mainWindowList())
        window->tabs()->loadTabSettings();
}

// A settings store of its own in a fresh folder while it lives; then the
// program's store again, and the services re-read it.
class Store final
{
public:
    Store() : m_folder(folderTemplate())
    {
        setStorePath(m_folder.path());
    }
    ~Store()
    {
        setStorePath(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")));
        reReadEverything();
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    static void setStorePath(const QString& folder)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    }
    QString file() const { return QSettings().fileName(); }
    QByteArray bytes() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString folder() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};

} // namespace SettingsTestStore
