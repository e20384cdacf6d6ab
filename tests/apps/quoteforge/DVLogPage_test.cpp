// The simulator's log page: the time label, the minute before each line of
// its stream, text held until its line ends, and the keys it passes on.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include "DVLogPage.h"
#include "WidgetTestSupport.h"

namespace DVLogPage_test {

namespace {

using WidgetTestSupport::WaitUntil;

TEST(DVLogPage, TimeLabelFollowsTheServerTime)
{
    DVLogPage page(true, nullptr);
    ASSERT_NE(page.TimeLabel(), nullptr);
    EXPECT_EQ(page.TimeLabel()->text(), QStringLiteral("ServerTime:0:00"));
    page.SetServerTime(570);
    EXPECT_TRUE(WaitUntil([&] { return page.TimeLabel()->text() == QStringLiteral("ServerTime:9:30"); }));
    page.SetServerTime(905);
    EXPECT_TRUE(WaitUntil([&] { return page.TimeLabel()->text() == QStringLiteral("ServerTime:15:05"); }));

    DVLogPage bare(false, nullptr);
    EXPECT_EQ(bare.TimeLabel(), nullptr);
}

TEST(DVLogPage, LinesCarryTheMinuteAndWaitForTheirEnd)
{
    DVLogPage page(true, nullptr);
    page.SetLinePrefix(true);
    page.SetServerTime(600);
    page.LogStream() << L"收到实时数据请求：";
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.TextView()->toPlainText().isEmpty());
    page.LogStream() << L"SZ 000001" << std::endl;
    ASSERT_TRUE(WaitUntil([&] { return !page.TextView()->toPlainText().isEmpty(); }));
    const QString line = page.TextView()->toPlainText();
    EXPECT_TRUE(line.contains(QStringLiteral("[10:00]: 收到实时数据请求：SZ 000001"))) << line.toStdString();

    // Without the prefix switched on, a line has none.
    DVLogPage plain(true, nullptr);
    plain.LogStream() << L"line" << std::endl;
    ASSERT_TRUE(WaitUntil([&] { return !plain.TextView()->toPlainText().isEmpty(); }));
    EXPECT_FALSE(plain.TextView()->toPlainText().contains(QStringLiteral("[0:00]: ")));
}

// A writer thread fills the page while the GUI thread moves the minute (the
// thread sanitizer build checks the pair).
TEST(DVLogPage, AWriterThreadAndTheMinuteMeetSafely)
{
    DVLogPage page(true, nullptr);
    page.SetLinePrefix(true);
    constexpr int LINES = 200;
    std::thread writer([&] {
        for (int i = 0; i < LINES; ++i)
            page.LogStream() << L"line " << i << std::endl;
    });
    for (int minute = 570; minute < 600; ++minute) {
        page.SetServerTime(minute);
        QCoreApplication::processEvents();
    }
    writer.join();
    EXPECT_TRUE(WaitUntil([&] { return page.TextView()->document()->blockCount() >= LINES; }));
    EXPECT_TRUE(page.TextView()->toPlainText().contains(QStringLiteral("line 199")));
}

TEST(DVLogPage, EscapeF5AndF10LeaveThePageWhenShown)
{
    DVLogPage page(true, nullptr);
    QSignalSpy escapes(&page, &DVLogPage::Escape_SIGNAL);
    QTest::keyClick(&page, Qt::Key_Escape);
    EXPECT_EQ(escapes.count(), 0);  // hidden
    page.show();
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_F5, Qt::Key_F10, Qt::Key_A, Qt::Key_F3})
        QTest::keyClick(&page, key);
    EXPECT_EQ(escapes.count(), 3);
}

} // namespace

} // namespace DVLogPage_test
