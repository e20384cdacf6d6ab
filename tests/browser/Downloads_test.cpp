// Downloads: the sizes and times shown, an item's states and progress on an
// injected clock, downloads from the program's nginx (whole, redirected,
// named by the server, numbered, failed, cut off, stopped and tried again,
// asked for), the external program, and the download window's list: kept
// across runs, remove policies, private browsing, Clean up, quitting, Open
// and dragging a finished file out.

#include <QDialog>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <QCryptographicHash>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QWebSettings>

#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "CannedServer.h"
#include "DownloadItem.h"
#include "DownloadManager.h"
#include "SanitizerBuild.h"
#include "SqueezeLabel.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

namespace Downloads_test {

using BrowserTestSupport::TestNginx;
using BrowserTestSupport::TestNginxAddress;
using WidgetTestSupport::WaitUntil;

QString sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(no file %1)").arg(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// A file of that many bytes in nginx's www(), not all alike; its digest.
QString servedFile(const std::string& name, qint64 bytes)
{
    const QString path = QString::fromStdString(TestNginx().www(name));
    if (QFile::exists(path))
        return sha256Of(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1 << 16, '\0');
    for (qint64 written = 0, n = 0; written < bytes; ++n) {
        for (int i = 0; i < block.size(); i += 8)
            block[i] = static_cast<char>(n + i / 8);
        const qint64 chunk = std::min<qint64>(block.size(), bytes - written);
        file.write(block.constData(), chunk);
        written += chunk;
    }
    file.close();
    return sha256Of(path);
}

// Whether the object is gone, once the deletions it waits for have run
// (a deleteLater outside a running loop waits for an explicit call).
template <typename T>
bool gone(const QPointer<T>& object)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return object.isNull();
}

// A download whose body stops after its first bytes, kept open.
const TestSupport::CannedServer::Reply STALLED_BODY{
    "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 100000\r\n\r\npart", true};

QUrl nginxUrl(const std::string& path) { return QUrl(QString::fromStdString(TestNginxAddress(path))); }

// Types the path into the dialog's name field (selectFile leaves a field
// that has the focus alone) and accepts it, as Return would.
void acceptSaveDialog(QFileDialog* dialog, const QString& path)
{
    // The dialog's own overwrite question is not what is tested.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->selectFile(path);
    if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        field->setText(path);
    static_cast<QDialog*>(dialog)->accept();
}

// Answers the next save dialog with the path, or cancels it (empty path);
// the name it offered is kept.
struct SaveAnswer
{
    explicit SaveAnswer(const QString& path)
        : answer([this, path](QWidget* modal) {
              auto* dialog = qobject_cast<QFileDialog*>(modal);
              if (dialog == nullptr)
                  return;
              const QStringList offered = dialog->selectedFiles();
              offeredName = offered.isEmpty() ? QString() : offered.first();
              title = dialog->windowTitle();
              if (path.isEmpty()) {
                  dialog->reject();
              } else {
                  acceptSaveDialog(dialog, path);
              }
          })
    {
    }
    QString offeredName;
    QString title;
    WidgetTestSupport::ModalAnswer answer;
};

class DownloadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestNginx().ready) << TestNginx().log();
        clearSettings();
        QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, false);
        manager = std::make_unique<DownloadManager>();
        manager->setDownloadDirectory(folder.path());
        // Wide enough that no info text is elided when painted.
        manager->resize(1000, 400);
    }
    void TearDown() override
    {
        // A test that failed between killing nginx and starting it again.
        if (!TestNginx().ready)
            TestNginx().restart();
        manager.reset();
        clearSettings();
        QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, false);
    }
    static void clearSettings()
    {
        QSettings settings;
        settings.remove(QStringLiteral("downloadmanager"));
    }
    static void set(const QString& key, const QVariant& value)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("downloadmanager/") + key, value);
    }
    QString inFolder(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }
    QStringList folderFiles() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }

    DownloadItem* start(const QUrl& url, bool requestFileName = false)
    {
        const int before = manager->downloads().size();
        manager->download(url, requestFileName);
        if (manager->downloads().size() != before + 1)
            return nullptr;
        return manager->downloads().last();
    }
    static bool ended(DownloadItem* item)
    {
        return item->downloadedSuccessfully() || !item->tryAgainButton->isHidden();
    }
    static bool waitEnded(DownloadItem* item, int timeoutMs = 20000)
    {
        return WaitUntil([item] { return ended(item); }, timeoutMs);
    }

    QTemporaryDir folder;
    std::unique_ptr<DownloadManager> manager;
};

