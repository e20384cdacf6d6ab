#pragma once
// The terminal's application object: the list of main windows, the shared
// browser services (each made on first use), the global web settings, the
// buttons and modifiers of the last click, the saved session and its
// restore, quitting, and the one instance per user (its base): a start that
// finds a running instance hands its address over and goes no further.
// GUI thread only.

#include <functional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QUrl>

#include "SingleApplication.h"

class AutoFillManager;
class BookmarksManager;
class BrowserMainWindow;
class CookieJar;
class DownloadManager;
class HistoryManager;
class LanguageManager;
class NetworkAccessManager;

class BrowserApplication final : public SingleApplication
{
    Q_OBJECT

public:
    // The organisation of the settings store ("Drovane") and the application
    // name ("drovane") are set here; then the hand-over to a running
    // instance, or the local server and the rest of the start.
    BrowserApplication(int& argc, char** argv);
    ~BrowserApplication() override;

    // None while the application object is a plain QApplication (tests).
    static BrowserApplication* instance();

    void addMainWindow(BrowserMainWindow* window);
    QList<BrowserMainWindow*> mainWindowList();
    BrowserMainWindow* currentMainWindow();
    void clean();
    bool allowQuit(BrowserMainWindow* window);

    // True when a running instance took this start's address: nothing
    // listens here and the program should end.
    bool handedOver() const { return m_handedOver; }

    void saveSession();
    // Reads "sessions"/"lastSession" into what restoreLastSession restores;
    // the constructor does it once, as a new run would.
    // The user's settings files mended before the first QSettings: damaged
    // stored values dropped, a stale lock removed.
    void repairSettingsFiles();
    void readLastSession();
    bool canRestoreSession() const { return !m_lastSession.isEmpty(); }
    // The global web settings from group "websettings".
    void loadSettings();
    // A settings store or saved logins file that does not read kept beside
    // and noted for the window (DamagedFilesNotice), once the log is set up
    // and before anything of the run writes them.
    void keepDamagedFiles();

    // A file's canonical path when the argument names one, else the argument.
    static QString parseArgumentUrl(const QString& argument);

    // What "now" is for the guard against addresses that come back from the
    // desktop; tests give their own.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    bool zoomTextOnly() const;
    bool privateBrowsing() const;
    void setPrivateBrowsing(bool on);

    // Each made on first use, without parent, deleted with this object. The
    // static forms answer none without a BrowserApplication.
    static DownloadManager* sharedDownloadManager();
    // The shared one when it was made already, else none.
    static DownloadManager* existingDownloadManager();
    static NetworkAccessManager* sharedNetworkAccessManager();
    static CookieJar* sharedCookieJar();
    static HistoryManager* sharedHistoryManager();
    static BookmarksManager* sharedBookmarksManager();
    static LanguageManager* sharedLanguageManager();
    static AutoFillManager* sharedAutoFillManager();

    static QIcon iconForUrl(const QUrl& url);
    // The data folder (made when missing) followed by "/" and the name.
    static QString dataLocationFile(const QString& fileName);
    static QString installedDataDirectory();
    // What "about:home" opens: "urlloading"/"serviceSite".
    static QUrl serviceSite();

    Qt::MouseButtons eventMouseButtons() const { return m_eventMouseButtons; }
    void setEventMouseButtons(Qt::MouseButtons buttons) { m_eventMouseButtons = buttons; }
    Qt::KeyboardModifiers eventKeyboardModifiers() const { return m_eventKeyboardModifiers; }
    void setEventKeyboardModifiers(Qt::KeyboardModifiers modifiers) { m_eventKeyboardModifiers = modifiers; }

public slots:
    BrowserMainWindow* newMainWindow();
    bool restoreLastSession();
    void quitBrowser();
    void setZoomTextOnly(bool textOnly);
    void askDesktopToOpenUrl(const QUrl& url);

signals:
    void zoomTextOnlyChanged(bool textOnly);
    void privacyChanged(bool isPrivate);

private slots:
    void retranslate();
    // What a later start or the answer to one sent: read, checked, acted on.
    void messageReceived(QLocalSocket* socket);
    // The desktop's handler of "http" addresses this process asks it to open.
    void openUrl(const QUrl& url);

private:
    void openReceivedAddress(const QString& word);
    static void bringToFront(BrowserMainWindow* window);

    bool m_handedOver = false;
    bool m_urlHandlerSet = false;
    bool m_closing = false;
    QByteArray m_lastSession;
    QUrl m_lastAskedUrl;
    QDateTime m_lastAskedTime;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
    QList<QPointer<BrowserMainWindow>> m_mainWindows;
    Qt::MouseButtons m_eventMouseButtons = Qt::NoButton;
    Qt::KeyboardModifiers m_eventKeyboardModifiers = Qt::NoModifier;
    DownloadManager* m_downloadManager = nullptr;
    NetworkAccessManager* m_networkAccessManager = nullptr;
    HistoryManager* m_historyManager = nullptr;
    BookmarksManager* m_bookmarksManager = nullptr;
    LanguageManager* m_languageManager = nullptr;
    AutoFillManager* m_autoFillManager = nullptr;
};
