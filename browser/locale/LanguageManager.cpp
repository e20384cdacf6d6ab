/*
 * Switches the user interface between translations and keeps the choice in QSettings. A requested
 * name is first matched to an installed translation by translationLanguage; setCurrentLanguage
 * then loads the new translator before it gives up the old one. Restoring
 * (loadLanguageFromSettings) and asking the user (chooseNewLanguage) both go through
 * setCurrentLanguage, which stores the name and emits languageChanged. The folders are scanned
 * once, at the first lookup that needs the list. Because English is the empty name, m_chosen is
 * needed to tell a chosen English from no choice.
 */
#include "LanguageManager.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QTranslator>

namespace {

const QString SETTINGS_GROUP = QStringLiteral("LanguageManager");
const QString LANGUAGE_KEY = QStringLiteral("language");

// "zh" of "zh_CN"; what QLocale makes of a name it does not know decides.
QString languageCode(const QString& name)
{
    // QLocale fills in a country: "de" becomes "de_DE" and gives "de". Without an underscore
    // indexOf returns -1, and left(-1) keeps the whole string, so "C" stays "C".
    const QString localeName = QLocale(name).name();
    return localeName.left(localeName.indexOf(QLatin1Char('_')));
}

}  // namespace

LanguageManager::LanguageManager(QObject* parent)
    : QObject(parent), m_platformTranslations(QLibraryInfo::location(QLibraryInfo::TranslationsPath))
{
}

LanguageManager::~LanguageManager() = default;

void LanguageManager::addLocaleDirectory(const QString& folder)
{
    m_localeDirectories.append(folder);
}

QStringList LanguageManager::languages()
{
    loadAvailableLanguages();
    return m_languages;
}

QString LanguageManager::currentLanguage() const
{
    if (!m_currentLanguage.isEmpty() || m_chosen)
        return m_currentLanguage;
    // The system's full name is returned, not the translation that serves it: on a de_AT system
    // with just de.qm the result is "de_AT".
    const QString system = QLocale::system().name();
    return isLanguageAvailable(system) ? system : QString();
}

bool LanguageManager::isLanguageAvailable(const QString& language) const
{
    if (language.isEmpty())
        return true;
    if (!m_loaded) {
        // Cheaper than a scan while nothing else asked for the list.
        for (const QString& folder : m_localeDirectories) {
            if (QFile::exists(folder + QLatin1Char('/') + language + QStringLiteral(".qm")))
                return true;
        }
    }
    return !translationLanguage(language).isEmpty();
}

QString LanguageManager::translationLanguage(const QString& language) const
{
    loadAvailableLanguages();
    if (m_languages.contains(language))
        return language;
    // A name such as "xx" that comes back as "C" does not contain that code and is refused, so it
    // cannot pick an unrelated translation.
    const QString code = languageCode(language);
    // QLocale turns an unknown name into "C" or the default locale.
    if (code.isEmpty() || !language.contains(code))
        return QString();
    if (m_languages.contains(code))
        return code;
    // A sibling is the last resort: for zh_CN with just zh_TW installed both codes are "zh", and
    // zh_TW is returned. Among several siblings the first one scanned wins.
    for (const QString& available : m_languages) {
        if (languageCode(available) == code)
            return available;
    }
    return QString();
}

bool LanguageManager::setCurrentLanguage(const QString& language)
{
    // Without a choice, an empty name still differs from a system language
    // that a translation serves: choosing English then is a real choice.
    if (language == m_currentLanguage && (m_chosen || currentLanguage().isEmpty()))
        return false;
    if (!isLanguageAvailable(language))
        return false;

    if (language.isEmpty()) {
        // Destroying a QTranslator also removes it from the application, so the untranslated texts
        // return without a removeTranslator call.
        delete m_appTranslator;
        m_appTranslator = nullptr;
        delete m_qtTranslator;
        m_qtTranslator = nullptr;
        m_currentLanguage.clear();
        m_chosen = true;
        QSettings settings;
        settings.beginGroup(SETTINGS_GROUP);
        // An empty value is written instead of removing the key, because loadLanguageFromSettings
        // reads a present but empty key as chosen English and a missing key as no choice.
        settings.setValue(LANGUAGE_KEY, QString());
        emit languageChanged(currentLanguage());
        return true;
    }

    // The file can differ from the request: de_AT may load "de". The setting, the default locale
    // and m_currentLanguage keep the requested name.
    const QString file = translationLanguage(language);
    auto* appTranslator = new QTranslator(this);
    bool loaded = false;
    for (const QString& folder : m_localeDirectories) {
        // Folders are tried in the order they were added; a file that is missing or does not load
        // in one folder leaves the next one its turn.
        if (appTranslator->load(file, folder)) {
            loaded = true;
            break;
        }
    }
    if (!loaded) {
        // The old language, translators and setting stay as they were.
        qWarning("%s", qPrintable(QStringLiteral("Failed to load translation: ") + language));
        delete appTranslator;
        return false;
    }
    auto* qtTranslator = new QTranslator(this);
    // A missing Qt translation is no failure: the program's texts are translated and Qt's own stay
    // as they are.
    if (!qtTranslator->load(QStringLiteral("qt_") + file, m_platformTranslations)) {
        delete qtTranslator;
        qtTranslator = nullptr;
    }

    // Nothing below can refuse the language any more, so members, setting and translators change
    // together from here.
    m_currentLanguage = language;
    m_chosen = true;
    {
        QSettings settings;
        settings.beginGroup(SETTINGS_GROUP);
        settings.setValue(LANGUAGE_KEY, language);
    }
    QLocale::setDefault(QLocale(language));
    delete m_appTranslator;
    delete m_qtTranslator;
    m_appTranslator = appTranslator;
    m_qtTranslator = qtTranslator;
    // Qt searches the translator installed last first, so its own file, when there is one, is
    // asked before the program's.
    QCoreApplication::installTranslator(m_appTranslator);
    if (m_qtTranslator != nullptr)
        QCoreApplication::installTranslator(m_qtTranslator);
    emit languageChanged(currentLanguage());
    return true;
}

