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
#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>
#include <memory>

#include "BrowserApplication.h"
#include "BrowserMainWindow.h"
#include "BrowserTestSupport.h"
#include "LocationBar.h"
#include "TabWidget.h"
#include "WebView.h"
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

// From a fresh home (no desktop folder, no download folder): the
// preferences show the folder a download really goes to, a click on a
// download link in a web tab saves the file there (no folder is made) and
// the address bar keeps the page's address; with "always ask" ticked the
// save dialog opens in that folder and the finished entry shows the file's
// size.
TEST(DownloadScreens, AFreshHomeDownloadsWhereThePreferencesSay)
{
    ASSERT_TRUE(BrowserTestSupport::TestNginx().ready);
    QSettings().remove(QStringLiteral("downloadmanager"));
    const BrowserTestSupport::FreshHome home;
    const auto forget = std::shared_ptr<void>(nullptr, [](void*) { QSettings().remove(QStringLiteral("downloadmanager")); });
    const QString payload = QString::fromStdString(BrowserTestSupport::TestNginx().www("download/payload.bin"));
    QDir().mkpath(QFileInfo(payload).absolutePath());
    QFile served(payload);
    ASSERT_TRUE(served.open(QIODevice::WriteOnly));
    served.write(QByteArray(5000, 'p'));
    served.close();
    TestSupport::WriteFile(BrowserTestSupport::TestNginx().www("fresh-home.html"),
                           "<html><head><meta charset=\"utf-8\"><title>下载</title></head><body style=\"margin:0\">"
                           "<a id=\"get\" href=\"/named/chinese\" style=\"display:block;width:200px;height:40px\">"
                           "下载行情数据</a></body></html>\n");

    BrowserTestSupport::TerminalWindow t;
    // The manager reads the folder once, when it is made: as at a start.
    if (DownloadManager* existing = BrowserApplication::existingDownloadManager())
        existing->setDownloadDirectory(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    WebView* view = t.tabs->makeNewTab(true);
    const QUrl page(QString::fromStdString(BrowserTestSupport::TestNginxAddress("fresh-home.html")));
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, page));

    // The preferences, as the menu opens them.
    const auto shownFolder = [&] {
        QString shown;
        WidgetTestSupport::ModalAnswer answer([&](QWidget* modal) {
            auto* field = modal->findChild<QLineEdit*>(QStringLiteral("downloadsLocation"));
            ASSERT_NE(field, nullptr);
            shown = field->text();
            static_cast<QDialog*>(modal)->reject();
        });
        auto* preferences = t.window->findChild<QAction*>(QStringLiteral("preferences"));
        if (preferences != nullptr)
            preferences->trigger();
        EXPECT_TRUE(answer.Answered());
        return shown;
    };
    const QString shown = shownFolder();
    EXPECT_EQ(shown, home.path());

    const QPoint link = view->page()->mainFrame()->findFirstElement(QStringLiteral("#get")).geometry().center();
    const auto clickLink = [&] {
        const int before = BrowserApplication::existingDownloadManager() != nullptr
                               ? BrowserApplication::existingDownloadManager()->downloads().size()
                               : 0;
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, link);
        DownloadItem* item = nullptr;
        EXPECT_TRUE(WaitUntil([&] {
            DownloadManager* downloads = BrowserApplication::existingDownloadManager();
            if (downloads == nullptr || downloads->downloads().size() != before + 1)
                return false;
            item = downloads->downloads().last();
            return item->downloadedSuccessfully() || !item->tryAgainButton->isHidden();
        }, 20000));
        return item;
    };
    DownloadItem* saved = clickLink();
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->downloadedSuccessfully()) << saved->downloadInfoLabel->text().toStdString();
    EXPECT_EQ(QFileInfo(saved->output.fileName()).absolutePath(), shown);
    EXPECT_TRUE(QFileInfo::exists(shown + QStringLiteral("/行情.zip")));
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/Desktop")));
    // The tab still shows the page, and so does its address bar.
    EXPECT_EQ(view->url(), page);
    ASSERT_NE(t.tabs->currentLineEdit(), nullptr);
    EXPECT_EQ(t.tabs->currentLineEdit()->text(), page.toString());

    // "Always ask": the dialog opens where the preferences say.
    QSettings().setValue(QStringLiteral("downloadmanager/alwaysPromptForFileName"), true);
    QString dialogFolder;
    const QString chosen = home.path() + QStringLiteral("/asked.zip");
    WidgetTestSupport::ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialogFolder = dialog->directory().absolutePath();
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        dialog->selectFile(chosen);
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(chosen);
        static_cast<QDialog*>(dialog)->accept();
    });
    DownloadItem* asked = clickLink();
    ASSERT_NE(asked, nullptr);
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(dialogFolder, shown);
    EXPECT_TRUE(asked->downloadedSuccessfully()) << asked->downloadInfoLabel->text().toStdString();
    EXPECT_EQ(asked->output.fileName(), chosen);
    EXPECT_EQ(QFileInfo(chosen).size(), 5000);
    EXPECT_EQ(asked->downloadInfoLabel->text(), QStringLiteral("4.9 kB"));
    EXPECT_EQ(t.tabs->currentLineEdit()->text(), page.toString());
    BrowserApplication::existingDownloadManager()->hide();
    BrowserApplication::existingDownloadManager()->cleanup();
}

} // namespace DownloadScreens_test
