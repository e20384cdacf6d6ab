// The preferences dialog over a store of its own: the file OK writes on an
// empty store, every key shown and written back, Cancel, the proxy
// password's protected form (read back by a fresh process), the mappings of
// odd stored values, the couplings, the choosers, the re-reads after OK and
// a mutation run over the store. Offscreen.

#include <QAbstractItemModel>
#include <QDialog>
#include <QNetworkCookie>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringListModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebSettings>

#include "AcceptLanguageDialog.h"
#include "AutoFillDialog.h"
#include "AutoFillModel.h"
#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "BrowserMainWindow.h"
#include "BrowserTestSupport.h"
#include "CookieDialog.h"
#include "CookieExceptionsDialog.h"
#include "CookieJar.h"
#include "EditTableView.h"
#include "Protect.h"
#include "ProxyPassword.h"
#include "SettingsTestStore.h"
#include "SettingsDialog.h"
#include "TabWidget.h"
#include "WebPage.h"
#include "WebPluginFactory.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace SettingsDialog_test {

using SettingsTestStore::Store;

// Environment variables through which the password test hands its child process the store's
// folder, the key folder and the password to expect.
const char* const CHILD_STORE = "DV_SETTINGS_CHILD_STORE";
const char* const CHILD_KEYS = "DV_SETTINGS_CHILD_KEYS";
const char* const CHILD_PASSWORD = "DV_SETTINGS_CHILD_PASSWORD";

// The temporary QSettings dies at the end of the statement, and its destructor writes the change
// to the file.
void put(const QString& key, const QVariant& value)
{
    QSettings().setValue(key, value);
}

// A key that is not in the store gives an invalid QVariant, which converts to an empty string or
// to 0.
QVariant stored(const QString& key)
{
    return QSettings().value(key);
}

// How a value of the store reads in the INI file: the text after "key=".
QString iniText(const QVariant& value)
{
    // Static, so one scratch folder serves every call and is removed when the program ends.
    static const QTemporaryDir folder(SettingsTestStore::folderTemplate());
    QSettings scratch(folder.filePath(QStringLiteral("scratch.ini")), QSettings::IniFormat);
    scratch.setValue(QStringLiteral("k"), value);
    // The file is read back with QFile below, so the value must be on disk by then.
    scratch.sync();
    QFile file(scratch.fileName());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Line breaks inside a value are escaped in the INI form, so the whole value stands on the one
    // line that starts with the key. A file that cannot be opened, or has no such line, gives an
    // empty string.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("k="))
            return QString::fromUtf8(line.mid(2));
    }
    return QString();
}

