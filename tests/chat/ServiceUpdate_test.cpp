#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QAbstractButton>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QTranslator>

#include "DVUpdateChecker.h"
#include "EventQueue.h"
#include "LoginPane.h"
#include "ModuleConstants.h"
#include "NginxServer.h"
#include "ParloMainWindow.h"
#include "ParloWindowRig.h"
#include "RecordingUpdateChecker.h"
#include "RosterPlugin.h"
#include "TestSupport.h"
#include "UpdaterSigning.h"
#include "WidgetTestSupport.h"

// The update download of a forced update: the login pane (alone, or the chat
// window's against prosody) fetches the updater and its signature from nginx
// over HTTPS into the test's application folder, the checker's double judges
// them, or the checker's own check against a key made for the test; what
// stays after a refusal, a cancel or a failure; redirects asked for; the
// texts the checker keeps.
namespace ServiceUpdate_test {

namespace {

using namespace ParloWindowRig;
using TestSupport::Nginx;
using TestSupport::RecordingUpdateChecker;
using TestSupport::ScopedUpdateChecker;

constexpr int DOWNLOAD_MS = 30000;
// The event loop a quitting pane ends; a pane that never quits ends it so.
constexpr int QUIT_GUARD_MS = 60000;
constexpr int GUARD_EXIT_CODE = 2;

std::string Str(const QString& text)
{
    return text.toStdString();
}

// A tag, then every byte value over and over (a NUL among the first), so a
// text conversion or a cut anywhere shows.
std::string UpdateBytes(const std::string& tag, std::size_t size)
{
    std::string bytes = tag;
    for (std::size_t i = 0; bytes.size() < size; ++i)
        bytes.push_back(static_cast<char>((i * 131) & 0xff));
    bytes.resize(size);
    return bytes;
}

const std::string NEW_UPDATER = UpdateBytes("new updater", 300 * 1024 + 7);
const std::string NEW_SIGNATURE = UpdateBytes("new signature", 256);
const std::string OLD_UPDATER = UpdateBytes("old updater", 40 * 1024 + 3);
const std::string OLD_SIGNATURE = UpdateBytes("old signature", 256);
const std::string SIGNATURE_AT_LIMIT(static_cast<std::size_t>(LoginPane::MAX_SIGNATURE_BYTES), 's');
// Longer than the slow location sends while a test waits for it.
constexpr std::size_t SLOW_FILE_BYTES = 64 * Nginx::SLOW_BYTES_PER_SECOND;

// The service's download site, once per program: nginx over HTTPS with the
// test CA's certificate (127.0.0.1 and localhost among its names), and one
// whose certificate names another host.
struct Site
{
    Site()
        : https(Peers().pki("server.crt"), Peers().pki("server.key")),
          wrongName(Peers().pki("other.crt"), Peers().pki("other.key"))
    {
        for (Nginx* server : {&https, &wrongName}) {
            TestSupport::WriteFile(server->www("updater"), NEW_UPDATER);
            TestSupport::WriteFile(server->www("updater.sig"), NEW_SIGNATURE);
        }
        TestSupport::WriteFile(https.www("lonely"), NEW_UPDATER);
        TestSupport::WriteFile(https.www("at-limit"), NEW_UPDATER);
        TestSupport::WriteFile(https.www("at-limit.sig"), SIGNATURE_AT_LIMIT);
        TestSupport::WriteFile(https.www("over-limit"), NEW_UPDATER);
        TestSupport::WriteFile(https.www("over-limit.sig"), SIGNATURE_AT_LIMIT + "s");
        TestSupport::WriteFile(https.www("big"), UpdateBytes("big", SLOW_FILE_BYTES));
        // For the checker's own check: signed by the test key, and by another.
        TestSupport::WriteFile(https.www("signed"), NEW_UPDATER);
        TestSupport::WriteFile(https.www("signed.sig"), TestSupport::UpdaterKey::Test().sign(NEW_UPDATER));
        TestSupport::WriteFile(https.www("forged"), NEW_UPDATER);
        TestSupport::WriteFile(https.www("forged.sig"), TestSupport::UpdaterKey::Other().sign(NEW_UPDATER));
    }
    bool ready() const { return https.ready && wrongName.ready; }
    std::string log() const { return https.log() + wrongName.log(); }