TEST(DownloadTexts, SizesAndTimes)
{
    const struct
    {
        qint64 size;
        const char* text;
    } sizes[] = {{0, "0.0 bytes"},        {500, "500.0 bytes"},        {1023, "1023.0 bytes"},
                 {1024, "1.0 kB"},        {1536, "1.5 kB"},            {1048575, "1024.0 kB"},
                 {1048576, "1.0 MB"},     {1073741823, "1024.0 MB"},   {1073741824, "1.0 GB"},
                 {-1, "-1.0 bytes"},      {5368709120LL, "5.0 GB"}};
    for (const auto& row : sizes)
        EXPECT_EQ(DownloadManager::dataString(row.size).toStdString(), row.text) << row.size;
    const struct
    {
        double seconds;
        const char* text;
    } times[] = {{60, "60 seconds remaining"},   {61, "1 minutes remaining"},  {119.9, "1 minutes remaining"},
                 {0.4, "0 seconds remaining"},   {1, "1 seconds remaining"},   {3600, "60 minutes remaining"},
                 {1e300, "2147483647 minutes remaining"}};
    for (const auto& row : times)
        EXPECT_EQ(DownloadManager::timeString(row.seconds).toStdString(), row.text) << row.seconds;
    // Figures no transfer gives (a division by a zero speed) still read as numbers.
    EXPECT_FALSE(DownloadManager::timeString(std::numeric_limits<double>::infinity()).isEmpty());
    EXPECT_EQ(DownloadManager::wholeNumber(std::nan("")), 0);
}

// An item on a reply whose body stalls: its progress on an injected clock,
// reports 150 ms apart shown once, the texts with and without a total.
TEST_F(DownloadsTest, ProgressIsShownAtMostEvery200Ms)
{
    const struct
    {
        const char* name;
        const char* head;
        const char* firstText;  // after 250 of the bytes in 1 s
    } rows[] = {
        {"with a length", "Content-Length: 1000\r\n",
         "250.0 bytes of 1000.0 bytes (250.0 bytes/sec) - 3 seconds remaining"},
        {"without a length", "", "250.0 bytes of ? (250.0 bytes/sec) - "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestSupport::CannedServer server(std::vector<TestSupport::CannedServer::Reply>{
            {std::string("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n") + row.head + "\r\nxx", true}});
        DownloadItem* item = start(QUrl(QStringLiteral("http://127.0.0.1:%1/slow.bin").arg(server.port)));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return !item->reply()->rawHeaderList().isEmpty(); }));
        qint64 now = 1000;
        item->setClock([&now] { return now; });
        const bool withLength = std::string(row.head).size() > 0;
        now += 1000;
        QMetaObject::invokeMethod(item, "downloadProgress", Q_ARG(qint64, 250), Q_ARG(qint64, withLength ? 1000 : -1));
        EXPECT_EQ(item->bytesReceived(), 250);
        EXPECT_EQ(item->progressBar->value(), withLength ? 25 : 0);
        EXPECT_EQ(item->progressBar->maximum(), withLength ? 100 : 0);
        EXPECT_EQ(item->downloadInfoLabel->text().toStdString(), row.firstText);
        now += 150;
        QMetaObject::invokeMethod(item, "downloadProgress", Q_ARG(qint64, 900), Q_ARG(qint64, withLength ? 1000 : -1));
        EXPECT_EQ(item->bytesReceived(), 250) << "a report 150 ms after the last one shown is dropped";
        EXPECT_EQ(item->progressBar->value(), withLength ? 25 : 0);
        now += 50;
        QMetaObject::invokeMethod(item, "downloadProgress", Q_ARG(qint64, 1000), Q_ARG(qint64, withLength ? 1000 : -1));
        EXPECT_EQ(item->bytesReceived(), 1000);
        if (withLength) {
            EXPECT_DOUBLE_EQ(item->remainingTime(), 1) << "nothing left shows as 1 second";
            EXPECT_TRUE(item->downloadInfoLabel->text().endsWith(QStringLiteral("- 1 seconds remaining")));
        }
        QMetaObject::invokeMethod(item, "stop");
    }

    // On a clock that stands still only the first report is shown; the
    // finished item still shows the file's size, not the count it showed.
    servedFile("paced/two.bin", 2 * 1024 * 1024);
    DownloadItem* item = start(nginxUrl("paced/two.bin"));
    ASSERT_NE(item, nullptr);
    item->setClock([] { return qint64(5000); });
    ASSERT_TRUE(waitEnded(item));
    EXPECT_TRUE(item->downloadedSuccessfully());
    EXPECT_EQ(item->bytesReceived(), 2 * 1024 * 1024);
    EXPECT_EQ(item->downloadInfoLabel->text(), QStringLiteral("2.0 MB"));
}

