// The start-up for real on an X server: the main message loop over the
// program's loops (the stock quote loop connecting to the simulator serving
// the demo folder, the futures one to a scripted futures server), the chat
// window's login pane logging in to the program's prosody, and the start-up
// dialog in Chinese. Connect with "Connect local server" logs in, posts the
// start, and the bar shows 1 of 100, restarts at 0 of the total and reaches
// it; the dialog hides and the start-up ends ready. The dialog's grid is
// probed and a screenshot kept. "Kavo only" hides the dialog and leaves the
// chat window alone, logged in once; its Exit with an event waiting asks.

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "AbstractNode.h"
#include "AppPathConstants.h"
#include "ChatPeers.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVBaseFinaHolder.h"
#include "DVBlockInfoParser.h"
#include "DVBondInfoHolder.h"
#include "DVFutuGenInfoHolder.h"
#include "DVGBBQHolder.h"
#include "DVGeneralInfoHolder.h"
#include "DVInitialProcessDialog.h"
#include "DVLoginPaneIF.h"
#include "DVRelationHolder.h"
#include "DVSecurityPool.h"
#include "DVTimeZoneDB.h"
#include "DVTradeTimeHolder.h"
#include "DVUpdateChecker.h"
#include "FuturesSideHarness.h"
#include "ELNtp.h"
#include "GlobalConfigHolder.h"
#include "MMLoop.h"
#include "MMLoopFactoryImpl.h"
#include "MessageCodes.h"
#include "MetaXMLParser.h"
#include "ParloMainWindow.h"
#include "PinyinTable.h"
#include "Protect.h"
#include "RecordingWindow.h"
#include "SecurityContext.h"
#include "SimulatorHarness.h"
#include "TerminalChat.h"
#include "TestSupport.h"
#include "UserConfig.h"
#include "WidgetTestSupport.h"

namespace StartupRun_test {

using namespace QuoteTest;

namespace {

constexpr int DAY = 20240307;
constexpr int START_MINUTE = 600;
constexpr int WAIT_MS = 60000;

// Builds itself in its seven steps from a thread of its own, as the main
// window does on the GUI thread, and reports the build.
class BuildingWindow final : public GUILoopTest::RecordingWindow
{
public:
    explicit BuildingWindow(ELThread** mainLoop) : m_mainLoop(mainLoop) {}
    ~BuildingWindow() override
    {
        if (m_builder.joinable())
            m_builder.join();
    }
    void EmitInitial() override
    {
        RecordingWindow::EmitInitial();
        m_builder = std::thread([this] {
            for (unsigned step = 0; step < InitStepCount(); ++step)
                (*m_mainLoop)->PostMessage(INIT_GUI_STEP, static_cast<int>(step), nullptr);
            FireInitFinished(true);
        });
    }

private:
    ELThread** const m_mainLoop;
    std::thread m_builder;
};

// The objects the entry builds before the main loop, registered as it does
// and taken back in reverse.
class ProgramObjects
{
public:
    explicit ProgramObjects(const std::wstring& appDir)
        : bonds(appDir + AppPathConstants::BondFolder), stockInfo(appDir), fina(appDir), gbbq(appDir),
          relation(appDir), securityPool(&stockInfo, &futuresInfo, &bonds),
          blockParser(appDir + AppPathConstants::BlockFolder + L"/predefined.xml"), ntp(std::vector<std::string>{}),
          updateChecker(appDir), clientDBTree(1)
    {
        bonds.Load();
        g_GlobalConfig.SetSecurityPool(&securityPool);
        g_GlobalConfig.SetBondInfoFiller(&bonds);
        g_GlobalConfig.SetGeneralInfoHolder(&stockInfo);
        g_GlobalConfig.SetFutuGenInfoHolder(&futuresInfo);
        g_GlobalConfig.SetRelationHolder(&relation);
        g_GlobalConfig.SetTradeTimeHolder(&tradeTime);
        g_GlobalConfig.SetBaseDBFHolder(&fina);
        g_GlobalConfig.SetNtp(&ntp);
        g_GlobalConfig.SetPinyinTable(&pinyin);
        g_GlobalConfig.SetGBBQHolder(&gbbq);
        SecurityContext::SetClock(&ntp);
        SecurityContext::SetTradeTimeHolder(&tradeTime);
        SecurityContext::SetCapitalChanges(&gbbq);
        g_GlobalConfig.SetTimeZoneDB(std::make_unique<DVTimeZoneDB>());
        g_GlobalConfig.LoadTimeZones();
        userConfig.Load(appDir);
        g_GlobalConfig.SetUserConfig(&userConfig);
        g_GlobalConfig.InitLastUpdateDates();
    }
    ~ProgramObjects()
    {
        SecurityContext::SetClock(nullptr);
        SecurityContext::SetTradeTimeHolder(nullptr);
        SecurityContext::SetCapitalChanges(nullptr);
        g_GlobalConfig.SetUserConfig(nullptr);
        g_GlobalConfig.SetSecurityPool(nullptr);
        g_GlobalConfig.SetBondInfoFiller(nullptr);
        g_GlobalConfig.SetGeneralInfoHolder(nullptr);
        g_GlobalConfig.SetFutuGenInfoHolder(nullptr);
        g_GlobalConfig.SetRelationHolder(nullptr);
        g_GlobalConfig.SetTradeTimeHolder(nullptr);
        g_GlobalConfig.SetBaseDBFHolder(nullptr);
        g_GlobalConfig.SetNtp(nullptr);
        g_GlobalConfig.SetPinyinTable(nullptr);
        g_GlobalConfig.SetGBBQHolder(nullptr);
    }
    void Fill(MMLoopObjects& objects, const std::wstring& appDir)
    {
        objects.appDir = appDir;
        objects.pinyin = &pinyin;
        objects.securityPool = &securityPool;
        objects.blockParser = &blockParser;
        objects.infoHolder = &stockInfo;
        objects.futuInfoHolder = &futuresInfo;
        objects.finaHolder = &fina;
        objects.gbbqHolder = &gbbq;
        objects.relationHolder = &relation;
        objects.bondHolder = &bonds;
        objects.updateChecker = &updateChecker;
        objects.clientDBTree = &clientDBTree;
        objects.clientDBSheet = &clientDBSheet;
    }