    Nginx https;
    Nginx wrongName;
};

Site& TheSite()
{
    static Site site;
    return site;
}

// The updater's folder under the test's application folder.
struct UpdriftFolder
{
    static std::string Path() { return TestFolder().app.path() + "/Updrift"; }
    static std::string Updater() { return Path() + "/Updrift"; }
    static std::string Signature() { return Updater() + ".sig"; }
    static std::wstring AppDir() { return QString::fromStdString(TestFolder().app.path()).toStdWString(); }

    // An empty folder, or one with the old updater (0755) and its signature.
    static void Prepare(bool withOld)
    {
        std::filesystem::remove_all(Path());
        std::filesystem::create_directories(Path());
        if (!withOld)
            return;
        TestSupport::WriteFile(Updater(), OLD_UPDATER);
        ::chmod(Updater().c_str(), 0755);
        TestSupport::WriteFile(Signature(), OLD_SIGNATURE);
    }
    // Every entry, name and bytes, by name.
    static std::vector<std::pair<std::string, std::string>> Contents()
    {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& entry : std::filesystem::directory_iterator(Path()))
            entries.emplace_back(entry.path().filename().string(), TestSupport::ReadFile(entry.path().string()));
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    static std::vector<std::pair<std::string, std::string>> Old()
    {
        return {{"Updrift", OLD_UPDATER}, {"Updrift.sig", OLD_SIGNATURE}};
    }
};

// The folder goes when the test ends, as it was not there before.
struct UpdriftFolderGone
{
    UpdriftFolderGone() = default;
    ~UpdriftFolderGone() { std::filesystem::remove_all(UpdriftFolder::Path()); }
    UpdriftFolderGone(const UpdriftFolderGone&) = delete;
    UpdriftFolderGone& operator=(const UpdriftFolderGone&) = delete;
};

mode_t ModeOf(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// What was in place when the checker was asked.
struct Placed
{
    std::string updater;
    std::string signature;
    mode_t mode = 0;
};

// The checker's double over the test's application folder, registered
// while it lives, announcing `address`.
struct Checker
{
    explicit Checker(const std::string& address, bool accept) : checker(UpdriftFolder::AppDir()), registered(&checker)
    {
        checker.SetUpdateInfo(address, "V9.9.9", "0123abcd");
        checker.SetAccept(accept);
        checker.SetOnDownloadFinished([this](bool) {
            placed.updater = TestSupport::ReadFile(UpdriftFolder::Updater());
            placed.signature = TestSupport::ReadFile(UpdriftFolder::Signature());
            placed.mode = ModeOf(UpdriftFolder::Updater());
        });
    }
    int asked() const { return checker.Count("DownloadFinished true"); }

    RecordingUpdateChecker checker;
    ScopedUpdateChecker registered;
    Placed placed;
};

// Boxes logged to a file, not shown, while it lives.
class BoxLog
{
public:
    BoxLog() : m_path(m_dir.file("boxes.log")), m_before(qgetenv("DV_TEST_BOX_LOG"))
    {
        qputenv("DV_TEST_BOX_LOG", QByteArray::fromStdString(m_path));
    }
    ~BoxLog()
    {
        if (m_before.isEmpty())
            qunsetenv("DV_TEST_BOX_LOG");
        else
            qputenv("DV_TEST_BOX_LOG", m_before);
    }
    BoxLog(const BoxLog&) = delete;
    BoxLog& operator=(const BoxLog&) = delete;

    std::vector<std::string> lines() const
    {
        return std::filesystem::exists(m_path) ? TestSupport::ReadLines(m_path) : std::vector<std::string>();
    }

private:
    TestSupport::TempDir m_dir;
    std::string m_path;
    QByteArray m_before;
};

// Every progress dialog shown while it lives: "title | label | modality".
class ShownProgress final : public QObject
{
public:
    ShownProgress() { qApp->installEventFilter(this); }
    ~ShownProgress() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QProgressDialog*>(watched))
                shown.push_back(Str(dialog->windowTitle()) + " | " + Str(dialog->labelText()) + " | " +
                                (dialog->windowModality() == Qt::WindowModal ? "window-modal" : "other"));
        return false;
    }
    std::vector<std::string> shown;
};

const std::vector<std::string> BOTH_PROGRESS_SHOWS = {"Need Update | Downloading /Updrift. | window-modal",
                                                      "Need Update | Downloading /Updrift.sig. | window-modal"};

// Expected lines with "%P" for a port; a line ending in "*" is a prefix.
void ExpectLines(const std::vector<std::string>& got, const std::vector<std::string>& expected, int port)
{
    ASSERT_EQ(got.size(), expected.size()) << (got.empty() ? std::string() : got.front());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::string line = expected[i];
        for (std::size_t at; (at = line.find("%P")) != std::string::npos;)
            line.replace(at, 2, std::to_string(port));
        if (!line.empty() && line.back() == '*') {
            line.pop_back();
            EXPECT_EQ(got[i].substr(0, line.size()), line) << got[i];
            EXPECT_GT(got[i].size(), line.size() + 1) << "no reason given";
        } else {
            EXPECT_EQ(got[i], line);
        }
    }
}

