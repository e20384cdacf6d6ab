// The box that ends a start-up, by the main loop's state, and every box of
// the entry as it shows on an X server: its title and text, drawn in a font
// that has every character of them.

#include <gtest/gtest.h>

#include <cstdlib>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMessageBox>

#include "EntryBoxes.h"
#include "MMLoop.h"
#include "ProgramEntry.h"
#include "WidgetTestSupport.h"

namespace EntryBoxes_test {

namespace {

TEST(EntryBoxes, EachStartupStateHasItsBox)
{
    struct Row
    {
        int state;
        bool box;
        const char* text;  // UTF-8
    } const rows[] = {
        {MMLoop::STATE_READY, false, ""},
        {MMLoop::STATE_NOT_FINISHED, false, ""},
        {MMLoop::STATE_NETWORK_ERROR, true, "网络连接出错！"},
        {MMLoop::STATE_GUI_ERROR, true, "初始化用户界面出错！"},
        {MMLoop::STATE_EPIF_ERROR, true, "创建共享内存出错，请先关闭所有调用Drovane接口的程序，再启动！"},
        {3, true, "未知错误！"},
        {-1, true, "未知错误！"},
        {6, true, "未知错误！"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        BoxText box;
        ASSERT_EQ(StartupStateBox(row.state, box), row.box);
        if (row.box) {
            EXPECT_EQ(box.title.toStdString(), "出错");
            EXPECT_EQ(box.text.toStdString(), row.text);
        }
    }
}

TEST(EntryBoxes, EachBoxShowsItsTextInAChineseFont)
{
    unsetenv("DV_TEST_BOX_LOG");
    ProgramEntry::UseChineseSystemFont();  // as the entry does once it has its application
    BoxText network;
    ASSERT_TRUE(StartupStateBox(MMLoop::STATE_NETWORK_ERROR, network));
    struct Row
    {
        const char* artifact;
        QString title;
        QString text;
    } const rows[] = {
        {"entry_box_network_error", network.title, network.text},
        {"entry_box_running", QStringLiteral("运行中"), QStringLiteral("Drovane已经在运行中！")},
        {"entry_box_config", QStringLiteral("读取配置文件出错！"), QStringLiteral("读取配置文件出错！")},
        {"entry_box_crash", QStringLiteral("出错"), QStringLiteral("程序出错，请重新启动！")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.artifact);
        QString title;
        QString fontFamily;
        bool everyCharacter = false;
        WidgetTestSupport::ModalAnswer answer([&](QWidget* window) {
            title = window->windowTitle();
            const QFont font = window->font();
            fontFamily = QFontInfo(font).family();
            const QFontMetrics metrics(font);
            everyCharacter = true;
            for (const uint character : QString(row.title + row.text).toUcs4())
                everyCharacter = everyCharacter && metrics.inFontUcs4(character);
            WidgetTestSupport::SaveArtifact(window->grab().toImage(), row.artifact);
            WidgetTestSupport::ClickMessageBoxButton(window, QMessageBox::Ok);
        });
        ShowCriticalBox(row.title, row.text);
        ASSERT_TRUE(answer.Answered());
        EXPECT_EQ(title, row.title);
        EXPECT_EQ(answer.Text(), row.text);
        EXPECT_TRUE(QFontDatabase().writingSystems(fontFamily).contains(QFontDatabase::SimplifiedChinese))
            << fontFamily.toStdString();
        EXPECT_TRUE(everyCharacter) << fontFamily.toStdString();
    }
}

} // namespace

} // namespace EntryBoxes_test