    DVTradeTimeHolder tradeTime;
    PinyinTable pinyin;
    DVBondInfoHolder bonds;
    DVGeneralInfoHolder stockInfo;
    DVFutuGenInfoHolder futuresInfo;
    DVBaseFinaHolder fina;
    DVGBBQHolder gbbq;
    DVRelationHolder relation;
    DVSecurityPool securityPool;
    DVBlockInfoParser blockParser;
    ELNtp ntp;
    DVUpdateChecker updateChecker;
    ClientDBTree clientDBTree;
    ClientDBSheet clientDBSheet;
    UserConfig userConfig;
};

// The widget's cell in the dialog's grid: row, column, row span, column span.
std::vector<int> CellOf(QGridLayout& grid, QWidget* widget)
{
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    const int index = grid.indexOf(widget);
    if (index >= 0)
        grid.getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return {row, column, rowSpan, columnSpan};
}

QLabel* LabelWithText(QWidget& dialog, const QString& text)
{
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// An event that waits in the chat window's queue.
class WaitingEvent final : public AbstractNode
{
public:
    QString name() override { return QStringLiteral("waiting"); }
};

// The entry's objects over the demo folder, its simulator and futures
// server, the chat account "tester" on the program's prosody, the chat
// window and the start-up dialog over a running main loop.
class StartupRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QApplication::setFont(QFont(QStringLiteral("SimSun"), 10));
        ASSERT_TRUE(WidgetTestSupport::InstallCatalogue(QStringLiteral(DV_TRANSLATION_QM)));
        Protect::SetKeyFolder(m_keys.path() + "/protect");
        LayOutAppFolder(m_app.path(), DemoSecurities(), DAY);
        ASSERT_TRUE(m_futures.Ok()) << m_futures.Error();
        const std::string chat = TestSupport::PrepareTerminalChat(m_app.path(), "tester", "test-pw");
        ASSERT_FALSE(chat.empty()) << TestSupport::ChatPeers::Shared().failures();
        TestSupport::WriteFile(m_app.file("drovane.cf"),
                               "stock_servers = 127.0.0.1\n" + chat + FuturesTest::FuturesSideHarness::CONFIG_LINE);
        TestSupport::WriteFile(m_app.file("user.xml"),
                               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><UserConfig>\n"
                               "<User>tester</User><Password>test-pw</Password>\n<LocalHost>1</LocalHost>\n"
                               "<KLUDate_Stock>20240307</KLUDate_Stock>\n<TSPLUDate_Stock>20240307</TSPLUDate_Stock>\n"
                               "</UserConfig>\n");
        m_appDir = Wide(m_app.path());
        m_server = std::make_unique<SimulatorHarness>(m_appDir, DemoSecurities(), DAY, START_MINUTE, false);
        ASSERT_TRUE(m_server->Started());
        setenv("DV_LOCAL_QUOTE_PORT", std::to_string(m_server->Port()).c_str(), 1);
        g_GlobalConfig.SetAppDir(m_appDir);
        ASSERT_TRUE(g_GlobalConfig.LoadConfigFile(m_appDir + AppPathConstants::ConfigFile));

        m_program = std::make_unique<ProgramObjects>(m_appDir);
        m_window = new BuildingWindow(&m_mainLoop);  // the GUI loop deletes it
        m_chat = new ParloMainWindow(nullptr);
        QObject::connect(m_chat->loginPane(), &DVLoginPaneIF::connected, [this] { ++m_connected; });
        m_dialog = std::make_unique<DVInitialProcessDialog>(m_appDir, m_chat, nullptr);
        MMLoopObjects objects;
        m_program->Fill(objects, m_appDir);
        objects.startupDialog = m_dialog.get();
        objects.mainWindow = m_window;
        m_mmloop = std::make_unique<MMLoop>(objects, m_factory);
        m_mainLoop = m_mmloop.get();
        m_dialog->SetMMLoop(m_mmloop.get());
        ASSERT_TRUE(m_mmloop->Start());
    }
    void TearDown() override
    {
        // The entry's shut-down.
        if (m_dialog)
            m_dialog->DisconnectChat();
        if (m_chat != nullptr) {
            m_chat->setParent(nullptr);
            m_chat->logout();
            m_chat->waitForLogout(WAIT_MS);
        }
        if (m_mmloop) {
            m_mmloop->ClearStartupDialog();
            EXPECT_TRUE(m_mmloop->SendMessage(PROGRAM_EXIT, 0, nullptr));
            m_mmloop->Stop();
        }
        m_dialog.reset();
        delete m_chat;
        m_mmloop.reset();
        m_program.reset();
        unsetenv("DV_LOCAL_QUOTE_PORT");
        Protect::SetKeyFolder(std::string());
    }
    static int logins()
    {
        return TestSupport::ChatLogins(TestSupport::TerminalChatServerLog(), TestSupport::TerminalChatJid("tester"));
    }

