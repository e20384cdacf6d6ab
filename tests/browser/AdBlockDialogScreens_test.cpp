// The "AdBlock Configuration" dialog on a real X server over the shared
// manager, with local-file lists: the screenshot (build/artifacts/
// adblock_dialog.png, adblock_dialog_off.png) with a Chinese list, the
// custom rules and a disabled list, and probes of its greyed rows and
// widgets; then the dialog's commands as a user gives them: the action menu,
// the rule editor, the Delete key, the switch.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include "AdBlockDialog.h"
#include "AdBlockDialogLists.h"
#include "AdBlockManager.h"
#include "AdBlockModel.h"
#include "AdBlockSubscription.h"
#include "BrowserTestSupport.h"
#include "EditTreeView.h"
#include "LineEdit.h"
#include "TreeSortFilterProxyModel.h"
#include "WidgetTestSupport.h"

namespace AdBlockDialogScreens_test {

using AdBlockDialogLists::Filters;
using AdBlockDialogLists::Titles;

namespace {

// The ink of a row's text on the light view: its darkest grey, and how many
// pixels are drawn at all. Smoothed glyph edges only lighten the text colour,
// so the darkest grey is the colour's own where a stroke covers a pixel.
struct AdBlockInk
{
    int darkest = 255;
    int pixels = 0;
};

AdBlockInk adBlockInkOf(const QImage& image, const QRect& rect)
{
    AdBlockInk ink;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const int grey = qGray(WidgetTestSupport::PixelAt(image, x, y).rgb());
            ink.darkest = std::min(ink.darkest, grey);
            ink.pixels += grey < 230;
        }
    return ink;
}

// The dialog's view row of a source index, in the grabbed dialog's pixels.
QRect adBlockRowRect(const AdBlockDialog& dialog, const QModelIndex& source)
{
    const QModelIndex shown = dialog.proxyModel()->mapFromSource(source);
    const QRect cell = dialog.treeView->visualRect(shown);
    return QRect(dialog.treeView->viewport()->mapTo(&dialog, cell.topLeft()), cell.size());
}

// The part of the row right of its check box: the text.
QRect adBlockTextRect(const AdBlockDialog& dialog, const QModelIndex& source)
{
    const QRect row = adBlockRowRect(dialog, source);
    const int box = dialog.style()->pixelMetric(QStyle::PM_IndicatorWidth)
                    + 4 * (dialog.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    return row.adjusted(box, 0, 0, 0);
}

QAction* adBlockMenuEntry(AdBlockDialog& dialog, const QString& text)
{
    emit dialog.actionMenu()->aboutToShow();
    for (QAction* action : dialog.actionMenu()->actions())
        if (action->text() == text)
            return action;
    ADD_FAILURE() << "no entry " << text.toStdString();
    return nullptr;
}

class AdBlockDialogScreensTest : public ::testing::Test
{
protected:
    void SetUp() override { AdBlockManager::instance()->setEnabled(true); }
    void TearDown() override { AdBlockManager::instance()->setEnabled(false); }

    AdBlockDialogLists::Lists lists;
};

} // namespace

// The dialog at its size with the Chinese list, a disabled list and the
// custom rules open: the Chinese drawn in the CJK font; the disabled list's
// rules in the disabled text colour, each with the check state it had.
// Unchecking "Enable AdBlock" switches blocking off and greys the tree, the
// search field and the action button.
TEST_F(AdBlockDialogScreensTest, ShowsTheListsAndGreysWhatIsOff)
{
    lists.add(QString::fromUtf8("中文规则"), {QString::fromUtf8("广告横幅"), QStringLiteral("||ads.example.com^"),
                                            QString::fromUtf8("##.广告")});
    lists.add(QStringLiteral("Paused List"), {QString::fromUtf8("跟踪像素"), QString::fromUtf8("!跟踪像素")}, false);
    AdBlockSubscription* custom = AdBlockManager::instance()->customRules();
    custom->addRule(AdBlockRule(QStringLiteral("@@||example.com^")));
    custom->addRule(AdBlockRule(QString::fromUtf8("自定义广告")));

    AdBlockDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("AdBlock Configuration"));
    EXPECT_FALSE(dialog.actionToolButton->icon().pixmap(16).isNull());
    EXPECT_EQ(dialog.actionToolButton->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(dialog.actionToolButton->menu(), dialog.actionMenu());
    dialog.treeView->expandAll();
    dialog.treeView->setCurrentIndex(QModelIndex());
    const QImage shot = WidgetTestSupport::ShootWindow(dialog, "adblock_dialog");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(dialog.size(), QSize(483, 487));
    EXPECT_TRUE(QFontMetrics(dialog.treeView->font()).inFont(QChar(0x4e2d))); // 中
    // The action button shows its green "run" sign.
    const QRect button(dialog.actionToolButton->mapTo(&dialog, QPoint()), dialog.actionToolButton->size());
    int green = 0;
    for (int y = button.top(); y <= button.bottom(); ++y)
        for (int x = button.left(); x <= button.right(); ++x) {
            const QColor pixel = WidgetTestSupport::PixelAt(shot, x, y);
            green += pixel.green() > pixel.red() + 60 && pixel.green() > pixel.blue() + 60;
        }
    EXPECT_GT(green, 20);

    AdBlockModel* model = dialog.model();
    ASSERT_EQ(Titles(), (QStringList{QString::fromUtf8("中文规则"), QStringLiteral("Paused List"),
                                     QStringLiteral("Custom Rules")}));
    const QModelIndex chinese = model->index(0, 0);
    const QModelIndex enabledRule = model->index(0, 0, chinese);
    const QModelIndex pausedOn = model->index(0, 0, model->index(1, 0));
    const QModelIndex pausedOff = model->index(1, 0, model->index(1, 0));
    const QPalette palette = dialog.treeView->palette();
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const QColor greyed = palette.color(QPalette::Disabled, QPalette::Text);
    ASSERT_NE(text, greyed);
    struct Probe
    {
        const char* name;
        QModelIndex row;
        bool greyedRow;
        Qt::CheckState check;
    };
    const Probe probes[] = {
        {"the Chinese list", chinese, false, Qt::Checked},
        {"its rule", enabledRule, false, Qt::Checked},
        {"the disabled list's rule", pausedOn, true, Qt::Checked},
        {"its switched-off rule", pausedOff, true, Qt::Unchecked},
    };
    const int greyedInk = qGray(greyed.rgb());
    ASSERT_GT(greyedInk, qGray(text.rgb()) + 40);
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.name);
        EXPECT_EQ(probe.row.data(Qt::CheckStateRole).toInt(), probe.check);
        const AdBlockInk ink = adBlockInkOf(shot, adBlockTextRect(dialog, probe.row));
        EXPECT_GT(ink.pixels, 20) << "the text is drawn";
        if (probe.greyedRow)
            EXPECT_GE(ink.darkest, greyedInk - 4);
        else
            EXPECT_LT(ink.darkest, greyedInk - 40);
    }
    // The check boxes of the two greyed rules are drawn differently: each
    // keeps its state.
    const int box = dialog.style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6;
    const QRect onRow = adBlockRowRect(dialog, pausedOn);
    const QRect offRow = adBlockRowRect(dialog, pausedOff);
    EXPECT_NE(shot.copy(QRect(onRow.topLeft(), QSize(box, onRow.height()))),
              shot.copy(QRect(offRow.topLeft(), QSize(box, offRow.height()))));

    // Off: blocking stops at once and everything below the switch greys.
    const QRect check = dialog.adblockCheckBox->rect();
    QTest::mouseClick(dialog.adblockCheckBox, Qt::LeftButton, {}, QPoint(10, check.height() / 2));
    EXPECT_FALSE(AdBlockManager::instance()->isEnabled());
    EXPECT_FALSE(dialog.treeView->isEnabled());
    EXPECT_FALSE(dialog.search->isEnabled());
    EXPECT_FALSE(dialog.actionToolButton->isEnabled());
    EXPECT_TRUE(dialog.buttonBox->isEnabled());
    dialog.treeView->expandAll();
    const QImage off = WidgetTestSupport::ShootWindow(dialog, "adblock_dialog_off");
    const AdBlockInk offInk =
        adBlockInkOf(off, adBlockTextRect(dialog, dialog.model()->index(0, 0, dialog.model()->index(0, 0))));
    EXPECT_GT(offInk.pixels, 20);
    EXPECT_GE(offInk.darkest, greyedInk - 4);
    QTest::mouseClick(dialog.adblockCheckBox, Qt::LeftButton, {}, QPoint(10, check.height() / 2));
    EXPECT_TRUE(AdBlockManager::instance()->isEnabled());
    EXPECT_TRUE(dialog.treeView->isEnabled());
}