// The fixture folder comes from the environment. A missing file reads as an empty string, which
// the caller must check, or it would compare the store with nothing.
QString goldenFile()
{
    QFile file(QString::fromLocal8Bit(qgetenv("DV_FIXTURES")) + QStringLiteral("/browser/settings_defaults.ini"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Compares the whole file with a golden one, so an additional key, a missing key and a changed
// default all fail here.
TEST(SettingsDialogStore, OkOnAnEmptyStoreWritesEveryKeyAtItsDefault)
{
    Store store;
    // The engine's switches as the application sets them without settings:
    // the dialog's defaults come from there.
    BrowserApplication::instance()->loadSettings();
    {
        // The dialog lives in a scope of its own, so it is gone before the file is read.
        SettingsDialog dialog;
        EXPECT_EQ(dialog.expireHistory->currentText(), QStringLiteral("After one month"));
        dialog.accept();
    }
    QWebSettings* web = QWebSettings::globalSettings();
    QString expected = goldenFile();
    ASSERT_FALSE(expected.isEmpty());
    // The desktop folder and the fonts depend on the machine, so the golden file carries marks in
    // their place, filled in here with what this machine should give.
    expected.replace(QStringLiteral("@DESKTOP@"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    // A font is stored in the INI form of a QFont and not as a readable name, so the expected text
    // is made by the same QSettings writer.
    expected.replace(QStringLiteral("@FIXED_FONT@"),
                     iniText(QFont(web->fontFamily(QWebSettings::FixedFont),
                                   web->fontSize(QWebSettings::DefaultFixedFontSize))));
    expected.replace(QStringLiteral("@STANDARD_FONT@"),
                     iniText(QFont(web->fontFamily(QWebSettings::StandardFont),
                                   web->fontSize(QWebSettings::DefaultFontSize))));
    EXPECT_EQ(QString::fromUtf8(store.bytes()), expected);
}

// One key at a value other than its default, and what its control shows.
struct Shown
{
    // Full name with its group, as in "proxy/port". A plain literal, so it goes into failure
    // messages as it is.
    const char* key;
    QVariant value;
    // Gets the dialog as an argument and captures nothing, so the table can be made before there
    // is a dialog.
    std::function<bool(const SettingsDialog&)> shows;
};

// A download folder that is there, named in Chinese, gone with the program.
QString chineseFolder()
{
    // The table below is built anew on each call and must name the same folder each time, so the
    // path is made once. The folder has to exist, because the dialog shows another one in place of
    // a folder that is gone.
    static QTemporaryDir parent;
    static const QString folder = [] {
        const QString path = parent.path() + QString::fromUtf8("/下载");
        QDir().mkpath(path);
        return path;
    }();
    return folder;
}

// The proxy password is not in this table because it is stored in a protected form and cannot be
// compared as it stands; the tests that use the table handle it beside the loop.
std::vector<Shown> nonDefaultStore()
{
    using D = const SettingsDialog&;
    // The lambdas check a combo box by its entry and not by the stored number: a history limit of
    // 365 days is entry 4, and a session length of 7 days is also entry 4 of its own box.
    return {
        {"Settings/currentTab", 4, [](D d) { return d.tabWidget->currentIndex() == 4; }},
        {"MainWindow/home", QString::fromUtf8("http://127.0.0.1/行情首页"),
         [](D d) { return d.homeLineEdit->text() == QString::fromUtf8("http://127.0.0.1/行情首页"); }},
        {"MainWindow/startupBehavior", 2, [](D d) { return d.startupBehavior->currentIndex() == 2; }},
        {"history/historyLimit", 365, [](D d) { return d.expireHistory->currentIndex() == 4; }},
        {"urlloading/searchEngineFallback", true, [](D d) { return d.searchEngineFallback->isChecked(); }},
        {"downloadmanager/alwaysPromptForFileName", true, [](D d) { return d.downloadAsk->isChecked(); }},
        {"downloadmanager/downloadDirectory", chineseFolder(),
         [](D d) { return d.downloadsLocation->text() == chineseFolder(); }},
        {"downloadmanager/external", true, [](D d) { return d.externalDownloadButton->isChecked(); }},
        {"downloadmanager/externalPath", QStringLiteral("\"/opt/get tool/get\""),
         [](D d) { return d.externalDownloadPath->text() == QStringLiteral("\"/opt/get tool/get\""); }},
        {"websettings/fixedFont", QFont(QStringLiteral("WenQuanYi Zen Hei Mono"), 15),
         [](D d) { return d.fixedLabel->text() == QStringLiteral("WenQuanYi Zen Hei Mono 15"); }},
        {"websettings/standardFont", QFont(QString::fromUtf8("宋体"), 16),
         [](D d) { return d.standardLabel->text() == QString::fromUtf8("宋体 16"); }},
        {"websettings/blockPopupWindows", false, [](D d) { return !d.blockPopupWindows->isChecked(); }},
        {"websettings/enableJavascript", false, [](D d) { return !d.enableJavascript->isChecked(); }},
        {"websettings/enablePlugins", true, [](D d) { return d.enablePlugins->isChecked(); }},
        {"websettings/enableImages", false, [](D d) { return !d.enableImages->isChecked(); }},
        {"websettings/enableLocalStorage", false, [](D d) { return !d.enableLocalStorage->isChecked(); }},
        {"websettings/userStyleSheet", QUrl(QStringLiteral("http://127.0.0.1:9/user%20sheet.css")),
         [](D d) { return d.userStyleSheet->text() == QStringLiteral("http://127.0.0.1:9/user%20sheet.css"); }},
        {"websettings/enableClickToFlash", true, [](D d) { return d.clickToFlash->isChecked(); }},
        {"websettings/minimumFontSize", 12,
         [](D d) { return d.minimFontSizeCheckBox->isChecked() && d.minimumFontSizeSpinBox->value() == 12; }},
        {"cookies/acceptCookies", QStringLiteral("AcceptNever"), [](D d) { return d.acceptCombo->currentIndex() == 1; }},
        {"cookies/keepCookiesUntil", QStringLiteral("KeepUntilTimeLimit"),
         [](D d) { return d.keepUntilCombo->currentIndex() == 2; }},
        {"cookies/sessionLength", 7, [](D d) { return d.cookieSessionCombo->currentIndex() == 4; }},
        {"cookies/filterTrackingCookies", true, [](D d) { return d.filterTrackingCookiesCheckbox->isChecked(); }},
        {"network/cacheEnabled", false, [](D d) { return !d.networkCache->isChecked(); }},
        {"network/maximumCacheSize", 123, [](D d) { return d.networkCacheMaximumSizeSpinBox->value() == 123; }},
        {"proxy/enabled", true, [](D d) { return d.proxySupport->isChecked(); }},
        {"proxy/type", 2, [](D d) { return d.proxyType->currentIndex() == 2; }},
        {"proxy/hostName", QStringLiteral("proxy.invalid"),
         [](D d) { return d.proxyHostName->text() == QStringLiteral("proxy.invalid"); }},
        {"proxy/port", 3128, [](D d) { return d.proxyPort->value() == 3128; }},
        {"proxy/userName", QString::fromUtf8("用户"), [](D d) { return d.proxyUserName->text() == QString::fromUtf8("用户"); }},
        {"tabs/selectNewTabs", true, [](D d) { return d.selectTabsWhenCreated->isChecked(); }},
        {"tabs/confirmClosingMultipleTabs", false, [](D d) { return !d.confirmClosingMultipleTabs->isChecked(); }},
        {"tabs/oneCloseButton", true, [](D d) { return d.oneCloseButton->isChecked(); }},
        {"tabs/quitAsLastTabClosed", false, [](D d) { return !d.quitAsLastTabClosed->isChecked(); }},
        {"tabs/openTargetBlankLinksIn", 3, [](D d) { return d.openTargetBlankLinksIn->currentIndex() == 3; }},
        {"tabs/openLinksFromAppsIn", 0, [](D d) { return d.openLinksFromAppsIn->currentIndex() == 0; }},
        {"WebView/enableAccessKeys", false, [](D d) { return !d.enableAccessKeys->isChecked(); }},
        {"autofill/passwordForms", false, [](D d) { return !d.autoFillPasswordFormsCheckBox->isChecked(); }},
    };
}

// Mixes ASCII, a space and Chinese, so that a loss in any conversion on the way to the store and
// back shows up.
const QString PROXY_PASSWORD = QString::fromUtf8("s3cret 密码");

void putNonDefaultStore()
{
    for (const Shown& entry : nonDefaultStore())
        put(QLatin1String(entry.key), entry.value);
    // Goes in already protected; clear text here would take the dialog's path for old stores,
    // which has a test of its own.
    put(QStringLiteral("proxy/password"), ProxyPassword::toStored(PROXY_PASSWORD));
}

// The text a stored value reads as: INI gives numbers and booleans back as
// text, fonts and addresses as themselves.
QString asStored(const QVariant& value)
{
    // Both sides of a comparison pass through here, so the number 2 and the text "2" both come out
    // as 2, whichever type the store happens to return.
    return iniText(value);
}

// Loads a store in which the listed keys have values other than their defaults, checks the
// controls, presses OK and reads the store again. A key that the dialog shows but forgets to save,
// or saves in another form, fails in the second loop.
TEST(SettingsDialogStore, EveryNonDefaultValueIsShownAndWrittenBack)
{
    Store store;
    putNonDefaultStore();
    {
        SettingsDialog dialog;
        // Has to run before accept(), while the controls still show what loading put there.
        for (const Shown& entry : nonDefaultStore())
            EXPECT_TRUE(entry.shows(dialog)) << entry.key;
        EXPECT_EQ(dialog.proxyPassword->text(), PROXY_PASSWORD);
        EXPECT_EQ(dialog.proxyPassword->echoMode(), QLineEdit::Password);
        dialog.accept();
    }
    for (const Shown& entry : nonDefaultStore())
        EXPECT_EQ(asStored(stored(QLatin1String(entry.key))), asStored(entry.value)) << entry.key;
    // Compared after decoding, not as stored text, since the protected form is not promised to be
    // the same each time.
    EXPECT_EQ(ProxyPassword::fromStored(stored(QStringLiteral("proxy/password")).toString()), PROXY_PASSWORD);
    // The port goes in as the spin box's digits.
    EXPECT_NE(store.bytes().indexOf("port=3128\n"), -1);
}

// The page shows where files really go: a stored folder that is gone gives
// way as the download manager's does (here to home, as no XDG download
// folder exists either), and the desktop folder of an empty store likewise.
TEST(SettingsDialogStore, TheDownloadFolderShownIsTheOneInUse)
{
    Store store;
    // Must be in place before the first dialog, which looks up the folders while it loads.
    const BrowserTestSupport::FreshHome home;
    {
        SettingsDialog dialog;
        EXPECT_EQ(dialog.downloadsLocation->text(), home.path()) << "no desktop folder";
    }
    // The desktop folder now exists, and a new dialog is needed to see it, since the field is
    // filled on loading.
    QDir().mkpath(home.path() + QStringLiteral("/Desktop"));
    {
        SettingsDialog dialog;
        EXPECT_EQ(dialog.downloadsLocation->text(), home.path() + QStringLiteral("/Desktop"));
    }
    // Names a folder that was never made. The desktop folder exists by now, and still the field is
    // expected to show home: a stored path that is gone does not fall back to the default of an
    // empty store.
    put(QStringLiteral("downloadmanager/downloadDirectory"), QString(home.path() + QStringLiteral("/gone")));
    {
        SettingsDialog dialog;
        EXPECT_EQ(dialog.downloadsLocation->text(), home.path());
        // OK saves the folder on show, so the path that is gone is replaced in the store.
        dialog.accept();
    }
    EXPECT_EQ(stored(QStringLiteral("downloadmanager/downloadDirectory")).toString(), home.path());
    // Neither showing nor saving may create the missing folder.
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/gone")));
}

// Changes controls on several pages away from the stored values and then cancels. The proof is the
// file, which must stay the same byte for byte, and the cookie jar, which must not be told to
// re-read.
TEST(SettingsDialogStore, CancelAfterChangesOnEveryPageWritesNothing)
{
    Store store;
    putNonDefaultStore();
    // Pending changes go to the file first, so the bytes taken next are the full starting state.
    QSettings().sync();
    const QByteArray before = store.bytes();
    ASSERT_FALSE(before.isEmpty());
    // The cookie jar's re-read ends with this signal.
    QSignalSpy jarReread(BrowserApplication::sharedCookieJar(), &CookieJar::cookiesChanged);
    {
        SettingsDialog dialog;
        // Moves to the last page, because the current tab is itself a stored value: the store has
        // 4, and Cancel must not turn it into 6.
        dialog.tabWidget->setCurrentIndex(6);
        dialog.homeLineEdit->setText(QStringLiteral("http://127.0.0.1/other"));
        dialog.expireHistory->setCurrentIndex(0);
        dialog.enableAccessKeys->setChecked(true);
        dialog.minimumFontSizeSpinBox->setValue(20);
        dialog.enableImages->setChecked(true);
        dialog.acceptCombo->setCurrentIndex(0);
        dialog.oneCloseButton->setChecked(false);
        dialog.proxyPassword->setText(QStringLiteral("changed"));
        dialog.autoFillPasswordFormsCheckBox->setChecked(true);
        // The store has the cache switched off, so this is the change that brings up the restart
        // box after OK. After Cancel no box may appear.
        dialog.networkCache->setChecked(true);
        // Closes a box if one does come up, so that the test fails on the check below instead of
        // waiting for an answer.
        WidgetTestSupport::ModalAnswer none([](QWidget* modal) { modal->close(); }, 300);
        dialog.reject();
        EXPECT_FALSE(none.Answered());
    }
    EXPECT_EQ(store.bytes(), before);
    // An unchanged file alone would not show whether the services had been told to re-read.
    EXPECT_EQ(jarReread.count(), 0);
}

// Saves a password through the dialog, searches the raw file for it, and has a second process read
// it back, which shows that nothing kept in this process's memory is needed.
TEST(SettingsDialogStore, ProxyPasswordIsOnlyStoredProtected)
{
    Store store;
    {
        SettingsDialog dialog;
        dialog.proxyPassword->setText(PROXY_PASSWORD);
        dialog.accept();
    }
    const QByteArray file = store.bytes();
    EXPECT_EQ(file.indexOf(PROXY_PASSWORD.toUtf8()), -1);
    // An INI file may hold the Chinese characters in escaped form, where the search above would
    // miss them, so the ASCII part is looked for by itself as well.
    EXPECT_EQ(file.indexOf("s3cret"), -1);
    const QString kept = stored(QStringLiteral("proxy/password")).toString();
    EXPECT_TRUE(kept.startsWith(QLatin1String(Protect::PREFIX))) << kept.toStdString();

    // A fresh process with the same key and store reads it back.
    QProcess child;
    // Starts from this process's own environment, so that the child keeps the paths and library
    // settings it needs to run.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(CHILD_STORE), store.folder());
    // The child can only undo the protection with the key that made it, so it is pointed at the
    // key folder in use here.
    environment.insert(QLatin1String(CHILD_KEYS), QString::fromStdString(Protect::KeyFolder()));
    environment.insert(QLatin1String(CHILD_PASSWORD), PROXY_PASSWORD);
    child.setProcessEnvironment(environment);
    // Joins the error output to the standard output, so that one read gets everything the child
    // printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same test program again, with a filter that leaves only the fresh process test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SettingsDialogFreshProcess.*"), QStringLiteral("-platform"),
                 QStringLiteral("offscreen")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A skipped test also ends with exit code 0, so the summary line must say that one test
    // passed. It would count 0 had the child found no store folder in its environment.
    EXPECT_NE(output.indexOf("[  PASSED  ] 1 test"), -1) << output.toStdString();
    // The output of the child may not reveal the password either.
    EXPECT_EQ(output.indexOf(PROXY_PASSWORD.toUtf8()), -1);
}

// Run only as the child of the test above.
TEST(SettingsDialogFreshProcess, ReadsTheProtectedPassword)
{
    // In a normal run of the whole program the variable is not set, and the test skips itself.
    const QString folder = QString::fromLocal8Bit(qgetenv(CHILD_STORE));
    if (folder.isEmpty())
        GTEST_SKIP() << "the child of ProxyPasswordIsOnlyStoredProtected";
    // The key folder and the store path must both be set before the dialog is built, because it
    // reads and decodes the password while loading.
    Protect::SetKeyFolder(qgetenv(CHILD_KEYS).toStdString());
    Store::setStorePath(folder);
    SettingsDialog dialog;
    // Compares inside EXPECT_TRUE on purpose: EXPECT_EQ would print both values on failure, and
    // the parent checks that the password is not in the output.
    EXPECT_TRUE(dialog.proxyPassword->text() == QString::fromUtf8(qgetenv(CHILD_PASSWORD)));
    Protect::SetKeyFolder(std::string());
}

// Covers two kinds of stored password that this dialog did not write: clear text, which is
// protected as soon as the dialog loads, and protected text that can no longer be decoded, which
// shows as empty.
TEST(SettingsDialogStore, LegacyClearPasswordIsProtectedAtOnceAndDamagedReadsEmpty)
{
    Store store;
    put(QStringLiteral("proxy/password"), QStringLiteral("legacy-clear"));
    QSettings().sync();
    {
        SettingsDialog dialog;
        EXPECT_EQ(dialog.proxyPassword->text(), QStringLiteral("legacy-clear"));
        // Protected before any OK: the dialog is still open.
        EXPECT_EQ(store.bytes().indexOf("legacy-clear"), -1);
        const QString kept = stored(QStringLiteral("proxy/password")).toString();
        EXPECT_TRUE(ProxyPassword::isProtected(kept));
        EXPECT_EQ(ProxyPassword::fromStored(kept), QStringLiteral("legacy-clear"));
    }
    // A protected form with one byte changed, and one cut short.
    QString damaged = ProxyPassword::toStored(QStringLiteral("whatever"));
    // Swaps the third character from the end for another letter: an A becomes B and anything else
    // becomes A, so the result always differs from the original while its length stays the same.
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // The right prefix with far too little behind it to be a whole protected value.
    const QString cut = QLatin1String(Protect::PREFIX) + QStringLiteral("AAAA");
    for (const QString& blob : {damaged, cut}) {
        put(QStringLiteral("proxy/password"), blob);
        SettingsDialog dialog;
        EXPECT_EQ(dialog.proxyPassword->text(), QString()) << blob.toStdString();
        // Opening the dialog leaves the unreadable text in the store as it was; only the field is
        // empty.
        EXPECT_EQ(stored(QStringLiteral("proxy/password")).toString(), blob);
    }
    // An empty password stays an empty string in both directions and gets no prefix, so "no
    // password" needs no key.
    EXPECT_EQ(ProxyPassword::toStored(QString()), QString());
    EXPECT_EQ(ProxyPassword::fromStored(QString()), QString());
}

// Stored values outside the controls' sets: what the dialog shows, and
// what OK writes back.
TEST(SettingsDialogStore, OddStoredValuesMapAsTheTableSays)
{
    struct Case
    {
        const char* key;
        QVariant value;
        std::function<bool(const SettingsDialog&)> shows;
        // What the store must hold after OK. It differs from the value put in where the dialog had
        // to choose an entry of its own.
        QVariant written;
    };
    using D = const SettingsDialog&;
    // A value that matches no entry takes a fallback entry, and OK then writes the fallback's
    // value: 12 days shows as entry 3 and is saved as 30, while a session length of 14 shows as
    // entry 0 and is saved as -1. Values that do match, such as -2 for the history, come back
    // unchanged.
    const std::vector<Case> cases = {
        {"history/historyLimit", 1, [](D d) { return d.expireHistory->currentIndex() == 0; }, 1},
        {"history/historyLimit", -2, [](D d) { return d.expireHistory->currentIndex() == 6; }, -2},
        {"history/historyLimit", -1, [](D d) { return d.expireHistory->currentIndex() == 5; }, -1},
        {"history/historyLimit", 12, [](D d) { return d.expireHistory->currentIndex() == 3; }, 30},
        {"cookies/sessionLength", 14, [](D d) { return d.cookieSessionCombo->currentIndex() == 0; }, -1},
        {"cookies/sessionLength", 30, [](D d) { return d.cookieSessionCombo->currentIndex() == 5; }, 30},
        {"cookies/acceptCookies", QStringLiteral("AcceptSometimes"),
         [](D d) { return d.acceptCombo->currentText() == QStringLiteral("Only from sites you navigate to"); },
         QStringLiteral("AcceptOnlyFromSitesNavigatedTo")},
        {"cookies/acceptCookies", QStringLiteral("AcceptAlways"), [](D d) { return d.acceptCombo->currentIndex() == 0; },
         QStringLiteral("AcceptAlways")},
        {"cookies/keepCookiesUntil", QStringLiteral("KeepForever"),
         [](D d) { return d.keepUntilCombo->currentText() == QStringLiteral("They expire"); },
         QStringLiteral("KeepUntilExpire")},
        {"websettings/minimumFontSize", 0,
         [](D d) { return !d.minimFontSizeCheckBox->isChecked() && d.minimumFontSizeSpinBox->value() == 9; }, 0},
        {"proxy/port", QStringLiteral("1080"), [](D d) { return d.proxyPort->value() == 1080; }, QStringLiteral("1080")},
        {"MainWindow/startupBehavior", 7, [](D d) { return d.startupBehavior->currentIndex() == 0; }, 0},
        {"Settings/currentTab", 9, [](D d) { return d.tabWidget->currentIndex() == 0; }, 0},
    };
    for (const Case& test : cases) {
        // A new store for each case, since several cases use the same key and each accept() writes
        // the other keys too.
        Store store;
        put(QLatin1String(test.key), test.value);
        SettingsDialog dialog;
        EXPECT_TRUE(test.shows(dialog)) << test.key << " = " << test.value.toString().toStdString();
        dialog.accept();
        EXPECT_EQ(asStored(stored(QLatin1String(test.key))), asStored(test.written))
            << test.key << " = " << test.value.toString().toStdString();
    }
    // Absent keys: history "After one month", cookies kept until they expire.
    Store store;
    // A second dialog, on a store with none of the keys. The spin box and the style sheet are then
    // changed by hand, and one accept() serves all the checks that follow.
    SettingsDialog dialog;
    EXPECT_EQ(dialog.keepUntilCombo->currentText(), QStringLiteral("They expire"));
    // OK with the box unchecked writes 0 whatever the spin box shows.
    dialog.minimumFontSizeSpinBox->setValue(30);
    // A style sheet naming an existing file is written as its file URL.
    QTemporaryDir folder;
    const QString sheet = folder.filePath(QString::fromUtf8("用户 样式.css"));
    // Creates the file, empty, since the path has to name an existing file here. The space and the
    // Chinese characters in its name must survive the way into a URL.
    QFile(sheet).open(QIODevice::WriteOnly);
    dialog.userStyleSheet->setText(sheet);
    dialog.accept();
    EXPECT_EQ(stored(QStringLiteral("websettings/minimumFontSize")).toInt(), 0);
    EXPECT_EQ(stored(QStringLiteral("history/historyLimit")).toInt(), 30);
    // The field held a plain path, so equality with the file URL shows that OK converted it.
    EXPECT_EQ(stored(QStringLiteral("websettings/userStyleSheet")).toUrl(), QUrl::fromLocalFile(sheet));
}

// What loading enables and disables, by the stored values.
TEST(SettingsDialogStore, LoadingSetsTheCouplings)
{
    // Each case lists the keys to store, then the controls that must be enabled and those that
    // must be disabled. A control in neither list is not checked in that case.
    struct Case
    {
        std::vector<std::pair<const char*, QVariant>> store;
        std::vector<const char*> enabled;
        std::vector<const char*> disabled;
    };
    // An external download program turns off the choices for the built-in download, and asking for
    // each file name turns off only the folder field and its button. The case without keys covers
    // the defaults: a fixed folder, no minimum font size and no plugins, which leaves click to
    // flash disabled.
    const std::vector<Case> cases = {
        {{{"downloadmanager/external", true}},
         {"externalDownloadPath", "externalDownloadBrowse"},
         {"downloadAsk", "downloadDestination", "downloadsLocation", "downloadDirectoryButton"}},
        {{{"downloadmanager/alwaysPromptForFileName", true}},
         {"downloadAsk", "downloadDestination"},
         {"downloadsLocation", "downloadDirectoryButton"}},
        {{}, {"downloadsLocation", "downloadDirectoryButton"}, {"minimumFontSizeSpinBox", "clickToFlash"}},
        {{{"websettings/enablePlugins", false}}, {}, {"clickToFlash"}},
        {{{"websettings/enablePlugins", true}}, {"clickToFlash"}, {}},
        {{{"websettings/minimumFontSize", 14}}, {"minimumFontSizeSpinBox"}, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Store store;
        for (const auto& [key, value] : cases[i].store)
            put(QLatin1String(key), value);
        SettingsDialog dialog;
        for (const char* name : cases[i].enabled) {
            auto* widget = dialog.findChild<QWidget*>(QLatin1String(name));
            // Stops the test for a name that no control has, before the pointer is used on the
            // next line.
            ASSERT_NE(widget, nullptr) << name;
            EXPECT_TRUE(widget->isEnabled()) << "case " << i << ": " << name;
        }
        for (const char* name : cases[i].disabled) {
            auto* widget = dialog.findChild<QWidget*>(QLatin1String(name));
            ASSERT_NE(widget, nullptr) << name;
            // isEnabled() takes the parents into account, so a control that is greyed out through
            // its group counts as disabled too.
            EXPECT_FALSE(widget->isEnabled()) << "case " << i << ": " << name;
        }
    }
}

// Answers the next chooser with a name typed into its field, as a user
// would (selectFile goes through the file model, which fills on a thread of
// its own), or cancels it for an empty choice; records its title.
WidgetTestSupport::ModalAnswer* answerFileDialog(const QString& choice, QString* title)
{
    // The caller owns the returned object. It keeps a copy of the choice but only the pointer to
    // the title, so the title must live until the chooser has been answered.
    return new WidgetTestSupport::ModalAnswer([choice, title](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        if (chooser == nullptr) {
            ADD_FAILURE() << "not a file dialog: " << modal->metaObject()->className();
            // The modal window must be closed on this path too, since the click that opened it
            // returns only once it is gone.
            modal->close();
            return;
        }
        *title = chooser->windowTitle();
        // This is the object name of the field in Qt's own file dialog. A dialog without such a
        // field is cancelled below, and the caller then sees its field unchanged.
        auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (choice.isEmpty() || name == nullptr) {
            chooser->reject();
            return;
        }
        name->setText(choice);
        // QFileDialog makes accept() protected, so it is called by name as a slot.
        QMetaObject::invokeMethod(chooser, "accept");
        // accept() leaves the dialog open when it does not take the name.
        if (chooser->isVisible())
            chooser->reject(); // fail on the field below rather than hang
    });
}

// Runs the three choosers over one dialog, first cancelled and then with a choice, and compares
// the title and the field each time.
TEST(SettingsDialogCommands, ChoosersFillTheirFieldsAndCancelKeepsThem)
{
    Store store;
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("get tool"));
    const QString plain = folder.filePath(QStringLiteral("gettool"));
    const QString sheet = folder.filePath(QStringLiteral("user.css"));
    // The files are created so that the choosers have something to accept, as a chooser for
    // existing files refuses other names.
    for (const QString& file : {program, plain, sheet})
        QFile(file).open(QIODevice::WriteOnly);
    SettingsDialog dialog;
    // Texts that no chooser here could produce, so a field that still holds one was certainly not
    // touched.
    dialog.downloadsLocation->setText(QStringLiteral("/kept/folder"));
    dialog.externalDownloadPath->setText(QStringLiteral("/kept/program"));
    dialog.userStyleSheet->setText(QStringLiteral("file:///kept/sheet.css"));

    struct Case
    {
        QPushButton* button;
        QLineEdit* field;
        QString choice;
        QString expected;
    };
    // The order matters, since the cases share the fields: the cancelled ones come first, while
    // the kept texts are still there. A program path with a space gets quotes around it and one
    // without stays bare, and a style sheet arrives as an encoded file URL.
    const std::vector<Case> cases = {
        {dialog.downloadDirectoryButton, dialog.downloadsLocation, QString(), QStringLiteral("/kept/folder")},
        {dialog.externalDownloadBrowse, dialog.externalDownloadPath, QString(), QStringLiteral("/kept/program")},
        {dialog.styleSheetBrowseButton, dialog.userStyleSheet, QString(), QStringLiteral("file:///kept/sheet.css")},
        {dialog.externalDownloadBrowse, dialog.externalDownloadPath, program, QLatin1Char('"') + program + QLatin1Char('"')},
        {dialog.externalDownloadBrowse, dialog.externalDownloadPath, plain, plain},
        {dialog.downloadDirectoryButton, dialog.downloadsLocation, folder.path(), folder.path()},
        {dialog.styleSheetBrowseButton, dialog.userStyleSheet, sheet, QString::fromUtf8(QUrl::fromLocalFile(sheet).toEncoded())},
    };
    const std::map<QPushButton*, QString> titles = {{dialog.downloadDirectoryButton, QStringLiteral("Choose Directory")},
                                                    {dialog.externalDownloadBrowse, QStringLiteral("Choose Program")},
                                                    {dialog.styleSheetBrowseButton, QStringLiteral("Choose CSS File")}};
    for (const Case& test : cases) {
        QString title;
        // Must exist before the click, which does not return until the chooser has closed.
        std::unique_ptr<WidgetTestSupport::ModalAnswer> answer(answerFileDialog(test.choice, &title));
        test.button->click();
        EXPECT_TRUE(answer->Answered()) << test.button->objectName().toStdString();
        EXPECT_EQ(title, titles.at(test.button));
        EXPECT_EQ(test.field->text(), test.expected) << test.button->objectName().toStdString();
    }
}

// Cancels the font dialog for the standard font and confirms it for the fixed font, each time
// after picking another font in it, so the label that stays the same is as telling as the one that
// changes.
TEST(SettingsDialogCommands, FontDialogChangesTheFontOnlyWhenConfirmed)
{
    Store store;
    put(QStringLiteral("websettings/standardFont"), QFont(QStringLiteral("DejaVu Serif"), 16));
    put(QStringLiteral("websettings/fixedFont"), QFont(QStringLiteral("DejaVu Sans Mono"), 13));
    SettingsDialog dialog;
    ASSERT_EQ(dialog.standardLabel->text(), QStringLiteral("DejaVu Serif 16"));
    struct Case
    {
        QPushButton* button;
        bool confirm;
        QFont chosen;
    };
    for (const Case& test : {Case{dialog.standardFontButton, false, QFont(QStringLiteral("DejaVu Sans"), 30)},
                             Case{dialog.fixedFontButton, true, QFont(QStringLiteral("DejaVu Sans Mono"), 20)}}) {
        // Holds the case by reference, which is sound because the click below runs the font dialog
        // to its end within this round of the loop.
        WidgetTestSupport::ModalAnswer answer([&test](QWidget* modal) {
            auto* fonts = qobject_cast<QFontDialog*>(modal);
            ASSERT_NE(fonts, nullptr);
            fonts->setCurrentFont(test.chosen);
            if (test.confirm)
                fonts->accept();
            else
                fonts->reject();
        });
        test.button->click();
        EXPECT_TRUE(answer.Answered());
    }
    EXPECT_EQ(dialog.standardLabel->text(), QStringLiteral("DejaVu Serif 16"));
    EXPECT_EQ(dialog.fixedLabel->text(), QStringLiteral("DejaVu Sans Mono 20"));
    dialog.accept();
    // The store is checked as well as the labels, since a label could change without the font
    // being saved.
    EXPECT_EQ(qvariant_cast<QFont>(stored(QStringLiteral("websettings/fixedFont"))).pointSize(), 20);
    EXPECT_EQ(qvariant_cast<QFont>(stored(QStringLiteral("websettings/standardFont"))).family(),
              QStringLiteral("DejaVu Serif"));
}

// Each button runs its dialog modally with the parent it should have; the
// cookie dialogs show the shared jar's cookies, the form passwords dialog the
// shared store's logins.
TEST(SettingsDialogCommands, ButtonsRunTheCookieLanguageAndFormDataDialogs)
{
    Store store;
    CookieJar* jar = BrowserApplication::sharedCookieJar();
    // The jar is shared by the whole program, so its cookies are remembered here and put back at
    // the end.
    const QList<QNetworkCookie> cookiesBefore = jar->allCookies();
    // A cookie with a domain found nowhere else, by which the dialogs' lists can be recognised as
    // those of the shared jar.
    QNetworkCookie marker("settingsMarker", "1");
    marker.setDomain(QStringLiteral("settings-marker.example.com"));
    marker.setPath(QStringLiteral("/"));
    // Added before any cookie dialog opens, so that it is there when they fill their lists.
    jar->setAllCookies(cookiesBefore + QList<QNetworkCookie>{marker});
    SettingsDialog dialog;
    struct Case
    {
        QPushButton* button;
        const char* className;
        QWidget* parent;
    };
    const std::vector<Case> cases = {
        {dialog.cookiesButton, "CookieDialog", &dialog},
        {dialog.exceptionsButton, "CookieExceptionsDialog", &dialog},
        {dialog.editAutoFillUserButton, "AutoFillDialog", nullptr},
        {dialog.languageButton, "AcceptLanguageDialog", nullptr},
    };
    // The websites a table (or a field's completion) offers.
    const auto websites = [](const QAbstractItemModel* model) {
        // A missing model gives an empty list, which then fails the search for the marker instead
        // of crashing.
        QStringList texts;
        for (int row = 0; model != nullptr && row < model->rowCount(); ++row)
            texts << model->index(row, 0).data().toString();
        return texts;
    };
    for (const Case& test : cases) {
        QString className;
        // Starts as the dialog and not as null, so that the two cases expecting no parent can only
        // pass if the callback really ran.
        QWidget* parent = &dialog;
        QStringList shown;
        // Works for all four dialogs: the casts that do not fit give null and are passed over, so
        // each dialog is looked at only in its own way.
        WidgetTestSupport::ModalAnswer close([&](QWidget* modal) {
            className = QLatin1String(modal->metaObject()->className());
            parent = modal->parentWidget();
            // The cookie dialogs show the shared jar.
            if (auto* cookies = qobject_cast<CookieDialog*>(modal))
                shown = websites(cookies->cookiesTable->model());
            if (auto* exceptions = qobject_cast<CookieExceptionsDialog*>(modal))
                shown = websites(exceptions->domainLineEdit->completer()->model());
            // The form passwords dialog shows the shared store's logins.
            if (auto* autoFill = qobject_cast<AutoFillDialog*>(modal)) {
                EXPECT_EQ(autoFill->model()->rowCount(), BrowserApplication::sharedAutoFillManager()->forms().size());
            }
            // Every dialog must be closed here for the click below to return. Rejecting it leaves
            // the stores behind it alone.
            static_cast<QDialog*>(modal)->reject();
        });
        test.button->click();
        EXPECT_TRUE(close.Answered()) << test.className;
        EXPECT_EQ(className, QLatin1String(test.className));
        EXPECT_EQ(parent, test.parent) << test.className;
        // The two cases with a parent are the cookie dialogs, and only they list websites from the
        // jar.
        if (test.parent == &dialog) {
            EXPECT_TRUE(shown.contains(marker.domain())) << test.className;
        }
    }
    jar->setAllCookies(cookiesBefore);
}

// Presses the button twice, first over a tab that is no web page, where the field must keep its
// text, then over a loaded page, whose address it must take.
TEST(SettingsDialogCommands, SetToCurrentPageTakesOnlyAWebPage)
{
    Store store;
    BrowserTestSupport::TerminalWindow terminal;
    SettingsDialog dialog(terminal.window);
    dialog.homeLineEdit->setText(QStringLiteral("http://127.0.0.1/kept"));
    // The first tab of this window holds no web page.
    terminal.tabs->setCurrentIndex(0);
    dialog.setHomeToCurrentPageButton->click();
    EXPECT_EQ(dialog.homeLineEdit->text(), QStringLiteral("http://127.0.0.1/kept"));

    terminal.tabs->newTab();
    WebView* view = terminal.tabs->currentWebView();
    // Stops the test here if the new tab has no web view, since the view is used from now on.
    ASSERT_NE(view, nullptr);
    // The query contains Chinese, so the encoded address differs from the readable one and the
    // check can tell which of them went into the field.
    const QUrl page = BrowserTestSupport::FixtureUrl(QStringLiteral("utf8.html"), QStringLiteral("q=行情"));
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, page));
    dialog.setHomeToCurrentPageButton->click();
    EXPECT_EQ(dialog.homeLineEdit->text(), QString::fromUtf8(view->url().toEncoded()));
    // Rules out that the field and the view agree only because both are empty.
    EXPECT_TRUE(dialog.homeLineEdit->text().startsWith(QStringLiteral("file://")));
}

// After OK, each service re-reads once, in order, after every value is
// written; a cache switch asks for a restart once.
TEST(SettingsDialogCommands, OkHasTheServicesReReadInOrder)
{
    Store store;
    BrowserTestSupport::TerminalWindow terminal;
    const QString family = QStringLiteral("WenQuanYi Zen Hei Mono");
    // What the program looked like at the moment of one re-read. Each flag tells whether another
    // step had already run by then, and that is how the order is observed from outside.
    struct Seen
    {
        QString run;
        bool webSettingsApplied;
        bool tabsApplied;
        bool storeWritten;
        bool historyRead;   // the history manager's limit is the new one
        bool autoFillRead;  // the autofill store has the new "passwordForms"
    };
    std::vector<Seen> seen;
    const auto look = [&](const QString& run) {
        // The steps are recognised by their effects: the new font family in the web settings, a
        // corner widget on the tabs, the new value in the store, and the new limit and switch in
        // the two managers.
        seen.push_back({run, QWebSettings::globalSettings()->fontFamily(QWebSettings::StandardFont) == family,
                        terminal.tabs->cornerWidget(Qt::TopLeftCorner) != nullptr,
                        QSettings().value(QStringLiteral("autofill/passwordForms")).toString() == QLatin1String("false"),
                        BrowserApplication::sharedHistoryManager()->daysToExpire() == 7,
                        !BrowserApplication::sharedAutoFillManager()->passwordForms()});
    };
    // The cookie jar's re-read ends with cookiesChanged, its keep policy the new one.
    CookieJar* jar = BrowserApplication::sharedCookieJar();
    const QMetaObject::Connection cookiesRead = QObject::connect(jar, &CookieJar::cookiesChanged, [&] {
        // The signal can also come from other changes to the jar, so only one sent with the new
        // keep policy counts as the re-read.
        if (jar->keepPolicy() == CookieJar::KeepUntilExit)
            look(QStringLiteral("CookieJar::loadSettings"));
    });
    // None of the effects looked for may hold yet. If one already did, its flag would be true from
    // the start and say nothing about the order.
    ASSERT_NE(jar->keepPolicy(), CookieJar::KeepUntilExit);
    ASSERT_TRUE(BrowserApplication::sharedAutoFillManager()->passwordForms());
    ASSERT_NE(BrowserApplication::sharedHistoryManager()->daysToExpire(), 7);
    ASSERT_EQ(terminal.tabs->cornerWidget(Qt::TopLeftCorner), nullptr);
    ASSERT_NE(QWebSettings::globalSettings()->fontFamily(QWebSettings::StandardFont), family);
    // The font goes straight into the store, after the check above; the dialog loads it, and OK
    // then applies it.
    put(QStringLiteral("websettings/standardFont"), QFont(family, 17));
    SettingsDialog dialog(terminal.window);
    dialog.oneCloseButton->setChecked(true);
    dialog.autoFillPasswordFormsCheckBox->setChecked(false);
    // Entry 1 of the history box is 7 days, and entry 1 of the next box is keeping cookies until
    // exit; both are values that the snapshot looks for.
    dialog.expireHistory->setCurrentIndex(1);
    dialog.keepUntilCombo->setCurrentIndex(1);
    // Switching the cache off is the one change here that needs a restart.
    dialog.networkCache->setChecked(false);
    int boxes = 0;
    QString title;
    // Answers the restart box and counts its calls, so a second box would show as 2.
    WidgetTestSupport::ModalAnswer restart([&](QWidget* modal) {
        ++boxes;
        title = modal->windowTitle();
        WidgetTestSupport::ClickMessageBoxButton(modal, QMessageBox::Ok);
    });
    dialog.accept();
    // The connection writes to variables of this test while the jar lives on, so it has to go
    // before they do.
    QObject::disconnect(cookiesRead);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(title, QStringLiteral("Restart required"));
    EXPECT_EQ(restart.Text(), QStringLiteral("The network cache configuration has changed. So that it can be taken "
                                             "into account, the browser has to be restarted."));
    // The history manager and the autofill store re-read after the cookie jar.
    ASSERT_EQ(seen.size(), 1u);
    const QStringList order = {QStringLiteral("CookieJar::loadSettings")};
    // At this moment the store is written and the web settings are applied, but the tabs, the
    // history manager and the autofill store still have their old state.
    EXPECT_FALSE(seen[0].historyRead);
    EXPECT_FALSE(seen[0].autoFillRead);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].run, order[static_cast<int>(i)]);
        EXPECT_TRUE(seen[i].webSettingsApplied) << seen[i].run.toStdString();
        EXPECT_FALSE(seen[i].tabsApplied) << seen[i].run.toStdString();
        EXPECT_TRUE(seen[i].storeWritten) << seen[i].run.toStdString();
    }
    // Once accept() has returned, the steps that were still open during the cookie jar's re-read
    // must be done as well.
    EXPECT_NE(terminal.tabs->cornerWidget(Qt::TopLeftCorner), nullptr);
    EXPECT_EQ(BrowserApplication::sharedHistoryManager()->daysToExpire(), 7);
    EXPECT_EQ(BrowserApplication::sharedCookieJar()->keepPolicy(), CookieJar::KeepUntilExit);
    EXPECT_FALSE(BrowserApplication::sharedAutoFillManager()->passwordForms());

    // Unchanged cache: no box.
    SettingsDialog again(terminal.window);
    WidgetTestSupport::ModalAnswer none([](QWidget* modal) { modal->close(); }, 300);
    again.accept();
    EXPECT_FALSE(none.Answered());
}

