/*
 * Keeps the browser to one running instance and owns what its windows share. A second start passes
 * its address over a local socket and steps back; the first one receives such messages, opens the
 * address in a tab or raises a window. Managers are created when first asked for and deleted in a
 * chosen order by the destructor. The stored session is copied at the start, restored from that
 * copy and written again on quitting, while stored preferences are pushed into the engine's global
 * settings.
 */
#include "BrowserApplication.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <string_view>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLocalSocket>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QWebSettings>

#include "AppPathConstants.h"
#include "AutoFillManager.h"
#include "AutoSaver.h"
#include "BookmarksManager.h"
#include "CookieJar.h"
#include "DamagedFilesNotice.h"
#include "DownloadManager.h"
#include "BrowserMainWindow.h"
#include "BrowserStateFormat.h"
#include "HistoryManager.h"
#include "InstanceMessages.h"
#include "LanguageManager.h"
#include "NetworkAccessManager.h"
#include "ProgramStatics.h"
#include "SettingsFileRepair.h"
#include "TabWidget.h"
#include "ToolbarSearch.h"

namespace {
constexpr std::string_view LogTag = "BrowserApplication";
}

namespace {

const QString SERVICE_SITE = QStringLiteral("http://www.drovane.cn/");
// The deployment's web domain; a setting may name another.
const QString ORGANIZATION_DOMAIN = QStringLiteral("drovane.example");
constexpr int GET_WIN_ID_ANSWER_MS = 500;
constexpr int WRITE_ANSWER_MS = 30000;
// An address the desktop was asked to open and that comes back this soon
// is taken for a loop between the desktop and this program.
constexpr int RECURSION_GUARD_S = 10;
// A refused word is logged no longer than this.
constexpr int LOGGED_WORD_CHARS = 200;

void warnRefused(const QString& text)
{
    // The text is passed as an argument of a fixed format, so percent signs in a received word are
    // printed and not read as conversions.
    qWarning("%s", qPrintable(text));
    ELLOG_WARN(text.toStdString());
}

// The engine's first look at its plug-in list, this setter's included, loads
// every library of ~/.mozilla/plugins and of the folders those variables
// name: plug-ins come from the application's own folder only. Its fixed
// system folders are still scanned; its interface cannot stop that.
void restrictWebPluginSearchPaths(const QString& appDir)
{
    const QByteArray home = qgetenv("HOME");
    // Kept apart from the value, because qgetenv gives an empty array for an unset variable and
    // for an empty one alike; an unset HOME must be unset again afterwards, not left empty.
    const bool hadHome = qEnvironmentVariableIsSet("HOME");
    qputenv("HOME", QFile::encodeName(appDir));
    qputenv("MOZILLA_HOME", QFile::encodeName(appDir));
    qunsetenv("MOZ_PLUGIN_PATH");
    qunsetenv("QTWEBKIT_PLUGIN_PATH");
    // Has to stand between the changes above and the restoring below, since this call itself sets
    // off the scan that reads HOME. Of the four variables HOME alone is put back; the others stay
    // changed for the life of the process.
    QWebSettings::setPluginSearchPaths({appDir + QString::fromStdWString(AppPathConstants::WebPluginFolder)});
    if (hadHome)
        qputenv("HOME", home);
    else
        qunsetenv("HOME");
}

} // namespace

namespace {

// The store's reader takes almost any bytes; the file it writes holds text
// lines only, so a control byte is damage it would not report.
bool holdsControlBytes(const QString& fileName)
{
    QFile file(fileName);
    // A file that does not open, for instance one not written yet, counts as holding no control
    // bytes.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    return std::any_of(bytes.cbegin(), bytes.cend(), [](char c) {
        // Where char is signed, the bytes of UTF-8 text from 0x80 up would be negative, compare
        // below 0x20 and pass for damage; the cast prevents that.
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7f;
    });
}

