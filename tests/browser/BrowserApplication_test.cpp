// The application object with the terminal's window: the words a later start
// sends (fed through a connected socket pair, and once through the real
// local server), the saved session and its restore, quitting with its
// confirmation, and the global web settings.

#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>
#include <pwd.h>

#include <filesystem>

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebSettings>

#include "BrowserApplication.h"
#include "BrowserStateFormat.h"
#include "BrowserTestSupport.h"
#include "CannedServer.h"
#include "CookieJar.h"
#include "DamagedFiles.h"
#include "DownloadItem.h"
#include "DownloadManager.h"
#include "InstanceMessages.h"
#include "LanguageManager.h"
#include "LogCapture.h"
#include "NetworkAccessManager.h"
#include "SettingsTestStore.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace BrowserApplication_test {

using namespace BrowserTestSupport;
using WidgetTestSupport::WaitUntil;

namespace {

QStringList* g_warnings = nullptr;

// Collects the Qt warnings while it lives.
class WarningCapture
{
public:
    WarningCapture()
    {
        g_warnings = &m_lines;
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg && g_warnings != nullptr)
                g_warnings->append(text);
        });
    }
    ~WarningCapture()
    {
        qInstallMessageHandler(nullptr);
        g_warnings = nullptr;
    }
    const QStringList& lines() const { return m_lines; }
    bool has(const QString& part) const
    {
        for (const QString& line : m_lines) {
            if (line.contains(part))
                return true;
        }
        return false;
    }

private:
    QStringList m_lines;
};

void setSetting(const char* group, const char* key, const QVariant& value)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(group));
    settings.setValue(QLatin1String(key), value);
}

QVariant setting(const char* group, const char* key)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(group));
    return settings.value(QLatin1String(key));
}

// What came back on the sender's end within the time.
QByteArray readAnswer(int fd, int waitMs)
{
    QByteArray answer;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, waitMs) > 0) {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<int>(n));
        waitMs = 50;
    }
    return answer;
}

// Hands the bytes to the application's handler through a connected pair,
// as a peer that sent them and (unless it waits for an answer) closed its
// writing side; the answer.
QByteArray feed(const QByteArray& bytes, bool closeWriting = true)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair";
        return QByteArray();
    }
    QLocalSocket receiver;
    receiver.setSocketDescriptor(fds[0]);
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fds[1], data, static_cast<size_t>(left));
        if (n <= 0)
            break;
        data += n;
        left -= n;
    }
    if (closeWriting)
        shutdown(fds[1], SHUT_WR);
    QMetaObject::invokeMethod(BrowserApplication::instance(), "messageReceived", Qt::DirectConnection,
                              Q_ARG(QLocalSocket*, &receiver));
    const QByteArray answer = readAnswer(fds[1], 100);
    close(fds[1]);
    return answer;
}

// The non-empty addresses of a window's tabs, in order.
QStringList webAddresses(BrowserMainWindow* window)
{
    QStringList addresses;
    for (int i = 0; i < window->tabs()->count(); ++i) {
        WebView* view = window->tabs()->webView(i);
        if (view != nullptr && !view->url().isEmpty())
            addresses << QString::fromUtf8(view->url().toEncoded());
    }
    return addresses;
}

QStringList savedAddresses(const QByteArray& windowState)
{
    QStringList addresses;
    const auto window = BrowserState::DecodeWindowState(windowState);
    if (!window)
        return addresses;
    const auto tabs = BrowserState::DecodeTabState(window.value->tabState);
    if (!tabs)
        return addresses;
    for (const QString& address : tabs.value->addresses) {
        if (!address.isEmpty())
            addresses << address;
    }
    return addresses;
}

// Runs the application's loop until quitBrowser ends it or the deadline
// (exit code 7) does; the code.
int execWithDeadline(const std::function<void()>& start, int deadlineMs = 5000)
{
    QTimer::singleShot(0, start);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    deadline.start(deadlineMs);
    return QApplication::exec();
}

class BrowserApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app->isListening()) << "the tests' own instance must listen";
        // Windows of earlier tests are gone; only the terminal's is listed.
        ASSERT_EQ(app->mainWindowList(), QList<BrowserMainWindow*>{t.window});
    }
    void TearDown() override
    {
        for (BrowserMainWindow* window : app->mainWindowList()) {
            if (window != t.window)
                delete window;
        }
        app->setClock([] { return QDateTime::currentDateTime(); });
        QSettings().clear();
    }

    BrowserApplication* app = BrowserApplication::instance();
    TerminalWindow t;
};

} // namespace

TEST_F(BrowserApplicationTest, ServerNameAndSocketOfTheUser)
{
    EXPECT_EQ(app->serverName(), QStringLiteral("drovane_") + QString::fromLocal8Bit(getpwuid(geteuid())->pw_name));
    EXPECT_EQ(app->serverPath(), QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + QLatin1Char('/') +
                                     app->serverName());
    const QFileInfo socket(app->serverPath());
    EXPECT_TRUE(socket.exists());
    EXPECT_EQ(socket.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_FALSE(app->handedOver());
    // A second listen on the same object is refused; the first goes on.
    EXPECT_FALSE(app->startSingleServer());
    EXPECT_TRUE(app->isListening());
}

// Every received word through the handler: what is answered, what opens,
// what is refused with a line.
TEST_F(BrowserApplicationTest, ReceivedWordsAsATable)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir().mkpath(folder.path() + QStringLiteral("/real")));
    const QString page = folder.path() + QStringLiteral("/real/page.html");
    {
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html><head><title>page</title></head><body>page</body></html>");
    }
    ASSERT_TRUE(QFile::link(folder.path() + QStringLiteral("/real"), folder.path() + QStringLiteral("/linked")));
    const QString viaLink = folder.path() + QStringLiteral("/linked/page.html");
    const QUrl canonicalPage = QUrl::fromLocalFile(QFileInfo(page).canonicalFilePath());
    const QString http = QStringLiteral("http://127.0.0.1:9/a.html");

    const struct
    {
        const char* name;
        QByteArray bytes;
        QString opened;   // the address of the new selected tab; empty: no tab
        QString warning;  // a part of the line that says why, when refused
    } rows[] = {
        {"http", http.toUtf8(), http, {}},
        {"https", "https://127.0.0.1:9/b.html", QStringLiteral("https://127.0.0.1:9/b.html"), {}},
        {"first word only", (http + QStringLiteral("  http://127.0.0.1:9/other.html")).toUtf8(), http, {}},
        {"blanks before", (QStringLiteral("\n \t") + http).toUtf8(), http, {}},
        {"existing file by a linked path", viaLink.toUtf8(), canonicalPage.toString(), {}},
        {"existing file as file address", QUrl::fromLocalFile(viaLink).toEncoded(), canonicalPage.toString(), {}},
        {"nothing", "", {}, {}},
        {"blanks", "  \n ", {}, {}},
        {"another command", "verandomessage://x", {}, {}},
        {"javascript", "javascript:alert(1)", {}, QStringLiteral("scheme not opened: javascript")},
        {"data", "data:text/html,%3Cb%3Ex", {}, QStringLiteral("scheme not opened: data")},
        {"not an address", "http://[x", {}, QStringLiteral("not an address")},
        {"ftp", "ftp://127.0.0.1/x", {}, QStringLiteral("scheme not opened: ftp")},
        {"missing file", (folder.path() + QStringLiteral("/missing.html")).toUtf8(), {}, QStringLiteral("no such file")},
        {"a folder", folder.path().toUtf8(), {}, QStringLiteral("no such file")},
        {"relative name", "page.html", {}, QStringLiteral("neither an address nor an absolute path")},
        {"http without host", "http:/a.html", {}, QStringLiteral("no host")},
        {"over 64 KiB", "http://127.0.0.1:9/" + QByteArray(70 * 1024, 'a'), {}, QStringLiteral("longer than")},
        {"not UTF-8", "http://127.0.0.1:9/\xff\xfe.html", {}, QStringLiteral("not in UTF-8")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int before = t.tabs->count();
        t.tabs->setCurrentIndex(0);
        WarningCapture warnings;
        const QByteArray answer = feed(row.bytes);
        EXPECT_EQ(answer, QByteArray());
        if (row.opened.isEmpty()) {
            EXPECT_EQ(t.tabs->count(), before);
            EXPECT_EQ(t.tabs->currentIndex(), 0);
        } else {
            ASSERT_EQ(t.tabs->count(), before + 1);
            EXPECT_EQ(t.tabs->currentIndex(), before);
            ASSERT_NE(t.tabs->currentWebView(), nullptr);
            EXPECT_EQ(QString::fromUtf8(t.tabs->currentWebView()->url().toEncoded()), row.opened);
            t.tabs->closeTab(before);
        }
        if (row.warning.isEmpty())
            EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join(QLatin1Char('\n')).toStdString();
        else
            EXPECT_TRUE(warnings.has(row.warning)) << warnings.lines().join(QLatin1Char('\n')).toStdString();
    }
}

