// The pages' plug-in factory and click-to-flash without pages: which objects
// get a placeholder (the switch, the whitelist, the type), that a refresh
// makes the plug-in read its settings again, the whitelist's stored form,
// the whitelist dialog's OK and Cancel, the placeholder's context menu and
// its form.

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStringListModel>
#include <QTest>
#include <QTimer>

#include "ClickToFlash.h"
#include "EditListView.h"
#include "WebPage.h"
#include "WebPluginFactory.h"
#include "WidgetTestSupport.h"

namespace WebPluginFactory_test {
namespace {

// The lower-case spelling matters: one case of the placeholder table expects the same type written
// in capitals to get no placeholder.
const QString FLASH = QStringLiteral("application/x-shockwave-flash");

// Reads through a fresh QSettings, so a test sees what has been written to the store and not the
// list a plug-in object holds in memory. A missing key gives an empty list just as a stored empty
// one does, so a test that must tell them apart also asks contains().
QStringList StoredWhitelist()
{
    return QSettings().value(QStringLiteral("webplugin/clicktoflash/whitelist")).toStringList();
}

// The settings and the listing flag outlive a single test, so the fixture clears them on both
// sides of each one. A test therefore starts with the switch unset and no whitelist, whatever ran
// before it.
class WebPluginFactoryTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // Removing "webplugin" takes the keys below it too, the whitelist included. Of "websettings",
    // just the click-to-flash switch is removed and the group's other keys stay.
    static void reset()
    {
        WebPluginFactory::setListUnlistedForTests(false);
        QSettings settings;
        settings.remove(QStringLiteral("webplugin"));
        settings.remove(QStringLiteral("websettings/enableClickToFlash"));
    }

    // Writes both keys, so leaving out the second argument replaces a stored whitelist with an
    // empty one. This changes the store alone: a plug-in object that has already read its settings
    // keeps its old values until it loads again.
    static void setClickToFlash(bool on, const QStringList& whitelist = {})
    {
        QSettings settings;
        settings.setValue(QStringLiteral("websettings/enableClickToFlash"), on);
        settings.setValue(QStringLiteral("webplugin/clicktoflash/whitelist"), whitelist);
    }
};

TEST_F(WebPluginFactoryTest, ListsNothingOfItsOwnUnlessTheTestSeamAsks)
{
    WebPluginFactory factory;
    EXPECT_TRUE(factory.plugins().isEmpty());
    // The flag is static, so the factory built above follows it too: the same object lists nothing
    // before this call and one plug-in after it.
    WebPluginFactory::setListUnlistedForTests(true);
    const QList<QWebPluginFactory::Plugin> listed = factory.plugins();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].name, QStringLiteral("ClickToFlashPlugin"));
    EXPECT_TRUE(listed[0].description.isEmpty());
    ASSERT_EQ(listed[0].mimeTypes.size(), 1);
    EXPECT_EQ(listed[0].mimeTypes[0].name, FLASH);
    EXPECT_EQ(listed[0].mimeTypes[0].fileExtensions, QStringList{QStringLiteral("swf")});
    // Every page shares the one factory, a child of the application object.
    EXPECT_EQ(WebPage::webPluginFactory(), WebPage::webPluginFactory());
    // With the application object as parent, the factory does not go away with any one page.
    EXPECT_EQ(WebPage::webPluginFactory()->parent(), QCoreApplication::instance());
    WebPage page;
    EXPECT_EQ(page.pluginFactory(), WebPage::webPluginFactory());
}