void LanguageManager::loadLanguageFromSettings()
{
    QSettings settings;
    settings.beginGroup(SETTINGS_GROUP);
    if (settings.contains(LANGUAGE_KEY)) {
        const QString language = settings.value(LANGUAGE_KEY).toString();
        // setCurrentLanguage refuses the empty name when English is already in effect without a
        // choice, and then does not set m_chosen.
        if (language.isEmpty()) {
            // English was chosen: the system's language must not come back.
            if (!setCurrentLanguage(language))
                m_chosen = true;
            return;
        }
        // Without this test, setCurrentLanguage's refusal of an unchanged language would look like
        // a failed load below and delete a valid setting.
        if (m_chosen && language == m_currentLanguage)
            return;
        // The stored translation is gone or broken; dropping the key lets the next load start from
        // the system's language.
        if (!setCurrentLanguage(language))
            settings.remove(LANGUAGE_KEY);
        return;
    }
    const QString system = currentLanguage();
    if (!system.isEmpty())
        setCurrentLanguage(system);
}

void LanguageManager::chooseNewLanguage()
{
    loadAvailableLanguages();
    if (m_languages.isEmpty()) {
        QMessageBox messageBox(QMessageBox::NoIcon, QString(),
                               tr("No translation files are installed at %1.")
                                   .arg(m_localeDirectories.join(QStringLiteral(", "))),
                               QMessageBox::Ok);
        messageBox.exec();
        return;
    }

    const QString current = currentLanguage();
    QStringList items;
    int selection = -1;
    // Items are added in the order of m_languages, so an item's index is also its language's
    // index. The name in parentheses keeps "de" and "de_DE" apart, which the lookup by text below
    // depends on.
    for (const QString& language : m_languages) {
        const QLocale locale(language);
        items.append(QStringLiteral("%1, %2 (%3) %4")
                         .arg(QLocale::languageToString(locale.language()),
                              QLocale::countryToString(locale.country()), language, QChar(0x200E)));
        if (language == current)
            selection = items.size() - 1;
    }
    items.append(QStringLiteral("English (en_US)"));
    if (selection < 0)
        selection = items.size() - 1;

    bool ok = false;
    const QString item = QInputDialog::getItem(
        nullptr, tr("Choose language"),
        tr("<p>You can run with a different language than<br>the operating system default.</p>"
           "<p>Please choose the language which should be used</p>"),
        items, selection, false, &ok);
    if (!ok)
        return;
    // With two translations, indexes 0 and 1 select from m_languages, while index 2, the English
    // item, becomes the empty name.
    const int index = items.indexOf(item);
    setCurrentLanguage(index >= 0 && index < m_languages.size() ? m_languages.at(index) : QString());
}

void LanguageManager::loadAvailableLanguages() const
{
    if (m_loaded)
        return;
    // Set even if nothing is found, so an empty result is not scanned for again.
    m_loaded = true;
    for (const QString& folder : m_localeDirectories) {
        // Without flags the iterator stays out of subfolders. It does not sort, so the order
        // within a folder is whatever the file system gives.
        QDirIterator it(folder);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.endsWith(QStringLiteral(".qm")))
                continue;
            // The same file in a later folder is never loaded: one entry.
            const QString language = QFileInfo(path).completeBaseName();
            if (!m_languages.contains(language))
                m_languages.append(language);
        }
    }
}