// Asked for its id, the instance raises its own window and answers the id;
// an id sent to it raises nothing.
TEST_F(BrowserApplicationTest, WindowIdAskedAndAnswered)
{
    QWidget decoy;
    decoy.setWindowTitle(QStringLiteral("decoy"));
    decoy.resize(200, 100);
    decoy.show();
    decoy.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &decoy; }));

    EXPECT_EQ(feed(QByteArrayLiteral("verandomessage://winid/") + QByteArray::number(qulonglong(t.window->winId()))),
              QByteArray());
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activeWindow(), &decoy);

    t.window->showMinimized();
    const QByteArray answer = feed(QByteArrayLiteral("verandomessage://getwinid"), false);
    EXPECT_EQ(answer, QByteArrayLiteral("verandomessage://winid/") + QByteArray::number(qulonglong(t.window->winId())));
    EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == t.window; }));
    EXPECT_FALSE(t.window->isMinimized());
}

// The same address the desktop was asked to open, coming back within 10 s,
// is taken for a loop; 11 s later it opens. With "openLinksFromAppsIn" 3 and
// a terminal page current, an address loads nowhere.
TEST_F(BrowserApplicationTest, RecursiveAddressAndCurrentTabPlace)
{
    QDateTime now = QDateTime::currentDateTime();
    app->setClock([&now] { return now; });
    const QUrl url(QStringLiteral("http://127.0.0.1:9/loop.html"));
    t.tabs->setCurrentIndex(0);
    // "http" comes back to this program's handler, which loads it in the
    // current tab: a terminal page, so nowhere.
    app->askDesktopToOpenUrl(url);
    EXPECT_EQ(t.tabs->count(), 2);

    now = now.addSecs(9);
    {
        WarningCapture warnings;
        EXPECT_EQ(feed(url.toEncoded()), QByteArray());
        EXPECT_TRUE(warnings.has(QStringLiteral("Possible recursive openUrl called, ignoring url: ") + url.toString()))
            << warnings.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(t.tabs->count(), 2);
    }
    // Another address is not held back.
    feed("http://127.0.0.1:9/other.html");
    ASSERT_EQ(t.tabs->count(), 3);
    t.tabs->closeTab(2);

    now = now.addSecs(2);
    feed(url.toEncoded());
    ASSERT_EQ(t.tabs->count(), 3);
    EXPECT_EQ(t.tabs->currentWebView()->url(), url);
    t.tabs->closeTab(2);

    setSetting("tabs", "openLinksFromAppsIn", 3);
    t.tabs->setCurrentIndex(1);
    feed("http://127.0.0.1:9/current.html");
    EXPECT_EQ(t.tabs->count(), 2);
    EXPECT_EQ(t.tabs->currentIndex(), 1);
    EXPECT_EQ(t.tabs->currentWidget(), t.futures.data());

    // A place outside the enumeration is the default one.
    setSetting("tabs", "openLinksFromAppsIn", 99);
    feed("http://127.0.0.1:9/default.html");
    EXPECT_EQ(t.tabs->count(), 3);
    EXPECT_EQ(t.tabs->currentIndex(), 2);
}

