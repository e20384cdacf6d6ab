// Qt's file dialog under a user's English locale variables: its size and
// date cells read Chinese once the application object was made inside the
// entry's Chinese locale, and the variables and the C library's locale are
// the user's again afterwards.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "ProgramEntry.h"

namespace ChineseQtLocale_test {

namespace {

TEST(ChineseQtLocale, TheFileDialogsSizesAndDatesReadChineseAndTheUsersLocaleStays)
{
    // The platform plugin is picked while the application object is built, so this has to be set
    // before it; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LANG", "en_US.UTF-8");
    // LC_ALL outranks LANG and every single LC_ variable, so it is the hardest one for a Chinese
    // locale to get past.
    qputenv("LC_ALL", "C.UTF-8");
    // These two start unset to check that they end unset as well: a variable put back as an empty
    // string would still count as set below.
    qunsetenv("LC_TIME");
    qunsetenv("LC_MESSAGES");
    int argc = 1;
    char name[] = "ChineseQtLocale_test";
    char* argv[] = {name, nullptr};
    // The order matters: this object comes first, the application is built while it is in force,
    // and finish() ends it before anything is checked.
    ProgramEntry::ChineseQtLocale chinese;
    QApplication app(argc, argv);
    chinese.finish();

    EXPECT_EQ(qgetenv("LC_ALL"), QByteArray("C.UTF-8"));
    EXPECT_EQ(qgetenv("LANG"), QByteArray("en_US.UTF-8"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("LC_TIME"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("LC_MESSAGES"));
    // A null argument only asks for the current locale. With glibc a single category left in
    // another locale would give a composed string, not this plain name.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C.UTF-8") << "the C library keeps the user's locale";

    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/行情数据.zip");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(278, 'z'));
    file.close();

    QFileDialog dialog(nullptr, QStringLiteral("保存文件"), folder.path());
    // The widgets looked up below exist only in Qt's own dialog, not in a platform's native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    // Shown without exec(), so the test keeps control and runs the events itself while it waits.
    dialog.show();
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    QModelIndex row;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QModelIndex root = view->rootIndex();
        if (view->model()->rowCount(root) < 1)
            return false;
        row = view->model()->index(0, 0, root);
        return true;
    }, 5000));
    EXPECT_EQ(row.data().toString(), QStringLiteral("行情数据.zip"));
    EXPECT_EQ(row.siblingAtColumn(1).data().toString(), QStringLiteral("278 字节"));
    // The expected text comes from an explicitly Chinese locale, so it does not depend on the
    // environment set above.
    const QString date = QLocale(QLocale::Chinese, QLocale::China)
                             .toString(QFileInfo(path).lastModified(), QLocale::ShortFormat);
    EXPECT_EQ(row.siblingAtColumn(3).data().toString(), date);
}

} // namespace

} // namespace ChineseQtLocale_test