std::string SiteAddress(const Nginx& server, const std::string& path, const char* scheme = "https")
{
    const int port = std::string(scheme) == "https" ? server.httpsPort : server.port;
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/" + path;
}

// Runs the application's event loop, as the program does, until something
// quits it; the guard's code when nothing does.
int RunEventLoop()
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(GUARD_EXIT_CODE); });
    guard.start(QUIT_GUARD_MS);
    return QCoreApplication::exec();
}

} // namespace

// The checker keeps the texts as announced; only an https address with a
// path gives a host. With nothing downloaded nothing is accepted. The
// updater and signature are under the folder given.
TEST(ServiceUpdateChecker, KeepsTheTextsAndAcceptsNothing)
{
    DVUpdateChecker checker(L"/opt/dv");
    EXPECT_EQ(checker.UpdaterPath(), L"/opt/dv/Updrift/Updrift");
    EXPECT_EQ(checker.SignaturePath(), L"/opt/dv/Updrift/Updrift.sig");
    EXPECT_EQ(checker.BuiltinVersion(), ModuleConstants::ProgramVersion);
    const struct
    {
        const char* address;
        const char* host;
    } rows[] = {
        {"https://updates.example.test:8443/dv/Updrift", "updates.example.test:8443"},
        {"http://updates.example.test/Updrift", ""},
        {"https://updates.example.test", ""},
        {"ftp://updates.example.test/Updrift", ""},
        {"updates.example.test/Updrift", ""},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        checker.SetUpdateInfo(row.address, "V2.4.10", "cafe");
        std::string address = "stale";
        std::string host = "stale";
        std::string digest = "stale";
        checker.GetUpdateInfo(address, host, digest);
        EXPECT_EQ(address, row.address);
        EXPECT_EQ(host, row.host);
        EXPECT_EQ(digest, "cafe");
    }
    EXPECT_FALSE(checker.DownloadFinished(true));
    EXPECT_FALSE(checker.DownloadFinished(false));
}