// The real server: a peer of our own user is read and opened.
TEST_F(BrowserApplicationTest, AConnectionThroughTheServerOpensItsAddress)
{
    QLocalSocket peer;
    peer.connectToServer(app->serverPath());
    ASSERT_TRUE(peer.waitForConnected(1000));
    peer.write("http://127.0.0.1:9/through.html");
    peer.flush();
    peer.disconnectFromServer();
    ASSERT_TRUE(WaitUntil([&] { return t.tabs->count() == 3; }));
    EXPECT_EQ(t.tabs->currentWebView()->url(), QUrl(QStringLiteral("http://127.0.0.1:9/through.html")));
}

TEST_F(BrowserApplicationTest, ParseArgumentUrl)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/x.html");
    QFile(file).open(QIODevice::WriteOnly);
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    EXPECT_EQ(BrowserApplication::parseArgumentUrl(QStringLiteral("x.html")), QFileInfo(file).canonicalFilePath());
    EXPECT_EQ(BrowserApplication::parseArgumentUrl(QStringLiteral("./x.html")), QFileInfo(file).canonicalFilePath());
    QDir::setCurrent(previous);
    EXPECT_EQ(BrowserApplication::parseArgumentUrl(QStringLiteral("http://127.0.0.1/a b")),
              QStringLiteral("http://127.0.0.1/a b"));
    EXPECT_EQ(BrowserApplication::parseArgumentUrl(QString()), QString());
}

// Two windows saved; restored, the first into the current window and the
// second into a new one, with the same addresses. Restoring twice in a run
// restores the same session, even after another save.
TEST_F(BrowserApplicationTest, TwoWindowsSavedAndRestored)
{
    WebView* view = t.tabs->makeNewTab(true);
    ASSERT_TRUE(LoadAndWait(view, FixtureUrl(QStringLiteral("utf8.html"))));
    BrowserMainWindow* second = app->newMainWindow();
    ASSERT_TRUE(LoadAndWait(second->currentWebView(), FixtureUrl(QStringLiteral("gbk.html"))));
    app->saveSession();
    EXPECT_EQ(setting("MainWindow", "restoring").toBool(), false);
    const QByteArray saved = setting("sessions", "lastSession").toByteArray();
    const auto session = BrowserState::DecodeSession(saved);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session.value->damage.isEmpty());
    ASSERT_EQ(session.value->windows.size(), 2);
    // Newest first: the second window, then the terminal's.
    const QStringList first = savedAddresses(session.value->windows[0]);
    const QStringList other = savedAddresses(session.value->windows[1]);
    EXPECT_EQ(first, QStringList{FixtureUrl(QStringLiteral("gbk.html")).toString()});
    EXPECT_EQ(other, QStringList{FixtureUrl(QStringLiteral("utf8.html")).toString()});

    // A new run: the windows of this one are gone but the terminal's, which
    // has only its two pages.
    delete second;
    t.tabs->closeTab(2);
    app->readLastSession();
    ASSERT_TRUE(app->canRestoreSession());
    t.window->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == t.window; }));
    ASSERT_TRUE(app->restoreLastSession());
    EXPECT_TRUE(setting("MainWindow", "restoring").toBool());
    QList<BrowserMainWindow*> windows = app->mainWindowList();
    ASSERT_EQ(windows.size(), 2);
    BrowserMainWindow* made = windows[0];
    EXPECT_NE(made, t.window);
    // Pages restored with their history get their address once it loads.
    EXPECT_TRUE(WaitUntil([&] { return webAddresses(t.window) == first; }))
        << webAddresses(t.window).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(WaitUntil([&] { return webAddresses(made) == other; }))
        << webAddresses(made).join(QLatin1Char(' ')).toStdString();

    // Saved in between: the second restore still reads this run's session.
    app->saveSession();
    EXPECT_NE(setting("sessions", "lastSession").toByteArray(), saved);
    delete made;
    t.tabs->closeTab(2);
    t.window->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == t.window; }));
    ASSERT_TRUE(app->restoreLastSession());
    windows = app->mainWindowList();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_TRUE(WaitUntil([&] { return webAddresses(t.window) == first; }));
    EXPECT_TRUE(WaitUntil([&] { return webAddresses(windows[0]) == other; }));
}