// The visible states: running, finished, stopped, failed, cancelled in the
// save dialog, restored without a reply; which of them the window counts
// as running and which Clean up removes.
TEST_F(DownloadsTest, ItemStates)
{
    servedFile("download/small.bin", 3000);
    // One listener a stalled download: each serves one connection.
    TestSupport::CannedServer stallingA(std::vector<TestSupport::CannedServer::Reply>{STALLED_BODY});
    TestSupport::CannedServer stallingB(std::vector<TestSupport::CannedServer::Reply>{STALLED_BODY});

    DownloadItem* running = start(QUrl(QStringLiteral("http://127.0.0.1:%1/stalled.bin").arg(stallingA.port)));
    DownloadItem* finished = start(nginxUrl("download/small.bin"));
    DownloadItem* stopped = start(QUrl(QStringLiteral("http://127.0.0.1:%1/stalled.bin").arg(stallingB.port)));
    DownloadItem* failed = start(nginxUrl("download/none.bin"));
    // Its connection closes before any of the body.
    TestSupport::CannedServer closing("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                      "Content-Length: 100\r\n\r\n");
    DownloadItem* failedEarly = start(QUrl(QStringLiteral("http://127.0.0.1:%1/early.bin").arg(closing.port)));
    DownloadItem* cancelled = nullptr;
    {
        SaveAnswer cancel{QString()};
        cancelled = start(nginxUrl("download/small.bin"), true);
        EXPECT_TRUE(cancel.answer.Answered());
    }
    ASSERT_TRUE(running && finished && stopped && failed && failedEarly && cancelled);
    ASSERT_TRUE(waitEnded(finished));
    ASSERT_TRUE(waitEnded(failed));
    ASSERT_TRUE(waitEnded(failedEarly));
    ASSERT_TRUE(WaitUntil([&] { return running->bytesTotal() > 0 && stopped->bytesTotal() > 0; }));
    stopped->stopButton->click();

    const struct
    {
        const char* name;
        DownloadItem* item;
        bool progress, stop, stopEnabled, tryAgain, open, active, successful;
    } rows[] = {
        {"running", running, true, true, true, false, false, true, false},
        {"finished", finished, false, false, false, false, true, false, true},
        {"stopped after saving some bytes", stopped, false, false, false, true, false, false, false},
        {"404 after its body", failed, false, false, false, true, false, false, false},
        {"failed before saving anything: still active", failedEarly, true, true, true, true, false, true, false},
        {"save dialog cancelled", cancelled, false, false, false, true, false, false, false},
    };
    int active = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        active += row.active ? 1 : 0;
        EXPECT_EQ(!row.item->progressBar->isHidden(), row.progress);
        EXPECT_EQ(!row.item->stopButton->isHidden(), row.stop);
        EXPECT_EQ(row.item->stopButton->isEnabled(), row.stopEnabled);
        EXPECT_EQ(!row.item->tryAgainButton->isHidden(), row.tryAgain);
        EXPECT_EQ(row.item->tryAgainButton->isEnabled(), row.tryAgain);
        EXPECT_EQ(row.item->openButton->isEnabled(), row.open);
        EXPECT_EQ(row.item->downloadedSuccessfully(), row.successful);
    }
    EXPECT_TRUE(cancelled->canceledFileSelect());
    EXPECT_EQ(cancelled->fileNameLabel->text(), QStringLiteral("Download canceled: small.bin"));
    EXPECT_TRUE(failed->downloadInfoLabel->text().startsWith(QStringLiteral("Network Error: ")))
        << failed->downloadInfoLabel->text().toStdString();
    EXPECT_EQ(manager->activeDownloads(), active);
    EXPECT_EQ(manager->windowTitle(), QStringLiteral("Downloading 2"));
    failedEarly->stopButton->click();
    EXPECT_EQ(manager->activeDownloads(), 1);
    EXPECT_EQ(manager->windowTitle(), QStringLiteral("Downloading 1"));
    EXPECT_EQ(sha256Of(inFolder(QStringLiteral("small.bin"))), servedFile("download/small.bin", 3000));
    EXPECT_FALSE(QFile::exists(inFolder(QStringLiteral("none.bin")))) << "a 404's page is no download";
    EXPECT_FALSE(QFile::exists(inFolder(QStringLiteral("stalled.bin"))));
    // Two at a time under one name: the second is numbered, though the
    // first's body is not under its name yet.
    EXPECT_EQ(running->output.fileName(), inFolder(QStringLiteral("stalled.bin")));
    EXPECT_EQ(stopped->output.fileName(), inFolder(QStringLiteral("stalled-1.bin")));

    // Tool tips: the info text of rows not finished.
    const QModelIndex failedRow = manager->model()->index(3, 0);
    EXPECT_EQ(failedRow.data(Qt::ToolTipRole).toString(), failed->downloadInfoLabel->text());
    EXPECT_FALSE(manager->model()->index(1, 0).data(Qt::ToolTipRole).isValid());

    // Try Again is nothing while its button is off.
    const QNetworkReply* before = finished->reply();
    QMetaObject::invokeMethod(finished, "tryAgain");
    EXPECT_EQ(finished->reply(), before);

    // Clean up: one running and five ended, the running one stays.
    ASSERT_TRUE(manager->cleanupButton->isEnabled());
    manager->cleanupButton->click();
    ASSERT_EQ(manager->downloads().size(), 1);
    EXPECT_EQ(manager->downloads().first(), running);
    EXPECT_EQ(manager->itemCount->text(), QStringLiteral("1 Download(s)"));
    EXPECT_FALSE(manager->cleanupButton->isEnabled());
    running->stopButton->click();
}