    const XMLLibraryScope m_xml;
    const TestSupport::TempDir m_app;
    const TestSupport::TempDir m_keys;
    FuturesTest::FuturesSideHarness m_futures;
    std::wstring m_appDir;
    std::unique_ptr<SimulatorHarness> m_server;
    std::unique_ptr<ProgramObjects> m_program;
    ELThread* m_mainLoop = nullptr;
    BuildingWindow* m_window = nullptr;
    ParloMainWindow* m_chat = nullptr;
    int m_connected = 0;  // the pane's connected signals
    std::unique_ptr<DVInitialProcessDialog> m_dialog;
    MMLoopFactoryImpl m_factory;
    std::unique_ptr<MMLoop> m_mmloop;
};

TEST_F(StartupRunTest, ConnectWithTheLocalServerStartsTheProgramsLoopsAndHides)
{
    const std::unique_ptr<DVInitialProcessDialog>& dialog = m_dialog;
    const std::unique_ptr<MMLoop>& mmloop = m_mmloop;
    ParloMainWindow* chat = m_chat;
    const int before = logins();

    // The dialog as the user meets it, in Chinese.
    const QImage image = WidgetTestSupport::ShootWindow(*dialog, "startup_dialog");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("登录"));
    EXPECT_EQ(QFontInfo(dialog->font()).family(), WidgetTestSupport::SimSunFace());
    EXPECT_TRUE(dialog->LocalServerBox()->isChecked());
    EXPECT_EQ(dialog->LocalServerBox()->text(), QString::fromUtf8("连接本地服务器"));
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    ASSERT_NE(grid, nullptr);
    QLabel* userLabel = LabelWithText(*dialog, QString::fromUtf8("用户名"));
    QLabel* passwordLabel = LabelWithText(*dialog, QString::fromUtf8("密码"));
    ASSERT_NE(userLabel, nullptr);
    ASSERT_NE(passwordLabel, nullptr);
    struct Cell
    {
        const char* name;
        QWidget* widget;
        std::vector<int> cell;
    } const cells[] = {
        {"user label", userLabel, {0, 0, 1, 2}},
        {"user field", dialog->UserField(), {0, 2, 1, 4}},
        {"password label", passwordLabel, {1, 0, 1, 2}},
        {"password field", dialog->PasswordField(), {1, 2, 1, 4}},
        {"keep account", dialog->KeepAccountBox(), {2, 0, 1, 3}},
        {"kavo only", dialog->KavoOnlyBox(), {2, 3, 1, 3}},
        {"auto fill", dialog->AutoFillKBox(), {3, 0, 1, 3}},
        {"local server", dialog->LocalServerBox(), {3, 3, 1, 3}},
        {"bar", dialog->ProgressBar(), {4, 0, 1, 6}},
        {"register", dialog->RegisterButton(), {5, 0, 1, 2}},
        {"connect", dialog->ConnectButton(), {5, 2, 1, 2}},
        {"cancel", dialog->CancelButton(), {5, 4, 1, 2}},
    };
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.name);
        EXPECT_EQ(CellOf(*grid, cell.widget), cell.cell);
    }
    // On the screen: labels left of column 2, the fields across columns 2-5,
    // the bar across the whole grid.
    const QRect column0 = grid->cellRect(0, 0);
    const QRect column2 = grid->cellRect(0, 2);
    const QRect column5 = grid->cellRect(0, 5);
    EXPECT_LT(userLabel->geometry().right(), column2.left());
    EXPECT_GE(userLabel->geometry().left(), column0.left());
    for (QWidget* field : {static_cast<QWidget*>(dialog->UserField()), static_cast<QWidget*>(dialog->PasswordField())}) {
        EXPECT_EQ(field->geometry().left(), column2.left());
        EXPECT_EQ(field->geometry().right(), column5.right());
    }
    EXPECT_EQ(dialog->ProgressBar()->geometry().left(), column0.left());
    EXPECT_EQ(dialog->ProgressBar()->geometry().right(), column5.right());
    EXPECT_EQ(dialog->ProgressBar()->geometry().top(), grid->cellRect(4, 0).top());
    EXPECT_TRUE(dialog->ConnectButton()->isDefault());
    EXPECT_EQ(dialog->ConnectButton()->text(), QString::fromUtf8("连接"));

    std::vector<std::pair<int, int>> bar;  // value, maximum
    QObject::connect(dialog->ProgressBar(), &QProgressBar::valueChanged,
                     [&](int value) {
                         bar.emplace_back(value, dialog->ProgressBar()->maximum());
                         // The first step, as drawn: the inputs off, 1 of 100.
                         if (bar.size() == 1)
                             WidgetTestSupport::SaveArtifact(dialog->grab().toImage(), "startup_dialog_starting");
                     });
    dialog->ConnectButton()->click();
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return !dialog->isVisible(); }, WAIT_MS));

    EXPECT_EQ(mmloop->GetState(), MMLoop::STATE_READY);  // the result the entry reads: 0
    EXPECT_TRUE(mmloop->IsLocalHost());                  // INIT_RUN came with value 1
    EXPECT_FALSE(mmloop->IsAutoFillK());
    const int total = static_cast<int>(mmloop->GetTotalSteps());
    ASSERT_GE(bar.size(), 3u);
    EXPECT_EQ(bar[0], std::make_pair(1, 100));
    EXPECT_EQ(bar[1], std::make_pair(0, total));
    EXPECT_EQ(bar.back(), std::make_pair(total, total));
    EXPECT_EQ(bar.size(), static_cast<std::size_t>(total) + 2);
    EXPECT_FALSE(chat->isVisible());

    // The login was the pane's own, for real, once.
    EXPECT_EQ(m_connected, 1);
    EXPECT_EQ(logins(), before + 1);
    EXPECT_EQ(chat->jid().toString(false), QStringLiteral("tester_example@example.test"));
}