// A store that does not read is kept beside and noted for the user, before
// anything of this run writes it.
void keepDamagedSettings(const QSettings& settings)
{
    // The three tests catch different things: what QSettings itself reports, bytes it would accept
    // silently, and a folder standing at the file's path, which has no bytes to scan.
    if (settings.status() != QSettings::NoError || holdsControlBytes(settings.fileName()) ||
        QFileInfo(settings.fileName()).isDir())
        DamagedFilesNotice::keepBeside(DamagedFilesNotice::File::Settings, settings.fileName(), "the settings",
                                       "they do not read");
}

} // namespace

BrowserApplication::BrowserApplication(int& argc, char** argv) : SingleApplication(argc, argv)
{
    // The names come first because repairSettingsFiles builds its paths from them, and the repair
    // comes before the domain line, which opens a QSettings.
    setOrganizationName(QStringLiteral("Drovane"));
    setApplicationName(tr("drovane"));
    repairSettingsFiles();
    setOrganizationDomain(QSettings().value(QStringLiteral("organizationDomain"), ORGANIZATION_DOMAIN).toString());
    connect(this, &SingleApplication::messageReceived, this, &BrowserApplication::messageReceived);

    const QStringList args = arguments();
    // The first argument is the program's own name, so a second entry means something was asked
    // for. Only the last one is passed on, and the result is ignored: the question below decides
    // whether another instance is there.
    if (args.size() > 1)
        sendMessage(parseArgumentUrl(args.last()).toUtf8(), 0);
    // On success this object stays a mere messenger: it returns without becoming the server,
    // touching the web engine or installing the url handler.
    if (sendMessage(InstanceMessages::GetWinIdCommand().toUtf8(), GET_WIN_ID_ANSWER_MS)) {
        m_handedOver = true;
        return;
    }
    if (!startSingleServer())
        return;

    // Comes before the other QWebSettings calls here, so that the search paths are already
    // narrowed when the engine first looks at its plug-ins.
    restrictWebPluginSearchPaths(applicationDirPath());
    setQuitOnLastWindowClosed(true);
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    // Tells the destructor that there is a handler to remove; both early returns above leave
    // without installing one.
    m_urlHandlerSet = true;
    QWebSettings::globalSettings()->setFontSize(QWebSettings::DefaultFontSize, 16);
    QWebSettings::globalSettings()->setFontSize(QWebSettings::DefaultFixedFontSize, 16);
    readLastSession();
}

void BrowserApplication::repairSettingsFiles()
{
    // Where QSettings keeps the user's files: before the first of them opens,
    // which would wait on a stale lock and decode every stored value.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QLatin1Char('/') + organizationName() + QLatin1Char('/');
    const QStringList files{folder + applicationName() + QStringLiteral(".conf"),
                            folder + organizationName() + QStringLiteral(".conf")};
    for (const QString& file : files)
        SettingsFileRepair::Repair(file);
}

void BrowserApplication::keepDamagedFiles()
{
    {
        const QSettings settings;
        keepDamagedSettings(settings);
    }
    // The saved logins are read now too, not at the first page's load, so
    // a damaged file is told at the start.
    sharedAutoFillManager();
}

// Copies the stored session into memory at the start, so that restoreLastSession still has the
// previous run's windows after a saveSession of this run has overwritten the stored record.
void BrowserApplication::readLastSession()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("sessions"));
    m_lastSession = settings.value(QStringLiteral("lastSession")).toByteArray();
}

BrowserApplication::~BrowserApplication()
{
    // Set before anything is deleted, so that a saveSession reached during the teardown returns at
    // once and does not replace the stored session with a partly emptied one.
    m_closing = true;
    if (m_urlHandlerSet)
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    delete m_downloadManager;
    // A window already deleted elsewhere has left a null QPointer here, and deleting null does
    // nothing, so the list needs no clean() first.
    for (const QPointer<BrowserMainWindow>& window : qAsConst(m_mainWindows))
        delete window.data();
    // Its pending save is written; its engines' replies need the network.
    ToolbarSearch::deleteOpenSearchManager();
    delete m_networkAccessManager;
    delete m_bookmarksManager;
    delete m_languageManager;
    delete m_historyManager;
    delete m_autoFillManager;
}