TEST_F(DownloadsTest, WholeFilesRedirectsAndNames)
{
    const QString tenMiB = servedFile("download/ten.bin", 10 * 1024 * 1024);
    const QString payload = servedFile("download/payload.bin", 5000);
    servedFile("files/archive.tar.gz", 700);
    servedFile("index.bin", 10);

    DownloadItem* whole = start(nginxUrl("download/ten.bin"));
    ASSERT_NE(whole, nullptr);
    ASSERT_TRUE(waitEnded(whole));
    EXPECT_TRUE(whole->downloadedSuccessfully()) << whole->downloadInfoLabel->text().toStdString();
    EXPECT_EQ(sha256Of(inFolder(QStringLiteral("ten.bin"))), tenMiB);
    // The size, or the count of the last report shown when later ones came too soon.
    EXPECT_TRUE(whole->downloadInfoLabel->text() == QStringLiteral("10.0 MB") ||
                whole->downloadInfoLabel->text().endsWith(QStringLiteral(" of 10.0 MB - Download Complete")))
        << whole->downloadInfoLabel->text().toStdString();

    DownloadItem* redirected = start(nginxUrl("same-host/download/payload.bin"));
    ASSERT_TRUE(waitEnded(redirected));
    EXPECT_EQ(redirected->url, nginxUrl("download/payload.bin"));
    EXPECT_EQ(sha256Of(inFolder(QStringLiteral("payload.bin"))), payload);

    const struct
    {
        const char* path;
        QString name;
    } named[] = {
        {"named/quoted", QStringLiteral("report.pdf")},
        {"named/chinese", QStringLiteral("行情.zip")},
        {"named/sized", QStringLiteral("a.pdf")},
        {"named/climbing", QStringLiteral("x.exe")},
        {"files/archive.tar.gz", QStringLiteral("archive.tar.gz")},
        {"files/archive.tar.gz", QStringLiteral("archive.tar-1.gz")},
        {"files/archive.tar.gz", QStringLiteral("archive.tar-2.gz")},
    };
    for (const auto& row : named) {
        SCOPED_TRACE(row.path);
        DownloadItem* item = start(nginxUrl(row.path));
        ASSERT_TRUE(waitEnded(item));
        EXPECT_TRUE(item->downloadedSuccessfully()) << item->downloadInfoLabel->text().toStdString();
        EXPECT_EQ(item->output.fileName(), inFolder(row.name));
        EXPECT_EQ(item->fileNameLabel->text(), row.name);
        EXPECT_TRUE(QFile::exists(inFolder(row.name)));
    }
    EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/../x.exe")));

    // The site's root names no file.
    TestSupport::CannedServer root("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                   "Content-Length: 3\r\n\r\nabc");
    DownloadItem* unnamed = start(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(root.port)));
    ASSERT_TRUE(waitEnded(unnamed));
    EXPECT_EQ(unnamed->output.fileName(), inFolder(QStringLiteral("unnamed_download")));

    // A loop ends at the limit as an error of the item; nothing saved.
    const int before = static_cast<int>(TestNginx().accessLines().size());
    DownloadItem* loop = start(nginxUrl("download-loop"));
    ASSERT_TRUE(waitEnded(loop));
    EXPECT_FALSE(loop->downloadedSuccessfully());
    EXPECT_EQ(loop->downloadInfoLabel->text(), QStringLiteral("Network Error: Too many redirects (more than 10)"));
    EXPECT_FALSE(loop->stopButton->isEnabled());
    EXPECT_FALSE(QFile::exists(inFolder(QStringLiteral("download-loop"))));
    const auto loops = [before] {
        int count = 0;
        const std::vector<std::string> lines = TestNginx().accessLines();
        for (std::size_t i = static_cast<std::size_t>(before); i < lines.size(); ++i)
            count += lines[i].find("GET /download-loop ") != std::string::npos ? 1 : 0;
        return count;
    };
    EXPECT_TRUE(WaitUntil([&] { return loops() >= DownloadItem::MAX_REDIRECTS + 1; }, 3000));
    EXPECT_EQ(loops(), DownloadItem::MAX_REDIRECTS + 1);
}

// A body cut off (nginx killed mid-way) and a stopped one leave no file
// under the name, and an older file of that name untouched; Try Again
// fetches the body whole. Only the finished file is ever under the name.
TEST_F(DownloadsTest, CutOffAndStoppedBodiesLeaveNoFile)
{
    const QString served = servedFile("paced/big.bin", 6 * 1024 * 1024);
    const QString target = inFolder(QStringLiteral("big.bin"));
    {
        QFile older(target);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("the older file");
    }
    set(QStringLiteral("alwaysPromptForFileName"), true);

    DownloadItem* cut = nullptr;
    {
        SaveAnswer save(target);
        cut = start(nginxUrl("paced/big.bin"));
        ASSERT_TRUE(save.answer.Answered());
        EXPECT_EQ(QFileInfo(save.offeredName).fileName(), QStringLiteral("big.bin")) << "asked: no number added";
    }
    ASSERT_NE(cut, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return cut->progressBar->value() >= 10; }));
    TestNginx().kill();
    ASSERT_TRUE(waitEnded(cut));
    EXPECT_TRUE(cut->downloadInfoLabel->text().startsWith(QStringLiteral("Network Error: ")))
        << cut->downloadInfoLabel->text().toStdString();
    QFile older(target);
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), QByteArray("the older file"));
    older.close();
    EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("big.bin")}) << "no unfinished file left beside it";

    ASSERT_TRUE(TestNginx().restart()) << TestNginx().log();
    {
        SaveAnswer again(target);
        cut->tryAgainButton->click();
        EXPECT_TRUE(again.answer.Answered()) << "the name is asked again";
    }
    ASSERT_TRUE(waitEnded(cut));
    EXPECT_TRUE(cut->downloadedSuccessfully()) << cut->downloadInfoLabel->text().toStdString();
    EXPECT_EQ(sha256Of(target), served);

    // Stop, then Try Again: the same, without asking this time.
    set(QStringLiteral("alwaysPromptForFileName"), false);
    QFile::remove(target);
    // Another address, so the shared manager's disk cache, which holds the
    // body fetched whole above, cannot answer at once.
    DownloadItem* stopped = start(nginxUrl("paced/big.bin?stopped"));
    ASSERT_TRUE(WaitUntil([&] { return stopped->progressBar->value() >= 10; }));
    stopped->stopButton->click();
    EXPECT_TRUE(stopped->tryAgainButton->isEnabled());
    EXPECT_TRUE(folderFiles().isEmpty()) << folderFiles().join(QLatin1Char(' ')).toStdString();
    stopped->tryAgainButton->click();
    ASSERT_TRUE(waitEnded(stopped));
    EXPECT_TRUE(stopped->downloadedSuccessfully()) << stopped->downloadInfoLabel->text().toStdString();
    EXPECT_EQ(sha256Of(stopped->output.fileName()), served);
    EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("big.bin")});
}

