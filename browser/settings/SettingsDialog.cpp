/*
 * Fills the preferences form from the engine's defaults and the settings store, and writes it back
 * when the user accepts. The helpers at the top turn stored values of the wrong type or range into
 * defaults, so the loading code can hand their results straight to the controls. Loading runs in
 * two passes, the second taking many of its fallbacks from what the first put into the controls.
 * Accepting saves every group, syncs the store and then has the running services load it again.
 * The sub-dialogs and choosers run modally in between; the choosers only change controls and font
 * members, which reach the store on accept.
 */
#include "SettingsDialog.h"

#include <QDialog>
#include <QUrl>
#include <iterator>
#include <string_view>

#include <QAbstractButton>
#include <QFileInfo>
#include <QFontDialog>
#include <QMessageBox>
#include <QMetaEnum>
#include <QSettings>
#include <QWebSettings>

#include "AcceptLanguageDialog.h"
#include "AutoFillDialog.h"
#include "AutoFillManager.h"
#include "BrowserApplication.h"
#include "BrowserMainWindow.h"
#include "CookieDialog.h"
#include "CookieExceptionsDialog.h"
#include "ChineseFileDialog.h"
#include "CookieJar.h"
#include "DownloadManager.h"
#include "HistoryManager.h"
#include "NetworkAccessManager.h"
#include "ProgramStatics.h"
#include "ProxyPassword.h"
#include "TabWidget.h"
#include "WebPage.h"
#include "WebPluginFactory.h"
#include "WebView.h"