// A forced update during a login (the notice as the roster is asked for)
// and after the login pane handed its stream to the chat window: the login
// ends, or the window's session logs out (bob sees alice go); "Need Update"
// shows over the window for the updater and for its signature; both come
// whole into "/Updrift/Updrift" (0755) and ".sig" before the checker is
// asked; accepted, the old copies are gone, the updater starts once and the
// event loop quits; nothing is cancelled.
TEST(ServiceUpdateForced, TheUpdaterArrivesIsAcceptedAndTheLoopQuits)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    Site& site = TheSite();
    ASSERT_TRUE(site.ready()) << site.log();
    const UpdriftFolderGone gone;
    for (const bool duringLogin : {true, false}) {
        SCOPED_TRACE(duringLogin ? "during the login" : "after the hand-over");
        UpdriftFolder::Prepare(true);
        Checker update(SiteAddress(site.https, "updater"), true);
        Folder& folder = TestFolder();
        RosterPlugin::instance()->TEST_reset();
        EventQueue::instance()->clear();
        ParloMainWindow window;
        window.show();
        auto* pane = static_cast<LoginPane*>(window.loginPane());
        QSignalSpy canceled(pane, &DVLoginPaneIF::Canceled_SGNAL);
        int connected = 0;
        QObject::connect(pane, &DVLoginPaneIF::connected, pane, [&connected] { ++connected; });
        std::unique_ptr<Peer> bob;
        std::size_t mark = 0;
        ShownProgress progress;
        bool fired = false;
        pane->setLoginFields(QStringLiteral("alice"), QString::fromUtf8(ALICE_PASSWORD));
        if (duringLogin) {
            // As the service's handler would: inside the stream's callback.
            pane->TEST_setStatusObserver([&](const QString& text) {
                if (text == QLatin1String("Retrieving roster...") && !fired) {
                    fired = true;
                    // Taken up from the event loop, outside the stream's reading.
                    emit folder.holder.NeedUpdate_SIGNAL();
                    EXPECT_NE(pane->stream(), nullptr);
                }
            });
            ASSERT_TRUE(pane->slotLogin());
        } else {
            bob = std::make_unique<Peer>(QStringLiteral("bob_example"), QString::fromUtf8(BOB_PASSWORD));
            ASSERT_TRUE(bob->ready());
            ASSERT_TRUE(pane->slotLogin());
            ASSERT_TRUE(RunUntil([&] { return window.stream() != nullptr; }, 20000));
            mark = bob->received();
            QTimer::singleShot(0, &window, [&] {
                fired = true;
                emit folder.holder.NeedUpdate_SIGNAL();
            });
        }
        EXPECT_EQ(RunEventLoop(), 0) << "the event loop did not quit";
        pane->TEST_setStatusObserver(nullptr);
        EXPECT_TRUE(fired);

        EXPECT_EQ(update.checker.Calls(), (std::vector<std::string>{"SetUpdateInfo", "GetUpdateInfo",
                                                                     "DownloadFinished true", "RunUpdater"}));
        EXPECT_EQ(update.checker.RunUpdaterCount(), 1);
        EXPECT_TRUE(update.placed.updater == NEW_UPDATER) << update.placed.updater.size();
        EXPECT_TRUE(update.placed.signature == NEW_SIGNATURE);
        EXPECT_EQ(update.placed.mode, 0755u);
        EXPECT_TRUE(UpdriftFolder::Contents() == (std::vector<std::pair<std::string, std::string>>{
                                                     {"Updrift", NEW_UPDATER}, {"Updrift.sig", NEW_SIGNATURE}}));
        EXPECT_EQ(progress.shown, BOTH_PROGRESS_SHOWS);
        EXPECT_EQ(canceled.count(), 0);
        EXPECT_EQ(pane->stream(), nullptr);
        EXPECT_EQ(pane->form().stackedWidget->currentIndex(), 0);
        if (duringLogin) {
            EXPECT_EQ(connected, 0);
        } else {
            EXPECT_FALSE(bob->waitFor([](const XmlStanza& s) {
                                 return IsPresenceFrom(s, QStringLiteral("alice_example@example.test"),
                                                       QStringLiteral("unavailable"));
                             },
                             mark)
                             .isNull());
            EXPECT_TRUE(RunUntil([&] { return window.stream() == nullptr; }));
            EXPECT_FALSE(window.jid().isValid());
        }
        window.hide();
    }
}