// A reply handed over with the request to ask asks for the name, and
// Cancel saves nothing and frees the reply; a reply that finishes while the
// dialog is open is saved whole once a name is chosen.
TEST_F(DownloadsTest, HandedOverRepliesAskFirst)
{
    const QString payload = servedFile("download/payload.bin", 5000);
    QNetworkAccessManager* network = BrowserApplication::sharedNetworkAccessManager();
    QPointer<QNetworkReply> reply = network->get(QNetworkRequest(nginxUrl("download/payload.bin")));
    {
        SaveAnswer cancel{QString()};
        manager->handleUnsupportedContent(reply, true);
        EXPECT_TRUE(cancel.answer.Answered());
        EXPECT_EQ(cancel.title, QStringLiteral("Save File"));
        EXPECT_EQ(cancel.offeredName, inFolder(QStringLiteral("payload.bin")));
    }
    EXPECT_TRUE(folderFiles().isEmpty());
    EXPECT_FALSE(manager->isVisible()) << "a cancelled download leaves the window where it was";
    ASSERT_EQ(manager->downloads().size(), 1);
    EXPECT_TRUE(manager->downloads().first()->canceledFileSelect());
    ASSERT_TRUE(reply.isNull() || reply->isFinished());
    manager->cleanup();
    EXPECT_TRUE(WaitUntil([&] { return gone(reply); })) << "the reply goes with its row";

    // The whole body arrives while the dialog is open, or came before the
    // reply was handed over (as a page hands over what it cannot show): the
    // figures of the finished item are the file's all the same.
    const struct
    {
        const char* name;
        bool bodyFirst;
    } lateRows[] = {{"body while the dialog is open", false}, {"body before the hand-over", true}};
    for (const auto& row : lateRows) {
        SCOPED_TRACE(row.name);
        reply = network->get(QNetworkRequest(nginxUrl("download/payload.bin")));
        if (row.bodyFirst) {
            ASSERT_TRUE(WaitUntil([&] { return reply->isFinished(); }));
        }
        const QString chosen = inFolder(QStringLiteral("chosen.bin"));
        {
            WidgetTestSupport::ModalAnswer late([&](QWidget* modal) {
                WaitUntil([&] { return reply->isFinished(); }, 5000);
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                ASSERT_NE(dialog, nullptr);
                acceptSaveDialog(dialog, chosen);
            });
            manager->handleUnsupportedContent(reply, true);
            EXPECT_TRUE(late.Answered());
        }
        DownloadItem* item = manager->downloads().last();
        ASSERT_TRUE(waitEnded(item));
        EXPECT_TRUE(item->downloadedSuccessfully()) << item->downloadInfoLabel->text().toStdString();
        EXPECT_EQ(item->output.fileName(), chosen);
        EXPECT_EQ(sha256Of(chosen), payload);
        EXPECT_EQ(item->bytesReceived(), 5000);
        EXPECT_EQ(item->downloadInfoLabel->text(), QStringLiteral("4.9 kB"));
        EXPECT_TRUE(manager->isVisible());
        EXPECT_EQ(manager->downloadDirectory(), folder.path() + QLatin1Char('/'));
        manager->hide();
        QFile::remove(chosen);
        manager->cleanup();
    }

    // A zero length makes no entry, and its reply is not left running.
    TestSupport::CannedServer empty("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                    "Content-Length: 0\r\n\r\n");
    QPointer<QNetworkReply> nothing =
        network->get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/e").arg(empty.port))));
    ASSERT_TRUE(WaitUntil([&] { return nothing->header(QNetworkRequest::ContentLengthHeader).isValid(); }));
    const int rowsBefore = manager->downloads().size();
    manager->handleUnsupportedContent(nothing);
    EXPECT_EQ(manager->downloads().size(), rowsBefore);
    EXPECT_TRUE(WaitUntil([&] { return gone(nothing); }));
}

// A handed-over reply asks exactly when its caller or the setting says so;
// otherwise it is saved in the download folder. A folder that does not exist
// gives way to the user's download folder (XDG), then to home, for the file
// and for the save dialog alike: nothing lands in the working folder.
TEST_F(DownloadsTest, TheCallersFlagDecidesAndAMissingFolderFallsBack)
{
    servedFile("download/flag.bin", 3000);
    QNetworkAccessManager* network = BrowserApplication::sharedNetworkAccessManager();
    QTemporaryDir xdgDownloads;
    QTemporaryDir home;
    const QString missing = folder.path() + QStringLiteral("/no/such/Desktop");
    // The user's folders as the XDG file names them, put back afterwards.
    const QString dirsFile = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/user-dirs.dirs");
    const std::string dirsBefore = TestSupport::ReadFile(dirsFile.toStdString());
    const QByteArray homeBefore = qgetenv("HOME");
    struct Restore
    {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore{[&] {
        TestSupport::WriteFile(dirsFile.toStdString(), dirsBefore);
        qputenv("HOME", homeBefore);
    }};
    qputenv("HOME", home.path().toLocal8Bit());
    const auto xdgDownloadsAt = [&](const QString& path) {
        TestSupport::WriteFile(dirsFile.toStdString(), dirsBefore + "XDG_DOWNLOAD_DIR=\"" + path.toStdString() + "\"\n");
    };
    struct Row
    {
        const char* name;
        bool flag;
        bool alwaysPrompt;
        bool folderExists;
        bool xdgExists;
        bool asks;
        int expectedFolder;  // 0 the download folder, 1 XDG's, 2 home
    };
    const Row rows[] = {
        {"no ask, folder there", false, false, true, true, false, 0},
        {"the setting asks", false, true, true, true, true, 0},
        {"the caller asks", true, false, true, true, true, 0},
        {"folder missing: XDG's", false, false, false, true, false, 1},
        {"folder missing, asked: the dialog in XDG's", true, false, false, true, true, 1},
        {"both missing: home", false, false, false, false, false, 2},
        {"both missing, asked: the dialog at home", true, false, false, false, true, 2},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set(QStringLiteral("alwaysPromptForFileName"), row.alwaysPrompt);
        manager->setDownloadDirectory(row.folderExists ? folder.path() : missing);
        xdgDownloadsAt(row.xdgExists ? xdgDownloads.path() : missing);
        const QString expectedFolder[] = {folder.path(), xdgDownloads.path(), home.path()};
        const QString where = expectedFolder[row.expectedFolder] + QLatin1Char('/');
        EXPECT_EQ(manager->saveFolder(), where);
        const QString name = QStringLiteral("flag%1.bin").arg(++n);
        QString dialogFolder;
        QPointer<QNetworkReply> reply;
        WidgetTestSupport::ModalAnswer answer([&](QWidget* modal) {
            // The body arrives while the dialog is open (see "late" above).
            WaitUntil([&] { return reply.isNull() || reply->isFinished(); }, 5000);
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialogFolder = dialog->directory().absolutePath();
            acceptSaveDialog(dialog, dialog->directory().absoluteFilePath(name));
        });
        reply = network->get(QNetworkRequest(nginxUrl("download/flag.bin")));
        manager->handleUnsupportedContent(reply, row.flag);
        DownloadItem* item = manager->downloads().last();
        ASSERT_TRUE(waitEnded(item)) << item->downloadInfoLabel->text().toStdString();
        EXPECT_TRUE(item->downloadedSuccessfully()) << item->downloadInfoLabel->text().toStdString();
        EXPECT_EQ(answer.Answered(), row.asks);
        if (row.asks) {
            EXPECT_EQ(dialogFolder + QLatin1Char('/'), where);
        }
        EXPECT_EQ(QFileInfo(item->output.fileName()).absolutePath() + QLatin1Char('/'), where);
        EXPECT_FALSE(QFileInfo::exists(missing));
        QFile::remove(item->output.fileName());
        manager->cleanup();
    }
}

// "externalPath" is split into words, never given to a shell: a quoted
// program path with a blank, then -o, then the encoded address. Addresses
// with a password and command lines of blanks stay with the browser.
TEST_F(DownloadsTest, TheExternalProgram)
{
    QTemporaryDir tools;
    const QString script = tools.path() + QStringLiteral("/with blank/record.sh");
    const QString record = tools.path() + QStringLiteral("/args.txt");
    QDir().mkpath(QFileInfo(script).absolutePath());
    {
        std::ofstream out(script.toStdString());
        out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.toStdString() << ".tmp'\n"
            << "mv '" << record.toStdString() << ".tmp' '" << record.toStdString() << "'\n";
    }
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    set(QStringLiteral("external"), true);
    set(QStringLiteral("externalPath"), QStringLiteral("\"%1\" -o").arg(script));

    const QUrl address(QStringLiteral("http://127.0.0.1:%1/download/a b;$(id).bin").arg(TestNginx().port));
    manager->download(address);
    EXPECT_TRUE(manager->downloads().isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(record); }));
    QFile args(record);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()),
              QStringLiteral("-o\n") + QString::fromUtf8(address.toEncoded()) + QLatin1Char('\n'));

    // A handed-over reply goes to the program too, and is not left running.
    QFile::remove(record);
    QPointer<QNetworkReply> reply =
        BrowserApplication::sharedNetworkAccessManager()->get(QNetworkRequest(nginxUrl("download/payload.bin")));
    manager->handleUnsupportedContent(reply);
    EXPECT_TRUE(manager->downloads().isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(record); }));
    EXPECT_TRUE(WaitUntil([&] { return gone(reply); })) << "the reply lives on";

    QFile::remove(record);
    servedFile("download/payload.bin", 5000);
    QUrl withPassword = nginxUrl("download/payload.bin");
    withPassword.setUserName(QStringLiteral("user"));
    withPassword.setPassword(QStringLiteral("secret"));
    DownloadItem* item = start(withPassword);
    ASSERT_NE(item, nullptr) << "the browser downloads it";
    ASSERT_TRUE(waitEnded(item));
    set(QStringLiteral("externalPath"), QStringLiteral("   "));
    EXPECT_NE(start(nginxUrl("download/payload.bin")), nullptr);
    EXPECT_FALSE(QFile::exists(record)) << "the password went to the program's arguments";
}

