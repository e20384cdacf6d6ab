// The main window's count-down after a lost futures connection, against the
// real futures quote loop and the scripted futures quote server: the server
// stopped brings the connection error, a reconnection while it is away fails
// and leaves the offline title, the server back makes the next one succeed.
// Dialogs and sounds go to the rig's recording doubles.

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "DVRTMonitor_Future.h"
#include "FuturesEngineRig.h"
#include "MainWindowRig.h"

namespace MainWindowReconnect_test {

namespace mainwindow_reconnect_test {

using FuturesTest::Engine;
using mainwindow_test::Rig;
using WidgetTestSupport::WaitUntil;

// Passes what is sent to it on to the target and keeps each answer.
class AnswerLog final : public ELThread
{
public:
    struct Answer
    {
        int code;
        bool sync;
        bool result;
    };
    explicit AnswerLog(ELThread& target) : m_target(target) {}
    bool HandleMessage(ELThreadMessage& message) override
    {
        bool result = true;
        if (message.sync)
            result = m_target.SendMessage(message.code, message.value, message.data);
        else
            m_target.PostMessage(message.code, message.value, message.data);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.push_back({message.code, message.sync, result});
        return result;
    }
    std::vector<Answer> Answers() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answers;
    }

private:
    ELThread& m_target;
    mutable std::mutex m_mutex;
    std::vector<Answer> m_answers;
};

TEST(MainWindowReconnect, FuturesCountDownAgainstTheScriptedServer)
{
    Rig rig;
    Engine e;
    AnswerLog toFutures(e.loop);
    // As the main loop routes them: the futures loop's own reconnection goes
    // back to it, its connection error to the GUI loop, the window's
    // reconnection to the futures loop.
    e.main.Route(FUR_QUOTE_RECONNECT, &e.loop);
    e.main.Route(FUR_QUOTE_CONNECTION_ERROR, rig.gui.get());
    rig.main.Route(FUR_QUOTE_RECONNECT, &toFutures);
    rig.Build();
    ASSERT_TRUE(e.startUp());
    e.setPar(0xFF23);
    ASSERT_TRUE(e.waitFrames(FuturesTest::FuturesPort::Monitor, 0x64, 1));

    DVMainWindow& window = *rig.window;
    QObject counter;
    int futuresErrors = 0;
    QObject::connect(&window, &DVMainWindow::ConnectionError_SIGNAL, &counter,
                     [&futuresErrors](int market) { futuresErrors += market == 1 ? 1 : 0; }, Qt::QueuedConnection);
    rig.calls.runCodes = {0, 0};
    rig.calls.duringRun = [&](DVECDiag&) {
        if (rig.calls.runs == 1) {
            // An error of the other market while the count-down shows, through
            // the GUI loop: no second count-down, its flag is taken up.
            rig.gui->PostMessage(QUOTE_CONNECTION_ERROR, 0, nullptr);
            EXPECT_TRUE(WaitUntil([&] { return !window.StockUp(); }, 20000));
        } else {
            // The failed reconnection reported its own error, met while
            // this count-down shows: it opens no second one.
            EXPECT_TRUE(WaitUntil([&] { return futuresErrors == 2; }, 20000)) << futuresErrors;
            e.startServer();
        }
    };
    e.stopServer();
    ASSERT_TRUE(WaitUntil([&] { return rig.calls.runs == 2 && window.FuturesUp(); }, 30000))
        << rig.calls.runs << " count-downs";
    EXPECT_EQ(rig.calls.maxRunDepth, 1);
    // The lost connection's and the failed reconnection's.
    EXPECT_EQ(e.main.Count(FUR_QUOTE_CONNECTION_ERROR), 2u);
    ASSERT_EQ(rig.calls.titlesAtRun.size(), 2u);
    EXPECT_EQ(rig.calls.titlesAtRun[0], window.NormalTitle());
    EXPECT_EQ(rig.calls.titlesAtRun[1], window.OfflineTitle());
    EXPECT_EQ(window.windowTitle(), window.NormalTitle());
    EXPECT_TRUE(window.StockUp());
    // The failed attempt, then the one with the server back; both sent.
    const std::vector<AnswerLog::Answer> answers = toFutures.Answers();
    ASSERT_EQ(answers.size(), 2u);
    for (const AnswerLog::Answer& answer : answers) {
        EXPECT_EQ(answer.code, FUR_QUOTE_RECONNECT);
        EXPECT_TRUE(answer.sync);
    }
    EXPECT_FALSE(answers[0].result);
    EXPECT_TRUE(answers[1].result);
    ASSERT_EQ(rig.main.Count(QUOTE_RECONNECT), 1u);
    EXPECT_TRUE(rig.main.Of(QUOTE_RECONNECT)[0].sync);
    ASSERT_EQ(rig.calls.played.size(), 2u);
    for (const auto& played : rig.calls.played) {
        EXPECT_EQ(played.first, QString::fromStdString(rig.AppDir() + "/sounds/alarm.wav"));
        EXPECT_EQ(played.second, DVMainWindow::ALARM_LOOPS);
    }
    EXPECT_EQ(rig.calls.stops, 2);
    // The engine is back: its market subscribed again, no reconnection pending.
    EXPECT_TRUE(e.waitFrames(FuturesTest::FuturesPort::Monitor, 0x64, 1));
    EXPECT_FALSE(g_GlobalConfig.IsFurReconnecting());

    // Lost again: Cancel ends through the logout.
    rig.calls = mainwindow_test::Calls();
    rig.calls.runCodes = {1};
    ASSERT_TRUE(e.waitUntil([&] { return e.loop.TEST_Monitor().IsRunning(); }));
    e.stopServer();
    ASSERT_TRUE(WaitUntil([&] { return rig.calls.quits == 1; }, 30000)) << rig.calls.runs << " count-downs";
    EXPECT_EQ(rig.calls.runs, 1);
    EXPECT_EQ(rig.chat.logouts, 1);
    EXPECT_EQ(toFutures.Answers().size(), 2u);
}

} // namespace mainwindow_reconnect_test

} // namespace MainWindowReconnect_test