namespace {

struct OutcomeRow
{
    const char* label;
    enum Server { Https, WrongName, Nothing, Plain } server;
    const char* path;
    bool accept;  // the checker's answer, when asked
    // Boxes answered with this button and their texts read; NoButton: logged.
    QMessageBox::StandardButton answer;
    bool cancel;  // Cancel in the progress dialog once the download runs
    bool oldFiles;
    std::vector<std::string> boxes;  // as ExpectLines takes them
    int asked;
    const std::string* placedSignature;  // when asked
};

} // namespace

namespace {

// A required update that fails: its box (logged, or answered and closed)
// says why, then that the update is required; 退出, the logged answer, goes
// on to Canceled_SGNAL.
const std::string REQUIRED = "This update is required: download it again, or quit the program.";
const std::string FAILED = "Update failed\t";
std::string Logged(const std::string& reason)
{
    return FAILED + reason + " " + REQUIRED;
}
std::string Shown(const std::string& reason)
{
    return reason + "\n" + REQUIRED;
}

} // namespace

// Every end but the updater's start: the old updater and signature (or
// none) byte-identical, no partial or temporary file, the box of a failed
// required update, Canceled_SGNAL once, the updater not started. Refused by
// the checker (with the new files in place when it was asked), a signature at its limit and one byte over it,
// nothing at the address, no signature beside the updater, a certificate
// for another name, nothing listening, an http address, a redirect to
// another host, a same-host redirect declined, logged (a No), and followed
// twice on Yes, and Cancel in the dialog.
TEST(ServiceUpdateOutcomes, EveryEndButTheStartLeavesTheOldUpdater)
{
    Site& site = TheSite();
    ASSERT_TRUE(site.ready()) << site.log();
    const QMessageBox::StandardButton logged = QMessageBox::NoButton;
    const std::string refused = Logged("The downloaded updater failed its check.");
    const std::string notFollowed = "Download failed: redirect to https://127.0.0.1:%P/updater not followed.";
    const OutcomeRow rows[] = {
        {"refused by the checker", OutcomeRow::Https, "updater", false, logged, false, true, {refused}, 1,
         &NEW_SIGNATURE},
        {"refused, no old updater", OutcomeRow::Https, "updater", false, logged, false, false, {refused}, 1,
         &NEW_SIGNATURE},
        {"a signature at its limit, refused", OutcomeRow::Https, "at-limit", false, logged, false, true, {refused}, 1,
         &SIGNATURE_AT_LIMIT},
        {"a signature one byte over its limit", OutcomeRow::Https, "over-limit", true, logged, false, true,
         {Logged("Download failed: more than 65536 bytes.")}, 0, nullptr},
        {"nothing at the address", OutcomeRow::Https, "missing", true, logged, false, true,
         {FAILED + "Download failed: *"}, 0, nullptr},
        {"no signature beside the updater", OutcomeRow::Https, "lonely", true, logged, false, true,
         {FAILED + "Download failed: *"}, 0, nullptr},
        {"a certificate for another name", OutcomeRow::WrongName, "updater", true, logged, false, true,
         {FAILED + "Download failed: *"}, 0, nullptr},
        {"nothing listening", OutcomeRow::Nothing, "updater", true, logged, false, true,
         {FAILED + "Download failed: *"}, 0, nullptr},
        {"an http address", OutcomeRow::Plain, "updater", true, logged, false, true,
         {Logged("Download failed: not an https address: http://127.0.0.1:%P/updater.")}, 0, nullptr},
        {"a redirect to another host", OutcomeRow::Https, "other-host/updater", true, logged, false, true,
         {Logged("Download failed: redirect to another host refused: https://localhost:%P/updater.")}, 0, nullptr},
        {"a same-host redirect declined", OutcomeRow::Https, "same-host/updater", true, QMessageBox::No, false, true,
         {"Redirect to https://127.0.0.1:%P/updater ?", Shown(notFollowed)}, 0, nullptr},
        {"a same-host redirect with the boxes logged", OutcomeRow::Https, "same-host/updater", true, logged, false,
         true, {"HTTP\tRedirect to https://127.0.0.1:%P/updater ?", Logged(notFollowed)}, 0, nullptr},
        {"a same-host redirect followed on Yes, refused", OutcomeRow::Https, "same-host/updater", false,
         QMessageBox::Yes, false, true,
         {"Redirect to https://127.0.0.1:%P/updater ?", "Redirect to https://127.0.0.1:%P/updater.sig ?",
          Shown("The downloaded updater failed its check.")},
         1,
         &NEW_SIGNATURE},
        {"cancelled in the dialog", OutcomeRow::Https, "slow/big", true, logged, true, true,
         {Logged("The download was cancelled.")}, 0, nullptr},
    };
    TestSupport::TempDir config;
    const UpdriftFolderGone gone;
    for (const OutcomeRow& row : rows) {
        SCOPED_TRACE(row.label);
        UpdriftFolder::Prepare(row.oldFiles);
        std::string address;
        int port = site.https.httpsPort;
        switch (row.server) {
        case OutcomeRow::Https:
            address = SiteAddress(site.https, row.path);
            break;
        case OutcomeRow::WrongName:
            address = SiteAddress(site.wrongName, row.path);
            break;
        case OutcomeRow::Nothing:
            address = "https://127.0.0.1:" + std::to_string(TestSupport::FreeLoopbackPort()) + "/" + row.path;
            break;
        case OutcomeRow::Plain:
            address = SiteAddress(site.https, row.path, "http");
            port = site.https.port;
            break;
        }
        Checker update(address, row.accept);
        std::unique_ptr<BoxLog> boxLog;
        std::unique_ptr<BoxAnswers> boxes;
        if (row.answer == logged)
            boxLog = std::make_unique<BoxLog>();
        else
            boxes = std::make_unique<BoxAnswers>(row.answer);
        LoginPane pane(QDir(QString::fromStdString(config.path())), QDir(TestFolder().messager()));
        QSignalSpy canceled(&pane, &DVLoginPaneIF::Canceled_SGNAL);
        emit TestFolder().holder.NeedUpdate_SIGNAL();
        QCoreApplication::sendPostedEvents();
        if (row.cancel) {
            auto* dialog = pane.findChild<QProgressDialog*>();
            ASSERT_NE(dialog, nullptr);
            // Under way: the length known, some bytes in.
            ASSERT_TRUE(RunUntil([&] { return dialog->isVisible() && dialog->value() > 0; }, DOWNLOAD_MS));
            EXPECT_EQ(dialog->maximum(), static_cast<int>(SLOW_FILE_BYTES));
            WidgetTestSupport::ShootWindow(*dialog, "ServiceUpdate_progress");
            auto* cancelButton = dialog->findChild<QPushButton*>();
            ASSERT_NE(cancelButton, nullptr);
            EXPECT_EQ(Str(cancelButton->text()), "Cancel");
            cancelButton->click();
            EXPECT_FALSE(dialog->isVisible());
        }
        ASSERT_TRUE(RunUntil([&] { return canceled.count() > 0; }, DOWNLOAD_MS));
        EXPECT_EQ(canceled.count(), 1);
        std::vector<std::string> shownBoxes;
        if (boxLog) {
            shownBoxes = boxLog->lines();
        } else {
            for (const QString& text : boxes->texts())
                shownBoxes.push_back(Str(text));
        }
        ExpectLines(shownBoxes, row.boxes, port);
        EXPECT_EQ(update.asked(), row.asked);
        if (row.asked > 0) {
            EXPECT_TRUE(update.placed.updater == NEW_UPDATER) << update.placed.updater.size();
            EXPECT_TRUE(update.placed.signature == *row.placedSignature) << update.placed.signature.size();
            EXPECT_EQ(update.placed.mode, 0755u);
        }
        EXPECT_EQ(update.checker.RunUpdaterCount(), 0);
        const auto expected = row.oldFiles ? UpdriftFolder::Old() : std::vector<std::pair<std::string, std::string>>();
        const auto contents = UpdriftFolder::Contents();
        EXPECT_TRUE(contents == expected) << contents.size() << " entries, the first "
                                          << (contents.empty() ? std::string() : contents.front().first);
        if (row.asked > 0 || row.oldFiles) {
            EXPECT_EQ(ModeOf(UpdriftFolder::Updater()), row.oldFiles ? 0755u : 0u);
        }
        auto* dialog = pane.findChild<QProgressDialog*>();
        EXPECT_TRUE(dialog == nullptr || !dialog->isVisible());
    }
}