namespace {

constexpr std::string_view LogTag = "SettingsDialog";

// Named, so a unity batch meets no other file's helpers.
namespace settingsStore {

// "historyLimit" in days for each entry of expireHistory.
constexpr int HISTORY_DAYS[] = {1, 7, 14, 30, 365, -1, -2};
// An absent or unknown limit: "After one month", the history manager's own
// 30 days, so an untouched OK keeps history expiring.
constexpr int DEFAULT_HISTORY_INDEX = 3;
// "sessionLength" in days for each entry of cookieSessionCombo after the first.
constexpr int SESSION_DAYS[] = {1, 2, 3, 7, 30};

// A stored boolean: true or false as Qt writes them; anything else (a list,
// a number, "yes") is the default.
bool readBool(const QSettings& settings, const QString& key, bool fallback)
{
    // An INI file gives booleans back as text, while a value set earlier in the same process can
    // still be a Bool variant, so both types are handled. The comparison is exact: "True" or 1
    // gives the fallback.
    const QVariant value = settings.value(key);
    if (value.type() == QVariant::Bool)
        return value.toBool();
    if (value.type() == QVariant::String) {
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return fallback;
}

// A stored whole number, or the default when it is absent or no number.
int readInt(const QSettings& settings, const QString& key, int fallback)
{
    const QVariant value = settings.value(key);
    // An INI value with an unquoted comma, such as 1,080, is parsed as a string list. Lists are
    // refused before the conversion is tried, so such a value gives the fallback.
    if (!value.isValid() || value.type() == QVariant::StringList || value.type() == QVariant::List)
        return fallback;
    bool ok = false;
    // Numbers usually arrive as text: "50" converts to 50, while "abc" clears ok and gives the
    // fallback.
    const int number = value.toInt(&ok);
    return ok ? number : fallback;
}

// An index of a list of `count` entries; anything else is the default.
int readIndex(const QSettings& settings, const QString& key, int fallback, int count)
{
    // The fallback itself is not checked against count, so callers pass one that fits their list.
    // With seven entries, a stored 9 or -1 gives the fallback and a stored 6 is kept.
    const int index = readInt(settings, key, fallback);
    return index >= 0 && index < count ? index : fallback;
}

// Texts as stored; a value that is no single text reads as empty.
QString readText(const QSettings& settings, const QString& key, const QString& fallback = QString())
{
    // The fallback stands in for an absent key only. A text stored as empty stays empty, so a home
    // page the user cleared does not come back as about:home.
    const QVariant value = settings.value(key, fallback);
    return value.type() == QVariant::String || value.canConvert<QString>() ? value.toString() : QString();
}

// A stored font with a family and a point size; anything else keeps the
// font as loaded.
QFont readFont(const QSettings& settings, const QString& key, const QFont& fallback)
{
    const QVariant value = settings.value(key);
    // QSettings stores a QFont as a typed variant, so a plain text holding a family name is not
    // accepted here.
    if (value.type() != QVariant::Font)
        return fallback;
    const QFont font = qvariant_cast<QFont>(value);
    // A font sized in pixels reports a point size of -1. It is refused as well, because the labels
    // show point sizes.
    return font.family().isEmpty() || font.pointSize() <= 0 ? fallback : font;
}

// The index of a stored key name of one of the cookie jar's enumerations,
// or the default for a name that is none of its keys.
int readPolicy(const QSettings& settings, const QString& key, const char* enumeration, int fallback)
{
    // The lookup goes through the meta-object, so the enumeration has to be registered with moc
    // under exactly the name passed in. An unknown name gives an invalid QMetaEnum, whose lookup
    // fails, and the fallback is returned.
    const QMetaObject& meta = CookieJar::staticMetaObject;
    const QMetaEnum policies = meta.enumerator(meta.indexOfEnumerator(enumeration));
    const QVariant value = settings.value(key);
    if (value.type() != QVariant::String)
        return fallback;
    bool ok = false;
    const int policy = policies.keyToValue(value.toString().toLatin1().constData(), &ok);
    // The result is used directly as the index of a combo box, hence the limit to 0, 1 and 2. The
    // order of the combo's entries must therefore follow the enumeration's values.
    return ok && policy >= 0 && policy <= 2 ? policy : fallback;
}

// The reverse of readPolicy: gives the key name to store for a value. Storing names keeps a
// setting valid if the enumeration is renumbered, but renaming a key makes stored settings fall
// back to the default. A value without a key gives an empty text, so the caller passes only 0 to
// 2.
QString policyName(const char* enumeration, int policy)
{
    const QMetaObject& meta = CookieJar::staticMetaObject;
    const QMetaEnum policies = meta.enumerator(meta.indexOfEnumerator(enumeration));
    return QLatin1String(policies.valueToKey(policy));
}

// Label text for a font, for example "Arial 12" for Arial at 12 points.
QString fontText(const QFont& font)
{
    return QStringLiteral("%1 %2").arg(font.family()).arg(font.pointSize());
}

} // namespace settingsStore

} // namespace

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent)
{
    // Creates the controls, so it has to come before anything that touches them.
    setupUi(this);
    // The form's focus order ends at the button box, a container: its
    // buttons follow the last control of the order here, not the controls
    // the order leaves out.
    QWidget* previous = networkCacheMaximumSizeSpinBox;
    // Each step links one button to the one before it, so the buttons follow the spin box in the
    // order in which the box returns them.
    for (QAbstractButton* button : buttonBox->buttons()) {
        QWidget::setTabOrder(previous, button);
        previous = button;
    }
    // These are all clicked signals, which setText, setChecked and setCurrentIndex do not emit on
    // these buttons, so the loading below opens no dialog.
    connect(exceptionsButton, &QPushButton::clicked, this, &SettingsDialog::showExceptions);
    connect(setHomeToCurrentPageButton, &QPushButton::clicked, this, &SettingsDialog::setHomeToCurrentPage);
    connect(cookiesButton, &QPushButton::clicked, this, &SettingsDialog::showCookies);
    connect(standardFontButton, &QPushButton::clicked, this, &SettingsDialog::chooseFont);
    connect(fixedFontButton, &QPushButton::clicked, this, &SettingsDialog::chooseFixedFont);
    connect(languageButton, &QPushButton::clicked, this, &SettingsDialog::chooseAcceptLanguage);
    connect(downloadDirectoryButton, &QPushButton::clicked, this, &SettingsDialog::chooseDownloadDirectory);
    connect(externalDownloadBrowse, &QPushButton::clicked, this, &SettingsDialog::chooseDownloadProgram);
    connect(styleSheetBrowseButton, &QPushButton::clicked, this, &SettingsDialog::chooseStyleSheet);
    connect(editAutoFillUserButton, &QPushButton::clicked, this, &SettingsDialog::editAutoFillUser);
    // The order matters: loadFromSettings uses the fonts and several check boxes as they stand as
    // its fallbacks, so they must hold the engine's values first.
    loadDefaults();
    loadFromSettings();
}