// Gives null when there is no application object or it is of another class; the shared manager
// getters pass that null on to their callers.
BrowserApplication* BrowserApplication::instance()
{
    return qobject_cast<BrowserApplication*>(QCoreApplication::instance());
}

void BrowserApplication::addMainWindow(BrowserMainWindow* window)
{
    if (window == nullptr)
        return;
    // Newest first: currentMainWindow falls back to the first entry, and newMainWindow saves the
    // pending changes of that one.
    m_mainWindows.prepend(window);
    connect(this, &BrowserApplication::privacyChanged, window, &BrowserMainWindow::privacyChanged);
}

void BrowserApplication::clean()
{
    // Walks from the back, so removing an entry does not shift those still to be looked at.
    // Entries turn null by themselves when their window is deleted.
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
    // Asking for the current window can open one, namely when none is left. If a dialog or other
    // window is active, the cast fails and the newest main window is taken.
    clean();
    if (m_mainWindows.isEmpty())
        return newMainWindow();
    if (auto* active = qobject_cast<BrowserMainWindow*>(activeWindow()))
        return active;
    return m_mainWindows.first().data();
}

BrowserMainWindow* BrowserApplication::newMainWindow()
{
    // The null entries must be gone before first() is used without a check. The newest window's
    // pending changes are written before another window is built.
    clean();
    if (!m_mainWindows.isEmpty())
        m_mainWindows.first()->autoSaver()->saveIfNeccessary();
    // Created without a parent; the list holds it through a QPointer, and the destructor deletes
    // it if it still exists by then.
    auto* window = new BrowserMainWindow();
    window->setUpPlain();
    addMainWindow(window);
    window->show();
    return window;
}

// The list still counts the window that is closing, so more than one means the program goes on and
// downloads need not be asked about. For the last window the download manager decides; if none was
// ever created, nothing stands in the way.
bool BrowserApplication::allowQuit(BrowserMainWindow*)
{
    if (mainWindowList().size() > 1)
        return true;
    return m_downloadManager == nullptr || m_downloadManager->allowQuit();
}

void BrowserApplication::quitBrowser()
{
    // Downloads can stop the quit before the user is asked about tabs, and the session is written
    // only once both have agreed.
    if (m_downloadManager != nullptr && !m_downloadManager->allowQuit())
        return;
    bool confirm = true;
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("tabs"));
        confirm = settings.value(QStringLiteral("confirmClosingMultipleTabs"), true).toBool();
    }
    if (confirm) {
        // The loop below uses each window without a null check, and the message shows the length
        // of this list as the number of windows.
        clean();
        int tabs = 0;
        for (const QPointer<BrowserMainWindow>& window : qAsConst(m_mainWindows)) {
            if (window->tabs() != nullptr)
                tabs += window->tabs()->count();
        }
        // The sum runs over all windows: two windows with one tab each ask the question, a single
        // window with one tab does not.
        if (tabs > 1) {
            BrowserMainWindow* window = currentMainWindow();
            QApplication::alert(window);
            const int answer = QMessageBox::warning(
                window, QString(),
                tr("There are %1 windows and %2 tabs open\nDo you want to quit anyway?")
                    .arg(m_mainWindows.count())
                    .arg(tabs),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer == QMessageBox::No)
                return;
        }
    }
    saveSession();
    // Inside this class the name means QCoreApplication::exit, not the C function: the event loop
    // is told to return, and destructors still run afterwards.
    exit(0);
}

void BrowserApplication::saveSession()
{
    if (m_closing)
        return;
    QSettings settings;
    settings.beginGroup(QStringLiteral("MainWindow"));
    // Cleared before the private browsing check, as otherwise a private run that ended normally
    // would look like a failed restore at the next one.
    settings.setValue(QStringLiteral("restoring"), false);
    // Leaves the group so that the later one opens at the top level; without this the record would
    // land under MainWindow/sessions, where readLastSession does not look.
    settings.endGroup();
    // A private run writes nothing about its windows and leaves the session stored earlier as it
    // is.
    if (privateBrowsing())
        return;
    clean();
    QList<QByteArray> states;
    for (const QPointer<BrowserMainWindow>& window : qAsConst(m_mainWindows))
        states.append(window->saveState(true));
    settings.beginGroup(QStringLiteral("sessions"));
    settings.setValue(QStringLiteral("lastSession"), BrowserState::EncodeSession(states));
}

