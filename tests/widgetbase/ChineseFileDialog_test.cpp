// Qt's save dialog as the programs open it, under the test's C locale: its
// list shows the file's size and date in Chinese, folders without a size,
// and the dialog offers the path's name in its folder and hands back the
// chosen path (cancel: empty).

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "ChineseFileDialog.h"

namespace ChineseFileDialog_test {

namespace {

// Runs `answer` on the dialog once its list holds `rows` entries.
void WhenListed(int rows, const std::function<void(QFileDialog*, QTreeView*)>& answer)
{
    // The timer must be queued before the blocking chooser call, whose own event loop then fires
    // it. The lambda holds copies of both arguments because this function has returned by then.
    QTimer::singleShot(0, [rows, answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        // The list is filled from a background thread, so its rows come in late; the wait runs
        // events meanwhile and asks for the root index again at each try.
        const bool listed =
            QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= rows; }, 5000);
        // Not an ASSERT: a list that never fills must still reach the answer, which closes the
        // dialog and lets the blocked chooser call return.
        EXPECT_TRUE(listed);
        answer(dialog, view);
    });
}

TEST(ChineseFileDialog, TheListShowsSizesAndDatesInChinese)
{
    // Under a Chinese system locale the cells would read Chinese anyway and the test would prove
    // nothing.
    ASSERT_NE(QLocale::system().language(), QLocale::Chinese) << "the test means a non-Chinese system locale";
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/行情数据.zip");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 278 bytes stay below the first larger unit, so the size cell shows the plain count, 278 字节.
    file.write(QByteArray(278, 'z'));
    file.close();
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("子目录")));
    const QLocale chinese(QLocale::Chinese, QLocale::China);

    QString offered;
    QStringList sizes;
    QStringList dates;
    // Two rows are the file and the subfolder. The locals captured by reference outlive the call
    // that runs this.
    WhenListed(2, [&](QFileDialog* dialog, QTreeView* view) {
        offered = dialog->selectedFiles().value(0);
        for (int row = 0; row < 2; ++row) {
            const QModelIndex name = view->model()->index(row, 0, view->rootIndex());
            // Name and size are joined before any sorting, so each size stays tied to its row
            // whatever order the view uses; a folder gives an empty right side.
            sizes << name.data().toString() + QLatin1Char('=') + name.siblingAtColumn(1).data().toString();
            dates << name.siblingAtColumn(3).data().toString();
        }
        // The new name is not in the folder yet, so no question about overwriting can hold up the
        // accept.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("新的.zip"));
        // QFileDialog keeps accept() protected, while QDialog has it public; the virtual call
        // still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    });
    const QString chosen = ChineseFileDialog::GetSaveFileName(nullptr, QStringLiteral("保存文件"), path);
    EXPECT_EQ(offered, path);
    EXPECT_EQ(chosen, folder.path() + QStringLiteral("/新的.zip"));
    // QString sorts by code unit: 子 (U+5B50) comes before 行 (U+884C).
    sizes.sort();
    EXPECT_EQ(sizes, (QStringList{QStringLiteral("子目录="), QStringLiteral("行情数据.zip=278 字节")}));
    EXPECT_TRUE(dates.contains(chinese.toString(QFileInfo(path).lastModified(), QLocale::ShortFormat)))
        << dates.join(QLatin1Char('|')).toStdString();

    WhenListed(2, [](QFileDialog* dialog, QTreeView*) { dialog->reject(); });
    EXPECT_TRUE(ChineseFileDialog::GetSaveFileName(nullptr, QStringLiteral("保存文件"), path).isEmpty());
}

// The other choosers the programs open: several files at once (the search
// engines' 添加), a folder (the download folder); each lists in Chinese and
// hands back what was chosen.
TEST(ChineseFileDialog, ManyFilesAndAFolderAreChosenFromAChineseList)
{
    QTemporaryDir folder;
    for (const char* name : {"甲.xml", "乙.xml"}) {
        QFile file(folder.path() + QLatin1Char('/') + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<x/>");
    }
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("下载")));
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // The folder was made last and nothing is put into it, so this date still holds when the
    // dialogs list it.
    const QString folderDate = chinese.toString(QFileInfo(folder.path() + QStringLiteral("/下载")).lastModified(),
                                                QLocale::ShortFormat);

    QStringList dates;
    // Column 3 is the modification date. Both dialogs below add to the same list, so it has to be
    // cleared between them.
    const auto listedDates = [&dates](QTreeView* view) {
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            dates << view->model()->index(row, 3, view->rootIndex()).data().toString();
    };
    // Three rows: the folder is listed beside the two files even though files are being chosen.
    WhenListed(3, [&](QFileDialog* dialog, QTreeView* view) {
        listedDates(view);
        // Several names go into the one field each in quotes, parted by a space.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("\"甲.xml\" \"乙.xml\""));
        static_cast<QDialog*>(dialog)->accept();
    });
    QStringList files = ChineseFileDialog::GetOpenFileNames(nullptr, QStringLiteral("打开文件"), folder.path());
    files.sort();
    // In sorted order 乙 (U+4E59) precedes 甲 (U+7532), the reverse of the order they were created
    // in.
    EXPECT_EQ(files, (QStringList{folder.path() + QStringLiteral("/乙.xml"), folder.path() + QStringLiteral("/甲.xml")}));
    EXPECT_TRUE(dates.contains(folderDate)) << dates.join(QLatin1Char('|')).toStdString();

    dates.clear();
    // Only the folder can be waited for here, as the two files stay out of a folder chooser's
    // list.
    WhenListed(1, [&](QFileDialog* dialog, QTreeView* view) {
        listedDates(view);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("下载"));
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(ChineseFileDialog::GetExistingDirectory(nullptr, QStringLiteral("选择目录"), folder.path()),
              folder.path() + QStringLiteral("/下载"));
    // Folders only, dated in Chinese.
    EXPECT_EQ(dates, QStringList{folderDate});

    WhenListed(1, [](QFileDialog* dialog, QTreeView*) { dialog->reject(); });
    EXPECT_TRUE(ChineseFileDialog::GetExistingDirectory(nullptr, QStringLiteral("选择目录"), folder.path()).isEmpty());
}

} // namespace

} // namespace ChineseFileDialog_test
