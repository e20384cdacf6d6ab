/*
 * Checks the roster's settings page both ways: a record of options fills the widgets, and applying
 * the page writes the widgets back into a record. Most checks build the page directly on a local
 * record and find its widgets by object name, so those names are part of what is tested. The last
 * test goes through the plug-in singleton's provider interface instead and has to reset that
 * singleton before and after, because its options outlive the test.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

#include "IConfigWidget.h"
#include "RosterOptions.h"
#include "RosterOptionsWidget.h"
#include "RosterPlugin.h"

namespace RosterOptionsWidget_test {

namespace {

// Reports a missing box under its name. EXPECT is used because gtest's ASSERT macros can only
// stand in functions that return void.
QCheckBox* Check(QWidget& page, const char* name)
{
    auto* check = page.findChild<QCheckBox*>(QString::fromLatin1(name));
    EXPECT_NE(check, nullptr) << name;
    return check;
}

QComboBox* AuthCombo(QWidget& page)
{
    auto* combo = page.findChild<QComboBox*>(QStringLiteral("authModeCombo"));
    EXPECT_NE(combo, nullptr);
    return combo;
}

} // namespace

// The minimise box follows the auto-open box's state but keeps its stored
// value; applying writes it whether or not it is enabled; the fields the
// page does not show stay as they were.
TEST(RosterOptionsPage, TheMinimiseBoxFollowsAutoOpenAndApplyKeepsTheRest)
{
    struct Row
    {
        const char* label;
        bool autoOpen;
        bool minimized;
    };
    // All four pairs of the two flags, so a minimise box that merely copied the auto-open state
    // would fail in the two mixed rows.
    for (const Row& row : {Row{"auto-open off, minimise on", false, true}, Row{"auto-open off, minimise off", false, false},
                           Row{"auto-open on, minimise on", true, true}, Row{"auto-open on, minimise off", true, false}}) {
        SCOPED_TRACE(row.label);
        RosterOptions options;
        options.autoOpenChat = row.autoOpen;
        options.autoOpenMinimized = row.minimized;
        // Opposite values for the two independent boxes: a page that swapped them would show it
        // here and again after apply.
        options.blinkContact = false;
        options.notifyOnline = true;
        options.viewByJid = true;
        options.viewMode = QStringLiteral("domain");
        options.groupOffline = true;
        options.authMode = AuthAutoAccept;
        RosterOptionsWidget page(&options, nullptr);
        QCheckBox* minimise = Check(page, "autoOpenMinimizedCheck");
        EXPECT_EQ(Check(page, "autoOpenChatCheck")->isChecked(), row.autoOpen);
        EXPECT_EQ(minimise->isChecked(), row.minimized);
        EXPECT_EQ(minimise->isEnabled(), row.autoOpen);
        EXPECT_FALSE(Check(page, "blinkContactCheck")->isChecked());
        EXPECT_TRUE(Check(page, "onlineNotifyCheck")->isChecked());
        EXPECT_EQ(AuthCombo(page)->currentText(), QStringLiteral("Accept automatically"));

        // A second record, not the one the page was built on, so the values checked below can only
        // have arrived through apply.
        RosterOptions applied;
        applied.viewByJid = true;
        applied.viewMode = QStringLiteral("domain");
        applied.groupOffline = true;
        applied.notifySubscribed = true;
        EXPECT_EQ(page.apply(&applied), &applied);
        EXPECT_EQ(applied.autoOpenChat, row.autoOpen);
        EXPECT_EQ(applied.autoOpenMinimized, row.minimized);
        EXPECT_FALSE(applied.blinkContact);
        EXPECT_TRUE(applied.notifyOnline);
        // The field is a plain int, which is why the enumerator is converted before the
        // comparison.
        EXPECT_EQ(applied.authMode, int(AuthAutoAccept));
        EXPECT_TRUE(applied.viewByJid);
        EXPECT_EQ(applied.viewMode, QStringLiteral("domain"));
        EXPECT_TRUE(applied.groupOffline);
        // Not the page's: left alone.
        EXPECT_TRUE(applied.notifySubscribed);

        // Toggling auto-open switches the minimise box and leaves its value.
        Check(page, "autoOpenChatCheck")->setChecked(!row.autoOpen);
        EXPECT_EQ(minimise->isEnabled(), !row.autoOpen);
        Check(page, "autoOpenChatCheck")->setChecked(row.autoOpen);
        EXPECT_EQ(minimise->isEnabled(), row.autoOpen);
        EXPECT_EQ(minimise->isChecked(), row.minimized);
    }
}

// The combo edits "authmode" in both directions; an unknown stored mode
// shows "Ask me".
TEST(RosterOptionsPage, TheAuthorizationComboEditsTheMode)
{
    struct Row
    {
        int stored;
        const char* shown;
    };
    // 7 is none of the three modes; the page must fall back to the first text instead of showing
    // an empty combo.
    for (const Row& row : {Row{AuthAsk, "Ask me"}, Row{AuthAutoAccept, "Accept automatically"},
                           Row{AuthAutoDeny, "Deny automatically"}, Row{7, "Ask me"}}) {
        SCOPED_TRACE(row.stored);
        RosterOptions options;
        options.authMode = row.stored;
        RosterOptionsWidget page(&options, nullptr);
        EXPECT_EQ(AuthCombo(page)->currentText(), QString::fromLatin1(row.shown));
    }
    RosterOptions defaults;
    EXPECT_EQ(defaults.authMode, int(AuthAsk));
    RosterOptionsWidget page(&defaults, nullptr);
    EXPECT_EQ(AuthCombo(page)->count(), 3);
    // The mode is used directly as the combo's index, so the order of the entries must match the
    // enumerators. The loop starts away from the default AuthAsk, which makes each step a real
    // change of the selection.
    for (int mode : {AuthAutoDeny, AuthAutoAccept, AuthAsk}) {
        AuthCombo(page)->setCurrentIndex(mode);
        RosterOptions applied;
        // No mode has the value -1, so a page that failed to write the field would be noticed.
        applied.authMode = -1;
        page.apply(&applied);
        EXPECT_EQ(applied.authMode, mode);
    }
}

TEST(RosterOptionsPage, TheFormKeepsItsNamesAndOrder)
{
    // A page may be built without a record; it then shows the form's bare state.
    RosterOptionsWidget page(nullptr, nullptr);
    EXPECT_EQ(page.objectName(), QStringLiteral("RosterOptionsWidget"));
    EXPECT_EQ(page.size(), QSize(449, 143));
    auto* group = page.findChild<QGroupBox*>(QStringLiteral("groupBox_2"));
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isFlat());
    EXPECT_EQ(group->title(), QStringLiteral("General"));
    // The form's defaults without a record: all unchecked, the minimise box disabled.
    for (const char* name : {"autoOpenChatCheck", "autoOpenMinimizedCheck", "blinkContactCheck", "onlineNotifyCheck"})
        EXPECT_FALSE(Check(page, name)->isChecked()) << name;
    EXPECT_FALSE(Check(page, "autoOpenMinimizedCheck")->isEnabled());
    QWidget* expected[] = {Check(page, "autoOpenChatCheck"), Check(page, "autoOpenMinimizedCheck"),
                           Check(page, "blinkContactCheck"), Check(page, "onlineNotifyCheck"), AuthCombo(page)};
    // Five widgets give four neighbouring pairs, i from 0 to 3.
    for (std::size_t i = 0; i + 1 < std::size(expected); ++i)
        EXPECT_EQ(expected[i]->nextInFocusChain(), expected[i + 1]) << i;
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("authModeLabel"))->buddy(), AuthCombo(page));
}

// The plug-in as the page's provider: its page shows its own record and
// applying stores into it; a widget it did not make changes nothing.
TEST(RosterOptionsPage, ThePluginMakesAndAppliesItsPage)
{
    RosterPlugin* roster = RosterPlugin::instance();
    // The plug-in is one object for the whole process, so options left by an earlier test must go
    // first.
    roster->TEST_reset();
    auto* provider = qobject_cast<IConfigWidget*>(roster);
    ASSERT_NE(provider, nullptr);
    roster->options().authMode = AuthAsk;
    roster->options().viewMode = QStringLiteral("online-offline");
    // The page becomes a child of this widget and is deleted with it at the end of the test.
    QWidget parent;
    QWidget* page = provider->createConfigWidget(&parent);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentWidget(), &parent);
    // The test never set this option: it is on after a reset, unlike the unchecked box of a page
    // without a record.
    EXPECT_TRUE(Check(*page, "autoOpenChatCheck")->isChecked());
    AuthCombo(*page)->setCurrentIndex(AuthAutoDeny);
    Check(*page, "blinkContactCheck")->setChecked(false);
    // The page already holds unsaved edits at this point. Applying a foreign widget or null must
    // not store them, so the mode is still AuthAsk until the page itself is passed.
    QWidget stranger;
    provider->applyConfigWidget(&stranger);
    provider->applyConfigWidget(nullptr);
    EXPECT_EQ(roster->options().authMode, int(AuthAsk));
    provider->applyConfigWidget(page);
    EXPECT_EQ(roster->options().authMode, int(AuthAutoDeny));
    EXPECT_FALSE(roster->options().blinkContact);
    EXPECT_EQ(roster->options().viewMode, QStringLiteral("online-offline"));
    roster->TEST_reset();
}

} // namespace RosterOptionsWidget_test