// Puts the values in force in the global QWebSettings into the controls, and fixed values where
// the engine has none to offer. A key missing from the store then shows what the engine is really
// doing, unless loadFromSettings names a default of its own.
void SettingsDialog::loadDefaults()
{
    QWebSettings* web = QWebSettings::globalSettings();
    standardFont = QFont(web->fontFamily(QWebSettings::StandardFont), web->fontSize(QWebSettings::DefaultFontSize));
    fixedFont = QFont(web->fontFamily(QWebSettings::FixedFont), web->fontSize(QWebSettings::DefaultFixedFontSize));
    showFonts();

    downloadsLocation->setText(DownloadManager::defaultFolder());

    // The control has the opposite sense of the engine's attribute: scripts that may open windows
    // mean that blocking is off.
    blockPopupWindows->setChecked(!web->testAttribute(QWebSettings::JavascriptCanOpenWindows));
    enableJavascript->setChecked(web->testAttribute(QWebSettings::JavascriptEnabled));
    enablePlugins->setChecked(web->testAttribute(QWebSettings::PluginsEnabled));
    enableImages->setChecked(web->testAttribute(QWebSettings::AutoLoadImages));
    enableLocalStorage->setChecked(web->testAttribute(QWebSettings::LocalStorageEnabled));

    clickToFlash->setChecked(false);
    cookieSessionCombo->setCurrentIndex(0);
    filterTrackingCookiesCheckbox->setChecked(false);
    autoFillPasswordFormsCheckBox->setChecked(false);
    minimFontSizeCheckBox->setChecked(false);
    // Shown while the minimum size is switched off; loadFromSettings replaces it only when a size
    // other than 0 is stored.
    minimumFontSizeSpinBox->setValue(9);
}