TEST_F(WebPluginFactoryTest, PlaceholderOnlyForFlashOfAHostOffTheWhitelistWithTheSwitchOn)
{
    struct Case
    {
        const char* name;
        bool on;
        QStringList whitelist;
        QString mimeType;
        QString url;
        bool placeholder;
    };
    const QList<Case> cases{
        {"off by default", false, {}, FLASH, QStringLiteral("http://example.com/a.swf"), false},
        {"on", true, {}, FLASH, QStringLiteral("http://example.com/a.swf"), true},
        {"whitelisted host", true, {QStringLiteral("example.com")}, FLASH, QStringLiteral("http://example.com/a.swf"), false},
        {"typed in capitals, stored lower-case", true, {QStringLiteral(" Example.COM ")}, FLASH,
         QStringLiteral("http://EXAMPLE.com/a.swf"), false},
        {"a sub-domain is a host of its own", true, {QStringLiteral("example.com")}, FLASH,
         QStringLiteral("http://www.example.com/a.swf"), true},
        {"the type is matched exactly", true, {}, QStringLiteral("Application/X-Shockwave-Flash"),
         QStringLiteral("http://example.com/a.swf"), false},
        {"the swapped copy's type", true, {}, QStringLiteral("application/futuresplash"),
         QStringLiteral("http://example.com/a.swf"), false},
        {"no URL", true, {}, FLASH, QString(), true},
    };
    for (const Case& c : cases) {
        // The settings must be written before the factory's first create, which is when they are
        // read. For the same reason each case builds a factory of its own; a shared one would go
        // on using the first case's values.
        setClickToFlash(c.on, c.whitelist);
        WebPluginFactory factory;
        // The created object has no parent, as checked below, so the test has to own it.
        std::unique_ptr<QObject> made(factory.create(c.mimeType, QUrl(c.url), {}, {}));
        EXPECT_EQ(made != nullptr, c.placeholder) << c.name;
        // For a null result the cast gives null as well, so the cases without a placeholder skip
        // these checks.
        if (auto* placeholder = qobject_cast<ClickToFlash*>(made.get())) {
            EXPECT_EQ(placeholder->parent(), nullptr) << c.name;
            EXPECT_EQ(placeholder->toolTip(), QUrl(c.url).toString()) << c.name;
            EXPECT_EQ(placeholder->pluginUrl(), QUrl(c.url)) << c.name;
            EXPECT_FALSE(placeholder->swapping()) << c.name;
        }
    }
}

TEST_F(WebPluginFactoryTest, SettingsAreReadOncePerPluginAndAgainAfterARefresh)
{
    WebPluginFactory factory;
    const QUrl url(QStringLiteral("http://example.com/a.swf"));
    // The switch is unset here, so nothing is made. This call is still needed, because it makes
    // the plug-in object read its settings before the store changes.
    std::unique_ptr<QObject> first(factory.create(FLASH, url, {}, {}));
    EXPECT_EQ(first, nullptr);
    setClickToFlash(true);
    // The plug-in object read its settings at the first create.
    std::unique_ptr<QObject> stale(factory.create(FLASH, url, {}, {}));
    EXPECT_EQ(stale, nullptr);
    factory.refreshPlugins();
    std::unique_ptr<QObject> fresh(factory.create(FLASH, url, {}, {}));
    EXPECT_NE(fresh, nullptr);
    // The same in the other direction: after a refresh, a switch turned off ends the placeholders
    // again.
    setClickToFlash(false);
    factory.refreshPlugins();
    std::unique_ptr<QObject> off(factory.create(FLASH, url, {}, {}));
    EXPECT_EQ(off, nullptr);
}

// A refresh replaces the plug-in object while placeholders of the old one
// stay on their pages: their menu still works, and neither object's change
// loses the other's.
TEST_F(WebPluginFactoryTest, PlaceholdersOfARefreshedPluginStillChangeTheStoredWhitelist)
{
    setClickToFlash(true);
    WebPluginFactory factory;
    std::unique_ptr<QObject> before(factory.create(FLASH, QUrl(QStringLiteral("http://before.example/a.swf")), {}, {}));
    ASSERT_NE(before, nullptr);
    factory.refreshPlugins();
    std::unique_ptr<QObject> after(factory.create(FLASH, QUrl(QStringLiteral("http://after.example/a.swf")), {}, {}));
    ASSERT_NE(after, nullptr);
    // The slots are called by name. invokeMethod returns false when there is no such method, so a
    // renamed slot fails here and not in the list comparison below.
    ASSERT_TRUE(QMetaObject::invokeMethod(before.get(), "addToWhitelist"));
    ASSERT_TRUE(QMetaObject::invokeMethod(after.get(), "addToWhitelist"));
    // The second plug-in object read its settings while the list was still empty. Had it written
    // back just its own copy plus the new host, "before.example" would be gone; both hosts in
    // order show that a change starts from the stored list.
    EXPECT_EQ(StoredWhitelist(), (QStringList{QStringLiteral("before.example"), QStringLiteral("after.example")}));
    // Now the older object makes the change, after the newer one has added a host it never loaded.
    // That host has to survive the removal.
    ASSERT_TRUE(QMetaObject::invokeMethod(before.get(), "removeFromWhitelist"));
    EXPECT_EQ(StoredWhitelist(), QStringList{QStringLiteral("after.example")});
    // The next object of the page the first one is on gets none.
    std::unique_ptr<QObject> listed(factory.create(FLASH, QUrl(QStringLiteral("http://after.example/b.swf")), {}, {}));
    EXPECT_EQ(listed, nullptr);
}

