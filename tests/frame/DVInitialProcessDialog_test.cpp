// The start-up dialog's rules on a recording main loop: the stored settings
// and the check-box rules, the guest name, what Connect stores and posts,
// Cancel, "-a", Esc and the refused close while starting, the progress as
// the main loop drives it from its own thread, the chat window's place and
// the login pane's results (a chat window double), Register on the system
// domain.

#include <filesystem>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "ChatWindowDouble.h"
#include "DamagedFiles.h"
#include "DVInitialProcessDialog.h"
#include "MessageCodes.h"
#include "ModuleConstants.h"
#include "StartupDialogTestSupport.h"
#include "WidgetTestSupport.h"

namespace DVInitialProcessDialog_test {

namespace {

using ModuleConstants::LoginSettingsKeys;
using WidgetTestSupport::TypeInto;
using WidgetTestSupport::WaitUntil;

constexpr int WAIT_MS = 20000;

// Uses the key's enumerator as the index into the table of names, so the enumeration and the table
// must keep the same order.
const std::wstring& key(ModuleConstants::LoginSettingsKey which)
{
    return LoginSettingsKeys[which];
}

class StartupDialog : public StartupDialogFixture
{
protected:
    // A dialog over a chat window double (owned by the dialog).
    std::unique_ptr<DVInitialProcessDialog> MakeDialog()
    {
        ChatWindowDouble* chat = nullptr;
        return MakeDialog(chat);
    }
    // Hands out the double so a test can steer its pane. The pointer is borrowed: the dialog owns
    // the chat window, and the pointer dangles once the dialog is destroyed.
    std::unique_ptr<DVInitialProcessDialog> MakeDialog(ChatWindowDouble*& chat)
    {
        chat = new ChatWindowDouble;
        return std::make_unique<DVInitialProcessDialog>(m_appDir, chat, &m_loop);
    }
    // ASSERT_TRUE needs a function that returns void, and a failure in it leaves only this helper,
    // not the test that called it.
    static void Show(DVInitialProcessDialog& dialog)
    {
        dialog.show();
        ASSERT_TRUE(WaitUntil([&] { return dialog.IsDialogVisible(); }));
    }
    // Nothing arrives at the loop for a while.
    bool NothingPosted() const
    {
        // qWait keeps the event loop running, so calls queued to the GUI thread get their chance
        // to post. The answer covers every message the recording loop still holds, not just those
        // of the last 200 ms.
        QTest::qWait(200);
        return m_loop.Messages().empty();
    }
};

TEST_F(StartupDialog, StoredSettingsGiveTheFieldsAndOptionsInTheirOrder)
{
    struct Row
    {
        const char* name;
        const char* stored;
        const char* user;
        // Whether an account counts as stored: the box is ticked and a password is in its field. A
        // user name without a password does not count, so its row expects an empty user field too.
        bool keep;
        bool kavo;
        bool autoFill, autoFillEnabled;
        // The stored options are applied in the order Kavo only, Auto Fill K, local server. With
        // all three set, Kavo only disables the other two, Auto Fill K is ticked while disabled,
        // then the local server unticks it and stays ticked itself. That ends as true, false,
        // false, true, false in the columns from kavo on.
        bool local, localEnabled;
    } const rows[] = {
        {"nothing", "", "", false, false, false, true, false, true},
        {"an account", "<User>trader7</User><Password>pw-in-clear</Password>", "trader7", true, false, false, true,
         false, true},
        {"a user without password", "<User>trader7</User><Password></Password>", "", false, false, false, true, false,
         true},
        {"auto fill", "<AutoFillK>1</AutoFillK>", "", false, false, true, true, false, true},
        {"local server over auto fill", "<AutoFillK>1</AutoFillK><LocalHost>1</LocalHost>", "", false, false, false,
         false, true, true},
        {"kavo only", "<KavoOnly>1</KavoOnly>", "", false, true, false, false, false, false},
        // Applied after "Kavo only": checked, but left disabled.
        {"kavo only then auto fill", "<KavoOnly>1</KavoOnly><AutoFillK>1</AutoFillK>", "", false, true, true, false,
         false, false},
        {"kavo only then local", "<KavoOnly>1</KavoOnly><LocalHost>1</LocalHost>", "", false, true, false, false, true,
         false},
        {"all three", "<KavoOnly>1</KavoOnly><AutoFillK>1</AutoFillK><LocalHost>1</LocalHost>", "", false, true, false,
         false, true, false},
        {"any text counts as set", "<LocalHost>0</LocalHost>", "", false, false, false, false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteUserConfig(row.stored);
        const auto dialog = MakeDialog();
        EXPECT_EQ(dialog->UserField()->text(), QString::fromUtf8(row.user));
        EXPECT_EQ(dialog->PasswordField()->text().isEmpty(), !row.keep);
        EXPECT_EQ(dialog->KeepAccountBox()->isChecked(), row.keep);
        EXPECT_EQ(dialog->KavoOnlyBox()->isChecked(), row.kavo);
        EXPECT_TRUE(dialog->KavoOnlyBox()->isEnabled());
        EXPECT_EQ(dialog->AutoFillKBox()->isChecked(), row.autoFill);
        EXPECT_EQ(dialog->AutoFillKBox()->isEnabled(), row.autoFillEnabled);
        EXPECT_EQ(dialog->LocalServerBox()->isChecked(), row.local);
        EXPECT_EQ(dialog->LocalServerBox()->isEnabled(), row.localEnabled);
        EXPECT_TRUE(dialog->ConnectButton()->isDefault());
        EXPECT_EQ(dialog->IsKavoOnly(), row.kavo);
    }
}

TEST_F(StartupDialog, CheckBoxRulesFollowTheClicks)
{
    const auto dialog = MakeDialog();
    QCheckBox* autoFill = dialog->AutoFillKBox();
    QCheckBox* local = dialog->LocalServerBox();
    autoFill->setChecked(true);
    local->setChecked(true);
    EXPECT_FALSE(autoFill->isChecked());
    EXPECT_FALSE(autoFill->isEnabled());
    // Unticking gives the other box back but not the tick it had before the local server took it.
    local->setChecked(false);
    EXPECT_TRUE(autoFill->isEnabled());
    EXPECT_FALSE(autoFill->isChecked());
    local->setChecked(true);
    // Ticked in the running dialog, Kavo only also unticks a ticked local server. That differs
    // from the stored settings, where the local server is applied after Kavo only and so stays
    // ticked, though disabled.
    dialog->KavoOnlyBox()->setChecked(true);
    EXPECT_FALSE(local->isChecked());
    EXPECT_FALSE(local->isEnabled());
    EXPECT_FALSE(autoFill->isEnabled());
    dialog->KavoOnlyBox()->setChecked(false);
    EXPECT_TRUE(local->isEnabled());
    EXPECT_TRUE(autoFill->isEnabled());
    // A partly checked state changes nothing.
    dialog->LSCK_SLOT(Qt::PartiallyChecked);
    dialog->KavoOnlySel_SLOT(Qt::PartiallyChecked);
    EXPECT_TRUE(local->isEnabled());
    EXPECT_TRUE(autoFill->isEnabled());
}

// The match is on the whole name and on its case: GUESU, guest and GUESTS leave the password
// enabled. The local login pane draws the same line, accepting an empty password for GUEST but not
// for guest.
TEST_F(StartupDialog, TheGuestNameEmptiesAndDisablesThePassword)
{
    const auto dialog = MakeDialog();
    QLineEdit* password = dialog->PasswordField();
    struct Step
    {
        const char* user;
        bool enabled;
    } const steps[] = {{"GUEST", false}, {"GUESU", true}, {"GUEST", false}, {"guest", true}, {"GUESTS", true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.user);
        TypeInto(password, QStringLiteral("secret"));
        TypeInto(dialog->UserField(), QString::fromUtf8(step.user));
        EXPECT_EQ(password->isEnabled(), step.enabled);
        if (!step.enabled) {
            EXPECT_TRUE(password->text().isEmpty());
        }
    }
    // Enabled again it starts empty: the text was taken when the guest came.
    TypeInto(dialog->UserField(), QStringLiteral("GUEST"));
    TypeInto(dialog->UserField(), QStringLiteral("GUESX"));
    EXPECT_TRUE(password->isEnabled());
    EXPECT_TRUE(password->text().isEmpty());
    // The field takes word characters only.
    TypeInto(dialog->UserField(), QStringLiteral("a b;c"));
    EXPECT_EQ(dialog->UserField()->text(), QStringLiteral("abc"));
}

TEST_F(StartupDialog, ConnectWithoutKeepingStoresAnEmptyAccountBeforeTheLoginFails)
{
    WriteUserConfig("<User>trader7</User><Password>old-secret</Password>");
    ChatWindowDouble* chat = nullptr;
    const auto dialog = MakeDialog(chat);
    Show(*dialog);
    dialog->KeepAccountBox()->setChecked(false);
    dialog->UserField()->clear();
    dialog->LocalServerBox()->setChecked(true);
    // The pane refuses the empty ID (the real one after its box); the
    // settings are on disk by the time it is asked.
    std::string userAtLogin = "not asked";
    // A text that no check below expects: if the pane is never asked, the comparisons see it
    // instead of an empty string and fail.
    std::string passwordAtLogin = "not asked";
    // Runs inside slotLogin, so it reads the file at the moment of the login and not after the
    // dialog has dealt with the refusal. Connect must therefore write the settings first and log
    // in second.
    chat->pane->onLogin = [&] {
        userAtLogin = StoredOnDisk(key(ModuleConstants::LOGIN_USER));
        passwordAtLogin = StoredOnDisk(key(ModuleConstants::LOGIN_PASSWORD));
        return false;
    };
    dialog->ConnectButton()->click();
    ASSERT_EQ(chat->pane->logins, 1);
    // The pane gets the fields as typed; only what is kept is emptied.
    EXPECT_EQ(chat->pane->id, QString());
    EXPECT_EQ(chat->pane->password, QStringLiteral("old-secret"));
    EXPECT_EQ(userAtLogin, "");
    EXPECT_EQ(passwordAtLogin, "");
    EXPECT_FALSE(chat->isVisible());
    EXPECT_EQ(StoredOnDisk(key(ModuleConstants::LOGIN_USER)), "");
    EXPECT_EQ(StoredOnDisk(key(ModuleConstants::LOGIN_PASSWORD)), "");
    EXPECT_EQ(StoredOnDisk(key(ModuleConstants::LOGIN_LOCAL_HOST)), "1");
    EXPECT_EQ(StoredOnDisk(key(ModuleConstants::LOGIN_KAVO_ONLY)), "");
    EXPECT_NE(TestSupport::ReadFile(UserFile()).find("<User"), std::string::npos);
    // The refused login changes nothing else: inputs on, nothing posted.
    EXPECT_TRUE(dialog->ConnectButton()->isEnabled());
    EXPECT_TRUE(NothingPosted());
    EXPECT_TRUE(dialog->isVisible());
}

// A damaged user.xml: the dialog says what was lost and where the file is
// kept, and Connect (which stores the login settings) leaves the file and
// everything beside it as it was.
TEST_F(StartupDialog, ADamagedUserFileIsToldAndNotWrittenOverByConnect)
{
    for (const TestSupport::Damage& damage : TestSupport::DAMAGES) {
        SCOPED_TRACE(damage.name);
        WriteUserConfig("<User>trader7</User><KLUDate_Stock>20240105</KLUDate_Stock>");
        TestSupport::WriteFile(m_app.file("config.xml"), "<Config/>");
        TestSupport::ApplyDamage(UserFile(), damage.kind);
        testing::internal::CaptureStderr();
        m_config.Load(m_appDir);
        testing::internal::GetCapturedStderr();
        // Taken after the load, because the load already sets a copy of the damaged file aside.
        // The comparison after Connect then shows only what happened since, which must be nothing.
        const auto before = TestSupport::FolderBytes(m_app.path());

        ChatWindowDouble* chat = nullptr;
        const auto dialog = MakeDialog(chat);
        Show(*dialog);
        const QString notice = dialog->DamageNotice()->text();
        EXPECT_TRUE(dialog->DamageNotice()->isVisible());
        EXPECT_TRUE(notice.contains(QStringLiteral("user.xml 已损坏"))) << notice.toStdString();
        const auto copies = TestSupport::KeptCopies(UserFile());
        // A folder in the file's place leaves no copy to point to; each other kind of damage
        // leaves one, and the notice must name it.
        if (damage.kind == TestSupport::DamageKind::Folder) {
            EXPECT_TRUE(copies.empty());
        } else {
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_TRUE(notice.contains(QString::fromStdString(copies.begin()->first))) << notice.toStdString();
        }

        // Fills in an account that Connect would normally store, so an unchanged folder below can
        // only come from its refusal to write.
        dialog->KeepAccountBox()->setChecked(true);
        TypeInto(dialog->UserField(), QStringLiteral("guest7"));
        dialog->PasswordField()->setText(QStringLiteral("pw"));
        chat->pane->onLogin = [] { return false; };
        dialog->ConnectButton()->click();
        ASSERT_EQ(chat->pane->logins, 1);
        EXPECT_EQ(TestSupport::FolderBytes(m_app.path()), before);
        // remove_all also removes a folder, which one kind of damage leaves in the file's place.
        // The copies go too, or the next round would count more than one.
        std::filesystem::remove_all(UserFile());
        for (const auto& copy : copies)
            std::filesystem::remove_all(copy.first);
    }
}

// A damaged protection key costs the stored password, not the user name.
TEST_F(StartupDialog, ADamagedKeyKeepsTheUserNameAndAsksForThePassword)
{
    WriteUserConfig("<User>trader7</User><Password>old-secret</Password>");
    MakeDialog();  // protects the password in clear under a new key
    // rfind with position 0 looks only at the very start, so this asks whether the stored value
    // begins with the prefix.
    ASSERT_EQ(StoredOnDisk(key(ModuleConstants::LOGIN_PASSWORD)).rfind(Protect::PREFIX, 0), 0u);
    for (const TestSupport::Damage& damage : TestSupport::DAMAGES) {
        SCOPED_TRACE(damage.name);
        const std::string keyFile = KeyFolder() + "/key";
        const std::string good = TestSupport::ReadFile(keyFile);
        TestSupport::ApplyDamage(keyFile, damage.kind);
        m_config.Load(m_appDir);
        const auto dialog = MakeDialog();
        EXPECT_EQ(dialog->UserField()->text(), QStringLiteral("trader7"));
        EXPECT_EQ(dialog->PasswordField()->text(), QString());
        // Stays ticked because a password is stored, even though it cannot be opened; a user
        // stored with an empty password leaves the box unticked, as the settings test shows.
        EXPECT_TRUE(dialog->KeepAccountBox()->isChecked());
        EXPECT_TRUE(dialog->DamageNotice()->text().contains(QStringLiteral("密码无法解开")))
            << dialog->DamageNotice()->text().toStdString();
        // Puts the working key back for the next kind of damage; remove_all because the damage may
        // have left a folder under that name.
        std::filesystem::remove_all(keyFile);
        TestSupport::WriteFile(keyFile, good);
    }
}

TEST_F(StartupDialog, KavoOnlyPostsNothingAndCancelPostsInitCancel)
{
    {
        // The first dialog lives in its own block so that it is gone before the second one reads
        // the settings it stored.
        const auto dialog = MakeDialog();
        Show(*dialog);
        dialog->KavoOnlyBox()->setChecked(true);
        dialog->ConnectButton()->click();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_TRUE(dialog->IsKavoOnly());
        EXPECT_TRUE(NothingPosted());
        EXPECT_EQ(StoredOnDisk(key(ModuleConstants::LOGIN_KAVO_ONLY)), "1");
    }
    const auto dialog = MakeDialog();
    EXPECT_TRUE(dialog->IsKavoOnly());
    Show(*dialog);
    dialog->CancelButton()->click();
    EXPECT_FALSE(dialog->isVisible());
    // Cancel overrides the tick that the second dialog took from the settings.
    EXPECT_FALSE(dialog->IsKavoOnly());
    ASSERT_TRUE(m_loop.WaitCount(INIT_CANCEL, 1, WAIT_MS));
    const RecordedMessage cancel = m_loop.Of(INIT_CANCEL).front();
    EXPECT_EQ(cancel.value, 0);
    EXPECT_FALSE(cancel.sync);
    EXPECT_FALSE(cancel.hadData);
    EXPECT_EQ(m_loop.Messages().size(), 1u);
}

// The main loop's part played from its own thread: the total on INIT_RUN,
// the steps, then the hide.
TEST_F(StartupDialog, AutoConnectLogsInAndTheLoopDrivesTheBarFromItsThread)
{
    struct Row
    {
        const char* name;
        const char* stored;
        int value;
    } const rows[] = {
        {"local server", "<LocalHost>1</LocalHost>", 1},
        {"auto fill", "<AutoFillK>1</AutoFillK>", 2},
        {"neither", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One recording loop serves all rows, so the messages of the row before must go, or the
        // count of one INIT_RUN would fail.
        m_loop.Clear();
        WriteUserConfig(std::string("<User>trader7</User><Password>pw</Password>") + row.stored);
        ChatWindowDouble* chat = nullptr;
        const auto dialog = MakeDialog(chat);
        chat->pane->reportLater = LoginPaneDouble::Report::Connected;
        DVInitialProcessDialog* shown = dialog.get();
        constexpr unsigned TOTAL = 5;
        // Runs on the recording loop's thread. It touches the dialog only through the Emit calls,
        // and through a plain pointer, so it has to be removed before the dialog dies at the end
        // of the row.
        m_loop.SetObserver([shown](const RecordedMessage& message) {
            if (message.code != INIT_RUN)
                return;
            shown->EmitSetTotalStep(TOTAL);
            for (unsigned i = 0; i < TOTAL; ++i)
                shown->EmitStepIncrease();
            shown->EmitDiaHide();
        });
        std::vector<std::pair<int, int>> bar;  // value, maximum
        // Connected without a receiver object, so the lambda runs directly in the thread that
        // changes the bar and reads the maximum as it is at that very change.
        QObject::connect(dialog->ProgressBar(), &QProgressBar::valueChanged,
                         [&](int value) { bar.emplace_back(value, dialog->ProgressBar()->maximum()); });
        dialog->SetAutoConnect(true);
        dialog->show();
        ASSERT_TRUE(WaitUntil([&] { return !dialog->isVisible(); }, WAIT_MS));
        m_loop.SetObserver(nullptr);
        ASSERT_EQ(chat->pane->logins, 1);
        EXPECT_EQ(chat->pane->id, QStringLiteral("trader7"));
        EXPECT_EQ(chat->pane->password, QStringLiteral("pw"));
        ASSERT_EQ(m_loop.Count(INIT_RUN), 1u);
        EXPECT_EQ(m_loop.Of(INIT_RUN).front().value, row.value);
        EXPECT_FALSE(m_loop.Of(INIT_RUN).front().sync);
        // 1 of 100 at once, 0 of the total when it comes, then up to it.
        ASSERT_EQ(bar.size(), 2 + TOTAL);
        // With a total of 5 the bar goes (1,100), (0,5), (1,5) and on to (5,5), seven changes. The
        // second entry also shows that the new maximum is in force before the value falls to 0.
        EXPECT_EQ(bar[0], std::make_pair(1, 100));
        EXPECT_EQ(bar[1], std::make_pair(0, static_cast<int>(TOTAL)));
        EXPECT_EQ(bar.back(), std::make_pair(static_cast<int>(TOTAL), static_cast<int>(TOTAL)));
        EXPECT_FALSE(dialog->IsDialogVisible());
        EXPECT_FALSE(dialog->IsStarting());
    }
}

TEST_F(StartupDialog, EscDoesNothingAndTheCloseIsRefusedWhileStarting)
{
    WriteUserConfig("<User>trader7</User><Password>pw</Password>");
    ChatWindowDouble* chat = nullptr;
    const auto dialog = MakeDialog(chat);
    chat->pane->reportLater = LoginPaneDouble::Report::Connected;
    Show(*dialog);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(NothingPosted());

    dialog->ConnectButton()->click();
    // The pane reports the login from the event loop.
    ASSERT_TRUE(WaitUntil([&] { return m_loop.Count(INIT_RUN) == 1; }, WAIT_MS));
    EXPECT_TRUE(dialog->IsStarting());
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // close() answers whether the widget was closed, so false means the dialog turned the request
    // down. Taking the button's hint off the window is not enough, since a close can still arrive
    // by other ways.
    EXPECT_FALSE(dialog->close());
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    for (QWidget* input : std::initializer_list<QWidget*>{dialog->UserField(), dialog->PasswordField(),
                                                          dialog->ConnectButton(), dialog->CancelButton(),
                                                          dialog->RegisterButton(), dialog->KavoOnlyBox()})
        EXPECT_FALSE(input->isEnabled());
    // Ends the start-up as the main loop would: the dialog hides and gets its close button back.
    dialog->EmitDiaHide();
    ASSERT_TRUE(WaitUntil([&] { return !dialog->isVisible(); }));
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(m_loop.Count(INIT_CANCEL), 0u);

    // Closed by the window manager outside a start-up: a cancel, and the
    // chat window is taken out of the dialog first.
    auto* otherChat = new ChatWindowDouble;
    // Lives on the stack, so Qt does not delete it. chatOwner below is declared after it and
    // destroyed before it; a QWidget deleted while it still has a parent leaves the parent's list
    // of children, so the chat window is not deleted twice.
    DVInitialProcessDialog other(m_appDir, otherChat, &m_loop);
    const std::unique_ptr<QWidget> chatOwner(otherChat);  // dies first, out of the dialog or not
    Show(other);
    EXPECT_TRUE(other.close());
    EXPECT_EQ(otherChat->parentWidget(), nullptr);
    ASSERT_TRUE(m_loop.WaitCount(INIT_CANCEL, 1, WAIT_MS));
}

TEST_F(StartupDialog, TheChatWindowStandsAboveTheDialogWhileLoggingIn)
{
    WriteUserConfig("<User>trader7</User><Password>pw</Password>");
    ChatWindowDouble* chat = nullptr;
    const auto dialog = MakeDialog(chat);
    EXPECT_EQ(chat->parentWidget(), dialog.get());
    EXPECT_TRUE(chat->isWindow());
    struct Row
    {
        // The lower place leaves room above the dialog; the higher one would put the chat window
        // off the top of the screen and tests the limit at 0.
        QPoint at;
    } const rows[] = {{QPoint(300, 500)}, {QPoint(300, 40)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at.y());
        dialog->move(row.at);
        Show(*dialog);
        const QPoint position = dialog->pos();
        const QSize frame = dialog->frameSize();
        // Measured before the click, while the chat window is still hidden, because the expected
        // place is computed with the width it has then.
        const int chatFrameWidth = chat->frameSize().width();
        dialog->ConnectButton()->click();
        EXPECT_EQ(chat->pane->id, QStringLiteral("trader7"));
        EXPECT_EQ(chat->pane->password, QStringLiteral("pw"));
        EXPECT_TRUE(chat->isVisible());
        // The chat window is centred on the dialog and raised by half the dialog's height. For a
        // frame of 400 by 300 at (300, 500) and a chat frame 200 wide that gives (400, 350); at y
        // 40 it would be -110 and becomes 0.
        const int y = position.y() - frame.height() / 2;
        EXPECT_EQ(chat->pos(), QPoint(position.x() + frame.width() / 2 - chatFrameWidth / 2, y > 0 ? y : 0));
        EXPECT_EQ(chat->size(), QSize(200, 400));
        EXPECT_FALSE(dialog->ConnectButton()->isEnabled());
        // The double reports nothing by itself here, so the login stays open until the test
        // cancels it.
        emit chat->pane->Canceled_SGNAL();
        EXPECT_FALSE(chat->isVisible());
        EXPECT_TRUE(dialog->ConnectButton()->isEnabled());
    }
    EXPECT_TRUE(NothingPosted());
}

TEST_F(StartupDialog, LoginPaneResultsAndRegistration)
{
    // "Connect local server" stored: "Auto Fill K" disabled until the inputs are enabled again.
    WriteUserConfig("<LocalHost>1</LocalHost>");
    ChatWindowDouble* chat = nullptr;
    const auto dialog = MakeDialog(chat);
    Show(*dialog);
    EXPECT_FALSE(dialog->AutoFillKBox()->isEnabled());

    dialog->RegisterButton()->click();
    EXPECT_EQ(chat->pane->registrations, 1);
    EXPECT_TRUE(chat->isVisible());
    EXPECT_FALSE(dialog->UserField()->isEnabled());
    // The stream closed while registering: the registration runs again.
    emit chat->pane->StreamClosed_SIGNAL();
    // The double only counts, so the second registration can only come from the dialog, which
    // remembers that it is registering.
    EXPECT_EQ(chat->pane->registrations, 2);
    emit chat->pane->Registered_SIGNAL(QStringLiteral("newuser"), QStringLiteral("newpass"));
    EXPECT_FALSE(chat->isVisible());
    EXPECT_EQ(dialog->UserField()->text(), QStringLiteral("newuser"));
    EXPECT_EQ(dialog->PasswordField()->text(), QStringLiteral("newpass"));
    // Enabling enables every input, whatever the box rules set.
    EXPECT_TRUE(dialog->AutoFillKBox()->isEnabled());
    EXPECT_TRUE(dialog->LocalServerBox()->isChecked());
    // The new account is stored as "Keep account info" says: not kept...
    EXPECT_EQ(StoredOnDisk(key(ModuleConstants::LOGIN_USER)), "");
    EXPECT_EQ(StoredOnDisk(key(ModuleConstants::LOGIN_LOCAL_HOST)), "1");
    // ...or kept, the password protected.
    dialog->KeepAccountBox()->setChecked(true);
    emit chat->pane->Registered_SIGNAL(QStringLiteral("newuser"), QStringLiteral("newpass"));
    EXPECT_EQ(StoredOnDisk(key(ModuleConstants::LOGIN_USER)), "newuser");
    const std::string kept = StoredOnDisk(key(ModuleConstants::LOGIN_PASSWORD));
    EXPECT_FALSE(kept.empty());
    // The value is checked only for not holding the password in clear; its form is left to the
    // protection.
    EXPECT_EQ(kept.find("newpass"), std::string::npos);
    dialog->KeepAccountBox()->setChecked(false);
    // Still registering: a closed stream starts another registration.
    emit chat->pane->StreamClosed_SIGNAL();
    // Two registrations came before; neither Registered_SIGNAL nor unticking the box ends the
    // registering.
    EXPECT_EQ(chat->pane->registrations, 3);
    // Enables the inputs again, since click() does nothing on a disabled button and Connect is
    // needed next.
    emit chat->pane->Canceled_SGNAL();

    // Connect ends the registering: a closed stream only enables the inputs.
    chat->pane->loginAnswer = true;
    dialog->ConnectButton()->click();
    EXPECT_EQ(chat->pane->logins, 1);
    emit chat->pane->StreamClosed_SIGNAL();
    EXPECT_EQ(chat->pane->registrations, 3);
    EXPECT_TRUE(dialog->ConnectButton()->isEnabled());
    EXPECT_TRUE(NothingPosted());

    // A refused login leaves the dialog as it was; a completed one starts.
    chat->pane->loginAnswer = false;
    dialog->ConnectButton()->click();
    EXPECT_FALSE(chat->isVisible());
    EXPECT_TRUE(dialog->ConnectButton()->isEnabled());
    chat->pane->loginAnswer = true;
    dialog->ConnectButton()->click();
    // Emitted by the test with an empty element: the dialog starts without needing anything from
    // the roster.
    emit chat->pane->connected(QDomElement());
    EXPECT_FALSE(chat->isVisible());
    ASSERT_TRUE(m_loop.WaitCount(INIT_RUN, 1, WAIT_MS));
    // The value is 1 because the local server box, ticked from the stored settings, has stayed so
    // through the registrations and logins.
    EXPECT_EQ(m_loop.Of(INIT_RUN).front().value, 1);
    EXPECT_EQ(dialog->ProgressBar()->value(), 1);

    // After DisconnectChat the pane reaches the dialog no more.
    dialog->DisconnectChat();
    dialog->EmitDiaHide();
    ASSERT_TRUE(WaitUntil([&] { return !dialog->isVisible(); }));
    emit chat->pane->Registered_SIGNAL(QStringLiteral("late"), QStringLiteral("late"));
    EXPECT_EQ(dialog->UserField()->text(), QStringLiteral("newuser"));
}

TEST_F(StartupDialog, RegisterStaysOffOnTheSystemChatDomain)
{
    struct Row
    {
        const char* domain;
        bool enabled;
    } const rows[] = {{"a.example", true}, {"drovane.example", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.domain);
        // Selected before the dialog is built, because the button's state is already checked right
        // after construction.
        g_GlobalConfig.SelectDomain(row.domain);
        ChatWindowDouble* chat = nullptr;
        const auto dialog = MakeDialog(chat);
        EXPECT_EQ(dialog->RegisterButton()->isEnabled(), row.enabled);
        Show(*dialog);
        TypeInto(dialog->UserField(), QStringLiteral("trader7"));
        TypeInto(dialog->PasswordField(), QStringLiteral("pw"));
        dialog->ConnectButton()->click();
        // A cancel enables the inputs again, and Register must be left out of that on the system
        // domain; otherwise one cancelled login would open it.
        emit chat->pane->Canceled_SGNAL();
        EXPECT_EQ(dialog->RegisterButton()->isEnabled(), row.enabled);
        EXPECT_TRUE(dialog->ConnectButton()->isEnabled());
    }
}

} // namespace

} // namespace DVInitialProcessDialog_test
