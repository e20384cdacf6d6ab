// The chat window lent to the terminal's main window as the entry lends it,
// logged out, with the terminal's catalogue: the login page's keys against
// every menu bar of the window. A key two of them share opens neither.

#include <functional>
#include <string>

#include <QAbstractButton>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "AccountDialog.h"
#include "DVXmppChargeHolder.h"
#include "LoginDialog.h"
#include "LoginPane.h"
#include "MainWindowRig.h"
#include "ParloMainWindow.h"

namespace {

using namespace mainwindow_test;
using WidgetTestSupport::ModalAnswer;

// The letter Alt takes with the text ("&S" -> "S"), empty without one.
QString Mnemonic(const QString& text)
{
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (key.isEmpty())
        return {};
    return QKeySequence(key[0] & ~Qt::KeyboardModifierMask).toString();
}

// The chat folder under the terminal's application folder: a default
// account nobody logs in with, the catalogue in "lang" where the window
// loads its translators from, so the menus built after it are Chinese too.
bool PrepareChatFolder(const std::string& appDir)
{
    static DVXmppChargeHolder holder;
    g_GlobalConfig.SelectDomain("example.test");
    g_GlobalConfig.SetXmppChargeHolder(&holder);
    const QString messager = QString::fromStdString(appDir) + QStringLiteral("/messager");
    writeFileIn(messager.toStdString() + "/defaults/account.xml",
                "<account dnssrv=\"false\" usetls=\"true\" reconn=\"false\"><resource>Drovane</resource>"
                "<use-host>true</use-host><manual-host>127.0.0.1</manual-host><manual-port>9</manual-port></account>");
    QDir().mkpath(messager + QStringLiteral("/lang"));
    return QFile::copy(QStringLiteral(DV_TRANSLATION_QM), messager + QStringLiteral("/lang/DV_ch.qm"));
}

// The chat window in the rig's main window until the test ends.
struct LentChat
{
    explicit LentChat(Rig& r) : rig(r) { rig.window->SetChatMainWindow(&window); }
    ~LentChat() { rig.window->SetChatMainWindow(&rig.chat); }
    LentChat(const LentChat&) = delete;
    LentChat& operator=(const LentChat&) = delete;

    LoginPane& pane() { return *static_cast<LoginPane*>(window.loginPane()); }

    Rig& rig;
    bool catalogue = PrepareChatFolder(rig.AppDir());
    ParloMainWindow window;
};

TEST(MainWindowChatKeys, TheLoginPageKeysAreItsOwnInTheMainWindow)
{
    Rig rig;
    LentChat chat(rig);
    ASSERT_TRUE(chat.catalogue);
    rig.Build();
    LoginPane& pane = chat.pane();
    ASSERT_TRUE(WaitUntil([&] { return pane.isVisible(); }));
    ASSERT_EQ(pane.window(), rig.window);
    ASSERT_EQ(pane.form().stackedWidget->currentWidget(), pane.form().page);
    ASSERT_EQ(menuTitles(*rig.window).value(0), Q("系统(&S)"));
    EXPECT_EQ(pane.form().accountSettingsButton->text(), Q("账号设置(&E)…"));

    // Every menu bar in the window, the chat window's own included, hidden
    // entries too: the bar takes their keys all the same.
    QMap<QString, QString> menuKeys;  // letter -> menu text
    for (QMenuBar* bar : rig.window->findChildren<QMenuBar*>())
        for (QAction* entry : bar->actions())
            if (!Mnemonic(entry->text()).isEmpty())
                menuKeys.insert(Mnemonic(entry->text()), entry->text());
    ASSERT_TRUE(menuKeys.contains(QStringLiteral("S")));

    QLineEdit* jid = pane.form().jidEdit;

    // The page's entries with a key and what the key does. The login button
    // is left out: its "&L" is the history menu's too (Return logs in).
    struct Entry
    {
        QString text;
        std::function<bool()> pressed;  // presses the key, true when it did its work
    };
    auto press = [jid](const QString& letter) {
        QTest::keyClick(jid, static_cast<Qt::Key>(letter.at(0).unicode()), Qt::AltModifier);
    };
    const Entry entries[] = {
        {pane.form().accountSettingsButton->text(),
         [&] {
             bool opened = false;
             const ModalAnswer answer([&opened](QWidget* w) {
                 auto* dialog = qobject_cast<AccountDialog*>(w);
                 opened = dialog != nullptr;
                 if (dialog != nullptr)
                     dialog->reject();
                 else
                     w->close();
             });
             press(Mnemonic(pane.form().accountSettingsButton->text()));
             return WaitUntil([&] { return answer.Answered(); }) && opened;
         }},
        {pane.form().label_2->text(),
         [&] {
             press(Mnemonic(pane.form().label_2->text()));
             return WaitUntil([&] { return pane.form().passwordEdit->hasFocus(); }, 2000);
         }},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.text.toStdString());
        const QString letter = Mnemonic(entry.text);
        ASSERT_FALSE(letter.isEmpty());
        EXPECT_FALSE(menuKeys.contains(letter)) << menuKeys.value(letter).toStdString();
        // A closed dialog may leave no window active.
        rig.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(rig.window));
        jid->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return jid->hasFocus(); }));
        EXPECT_TRUE(entry.pressed());
    }

    // Alt+S is the system menu's alone again.
    rig.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.window));
    jid->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return jid->hasFocus(); }));
    press(QStringLiteral("S"));
    QMenu* system = rig.window->TerminalMenu(QStringLiteral("System(&S)"));
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return system->isVisible(); }, 2000));
    system->close();
}

} // namespace