bool BrowserApplication::restoreLastSession()
{
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("MainWindow"));
        // The flag marks a restore under way: it is set further down and cleared by saveSession.
        // If it is already true here, no saveSession has followed the last attempt, which is taken
        // for a crash.
        if (settings.value(QStringLiteral("restoring"), false).toBool()) {
            const int answer = QMessageBox::question(
                nullptr, tr("Restore failed"),
                tr("Verando crashed while trying to restore this session.  Should I try again?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
            if (answer == QMessageBox::No)
                return false;
        }
        settings.setValue(QStringLiteral("restoring"), true);
        // The flag has to be in the file before the first window is touched, or a crash during the
        // restore would leave no trace for the next start.
        settings.sync();
    }
    // Read whole before any window changes: a damaged record restores only
    // the windows it holds whole.
    const auto session = BrowserState::DecodeSession(m_lastSession);
    // An empty record, as on a first start, is refused without a log line; one that holds bytes
    // but does not decode is logged. No window has been changed in either case.
    if (!session) {
        if (!m_lastSession.isEmpty())
            ELLOG_WARN("Session refused: " << session.error.toStdString());
        return false;
    }
    if (!session.value->damage.isEmpty())
        ELLOG_WARN("Session damaged, " << session.value->windows.size() << " of " << session.value->declaredCount
                                       << " windows restored: " << session.value->damage.toStdString());
    const QList<QByteArray>& windows = session.value->windows;
    for (int i = 0; i < windows.size(); ++i) {
        // The first record goes into a window that is already open, and each further one gets its
        // own. With three records and one open window, that window is reused and two are created.
        BrowserMainWindow* window = (i == 0 && !mainWindowList().isEmpty()) ? currentMainWindow() : newMainWindow();
        window->restoreState(windows.at(i));
    }
    return true;
}


void BrowserApplication::loadSettings()
{
    QSettings settings;
    keepDamagedSettings(settings);
    settings.beginGroup(QStringLiteral("websettings"));
    QWebSettings* web = QWebSettings::globalSettings();
    // A font saved by pixel size has no point size; the size then stays.
    const auto applyFont = [&](const QString& key, QWebSettings::FontFamily family, QWebSettings::FontSize size) {
        // The engine's present font serves as the default, so a missing key leaves family and size
        // as they were.
        const QFont current(web->fontFamily(family), web->fontSize(size));
        const QFont font = qvariant_cast<QFont>(settings.value(key, current));
        web->setFontFamily(family, font.family());
        if (font.pointSize() > 0)
            web->setFontSize(size, font.pointSize());
    };
    applyFont(QStringLiteral("standardFont"), QWebSettings::StandardFont, QWebSettings::DefaultFontSize);
    web->setFontSize(QWebSettings::MinimumFontSize,
                     settings.value(QStringLiteral("minimumFontSize"), web->fontSize(QWebSettings::MinimumFontSize))
                         .toInt());
    applyFont(QStringLiteral("fixedFont"), QWebSettings::FixedFont, QWebSettings::DefaultFixedFontSize);
    // The stored setting has the opposite sense of the attribute: blocking on means scripts may
    // not open windows. Without a stored value they are blocked.
    web->setAttribute(QWebSettings::JavascriptCanOpenWindows,
                      !settings.value(QStringLiteral("blockPopupWindows"), true).toBool());
    web->setAttribute(QWebSettings::JavascriptEnabled, settings.value(QStringLiteral("enableJavascript"), true).toBool());
    // Plug-in content runs only when the user turned it on.
    web->setAttribute(QWebSettings::PluginsEnabled, settings.value(QStringLiteral("enablePlugins"), false).toBool());
    web->setAttribute(QWebSettings::AutoLoadImages, settings.value(QStringLiteral("enableImages"), true).toBool());
    web->setAttribute(QWebSettings::LocalStorageEnabled,
                      settings.value(QStringLiteral("enableLocalStorage"), true).toBool());
    web->setAttribute(QWebSettings::DeveloperExtrasEnabled,
                      settings.value(QStringLiteral("enableInspector"), false).toBool());
    web->setAttribute(QWebSettings::DnsPrefetchEnabled, true);
    web->setUserStyleSheetUrl(settings.value(QStringLiteral("userStyleSheet")).toUrl());
    web->setMaximumPagesInCache(settings.value(QStringLiteral("maximumPagesInCache"), 3).toInt());
}