// The box of a failed required update as a user meets it, in Chinese: why,
// that the update is required, 重试 and 退出. 重试 downloads again (here
// from the address the service gives now, which works): the updater
// arrives and starts; nothing is cancelled.
TEST(ServiceUpdateRequired, RetryDownloadsAgain)
{
    Site& site = TheSite();
    ASSERT_TRUE(site.ready()) << site.log();
    const UpdriftFolderGone gone;
    UpdriftFolder::Prepare(true);
    Checker update(SiteAddress(site.https, "missing"), true);
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral(DV_TRANSLATION_QM)));
    QCoreApplication::installTranslator(&chinese);
    TestSupport::TempDir config;
    LoginPane pane(QDir(QString::fromStdString(config.path())), QDir(TestFolder().messager()));
    pane.show();
    QSignalSpy canceled(&pane, &DVLoginPaneIF::Canceled_SGNAL);
    QString title;
    QString text;
    QStringList buttons;
    // The progress dialog is modal too: the box is looked for by its class.
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || !box->isVisible() || answered)
                continue;
            answered = true;
            title = box->windowTitle();
            text = box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            WidgetTestSupport::ShootWindow(*box, "ServiceUpdate_required_box");
            update.checker.SetUpdateInfo(SiteAddress(site.https, "updater"), "V9.9.9", "0123abcd");
            box->button(QMessageBox::Retry)->click();
        }
    });
    poll.start(20);
    emit TestFolder().holder.NeedUpdate_SIGNAL();
    EXPECT_EQ(RunEventLoop(), 0) << "the event loop did not quit";
    QCoreApplication::removeTranslator(&chinese);
    EXPECT_TRUE(answered);
    EXPECT_EQ(Str(title), "更新失败");
    EXPECT_EQ(Str(text.section(QLatin1Char('\n'), 0, 0).left(5)), "下载失败：") << Str(text);
    EXPECT_EQ(Str(text.section(QLatin1Char('\n'), 1)), "此更新必须安装：请重新下载，或退出程序。");
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("退出(&Q)"), QStringLiteral("重试(&R)")})) << Str(buttons.join(QLatin1Char('|')));
    EXPECT_EQ(update.asked(), 1);
    EXPECT_EQ(update.checker.RunUpdaterCount(), 1);
    EXPECT_EQ(canceled.count(), 0);
}

