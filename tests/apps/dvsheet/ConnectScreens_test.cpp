// The relay button's result boxes on a real X server, in the application's
// Chinese font, with the relay program DVRelay (off-screen) as the relay:
// the failure box while no relay runs; the linked box shown on the
// application thread while the relay's fetch of a sheet is still answered,
// titled "Drovane", its text drawn; the button pressed after it. The
// screenshots go to build/artifacts/ to be looked at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AddInModule.h"
#include "Connect.h"
#include "DVSheetIds.h"
#include "DVSheet_MMLoop.h"
#include "DVSheet_TransmitMLoop.h"
#include "RelayProgramChild.h"
#include "SheetModel.h"
#include "WidgetTestSupport.h"

namespace ConnectScreens_test {
namespace {

using namespace sheetapp;
using RelayProgramTest::RelayOptions;
using RelayProgramTest::RelayProgram;

constexpr int WAIT_MS = 20000;   // bounds a failure only

// Dark pixels of drawn text on a light window.
int darkPixels(const QImage& image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 96 ? 1 : 0;
    return dark;
}

TEST(ConnectScreens, TheFailedAndLinkedBoxesAreDrawnInTheChineseFontAndTheButtonGoesDown)
{
    const std::string tag = "dvsheet-screens-" + std::to_string(getpid());
    setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
    signal(SIGPIPE, SIG_IGN);
    QTemporaryDir config, product;
    ASSERT_TRUE(config.isValid() && product.isValid());
    setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
    ASSERT_TRUE(QDir(config.path()).mkpath(QStringLiteral("Drovane")));
    QFile registry(config.path() + QStringLiteral("/Drovane/registry.ini"));
    ASSERT_TRUE(registry.open(QIODevice::WriteOnly));
    registry.write("[Software/Drovane]\nInstall_Dir=" + product.path().toUtf8() + "\n");
    registry.close();
    // The application's font, the CJK alias of the install.
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("SimSun"));
    QApplication::setFont(font);

    auto app = CreateApplication();
    ASSERT_TRUE(app->GetWorkbooks().value->Add());
    void* raw = nullptr;
    ASSERT_EQ(CAddInModule::Instance().GetClassObject(DVSheetIds::CONNECT_CLASS_ID, InterfaceId::ClassFactory, &raw),
              RESULT_OK);
    auto factory = Ref<ClassFactory>::Adopt(static_cast<ClassFactory*>(raw));
    ASSERT_EQ(factory->CreateInstance(nullptr, InterfaceId::AddinConnection, &raw), RESULT_OK);
    auto connection = Ref<AddinConnection>::Adopt(static_cast<AddinConnection*>(raw));
    ASSERT_EQ(connection->OnConnection(app.get(), ConnectMode::Startup, nullptr, Variant()), RESULT_OK);
    auto* connect = static_cast<CConnect*>(connection.get());

    // A click of the relay button: the box's title, text and pixels once
    // drawn; duringBox runs while it is open.
    struct Shown
    {
        QImage shot;
        QString title, text;
        bool disabledMeanwhile = false;
    };
    const auto clickRelayButton = [&](const std::function<void()>& duringBox) {
        Shown shown;
        WidgetTestSupport::ModalAnswer answer([&](QWidget* window) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            shown.title = window->windowTitle();
            // What the server shows once the first paint reached it.
            WidgetTestSupport::WaitUntil([&] {
                shown.shot = window->screen()->grabWindow(window->winId()).toImage();
                return darkPixels(shown.shot) > 40;
            }, WAIT_MS);
            shown.disabledMeanwhile = !connect->TEST_RelayButton()->Enabled().value;
            duringBox();
            WidgetTestSupport::ClickMessageBoxButton(window, QMessageBox::Ok);
        }, WAIT_MS);
        EXPECT_EQ(connect->TEST_RelayButton()->Click(), RESULT_OK);
        EXPECT_TRUE(WidgetTestSupport::WaitUntil([&] { return answer.Answered(); }, WAIT_MS));
        shown.text = answer.Text();
        return shown;
    };
    // The text is drawn: dark pixels, far fewer than a filled box.
    const auto expectDrawn = [](const QImage& shot) {
        ASSERT_FALSE(shot.isNull());
        const int dark = darkPixels(shot);
        EXPECT_GT(dark, 40);
        EXPECT_LT(dark, shot.width() * shot.height() / 4);
    };

    // No relay yet.
    const Shown failed = clickRelayButton([] {});
    EXPECT_EQ(failed.title, QStringLiteral("Drovane"));
    EXPECT_EQ(failed.text, QStringLiteral("连接转发器失败！"));
    expectDrawn(failed.shot);
    WidgetTestSupport::SaveArtifact(failed.shot, "dvsheet_relay_link_failed");
    EXPECT_EQ(connect->TEST_RelayButton()->State().value, BUTTON_UP);

    // The relay program, off-screen; its verbs answer once its loops run.
    RelayProgram relay(RelayOptions{"", "", "offscreen", ""});
    ASSERT_EQ(relay.Ask("window").rfind("window ", 0), 0U);
    std::string fetched;
    const Shown linked = clickRelayButton([&] {
        // The relay fetches a sheet while the box is open, as a double-click in its tree does.
        const std::string id = std::to_string(connect->TEST_Loop()->TEST_Relay().TEST_Attendant().ClientId());
        if (relay.Ask("show-sheet " + id + "\tBook1\tSheet1") == "posted")
            fetched = relay.WaitAnswerStarting("sheet", "sheet Book1\tSheet1\t");
    });
    EXPECT_EQ(linked.title, QStringLiteral("Drovane"));
    EXPECT_EQ(linked.text, QStringLiteral("连接转发器成功！"));
    EXPECT_TRUE(linked.disabledMeanwhile);
    EXPECT_EQ(fetched.rfind("sheet Book1\tSheet1\t", 0), 0U) << fetched;
    expectDrawn(linked.shot);
    WidgetTestSupport::SaveArtifact(linked.shot, "dvsheet_relay_linked");
    EXPECT_EQ(connect->TEST_RelayButton()->State().value, BUTTON_DOWN);
    EXPECT_TRUE(connect->TEST_RelayButton()->Enabled().value);

    connect->TEST_SetPollMilliseconds(0);
    EXPECT_EQ(connection->OnDisconnection(DisconnectMode::HostShutdown, Variant()), RESULT_OK);
    connection = nullptr;
    ASSERT_EQ(kill(relay.Pid(), SIGTERM), 0);
    const int status = relay.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    app->Shutdown();
    RelayProgramTest::RemoveChannelNames(tag);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("DV_CHANNEL_TAG");
}

} // namespace
} // namespace ConnectScreens_test
