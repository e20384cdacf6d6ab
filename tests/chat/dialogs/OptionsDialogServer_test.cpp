// The options dialog in alice's real chat window signed in to prosody: the
// pages as the window opens them, their values reaching her contacts (bob
// sees her status and priority, carol's request is denied), Cancel, and
// options applied while offline that the next login sends. The dialog runs
// modally from the window's own slot and is driven from the event loop.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "DialogsServerTest.h"
#include "EventQueue.h"
#include "GeneralOptionsWidget.h"
#include "LoginPane.h"
#include "OptionsDialog.h"
#include "ParloMainWindow.h"
#include "PluginOptionsWidget.h"
#include "PresenceInfo.h"
#include "RosterOptions.h"
#include "RosterOptionsWidget.h"
#include "RosterPlugin.h"
#include "RosterSessionRig.h"
#include "WidgetTestSupport.h"
#include "XmlStanza.h"

namespace OptionsDialogServer_test {

namespace {

using namespace RosterSessionRig;
using WidgetTestSupport::ModalAnswer;

constexpr const char* OTHER_PASSWORD = "other-pass-Op6";

// What the options dialog shows, found in the window's modal dialog.
struct Pages
{
    explicit Pages(QWidget* modal) : dialog(qobject_cast<OptionsDialog*>(modal)) {}

    bool valid() const { return dialog != nullptr && dialog->treeWidget()->topLevelItemCount() == 3; }
    QTreeWidgetItem* item(int row) const { return dialog->treeWidget()->topLevelItem(row); }
    QWidget* page(int row) const { return dialog->pageWidget(item(row)); }
    void select(int row) const { dialog->treeWidget()->setCurrentItem(item(row)); }
    GeneralOptionsWidget* general() const { return qobject_cast<GeneralOptionsWidget*>(page(0)); }
    QComboBox* authCombo() const
    {
        return page(1) != nullptr ? page(1)->findChild<QComboBox*>(QStringLiteral("authModeCombo")) : nullptr;
    }
    void press(const char* button) const { dialog->findChild<QPushButton*>(QLatin1String(button))->click(); }

    OptionsDialog* dialog;
};

bool CarriesStatus(const XmlStanza& presence, const QString& status, int priority)
{
    return presence.element(QStringLiteral("status")).text() == status &&
           presence.element(QStringLiteral("priority")).text() == QString::number(priority);
}

class OptionsDialogServer : public DialogsServerTest::ChineseServerTest
{
protected:
    // alice and bob of the cast, subscribed to each other; bob online.
    std::unique_ptr<Peer> friends(const Cast& cast)
    {
        if (!RegisterCast(cast, {"alice", "bob", "carol"}, OTHER_PASSWORD))
            return nullptr;
        {
            Peer alice(cast.node("alice"), QString::fromUtf8(ALICE_PASSWORD), QStringLiteral("setup"));
            Peer bob(cast.node("bob"), QString::fromLatin1(OTHER_PASSWORD), QStringLiteral("setup"));
            if (!alice.ready() || !bob.ready() || !Subscribe(alice, bob) || !Subscribe(bob, alice))
                return nullptr;
        }
        auto bob = std::make_unique<Peer>(cast.node("bob"), QString::fromLatin1(OTHER_PASSWORD), QStringLiteral("desk"));
        return bob->ready() ? std::move(bob) : nullptr;
    }

    // Signs the window in (again): true once a new activation came.
    static bool signIn(SignedInWindow& alice, const Cast& cast)
    {
        const int before = alice.activations;
        static_cast<LoginPane*>(alice.window.loginPane())->setLoginFields(cast.id("alice"), QString::fromUtf8(ALICE_PASSWORD));
        alice.window.StartLogin();
        return RunUntil([&] { return alice.activations > before; }, 20000) && alice.window.stream() != nullptr;
    }

