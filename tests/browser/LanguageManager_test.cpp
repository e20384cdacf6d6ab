// The interface language over translation files that lrelease makes in
// temporary folders: which file serves a name, the folders' order, the
// translators a change installs and removes, the stored choice and the
// choice list.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "BrowserApplication.h"
#include "LanguageManager.h"
#include "TranslationFixtures.h"
#include "WidgetTestSupport.h"

namespace LanguageManager_test {

using TranslationFixtures::CompileTranslation;
using TranslationFixtures::LoadedMark;

const QString GROUP = QStringLiteral("LanguageManager");
// The key lies inside GROUP, so removing the group also removes the stored choice.
const QString KEY = QStringLiteral("LanguageManager/language");

// What a fresh standard Cancel button reads under the installed translators.
QString CancelText()
{
    // The box is built anew on each call so that its text is looked up under the translators of
    // that moment.
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

// Gives each test its own temporary folder tree and no stored language. The settings, the default
// locale and the installed translators belong to the whole process, so whatever a test changes
// there must be undone before the next one runs.
class LanguageManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QSettings().remove(GROUP);
    }
    void TearDown() override
    {
        QSettings().remove(GROUP);
        // A language change also sets the default locale, which would otherwise stay in force for
        // later tests.
        QLocale::setDefault(QLocale::system());
    }

    // Only builds the path and creates nothing, so a test can also name a folder that does not
    // exist.
    QString folder(const QString& name) const { return m_root.path() + QLatin1Char('/') + name; }
    // <folder>/<name>.qm whose mark is "<folder>/<name>".
    void translation(const QString& folderName, const QString& name)
    {
        // The folder is part of the mark so that the same language in two folders can be told
        // apart: zh_CN in "second" reads "second/zh_CN", in "third" it reads "third/zh_CN".
        ASSERT_TRUE(CompileTranslation(folder(folderName), name, folderName + QLatin1Char('/') + name));
    }

    QTemporaryDir m_root;
};

TEST_F(LanguageManagerTest, ANameIsServedByItsOwnFileThenItsLanguageThenAnotherCountry)
{
    struct Row
    {
        const char* what;
        QStringList files;
        QString asked;
        QString served;  // empty: not available
    };
    // Each row removes the better match of the one before: zh_CN is served by zh_CN, without that
    // file by zh, and without both by zh_TW. A name QLocale does not know has no such fallback and
    // needs a file of exactly its own name.
    const Row rows[] = {
        {"exact file", {QStringLiteral("zh_CN"), QStringLiteral("zh")}, QStringLiteral("zh_CN"), QStringLiteral("zh_CN")},
        {"language before country", {QStringLiteral("zh_TW"), QStringLiteral("zh")}, QStringLiteral("zh_CN"),
         QStringLiteral("zh")},
        {"other country", {QStringLiteral("zh_TW")}, QStringLiteral("zh_CN"), QStringLiteral("zh_TW")},
        {"other language", {QStringLiteral("de_DE")}, QStringLiteral("zh_CN"), QString()},
        {"unknown to QLocale", {QStringLiteral("zh_TW")}, QStringLiteral("xx"), QString()},
        {"unknown, own file", {QStringLiteral("xx")}, QStringLiteral("xx"), QStringLiteral("xx")},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Every row gets a folder of its own, row1 to row6, so files made for one row cannot serve
        // another.
        const QString name = QStringLiteral("row%1").arg(++n);
        for (const QString& file : row.files)
            translation(name, file);
        // The manager lives for one row and takes its translators with it. Row 4 depends on this:
        // it expects no mark, though row 3 had just loaded zh_TW.
        LanguageManager manager;
        manager.addLocaleDirectory(folder(name));
        // Before the scan (a look for the exact file), then after it.
        EXPECT_EQ(manager.isLanguageAvailable(row.asked), !row.served.isEmpty());
        EXPECT_EQ(manager.translationLanguage(row.asked), row.served);
        EXPECT_EQ(manager.isLanguageAvailable(row.asked), !row.served.isEmpty());
        // The empty name stands for English, which needs no file and so is available in every row.
        EXPECT_TRUE(manager.isLanguageAvailable(QString()));

        EXPECT_EQ(manager.setCurrentLanguage(row.asked), !row.served.isEmpty());
        // "which" is the text read when no test translation is installed. In the second row the
        // mark is "row2/zh", the file that served the name.
        EXPECT_EQ(LoadedMark(), row.served.isEmpty() ? QStringLiteral("which") : name + QLatin1Char('/') + row.served);
        // The setting keeps the name asked for, not the file that served it: the third row stores
        // zh_CN although zh_TW was loaded. A refused name stores nothing.
        EXPECT_EQ(QSettings().value(KEY).toString(), row.served.isEmpty() ? QString() : row.asked);
        QSettings().remove(GROUP);
    }
    // The managers are gone, and their translators with them.
    EXPECT_EQ(LoadedMark(), QStringLiteral("which"));
}