// Reads the store group by group, each beginGroup matched by an endGroup so that the next group's
// keys do not end up nested in the previous one. Keys and groups must match those in
// saveToSettings. Apart from the proxy password kept in clear, it only reads.
void SettingsDialog::loadFromSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("Settings"));
    // The limit is the number of pages the form really has, so a page number stored when there
    // were more falls back to the first page.
    tabWidget->setCurrentIndex(settingsStore::readIndex(settings, QStringLiteral("currentTab"), 0, tabWidget->count()));
    settings.endGroup();

    settings.beginGroup(QStringLiteral("MainWindow"));
    homeLineEdit->setText(settingsStore::readText(settings, QStringLiteral("home"), QStringLiteral("about:home")));
    startupBehavior->setCurrentIndex(
        settingsStore::readIndex(settings, QStringLiteral("startupBehavior"), 0, startupBehavior->count()));
    settings.endGroup();

    settings.beginGroup(QStringLiteral("history"));
    const int historyDays = settingsStore::readInt(settings, QStringLiteral("historyLimit"), settingsStore::HISTORY_DAYS[settingsStore::DEFAULT_HISTORY_INDEX]);
    int historyIndex = settingsStore::DEFAULT_HISTORY_INDEX;
    // Turns days into an entry of the list. A stored 14 matches at i = 2 and selects the third
    // entry; a stored 45 matches nothing, keeps index 3, and is written back as 30 at the next OK.
    for (int i = 0; i < static_cast<int>(std::size(settingsStore::HISTORY_DAYS)); ++i) {
        if (settingsStore::HISTORY_DAYS[i] == historyDays)
            historyIndex = i;
    }
    expireHistory->setCurrentIndex(historyIndex);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("urlloading"));
    searchEngineFallback->setChecked(settingsStore::readBool(settings, QStringLiteral("searchEngineFallback"), false));
    settings.endGroup();

    settings.beginGroup(QStringLiteral("downloadmanager"));
    // Only a stored true changes anything here; otherwise the form's own initial choice stands.
    if (settingsStore::readBool(settings, QStringLiteral("alwaysPromptForFileName"), false))
        downloadAsk->setChecked(true);
    // Where files really go: a folder that is not there gives way as the
    // download manager's does.
    const QString downloadFolder = settingsStore::readText(settings, QStringLiteral("downloadDirectory"));
    // With nothing stored, the default folder set by loadDefaults stays in the field.
    if (!downloadFolder.isEmpty())
        downloadsLocation->setText(DownloadManager::folderInUse(downloadFolder));
    // Taken from the control after the default and any replacement folder are settled, so that
    // saveToSettings sees a difference only when the text was changed in the dialog.
    loadedDownloadFolder = downloadsLocation->text();
    externalDownloadButton->setChecked(settingsStore::readBool(settings, QStringLiteral("external"), false));
    externalDownloadPath->setText(settingsStore::readText(settings, QStringLiteral("externalPath")));
    settings.endGroup();

    settings.beginGroup(QStringLiteral("websettings"));
    // The members already hold the engine's fonts, so an unusable stored font leaves those in
    // place. showFonts has to run again afterwards, or the labels would still name the defaults.
    fixedFont = settingsStore::readFont(settings, QStringLiteral("fixedFont"), fixedFont);
    standardFont = settingsStore::readFont(settings, QStringLiteral("standardFont"), standardFont);
    showFonts();
    blockPopupWindows->setChecked(
        settingsStore::readBool(settings, QStringLiteral("blockPopupWindows"), blockPopupWindows->isChecked()));
    enableJavascript->setChecked(settingsStore::readBool(settings, QStringLiteral("enableJavascript"), enableJavascript->isChecked()));
    enablePlugins->setChecked(settingsStore::readBool(settings, QStringLiteral("enablePlugins"), enablePlugins->isChecked()));
    enableImages->setChecked(settingsStore::readBool(settings, QStringLiteral("enableImages"), enableImages->isChecked()));
    enableLocalStorage->setChecked(
        settingsStore::readBool(settings, QStringLiteral("enableLocalStorage"), enableLocalStorage->isChecked()));
    const QVariant styleSheet = settings.value(QStringLiteral("userStyleSheet"));
    // saveToSettings stores a QUrl, but a plain text is accepted too. The field shows the
    // percent-encoded form, which is what saveToSettings parses again.
    userStyleSheet->setText(styleSheet.type() == QVariant::Url || styleSheet.type() == QVariant::String
                                ? QString::fromUtf8(styleSheet.toUrl().toEncoded())
                                : QString());
    clickToFlash->setChecked(settingsStore::readBool(settings, QStringLiteral("enableClickToFlash"), clickToFlash->isChecked()));
    const int minimumFontSize = settingsStore::readInt(settings, QStringLiteral("minimumFontSize"), 0);
    // One key carries both controls: 0 means no minimum, and another number is the size itself.
    minimFontSizeCheckBox->setChecked(minimumFontSize != 0);
    if (minimumFontSize != 0)
        minimumFontSizeSpinBox->setValue(minimumFontSize);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("cookies"));
    // With no usable name stored, the accept policy is entry 2 and the keep policy entry 0.
    acceptCombo->setCurrentIndex(settingsStore::readPolicy(settings, QStringLiteral("acceptCookies"), "AcceptPolicy", 2));
    keepUntilCombo->setCurrentIndex(settingsStore::readPolicy(settings, QStringLiteral("keepCookiesUntil"), "KeepPolicy", 0));
    const int sessionDays = settingsStore::readInt(settings, QStringLiteral("sessionLength"), -1);
    int sessionIndex = 0;
    // The list starts one entry later than the table, because entry 0 stands for no match. A
    // stored 7 is found at i = 3 and selects entry 4; the -1 of an absent key matches nothing and
    // selects entry 0.
    for (int i = 0; i < static_cast<int>(std::size(settingsStore::SESSION_DAYS)); ++i) {
        if (settingsStore::SESSION_DAYS[i] == sessionDays)
            sessionIndex = i + 1;
    }
    cookieSessionCombo->setCurrentIndex(sessionIndex);
    filterTrackingCookiesCheckbox->setChecked(settingsStore::readBool(settings, QStringLiteral("filterTrackingCookies"), false));
    settings.endGroup();

    settings.beginGroup(QStringLiteral("network"));
    // An absent key counts as enabled. The member keeps this value unchanged so that accept can
    // tell whether the switch was moved.
    cacheEnabled = settingsStore::readBool(settings, QStringLiteral("cacheEnabled"), true);
    networkCache->setChecked(cacheEnabled);
    networkCacheMaximumSizeSpinBox->setValue(settingsStore::readInt(settings, QStringLiteral("maximumCacheSize"), 50));
    settings.endGroup();

    settings.beginGroup(QStringLiteral("proxy"));
    proxySupport->setChecked(settingsStore::readBool(settings, QStringLiteral("enabled"), false));
    proxyType->setCurrentIndex(settingsStore::readIndex(settings, QStringLiteral("type"), 0, proxyType->count()));
    proxyHostName->setText(settingsStore::readText(settings, QStringLiteral("hostName")));
    proxyPort->setValue(settingsStore::readInt(settings, QStringLiteral("port"), 1080));
    proxyUserName->setText(settingsStore::readText(settings, QStringLiteral("userName")));
    const QString storedPassword = settingsStore::readText(settings, QStringLiteral("password"));
    // Given the raw stored text, so a legacy value in clear fills the field just as a protected
    // one does.
    proxyPassword->setText(ProxyPassword::fromStored(storedPassword));
    // A password found in clear is protected at once, not at the next OK.
    if (!storedPassword.isEmpty() && !ProxyPassword::isProtected(storedPassword)) {
        // An empty result means that protection failed. The stored value is then left as it is, so
        // the password is not lost, and the next load tries again. A successful write happens
        // during loading and so stays even when the dialog is cancelled.
        const QString protectedForm = ProxyPassword::toStored(storedPassword);
        if (!protectedForm.isEmpty()) {
            settings.setValue(QStringLiteral("password"), protectedForm);
            ELLOG_WARN("The stored proxy password was in clear: it is kept protected now");
        }
    }
    settings.endGroup();

    settings.beginGroup(QStringLiteral("tabs"));
    selectTabsWhenCreated->setChecked(settingsStore::readBool(settings, QStringLiteral("selectNewTabs"), false));
    confirmClosingMultipleTabs->setChecked(settingsStore::readBool(settings, QStringLiteral("confirmClosingMultipleTabs"), true));
    oneCloseButton->setChecked(settingsStore::readBool(settings, QStringLiteral("oneCloseButton"), false));
    quitAsLastTabClosed->setChecked(settingsStore::readBool(settings, QStringLiteral("quitAsLastTabClosed"), true));
    // The fallback 1 is the second entry, the same one saveToSettings writes when nothing is
    // selected.
    openTargetBlankLinksIn->setCurrentIndex(
        settingsStore::readIndex(settings, QStringLiteral("openTargetBlankLinksIn"), 1, openTargetBlankLinksIn->count()));
    openLinksFromAppsIn->setCurrentIndex(
        settingsStore::readIndex(settings, QStringLiteral("openLinksFromAppsIn"), 1, openLinksFromAppsIn->count()));
    settings.endGroup();

    settings.beginGroup(QStringLiteral("WebView"));
    enableAccessKeys->setChecked(settingsStore::readBool(settings, QStringLiteral("enableAccessKeys"), true));
    settings.endGroup();

    settings.beginGroup(QStringLiteral("autofill"));
    // An absent key means switched on here, whatever loadDefaults put into the box.
    autoFillPasswordFormsCheckBox->setChecked(settingsStore::readBool(settings, QStringLiteral("passwordForms"), true));
    settings.endGroup();
}

