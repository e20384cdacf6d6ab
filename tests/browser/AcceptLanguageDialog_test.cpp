// The languages sent to web servers: entries of a language, the header value
// (its qualities, and entries that must never reach it), the default list
// from the interface language, the dialog's editing and store, and what
// nginx receives through the shared network manager. The shared language
// manager's first folder gets a zh_CN translation before any test.

#include <QDialog>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QStringListModel>
#include <QWebFrame>

#include "AcceptLanguageDialog.h"
#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "LanguageManager.h"
#include "TranslationFixtures.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace AcceptLanguageDialog_test {

// Follows a language entry such as "Bodo [brx]" from the dialog's list to the header a server
// receives. The header tests pass literal entries straight to the static functions. The fixture's
// tests go through the shared language manager, the shared network manager and QSettings, whose
// state outlasts a test. Each of them therefore starts in zh_CN with this key removed, and the
// tear-down resets the language and the key before the network manager reads its settings again.
const QString KEY = QStringLiteral("network/acceptLanguages");

// GoogleTest owns the registered object and calls SetUp before the first test. A fatal failure
// here keeps the tests from running, as the fixture could not switch to zh_CN without the
// translation.
class SharedTranslation final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(TranslationFixtures::CompileTranslation(BrowserApplication::dataLocationFile(QStringLiteral("locale")),
                                                            QStringLiteral("zh_CN"), QStringLiteral("shared")));
    }
};
::testing::Environment* const SHARED_TRANSLATION = ::testing::AddGlobalTestEnvironment(new SharedTranslation);

// The order counts: the first entry gets no quality and each later one a lower one. This is also
// the whole default list for zh_CN, one entry for each country.
const QStringList CHINESE{QStringLiteral("Chinese/China [zh-cn]"), QStringLiteral("Chinese/Hong Kong [zh-hk]"),
                          QStringLiteral("Chinese/Macau [zh-mo]"), QStringLiteral("Chinese/Singapore [zh-sg]"),
                          QStringLiteral("Chinese/Taiwan [zh-tw]")};