// "restoring" still true: the crash question; No restores nothing.
TEST_F(BrowserApplicationTest, RestoreAfterARestoreThatNeverSavedAsks)
{
    app->saveSession();
    app->readLastSession();
    setSetting("MainWindow", "restoring", true);
    QString title;
    WidgetTestSupport::ModalAnswer no([&title](QWidget* box) {
        title = box->windowTitle();
        EXPECT_EQ(box->parentWidget(), nullptr);
        WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::No);
    });
    EXPECT_FALSE(app->restoreLastSession());
    EXPECT_TRUE(no.Answered());
    EXPECT_EQ(title, QStringLiteral("Restore failed"));
    EXPECT_EQ(no.Text(), QStringLiteral("Verando crashed while trying to restore this session.  Should I try again?"));
    EXPECT_EQ(app->mainWindowList().size(), 1);

    WidgetTestSupport::ModalAnswer yes(
        [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Yes); });
    EXPECT_TRUE(app->restoreLastSession());
    EXPECT_TRUE(yes.Answered());
}

// No session, a foreign one, damaged ones: the windows made never exceed the
// states read whole.
TEST_F(BrowserApplicationTest, EmptyForeignAndDamagedSessions)
{
    const QByteArray state = t.window->saveState(true);
    const QByteArray two = BrowserState::EncodeSession({state, state});
    QByteArray hugeCount = two;
    hugeCount[8] = 0x7F;
    hugeCount[9] = hugeCount[10] = hugeCount[11] = static_cast<char>(0xFF);
    QByteArray version3 = two;
    version3[7] = 3;
    const struct
    {
        const char* name;
        QByteArray bytes;
        bool restores;
        int windows;  // listed afterwards
    } rows[] = {
        {"empty", QByteArray(), false, 1},
        {"another version", version3, false, 1},
        {"count 0x7FFFFFFF over two states", hugeCount, true, 2},
        {"second state cut", two.left(two.size() - 5), true, 1},
        {"header only", two.left(12), true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setSetting("sessions", "lastSession", row.bytes);
        setSetting("MainWindow", "restoring", false);
        app->readLastSession();
        EXPECT_EQ(app->canRestoreSession(), !row.bytes.isEmpty());
        EXPECT_EQ(app->restoreLastSession(), row.restores);
        EXPECT_EQ(app->mainWindowList().size(), row.windows);
        for (BrowserMainWindow* window : app->mainWindowList()) {
            if (window != t.window)
                delete window;
        }
    }
}

// With private browsing on, quitting writes no session but resets "restoring".
TEST_F(BrowserApplicationTest, PrivateQuitWritesNoSession)
{
    setSetting("tabs", "confirmClosingMultipleTabs", false);
    setSetting("sessions", "lastSession", QByteArrayLiteral("before"));
    setSetting("MainWindow", "restoring", true);
    app->setPrivateBrowsing(true);
    EXPECT_EQ(execWithDeadline([this] { app->quitBrowser(); }), 0);
    app->setPrivateBrowsing(false);
    EXPECT_EQ(setting("sessions", "lastSession").toByteArray(), QByteArrayLiteral("before"));
    EXPECT_EQ(setting("MainWindow", "restoring").toBool(), false);
}

// Only the terminal's window, with its "Stock" and "Futures" pages: asked on
// that window, No keeps the program running, Yes saves and ends with 0.
TEST_F(BrowserApplicationTest, QuitAsksOverTwoTerminalPages)
{
    const QString text = QStringLiteral("There are 1 windows and 2 tabs open\nDo you want to quit anyway?");
    QWidget* parent = nullptr;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButtons buttons;
    WidgetTestSupport::ModalAnswer no([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        parent = box->parentWidget();
        buttons = box->standardButtons();
        defaultButton = box->standardButton(box->defaultButton());
        WidgetTestSupport::SaveArtifact(box->grab().toImage(), "quit_confirmation_box");
        WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::No);
    });
    EXPECT_EQ(execWithDeadline([this] { app->quitBrowser(); }, 1500), 7);
    EXPECT_TRUE(no.Answered());
    EXPECT_EQ(no.Text(), text);
    EXPECT_EQ(parent, t.window);
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(defaultButton, QMessageBox::No);
    EXPECT_FALSE(setting("sessions", "lastSession").isValid());

    // Two downloads running, and No to the download manager's question,
    // keep it running; no tab question.
    DownloadManager* downloads = app->sharedDownloadManager();
    QTemporaryDir folder;
    const QString folderBefore = downloads->downloadDirectory();
    downloads->setDownloadDirectory(folder.path());
    const TestSupport::CannedServer::Reply stall{
        "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 100000\r\n\r\npart", true};
    TestSupport::CannedServer stallingA(std::vector<TestSupport::CannedServer::Reply>{stall});
    TestSupport::CannedServer stallingB(std::vector<TestSupport::CannedServer::Reply>{stall});
    downloads->download(QUrl(QStringLiteral("http://127.0.0.1:%1/one.bin").arg(stallingA.port)));
    downloads->download(QUrl(QStringLiteral("http://127.0.0.1:%1/two.bin").arg(stallingB.port)));
    downloads->hide();
    WidgetTestSupport::ModalAnswer refuse(
        [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::No); });
    EXPECT_EQ(execWithDeadline([this] { app->quitBrowser(); }, 1500), 7);
    EXPECT_EQ(refuse.Text(), QStringLiteral("There are 2 downloads in progress\nDo you want to quit anyway?"));
    EXPECT_TRUE(downloads->isVisible());
    downloads->hide();
    for (DownloadItem* item : downloads->downloads())
        item->stopButton->click();
    downloads->cleanup();
    downloads->setDownloadDirectory(folderBefore.left(folderBefore.size() - 1));

    WidgetTestSupport::ModalAnswer yes(
        [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Yes); });
    EXPECT_EQ(execWithDeadline([this] { app->quitBrowser(); }), 0);
    EXPECT_TRUE(yes.Answered());
    const auto session = BrowserState::DecodeSession(setting("sessions", "lastSession").toByteArray());
    ASSERT_TRUE(session);
    EXPECT_EQ(session.value->windows.size(), 1);
}