// Writes the controls back under the keys loadFromSettings reads, then makes the change take
// effect. Combo boxes are checked first, because currentIndex is -1 when nothing is selected and
// that must not be used as a table index.
void SettingsDialog::saveToSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("Settings"));
    settings.setValue(QStringLiteral("currentTab"), tabWidget->currentIndex());
    settings.endGroup();

    settings.beginGroup(QStringLiteral("MainWindow"));
    settings.setValue(QStringLiteral("home"), homeLineEdit->text());
    settings.setValue(QStringLiteral("startupBehavior"), startupBehavior->currentIndex());
    settings.endGroup();

    settings.beginGroup(QStringLiteral("downloadmanager"));
    settings.setValue(QStringLiteral("alwaysPromptForFileName"), downloadAsk->isChecked());
    settings.setValue(QStringLiteral("downloadDirectory"), downloadsLocation->text());
    // The manager reads the setting once; a folder chosen here is used at once.
    if (downloadsLocation->text() != loadedDownloadFolder) {
        // The pointer can be null; the stored key then has to be enough.
        if (DownloadManager* downloads = BrowserApplication::existingDownloadManager())
            downloads->setDownloadDirectory(downloadsLocation->text());
    }
    settings.setValue(QStringLiteral("external"), externalDownloadButton->isChecked());
    settings.setValue(QStringLiteral("externalPath"), externalDownloadPath->text());
    settings.endGroup();

    settings.beginGroup(QStringLiteral("history"));
    const int historyIndex = expireHistory->currentIndex();
    // The reverse of the search in loadFromSettings: entry 2 stores 14. An index outside the table
    // stores -1.
    settings.setValue(QStringLiteral("historyLimit"),
                      historyIndex >= 0 && historyIndex < static_cast<int>(std::size(settingsStore::HISTORY_DAYS))
                          ? settingsStore::HISTORY_DAYS[historyIndex]
                          : -1);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("urlloading"));
    settings.setValue(QStringLiteral("searchEngineFallback"), searchEngineFallback->isChecked());
    settings.endGroup();

    settings.beginGroup(QStringLiteral("websettings"));
    settings.setValue(QStringLiteral("fixedFont"), fixedFont);
    settings.setValue(QStringLiteral("standardFont"), standardFont);
    settings.setValue(QStringLiteral("blockPopupWindows"), blockPopupWindows->isChecked());
    settings.setValue(QStringLiteral("enableJavascript"), enableJavascript->isChecked());
    settings.setValue(QStringLiteral("enablePlugins"), enablePlugins->isChecked());
    settings.setValue(QStringLiteral("enableImages"), enableImages->isChecked());
    settings.setValue(QStringLiteral("enableLocalStorage"), enableLocalStorage->isChecked());
    const QString styleSheet = userStyleSheet->text();
    QUrl styleSheetUrl = QFileInfo(styleSheet).isFile() ? QUrl::fromLocalFile(styleSheet)
                                                        : QUrl::fromEncoded(styleSheet.toUtf8());
    // What no address can be is stored as none, not as a broken one.
    if (!styleSheetUrl.isValid())
        styleSheetUrl = QUrl();
    settings.setValue(QStringLiteral("userStyleSheet"), styleSheetUrl);
    settings.setValue(QStringLiteral("enableClickToFlash"), clickToFlash->isChecked());
    // Switching the minimum off stores 0, so the size in the spin box is not remembered.
    settings.setValue(QStringLiteral("minimumFontSize"),
                      minimFontSizeCheckBox->isChecked() ? minimumFontSizeSpinBox->value() : 0);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("cookies"));
    const int accept = acceptCombo->currentIndex();
    // An index other than 1 or 2, including the -1 of an empty selection, is stored as the name of
    // value 0, so policyName gets a number in the range readPolicy accepts.
    settings.setValue(QStringLiteral("acceptCookies"),
                      settingsStore::policyName("AcceptPolicy", accept == 1 || accept == 2 ? accept : 0));
    const int keep = keepUntilCombo->currentIndex();
    settings.setValue(QStringLiteral("keepCookiesUntil"), settingsStore::policyName("KeepPolicy", keep == 1 || keep == 2 ? keep : 0));
    const int sessionIndex = cookieSessionCombo->currentIndex();
    // Undoes the shift by one made on loading: entry 4 stores SESSION_DAYS[3], which is 7. Entry 0
    // stores -1, which finds no match on the next load and selects entry 0 again.
    settings.setValue(QStringLiteral("sessionLength"),
                      sessionIndex >= 1 && sessionIndex <= static_cast<int>(std::size(settingsStore::SESSION_DAYS))
                          ? settingsStore::SESSION_DAYS[sessionIndex - 1]
                          : -1);
    settings.setValue(QStringLiteral("filterTrackingCookies"), filterTrackingCookiesCheckbox->isChecked());
    settings.endGroup();

    settings.beginGroup(QStringLiteral("network"));
    settings.setValue(QStringLiteral("cacheEnabled"), networkCache->isChecked());
    settings.setValue(QStringLiteral("maximumCacheSize"), networkCacheMaximumSizeSpinBox->value());
    settings.endGroup();

    settings.beginGroup(QStringLiteral("proxy"));
    settings.setValue(QStringLiteral("enabled"), proxySupport->isChecked());
    settings.setValue(QStringLiteral("type"), proxyType->currentIndex() >= 0 ? proxyType->currentIndex() : 0);
    settings.setValue(QStringLiteral("hostName"), proxyHostName->text());
    // Written as the spin box's text; readInt converts it back to a number on loading.
    settings.setValue(QStringLiteral("port"), proxyPort->text());
    settings.setValue(QStringLiteral("userName"), proxyUserName->text());
    const QString password = proxyPassword->text();
    // Empty both for an empty password and for a failed protection, so the test below also looks
    // at the password. Clearing the field overwrites the stored password with an empty one.
    const QString protectedForm = ProxyPassword::toStored(password);
    // A password that could not be protected leaves the stored one as it
    // was: never the clear text.
    if (password.isEmpty() || !protectedForm.isEmpty())
        settings.setValue(QStringLiteral("password"), protectedForm);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("tabs"));
    settings.setValue(QStringLiteral("selectNewTabs"), selectTabsWhenCreated->isChecked());
    settings.setValue(QStringLiteral("confirmClosingMultipleTabs"), confirmClosingMultipleTabs->isChecked());
    settings.setValue(QStringLiteral("oneCloseButton"), oneCloseButton->isChecked());
    settings.setValue(QStringLiteral("quitAsLastTabClosed"), quitAsLastTabClosed->isChecked());
    settings.setValue(QStringLiteral("openTargetBlankLinksIn"),
                      openTargetBlankLinksIn->currentIndex() >= 0 ? openTargetBlankLinksIn->currentIndex() : 1);
    settings.setValue(QStringLiteral("openLinksFromAppsIn"),
                      openLinksFromAppsIn->currentIndex() >= 0 ? openLinksFromAppsIn->currentIndex() : 1);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("autofill"));
    settings.setValue(QStringLiteral("passwordForms"), autoFillPasswordFormsCheckBox->isChecked());
    settings.endGroup();

    settings.beginGroup(QStringLiteral("WebView"));
    settings.setValue(QStringLiteral("enableAccessKeys"), enableAccessKeys->isChecked());
    settings.endGroup();

    // The services read from the file, not from this object's cache.
    settings.sync();
    // Has to follow the sync, or the services could load the values from before this OK.
    reReadSettings();
}