// The list chosen in the languages dialog opened from here reaches the
// server with the next page once OK has the network manager re-read it.
TEST(SettingsDialogCommands, ChosenLanguagesGoOutWithTheNextPageAfterOk)
{
    Store store;
    // Twelve entries are more than quality steps of 0.1 can tell apart, so the header has to
    // repeat its lowest value.
    QStringList twelve;
    // Both marks take the same number, which gives "Language 3 [l3]" for the third entry.
    for (int i = 1; i <= 12; ++i)
        twelve << QStringLiteral("Language %1 [l%1]").arg(i);
    const QUrl lang(QString::fromStdString(BrowserTestSupport::TestNginxAddress("lang")));
    // The second round replaces twelve languages with one, so it shows that the list is read again
    // and not only picked up the first time.
    for (const QStringList& chosen : {twelve, QStringList{QStringLiteral("Chinese/China [zh-cn]")}}) {
        SettingsDialog dialog;
        WidgetTestSupport::ModalAnswer choose([&chosen](QWidget* modal) {
            auto* languages = qobject_cast<AcceptLanguageDialog*>(modal);
            ASSERT_NE(languages, nullptr);
            // Fills the chosen list directly, in place of picking entries one by one.
            languages->chosenModel()->setStringList(chosen);
            languages->accept();
        });
        dialog.languageButton->click();
        ASSERT_TRUE(choose.Answered());
        // Accepting the languages dialog alone is not enough: the header changes only when the
        // preferences are confirmed, so the page is loaded after this.
        dialog.accept();
        WebView view;
        ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&view, lang));
        // The page's text is compared with the header built from the chosen list, so the address
        // must answer with the language header it received.
        EXPECT_EQ(view.page()->mainFrame()->toPlainText(),
                  QString::fromLatin1(AcceptLanguageDialog::acceptLanguageHeader(chosen)));
    }
    // With steps of 0.1 from a first entry that has no quality, the tenth entry reaches 0.1, and
    // the eleventh and twelfth stay there, which makes three.
    EXPECT_EQ(AcceptLanguageDialog::acceptLanguageHeader(twelve).count(";q=0.1"), 3);
    // A single language goes out without any quality value.
    EXPECT_EQ(AcceptLanguageDialog::acceptLanguageHeader({QStringLiteral("Chinese/China [zh-cn]")}), QByteArray("zh-cn"));
}

