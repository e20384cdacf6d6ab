// The download window on a real X server: a download at 40 % named in
// Chinese by its server, a finished one and a failed one; the save dialog
// of a download asked for while the download folder is missing. Screenshots:
// build/artifacts/downloads_window.png, download_save_dialog.png.

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "CannedServer.h"
#include "DownloadItem.h"
#include "DownloadManager.h"
#include "EditTableView.h"
#include "SqueezeLabel.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

namespace DownloadScreens_test {

using WidgetTestSupport::WaitUntil;

TEST(DownloadScreens, RunningFinishedAndFailed)
{
    ASSERT_TRUE(BrowserTestSupport::TestNginx().ready);
    QSettings().remove(QStringLiteral("downloadmanager"));
    QTemporaryDir folder;
    {
        QDir().mkpath(QString::fromStdString(BrowserTestSupport::TestNginx().www("download")));
        QFile served(QString::fromStdString(BrowserTestSupport::TestNginx().www("download/quotes.csv")));
        ASSERT_TRUE(served.open(QIODevice::WriteOnly));
        served.write(QByteArray(5000, 'q'));
    }
    TestSupport::CannedServer stalling(std::vector<TestSupport::CannedServer::Reply>{
        {"HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\nContent-Length: 1000000\r\n"
         "Content-Disposition: attachment; filename*=UTF-8''%E8%A1%8C%E6%83%85%E6%95%B0%E6%8D%AE.zip\r\n\r\npart",
         true}});

    DownloadManager manager;
    manager.setDownloadDirectory(folder.path());
    manager.download(QUrl(QStringLiteral("http://127.0.0.1:%1/get").arg(stalling.port)));
    manager.download(QUrl(QString::fromStdString(BrowserTestSupport::TestNginxAddress("download/quotes.csv"))));
    manager.download(QUrl(QString::fromStdString(BrowserTestSupport::TestNginxAddress("download/missing.zip"))));
    ASSERT_EQ(manager.downloads().size(), 3);
    DownloadItem* running = manager.downloads().at(0);
    DownloadItem* finished = manager.downloads().at(1);
    DownloadItem* failed = manager.downloads().at(2);
    ASSERT_TRUE(WaitUntil([&] {
        return running->bytesTotal() > 0 && finished->downloadedSuccessfully() && !failed->tryAgainButton->isHidden();
    }));
    // 40 % after 4 s, on a clock of the test's.
    qint64 now = 0;
    running->setClock([&now] { return now; });
    now = 4000;
    QMetaObject::invokeMethod(running, "downloadProgress", Q_ARG(qint64, 400000), Q_ARG(qint64, 1000000));
    manager.resize(520, 330);

    const QImage shot = WidgetTestSupport::ShootWindow(manager, "downloads_window");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(manager.windowTitle(), QStringLiteral("Downloading 1"));
    EXPECT_EQ(running->fileNameLabel->text(), QString::fromUtf8("行情数据.zip"));
    EXPECT_EQ(running->progressBar->value(), 40);
    EXPECT_EQ(running->downloadInfoLabel->text(),
              QStringLiteral("390.6 kB of 976.6 kB (97.7 kB/sec) - 6 seconds remaining"));
    EXPECT_EQ(manager.itemCount->text(), QStringLiteral("3 Download(s)"));
    // Each row as tall as its item asks, so nothing of it is cut off.
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const DownloadItem* item = manager.downloads().at(row);
        EXPECT_EQ(manager.downloadsView->rowHeight(row),
                  std::max(item->sizeHint().height(), item->minimumSizeHint().height()));
        EXPECT_GE(item->height(), item->minimumSizeHint().height());
    }
    // The info text is drawn in dark grey: its fully covered pixels are
    // (128, 128, 128), and no pixel of it is darker.
    const QImage info = running->downloadInfoLabel->grab().toImage();
    EXPECT_TRUE(WidgetTestSupport::HasPixel(info, info.rect(), QColor(128, 128, 128)));
    EXPECT_EQ(WidgetTestSupport::DarkPixels(info), 0) << "text darker than the info colour";
    // The Chinese name is drawn, not boxes or nothing.
    const QImage name = running->fileNameLabel->grab().toImage();
    EXPECT_GT(WidgetTestSupport::DarkPixels(name), 30);

    running->stopButton->click();
}

// A download folder that is gone: the save dialog opens in the user's
// download folder (XDG) with the offered name, never in the working folder.
TEST(DownloadScreens, TheSaveDialogOpensWhereFilesGoWhenTheFolderIsMissing)
{
    ASSERT_TRUE(BrowserTestSupport::TestNginx().ready);
    QSettings().remove(QStringLiteral("downloadmanager"));
    QTemporaryDir xdgDownloads;
    const QString dirsFile = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/user-dirs.dirs");
    const std::string dirsBefore = TestSupport::ReadFile(dirsFile.toStdString());
    TestSupport::WriteFile(dirsFile.toStdString(),
                           dirsBefore + "XDG_DOWNLOAD_DIR=\"" + xdgDownloads.path().toStdString() + "\"\n");
    QFile served(QString::fromStdString(BrowserTestSupport::TestNginx().www("download/quotes.csv")));
    ASSERT_TRUE(served.open(QIODevice::WriteOnly));
    served.write(QByteArray(5000, 'q'));
    served.close();

    DownloadManager manager;
    manager.setDownloadDirectory(xdgDownloads.path() + QStringLiteral("/no/such/Desktop"));
    QString folder;
    QString offered;
    WidgetTestSupport::ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // The Qt dialog, shot as the user sees it.
        ASSERT_TRUE(WaitUntil([&] { return dialog->isVisible(); }));
        QCoreApplication::processEvents();
        folder = dialog->directory().absolutePath();
        offered = dialog->selectedFiles().value(0);
        EXPECT_FALSE(WidgetTestSupport::SaveArtifact(dialog->grab().toImage(), "download_save_dialog").empty());
        dialog->reject();
    });
    manager.download(QUrl(QString::fromStdString(BrowserTestSupport::TestNginxAddress("download/quotes.csv"))), true);
    EXPECT_TRUE(answer.Answered());
    TestSupport::WriteFile(dirsFile.toStdString(), dirsBefore);
    EXPECT_EQ(folder, xdgDownloads.path());
    EXPECT_EQ(offered, xdgDownloads.path() + QStringLiteral("/quotes.csv"));
    EXPECT_NE(folder, QDir::currentPath());
}

} // namespace DownloadScreens_test