// Three saved entries, the second without a location: two rows, and the
// next save numbers them 0 and 1 and removes entry 2.
TEST_F(DownloadsTest, TheListKeptAcrossRuns)
{
    manager.reset();
    clearSettings();
    set(QStringLiteral("download_0_url"), QUrl(QStringLiteral("http://127.0.0.1/a.zip")));
    set(QStringLiteral("download_0_location"), inFolder(QStringLiteral("a.zip")));
    set(QStringLiteral("download_0_done"), true);
    set(QStringLiteral("download_1_url"), QUrl(QStringLiteral("http://127.0.0.1/b.zip")));
    set(QStringLiteral("download_2_url"), QUrl(QStringLiteral("http://127.0.0.1/c.zip")));
    set(QStringLiteral("download_2_location"), inFolder(QStringLiteral("c.zip")));
    set(QStringLiteral("download_2_done"), false);
    set(QStringLiteral("removeDownloadsPolicy"), QStringLiteral("NoSuchPolicy"));
    set(QStringLiteral("size"), QSize(420, 260));
    manager = std::make_unique<DownloadManager>();
    ASSERT_EQ(manager->downloads().size(), 2);
    EXPECT_EQ(manager->removePolicy(), DownloadManager::Never);
    EXPECT_EQ(manager->size(), QSize(420, 260));
    DownloadItem* done = manager->downloads().at(0);
    DownloadItem* undone = manager->downloads().at(1);
    EXPECT_TRUE(done->downloadedSuccessfully());
    EXPECT_EQ(done->fileNameLabel->text(), QStringLiteral("a.zip"));
    EXPECT_FALSE(undone->downloadedSuccessfully());
    EXPECT_TRUE(undone->tryAgainButton->isEnabled());
    EXPECT_EQ(manager->activeDownloads(), 0);
    EXPECT_TRUE(manager->cleanupButton->isEnabled());
    EXPECT_EQ(manager->windowTitle(), QStringLiteral("Downloads"));

    manager.reset();
    QSettings settings;
    settings.beginGroup(QStringLiteral("downloadmanager"));
    EXPECT_EQ(settings.value(QStringLiteral("download_1_url")).toUrl(), QUrl(QStringLiteral("http://127.0.0.1/c.zip")));
    EXPECT_FALSE(settings.value(QStringLiteral("download_1_done")).toBool());
    EXPECT_FALSE(settings.contains(QStringLiteral("download_2_url")));
    EXPECT_FALSE(settings.contains(QStringLiteral("download_2_location")));
    EXPECT_EQ(settings.value(QStringLiteral("removeDownloadsPolicy")).toString(), QStringLiteral("Never"));

    // Under Exit the entries written before go too.
    settings.setValue(QStringLiteral("removeDownloadsPolicy"), QStringLiteral("Exit"));
    settings.sync();
    manager = std::make_unique<DownloadManager>();
    EXPECT_EQ(manager->removePolicy(), DownloadManager::Exit);
    EXPECT_EQ(manager->downloads().size(), 2);
    manager.reset();
    settings.sync();
    EXPECT_FALSE(settings.contains(QStringLiteral("download_0_url")));
    EXPECT_EQ(settings.value(QStringLiteral("removeDownloadsPolicy")).toString(), QStringLiteral("Exit"));
    manager = std::make_unique<DownloadManager>();
    EXPECT_TRUE(manager->downloads().isEmpty());
    manager->setDownloadDirectory(folder.path());

    // An empty folder setting is the default folder, not the working one;
    // a folder ending in "/" gets another.
    manager.reset();
    set(QStringLiteral("downloadDirectory"), QString());
    manager = std::make_unique<DownloadManager>();
    EXPECT_FALSE(manager->downloadDirectory().isEmpty());
    manager.reset();
    set(QStringLiteral("downloadDirectory"), QStringLiteral("/tmp/x/"));
    manager = std::make_unique<DownloadManager>();
    EXPECT_EQ(manager->downloadDirectory(), QStringLiteral("/tmp/x//"));
}