// Every key with wrong types, out-of-range numbers, unknown names, invalid
// fonts and addresses: the dialog loads, and OK writes only values of the
// known sets.
TEST(SettingsDialogStore, MutatedStoreLoadsAndOkWritesOnlyKnownValues)
{
    // Only the keys of the table are used here; its values and checks play no part.
    const std::vector<Shown> keys = nonDefaultStore();
    // A fixed seed gives the same sequence on every run, so a round that fails can be repeated.
    std::mt19937 random(20261220);
    // Texts that look like numbers or switches, the ends of the int range, fonts without a name or
    // size, an odd address, and names that are almost right. The smallest int is written as a
    // difference because its digits alone do not fit an int.
    const std::vector<QVariant> odd = {
        QString(), QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("yes"), QStringLiteral("-1"),
        QStringLiteral("99999999999"), -2147483647 - 1, 2147483647, -3, 7, 65536, 1.5, QStringList{QStringLiteral("a"), QStringLiteral("b")},
        QFont(), QFont(QString(), -1), QFont(QStringLiteral("X"), 0), QUrl(QStringLiteral("::")),
        QStringLiteral("AcceptNever\n"), QStringLiteral("KeepUntilExit"), QByteArray("\x00\xff", 2),
        QString::fromUtf8("宋体"), QStringLiteral("dvp1:"), QStringLiteral("dvp1:%%%"), QVariantMap{{QStringLiteral("k"), 1}},
    };
    // Picks with equal chance from the list of odd values, the whole int range, or a random text.
    const auto randomValue = [&]() -> QVariant {
        switch (random() % 3) {
        case 0:
            return odd[random() % odd.size()];
        case 1:
            return static_cast<int>(random());
        default: {
            QString text;
            const int length = static_cast<int>(random() % 12);
            // Up to 11 characters from 1 to 0x2FFF: control characters are included, while NUL and
            // surrogates stay out.
            for (int i = 0; i < length; ++i)
                text.append(QChar(static_cast<ushort>(1 + random() % 0x2FFF)));
            return text;
        }
        }
    };
    // The sets OK may write, per key.
    const auto known = [](const QString& key, const QVariant& value) {
        // A value may come back with its own type or as text, so numbers are judged by their text
        // and pass in either form.
        const QString text = value.toString();
        // A text that is no number fails through the ok flag; without it, toInt() would return 0,
        // which many of these sets allow.
        const auto in = [&](std::initializer_list<int> values) {
            bool ok = false;
            const int number = text.toInt(&ok);
            return ok && std::find(values.begin(), values.end(), number) != values.end();
        };
        const auto range = [&](int low, int high) {
            bool ok = false;
            const int number = text.toInt(&ok);
            return ok && number >= low && number <= high;
        };
        if (key == QLatin1String("Settings/currentTab"))
            return range(0, 6);
        if (key == QLatin1String("MainWindow/startupBehavior") || key == QLatin1String("proxy/type"))
            return range(0, 2);
        if (key == QLatin1String("history/historyLimit"))
            return in({1, 7, 14, 30, 365, -1, -2});
        if (key == QLatin1String("cookies/sessionLength"))
            return in({1, 2, 3, 7, 30, -1});
        if (key == QLatin1String("cookies/acceptCookies"))
            return QStringList{QStringLiteral("AcceptAlways"), QStringLiteral("AcceptNever"),
                               QStringLiteral("AcceptOnlyFromSitesNavigatedTo")}
                .contains(text);
        if (key == QLatin1String("cookies/keepCookiesUntil"))
            return QStringList{QStringLiteral("KeepUntilExpire"), QStringLiteral("KeepUntilExit"),
                               QStringLiteral("KeepUntilTimeLimit")}
                .contains(text);
        // The two prefixes match the two keys for where links open, each with four entries.
        if (key.startsWith(QLatin1String("tabs/openT")) || key.startsWith(QLatin1String("tabs/openL")))
            return range(0, 3);
        // 0 stands for no minimum, as the unchecked box writes it.
        if (key == QLatin1String("websettings/minimumFontSize"))
            return range(0, 99);
        if (key == QLatin1String("network/maximumCacheSize"))
            return range(0, 9999999);
        if (key == QLatin1String("proxy/port"))
            return range(0, 65535);
        // Matches the standard and the fixed font but not the minimum size, whose key ends in
        // "Size". A font without a point size reports -1 and is refused.
        if (key.endsWith(QLatin1String("Font"))) {
            const QFont font = qvariant_cast<QFont>(value);
            return value.type() == QVariant::Font && !font.family().isEmpty() && font.pointSize() > 0;
        }
        // An empty address means no style sheet and is allowed, but QUrl does not call it valid,
        // so it is tested for separately.
        if (key == QLatin1String("websettings/userStyleSheet"))
            return value.type() == QVariant::Url && (value.toUrl().isEmpty() || value.toUrl().isValid());
        // The remaining keys are switches and free texts; a switch may come back as a bool or as
        // its text.
        if (value.type() == QVariant::Bool || text == QLatin1String("true") || text == QLatin1String("false"))
            return true;
        // The texts: home, folders, program, host and user name.
        return value.type() == QVariant::String;
    };
    Store store;
    // One dialog serves all rounds, so whatever a round leaves in the controls is still there when
    // the next values arrive.
    SettingsDialog dialog;
    int values = 0;
    int rounds = 0;
    // A round writes 38 keys and the password, 39 values in all, so the loop ends after 513 rounds
    // with 20007 values.
    while (values < 20000) {
        {
            // The scope ends before the dialog loads, so the random values are written out by
            // then.
            QSettings settings;
            for (const Shown& entry : keys) {
                settings.setValue(QLatin1String(entry.key), randomValue());
                ++values;
            }
            settings.setValue(QStringLiteral("proxy/password"), randomValue());
            ++values;
        }
        // Called by name, which works whatever access the slots have; a slot that was renamed
        // returns false and fails the assertion. The defaults go in first, so a control that the
        // stored values leave alone does not keep its state from the last round.
        ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "loadDefaults"));
        ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "loadFromSettings"));
        ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "saveToSettings"));
        ++rounds;
        QSettings settings;
        for (const Shown& entry : keys) {
            const QVariant value = settings.value(QLatin1String(entry.key));
            // Stops at the first value outside its set and names the round, the key and the value,
            // since the following rounds would only bury it.
            ASSERT_TRUE(known(QLatin1String(entry.key), value))
                << "round " << rounds << ": " << entry.key << " = " << value.toString().toStdString();
        }
        const QString password = settings.value(QStringLiteral("proxy/password")).toString();
        // Whatever random text stood in the password key, saving may leave only nothing or a
        // protected form, never clear text.
        ASSERT_TRUE(password.isEmpty() || ProxyPassword::isProtected(password)) << "round " << rounds;
    }
}

} // namespace SettingsDialog_test