// The quality drops by 0.1 with each accepted tag, so the third gets 0.8 and the tenth 0.1. The
// eleventh and twelfth stay at 0.1, because a quality of 0 would tell the server that the language
// is not acceptable.
TEST(AcceptLanguageHeader, TagsWithFallingQualitiesAndNothingThatIsNotATag)
{
    QStringList twelve;
    // arg() replaces both places of %1, so 3 gives "Language 3 [x3]".
    for (int i = 1; i <= 12; ++i)
        twelve << QStringLiteral("Language %1 [x%1]").arg(i);
    // The two sides of the length limit: 35 characters are accepted, 36 are left out.
    const QString tag35(35, QLatin1Char('a'));
    const QString tag36(36, QLatin1Char('a'));
    struct Row
    {
        const char* what;
        QStringList entries;
        QByteArray header;
        // One warning for each entry left out. The last row has fourteen entries and two valid
        // tags, hence twelve. Its qualities count accepted tags, not positions: "de" stands
        // thirteenth and is still sent bare.
        int warnings;
    };
    const Row rows[] = {
        {"none", {}, QByteArray(), 0},
        {"one entry: bare", {QStringLiteral("Bodo [brx]")}, "brx", 0},
        {"twelve: the tenth on at 0.1", twelve,
         "x1, x2;q=0.9, x3;q=0.8, x4;q=0.7, x5;q=0.6, x6;q=0.5, x7;q=0.4, x8;q=0.3, x9;q=0.2, x10;q=0.1, "
         "x11;q=0.1, x12;q=0.1",
         0},
        {"the first brackets only", {QStringLiteral("Chinese/China [zh-cn] [en]"), QStringLiteral("[EN-gb9]")},
         "zh-cn, EN-gb9;q=0.9", 0},
        {"non-tags left out; the next valid one is first",
         {QStringLiteral("Split [en\r\nX-Injected: 1]"), QStringLiteral("LF [en\nx]"), QStringLiteral("CR [en\r]"),
          QStringLiteral("Space [en us]"), QStringLiteral("Quality [en;q=0.5]"), QStringLiteral("List [en,de]"),
          QStringLiteral("No brackets"), QStringLiteral("Empty []"), QStringLiteral("Reversed ]en["),
          QStringLiteral("Unclosed [en"), QString::fromUtf8("Not ASCII [ën]"), QStringLiteral("Long [%1]").arg(tag36),
          QStringLiteral("German [de]"), QStringLiteral("Longest [%1]").arg(tag35)},
         "de, " + tag35.toLatin1() + ";q=0.9", 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Made anew for each row and before the header is built, so the count holds this row's
        // warnings only.
        TranslationFixtures::WarningCapture warnings;
        const QByteArray header = AcceptLanguageDialog::acceptLanguageHeader(row.entries);
        EXPECT_EQ(header, row.header);
        EXPECT_EQ(warnings.lines().size(), row.warnings) << warnings.lines().join(QLatin1Char('\n')).toStdString();
        // A log line shows a CR or LF escaped, never as a break.
        for (const QString& line : warnings.lines()) {
            EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')));
        }
    }
}

TEST(AcceptLanguageHeader, EntriesOfALanguageAreOnePerCountry)
{
    EXPECT_EQ(AcceptLanguageDialog::expandLanguage(QLocale::Chinese), CHINESE);
    EXPECT_EQ(AcceptLanguageDialog::acceptLanguageHeader(CHINESE),
              QByteArray("zh-cn, zh-hk;q=0.9, zh-mo;q=0.8, zh-sg;q=0.7, zh-tw;q=0.6"));
    // One country: the bare language code; none: no entry.
    EXPECT_EQ(AcceptLanguageDialog::expandLanguage(QLocale::Bodo), QStringList{QStringLiteral("Bodo [brx]")});
    // Makes sure of the premise: should Qt know a country for Aymara, the test stops here and not
    // at the comparison below.
    ASSERT_TRUE(QLocale::countriesForLanguage(QLocale::Aymara).isEmpty());
    EXPECT_EQ(AcceptLanguageDialog::expandLanguage(QLocale::Aymara), QStringList());
}

class AcceptLanguageDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removed before the language is set, since a stored list would take the place of the
        // default one the tests start from.
        QSettings().remove(KEY);
        languages = BrowserApplication::sharedLanguageManager();
        ASSERT_NE(languages, nullptr);
        ASSERT_TRUE(languages->languages().contains(QStringLiteral("zh_CN")));
        // Asked for only when another language is current, so the ASSERT judges a real switch.
        if (languages->currentLanguage() != QStringLiteral("zh_CN")) {
            ASSERT_TRUE(languages->setCurrentLanguage(QStringLiteral("zh_CN")));
        }
    }
    void TearDown() override
    {
        languages->setCurrentLanguage(QString());
        // Comes after the switch above, so that anything the switch stores under this name goes
        // too.
        QSettings().remove(QStringLiteral("LanguageManager"));
        QSettings().remove(KEY);
        // Last, once the key is gone: the manager keeps its header in memory, and the next test
        // would otherwise begin with this one's.
        BrowserApplication::sharedNetworkAccessManager()->loadSettings();
    }

    LanguageManager* languages = nullptr;
};

TEST_F(AcceptLanguageDialogTest, TheDefaultListFollowsTheInterfaceLanguage)
{
    // The interface language is zh_CN, yet the list holds every country of Chinese and not China
    // alone.
    EXPECT_EQ(AcceptLanguageDialog::defaultAcceptLanguages(), CHINESE);
    // The change reached the shared manager's header too.
    EXPECT_EQ(BrowserApplication::sharedNetworkAccessManager()->acceptLanguage(),
              AcceptLanguageDialog::acceptLanguageHeader(CHINESE));
    // With no translation chosen there is no default list, and the shared manager's header becomes
    // empty with it.
    ASSERT_TRUE(languages->setCurrentLanguage(QString()));
    EXPECT_EQ(AcceptLanguageDialog::defaultAcceptLanguages(), QStringList());
    EXPECT_EQ(BrowserApplication::sharedNetworkAccessManager()->acceptLanguage(), QByteArray());
}

