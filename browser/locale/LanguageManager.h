#pragma once
// The language of the browser's user interface: finds ".qm" translations in
// an ordered list of folders, installs the program's and Qt's own translator
// for the chosen one, stores the choice and announces each change once.
// One per process (BrowserApplication::sharedLanguageManager). GUI thread only.

#include <QObject>
#include <QString>
#include <QStringList>

class QTranslator;

class LanguageManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LanguageManager)
    Q_PROPERTY(QString currentLanguage READ currentLanguage WRITE setCurrentLanguage)

public:
    explicit LanguageManager(QObject* parent = nullptr);
    ~LanguageManager() override;

    // Folders added after the first scan are not scanned.
    void addLocaleDirectory(const QString& folder);
    QStringList localeDirectories() const { return m_localeDirectories; }

    // Base names of the ".qm" files found, in folder order.
    QStringList languages();
    // The chosen language; when none, the system's when a translation serves
    // it; else empty (the untranslated English texts).
    QString currentLanguage() const;
    bool isLanguageAvailable(const QString& language) const;
    // The available translation that serves language (zh_CN → zh_CN, zh or
    // zh_TW, in that order), or empty.
    QString translationLanguage(const QString& language) const;
    // Changes nothing and returns false when language is current, not
    // available or its translation fails to load. An empty name: English.
    bool setCurrentLanguage(const QString& language);

    // Where the "qt_" translations are read from; Qt's own folder unless a
    // test points it elsewhere.
    void TEST_setPlatformTranslationsPath(const QString& folder) { m_platformTranslations = folder; }

public slots:
    void loadLanguageFromSettings();
    void chooseNewLanguage();

signals:
    void languageChanged(const QString& language);

private:
    void loadAvailableLanguages() const;

    QString m_currentLanguage;
    // A language (English included) was applied or read from the store; only
    // without one does currentLanguage follow the system.
    bool m_chosen = false;
    QTranslator* m_appTranslator = nullptr;
    QTranslator* m_qtTranslator = nullptr;
    QStringList m_localeDirectories;
    QString m_platformTranslations;
    // Filled lazily by the const lookups.
    mutable bool m_loaded = false;
    mutable QStringList m_languages;
};