// The "websettings" keys and their defaults, applied to the engine's global
// settings; the settings file is "Drovane"'s in the configuration folder.
TEST_F(BrowserApplicationTest, LoadSettingsKeysAndDefaults)
{
    QWebSettings* web = QWebSettings::globalSettings();
    const QString standardFamily = web->fontFamily(QWebSettings::StandardFont);
    const QString fixedFamily = web->fontFamily(QWebSettings::FixedFont);
    web->setAttribute(QWebSettings::PluginsEnabled, true);
    web->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);
    web->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
    app->loadSettings();
    const struct
    {
        const char* name;
        QWebSettings::WebAttribute attribute;
        bool byDefault;
        const char* key;  // the key that turns it the other way
        QVariant other;
    } rows[] = {
        {"JavaScript opens no windows", QWebSettings::JavascriptCanOpenWindows, false, "blockPopupWindows", false},
        {"JavaScript", QWebSettings::JavascriptEnabled, true, "enableJavascript", false},
        {"plug-ins off", QWebSettings::PluginsEnabled, false, "enablePlugins", true},
        {"images", QWebSettings::AutoLoadImages, true, "enableImages", false},
        {"local storage", QWebSettings::LocalStorageEnabled, true, "enableLocalStorage", false},
        {"inspector off", QWebSettings::DeveloperExtrasEnabled, false, "enableInspector", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(web->testAttribute(row.attribute), row.byDefault) << row.name;
    EXPECT_TRUE(web->testAttribute(QWebSettings::DnsPrefetchEnabled));
    EXPECT_EQ(web->maximumPagesInCache(), 3);
    EXPECT_EQ(web->userStyleSheetUrl(), QUrl());
    EXPECT_EQ(web->fontFamily(QWebSettings::StandardFont), standardFamily);
    EXPECT_EQ(web->fontSize(QWebSettings::DefaultFontSize), 16);
    EXPECT_EQ(web->fontSize(QWebSettings::DefaultFixedFontSize), 16);

    for (const auto& row : rows)
        setSetting("websettings", row.key, row.other);
    setSetting("websettings", "standardFont", QFont(QStringLiteral("WenQuanYi Zen Hei"), 13));
    setSetting("websettings", "fixedFont", QFont(QStringLiteral("WenQuanYi Zen Hei Mono"), 11));
    setSetting("websettings", "minimumFontSize", 9);
    setSetting("websettings", "maximumPagesInCache", 5);
    setSetting("websettings", "userStyleSheet", QUrl(QStringLiteral("file:///tmp/user.css")));
    app->loadSettings();
    for (const auto& row : rows)
        EXPECT_EQ(web->testAttribute(row.attribute), !row.byDefault) << row.name;
    EXPECT_TRUE(web->testAttribute(QWebSettings::DnsPrefetchEnabled));
    EXPECT_EQ(web->fontFamily(QWebSettings::StandardFont), QStringLiteral("WenQuanYi Zen Hei"));
    EXPECT_EQ(web->fontSize(QWebSettings::DefaultFontSize), 13);
    EXPECT_EQ(web->fontFamily(QWebSettings::FixedFont), QStringLiteral("WenQuanYi Zen Hei Mono"));
    EXPECT_EQ(web->fontSize(QWebSettings::DefaultFixedFontSize), 11);
    EXPECT_EQ(web->fontSize(QWebSettings::MinimumFontSize), 9);
    EXPECT_EQ(web->maximumPagesInCache(), 5);
    EXPECT_EQ(web->userStyleSheetUrl(), QUrl(QStringLiteral("file:///tmp/user.css")));

    EXPECT_EQ(QSettings().fileName(),
              QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Drovane/drovane.conf"));
    EXPECT_EQ(QCoreApplication::organizationDomain(), QStringLiteral("drovane.example"));

    // Back to what the other tests expect.
    QSettings().clear();
    app->loadSettings();
    web->setFontFamily(QWebSettings::StandardFont, standardFamily);
    web->setFontFamily(QWebSettings::FixedFont, fixedFamily);
    web->setFontSize(QWebSettings::DefaultFontSize, 16);
    web->setFontSize(QWebSettings::DefaultFixedFontSize, 16);
    web->resetFontSize(QWebSettings::MinimumFontSize);
}

// With a dialog active, the current main window is the newest listed one.
// A damaged settings store, the browser stopped: random bytes or a folder
// in its place are said in the log and kept beside; the store and the
// folder's other files stay as they were.
TEST_F(BrowserApplicationTest, ADamagedSettingsStoreIsSaidAndKept)
{
    for (const TestSupport::Damage& damage : TestSupport::DAMAGES) {
        SCOPED_TRACE(damage.name);
        const SettingsTestStore::Store store;
        {
            QSettings settings;
            settings.setValue(QStringLiteral("websettings/enableJavascript"), false);
            settings.setValue(QStringLiteral("websettings/userStyleSheet"), QUrl(QStringLiteral("file:///x.css")));
        }
        TestSupport::WriteFile(store.folder().toStdString() + "/other.ini", "[General]\n");
        const std::string path = store.file().toStdString();
        TestSupport::ApplyDamage(path, damage.kind);
        const TestSupport::DamagedFolder witness(store.folder().toStdString(), path, damage.kind);
        TestSupport::LogCapture log;
        app->loadSettings();
        // Cut short, a store still reads as one (what was cut off cannot
        // be told); an empty one is a store with nothing set.
        const bool said = damage.kind == TestSupport::DamageKind::Random || damage.kind == TestSupport::DamageKind::Folder;
        EXPECT_EQ(log.Starting("Could not read the settings").size(), said ? 1u : 0u);
        EXPECT_TRUE(witness.Kept(said));
        std::filesystem::remove_all(path);
    }
}

TEST_F(BrowserApplicationTest, CurrentMainWindowWithADialogActive)
{
    BrowserMainWindow* newest = app->newMainWindow();
    t.window->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == t.window; }));
    EXPECT_EQ(app->currentMainWindow(), t.window);
    QDialog dialog(t.window);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &dialog; }));
    EXPECT_EQ(app->currentMainWindow(), newest);
}