// An updater folder that cannot be written (a file in its place): the box
// names the file and the reason; nothing was downloaded, so nothing is
// cancelled and no progress shows; the file in the folder's place stays.
TEST(ServiceUpdateTarget, AnUnwritableFolderIsSaidAndNothingIsCancelled)
{
    Site& site = TheSite();
    ASSERT_TRUE(site.ready()) << site.log();
    const UpdriftFolderGone gone;
    std::filesystem::remove_all(UpdriftFolder::Path());
    TestSupport::WriteFile(UpdriftFolder::Path(), OLD_UPDATER);
    Checker update(SiteAddress(site.https, "updater"), true);
    BoxLog boxLog;
    TestSupport::TempDir config;
    LoginPane pane(QDir(QString::fromStdString(config.path())), QDir(TestFolder().messager()));
    QSignalSpy canceled(&pane, &DVLoginPaneIF::Canceled_SGNAL);
    emit TestFolder().holder.NeedUpdate_SIGNAL();
    QCoreApplication::sendPostedEvents();
    ExpectLines(boxLog.lines(), {FAILED + "Unable to save the file /Updrift: *"}, 0);
    const std::vector<std::string> lines = boxLog.lines();
    EXPECT_TRUE(!lines.empty() && lines.front().back() == '.') << (lines.empty() ? std::string() : lines.front());
    QApplication::processEvents();
    EXPECT_EQ(canceled.count(), 0);
    EXPECT_EQ(pane.findChild<QProgressDialog*>(), nullptr);
    EXPECT_EQ(update.asked(), 0);
    EXPECT_TRUE(TestSupport::ReadFile(UpdriftFolder::Path()) == OLD_UPDATER);
}

