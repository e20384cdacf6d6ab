/*
 * Drives the options dialog over a real PluginManager in which two plug-ins with pages stand
 * around one without. PagesRig registers the plug-ins before it builds the dialog; the tests then
 * select tree rows or click buttons and read from PagePlugin how many pages were asked for and
 * what text came back. The general page's tests build that widget alone from a GeneralOptions
 * record and check its fields, limits and focus order. The plug-in classes use Q_OBJECT in a
 * source file, so the moc output has to be included at the end.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>


#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTreeWidget>

#include "GeneralOptionsWidget.h"
#include "IConfigWidget.h"
#include "IPlugin.h"
#include "OptionsDialog.h"
#include "PluginManager.h"
#include "RecordingChatUser.h"
#include "WidgetTestSupport.h"

namespace OptionsDialog_test {

namespace {

// A plug-in with an options page (a line edit); it counts the pages it made
// and records the text of each page it was handed back.
class PagePlugin final : public QObject, public IPlugin, public IConfigWidget
{
    Q_OBJECT
    Q_INTERFACES(IPlugin IConfigWidget)

public:
    // QUuid parses the text and turns a malformed one into a null id without an error, so pass the
    // full braced form.
    PagePlugin(const QString& name, const QString& uuid) : m_name(name), m_uuid(uuid) {}

    QUuid uuid() override { return m_uuid; }
    bool initialize(QObject*, QDomElement*) override { return true; }
    void pluginInfo(PluginInfo* info) override
    {
        // The dialog uses this name as the row's title, and the tests look rows up by it.
        info->name = m_name;
        info->icon = QIcon(QStringLiteral(":/images/options.png"));
    }
    void saveConfig(QDomDocument*, QDomElement*) override {}

    QWidget* createConfigWidget(QWidget* parent) override
    {
        // Counted before the refusal below, so a request that yields no page is counted too and a
        // repeated one would show as 2.
        ++created;
        if (buildsNothing)
            return nullptr;
        // The parent owns the page; the plug-in keeps no pointer to it and must not delete it.
        auto* page = new QLineEdit(m_name, parent);
        page->setObjectName(m_name);
        return page;
    }
    // Expects a page made by createConfigWidget, as the cast is not checked. Texts are appended,
    // so a page applied twice would leave two entries and fail the comparison of lists.
    void applyConfigWidget(QWidget* page) override { applied << qobject_cast<QLineEdit*>(page)->text(); }

    int created = 0;
    // Read at each request, so it can still be set after the dialog is built, as long as this
    // plug-in's page has not been asked for yet.
    bool buildsNothing = false;
    QStringList applied;

private:
    QString m_name;
    QUuid m_uuid;
};

// A plug-in without a page.
class PlainPlugin final : public QObject, public IPlugin
{
    Q_OBJECT
    Q_INTERFACES(IPlugin)

public:
    // Must differ from the ids of the two page plug-ins, as all three go into one manager.
    QUuid uuid() override { return QUuid(QStringLiteral("{0b0b0b0b-0000-4000-8000-00000000000b}")); }
    bool initialize(QObject*, QDomElement*) override { return true; }
    void pluginInfo(PluginInfo* info) override { info->name = QStringLiteral("Plain"); }
    void saveConfig(QDomDocument*, QDomElement*) override {}
};

// A user without a page of its own, and a manager of two plug-ins with a
// page around one without.
struct PagePlugins
{
    // The order of these calls is the order of the rows. The plug-in without a page goes in the
    // middle to show that it leaves no row between the other two.
    PagePlugins()
    {
        manager.addPlugin(&alpha, nullptr);
        manager.addPlugin(&plain, nullptr);
        manager.addPlugin(&gamma, nullptr);
    }

    RecordingChatUser user;
    PagePlugin alpha{QStringLiteral("Alpha"), QStringLiteral("{0a0a0a0a-0000-4000-8000-00000000000a}")};
    PlainPlugin plain;
    PagePlugin gamma{QStringLiteral("Gamma"), QStringLiteral("{0c0c0c0c-0000-4000-8000-00000000000c}")};
    // Declared after the plug-ins so that it is destroyed before them: it was given their
    // addresses and does not outlive what they point to.
    PluginManager manager;
};

// The dialog over them, built once the plug-ins are registered.
struct PagesRig : PagePlugins
{
    // Finds a row by its exact title, or gives nullptr when no row has it. Looking up by title
    // keeps the tests independent of row numbers.
    QTreeWidgetItem* item(const char* title) const
    {
        for (int i = 0; i < dialog.treeWidget()->topLevelItemCount(); ++i)
            if (dialog.treeWidget()->topLevelItem(i)->text(0) == QLatin1String(title))
                return dialog.treeWidget()->topLevelItem(i);
        return nullptr;
    }
    QStringList titles() const
    {
        QStringList all;
        for (int i = 0; i < dialog.treeWidget()->topLevelItemCount(); ++i)
            all << dialog.treeWidget()->topLevelItem(i)->text(0);
        return all;
    }

    // The base struct is complete before this member is built, so the dialog finds the plug-ins
    // already registered. On destruction the dialog goes first, while the manager and the plug-ins
    // still exist.
    OptionsDialog dialog{nullptr, &manager};
};

} // namespace

// The plug-ins with a page in the manager's order, then the manager's own
// page; the first page is built at once, the others when first selected,
// and each only once however often it is selected.
TEST(OptionsDialogPages, EachPageIsBuiltWhenFirstSelectedAndOnlyOnce)
{
    PagesRig rig;
    EXPECT_EQ(rig.titles(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Gamma"), QStringLiteral("Plug-ins")}));
    // Already 1 with nothing selected by the test: the constructor built the first row's page.
    EXPECT_EQ(rig.alpha.created, 1);
    EXPECT_EQ(rig.gamma.created, 0);
    // Asking for the page of a row not yet visited gives null and does not build it.
    EXPECT_EQ(rig.dialog.pageWidget(rig.item("Plug-ins")), nullptr);
    auto* box = rig.dialog.findChild<QGroupBox*>(QStringLiteral("groupBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), QStringLiteral("Alpha"));
    EXPECT_FALSE(rig.item("Alpha")->icon(0).isNull());

    // Returns to both Alpha and Gamma after leaving them, so a dialog that rebuilt pages would
    // raise the counts checked after the loop above 1.
    for (const char* title : {"Gamma", "Alpha", "Gamma", "Plug-ins", "Alpha"}) {
        SCOPED_TRACE(title);
        rig.dialog.treeWidget()->setCurrentItem(rig.item(title));
        EXPECT_EQ(box->title(), QLatin1String(title));
        QWidget* page = rig.dialog.pageWidget(rig.item(title));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->parentWidget(), box);
        // The dialog is never shown here, so isVisible() would be false for every page;
        // isVisibleTo() tells whether the page would appear once the box does.
        EXPECT_TRUE(page->isVisibleTo(box));
    }
    EXPECT_EQ(rig.alpha.created, 1);
    EXPECT_EQ(rig.gamma.created, 1);
    // A null item (the tree cleared) changes nothing.
    rig.dialog.selectionChanged(nullptr);
    // Alpha was the last title of the loop, so its box title must still stand.
    EXPECT_EQ(box->title(), QStringLiteral("Alpha"));
}

// A provider that builds no page is asked once; its title does not stand
// over the page shown before.
TEST(OptionsDialogPages, AProviderWithoutAPageIsAskedOnce)
{
    PagesRig rig;
    // Early enough for Gamma, whose page is not built yet; for Alpha it would be too late, since
    // the rig's dialog has already made that page.
    rig.gamma.buildsNothing = true;
    QWidget* alpha = rig.dialog.pageWidget(rig.item("Alpha"));
    ASSERT_NE(alpha, nullptr);
    // The second visit to Gamma is the one that counts: a dialog that took the missing page for
    // one not yet asked for would call the plug-in again and make created 2.
    for (const char* title : {"Gamma", "Alpha", "Gamma"}) {
        SCOPED_TRACE(title);
        rig.dialog.treeWidget()->setCurrentItem(rig.item(title));
        EXPECT_EQ(alpha->isVisibleTo(rig.dialog.findChild<QGroupBox*>(QStringLiteral("groupBox"))),
                  std::string(title) == "Alpha");
    }
    EXPECT_EQ(rig.gamma.created, 1);
    EXPECT_EQ(rig.dialog.pageWidget(rig.item("Gamma")), nullptr);
}

// OK hands every built page to its provider, edits of a page that was left
// included; pages never shown are not applied; Cancel applies nothing.
TEST(OptionsDialogPages, OkAppliesTheBuiltPagesAndCancelNone)
{
    // The two lists are what each plug-in's applied must hold after the click; an empty list means
    // that nothing was handed back.
    struct Row
    {
        const char* label;
        bool selectGamma;
        bool ok;
        QStringList alpha;
        QStringList gamma;
    };
    // In the first row Gamma stays empty despite OK, because its page was never built. In the last
    // row both pages are edited and both lists stay empty.
    const Row rows[] = {
        {"only the first shown, OK", false, true, {QStringLiteral("Alpha edited")}, {}},
        {"both shown, OK", true, true, {QStringLiteral("Alpha edited")}, {QStringLiteral("Gamma edited")}},
        {"both shown, Cancel", true, false, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A new rig for each row, so that applied starts empty and the dialog's result is that of
        // this row's click alone.
        PagesRig rig;
        qobject_cast<QLineEdit*>(rig.dialog.pageWidget(rig.item("Alpha")))->setText(QStringLiteral("Alpha edited"));
        if (row.selectGamma) {
            // Select before asking for the page: until then pageWidget() gives null for Gamma and
            // the next line would call setText on it.
            rig.dialog.treeWidget()->setCurrentItem(rig.item("Gamma"));
            qobject_cast<QLineEdit*>(rig.dialog.pageWidget(rig.item("Gamma")))->setText(QStringLiteral("Gamma edited"));
            // Back to the first page before OK.
            rig.dialog.treeWidget()->setCurrentItem(rig.item("Alpha"));
        }
        QPushButton* button =
            rig.dialog.findChild<QPushButton*>(row.ok ? QStringLiteral("okButton") : QStringLiteral("cancelButton"));
        ASSERT_NE(button, nullptr);
        // click() runs the connected slots before it returns, so the result and the applied texts
        // can be read at once, without an event loop.
        button->click();
        EXPECT_EQ(rig.dialog.result(), row.ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(rig.alpha.applied, row.alpha);
        EXPECT_EQ(rig.gamma.applied, row.gamma);
    }
}

// The object names are checked because tests find the buttons, the box and the tree by them. The
// stretch factors 1 and 3 share the width between the tree and the page box.
TEST(OptionsDialogPages, TheFormKeepsItsNamesAndSizes)
{
    PagesRig rig;
    EXPECT_EQ(rig.dialog.objectName(), QStringLiteral("OptionsDialog"));
    EXPECT_EQ(rig.dialog.size(), QSize(621, 487));
    EXPECT_EQ(rig.dialog.windowTitle(), QStringLiteral("Options"));
    EXPECT_FALSE(rig.dialog.windowIcon().isNull());
    QTreeWidget* tree = rig.dialog.findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
    ASSERT_EQ(tree, rig.dialog.treeWidget());
    EXPECT_TRUE(tree->header()->isHidden());
    EXPECT_FALSE(tree->rootIsDecorated());
    EXPECT_EQ(tree->indentation(), 10);
    EXPECT_EQ(tree->sizePolicy().horizontalStretch(), 1);
    EXPECT_EQ(rig.dialog.findChild<QGroupBox*>(QStringLiteral("groupBox"))->sizePolicy().horizontalStretch(), 3);
    auto* ok = rig.dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(rig.dialog.findChild<QPushButton*>(QStringLiteral("cancelButton"))->text(), QStringLiteral("Cancel"));
}

// The page shows a record's five fields and writes them back; autostart is
// not the page's. The priority stays within 0..127 however it is entered.
TEST(OptionsDialogGeneralPage, ShowsAndSavesTheFiveFields)
{
    GeneralOptions options;
    options.displayName = QStringLiteral("爱丽丝");
    options.statusMessage = QStringLiteral("在线");
    options.priority = 127;
    options.eventsSound = false;
    options.blinkTrayIcon = true;
    // Set to the opposite of the record saved into below, so that a page writing autostart would
    // be noticed.
    options.autostart = false;
    GeneralOptionsWidget page(options, nullptr);
    EXPECT_EQ(page.objectName(), QStringLiteral("GeneralOptionsWidget"));
    EXPECT_EQ(page.size(), QSize(404, 340));
    EXPECT_EQ(page.findChild<QLineEdit*>(QStringLiteral("displayNameEdit"))->text(), options.displayName);
    EXPECT_EQ(page.findChild<QLineEdit*>(QStringLiteral("statusMessageEdit"))->text(), options.statusMessage);
    EXPECT_EQ(page.findChild<QSpinBox*>(QStringLiteral("prioritySpinBox"))->value(), 127);
    EXPECT_FALSE(page.findChild<QCheckBox*>(QStringLiteral("eventsSoundCheck"))->isChecked());
    EXPECT_TRUE(page.findChild<QCheckBox*>(QStringLiteral("blinkTrayIconCheck"))->isChecked());
    // Focus given to the page as a whole goes on to the name field.
    EXPECT_EQ(page.focusProxy(), page.displayNameEdit());

    WidgetTestSupport::TypeInto(page.displayNameEdit(), QStringLiteral("Alice"));
    WidgetTestSupport::TypeInto(page.statusMessageEdit(), QStringLiteral("开会中"));
    page.eventsSoundCheck()->setChecked(true);
    page.blinkTrayIconCheck()->setChecked(false);
    struct PriorityRow
    {
        int set;
        int kept;
    };
    // The spin box clamps instead of refusing: 128 is kept as 127 and -1 as 0, while both ends of
    // the range pass unchanged.
    for (const PriorityRow& row : {PriorityRow{0, 0}, PriorityRow{127, 127}, PriorityRow{128, 127}, PriorityRow{-1, 0}}) {
        page.prioritySpinBox()->setValue(row.set);
        EXPECT_EQ(page.prioritySpinBox()->value(), row.kept) << row.set;
    }
    // The loop left the box at 0, so finding 5 in the record shows that save() takes the value now
    // in the box.
    page.prioritySpinBox()->setValue(5);
    GeneralOptions saved;
    // The page was built from a record with autostart false; if save() copied that field, this
    // true would be lost.
    saved.autostart = true;
    page.save(saved);
    EXPECT_EQ(saved.displayName, QStringLiteral("Alice"));
    EXPECT_EQ(saved.statusMessage, QStringLiteral("开会中"));
    EXPECT_EQ(saved.priority, 5);
    EXPECT_TRUE(saved.eventsSound);
    EXPECT_FALSE(saved.blinkTrayIcon);
    EXPECT_TRUE(saved.autostart);
}

TEST(OptionsDialogGeneralPage, TabOrderAndBuddies)
{
    GeneralOptionsWidget page(GeneralOptions(), nullptr);
    // The order expected of the Tab key; the priority box comes last, after both check boxes.
    std::vector<QWidget*> chain{page.displayNameEdit(), page.statusMessageEdit(), page.eventsSoundCheck(),
                                page.blinkTrayIconCheck(), page.prioritySpinBox()};
    // Five widgets make four pairs. From each one the walk passes over widgets that take no focus
    // and stops at the first that does, so a focusable widget in between fails the check.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        QWidget* next = chain[i]->nextInFocusChain();
        // A spin box's editor sits in the chain behind it.
        while (next != chain[i + 1] && next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        EXPECT_EQ(next, chain[i + 1]) << chain[i]->objectName().toStdString();
    }
    QStringList buddies;
    for (const QLabel* label : page.findChildren<QLabel*>())
        if (label->buddy() != nullptr)
            buddies << label->buddy()->objectName();
    // Sorted because findChildren() follows the order in which the labels were created, which does
    // not matter here. The check boxes carry their own text and so are not among the buddies.
    buddies.sort();
    EXPECT_EQ(buddies, (QStringList{QStringLiteral("displayNameEdit"), QStringLiteral("prioritySpinBox"),
                                    QStringLiteral("statusMessageEdit")}));
}

} // namespace OptionsDialog_test

#include "OptionsDialog_test.moc"