TEST_F(AcceptLanguageDialogTest, EditingKeepsTheSelectionAndOnlyOkStoresAChangedList)
{
    auto clickRow = [](AcceptLanguageDialog& dialog, int row) {
        // The buttons act on the view's current row, so setting it stands in for a mouse click.
        dialog.listView->setCurrentIndex(dialog.chosenModel()->index(row));
    };
    // Puts the three states into one string: "-DR" is the first of several rows, which can go down
    // or be removed but not up.
    auto buttons = [](AcceptLanguageDialog& dialog) {
        return QString::fromLatin1("%1%2%3")
            .arg(dialog.moveUpButton->isEnabled() ? 'U' : '-')
            .arg(dialog.moveDownButton->isEnabled() ? 'D' : '-')
            .arg(dialog.removeButton->isEnabled() ? 'R' : '-');
    };
    {
        AcceptLanguageDialog dialog;
        // The program's translation and Qt's own, both of zh_CN.
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("语言"));
        EXPECT_EQ(dialog.buttonBox->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("取消"));
        EXPECT_EQ(dialog.size(), QSize(397, 251));
        // Every language of Qt 5.15, Bodo (215) among them.
        const QStringList all = dialog.allLanguagesModel()->stringList();
        EXPECT_TRUE(all.contains(QStringLiteral("Bodo [brx]")));
        // The stored and default entries are matched by their text, so an entry must not be listed
        // twice.
        EXPECT_EQ(all.count(CHINESE.at(0)), 1);
        EXPECT_EQ(dialog.addComboBox->count(), all.size());

        // Nothing is stored yet, so the dialog opens with the default list.
        EXPECT_EQ(dialog.chosenModel()->stringList(), CHINESE);
        // No row is current yet, so there is nothing to move or remove.
        EXPECT_EQ(buttons(dialog), QStringLiteral("---"));
        clickRow(dialog, 0);
        EXPECT_EQ(buttons(dialog), QStringLiteral("-DR"));
        clickRow(dialog, 4);
        EXPECT_EQ(buttons(dialog), QStringLiteral("U-R"));

        // Taiwan up to the top, one step at a time, then one step down.
        for (int i = 0; i < 4; ++i)
            dialog.moveUpButton->click();
        // Four clicks bring row 4 to row 0 only if the selection moves along with the entry. If it
        // stayed on its row, the second click would move a different entry.
        EXPECT_EQ(dialog.listView->currentIndex().row(), 0);
        EXPECT_EQ(dialog.listView->currentIndex().data().toString(), CHINESE.at(4));
        EXPECT_EQ(buttons(dialog), QStringLiteral("-DR"));
        dialog.moveDownButton->click();
        EXPECT_EQ(dialog.listView->currentIndex().row(), 1);
        EXPECT_EQ(dialog.listView->currentIndex().data().toString(), CHINESE.at(4));
        const QStringList moved{CHINESE.at(0), CHINESE.at(4), CHINESE.at(1), CHINESE.at(2), CHINESE.at(3)};
        EXPECT_EQ(dialog.chosenModel()->stringList(), moved);

        // A duplicate adds nothing; a new entry goes last.
        dialog.addComboBox->setCurrentText(CHINESE.at(2));
        // A box that is not editable keeps its old text when no item matches, so the choice is
        // confirmed before it is added.
        ASSERT_EQ(dialog.addComboBox->currentText(), CHINESE.at(2));
        dialog.addButton->click();
        EXPECT_EQ(dialog.chosenModel()->stringList(), moved);
        dialog.addComboBox->setCurrentText(QStringLiteral("Bodo [brx]"));
        dialog.addButton->click();
        EXPECT_EQ(dialog.chosenModel()->stringList(), moved + QStringList{QStringLiteral("Bodo [brx]")});

        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    const QStringList stored = QSettings().value(KEY).toStringList();
    // The five Chinese entries in their new order, then Bodo.
    EXPECT_EQ(stored.size(), 6);
    {
        // Cancel keeps the store as it was.
        AcceptLanguageDialog dialog;
        // A stored list takes precedence over the default one.
        EXPECT_EQ(dialog.chosenModel()->stringList(), stored);
        clickRow(dialog, 0);
        dialog.removeButton->click();
        // The removal shows in the dialog's model, six entries down to five, but must not reach
        // the settings.
        EXPECT_EQ(dialog.chosenModel()->rowCount(), 5);
        dialog.buttonBox->button(QDialogButtonBox::Cancel)->click();
    }
    EXPECT_EQ(QSettings().value(KEY).toStringList(), stored);
    {
        // Back to the default list: the key goes rather than holding a copy.
        AcceptLanguageDialog dialog;
        // The stored list is China, Taiwan, Hong Kong, Macau, Singapore, Bodo. Removing row 5
        // drops Bodo, and three steps down take Taiwan from row 1 to row 4, which is the default
        // order again.
        clickRow(dialog, 5);
        dialog.removeButton->click();
        clickRow(dialog, 1);
        for (int i = 0; i < 3; ++i)
            dialog.moveDownButton->click();
        // An ASSERT, because the check on the key means something only if the list really equals
        // the default.
        ASSERT_EQ(dialog.chosenModel()->stringList(), CHINESE);
        dialog.accept();
    }
    EXPECT_FALSE(QSettings().contains(KEY));
    {
        // An empty list is not stored either.
        QSettings().setValue(KEY, QStringList{QStringLiteral("Bodo [brx]")});
        AcceptLanguageDialog dialog;
        clickRow(dialog, 0);
        dialog.removeButton->click();
        EXPECT_EQ(buttons(dialog), QStringLiteral("---"));
        dialog.accept();
    }
    // A missing key stands for the default list, so after an empty list is accepted the default
    // applies again.
    EXPECT_FALSE(QSettings().contains(KEY));
}