// The switch shows the manager's state; opening the dialog switches nothing.
TEST_F(AdBlockDialogScreensTest, OpensWithTheSwitchAsItIs)
{
    AdBlockManager* manager = AdBlockManager::instance();
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        manager->setEnabled(on);
        QSignalSpy changes(manager, &AdBlockManager::rulesChanged);
        AdBlockDialog dialog;
        EXPECT_EQ(manager->isEnabled(), on);
        EXPECT_EQ(dialog.adblockCheckBox->isChecked(), on);
        EXPECT_EQ(dialog.adblockWidget->isEnabled(), on);
        dialog.adblockCheckBox->setChecked(!on);
        EXPECT_EQ(manager->isEnabled(), !on);
        manager->setEnabled(on);
        EXPECT_FALSE(changes.isEmpty());
    }
}

// With no lists the dialog makes the custom rules and opens them; "Add
// Custom Rule" (from the menu, or "Block Image" with an address) appends a
// rule there and opens its editor: typed "ads" becomes an enabled blocking
// rule, the address one as given.
TEST_F(AdBlockDialogScreensTest, AddsCustomRulesInTheEditor)
{
    AdBlockDialog dialog;
    ASSERT_EQ(Titles(), QStringList{QStringLiteral("Custom Rules")});
    const QModelIndex customRow = dialog.proxyModel()->index(0, 0);
    EXPECT_TRUE(dialog.treeView->isExpanded(customRow));
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    AdBlockSubscription* custom = AdBlockManager::instance()->customRules();

    const QString image = QStringLiteral("http://127.0.0.1/ads/b.png");
    struct Add
    {
        const char* name;
        std::function<void()> add;
        QString shown; // the editor's text when it opens
        QString typed;
        QString rule;
    };
    const Add adds[] = {
        {"menu entry", [&] { adBlockMenuEntry(dialog, QStringLiteral("Add Custom Rule"))->trigger(); }, QString(),
         QStringLiteral("ads"), QStringLiteral("ads")},
        {"block image", [&] { dialog.addCustomRule(image); }, image, QString(), image},
    };
    for (const Add& add : adds) {
        SCOPED_TRACE(add.name);
        const int before = custom->allRules().size();
        add.add();
        ASSERT_EQ(custom->allRules().size(), before + 1);
        const AdBlockRule added = custom->allRules().last();
        EXPECT_EQ(added.filter(), add.shown);
        EXPECT_EQ(added.isEnabled(), !add.shown.isEmpty());
        // The row's editor is open and has the keyboard.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->parentWidget(), dialog.treeView->viewport());
        EXPECT_EQ(editor->text(), add.shown);
        EXPECT_TRUE(dialog.treeView->isExpanded(dialog.proxyModel()->index(0, 0)));
        QTest::keyClicks(editor, add.typed);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits from the event loop; the dialog stays open.
        ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return custom->allRules().last().filter() == add.rule; }));
        EXPECT_TRUE(dialog.isVisible());
        const AdBlockRule rule = custom->allRules().last();
        EXPECT_EQ(rule.filter(), add.rule);
        EXPECT_TRUE(rule.isEnabled());
        EXPECT_FALSE(rule.isException());
        EXPECT_FALSE(rule.isCSSRule());
        EXPECT_NE(custom->block(QStringLiteral("http://127.0.0.1/ads/b.png")), nullptr);
    }
    EXPECT_EQ(Filters(custom), (QStringList{QStringLiteral("ads"), image}));
}