// Turns the name of an existing file into an absolute path with links resolved, because the
// instance that receives it may run in another folder. Started in /tmp, page.html becomes
// /tmp/page.html if that file exists; a web address names no file and passes unchanged.
QString BrowserApplication::parseArgumentUrl(const QString& argument)
{
    const QFileInfo file(argument);
    if (!argument.isEmpty() && file.exists())
        return file.canonicalFilePath();
    return argument;
}

// QDesktopServices calls this by the name given in the constructor, so renaming it or changing its
// parameter breaks http links without a compile error.
void BrowserApplication::openUrl(const QUrl& url)
{
    setEventMouseButtons(mouseButtons());
    setEventKeyboardModifiers(keyboardModifiers());
    BrowserMainWindow* window = currentMainWindow();
    if (window != nullptr && window->tabs() != nullptr)
        window->tabs()->loadUrl(url, TabWidget::CurrentTab);
}

void BrowserApplication::askDesktopToOpenUrl(const QUrl& url)
{
    // Address and time are noted before the desktop is asked, since it may send the address
    // straight back here; openReceivedAddress compares the two to break such a loop.
    m_lastAskedUrl = url;
    m_lastAskedTime = m_clock();
    QDesktopServices::openUrl(url);
}

void BrowserApplication::bringToFront(BrowserMainWindow* window)
{
    // showNormal would also undo a maximised state, so it is kept for minimised windows; show
    // leaves the state of the others alone.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

void BrowserApplication::messageReceived(QLocalSocket* socket)
{
    bool cut = false;
    const QByteArray bytes = readMessage(socket, 0, &cut);
    const InstanceMessages::Word word = InstanceMessages::FirstWord(bytes, cut);
    // Only an address leads to a page being loaded, and only a window id question gets an answer
    // on the socket.
    switch (word.kind) {
    case InstanceMessages::Kind::Empty:
    case InstanceMessages::Kind::OtherCommand:
        return;
    case InstanceMessages::Kind::Refused:
        warnRefused(QStringLiteral("SingleApplication: message refused: ") + word.refusal);
        return;
    case InstanceMessages::Kind::WinId:
        // A window id from another process is never used: the running
        // instance raised its own window when it was asked.
        return;
    case InstanceMessages::Kind::GetWinId: {
        BrowserMainWindow* window = currentMainWindow();
        if (window == nullptr)
            return;
        // X11 refuses focus moved from another process: this one raises itself.
        bringToFront(window);
        socket->write(InstanceMessages::WinIdAnswer(static_cast<quint64>(window->winId())));
        socket->flush();
        // The work is done in the condition: it goes on until the socket's buffer is empty, and
        // gives up when a wait fails or brings nothing within 30000 ms. The event loop stands
        // still meanwhile.
        while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(WRITE_ANSWER_MS)) {
        }
        return;
    }
    case InstanceMessages::Kind::Address:
        openReceivedAddress(word.text);
        return;
    }
}