// What nginx receives from a page, for a stored list of twelve good entries
// among damaged ones, for the default list and for none.
TEST_F(AcceptLanguageDialogTest, TheServerGetsTheStoredTagsAndNothingElse)
{
    QStringList stored;
    for (int i = 1; i <= 12; ++i)
        stored << QStringLiteral("Language %1 [x%1]").arg(i);
    // The second insertion shifts this entry from index 3 to 4, between x3 and x4. The list then
    // begins with a damaged entry, so x1 has to be sent bare although it is not first.
    stored.insert(3, QStringLiteral("Split [en\r\nX-Injected: 1]"));
    stored.insert(0, QStringLiteral("LF [en\n]"));
    const QUrl page(QString::fromStdString(BrowserTestSupport::TestNginxAddress("lang")));
    // Loads the settings first, as the manager would otherwise send the header it already holds.
    // The page's text is the header as nginx received it.
    auto answer = [&page] {
        BrowserApplication::sharedNetworkAccessManager()->loadSettings();
        WebView view;
        if (!BrowserTestSupport::LoadAndWait(&view, page))
            return QStringLiteral("(not loaded)");
        return view.page()->mainFrame()->toPlainText();
    };

    QSettings().setValue(KEY, stored);
    {
        TranslationFixtures::WarningCapture warnings;
        // The same header as for the twelve entries alone: the damaged ones leave neither a gap in
        // the qualities nor a line break that would start another header field.
        EXPECT_EQ(answer(), QStringLiteral("x1, x2;q=0.9, x3;q=0.8, x4;q=0.7, x5;q=0.6, x6;q=0.5, x7;q=0.4, x8;q=0.3, "
                                           "x9;q=0.2, x10;q=0.1, x11;q=0.1, x12;q=0.1"));
    }
    QSettings().remove(KEY);
    // With the key removed, the next load of the settings falls back to the default list.
    EXPECT_EQ(answer(), QString::fromLatin1(AcceptLanguageDialog::acceptLanguageHeader(CHINESE)));
    // No list: nothing of ours; Qt's HTTP stack then sends its own value.
    ASSERT_TRUE(languages->setCurrentLanguage(QString()));
    ASSERT_EQ(BrowserApplication::sharedNetworkAccessManager()->acceptLanguage(), QByteArray());
    const QString own = answer();
    // The value is Qt's own, so its exact text is not compared. The check only looks for remains
    // of the two earlier lists: "zh" from the default one and "x1" from the stored one.
    EXPECT_FALSE(own.contains(QStringLiteral("zh")) || own.contains(QStringLiteral("x1"))) << own.toStdString();
}

} // namespace AcceptLanguageDialog_test
