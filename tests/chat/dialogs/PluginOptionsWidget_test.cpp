/*
 * Tests the plug-in page over real plug-in libraries, copied to a temporary folder and loaded by a
 * manager from a stored configuration. PluginFiles prepares that state; the tests compare the
 * page's rows, boxes and details with the manager's entries, then change boxes through the options
 * dialog and read the outcome from the XML the manager saves. The roster plug-in is a single
 * shared instance, so it is reset before each load and once more after the dialog test.
 */
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>

#include "ChatStatics.h"
#include "OptionsDialog.h"
#include "PluginManager.h"
#include "PluginOptionsWidget.h"
#include "RecordingChatUser.h"
#include "RosterPlugin.h"

namespace PluginOptionsWidget_test {

namespace {

// Compared as text with the saved attributes and the details, so they must keep the braced
// lower-case form that QUuid::toString() gives.
const QString UUID_PLAIN = QStringLiteral("{cccccccc-0000-4000-8000-000000000005}");
const QString UUID_FAILS = QStringLiteral("{ffffffff-0000-4000-8000-000000000004}");

// The core's test plug-in files in a folder of their own: chattest_plain
// disabled in the stored configuration, chattest_fails refusing to start,
// listed before the roster; a manager loaded over them.
class PluginFiles
{
public:
    // The steps build on each other: the files must be in the folder and the configuration parsed
    // before loadConfig() reads both.
    PluginFiles()
    {
        RosterPlugin::instance()->TEST_reset();
        for (const char* name : {"chattest_fails", "chattest_plain"}) {
            const QString file = QStringLiteral("lib%1.so").arg(QLatin1String(name));
            // EXPECT and not ASSERT, since ASSERT returns from the function and cannot be used in
            // a constructor.
            EXPECT_TRUE(QFile::copy(QStringLiteral(DV_CHAT_TEST_PLUGIN_DIR "/") + file, m_dir.filePath(file))) << name;
        }
        // The rows later follow the order of these elements, the plain one first, although the
        // loop above copies the other first. The roster has no element here and is listed all the
        // same.
        EXPECT_TRUE(m_config.setContent(
            QStringLiteral("<plugins><plugin uuid=\"%1\" enabled=\"false\"/><plugin uuid=\"%2\" enabled=\"true\"/>"
                           "</plugins>")
                .arg(UUID_PLAIN, UUID_FAILS)));
        manager.setUser(&user);
        manager.loadConfig(m_config.documentElement(), m_dir.path());
    }

    // Lets the manager write its configuration into a fresh document and looks the plug-in up
    // there, so the tests see what would be stored and not just what the page shows.
    QString savedEnabled(const QString& uuid)
    {
        QDomDocument saved;
        QDomElement plugins = saved.createElement(QStringLiteral("plugins"));
        saved.appendChild(plugins);
        manager.saveConfig(&saved, &plugins);
        for (QDomElement e = plugins.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            if (e.attribute(QStringLiteral("uuid")) == uuid)
                return e.attribute(QStringLiteral("enabled"));
        // Neither "true" nor "false", so a plug-in missing from the saved XML fails either
        // comparison and says why.
        return QStringLiteral("(none)");
    }

    // Declared before the manager, which holds its address, so that it is destroyed after it.
    RecordingChatUser user;
    PluginManager manager;

private:
    QTemporaryDir m_dir;
    QDomDocument m_config;
};

// The details as lines "label value", with whether each label is bold
// and its value is not.
QStringList DetailLines(QTextEdit* details, bool* onlyLabelsBold)
{
    QStringList lines;
    *onlyLabelsBold = true;
    for (QTextBlock block = details->document()->begin(); block.isValid(); block = block.next()) {
        lines << block.text();
        // The first blank ends the label. A line without one gives -1, which makes both positions
        // below the same character, so the line can never pass as bold label and plain value.
        const int blank = block.text().indexOf(QLatin1Char(' '));
        QTextCursor cursor(block);
        // charFormat() describes the character before the cursor, hence the 1 to read the label's
        // first letter. For "Name: chattest_plain" the blank is at 5 and the value is read with
        // the cursor at 7, just behind its "c".
        cursor.setPosition(block.position() + 1);
        const bool labelBold = cursor.charFormat().fontWeight() == QFont::Bold;
        cursor.setPosition(block.position() + blank + 2);
        const bool valueBold = cursor.charFormat().fontWeight() == QFont::Bold;
        *onlyLabelsBold = *onlyLabelsBold && labelBold && !valueBold;
    }
    return lines;
}

} // namespace

// Rows in the manager's order; the roster checked and fixed; the disabled
// file listed unticked with its description; details without empty lines,
// the UUID always.
TEST(PluginOptionsPage, ListsTheManagersEntriesInOrderWithTheirDetails)
{
    PluginFiles files;
    const QList<PluginEntry*> entries = files.manager.plugins();
    // Three entries: a disabled plug-in and one that failed to start stay in the list. ASSERT,
    // because the rows below are indexed by number.
    ASSERT_EQ(entries.size(), 3);
    PluginOptionsWidget page(nullptr, &files.manager);
    EXPECT_EQ(page.objectName(), QStringLiteral("PluginOptionsWidget"));
    QTreeWidget* tree = page.pluginsTree();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->headerItem()->text(0), QStringLiteral("Name"));
    EXPECT_EQ(tree->headerItem()->text(1), QStringLiteral("Summary"));
    struct Row
    {
        const char* name;
        Qt::CheckState state;
        bool userCheckable;
    };
    // The box shows the stored setting, not whether the plug-in runs: chattest_fails refuses to
    // start and is still ticked. The roster is ticked too, but the user cannot change it.
    const Row rows[] = {
        {"chattest_plain", Qt::Unchecked, true},
        {"chattest_fails", Qt::Checked, true},
        {"Roster Management", Qt::Checked, false},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].name);
        QTreeWidgetItem* item = tree->topLevelItem(i);
        EXPECT_EQ(item->text(0), QString::fromLatin1(rows[i].name));
        EXPECT_EQ(item->text(1), entries.at(i)->info.summary);
        EXPECT_EQ(item->checkState(0), rows[i].state);
        EXPECT_EQ(bool(item->flags() & Qt::ItemIsUserCheckable), rows[i].userCheckable);
    }
    EXPECT_FALSE(tree->topLevelItem(2)->icon(0).isNull());

    bool onlyLabelsBold = false;
    // The first row is current from the start.
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    // The plug-in is disabled, yet its full details are known.
    EXPECT_EQ(DetailLines(page.detailsEdit(), &onlyLabelsBold),
              (QStringList{QStringLiteral("Name: chattest_plain"), QStringLiteral("UUID: ") + UUID_PLAIN,
                           QStringLiteral("Summary: Summary of chattest_plain"),
                           QStringLiteral("Author: Author chattest_plain"),
                           QStringLiteral("URL: http://plugins.example.test/chattest_plain")}));
    EXPECT_TRUE(onlyLabelsBold);
    tree->setCurrentItem(tree->topLevelItem(2));
    // Only three lines, since fields the roster leaves empty get no line. The summary is taken
    // from the entry, so its wording is not repeated here.
    EXPECT_EQ(DetailLines(page.detailsEdit(), &onlyLabelsBold),
              (QStringList{QStringLiteral("Name: Roster Management"), QStringLiteral("UUID: ") + RosterPluginUuid.toString(),
                           QStringLiteral("Summary: ") + entries.at(2)->info.summary}));
    EXPECT_TRUE(onlyLabelsBold);
    tree->setCurrentItem(nullptr);
    // Read as plain text and not through DetailLines, because an empty document still has one
    // block and would give one empty line.
    EXPECT_TRUE(page.detailsEdit()->toPlainText().isEmpty());
}