TEST_F(LanguageManagerTest, FoldersAreScannedOnceInOrderAndTheFirstFolderWins)
{
    // An empty folder, one with only other files, then two holding zh_CN.
    QDir().mkpath(folder(QStringLiteral("empty")));
    QDir().mkpath(folder(QStringLiteral("other/sub")));
    // Opening for writing is enough to create the empty file, and the temporary QFile closes it at
    // the end of the statement.
    QFile(folder(QStringLiteral("other/notes.txt"))).open(QIODevice::WriteOnly);
    // The upper-case suffix and the de file in the subfolder must both stay out of the list: only
    // names ending in .qm directly in a folder count.
    QFile(folder(QStringLiteral("other/fr.QM"))).open(QIODevice::WriteOnly);
    translation(QStringLiteral("other/sub"), QStringLiteral("de"));
    translation(QStringLiteral("second"), QStringLiteral("zh_CN"));
    translation(QStringLiteral("third"), QStringLiteral("zh_CN"));
    translation(QStringLiteral("third"), QStringLiteral("en_GB"));

    LanguageManager manager;
    for (const char* name : {"missing", "empty", "other", "second", "third"})
        manager.addLocaleDirectory(folder(QLatin1String(name)));
    // This first question makes the scan. Missing, empty and unrelated folders are passed over
    // without ending it, and zh_CN is listed once although two folders hold it.
    EXPECT_EQ(manager.languages(), (QStringList{QStringLiteral("zh_CN"), QStringLiteral("en_GB")}));
    translation(QStringLiteral("later"), QStringLiteral("ja"));
    // Added after the scan, so its ja file is not found: folders have to be added before the
    // manager is first asked for its languages.
    manager.addLocaleDirectory(folder(QStringLiteral("later")));
    EXPECT_EQ(manager.languages().size(), 2);
    EXPECT_FALSE(manager.isLanguageAvailable(QStringLiteral("ja")));

    ASSERT_TRUE(manager.setCurrentLanguage(QStringLiteral("zh_CN")));
    EXPECT_EQ(LoadedMark(), QStringLiteral("second/zh_CN"));
    // An earlier folder wins per language, not as a whole: en_GB still comes from the third
    // folder, since the second has none.
    ASSERT_TRUE(manager.setCurrentLanguage(QStringLiteral("en_GB")));
    EXPECT_EQ(LoadedMark(), QStringLiteral("third/en_GB"));
}