// Each service that is looked up through a pointer is skipped when there is none. The windows come
// last, each reloading its tab settings, so a changed tab option also reaches windows that are
// already open.
void SettingsDialog::reReadSettings()
{
    BrowserApplication* app = BrowserApplication::instance();
    if (app == nullptr)
        return;
    app->loadSettings();
    if (NetworkAccessManager* manager = BrowserApplication::sharedNetworkAccessManager())
        manager->loadSettings();
    if (CookieJar* jar = BrowserApplication::sharedCookieJar())
        jar->loadSettings();
    if (HistoryManager* history = BrowserApplication::sharedHistoryManager())
        history->loadSettings();
    if (AutoFillManager* autoFill = BrowserApplication::sharedAutoFillManager())
        autoFill->loadSettings();
    WebPage::webPluginFactory()->refreshPlugins();
    for (BrowserMainWindow* window : app->mainWindowList()) {
        if (TabWidget* tabs = window->tabs())
            tabs->loadTabSettings();
    }
}

void SettingsDialog::showFonts()
{
    standardLabel->setText(settingsStore::fontText(standardFont));
    fixedLabel->setText(settingsStore::fontText(fixedFont));
}

// Saves before anything is shown, so the settings are already stored while the restart message
// waits. The message compares the switch with the value seen on loading, so moving it and back
// again shows nothing. The base class call closes the dialog with the accepted result and has to
// come last.
void SettingsDialog::accept()
{
    saveToSettings();
    if (networkCache->isChecked() != cacheEnabled)
        QMessageBox::information(this, tr("Restart required"),
                                 tr("The network cache configuration has changed. "
                                    "So that it can be taken into account, the browser has to be restarted."));
    QDialog::accept();
}

