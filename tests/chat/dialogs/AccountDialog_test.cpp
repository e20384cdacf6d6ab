/*
 * Opens the account dialog on records parsed from XML, operates its fields and buttons as a user
 * would, and compares what save() then puts into a record. Tests that work on a dialog directly
 * show it without blocking and call save() themselves once OK has gone through; the login pane's
 * tests start it from slotAccountSettings(), which blocks, so the code that answers it is set up
 * before the call. Edits pass from the fields into an entry per proxy type when the type changes,
 * and into the record at the end. The key folder and the domain are process-wide state, which each
 * test sets through Configure() before it reads an account.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTranslator>
#include <QApplication>
#include <QFont>

#include "AccountDialog.h"
#include "AccountsFile.h"
#include "AccountInfo.h"
#include "DialogMetaSlots.h"
#include "GlobalConfigHolder.h"
#include "LoginPane.h"
#include "ProgramEntry.h"
#include "Protect.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

// The account dialog on a real X server: the form and both tabs
// photographed, the proxy entries kept per type, the port fields, the
// switches, an active proxy name of neither type, and the login pane's
// account action with OK and Cancel.
namespace AccountDialog_test {

namespace {

using WidgetTestSupport::ModalAnswer;
using WidgetTestSupport::TypeInto;

// Chinese literals have to be decoded as UTF-8; a Latin-1 conversion would turn each byte into a
// character of its own.
QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// The result is UTF-8, so it compares with narrow literals, Chinese ones included, and prints
// readably when an expectation fails.
std::string Str(const QString& text)
{
    return text.toStdString();
}

// The work sits in the initialiser of a static, so it runs at the first call in the process and
// later calls cost nothing. Each test still calls it, since any of them may be run alone.
void Configure()
{
    static const bool done = [] {
        // Static as well, so the folder lasts as long as the process and every test after the
        // first still finds its keys there.
        static TestSupport::TempDir keys;
        Protect::SetKeyFolder(keys.path());
        g_GlobalConfig.SelectDomain("example.test");
        return true;
    }();
    (void)done;
}

// A parse error is recorded with the XML but does not stop the test: ASSERT needs a void function.
// The account then comes from a null element, so later expectations fail too.
AccountInfo Read(const char* xml)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(QByteArray(xml))) << xml;
    return AccountInfo(document.documentElement());
}

// The active type is the second entry, so a dialog that merely showed the first one would be
// noticed. The ports 5223, 1081 and 3128 differ from the defaults 5222, 1080 and 8080 for the same
// reason. Neither proxy has a "pass", so both passwords start empty.
const char* const HTTPS_ACCOUNT =
    "<account usetls='false' dnssrv='true' reconn='false' keepalive='true' autologin='true'>"
    "<jid>alice_example@example.test</jid><resource>desk</resource><use-host>true</use-host>"
    "<manual-host>chat.example.test</manual-host><manual-port>5223</manual-port>"
    "<proxies enabled='true' active='HTTPS'>"
    "<proxy name='SOCKS5'><host>socks.host</host><port>1081</port><user>su</user></proxy>"
    "<proxy name='HTTPS'><host>http.host</host><port>3128</port><user>hu</user></proxy>"
    "</proxies></account>";

// Host, port, user and password of the type now shown. The port stays text, so an empty or
// impossible one can be compared as it stands.
std::vector<std::string> ProxyFields(const AccountDialog& d)
{
    return {Str(d.proxyHostEdit->text()), Str(d.proxyPortEdit->text()), Str(d.proxyUserEdit->text()),
            Str(d.proxyPassEdit->text())};
}

// Gives "name host:port user pass". The separators are written even around empty values: without a
// password the line ends in a space, and without user and password in two, as in "HTTPS
// h.host:3128  ".
std::string Entry(const ProxyInfo& p)
{
    return Str(p.name + QLatin1Char(' ') + p.host + QLatin1Char(':') + QString::number(p.port) + QLatin1Char(' ') +
               p.user + QLatin1Char(' ') + p.pass);
}

// Clicks OK; the text of the box that came, if one did (then the dialog
// must still be open).
QString ClickOk(AccountDialog& dialog)
{
    // Set up before the click, because a modal box keeps click() from returning until somebody
    // answers it. If no box comes, Answered() is false and the caller gets an empty string, which
    // is how the tests say "OK raised no complaint".
    const ModalAnswer box([](QWidget* w) { WidgetTestSupport::ClickMessageBoxButton(w, QMessageBox::Ok); }, 1500);
    dialog.okButton->click();
    return box.Answered() ? box.Text() : QString();
}


} // namespace

// Object names, size, title, tabs, the tab order, the switches as the
// account has them, TLS shown on and fixed.
TEST(AccountDialogForm, NamesOrderAndPictures)
{
    Configure();
    const AccountInfo account = Read(HTTPS_ACCOUNT);
    AccountDialog dialog(account, nullptr);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("AccountDialog"));
    EXPECT_EQ(dialog.size(), QSize(429, 283));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Account Settings"));
    EXPECT_EQ(std::string(AccountDialog::staticMetaObject.className()), "AccountDialog");
    EXPECT_EQ(std::string(AccountDialog::staticMetaObject.superClass()->className()), "QDialog");
    // Qt stores slot signatures in normalised form, so a parameter declared as const QString& is
    // also listed as QString. Adding, renaming or removing a slot of the dialog means changing
    // this list.
    EXPECT_EQ(DialogTest::OwnSlots(AccountDialog::staticMetaObject),
              (std::vector<std::string>{"accept()", "slotProxyChanged(QString)"}));
    // Fatal on a mismatch, since the next lines use pages 0 and 1.
    ASSERT_EQ(dialog.tabWidget->count(), 2);
    EXPECT_EQ(dialog.tabWidget->tabText(0), QStringLiteral("Connection"));
    EXPECT_EQ(dialog.tabWidget->tabText(1), QStringLiteral("Settings"));
    EXPECT_EQ(dialog.tabWidget->widget(0)->objectName(), QStringLiteral("tab"));
    EXPECT_EQ(dialog.tabWidget->widget(1)->objectName(), QStringLiteral("tab_2"));
    // findChild searches the whole tree below the dialog, so moving a widget into another layout
    // or group does not matter here, but renaming it does. Each missing name is reported, not just
    // the first.
    for (const char* name : {"proxyGroup", "proxyCombo", "proxyHostEdit", "proxyPortEdit", "proxyUserEdit",
                             "proxyPassEdit", "useHostGroup", "manualHostEdit", "manualPortEdit", "useSrvCheck",
                             "useTlsCheck", "reconnCheck", "keepaliveCheck", "allowPlainCheck", "resourceEdit",
                             "okButton", "cancelButton"})
        EXPECT_NE(dialog.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(dialog.proxyPassEdit->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.proxyGroup->isCheckable());
    EXPECT_TRUE(dialog.useHostGroup->isCheckable());
    EXPECT_EQ(dialog.proxyGroup->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    // The listed widgets follow each other in this order in the focus chain.
    const std::vector<QWidget*> order = {
        dialog.tabWidget,      dialog.proxyCombo,     dialog.proxyHostEdit,  dialog.proxyPortEdit,
        dialog.proxyUserEdit,  dialog.proxyPassEdit,  dialog.manualHostEdit, dialog.manualPortEdit,
        dialog.useSrvCheck,    dialog.useTlsCheck,    dialog.reconnCheck,    dialog.keepaliveCheck,
        dialog.allowPlainCheck, dialog.resourceEdit,  dialog.okButton,       dialog.cancelButton};
    // The focus chain also runs through widgets that are not listed, such as tab pages, so the
    // inner loop skips ahead to the next listed one. The chain is a ring: if no other listed
    // widget is in it, the walk comes back to order[i] and the comparison fails instead of looping
    // for ever.
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        QWidget* next = order[i]->nextInFocusChain();
        while (next != order[i] && std::find(order.begin(), order.end(), next) == order.end())
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << Str(order[i]->objectName());
    }

    EXPECT_TRUE(dialog.proxyGroup->isChecked());
    EXPECT_TRUE(dialog.useHostGroup->isChecked());
    EXPECT_TRUE(dialog.useSrvCheck->isChecked());
    EXPECT_FALSE(dialog.reconnCheck->isChecked());
    EXPECT_TRUE(dialog.keepaliveCheck->isChecked());
    // The account has no allow-plain attribute, which reads as off.
    EXPECT_FALSE(dialog.allowPlainCheck->isChecked());
    // The account says "usetls" false: TLS is still used whenever offered.
    EXPECT_TRUE(dialog.useTlsCheck->isChecked());
    EXPECT_FALSE(dialog.useTlsCheck->isEnabled());
    EXPECT_EQ(dialog.manualHostEdit->text(), QStringLiteral("chat.example.test"));
    EXPECT_EQ(dialog.manualPortEdit->text(), QStringLiteral("5223"));
    EXPECT_EQ(dialog.resourceEdit->text(), QStringLiteral("desk"));
    EXPECT_EQ(dialog.proxyCombo->currentText(), QStringLiteral("HTTPS"));
    EXPECT_EQ(ProxyFields(dialog), (std::vector<std::string>{"http.host", "3128", "hu", ""}));

}

// Both tabs in Chinese, as a user sees them.
TEST(AccountDialogForm, PicturesInChinese)
{
    Configure();
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral(DV_TRANSLATION_QM)));
    // Installed before the dialog is built, because tr() looks a text up at the moment it is
    // called; a window built earlier would keep its English texts unless it handled the language
    // change.
    QCoreApplication::installTranslator(&chinese);
    // The font belongs to the whole application. It is put back at the end so that later tests in
    // this process measure their windows with the usual one.
    const QFont plain = QApplication::font();
    ProgramEntry::UseChineseSystemFont();
    {
        // The block ends the dialog's life before the font and the translator are taken away, so
        // neither change reaches a living window.
        AccountDialog dialog(Read(HTTPS_ACCOUNT), nullptr);
        EXPECT_EQ(dialog.windowTitle(), Q("账号设置"));
        dialog.tabWidget->setCurrentIndex(0);
        const QImage connection = WidgetTestSupport::ShootWindow(dialog, "chat_account_dialog_connection");
        EXPECT_EQ(connection.size(), dialog.size());
        dialog.tabWidget->setCurrentIndex(1);
        const QImage settings = WidgetTestSupport::ShootWindow(dialog, "chat_account_dialog_settings");
        EXPECT_EQ(settings.size(), dialog.size());
    }
    QApplication::setFont(plain);
    QCoreApplication::removeTranslator(&chinese);
}

// Switching types keeps each entry's edits; OK stores both and the
// switches, the resource (an empty one stays empty) and leaves the
// address, password, automatic login and "usetls" as they were.
TEST(AccountDialogEdits, EntriesKeptPerTypeAndSaved)
{
    Configure();
    AccountInfo account = Read(HTTPS_ACCOUNT);
    // The form has no field for the account password, so a value set here shows whether save()
    // leaves alone what it does not edit.
    account.password = QStringLiteral("kept-pw");
    AccountDialog dialog(account, nullptr);
    dialog.show();
    // Typed while HTTPS is shown; it has to outlast the change to SOCKS5 and back.
    TypeInto(dialog.proxyPassEdit, QStringLiteral("http-pw"));
    // Combo index 0 is SOCKS5 and 1 is HTTPS, the same order as proxies.entries.
    dialog.proxyCombo->setCurrentIndex(0);
    EXPECT_EQ(ProxyFields(dialog), (std::vector<std::string>{"socks.host", "1081", "su", ""}));
    TypeInto(dialog.proxyHostEdit, QStringLiteral("127.0.0.1"));
    TypeInto(dialog.proxyPortEdit, QStringLiteral("1090"));
    TypeInto(dialog.proxyPassEdit, Q("袜子-pw"));
    dialog.proxyCombo->setCurrentIndex(1);
    EXPECT_EQ(ProxyFields(dialog), (std::vector<std::string>{"http.host", "3128", "hu", "http-pw"}));
    // Typed after the last change of type, so no change has stored it: "hu2" reaches the record
    // only if the fields on show are collected at OK or in save() as well.
    TypeInto(dialog.proxyUserEdit, QStringLiteral("hu2"));
    dialog.allowPlainCheck->setChecked(true);
    dialog.reconnCheck->setChecked(true);
    dialog.resourceEdit->clear();
    EXPECT_EQ(ClickOk(dialog), QString());
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    dialog.save(account);
    EXPECT_EQ(Entry(account.proxies.entries[0]), Str(Q("SOCKS5 127.0.0.1:1090 su 袜子-pw")));
    EXPECT_EQ(Entry(account.proxies.entries[1]), "HTTPS http.host:3128 hu2 http-pw");
    EXPECT_EQ(account.proxies.active, QStringLiteral("HTTPS"));
    EXPECT_TRUE(account.proxies.enabled);
    EXPECT_TRUE(account.allowPlain);
    EXPECT_TRUE(account.autoReconnect);
    EXPECT_TRUE(account.keepAlive);
    EXPECT_TRUE(account.resource().isEmpty());
    // toString(true) adds the resource when there is one; with an empty resource the address ends
    // without a slash.
    EXPECT_EQ(Str(account.jid().toString(true)), "alice_example@example.test");
    EXPECT_EQ(account.password, QStringLiteral("kept-pw"));
    EXPECT_TRUE(account.autoLogin);
    // The TLS box is shown ticked, yet the record keeps its false: save() must not copy that box.
    EXPECT_FALSE(account.useTls);
}

// Unchecking "&Proxy" stores the flag off and keeps the typed values.
TEST(AccountDialogEdits, ProxyOffKeepsValues)
{
    Configure();
    AccountInfo account = Read(HTTPS_ACCOUNT);
    AccountDialog dialog(account, nullptr);
    dialog.show();
    TypeInto(dialog.proxyHostEdit, QStringLiteral("typed.host"));
    dialog.proxyGroup->setChecked(false);
    // Qt disables the children of a checkable group box when it is unticked. Their texts remain,
    // and save() has to read them all the same.
    EXPECT_FALSE(dialog.proxyHostEdit->isEnabled());
    EXPECT_EQ(ClickOk(dialog), QString());
    dialog.save(account);
    EXPECT_FALSE(account.proxies.enabled);
    // activeProxy() answers null while proxies are off, whereas currentProxy() still finds the
    // entry by the active name. That is why the typed host can be checked through the second one.
    EXPECT_EQ(account.proxies.activeProxy(), nullptr);
    EXPECT_EQ(Entry(*account.proxies.currentProxy()), "HTTPS typed.host:3128 hu ");
}

// Letters cannot be typed into a port field; empty, 0 and 70000 keep the
// dialog open with a box (also when switching types); 1 and 65535 pass.
TEST(AccountDialogEdits, PortFieldsTakeOneToMax)
{
    Configure();
    const QString box = QStringLiteral("The port must be a number from 1 to 65535.");
    AccountInfo account = Read(HTTPS_ACCOUNT);
    // Typing and range are two separate barriers. The field itself drops letters and a sixth
    // digit, so "52a2b" becomes "522" and "655350" becomes "65535", both of which pass. A number
    // such as 70000 or 65536 has five digits and can be typed; it is turned down only when OK is
    // clicked.
    struct Row
    {
        const char* label;
        bool manual;  // else the proxy's
        const char* typed;
        const char* shown;  // what the field holds after typing
        bool accepted;
    } const rows[] = {
        {"letters refused", true, "52a2b", "522", true},
        {"empty", true, "", "", false},
        {"zero", true, "0", "0", false},
        {"too large", true, "70000", "70000", false},
        {"six digits cannot be typed", true, "655350", "65535", true},
        {"lowest", true, "1", "1", true},
        {"proxy letters refused", false, "x8y0", "80", true},
        {"proxy empty", false, "", "", false},
        {"proxy too large", false, "65536", "65536", false},
        {"proxy highest", false, "65535", "65535", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A new dialog on the unchanged account for each row, so a refused text cannot carry over
        // into the next one.
        AccountDialog dialog(account, nullptr);
        dialog.show();
        QLineEdit* field = row.manual ? dialog.manualPortEdit : dialog.proxyPortEdit;
        TypeInto(field, QString::fromLatin1(row.typed));
        EXPECT_EQ(field->text(), QString::fromLatin1(row.shown));
        // Moves to the other tab first; only then does ending up on tab 0 below prove that the
        // dialog brought the bad field into view.
        dialog.tabWidget->setCurrentIndex(1);
        EXPECT_EQ(ClickOk(dialog), row.accepted ? QString() : box);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, row.accepted);
        if (!row.accepted) {
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.tabWidget->currentIndex(), 0);
            // Keyboard focus can be demanded only of an active window, and the display may not
            // have activated this one.
            EXPECT_TRUE(field->hasFocus() || !dialog.isActiveWindow());
        } else {
            // Saved into a copy, because the later rows and the dialogs after the loop start from
            // the same account.
            AccountInfo saved = account;
            dialog.save(saved);
            // entries[1] is HTTPS, the type shown while the proxy port was typed.
            const int port = row.manual ? saved.manualPort : saved.proxies.entries[1].port;
            EXPECT_EQ(port, QString::fromLatin1(row.shown).toInt());
        }
    }
    // A bad port and a switch of type: the box, and the type stays.
    AccountDialog dialog(account, nullptr);
    dialog.show();
    TypeInto(dialog.proxyPortEdit, QStringLiteral("0"));
    // The box opens inside setCurrentIndex(), so its answer has to be waiting beforehand. By then
    // the combo has already moved, and the dialog must move it back to HTTPS without losing the
    // "0".
    const ModalAnswer answer([](QWidget* w) { WidgetTestSupport::ClickMessageBoxButton(w, QMessageBox::Ok); }, 1500);
    dialog.proxyCombo->setCurrentIndex(0);
    EXPECT_EQ(answer.Text(), box);
    EXPECT_EQ(dialog.proxyCombo->currentText(), QStringLiteral("HTTPS"));
    EXPECT_EQ(dialog.proxyPortEdit->text(), QStringLiteral("0"));
    // A bad port in a group that is then unticked is not dropped: OK shows
    // the box, ticks the group again and stays; mended, OK saves it.
    dialog.proxyPortEdit->setText(QStringLiteral("3129"));
    dialog.manualPortEdit->clear();
    dialog.useHostGroup->setChecked(false);
    EXPECT_EQ(ClickOk(dialog), box);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.useHostGroup->isChecked());
    // The same check with the roles swapped: the manual port is good again, and the bad one sits
    // in the unticked proxy group.
    dialog.proxyGroup->setChecked(false);
    dialog.manualPortEdit->setText(QStringLiteral("5224"));
    dialog.proxyPortEdit->setText(QStringLiteral("70000"));
    EXPECT_EQ(ClickOk(dialog), box);
    EXPECT_TRUE(dialog.proxyGroup->isChecked());
    dialog.proxyPortEdit->setText(QStringLiteral("3129"));
    // Both ports are valid now, so the groups may stay unticked and OK accepts. The two numbers
    // are stored although neither is in use, ready for when a group is ticked again.
    dialog.useHostGroup->setChecked(false);
    dialog.proxyGroup->setChecked(false);
    EXPECT_EQ(ClickOk(dialog), QString());
    AccountInfo saved = account;
    dialog.save(saved);
    EXPECT_FALSE(saved.useHost);
    EXPECT_EQ(saved.manualPort, 5224);
    EXPECT_FALSE(saved.proxies.enabled);
    EXPECT_EQ(saved.proxies.entries[1].port, 3129);
}

// An active name of neither type (a file edited by hand): no type shown,
// the proxy fields empty and disabled, also once the group is checked; OK
// keeps the name and both entries. Picking a type then edits that entry.
TEST(AccountDialogEdits, UnknownActiveName)
{
    Configure();
    // The "pass" here is in the older plain Base64 form and reads as "sp", which the entries below
    // expect.
    const char* const xml =
        "<account><proxies enabled='false' active='Tor'>"
        "<proxy name='SOCKS5'><host>s.host</host><port>1081</port><user>su</user><pass>c3A=</pass></proxy>"
        "<proxy name='HTTPS'><host>h.host</host><port>3128</port></proxy></proxies></account>";
    AccountInfo account = Read(xml);
    ASSERT_EQ(account.proxies.active, QStringLiteral("Tor"));
    {
        AccountDialog dialog(account, nullptr);
        dialog.show();
        EXPECT_EQ(dialog.proxyCombo->currentIndex(), -1);
        dialog.proxyGroup->setChecked(true);
        EXPECT_TRUE(dialog.proxyCombo->isEnabled());
        // Ticking the group enables its children, and the combo does become usable. These four
        // have no entry to edit while no type is chosen, so they must stay off; text typed into
        // them would belong nowhere.
        for (QLineEdit* edit :
             {dialog.proxyHostEdit, dialog.proxyPortEdit, dialog.proxyUserEdit, dialog.proxyPassEdit}) {
            EXPECT_TRUE(edit->text().isEmpty());
            EXPECT_FALSE(edit->isEnabled());
        }
        // The proxy port is empty here and still raises no box: without a chosen type there is no
        // port to check.
        EXPECT_EQ(ClickOk(dialog), QString());
        AccountInfo saved = account;
        // A copy again, so that the second dialog below also starts from the unknown name.
        dialog.save(saved);
        EXPECT_EQ(saved.proxies.active, QStringLiteral("Tor"));
        EXPECT_TRUE(saved.proxies.enabled);
        EXPECT_EQ(Entry(saved.proxies.entries[0]), "SOCKS5 s.host:1081 su sp");
        EXPECT_EQ(Entry(saved.proxies.entries[1]), "HTTPS h.host:3128  ");
    }
    AccountDialog dialog(account, nullptr);
    dialog.show();
    dialog.proxyGroup->setChecked(true);
    // Going from no type to HTTPS must not store the empty fields into either entry; the SOCKS5
    // line at the end shows that it was left alone.
    dialog.proxyCombo->setCurrentIndex(1);
    EXPECT_TRUE(dialog.proxyHostEdit->isEnabled());
    EXPECT_EQ(ProxyFields(dialog), (std::vector<std::string>{"h.host", "3128", "", ""}));
    TypeInto(dialog.proxyUserEdit, QStringLiteral("hu"));
    EXPECT_EQ(ClickOk(dialog), QString());
    dialog.save(account);
    EXPECT_EQ(account.proxies.active, QStringLiteral("HTTPS"));
    EXPECT_EQ(Entry(account.proxies.entries[1]), "HTTPS h.host:3128 hu ");
    EXPECT_EQ(Entry(account.proxies.entries[0]), "SOCKS5 s.host:1081 su sp");
}

// A resource that cannot be part of an address keeps the dialog open.
TEST(AccountDialogEdits, ResourceThatDoesNotPrepare)
{
    Configure();
    AccountInfo account = Read(HTTPS_ACCOUNT);
    AccountDialog dialog(account, nullptr);
    dialog.show();
    // A right-to-left letter followed by a digit. The preparation rules for addresses want a
    // string with such letters to begin and end with one, so the closing "1" makes it invalid.
    dialog.resourceEdit->setText(QString(QChar(0x0627)) + QStringLiteral("1"));
    EXPECT_EQ(ClickOk(dialog), QStringLiteral("The resource cannot be part of an address; choose another one."));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // The Settings tab has to be in front, where a bad port brings up Connection.
    EXPECT_EQ(dialog.tabWidget->currentIndex(), 1);
}

// The login pane's account action: OK writes into the pane's current
// account, Cancel after switching types leaves it as it was.
TEST(AccountDialogPane, OkSavesCancelLeaves)
{
    Configure();
    TestSupport::TempDir dir;
    // No accounts file is written in this test, so the pane's account comes from the template in
    // data/defaults.
    QDir(QString::fromStdString(dir.path())).mkpath(QStringLiteral("data/defaults"));
    {
        // The block closes the file, and so flushes it, before the pane reads it.
        QFile file(QString::fromStdString(dir.file("data/defaults/account.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(HTTPS_ACCOUNT);
    }
    LoginPane pane(QDir(QString::fromStdString(dir.file("cfg"))), QDir(QString::fromStdString(dir.file("data"))));
    ASSERT_NE(pane.currentAccount(), nullptr);
    const std::string before = Entry(pane.currentAccount()->proxies.entries[0]);
    {
        const ModalAnswer answer([](QWidget* w) {
            auto* d = qobject_cast<AccountDialog*>(w);
            // An ASSERT inside the lambda leaves only the lambda, not the test.
            ASSERT_NE(d, nullptr);
            d->proxyCombo->setCurrentIndex(0);
            TypeInto(d->proxyHostEdit, QStringLiteral("changed.host"));
            // Going back to HTTPS makes the dialog take over the SOCKS5 edit internally. Cancel
            // has to drop it even so, which a dialog working directly on the pane's account would
            // fail to do.
            d->proxyCombo->setCurrentIndex(1);
            d->cancelButton->click();
        });
        pane.slotAccountSettings();
        EXPECT_TRUE(answer.Answered());
    }
    EXPECT_EQ(Entry(pane.currentAccount()->proxies.entries[0]), before);
    EXPECT_EQ(pane.currentAccount()->proxies.active, QStringLiteral("HTTPS"));
    {
        const ModalAnswer answer([](QWidget* w) {
            auto* d = qobject_cast<AccountDialog*>(w);
            ASSERT_NE(d, nullptr);
            // This time the dialog closes with SOCKS5 still selected, so the active type must
            // change along with the entry.
            d->proxyCombo->setCurrentIndex(0);
            TypeInto(d->proxyHostEdit, QStringLiteral("changed.host"));
            d->allowPlainCheck->setChecked(true);
            d->okButton->click();
        });
        pane.slotAccountSettings();
        EXPECT_TRUE(answer.Answered());
    }
    EXPECT_EQ(Entry(pane.currentAccount()->proxies.entries[0]), "SOCKS5 changed.host:1081 su ");
    EXPECT_EQ(pane.currentAccount()->proxies.active, QStringLiteral("SOCKS5"));
    EXPECT_TRUE(pane.currentAccount()->allowPlain);
}

// A stored account's edits reach the accounts file at OK, before any login:
// quitting then keeps them.
TEST(AccountDialogPane, OkWritesAStoredAccountAtOnce)
{
    Configure();
    TestSupport::TempDir dir;
    QDir(QString::fromStdString(dir.path())).mkpath(QStringLiteral("data/defaults"));
    QDir(QString::fromStdString(dir.path())).mkpath(QStringLiteral("cfg"));
    {
        QFile file(QString::fromStdString(dir.file("data/defaults/account.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The template is left bare, so the flags and proxies checked later can only stem from the
        // stored account.
        file.write("<account/>");
        QFile stored(QString::fromStdString(dir.file("cfg/accounts.xml")));
        ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
        // "last" names the account the pane is to open with; the address check below makes sure it
        // did not fall back to the template.
        stored.write(QByteArray("<accounts last='alice_example@example.test'>") + HTTPS_ACCOUNT + "</accounts>");
    }
    const QString path = QString::fromStdString(dir.file("cfg/accounts.xml"));
    LoginPane pane(QDir(QString::fromStdString(dir.file("cfg"))), QDir(QString::fromStdString(dir.file("data"))));
    ASSERT_NE(pane.currentAccount(), nullptr);
    ASSERT_EQ(pane.currentAccount()->jid().toString(false), QStringLiteral("alice_example@example.test"));
    const ModalAnswer answer([](QWidget* w) {
        auto* d = qobject_cast<AccountDialog*>(w);
        ASSERT_NE(d, nullptr);
        // Both edits reverse what the file holds: plain login was off and the proxies were on. An
        // untouched file therefore fails both checks at the end.
        d->allowPlainCheck->setChecked(true);
        d->proxyGroup->setChecked(false);
        d->okButton->click();
    });
    pane.slotAccountSettings();
    EXPECT_TRUE(answer.Answered());
    // Read while the pane is still alive and without any login, so neither its destructor nor a
    // login can have done the writing.
    const AccountsFile::Content content = AccountsFile::parse(QByteArray::fromStdString(TestSupport::ReadFile(path.toStdString())));
    ASSERT_EQ(content.accounts.size(), 1u);
    EXPECT_TRUE(content.accounts.front()->allowPlain);
    EXPECT_FALSE(content.accounts.front()->proxies.enabled);
}

} // namespace AccountDialog_test