// SuccessFullDownload drops a finished row and keeps a failed one; private
// browsing drops every row that no longer downloads, whatever the policy.
TEST_F(DownloadsTest, RowsLeaveByPolicyAndPrivateBrowsing)
{
    servedFile("download/small.bin", 3000);
    manager->setRemovePolicy(DownloadManager::SuccessFullDownload);
    DownloadItem* good = start(nginxUrl("download/small.bin"));
    QPointer<DownloadItem> goodItem = good;
    DownloadItem* bad = start(nginxUrl("download/none.bin"));
    ASSERT_TRUE(WaitUntil([&] { return manager->downloads().size() == 1 && ended(bad); }));
    EXPECT_EQ(manager->downloads().first(), bad);
    EXPECT_TRUE(WaitUntil([&] { return gone(goodItem); })) << "the removed row's item is freed";

    manager->setRemovePolicy(DownloadManager::Never);
    manager->cleanup();
    QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, true);
    DownloadItem* secret = start(nginxUrl("download/small.bin"));
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(manager->downloads().size(), 1) << "running, it stays";
    EXPECT_TRUE(WaitUntil([&] { return manager->downloads().isEmpty(); }));
    EXPECT_TRUE(QFile::exists(inFolder(QStringLiteral("small-1.bin"))) ||
                QFile::exists(inFolder(QStringLiteral("small.bin"))));
    {
        SaveAnswer cancel{QString()};
        start(nginxUrl("download/small.bin"), true);
    }
    EXPECT_TRUE(manager->downloads().isEmpty()) << "cancelled while private: gone";
}

