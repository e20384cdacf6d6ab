// The chat window's and login pane's stand-ins: the pane's checks with their
// boxes, the login reported from the event loop, no registration; the window
// lends and reclaims its pane, logs out, keeps what is published, and logs in
// by itself only when the fields allow it.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>

#include "LocalChatWindow.h"
#include "LocalLoginPane.h"
#include "WidgetTestSupport.h"

namespace ChatStandIns_test {

namespace {

using WidgetTestSupport::ModalAnswer;

void clickOk(QWidget* box)
{
    WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Ok);
}

TEST(LocalLoginPane, ChecksTheFieldsAndReportsTheLoginLater)
{
    struct Row
    {
        const char* id;
        const char* password;
        const char* box;  // null: the login starts
    } const rows[] = {
        {"", "pw", "Please enter a valid ID."},
        {"", "", "Please enter a valid ID."},
        {"trader7", "", "The password is empty. Enter it and try again"},
        {"guest", "", "The password is empty. Enter it and try again"},
        {"GUEST", "", nullptr},
        {"trader7", "pw", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.id) + "/" + row.password);
        LocalLoginPane pane(nullptr);
        QSignalSpy connected(&pane, &DVLoginPaneIF::connected);
        pane.setLoginFields(QString::fromUtf8(row.id), QString::fromUtf8(row.password));
        EXPECT_EQ(pane.FieldsAllowLogin(), row.box == nullptr);
        const ModalAnswer answer(clickOk, 2000);
        EXPECT_EQ(pane.slotLogin(), row.box == nullptr);
        EXPECT_EQ(connected.count(), 0);  // never inside the call
        if (row.box != nullptr) {
            EXPECT_EQ(answer.Text(), QString::fromUtf8(row.box));
            EXPECT_FALSE(connected.wait(100));
        } else {
            EXPECT_TRUE(connected.wait(5000));
            EXPECT_EQ(connected.count(), 1);
        }
    }
}

TEST(LocalLoginPane, RegistrationNeedsTheChatService)
{
    LocalLoginPane pane(nullptr);
    QSignalSpy registered(&pane, &DVLoginPaneIF::Registered_SIGNAL);
    const ModalAnswer answer(clickOk);
    EXPECT_FALSE(pane.slotRegister());
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(answer.Text(), QStringLiteral("Registration needs the chat service."));
    EXPECT_EQ(registered.count(), 0);
}

TEST(LocalChatWindow, LendsItsPaneLogsOutAndKeepsWhatIsPublished)
{
    LocalChatWindow window(nullptr);
    DVLoginPaneIF* pane = window.loginPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(window.isAncestorOf(pane));
    QWidget elsewhere;
    pane->setParent(&elsewhere);
    window.reclaimLoginPane();
    EXPECT_TRUE(window.isAncestorOf(pane));
    EXPECT_TRUE(window.logout());
    window.publishAdvice(QStringLiteral("advice@drovane.example"), QStringLiteral("标题"), QStringLiteral("内容"));
    ASSERT_EQ(window.Published().size(), 1u);
    EXPECT_EQ(window.Published()[0].title, QStringLiteral("标题"));
    EXPECT_EQ(window.Published()[0].text, QStringLiteral("内容"));
    EXPECT_EQ(window.Published()[0].recipient, QStringLiteral("advice@drovane.example"));
}

// The chat-only start: no box when nothing was entered, a login when the fields allow one.
TEST(LocalChatWindow, StartLoginOnlyWhenTheFieldsAllowIt)
{
    for (bool filled : {false, true}) {
        SCOPED_TRACE(filled);
        LocalChatWindow window(nullptr);
        QSignalSpy connected(window.loginPane(), &DVLoginPaneIF::connected);
        if (filled)
            window.loginPane()->setLoginFields(QStringLiteral("trader7"), QStringLiteral("pw"));
        const ModalAnswer answer(clickOk, 500);
        window.StartLogin();
        EXPECT_EQ(connected.wait(filled ? 5000 : 300), filled);
        EXPECT_FALSE(answer.Answered());
    }
}

} // namespace

} // namespace ChatStandIns_test