TEST_F(WebPluginFactoryTest, WhitelistIsStoredTrimmedAndLowerCasedAndKeepsCopies)
{
    // Written straight to the store, past the plug-in's own clean-up, as a hand-edited settings
    // file would be. Loading must turn " Hand.Edited.ORG\t" into "hand.edited.org" and drop the
    // blank entry.
    QSettings().setValue(QStringLiteral("webplugin/clicktoflash/whitelist"),
                         QStringList{QStringLiteral(" Hand.Edited.ORG\t"), QStringLiteral("  ")});
    ClickToFlashPlugin plugin;
    plugin.loadSettings();
    EXPECT_EQ(plugin.whitelist(), QStringList{QStringLiteral("hand.edited.org")});
    EXPECT_TRUE(plugin.isWhitelisted(QStringLiteral("hand.edited.org")));

    // Two spellings of one host give two equal entries, and the blank one adds nothing, so the
    // list grows from one entry to three.
    plugin.addToWhitelist(QStringLiteral(" Example.com"));
    plugin.addToWhitelist(QStringLiteral("example.COM "));
    plugin.addToWhitelist(QStringLiteral("   "));
    const QStringList twice{QStringLiteral("hand.edited.org"), QStringLiteral("example.com"),
                            QStringLiteral("example.com")};
    EXPECT_EQ(plugin.whitelist(), twice);
    EXPECT_EQ(StoredWhitelist(), twice);
    EXPECT_FALSE(plugin.isWhitelisted(QStringLiteral("www.example.com")));

    // One removal takes one copy: the host stays listed.
    plugin.removeFromWhitelist(QStringLiteral("EXAMPLE.com"));
    EXPECT_TRUE(plugin.isWhitelisted(QStringLiteral("example.com")));
    EXPECT_EQ(StoredWhitelist(), (QStringList{QStringLiteral("hand.edited.org"), QStringLiteral("example.com")}));
    plugin.removeFromWhitelist(QStringLiteral("example.com"));
    EXPECT_FALSE(plugin.isWhitelisted(QStringLiteral("example.com")));
    // Removing a host that is not listed leaves the stored list as it was.
    plugin.removeFromWhitelist(QStringLiteral("absent.org"));
    EXPECT_EQ(StoredWhitelist(), QStringList{QStringLiteral("hand.edited.org")});
}

// Runs the plug-in's whitelist dialog, lets edit change its model, and ends
// it with the button of that role.
void ConfigureAndAnswer(ClickToFlashPlugin& plugin, const std::function<void(QStringListModel*)>& edit,
                        QDialogButtonBox::StandardButton button, QStringList* shown = nullptr)
{
    // Has to be set up before configure(), which does not return until the dialog is closed. The
    // ASSERT macros inside leave just this lambda, not the calling test.
    WidgetTestSupport::ModalAnswer answer([&](QWidget* window) {
        auto* dialog = qobject_cast<ClickToFlashSettings*>(window);
        ASSERT_NE(dialog, nullptr);
        auto* model = qobject_cast<QStringListModel*>(dialog->whitelist->model());
        ASSERT_NE(model, nullptr);
        // Copied before the edit runs, so the caller gets the list the dialog opened with.
        if (shown != nullptr)
            *shown = model->stringList();
        edit(model);
        dialog->buttonBox->button(button)->click();
    });
    plugin.configure();
    EXPECT_TRUE(answer.Answered());
}