// "Update Subscription" and "Remove Subscription" need a current row and act
// on a rule row's list; the project's two pages open on the desktop.
TEST_F(AdBlockDialogScreensTest, TheActionMenuActsOnTheCurrentList)
{
    AdBlockSubscription* first = lists.add(QStringLiteral("First"), {QStringLiteral("ads")});
    lists.add(QStringLiteral("Second"), {QStringLiteral("banner"), QStringLiteral("tracker")});
    AdBlockDialog dialog;
    dialog.treeView->expandAll();
    dialog.treeView->setCurrentIndex(QModelIndex());
    emit dialog.actionMenu()->aboutToShow();
    EXPECT_EQ(BrowserTestSupport::MenuShape(dialog.actionMenu()),
              QStringLiteral("Add Custom Rule Learn more about writing rules... | Update Subscription "
                             "Browse Subscriptions... | Remove Subscription"));
    const QString update = QStringLiteral("Update Subscription");
    const QString remove = QStringLiteral("Remove Subscription");
    EXPECT_FALSE(adBlockMenuEntry(dialog, update)->isEnabled());
    EXPECT_FALSE(adBlockMenuEntry(dialog, remove)->isEnabled());
    EXPECT_TRUE(adBlockMenuEntry(dialog, QStringLiteral("Add Custom Rule"))->isEnabled());
    // Without a current row the commands do nothing.
    dialog.updateSubscription();
    dialog.removeSubscription();
    EXPECT_EQ(Titles().size(), 3);

    const auto currentRule = [&](int list, int row) {
        const QModelIndex parent = dialog.proxyModel()->index(list, 0);
        dialog.treeView->setCurrentIndex(dialog.proxyModel()->index(row, 0, parent));
    };
    // The list file changed on disk; Update reads it again.
    lists.rewrite(0, {QStringLiteral("ads"), QStringLiteral("popup")});
    currentRule(0, 0);
    QAction* updating = adBlockMenuEntry(dialog, update);
    ASSERT_TRUE(updating->isEnabled());
    updating->trigger();
    EXPECT_EQ(Filters(first), (QStringList{QStringLiteral("ads"), QStringLiteral("popup")}));
    EXPECT_TRUE(first->lastUpdate().isValid());

    currentRule(1, 1);
    QAction* removing = adBlockMenuEntry(dialog, remove);
    ASSERT_TRUE(removing->isEnabled());
    removing->trigger();
    EXPECT_EQ(Titles(), (QStringList{QStringLiteral("First"), QStringLiteral("Custom Rules")}));

    WidgetTestSupport::DesktopUrlRecorder desktop({QStringLiteral("http"), QStringLiteral("https")});
    adBlockMenuEntry(dialog, QStringLiteral("Learn more about writing rules..."))->trigger();
    adBlockMenuEntry(dialog, QStringLiteral("Browse Subscriptions..."))->trigger();
    ASSERT_EQ(desktop.urls.size(), 2);
    EXPECT_EQ(desktop.urls.at(0), AdBlockManager::filtersPage());
    EXPECT_TRUE(desktop.urls.at(0).path().endsWith(QStringLiteral("/en/filters")));
    EXPECT_EQ(desktop.urls.at(1), AdBlockManager::subscriptionsPage());
    EXPECT_TRUE(desktop.urls.at(1).path().endsWith(QStringLiteral("/en/subscriptions")));
}