// Through the options dialog: "Plug-ins" after the plug-ins' own pages,
// built when selected; the disabled file ticked and OK saves it enabled,
// the failed one unticked saves it disabled; Cancel changes nothing.
TEST(PluginOptionsPage, TheOptionsDialogOffersThePageLastAndOkSavesTheBoxes)
{
    // Both runs make the same edits on a fresh set of files, so only the button pressed can
    // explain a difference in what is saved.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        PluginFiles files;
        OptionsDialog dialog(nullptr, &files.manager);
        QTreeWidget* pages = dialog.treeWidget();
        // The user double has no page; the roster is the one plug-in with one.
        ASSERT_EQ(pages->topLevelItemCount(), 2);
        EXPECT_EQ(pages->topLevelItem(0)->text(0), QStringLiteral("Roster Management"));
        EXPECT_EQ(pages->topLevelItem(1)->text(0), QStringLiteral("Plug-ins"));
        EXPECT_EQ(dialog.pageWidget(pages->topLevelItem(1)), nullptr);
        pages->setCurrentItem(pages->topLevelItem(1));
        auto* page = qobject_cast<PluginOptionsWidget*>(dialog.pageWidget(pages->topLevelItem(1)));
        ASSERT_NE(page, nullptr);
        // The two boxes are changed in opposite directions, so a page that wrote one value for all
        // rows would fail. Rows 0 and 1 are chattest_plain and chattest_fails, as in the
        // configuration.
        page->pluginsTree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        page->pluginsTree()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        dialog.findChild<QPushButton*>(ok ? QStringLiteral("okButton") : QStringLiteral("cancelButton"))->click();
        // With OK the stored false becomes true here and the true of chattest_fails becomes false;
        // with Cancel both keep their stored values. The roster stays true either way.
        EXPECT_EQ(files.savedEnabled(UUID_PLAIN), ok ? QStringLiteral("true") : QStringLiteral("false"));
        EXPECT_EQ(files.savedEnabled(UUID_FAILS), ok ? QStringLiteral("false") : QStringLiteral("true"));
        EXPECT_EQ(files.savedEnabled(RosterPluginUuid.toString()), QStringLiteral("true"));
    }
    // Done after the loop, when the last manager is gone, so that tests running later do not start
    // from this one's roster state.
    RosterPlugin::instance()->TEST_reset();
}

TEST(PluginOptionsPage, TheFormKeepsItsNamesAndTexts)
{
    PluginManager empty;
    PluginOptionsWidget page(nullptr, &empty);
    EXPECT_EQ(page.size(), QSize(475, 449));
    auto* label = page.findChild<QLabel*>(QStringLiteral("label"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->wordWrap());
    // The blank line between the two paragraphs is part of the text and has to survive in the
    // label.
    EXPECT_TRUE(label->text().contains(QStringLiteral("plugin.\n\nNote that")));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("label_2"))->text(), QStringLiteral("Details:"));
    EXPECT_TRUE(page.detailsEdit()->isReadOnly());
    EXPECT_EQ(page.detailsEdit()->objectName(), QStringLiteral("detailsEdit"));
    // Stretch 2 against 1: the list gets the larger share of the spare height.
    EXPECT_EQ(page.pluginsTree()->sizePolicy().verticalStretch(), 2);
    EXPECT_EQ(page.detailsEdit()->sizePolicy().verticalStretch(), 1);
    EXPECT_TRUE(page.pluginsTree()->alternatingRowColors());
    // No entries: no row, no details, nothing to apply.
    EXPECT_EQ(page.pluginsTree()->topLevelItemCount(), 0);
    // Nothing to compare afterwards; the call just has to get through with no rows.
    page.apply();
}

} // namespace PluginOptionsWidget_test