TEST_F(WebPluginFactoryTest, WhitelistDialogOkStoresTheEditedListAndCancelKeepsTheOld)
{
    const QStringList old{QStringLiteral("a.org"), QStringLiteral("b.org")};
    setClickToFlash(true, old);
    ClickToFlashPlugin plugin;
    QStringList shown;
    // The plug-in was never told to load, yet the dialog must open with the stored hosts. The row
    // removed in the model is dropped by Cancel, both in memory and in the store.
    ConfigureAndAnswer(
        plugin, [](QStringListModel* model) { model->removeRows(0, 1); }, QDialogButtonBox::Cancel, &shown);
    EXPECT_EQ(shown, old);
    EXPECT_EQ(plugin.whitelist(), old);
    EXPECT_EQ(StoredWhitelist(), old);

    ConfigureAndAnswer(
        plugin,
        [](QStringListModel* model) {
            // From a.org, b.org a blank third row is added and filled, then row 0 goes, leaving
            // b.org and "  New.Host ". The removal comes last because it shifts the rows, and
            // index 2 would no longer exist. OK then stores the new entry as "new.host".
            model->insertRows(2, 1);
            model->setData(model->index(2), QStringLiteral("  New.Host "));
            model->removeRows(0, 1);
        },
        QDialogButtonBox::Ok);
    const QStringList edited{QStringLiteral("b.org"), QStringLiteral("new.host")};
    EXPECT_EQ(plugin.whitelist(), edited);
    EXPECT_EQ(StoredWhitelist(), edited);
    EXPECT_TRUE(plugin.isWhitelisted(QStringLiteral("new.host")));

    // An emptied list is stored too.
    ConfigureAndAnswer(
        plugin, [](QStringListModel* model) { model->removeRows(0, model->rowCount()); }, QDialogButtonBox::Ok);
    EXPECT_TRUE(plugin.whitelist().isEmpty());
    // An empty result from StoredWhitelist() could also mean a missing key, so the key's presence
    // is checked separately.
    EXPECT_TRUE(QSettings().contains(QStringLiteral("webplugin/clicktoflash/whitelist")));
    EXPECT_TRUE(StoredWhitelist().isEmpty());

    // The settings dialog's way in: over the stored list.
    setClickToFlash(true, old);
    WidgetTestSupport::ModalAnswer answer([](QWidget* window) {
        auto* dialog = qobject_cast<ClickToFlashSettings*>(window);
        ASSERT_NE(dialog, nullptr);
        // Row 1 is b.org. The Delete key acts on the view's current row, so that must be set
        // first; a.org is what remains.
        dialog->whitelist->setCurrentIndex(dialog->whitelist->model()->index(1, 0));
        QTest::keyClick(dialog->whitelist, Qt::Key_Delete);
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_TRUE(ClickToFlashSettings::editStoredWhitelist());
    EXPECT_EQ(StoredWhitelist(), QStringList{QStringLiteral("a.org")});
}

TEST_F(WebPluginFactoryTest, FormsOfThePlaceholderAndTheWhitelistDialog)
{
    ClickToFlashPlugin plugin;
    ClickToFlash placeholder(&plugin, QUrl(QStringLiteral("http://example.com/movie.swf")));
    EXPECT_EQ(placeholder.objectName(), QStringLiteral("ClickToFlash"));
    EXPECT_EQ(placeholder.size(), QSize(172, 114));
    EXPECT_EQ(placeholder.loadFlashButton->text(), QStringLiteral("Load Flash"));
    EXPECT_EQ(placeholder.gridLayout_2->itemAtPosition(1, 1)->widget(), placeholder.loadFlashButton);
    // With this policy Qt emits customContextMenuRequested in place of opening a menu itself, and
    // RunContextMenu emits that same signal by hand.
    EXPECT_EQ(placeholder.contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(placeholder.toolTip(), QStringLiteral("http://example.com/movie.swf"));
    // An unknown name gives index -1 and an invalid property, which is not readable, so the first
    // check also proves that the property exists.
    const QMetaProperty swapping =
        placeholder.metaObject()->property(placeholder.metaObject()->indexOfProperty("swapping"));
    EXPECT_TRUE(swapping.isReadable());
    EXPECT_FALSE(swapping.isWritable());

    ClickToFlashSettings dialog({QStringLiteral("a.org")});
    EXPECT_EQ(dialog.objectName(), QStringLiteral("ClickToFlashSettings"));
    EXPECT_EQ(dialog.size(), QSize(400, 300));
    EXPECT_EQ(dialog.label->text(), QStringLiteral("Whitelist sites"));
    EXPECT_EQ(dialog.label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(dialog.buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_TRUE(dialog.isModal());
    // The view owns its model, so the two are deleted together.
    EXPECT_EQ(dialog.whitelist->model()->parent(), dialog.whitelist);
}

// Opens the placeholder's context menu and, from the loop, reads its
// entries ("text|enabled", separators as "-") and triggers the one of that
// text.
QStringList RunContextMenu(ClickToFlash& placeholder, const QString& trigger)
{
    QStringList entries;
    // The entries are returned right after the emit, so the menu has to be handled while that call
    // is still running. A timer can do this from the menu's own event loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // The menu is not up yet; the next tick looks again.
        if (menu == nullptr)
            return;
        // Stopped before anything else, so that a further tick cannot add the entries a second
        // time.
        poll.stop();
        for (QAction* action : menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("-")
                                              : action->text() + QLatin1Char('|') + QString::number(action->isEnabled()));
        for (QAction* action : menu->actions()) {
            if (action->text() == trigger) {
                // Return triggers the highlighted entry, so the wanted one is made active first.
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        // No entry has that text. The menu must still be closed, or the emit below would not
        // return.
        menu->close();
    });
    poll.start(10);
    emit placeholder.customContextMenuRequested(QPoint(5, 5));
    return entries;
}

TEST_F(WebPluginFactoryTest, ContextMenuAddsAndRemovesTheObjectsHost)
{
    setClickToFlash(true, {QStringLiteral("other.org")});
    ClickToFlashPlugin plugin;
    // No factory is involved here, so the test loads the settings itself.
    plugin.loadSettings();
    ClickToFlash placeholder(&plugin, QUrl(QStringLiteral("http://media.example.com/a.swf")));
    placeholder.show();
    EXPECT_EQ(RunContextMenu(placeholder, QStringLiteral("Add media.example.com to Whitelist")),
              (QStringList{QStringLiteral("Load|1"), QStringLiteral("Load All|1"), QStringLiteral("-"),
                           QStringLiteral("Add media.example.com to Whitelist|1"),
                           QStringLiteral("Remove from Whitelist|0"), QStringLiteral("-"),
                           QStringLiteral("Settings|1")}));
    // The new host is appended behind the one already stored.
    EXPECT_EQ(StoredWhitelist(), (QStringList{QStringLiteral("other.org"), QStringLiteral("media.example.com")}));
    const QStringList listed = RunContextMenu(placeholder, QStringLiteral("Remove from Whitelist"));
    // Five actions and two separators. Asserted, because the lines below index into the list.
    ASSERT_EQ(listed.size(), 7);
    // The entries are read before the trigger, so they show the state after the addition: Add and
    // Remove have swapped. The stored list below already reflects the removal.
    EXPECT_EQ(listed[3], QStringLiteral("Add media.example.com to Whitelist|0"));
    EXPECT_EQ(listed[4], QStringLiteral("Remove from Whitelist|1"));
    EXPECT_EQ(StoredWhitelist(), QStringList{QStringLiteral("other.org")});
}

TEST_F(WebPluginFactoryTest, PlaceholderOutsideAWebViewIgnoresLoad)
{
    ClickToFlashPlugin plugin;
    QWidget host;
    // The plain host widget owns the placeholder. It is declared after the plug-in and so
    // destroyed first, taking the placeholder along while the plug-in still exists.
    auto* placeholder = new ClickToFlash(&plugin, QUrl(QStringLiteral("http://example.com/a.swf")), &host);
    // isVisible() is true just when the parents are shown too, so the check after the click
    // depends on this.
    host.show();
    placeholder->loadFlashButton->click();
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(placeholder->swapping());
}

} // namespace
} // namespace WebPluginFactory_test