void BrowserApplication::openReceivedAddress(const QString& word)
{
    int place = TabWidget::NewSelectedTab;
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("tabs"));
        place = settings.value(QStringLiteral("openLinksFromAppsIn"), static_cast<int>(TabWidget::NewSelectedTab))
                    .toInt();
    }
    // The stored number can be anything, and it is cast to the enum at the end. The check relies
    // on NewWindow being the lowest and FromUserEvent the highest accepted value.
    if (place < TabWidget::NewWindow || place > TabWidget::FromUserEvent)
        place = TabWidget::NewSelectedTab;
    const QUrl asked(word);
    // An address passed to the desktop at 12:00:00 is dropped if it returns at 12:00:09 and opened
    // at 12:00:10, when the ten seconds are no longer ahead of the clock. A different address is
    // not held back.
    if (!m_lastAskedUrl.isEmpty() && asked == m_lastAskedUrl && m_lastAskedTime.addSecs(RECURSION_GUARD_S) > m_clock()) {
        qWarning("%s", qPrintable(QStringLiteral("Possible recursive openUrl called, ignoring url: ") +
                                  m_lastAskedUrl.toString()));
        return;
    }
    const InstanceMessages::Address address = InstanceMessages::AddressToOpen(word);
    // An invalid url stands for a refusal. It is handled before currentMainWindow is called, so a
    // refused word cannot cause a new window to open.
    if (!address.url.isValid()) {
        warnRefused(QStringLiteral("SingleApplication: not opened: ") + word.left(LOGGED_WORD_CHARS) +
                    QStringLiteral(" (") + address.refusal + QLatin1Char(')'));
        return;
    }
    BrowserMainWindow* window = currentMainWindow();
    if (window != nullptr && window->tabs() != nullptr)
        window->tabs()->loadUrl(address.url, static_cast<TabWidget::OpenUrlIn>(place));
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
    // Changed before the signal goes out, so a window that calls privateBrowsing() while handling
    // it sees the new value.
    QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, on);
    emit privacyChanged(on);
}

// Created at the first request and without a parent, so that the destructor chooses when it is
// deleted. The other shared managers follow this pattern; null comes back only when there is no
// BrowserApplication.
DownloadManager* BrowserApplication::sharedDownloadManager()
{
    BrowserApplication* app = instance();
    if (app == nullptr)
        return nullptr;
    if (app->m_downloadManager == nullptr)
        app->m_downloadManager = new DownloadManager(nullptr);
    return app->m_downloadManager;
}

// Never creates the manager, so a caller can look for one without bringing it into being.
DownloadManager* BrowserApplication::existingDownloadManager()
{
    BrowserApplication* app = instance();
    return app != nullptr ? app->m_downloadManager : nullptr;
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
    // Asking for the cookie jar creates the network manager too if there is none yet.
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
        // Connected after the folders are added, so a languageChanged sent while they are being
        // added would not reach retranslate.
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
    // Either manager is created here if a language change comes before its first use. Neither
    // getter can give null, as this runs on the application object itself.
    sharedBookmarksManager()->retranslate();
    sharedNetworkAccessManager()->loadSettings();
}

QIcon BrowserApplication::iconForUrl(const QUrl& url)
{
    const QIcon site = QWebSettings::iconForUrl(url);
    if (!site.isNull())
        return QIcon(site.pixmap(16, 16));
    QPixmap fallback = QWebSettings::webGraphic(QWebSettings::DefaultFrameIconGraphic);
    // The fallback is loaded from the resources once and then stored as the engine's own default
    // graphic, where later calls find it.
    if (fallback.isNull()) {
        fallback = QPixmap(QStringLiteral(":graphics/defaulticon.png"));
        QWebSettings::setWebGraphic(QWebSettings::DefaultFrameIconGraphic, fallback);
    }
    return QIcon(fallback);
}

QString BrowserApplication::dataLocationFile(const QString& fileName)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Used when Qt names no location: a hidden folder in the home directory, called after the
    // application.
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.") + QCoreApplication::applicationName();
    // The folder must exist before its permissions can be set. They are set at each call, so a
    // folder that was already there with wider access is narrowed as well; the owner's execute bit
    // is needed to enter it.
    QDir().mkpath(folder);
    // Bookmarks, history, cookies and saved logins are the user's alone.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder + QLatin1Char('/') + fileName;
}

QString BrowserApplication::installedDataDirectory()
{
    return applicationDirPath();
}

// Read from the settings at each call, so a changed address counts from the next call on; the
// built-in one applies when none is stored.
QUrl BrowserApplication::serviceSite()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("urlloading"));
    return QUrl(settings.value(QStringLiteral("serviceSite"), SERVICE_SITE).toString());
}
