// The relay button's result box on a real X server, in the application's
// Chinese font: shown on the application thread while the relay's requests
// are still answered, titled "Drovane", its text drawn; the button pressed
// after it. The screenshot goes to build/artifacts/ to be looked at.

#include <gtest/gtest.h>

#include <cstdlib>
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
#include <unistd.h>

#include "AddInModule.h"
#include "Connect.h"
#include "DVSheetIds.h"
#include "DVSheet_MMLoop.h"
#include "DVSheet_TransmitMLoop.h"
#include "EPIFProbeChild.h"
#include "SheetModel.h"
#include "WidgetTestSupport.h"

namespace ConnectScreens_test {
namespace {

using namespace sheetapp;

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

TEST(ConnectScreens, TheLinkedBoxIsDrawnInTheChineseFontAndTheButtonGoesDown)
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
    ChannelTest::Probe relay(RELAY_PROBE_PATH, {});
    ASSERT_EQ(relay.Read(WAIT_MS), "ready");
    void* raw = nullptr;
    ASSERT_EQ(CAddInModule::Instance().GetClassObject(DVSheetIds::CONNECT_CLASS_ID, InterfaceId::ClassFactory, &raw),
              RESULT_OK);
    auto factory = Ref<ClassFactory>::Adopt(static_cast<ClassFactory*>(raw));
    ASSERT_EQ(factory->CreateInstance(nullptr, InterfaceId::AddinConnection, &raw), RESULT_OK);
    auto connection = Ref<AddinConnection>::Adopt(static_cast<AddinConnection*>(raw));
    ASSERT_EQ(connection->OnConnection(app.get(), ConnectMode::Startup, nullptr, Variant()), RESULT_OK);
    auto* connect = static_cast<CConnect*>(connection.get());

    QImage shot;
    QString title, text;
    bool disabledMeanwhile = false;
    std::string content;
    QTemporaryDir cells;
    {
        WidgetTestSupport::ModalAnswer answer([&](QWidget* window) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            title = window->windowTitle();
            // What the server shows once the first paint reached it.
            WidgetTestSupport::WaitUntil([&] {
                shot = window->screen()->grabWindow(window->winId()).toImage();
                return darkPixels(shot) > 40;
            }, WAIT_MS);
            disabledMeanwhile = !connect->TEST_RelayButton()->Enabled().value;
            // The relay asks for cells while the box is open.
            const std::string id = std::to_string(connect->TEST_Loop()->TEST_Relay().TEST_Attendant().ClientId());
            relay.Tell("ask-content " + id + " " + cells.filePath(QStringLiteral("c.tsv")).toStdString()
                       + " Book1\tSheet1");
            for (std::string line = relay.Read(WAIT_MS); !line.empty(); line = relay.Read(WAIT_MS))
                if (line.rfind("content ", 0) == 0) {
                    content = line;
                    break;
                }
            WidgetTestSupport::ClickMessageBoxButton(window, QMessageBox::Ok);
        }, WAIT_MS);
        ASSERT_EQ(connect->TEST_RelayButton()->Click(), RESULT_OK);
        ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return answer.Answered(); }, WAIT_MS));
        text = answer.Text();
    }
    EXPECT_EQ(title, QStringLiteral("Drovane"));
    EXPECT_EQ(text, QStringLiteral("连接转发器成功！"));
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_EQ(content.rfind("content ", 0), 0U) << content;
    ASSERT_FALSE(shot.isNull());
    WidgetTestSupport::SaveArtifact(shot, "dvsheet_relay_linked");
    // The text is drawn: dark pixels, far fewer than a filled box.
    const int dark = darkPixels(shot);
    EXPECT_GT(dark, 40);
    EXPECT_LT(dark, shot.width() * shot.height() / 4);
    EXPECT_EQ(connect->TEST_RelayButton()->State().value, BUTTON_DOWN);
    EXPECT_TRUE(connect->TEST_RelayButton()->Enabled().value);

    connect->TEST_SetPollMilliseconds(0);
    EXPECT_EQ(connection->OnDisconnection(DisconnectMode::HostShutdown, Variant()), RESULT_OK);
    connection = nullptr;
    relay.Tell("exit");
    relay.Finish();
    app->Shutdown();
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("DV_CHANNEL_TAG");
}

} // namespace
} // namespace ConnectScreens_test