// The language manager, made once, with its three folders in order, and the
// desktop's "http" handler, which loads into the current tab.
TEST_F(BrowserApplicationTest, LanguageFoldersAndTheHttpHandler)
{
    LanguageManager* languages = BrowserApplication::sharedLanguageManager();
    ASSERT_NE(languages, nullptr);
    EXPECT_EQ(BrowserApplication::sharedLanguageManager(), languages);
    EXPECT_EQ(languages->localeDirectories(),
              (QStringList{BrowserApplication::dataLocationFile(QStringLiteral("locale")),
                           QCoreApplication::applicationDirPath() + QStringLiteral("/src/.qm/locale"),
                           QCoreApplication::applicationDirPath() + QStringLiteral("/locale")}));
    EXPECT_TRUE(QFileInfo(QFileInfo(BrowserApplication::dataLocationFile(QStringLiteral("locale"))).path()).isDir());

    WebView* view = t.tabs->makeNewTab(true);
    const QUrl url(QStringLiteral("http://127.0.0.1:9/handled.html"));
    EXPECT_TRUE(QDesktopServices::openUrl(url));
    EXPECT_EQ(t.tabs->count(), 3);
    EXPECT_EQ(view->url(), url);
}

TEST_F(BrowserApplicationTest, ZoomTextOnlySignalsAndSharedCookieJarMakesTheNetwork)
{
    QSignalSpy zoom(app, &BrowserApplication::zoomTextOnlyChanged);
    app->setZoomTextOnly(true);
    EXPECT_TRUE(app->zoomTextOnly());
    app->setZoomTextOnly(false);
    EXPECT_FALSE(app->zoomTextOnly());
    // The window's checkable action answers each change with the same value.
    ASSERT_GE(zoom.count(), 2);
    EXPECT_EQ(zoom.first()[0].toBool(), true);
    EXPECT_EQ(zoom.last()[0].toBool(), false);
    CookieJar* jar = BrowserApplication::sharedCookieJar();
    ASSERT_NE(jar, nullptr);
    EXPECT_EQ(jar, BrowserApplication::sharedNetworkAccessManager()->cookieJar());
}

} // namespace BrowserApplication_test