    // Opens the window's options and hands the dialog to drive; false when none came.
    static bool withOptions(SignedInWindow& alice, const std::function<void(const Pages&)>& drive)
    {
        ModalAnswer answer([&drive](QWidget* modal) { drive(Pages(modal)); });
        alice.window.slotOptions();
        return answer.Answered();
    }

};

} // namespace

// "Application" at once with the name field focused, the roster's and the
// plug-in page built only when selected; OK after editing the general and
// the roster page applies both: bob sees "开会中" at priority 5 in alice's
// next presence, and carol's request is answered "unsubscribed".
TEST_F(OptionsDialogServer, OkAppliesBothPagesToTheSessionAndTheRoster)
{
    const Cast cast{1};
    std::unique_ptr<Peer> bob = friends(cast);
    ASSERT_NE(bob, nullptr);
    SignedInWindow alice;
    ASSERT_TRUE(alice.login(cast.id("alice")));
    const std::size_t mark = bob->received();
    const bool opened = withOptions(alice, [](const Pages& pages) {
        ASSERT_TRUE(pages.valid());
        EXPECT_EQ(pages.item(0)->text(0), QCoreApplication::translate("OptionsDialog", "Application"));
        EXPECT_EQ(pages.item(1)->text(0), QCoreApplication::translate("RosterPlugin", "Roster Management"));
        EXPECT_EQ(pages.item(2)->text(0), QCoreApplication::translate("OptionsDialog", "Plug-ins"));
        EXPECT_EQ(pages.dialog->treeWidget()->currentItem(), pages.item(0));
        ASSERT_NE(pages.general(), nullptr);
        EXPECT_TRUE(RunUntil([&] { return QApplication::focusWidget() == pages.general()->displayNameEdit(); }, 5000));
        EXPECT_EQ(pages.page(1), nullptr);
        EXPECT_EQ(pages.page(2), nullptr);

        pages.select(1);
        ASSERT_NE(qobject_cast<RosterOptionsWidget*>(pages.page(1)), nullptr);
        pages.authCombo()->setCurrentIndex(AuthAutoDeny);
        pages.page(1)->findChild<QCheckBox*>(QStringLiteral("blinkContactCheck"))->setChecked(false);
        WidgetTestSupport::ShootWindow(*pages.dialog, "chat_options_roster");
        pages.select(2);
        ASSERT_NE(qobject_cast<PluginOptionsWidget*>(pages.page(2)), nullptr);
        WidgetTestSupport::ShootWindow(*pages.dialog, "chat_options_plugins");
        pages.select(0);
        WidgetTestSupport::TypeInto(pages.general()->statusMessageEdit(), QStringLiteral("开会中"));
        pages.general()->prioritySpinBox()->setValue(5);
        WidgetTestSupport::ShootWindow(*pages.dialog, "chat_options_application");
        pages.press("okButton");
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(alice.window.options().statusMessage, QStringLiteral("开会中"));
    EXPECT_EQ(alice.window.options().priority, 5);
    EXPECT_EQ(RosterPlugin::instance()->options().authMode, int(AuthAutoDeny));
    EXPECT_FALSE(RosterPlugin::instance()->options().blinkContact);

    const QString aliceBare = cast.bare("alice");
    const XmlStanza seen = bob->waitFor(
        [&](const XmlStanza& s) {
            return IsPresenceFrom(s, aliceBare, QString()) && CarriesStatus(s, QStringLiteral("开会中"), 5);
        },
        mark);
    EXPECT_FALSE(seen.isNull());

    Peer carol(cast.node("carol"), QString::fromLatin1(OTHER_PASSWORD), QStringLiteral("desk"));
    ASSERT_TRUE(carol.ready());
    const std::size_t carolMark = carol.received();
    carol.send(QStringLiteral("<presence to='%1' type='subscribe'/>").arg(aliceBare));
    EXPECT_FALSE(carol.waitFor([&](const XmlStanza& s) { return IsPresenceFrom(s, aliceBare, QStringLiteral("unsubscribed")); },
                               carolMark)
                     .isNull());
    EXPECT_FALSE(EventQueue::instance()->contains(Jid(cast.bare("carol"))));
}

// Cancel after editing both pages applies neither.
TEST_F(OptionsDialogServer, CancelAppliesNeitherPage)
{
    const Cast cast{2};
    std::unique_ptr<Peer> bob = friends(cast);
    ASSERT_NE(bob, nullptr);
    SignedInWindow alice;
    ASSERT_TRUE(alice.login(cast.id("alice")));
    const GeneralOptions before = alice.window.options();
    const RosterOptions rosterBefore = RosterPlugin::instance()->options();
    const bool opened = withOptions(alice, [](const Pages& pages) {
        ASSERT_TRUE(pages.valid());
        WidgetTestSupport::TypeInto(pages.general()->statusMessageEdit(), QStringLiteral("不应用"));
        pages.general()->prioritySpinBox()->setValue(9);
        pages.select(1);
        pages.authCombo()->setCurrentIndex(AuthAutoAccept);
        pages.press("cancelButton");
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(alice.window.options().statusMessage, before.statusMessage);
    EXPECT_EQ(alice.window.options().priority, before.priority);
    EXPECT_EQ(RosterPlugin::instance()->options().authMode, rosterBefore.authMode);
    EXPECT_EQ(alice.window.presence()->status, before.statusMessage);
}

// Applied while signed out: kept in the options, nothing to send; the next
// login's presence carries it to bob.
TEST_F(OptionsDialogServer, OptionsAppliedOfflineGoOutWithTheNextLogin)
{
    const Cast cast{3};
    std::unique_ptr<Peer> bob = friends(cast);
    ASSERT_NE(bob, nullptr);
    SignedInWindow alice;
    ASSERT_TRUE(signIn(alice, cast));
    alice.window.logout();
    ASSERT_TRUE(RunUntil([&] { return alice.window.stream() == nullptr; }));
    const bool opened = withOptions(alice, [](const Pages& pages) {
        ASSERT_TRUE(pages.valid());
        WidgetTestSupport::TypeInto(pages.general()->statusMessageEdit(), QStringLiteral("离线设置"));
        pages.general()->prioritySpinBox()->setValue(7);
        pages.press("okButton");
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(alice.window.options().statusMessage, QStringLiteral("离线设置"));
    EXPECT_EQ(alice.window.options().priority, 7);
    EXPECT_EQ(alice.window.stream(), nullptr);

    const std::size_t mark = bob->received();
    ASSERT_TRUE(signIn(alice, cast));
    const QString aliceBare = cast.bare("alice");
    EXPECT_FALSE(bob->waitFor(
                        [&](const XmlStanza& s) {
                            return IsPresenceFrom(s, aliceBare, QString()) && CarriesStatus(s, QStringLiteral("离线设置"), 7);
                        },
                        mark)
                     .isNull());
}

} // namespace OptionsDialogServer_test