TEST_F(LanguageManagerTest, AChangeInstallsBothTranslatorsOnlyOnceLoadedAndEnglishRemovesThem)
{
    const QString platform = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    // The Cancel text below comes from Qt's own translation file, so without it the test could not
    // tell whether the second translator was installed.
    ASSERT_TRUE(QFile::exists(platform + QStringLiteral("/qt_zh_CN.qm")))
        << "Qt's own Chinese texts are missing: scripts/install.sh installs qttranslations5-l10n";
    translation(QStringLiteral("a"), QStringLiteral("zh_CN"));
    // The name makes German look available, but the content cannot be loaded, so the failure comes
    // only when the change is tried.
    QFile damaged(folder(QStringLiteral("a/de.qm")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a translation");
    damaged.close();

    LanguageManager manager;
    manager.addLocaleDirectory(folder(QStringLiteral("a")));
    QSignalSpy changed(&manager, &LanguageManager::languageChanged);
    // The starting point: without it, a Chinese text left over from elsewhere would pass for the
    // effect of the change.
    ASSERT_EQ(CancelText(), QStringLiteral("Cancel"));

    ASSERT_TRUE(manager.setCurrentLanguage(QStringLiteral("zh_CN")));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("zh_CN"));
    EXPECT_EQ(manager.currentLanguage(), QStringLiteral("zh_CN"));
    EXPECT_EQ(manager.property("currentLanguage").toString(), QStringLiteral("zh_CN"));
    EXPECT_EQ(LoadedMark(), QStringLiteral("a/zh_CN"));
    // The mark above shows the translator from the added folder, this text the one from Qt's own
    // file; both must be in place after one change.
    EXPECT_EQ(CancelText(), QString::fromUtf8("取消"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
    EXPECT_EQ(QSettings().value(KEY).toString(), QStringLiteral("zh_CN"));

    // The current one again: nothing.
    EXPECT_FALSE(manager.setCurrentLanguage(QStringLiteral("zh_CN")));
    // A file that does not load: language, translators, setting and
    // signal stay as they were.
    {
        // The capture is confined to this block, so it holds only the warnings of the failed
        // change.
        TranslationFixtures::WarningCapture warnings;
        EXPECT_FALSE(manager.setCurrentLanguage(QStringLiteral("de")));
        EXPECT_TRUE(warnings.lines().contains(QStringLiteral("Failed to load translation: de"))) << warnings.lines().join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(manager.currentLanguage(), QStringLiteral("zh_CN"));
    EXPECT_EQ(LoadedMark(), QStringLiteral("a/zh_CN"));
    EXPECT_EQ(CancelText(), QString::fromUtf8("取消"));
    EXPECT_EQ(QSettings().value(KEY).toString(), QStringLiteral("zh_CN"));
    EXPECT_EQ(changed.count(), 1);

    // English is chosen by the empty name: nothing is loaded, both translators go and the default
    // locale returns to the system's.
    ASSERT_TRUE(manager.setCurrentLanguage(QString()));
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toString(), QString());
    EXPECT_EQ(manager.currentLanguage(), QString());
    EXPECT_EQ(LoadedMark(), QStringLiteral("which"));
    EXPECT_EQ(CancelText(), QStringLiteral("Cancel"));
    EXPECT_EQ(QLocale(), QLocale::system());
    // An absent key would also read as an empty string, so its presence is checked separately. A
    // stored empty name means that English was chosen, while no key means that the system's
    // language is followed at start-up.
    EXPECT_TRUE(QSettings().contains(KEY));
    EXPECT_EQ(QSettings().value(KEY).toString(), QString());
    EXPECT_FALSE(manager.setCurrentLanguage(QString()));
    EXPECT_EQ(changed.count(), 2);
}

// The stored choice at start-up, against a translation for the system's own
// language (whatever QLocale::system() names here).
TEST_F(LanguageManagerTest, TheStoredChoiceIsAppliedAndAStoredEnglishStays)
{
    const QString system = QLocale::system().name();
    translation(QStringLiteral("a"), system);
    translation(QStringLiteral("a"), QStringLiteral("zh_CN"));
    struct Row
    {
        const char* what;
        QVariant stored;  // invalid: no key
        QString current;
        QVariant storedAfter;
        QString mark;
    };
    // In the last row the key is removed and the system's name is reported as current, yet no
    // translation is loaded in that run, hence the mark "which" although a file for that language
    // exists.
    const Row rows[] = {
        {"no key: the system's language, stored", QVariant(), system, system, QStringLiteral("a/") + system},
        {"a stored language", QStringLiteral("zh_CN"), QStringLiteral("zh_CN"), QStringLiteral("zh_CN"),
         QStringLiteral("a/zh_CN")},
        {"stored English", QString(), QString(), QString(), QStringLiteral("which")},
        {"an unavailable one is forgotten", QStringLiteral("xx"), system, QVariant(), QStringLiteral("which")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QSettings().remove(GROUP);
        // A null QString still makes a valid QVariant, so the stored English row writes its key
        // and only the first row leaves it out.
        if (row.stored.isValid())
            QSettings().setValue(KEY, row.stored);
        LanguageManager manager;
        manager.addLocaleDirectory(folder(QStringLiteral("a")));
        manager.loadLanguageFromSettings();
        EXPECT_EQ(manager.currentLanguage(), row.current);
        EXPECT_EQ(QSettings().value(KEY), row.storedAfter);
        EXPECT_EQ(LoadedMark(), row.mark);
        // Twice changes nothing more (once forgotten, the next start
        // follows the system).
        if (!row.storedAfter.isValid())
            continue;
        // Attached after the first load, so it counts only what the second one emits.
        QSignalSpy changed(&manager, &LanguageManager::languageChanged);
        manager.loadLanguageFromSettings();
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(QSettings().value(KEY), row.storedAfter);
    }
}

TEST_F(LanguageManagerTest, TheChoiceListNamesEachTranslationThenEnglish)
{
    translation(QStringLiteral("a"), QStringLiteral("zh_CN"));
    LanguageManager manager;
    manager.addLocaleDirectory(folder(QStringLiteral("a")));
    // The entry for a translation ends in a space and the left-to-right mark U+200E, which is
    // invisible but part of the text compared. English closes the list although no file provides
    // it.
    const QStringList expected{QStringLiteral("Chinese, China (zh_CN) ") + QChar(0x200E),
                               QStringLiteral("English (en_US)")};
    QSignalSpy changed(&manager, &LanguageManager::languageChanged);

    // Offered, then chosen, cancelled, and English chosen.
    struct Step
    {
        const char* what;
        int choose;  // -1: cancel
        QString preselected;
        QString current;
        int emitted;
    };
    // The steps share one manager and build on each other: each preselected entry is the language
    // the step before left behind. The signal count runs on, so cancelling stays at 1 and choosing
    // English again stays at 2.
    const Step steps[] = {
        {"Chinese chosen", 0, expected.at(1), QStringLiteral("zh_CN"), 1},
        {"cancelled", -1, expected.at(0), QStringLiteral("zh_CN"), 1},
        {"English chosen", 1, expected.at(0), QString(), 2},
        {"English again", 1, expected.at(1), QString(), 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QStringList offered;
        QString preselected;
        // Set up before the call below, because the modal dialog blocks chooseNewLanguage until
        // this handler has answered it.
        WidgetTestSupport::ModalAnswer answer([&](QWidget* modal) {
            auto* dialog = qobject_cast<QInputDialog*>(modal);
            if (dialog == nullptr)
                return;
            // Both are read before the handler sets its own text, which would overwrite the
            // preselected value.
            offered = dialog->comboBoxItems();
            preselected = dialog->textValue();
            if (step.choose < 0) {
                dialog->reject();
                return;
            }
            dialog->setTextValue(offered.value(step.choose));
            dialog->accept();
        });
        manager.chooseNewLanguage();
        ASSERT_TRUE(answer.Answered());
        EXPECT_EQ(offered, expected);
        EXPECT_EQ(preselected, step.preselected);
        EXPECT_EQ(manager.currentLanguage(), step.current);
        EXPECT_EQ(changed.count(), step.emitted);
    }
}

TEST_F(LanguageManagerTest, WithoutTranslationsTheUserIsToldWhereTheyWereLookedFor)
{
    LanguageManager manager;
    manager.addLocaleDirectory(folder(QStringLiteral("a")));
    manager.addLocaleDirectory(folder(QStringLiteral("b")));
    // With nothing to offer, a message box appears in place of the choice list, and clicking Ok
    // lets the blocked call return.
    WidgetTestSupport::ModalAnswer answer(
        [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Ok); });
    manager.chooseNewLanguage();
    ASSERT_TRUE(answer.Answered());
    // The folders are named by full path in the order they were added, even though neither was
    // ever created.
    EXPECT_EQ(answer.Text(), QStringLiteral("No translation files are installed at %1, %2.")
                                 .arg(folder(QStringLiteral("a")), folder(QStringLiteral("b"))));
    EXPECT_EQ(manager.currentLanguage(), QString());
}

} // namespace LanguageManager_test
