// The box that ends a start-up, by the main loop's state, and every box of
// the entry as it shows on an X server: its title and text, drawn in a font
// that has every character of them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMessageBox>

#include "DVUpdateChecker.h"
#include "EntryBoxes.h"
#include "MMLoop.h"
#include "ProgramEntry.h"
#include "TestSupport.h"
#include "UpdaterSigning.h"
#include "WidgetTestSupport.h"

namespace EntryBoxes_test {

namespace {

// What a box shows: its title, its font's family, and whether that font
// has every one of the characters.
void lookAtBox(QWidget* window, const QString& characters, QString& title, QString& fontFamily, bool& everyCharacter)
{
    title = window->windowTitle();
    const QFont font = window->font();
    fontFamily = QFontInfo(font).family();
    const QFontMetrics metrics(font);
    everyCharacter = true;
    for (const uint character : characters.toUcs4())
        everyCharacter = everyCharacter && metrics.inFontUcs4(character);
}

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

// The channel's box names the terminal that holds the channel when one is
// found; the folder's box names the running terminal when its id is known.
TEST(EntryBoxes, TheBoxesNameTheTerminalInTheWay)
{
    BoxText box;
    ASSERT_TRUE(StartupStateBox(MMLoop::STATE_EPIF_ERROR, box, TerminalProcess{4321, QStringLiteral("/opt/终端")}));
    EXPECT_EQ(box.text.toStdString(), "创建共享内存出错，请先关闭所有调用Drovane接口的程序，再启动！\n"
                                      "接口已由另一个Drovane占用（进程 4321，/opt/终端）。");
    ASSERT_TRUE(StartupStateBox(MMLoop::STATE_NETWORK_ERROR, box, TerminalProcess{4321, QStringLiteral("/opt")}));
    EXPECT_EQ(box.text.toStdString(), "网络连接出错！");
    EXPECT_EQ(FolderTakenText(4321, QStringLiteral("/opt/终端")).toStdString(),
              "此文件夹的Drovane已经在运行中（进程 4321）！\n/opt/终端");
    EXPECT_EQ(FolderTakenText(0, QStringLiteral("/opt")).toStdString(), "此文件夹的Drovane已经在运行中！\n/opt");
    // No terminal of this test's channel tag runs beside the test.
    EXPECT_FALSE(FindChannelHolder().has_value());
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
            lookAtBox(window, row.title + row.text, title, fontFamily, everyCharacter);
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

// A verified newer updater waiting at start-up: the question in a Chinese
// font; Yes starts the updater (a dummy that records its starts) once, No
// starts nothing, and both end the start-up with 0. An updater no newer than
// the program asks nothing.
TEST(EntryBoxes, ANewerUpdaterIsOfferedAndYesStartsIt)
{
    namespace fs = std::filesystem;
    unsetenv("DV_TEST_BOX_LOG");
    ProgramEntry::UseChineseSystemFont();
    const std::string dummy = TestSupport::ReadFile(DV_DUMMY_UPDATER);
    const TestSupport::UpdaterKey& key = TestSupport::UpdaterKey::Test();
    const QString title = QStringLiteral("升级");
    const QString text = QStringLiteral("新版本可用，请升级！");
    const struct Row
    {
        const char* name;
        const char* version;
        int button;  // 0: no box expected
        int starts;
    } rows[] = {
        {"yes", "V2.5.0", QMessageBox::Yes, 1},
        {"no", "V2.5.0", QMessageBox::No, 0},
        {"not newer", "V2.4.10", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestSupport::TempDir dir;
        const std::string app = dir.path() + "/app dir;x";
        const std::string folder = app + "/Updrift";
        fs::create_directories(folder);
        ::chmod(app.c_str(), 0755);
        ::chmod(folder.c_str(), 0755);
        TestSupport::WriteFile(folder + "/Updrift", dummy);
        ::chmod((folder + "/Updrift").c_str(), 0755);
        TestSupport::WriteFile(folder + "/Updrift.sig", key.sign(dummy));
        TestSupport::WriteFile(folder + "/Updrift.txt", row.version);
        const std::string record = dir.file("started.txt");
        setenv("DV_DUMMY_UPDATER_RECORD", record.c_str(), 1);
        DVUpdateChecker checker(fs::path(app).wstring(), key.publicPem());

        QString shownTitle;
        QString fontFamily;
        bool everyCharacter = false;
        WidgetTestSupport::ModalAnswer answer([&](QWidget* window) {
            lookAtBox(window, title + text, shownTitle, fontFamily, everyCharacter);
            if (row.button == QMessageBox::Yes)
                WidgetTestSupport::SaveArtifact(window->grab().toImage(), "entry_box_update");
            WidgetTestSupport::ClickMessageBoxButton(window, row.button != 0 ? row.button : QMessageBox::Ok);
        });
        // The entry ends with this code: 0 after either answer, none (the
        // start-up goes on) without a box.
        EXPECT_EQ(OfferNewerUpdater(checker), row.button != 0 ? std::optional<int>(0) : std::nullopt);
        EXPECT_EQ(answer.Answered(), row.button != 0);
        if (row.button != 0) {
            EXPECT_EQ(shownTitle, title);
            EXPECT_EQ(answer.Text(), text);
            EXPECT_TRUE(everyCharacter) << fontFamily.toStdString();
        }
        if (row.starts > 0) {
            ASSERT_TRUE(TestSupport::PollUntil([&] { return fs::exists(record); }, 20000));
        }
        EXPECT_EQ(fs::exists(record) ? TestSupport::ReadLines(record).size() : 0u, static_cast<std::size_t>(row.starts));
        unsetenv("DV_DUMMY_UPDATER_RECORD");
    }
}

} // namespace

} // namespace EntryBoxes_test
