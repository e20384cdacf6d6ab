#pragma once
// The terminal's application object: the list of main windows, the shared
// browser services (each made on first use), the global web attributes,
// the buttons and modifiers of the last click, and quitting. The session
// and the single-instance service are not kept yet: nothing is saved and
// nothing restored. GUI thread only.

#include <QApplication>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QUrl>

class AutoFillManager;
class BookmarksManager;
class BrowserMainWindow;
class CookieJar;
class DownloadManager;
class HistoryManager;
class LanguageManager;
class NetworkAccessManager;

class BrowserApplication final : public QApplication
{
    Q_OBJECT

public:
    // The organisation of the settings store ("Drovane") and the application
    // name ("drovane") are set here.
    BrowserApplication(int& argc, char** argv);
    ~BrowserApplication() override;

    // None while the application object is a plain QApplication (tests).
    static BrowserApplication* instance();

    void addMainWindow(BrowserMainWindow* window);
    QList<BrowserMainWindow*> mainWindowList();
    BrowserMainWindow* currentMainWindow();
    void clean();
    bool allowQuit(BrowserMainWindow* window);

    void saveSession() {}
    bool canRestoreSession() const { return false; }
    // The single-instance service comes later; nothing listens yet.
    void stopListening() {}

    bool zoomTextOnly() const;
    bool privateBrowsing() const;
    void setPrivateBrowsing(bool on);

    // Each made on first use, without parent, deleted with this object. The
    // static forms answer none without a BrowserApplication.
    static DownloadManager* sharedDownloadManager();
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
    bool restoreLastSession() { return false; }
    void quitBrowser();
    void setZoomTextOnly(bool textOnly);

signals:
    void zoomTextOnlyChanged(bool textOnly);
    void privacyChanged(bool isPrivate);

private slots:
    void retranslate();

private:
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