// The checker's own judgement of what the pane placed, against a key made
// for the test: signed by it with the announced digest, the updater and its
// signature stay, the version file is written, the updater is started and
// the loop quits; signed by another key, the old updater comes back, no
// version file, Canceled_SGNAL once.
TEST(ServiceUpdateVerified, TheCheckerTakesOnlyTheSignedUpdaterThePanePlaced)
{
    Site& site = TheSite();
    ASSERT_TRUE(site.ready()) << site.log();
    const TestSupport::UpdaterKey& key = TestSupport::UpdaterKey::Test();
    const struct Row
    {
        const char* label;
        const char* path;
        bool accepted;
    } rows[] = {
        {"signed by the key", "signed", true},
        {"signed by another key", "forged", false},
    };
    TestSupport::TempDir config;
    const UpdriftFolderGone gone;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        UpdriftFolder::Prepare(true);
        RecordingUpdateChecker checker(UpdriftFolder::AppDir(), key.publicPem());
        const ScopedUpdateChecker registered(&checker);
        checker.SetUpdateInfo(SiteAddress(site.https, row.path), "V2.5.0", TestSupport::UpdaterKey::Md5(NEW_UPDATER));
        const BoxLog boxLog;
        LoginPane pane(QDir(QString::fromStdString(config.path())), QDir(TestFolder().messager()));
        QSignalSpy canceled(&pane, &DVLoginPaneIF::Canceled_SGNAL);
        emit TestFolder().holder.NeedUpdate_SIGNAL();
        if (row.accepted) {
            EXPECT_EQ(RunEventLoop(), 0) << "the event loop did not quit";
            EXPECT_EQ(checker.RunUpdaterCount(), 1);
            EXPECT_TRUE(UpdriftFolder::Contents() == (std::vector<std::pair<std::string, std::string>>{
                                                         {"Updrift", NEW_UPDATER},
                                                         {"Updrift.sig", key.sign(NEW_UPDATER)},
                                                         {"Updrift.txt", "V2.5.0"}}));
            EXPECT_TRUE(checker.HasNewerUpdater());
        } else {
            ASSERT_TRUE(RunUntil([&] { return canceled.count() > 0; }, DOWNLOAD_MS));
            EXPECT_EQ(canceled.count(), 1);
            EXPECT_EQ(checker.RunUpdaterCount(), 0);
            EXPECT_TRUE(UpdriftFolder::Contents() == UpdriftFolder::Old());
        }
        EXPECT_EQ(checker.Count("DownloadFinished true"), 1);
    }
}

} // namespace ServiceUpdate_test