// "Kavo only": Connect hides the dialog without a start; the entry then
// shows the chat window alone and logs in once. Its Exit with an event
// waiting asks, and No keeps the session; Exit once the user agrees logs out.
TEST_F(StartupRunTest, KavoOnlyLeavesTheChatWindowAloneLoggedInOnce)
{
    const int before = logins();
    m_dialog->show();
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return m_dialog->isVisible(); }, WAIT_MS));
    m_dialog->KavoOnlyBox()->setChecked(true);
    m_dialog->ConnectButton()->click();
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return !m_dialog->isVisible(); }, WAIT_MS));
    EXPECT_TRUE(m_dialog->IsKavoOnly());
    EXPECT_EQ(m_connected, 0) << "the dialog logged in itself";
    EXPECT_NE(m_mmloop->GetState(), MMLoop::STATE_READY) << "the terminal started";

    // As the entry goes on.
    m_dialog->DisconnectChat();
    m_chat->hide();
    m_chat->setParent(nullptr);
    m_chat->reclaimLoginPane();
    m_chat->createTrayIcon();
    m_chat->show();
    m_chat->StartLogin();
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return m_connected == 1; }, WAIT_MS))
        << TestSupport::ReadFile(TestSupport::TerminalChatServerLog());
    EXPECT_TRUE(m_chat->isVisible());
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(logins(), before + 1);
    WidgetTestSupport::SaveArtifact(m_chat->grab().toImage(), "startup_kavo_only");

    IUser::instance->addEvent(new WaitingEvent);
    {
        WidgetTestSupport::ModalAnswer no([](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::No); },
                                          WAIT_MS);
        m_chat->quit();
        ASSERT_TRUE(no.Answered());
        // The window's text, in the catalogue's language once it has it.
        EXPECT_EQ(no.Text(), QCoreApplication::translate(
                                 "ParloMainWindow", "There are still %1 unread event(s). Do you really want to logout now?")
                                 .arg(1));
    }
    // No: the session goes on.
    EXPECT_TRUE(m_chat->isVisible());
    EXPECT_TRUE(m_chat->jid().isValid());
    EXPECT_FALSE(TestSupport::ChatLastSessionWentUnavailable(TestSupport::TerminalChatServerLog(),
                                                             TestSupport::TerminalChatJid("tester")));
    {
        // Yes ends the program's loop, as the entry runs it; the timer only
        // stops a test that would hang.
        WidgetTestSupport::ModalAnswer yes(
            [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Yes); }, WAIT_MS);
        QTimer::singleShot(0, m_chat, &ParloMainWindow::quit);
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, qApp, &QCoreApplication::quit);
        stuck.start(WAIT_MS);
        QApplication::exec();
        EXPECT_TRUE(stuck.isActive()) << "Exit did not end the loop";
        ASSERT_TRUE(yes.Answered());
    }
    m_chat->waitForLogout(WAIT_MS);
    // The client may close its end before the server logged what it read.
    EXPECT_TRUE(TestSupport::PollUntil(
        [] {
            return TestSupport::ChatLastSessionWentUnavailable(TestSupport::TerminalChatServerLog(),
                                                               TestSupport::TerminalChatJid("tester"));
        },
        WAIT_MS));
    EXPECT_EQ(logins(), before + 1);
}

} // namespace

} // namespace StartupRun_test