// Quitting with two running asks with 2; No shows the window. Open hands
// the file's own address to the desktop, and a finished row drags out as it.
TEST_F(DownloadsTest, QuitOpenAndDrag)
{
    EXPECT_TRUE(manager->allowQuit()) << "nothing running: no question";
    TestSupport::CannedServer stallingA(std::vector<TestSupport::CannedServer::Reply>{STALLED_BODY});
    TestSupport::CannedServer stallingB(std::vector<TestSupport::CannedServer::Reply>{STALLED_BODY});
    DownloadItem* first = start(QUrl(QStringLiteral("http://127.0.0.1:%1/one.bin").arg(stallingA.port)));
    DownloadItem* second = start(QUrl(QStringLiteral("http://127.0.0.1:%1/two.bin").arg(stallingB.port)));
    manager->hide();
    {
        WidgetTestSupport::ModalAnswer no(
            [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::No); });
        EXPECT_FALSE(manager->allowQuit());
        EXPECT_EQ(no.Text(), QStringLiteral("There are 2 downloads in progress\nDo you want to quit anyway?"));
    }
    EXPECT_TRUE(manager->isVisible());
    {
        WidgetTestSupport::ModalAnswer yes(
            [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Yes); });
        EXPECT_TRUE(manager->allowQuit());
    }
    first->stopButton->click();
    second->stopButton->click();
    manager->hide();

    servedFile("download/small.bin", 3000);
    DownloadItem* item = start(nginxUrl("download/small.bin"));
    ASSERT_TRUE(waitEnded(item));
    const QUrl local = QUrl::fromLocalFile(inFolder(QStringLiteral("small.bin")));
    WidgetTestSupport::DesktopUrlRecorder desktop({QStringLiteral("file")});
    item->openButton->click();
    EXPECT_EQ(desktop.urls, QList<QUrl>{local});

    const int row = manager->downloads().indexOf(item);
    const QModelIndex finishedRow = manager->model()->index(row, 0);
    EXPECT_TRUE(manager->model()->flags(finishedRow) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(manager->model()->flags(manager->model()->index(0, 0)) & Qt::ItemIsDragEnabled);
    std::unique_ptr<QMimeData> mime(manager->model()->mimeData({finishedRow}));
    EXPECT_EQ(mime->urls(), QList<QUrl>{local});
}

// A large body at full speed is written as it arrives: resident memory
// grows by far less than the body.
TEST_F(DownloadsTest, ALargeBodyIsNotHeldInMemory)
{
#ifdef DV_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizer's quarantine keeps freed buffers resident";
#endif
    const std::string path = TestNginx().www("download/large.bin");
    if (!QFile::exists(QString::fromStdString(path))) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path).close();
        std::filesystem::resize_file(path, 512LL * 1024 * 1024);
    }
    const auto resident = [] {
        std::ifstream statm("/proc/self/statm");
        long pages = 0, residentPages = 0;
        statm >> pages >> residentPages;
        return static_cast<qint64>(residentPages) * 4096;
    };
    const qint64 before = resident();
    qint64 peak = before;
    DownloadItem* item = start(nginxUrl("download/large.bin"));
    ASSERT_NE(item, nullptr);
    QObject::connect(item->reply(), &QNetworkReply::downloadProgress, [&] { peak = std::max(peak, resident()); });
    ASSERT_TRUE(waitEnded(item, 60000));
    EXPECT_TRUE(item->downloadedSuccessfully()) << item->downloadInfoLabel->text().toStdString();
    EXPECT_EQ(QFileInfo(item->output.fileName()).size(), 512LL * 1024 * 1024);
    EXPECT_LT(peak - before, 64LL * 1024 * 1024);
    QFile::remove(item->output.fileName());
}

} // namespace Downloads_test