void SettingsDialog::setHomeToCurrentPage()
{
    // A dialog without a parent, or with one of another type, gives null here, and the button then
    // leaves the field alone.
    auto* window = qobject_cast<BrowserMainWindow*>(parentWidget());
    WebView* view = window != nullptr ? window->currentWebView() : nullptr;
    if (view == nullptr)
        return;
    // Percent-encoded, so a blank in the address appears as %20. Only the field changes; the store
    // gets it on accept.
    homeLineEdit->setText(QString::fromUtf8(view->url().toEncoded()));
}

void SettingsDialog::showCookies()
{
    // exec blocks until the dialog is closed, so it can live on the stack and is gone when this
    // returns.
    CookieDialog dialog(BrowserApplication::sharedCookieJar(), this);
    dialog.exec();
}

void SettingsDialog::showExceptions()
{
    CookieExceptionsDialog dialog(BrowserApplication::sharedCookieJar(), this);
    dialog.exec();
}

void SettingsDialog::chooseDownloadDirectory()
{
    // Opens at the folder now in the field, which may be a choice not yet saved.
    const QString folder = ChineseFileDialog::GetExistingDirectory(this, tr("Choose Directory"),
                                                                 downloadsLocation->text());
    // A cancelled chooser keeps the folder there was.
    if (!folder.isEmpty())
        downloadsLocation->setText(folder);
}