// Delete on selected rule rows removes those rules one row at a time, the
// tree standing meanwhile; the search field filters rules, never lists.
TEST_F(AdBlockDialogScreensTest, DeleteRemovesTheSelectedRulesAndSearchFiltersThem)
{
    AdBlockSubscription* list = lists.add(QStringLiteral("List"), {QStringLiteral("one"), QStringLiteral("two"),
                                                                   QStringLiteral("three"), QStringLiteral("four")});
    lists.add(QStringLiteral("Empty"), {});
    AdBlockDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QModelIndex listRow = dialog.proxyModel()->index(0, 0);
    dialog.treeView->expand(listRow);
    QItemSelectionModel* selection = dialog.treeView->selectionModel();
    selection->select(dialog.proxyModel()->index(1, 0, listRow), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(dialog.proxyModel()->index(3, 0, listRow), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QSignalSpy resets(dialog.model(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(dialog.model(), &QAbstractItemModel::rowsRemoved);
    dialog.treeView->setFocus();
    QTest::keyClick(dialog.treeView, Qt::Key_Delete);
    EXPECT_EQ(Filters(list), (QStringList{QStringLiteral("one"), QStringLiteral("three")}));
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_TRUE(dialog.treeView->isExpanded(listRow));

    WidgetTestSupport::TypeInto(dialog.search, QStringLiteral("THR"));
    ASSERT_EQ(dialog.proxyModel()->rowCount(), 3) << "every list stays";
    const QModelIndex filtered = dialog.proxyModel()->index(0, 0);
    ASSERT_EQ(dialog.proxyModel()->rowCount(filtered), 1);
    EXPECT_EQ(dialog.proxyModel()->index(0, 0, filtered).data().toString(), QStringLiteral("three"));
}

// The custom rules removed from the dialog keep their file, and the next
// dialog brings them back with their rules.
TEST_F(AdBlockDialogScreensTest, RemovedCustomRulesComeBackWithTheNextDialog)
{
    {
        AdBlockDialog dialog;
        dialog.addCustomRule(QStringLiteral("||ads.example.com^"));
        dialog.treeView->setCurrentIndex(dialog.proxyModel()->index(0, 0));
        adBlockMenuEntry(dialog, QStringLiteral("Remove Subscription"))->trigger();
        EXPECT_TRUE(Titles().isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QFile file(AdBlockDialogLists::CustomRulesFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("||ads.example.com^"));
    AdBlockDialog again;
    ASSERT_EQ(Titles(), QStringList{QStringLiteral("Custom Rules")});
    EXPECT_EQ(Filters(AdBlockManager::instance()->customRules()), QStringList{QStringLiteral("||ads.example.com^")});
    EXPECT_TRUE(again.treeView->isExpanded(again.proxyModel()->index(0, 0)));
}

} // namespace AdBlockDialogScreens_test
