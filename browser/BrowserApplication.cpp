#include "BrowserApplication.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QWebSettings>

#include "AutoSaver.h"
#include "BrowserData.h"
#include "BrowserMainWindow.h"
#include "BrowserShell.h"

namespace {
const QString SERVICE_SITE = QStringLiteral("http://www.drovane.cn/");
}

BrowserApplication::BrowserApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Drovane"));
    setOrganizationDomain(QStringLiteral("drovane.cn"));
    setApplicationName(tr("drovane"));
    setQuitOnLastWindowClosed(true);
    QWebSettings::globalSettings()->setFontSize(QWebSettings::DefaultFontSize, 16);
    QWebSettings::globalSettings()->setFontSize(QWebSettings::DefaultFixedFontSize, 16);
}

BrowserApplication::~BrowserApplication()
{
    delete m_downloadManager;
    for (const QPointer<BrowserMainWindow>& window : qAsConst(m_mainWindows))
        delete window.data();
    delete m_networkAccessManager;
    delete m_bookmarksManager;
    delete m_languageManager;
    delete m_historyManager;
    delete m_autoFillManager;
}

BrowserApplication* BrowserApplication::instance()
{
    return qobject_cast<BrowserApplication*>(QCoreApplication::instance());
}

void BrowserApplication::addMainWindow(BrowserMainWindow* window)
{
    if (window == nullptr)
        return;
    m_mainWindows.prepend(window);
    connect(this, &BrowserApplication::privacyChanged, window, &BrowserMainWindow::privacyChanged);
}

void BrowserApplication::clean()
{
    for (int i = m_mainWindows.size() - 1; i >= 0; --i) {
        if (m_mainWindows.at(i).isNull())
            m_mainWindows.removeAt(i);
    }
}

QList<BrowserMainWindow*> BrowserApplication::mainWindowList()
{
    clean();
    QList<BrowserMainWindow*> windows;
    for (const QPointer<BrowserMainWindow>& window : qAsConst(m_mainWindows))
        windows.append(window.data());
    return windows;
}

BrowserMainWindow* BrowserApplication::currentMainWindow()
{
    clean();
    if (m_mainWindows.isEmpty())
        return newMainWindow();
    if (auto* active = qobject_cast<BrowserMainWindow*>(activeWindow()))
        return active;
    return m_mainWindows.first().data();
}

BrowserMainWindow* BrowserApplication::newMainWindow()
{
    clean();
    if (!m_mainWindows.isEmpty())
        m_mainWindows.first()->autoSaver()->saveIfNeccessary();
    auto* window = new BrowserMainWindow();
    window->setUpPlain();
    addMainWindow(window);
    window->show();
    return window;
}

bool BrowserApplication::allowQuit(BrowserMainWindow*)
{
    if (mainWindowList().size() > 1)
        return true;
    return m_downloadManager == nullptr || m_downloadManager->allowQuit();
}

void BrowserApplication::quitBrowser()
{
    saveSession();
    exit(0);
}

bool BrowserApplication::zoomTextOnly() const
{
    return QWebSettings::globalSettings()->testAttribute(QWebSettings::ZoomTextOnly);
}

void BrowserApplication::setZoomTextOnly(bool textOnly)
{
    QWebSettings::globalSettings()->setAttribute(QWebSettings::ZoomTextOnly, textOnly);
    emit zoomTextOnlyChanged(textOnly);
}

bool BrowserApplication::privateBrowsing() const
{
    return QWebSettings::globalSettings()->testAttribute(QWebSettings::PrivateBrowsingEnabled);
}

void BrowserApplication::setPrivateBrowsing(bool on)
{
    QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, on);
    emit privacyChanged(on);
}

DownloadManager* BrowserApplication::sharedDownloadManager()
{
    BrowserApplication* app = instance();
    if (app == nullptr)
        return nullptr;
    if (app->m_downloadManager == nullptr)
        app->m_downloadManager = new DownloadManager(nullptr);
    return app->m_downloadManager;
}

NetworkAccessManager* BrowserApplication::sharedNetworkAccessManager()
{
    BrowserApplication* app = instance();
    if (app == nullptr)
        return nullptr;
    if (app->m_networkAccessManager == nullptr)
        app->m_networkAccessManager = new NetworkAccessManager(nullptr);
    return app->m_networkAccessManager;
}

CookieJar* BrowserApplication::sharedCookieJar()
{
    NetworkAccessManager* manager = sharedNetworkAccessManager();
    return manager != nullptr ? manager->cookieJar() : nullptr;
}

HistoryManager* BrowserApplication::sharedHistoryManager()
{
    BrowserApplication* app = instance();
    if (app == nullptr)
        return nullptr;
    if (app->m_historyManager == nullptr)
        app->m_historyManager = new HistoryManager(nullptr);
    return app->m_historyManager;
}

BookmarksManager* BrowserApplication::sharedBookmarksManager()
{
    BrowserApplication* app = instance();
    if (app == nullptr)
        return nullptr;
    if (app->m_bookmarksManager == nullptr)
        app->m_bookmarksManager = new BookmarksManager(nullptr);
    return app->m_bookmarksManager;
}

LanguageManager* BrowserApplication::sharedLanguageManager()
{
    BrowserApplication* app = instance();
    if (app == nullptr)
        return nullptr;
    if (app->m_languageManager == nullptr) {
        app->m_languageManager = new LanguageManager(nullptr);
        app->m_languageManager->addLocaleDirectory(dataLocationFile(QStringLiteral("locale")));
        app->m_languageManager->addLocaleDirectory(applicationDirPath() + QStringLiteral("/src/.qm/locale"));
        app->m_languageManager->addLocaleDirectory(installedDataDirectory() + QStringLiteral("/locale"));
        connect(app->m_languageManager, &LanguageManager::languageChanged, app, &BrowserApplication::retranslate);
    }
    return app->m_languageManager;
}

AutoFillManager* BrowserApplication::sharedAutoFillManager()
{
    BrowserApplication* app = instance();
    if (app == nullptr)
        return nullptr;
    if (app->m_autoFillManager == nullptr)
        app->m_autoFillManager = new AutoFillManager(nullptr);
    return app->m_autoFillManager;
}

void BrowserApplication::retranslate()
{
    sharedBookmarksManager()->retranslate();
    sharedNetworkAccessManager()->loadSettings();
}

QIcon BrowserApplication::iconForUrl(const QUrl& url)
{
    const QIcon site = QWebSettings::iconForUrl(url);
    if (!site.isNull())
        return QIcon(site.pixmap(16, 16));
    QPixmap fallback = QWebSettings::webGraphic(QWebSettings::DefaultFrameIconGraphic);
    if (fallback.isNull()) {
        fallback = QPixmap(QStringLiteral(":graphics/defaulticon.png"));
        QWebSettings::setWebGraphic(QWebSettings::DefaultFrameIconGraphic, fallback);
    }
    return QIcon(fallback);
}

QString BrowserApplication::dataLocationFile(const QString& fileName)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.") + QCoreApplication::applicationName();
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + fileName;
}

QString BrowserApplication::installedDataDirectory()
{
    return applicationDirPath();
}

QUrl BrowserApplication::serviceSite()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("urlloading"));
    return QUrl(settings.value(QStringLiteral("serviceSite"), SERVICE_SITE).toString());
}