void SettingsDialog::chooseDownloadProgram()
{
    QString program = ChineseFileDialog::GetOpenFileName(this, tr("Choose Program"), externalDownloadPath->text());
    if (program.isEmpty())
        return;
    // The download manager splits the setting into words (no shell): a
    // blank inside the path would cut it.
    if (program.contains(QLatin1Char(' ')))
        program = QLatin1Char('"') + program + QLatin1Char('"');
    externalDownloadPath->setText(program);
}

void SettingsDialog::chooseFont()
{
    chooseFontOf(standardFont, standardLabel);
}

void SettingsDialog::chooseFixedFont()
{
    chooseFontOf(fixedFont, fixedLabel);
}

// Shared by both font buttons. The font is a reference to one of the two members and the label
// must be the one that shows it; saveToSettings later stores the member, not the label's text.
void SettingsDialog::chooseFontOf(QFont& font, QLabel* label)
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, this);
    if (!ok)
        return;
    font = chosen;
    label->setText(settingsStore::fontText(font));
}

void SettingsDialog::chooseAcceptLanguage()
{
    // It stores its list itself on its own OK; the network manager applies
    // it at this dialog's OK.
    AcceptLanguageDialog dialog(nullptr);
    dialog.exec();
}

void SettingsDialog::chooseStyleSheet()
{
    // toLocalFile is empty for an address that is not a file URL, so the chooser then gets no
    // starting file.
    const QUrl current = QUrl::fromEncoded(userStyleSheet->text().toUtf8());
    const QString file = ChineseFileDialog::GetOpenFileName(this, tr("Choose CSS File"), current.toLocalFile());
    if (file.isEmpty())
        return;
    userStyleSheet->setText(QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded()));
}

void SettingsDialog::editAutoFillUser()
{
    // The result is not looked at, since no control of this form depends on it.
    AutoFillDialog dialog(nullptr);
    dialog.exec();
}
