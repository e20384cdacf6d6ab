// The bookmarks bar, the bookmark menus, the organiser and the add dialog
// over the shared manager's tree, on a real X server with Chinese titles.
// Screenshots: build/artifacts/bookmarks_bar.png, bookmarks_bar_folder.png,
// bookmarks_menu.png, bookmarks_organiser.png, add_bookmark_dialog.png.

#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "AddBookmarkDialog.h"
#include "AutoSaver.h"
#include "BookmarkNode.h"
#include "BookmarksDialog.h"
#include "BookmarksManager.h"
#include "BookmarksMenu.h"
#include "BookmarksModel.h"
#include "BookmarksToolBar.h"
#include "BrowserApplication.h"
#include "BrowserTestSupport.h"
#include "EditTreeView.h"
#include "LineEdit.h"
#include "TabWidget.h"
#include "TreeSortFilterProxyModel.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace BookmarksViews_test {

using Type = BookmarkNode::Type;

// One manager serves the whole process, so its tree, flags and pending save carry over from test
// to test unless clearTree resets them.
BookmarksManager* manager()
{
    return BrowserApplication::sharedBookmarksManager();
}

// A node added through the manager, so the views hear of it.
BookmarkNode* add(BookmarkNode* parent, Type type, const QString& title, const QString& url = QString(), int row = -1)
{
    // The node is made without a parent; addBookmark puts it into the tree at the given row, and
    // -1 appends.
    auto* node = new BookmarkNode(type);
    node->title = title;
    node->url = url;
    manager()->addBookmark(parent, node, row);
    return node;
}

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

QString dots()
{
    return QString(50, QChar(0x00B7));
}

// Both fixed folders emptied and folded, nothing left to save.
void clearTree()
{
    for (BookmarkNode* folder : {manager()->toolbar(), manager()->menu()}) {
        for (BookmarkNode* child : folder->children())
            manager()->removeBookmark(child);
        // The organiser writes the expanded flags back when it closes, so they are reset here
        // along with the nodes.
        folder->expanded = false;
    }
    // A save that is still pending would make a later isPending() check see this clean-up instead
    // of the test's own change.
    manager()->findChild<AutoSaver*>()->saveIfNeccessary();
}

// The bar folder: a bookmark, a folder with two bookmarks, a separator and
// a second bookmark; the menu folder: a folder, a bookmark, a separator.
struct Tree
{
    // Clears first, so a test does not depend on how the one before it ended. The order of the
    // calls fixes the rows that tests count on: in the bar folder the separator is row 2 and funds
    // is row 3.
    Tree()
    {
        clearTree();
        BookmarkNode* bar = manager()->toolbar();
        quotes = add(bar, BookmarkNode::Bookmark, u8("行情中心"), QStringLiteral("http://127.0.0.1:9/quotes.html"));
        news = add(bar, BookmarkNode::Folder, u8("财经新闻"));
        add(news, BookmarkNode::Bookmark, u8("要闻"), QStringLiteral("http://127.0.0.1:9/news.html"));
        add(news, BookmarkNode::Bookmark, u8("公告 & <披露>"), QStringLiteral("http://127.0.0.1:9/notice.html"));
        add(bar, BookmarkNode::Separator, QString());
        funds = add(bar, BookmarkNode::Bookmark, u8("基金净值"), QStringLiteral("http://127.0.0.1:9/funds.html"));
        BookmarkNode* menu = manager()->menu();
        research = add(menu, BookmarkNode::Folder, u8("研究报告"));
        add(research, BookmarkNode::Bookmark, u8("晨会纪要"), QStringLiteral("http://127.0.0.1:9/morning.html"));
        forum = add(menu, BookmarkNode::Bookmark, u8("股民论坛"), QStringLiteral("http://127.0.0.1:9/forum.html"));
        add(menu, BookmarkNode::Separator, QString());
        manager()->findChild<AutoSaver*>()->saveIfNeccessary();
        // QSignalSpy needs the enum known as a meta type before it can record such an argument.
        qRegisterMetaType<TabWidget::OpenUrlIn>();
    }
    // The node pointers below end with this object. Tests declare it before their views and
    // dialogs, so those are destroyed first and do not outlive the nodes they show.
    ~Tree() { clearTree(); }

    BookmarkNode* quotes;
    BookmarkNode* news;
    BookmarkNode* funds;
    BookmarkNode* research;
    BookmarkNode* forum;
};

struct MenuEntry
{
    QString text;  // empty: a separator
    bool enabled;
    bool operator==(const MenuEntry& other) const { return text == other.text && enabled == other.enabled; }
};

// Found by googletest through the namespace of MenuEntry; a failed comparison of menus then prints
// titles instead of raw bytes.
void PrintTo(const MenuEntry& entry, std::ostream* os)
{
    *os << '"' << entry.text.toStdString() << '"' << (entry.enabled ? "" : " (disabled)");
}

// Runs `open`, which shows a pop-up menu with exec; records the menu's
// entries and triggers the one with the text `choose`, or closes it.
std::vector<MenuEntry> runPopup(const std::function<void()>& open, const QString& choose = QString())
{
    std::vector<MenuEntry> entries;
    bool seen = false;
    QTimer poll;
    // exec runs its own event loop and blocks open() until the menu closes, so the menu is reached
    // from a timer that was started before. A tick looks for a visible pop-up; once one has been
    // handled, seen makes the later ticks do nothing.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || !menu->isVisible() || seen)
            return;
        seen = true;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            entries.push_back({action->isSeparator() ? QString() : action->text(), action->isEnabled()});
            if (!choose.isEmpty() && action->text() == choose)
                chosen = action;
        }
        // Return on the active entry goes the way of a user's choice, so exec returns with that
        // action. A text that matches no entry just closes the menu, and nothing is triggered.
        if (chosen != nullptr) {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    });
    poll.start(10);
    // Comes back after the timer has closed the menu. If no menu was seen, the check below reports
    // it.
    open();
    EXPECT_TRUE(seen) << "no menu showed";
    return entries;
}

QToolButton* buttonFor(BookmarksToolBar& bar, const QString& text)
{
    // Null when no button has the text, which lets a test wait for a button to appear.
    for (QAction* action : bar.actions()) {
        if (action->text() == text)
            return qobject_cast<QToolButton*>(bar.widgetForAction(action));
    }
    return nullptr;
}

QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

using OpenIn = std::pair<QString, int>;
// Reduces the recorded calls to address and place, in the order they came. The place is the number
// of the OpenUrlIn value: the tests expect 3 from "Open" and 2 from "Open in New Tab".
std::vector<OpenIn> openedIn(const QSignalSpy& spy)
{
    std::vector<OpenIn> opened;
    for (const QList<QVariant>& call : spy)
        opened.emplace_back(call.at(0).toUrl().toString(), call.at(1).toInt());
    return opened;
}

TEST(BookmarksViews, BarShowsTheBarFolderAsTextButtonsAndItsContextMenus)
{
    Tree tree;
    BookmarksToolBar bar(manager()->bookmarksModel());
    EXPECT_TRUE(bar.isHidden());
    // Wide enough that no button goes to the extension menu.
    bar.resize(700, bar.sizeHint().height());
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QStringList titles;
    for (QAction* action : bar.actions())
        titles << action->text();
    EXPECT_EQ(titles, QStringList({u8("行情中心"), u8("财经新闻"), dots(), u8("基金净值")}));
    for (QAction* action : bar.actions()) {
        auto* button = qobject_cast<QToolButton*>(bar.widgetForAction(action));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextOnly) << action->text().toStdString();
    }
    ASSERT_NE(buttonFor(bar, u8("财经新闻"))->defaultAction()->menu(), nullptr);

    // The two add entries end all three menus. A bookmark and a folder put their own entries and a
    // separator before them; on empty space they stand alone.
    const std::vector<MenuEntry> tail = {{u8("Add Bookmark..."), true}, {u8("Add Folder..."), true}};
    std::vector<MenuEntry> bookmark = {{u8("Open"), true}, {u8("Open in New &Tab"), true}, {QString(), true},
                                       {u8("Remove"), true}, {QString(), true}};
    bookmark.insert(bookmark.end(), tail.begin(), tail.end());
    std::vector<MenuEntry> folder = {{u8("Remove"), true}, {QString(), true}};
    folder.insert(folder.end(), tail.begin(), tail.end());
    // Three pixels from the right edge, past the last button at this width; the check in the loop
    // makes sure that no action lies there.
    const QPoint empty(bar.width() - 3, bar.height() / 2);
    const struct
    {
        const char* where;
        QString button;
        std::vector<MenuEntry> entries;
    } rows[] = {{"bookmark", u8("行情中心"), bookmark}, {"folder", u8("财经新闻"), folder}, {"empty space", QString(), tail}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        const QPoint at = row.button.isEmpty() ? empty : buttonFor(bar, row.button)->geometry().center();
        ASSERT_EQ(bar.actionAt(at) != nullptr, !row.button.isEmpty());
        // Emitting the signal runs the slot directly, and its exec is over when emit returns. No
        // mouse event is needed, and the position is in the bar's coordinates.
        EXPECT_EQ(runPopup([&] { emit bar.customContextMenuRequested(at); }), row.entries);
    }

    // The context menu's entries act on their own button's row.
    QSignalSpy opened(&bar, qOverload<const QUrl&, TabWidget::OpenUrlIn, const QString&>(&BookmarksToolBar::openUrl));
    const QPoint funds = buttonFor(bar, u8("基金净值"))->geometry().center();
    runPopup([&] { emit bar.customContextMenuRequested(funds); }, u8("Open"));
    runPopup([&] { emit bar.customContextMenuRequested(funds); }, u8("Open in New &Tab"));
    EXPECT_EQ(openedIn(opened), (std::vector<OpenIn>{{QStringLiteral("http://127.0.0.1:9/funds.html"), 3},
                                                     {QStringLiteral("http://127.0.0.1:9/funds.html"), 2}}));
    runPopup([&] { emit bar.customContextMenuRequested(funds); }, u8("Remove"));
    EXPECT_EQ(manager()->toolbar()->children().size(), 3);
    EXPECT_FALSE(manager()->toolbar()->children().contains(tree.funds));
    // The node has left the tree by now, but the bar may follow later from the event loop, so the
    // button count is polled.
    QTRY_COMPARE(bar.actions().size(), 3);

    // A bookmark filed in the bar folder shows at once.
    add(manager()->toolbar(), BookmarkNode::Bookmark, u8("新股申购"), QStringLiteral("http://127.0.0.1:9/ipo.html"));
    QTRY_VERIFY(buttonFor(bar, u8("新股申购")) != nullptr);

    // A released button opens its row, where the event decides.
    QSignalSpy fromUser(&bar, qOverload<const QUrl&, const QString&>(&BookmarksToolBar::openUrl));
    QTest::mouseClick(buttonFor(bar, u8("行情中心")), Qt::LeftButton);
    ASSERT_EQ(fromUser.count(), 1);
    EXPECT_EQ(fromUser.at(0).at(0).toUrl(), QUrl(QStringLiteral("http://127.0.0.1:9/quotes.html")));
    EXPECT_EQ(fromUser.at(0).at(1).toString(), u8("行情中心"));
}

// A folder's menu filled as it is about to show.
QList<QAction*> fill(ModelMenu& menu)
{
    // The menu fills itself on this signal. Emitting it builds the entries as for a real opening,
    // without a window.
    emit static_cast<QMenu&>(menu).aboutToShow();
    return menu.actions();
}

TEST(BookmarksViews, OpenInTabsGoesByRowAndNeedsABookmark)
{
    Tree tree;
    BookmarksModel* model = manager()->bookmarksModel();
    BookmarkNode* folder = add(manager()->menu(), BookmarkNode::Folder, u8("测试"));
    // A bookmark in row 0 opens with place 3, later rows with 2. It is the row that counts, not
    // being the first bookmark: with a folder in row 0, the bookmarks in rows 1 and 2 both get 2.
    // Separators and folders open nothing.
    const struct
    {
        const char* name;
        std::vector<Type> rows;
        std::vector<int> tabs;  // empty: no "Open in Tabs"
    } cases[] = {
        {"bookmark, separator, bookmark", {Type::Bookmark, Type::Separator, Type::Bookmark}, {3, 2}},
        {"folder first", {Type::Folder, Type::Bookmark, Type::Bookmark}, {2, 2}},
        {"separator first", {Type::Separator, Type::Bookmark}, {2}},
        {"folders and separators only", {Type::Folder, Type::Separator}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (BookmarkNode* child : folder->children())
            manager()->removeBookmark(child);
        std::vector<OpenIn> expected;
        int bookmarks = 0;
        for (Type type : c.rows) {
            // The child count before the insertion is the new node's row, so the address names its
            // row and the expected list shows the order too.
            const QString url = QStringLiteral("http://127.0.0.1:9/%1.html").arg(folder->children().size());
            BookmarkNode* node = add(folder, type, u8("页%1").arg(folder->children().size()),
                                     type == Type::Bookmark ? url : QString());
            if (type == Type::Folder)  // its bookmark is not opened
                add(node, Type::Bookmark, u8("内页"), QStringLiteral("http://127.0.0.1:9/inner.html"));
            if (type == Type::Bookmark)
                expected.emplace_back(url, c.tabs.at(bookmarks++));
        }
        BookmarksMenu menu;
        menu.setModel(model);
        menu.setRootIndex(model->index(folder));
        fill(menu);
        QSignalSpy opened(&menu, qOverload<const QUrl&, TabWidget::OpenUrlIn, const QString&>(&BookmarksMenu::openUrl));
        QAction* all = actionNamed(&menu, u8("Open in Tabs"));
        // Without a bookmark directly in the folder the entry is left out altogether; the inner
        // bookmark of a subfolder does not bring it back.
        ASSERT_EQ(all != nullptr, !c.tabs.empty());
        if (all == nullptr)
            continue;
        // "Open in Tabs" is last, with a separator of its own before it.
        EXPECT_TRUE(menu.actions().at(menu.actions().size() - 2)->isSeparator());
        all->trigger();
        EXPECT_EQ(openedIn(opened), expected);
    }
    manager()->removeBookmark(folder);
}

TEST(BookmarksViews, MenuBarMenuShowsTheFixedActionsTheBarFolderAndTheMenuFolder)
{
    Tree tree;
    QAction showAll(u8("Show All Bookmarks..."));
    QAction addBookmark(u8("Add Bookmark..."));
    BookmarksMenuBarMenu bare;
    BookmarksMenuBarMenu menu;
    menu.setInitialActions({&showAll, &addBookmark});
    QStringList shown;
    for (QAction* action : fill(menu))
        shown << (action->isSeparator() ? QStringLiteral("|") : action->text());
    // Read in groups: the two given actions, a separator, the bar folder as a submenu, a
    // separator, then the menu folder's rows. Of the two separators side by side, the first is the
    // folder's own node and the second belongs to "Open in Tabs".
    EXPECT_EQ(shown, QStringList({u8("Show All Bookmarks..."), u8("Add Bookmark..."), u8("|"),
                                  manager()->toolbar()->title, u8("|"), u8("研究报告"), u8("股民论坛"), u8("|"),
                                  u8("|"), u8("Open in Tabs")}));
    EXPECT_EQ(fill(bare).first()->text(), manager()->toolbar()->title);
    // Counting from 0, two actions and a separator come first, so entry 3 is the bar folder.
    ASSERT_NE(fill(menu).at(3)->menu(), nullptr);
    // A bookmark filed while the menu is closed shows at its next opening.
    add(manager()->menu(), Type::Bookmark, u8("新增"), QStringLiteral("http://127.0.0.1:9/new.html"));
    // The closed menu does not follow the model: the new entry is missing until aboutToShow fills
    // the menu again.
    EXPECT_EQ(actionNamed(&menu, u8("新增")), nullptr);
    fill(menu);
    EXPECT_NE(actionNamed(&menu, u8("新增")), nullptr);
}

// Opens the submenu of `action` in the shown `menu` as the mouse would.
QMenu* openSubMenu(QMenu* menu, QAction* action)
{
    // A submenu may open after a delay, from the event loop, so this waits until it is visible.
    // The result is null after the time-out, and callers assert on it.
    menu->setActiveAction(action);
    if (!QTest::qWaitFor([&] { return action->menu() != nullptr && action->menu()->isVisible(); }))
        return nullptr;
    return action->menu();
}

TEST(BookmarksViews, ABookmarkThreeSubmenusDeepIsReportedOnceByTheMenuBarMenu)
{
    Tree tree;
    BookmarkNode* first = add(manager()->menu(), Type::Folder, u8("一层"));
    BookmarkNode* second = add(first, Type::Folder, u8("二层"));
    BookmarkNode* third = add(second, Type::Folder, u8("三层"));
    add(third, Type::Bookmark, u8("深处"), QStringLiteral("http://127.0.0.1:9/deep.html"));

    BookmarksMenuBarMenu menu;
    QSignalSpy top(&menu, qOverload<const QUrl&, const QString&>(&BookmarksMenu::openUrl));
    QSignalSpy topIn(&menu, qOverload<const QUrl&, TabWidget::OpenUrlIn, const QString&>(&BookmarksMenu::openUrl));
    // The submenus are to open as they do for a user, which needs a parent menu on screen, so this
    // test pops it up instead of using fill.
    menu.popup(QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QMenu* level = &menu;
    // One spy per level, held by pointer because a QSignalSpy cannot be moved into a vector.
    std::vector<std::unique_ptr<QSignalSpy>> below;
    for (const char* title : {"一层", "二层", "三层"}) {
        QAction* folder = actionNamed(level, u8(title));
        ASSERT_NE(folder, nullptr) << title;
        level = openSubMenu(level, folder);
        ASSERT_NE(level, nullptr) << title;
        below.push_back(std::make_unique<QSignalSpy>(
            static_cast<BookmarksMenu*>(level), qOverload<const QUrl&, const QString&>(&BookmarksMenu::openUrl)));
    }
    QAction* deep = actionNamed(level, u8("深处"));
    ASSERT_NE(deep, nullptr);
    level->setActiveAction(deep);
    QTest::keyClick(level, Qt::Key_Return);
    ASSERT_EQ(top.count(), 1);
    EXPECT_EQ(top.at(0).at(0).toUrl(), QUrl(QStringLiteral("http://127.0.0.1:9/deep.html")));
    EXPECT_EQ(top.at(0).at(1).toString(), u8("深处"));
    EXPECT_EQ(topIn.count(), 0);
    // A choice deep down must not also be announced by the submenus it passed, or a listener on
    // several levels would open the page more than once.
    for (const auto& spy : below)
        EXPECT_EQ(spy->count(), 0);
    menu.close();
}

QModelIndex shown(BookmarksDialog& dialog, BookmarkNode* node, int column = 0)
{
    // The tree shows the proxy's rows, not the model's, so a node goes to a source index first and
    // is then mapped. While a search hides the node the result is invalid.
    const QModelIndex index = dialog.proxyModel()->mapFromSource(manager()->bookmarksModel()->index(node));
    return index.sibling(index.row(), column);
}

QPoint centre(BookmarksDialog& dialog, BookmarkNode* node)
{
    // In viewport coordinates; the node's parents have to be expanded, or the rectangle is empty.
    return dialog.tree->visualRect(shown(dialog, node)).center();
}

TEST(BookmarksViews, OrganiserContextMenusFollowTheRow)
{
    Tree tree;
    BookmarksDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const MenuEntry gap{QString(), true};
    const std::vector<MenuEntry> bookmark = {{u8("Open"), true},      {u8("Open in New Tab"), true}, gap, gap,
                                             {u8("Edit Name"), true}, {u8("Edit Address"), true},   gap,
                                             {u8("Delete"), true}};
    const std::vector<MenuEntry> folder = {gap, {u8("Edit Name"), true}, gap, {u8("Delete"), true}};
    // The fixed folders and empty space get the folder's entries, disabled rather than left out.
    const std::vector<MenuEntry> fixed = {gap, {u8("Edit Name"), false}, gap, {u8("Delete"), false}};
    const QPoint empty(5, dialog.tree->viewport()->height() - 5);
    ASSERT_FALSE(dialog.tree->indexAt(empty).isValid());
    const struct
    {
        const char* where;
        BookmarkNode* node;
        std::vector<MenuEntry> entries;
    } rows[] = {{"bookmark", tree.quotes, bookmark},
                {"folder", tree.news, folder},
                {"bar folder", manager()->toolbar(), fixed},
                {"menu folder", manager()->menu(), fixed},
                {"empty space", nullptr, fixed}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        const QPoint at = row.node != nullptr ? centre(dialog, row.node) : empty;
        EXPECT_EQ(runPopup([&] { emit dialog.tree->customContextMenuRequested(at); }), row.entries);
    }

    // "Open" acts on the current row; a separator's address is empty.
    QSignalSpy opened(&dialog, &BookmarksDialog::openUrl);
    BookmarkNode* separator = manager()->toolbar()->children().at(2);
    // The current row is set before the menu opens because the entries act on it. A separator is
    // not refused: it is reported with an empty address and its dots as title.
    for (BookmarkNode* node : {tree.quotes, separator}) {
        dialog.tree->setCurrentIndex(shown(dialog, node));
        runPopup([&] { emit dialog.tree->customContextMenuRequested(centre(dialog, node)); }, u8("Open"));
    }
    dialog.tree->setCurrentIndex(shown(dialog, tree.quotes));
    runPopup([&] { emit dialog.tree->customContextMenuRequested(centre(dialog, tree.quotes)); },
             u8("Open in New Tab"));
    ASSERT_EQ(opened.count(), 3);
    EXPECT_EQ(openedIn(opened), (std::vector<OpenIn>{{QStringLiteral("http://127.0.0.1:9/quotes.html"), 3},
                                                     {QString(), 3},
                                                     {QStringLiteral("http://127.0.0.1:9/quotes.html"), 2}}));
    EXPECT_EQ(opened.at(0).at(2).toString(), u8("行情中心"));
    EXPECT_EQ(opened.at(1).at(2).toString(), dots());
    // Folders, the fixed ones too, open nothing.
    for (BookmarkNode* node : {tree.news, manager()->toolbar()}) {
        dialog.tree->setCurrentIndex(shown(dialog, node));
        // Emitted by hand in place of a user's activation; the count after the loop must still be
        // 3.
        emit dialog.tree->activated(shown(dialog, node));
    }
    EXPECT_EQ(opened.count(), 3);
}

TEST(BookmarksViews, AddFolderGoesWhereTheCurrentRowSays)
{
    // The target is named by functions because each case builds its own tree, so the nodes do not
    // exist yet when the table is made. A bookmark in row 0 puts the new folder into row 1 beside
    // it; a folder takes it as last child, in row 2 after its two bookmarks; with nothing current
    // it goes to the front of the menu folder.
    const struct
    {
        const char* name;
        std::function<BookmarkNode*(Tree&)> current;  // null: nothing current
        QString search;
        std::function<BookmarkNode*(Tree&)> parent;
        int row;
    } cases[] = {
        {"after a bookmark", [](Tree& t) { return t.quotes; }, QString(), [](Tree&) { return manager()->toolbar(); }, 1},
        {"at the end of a folder", [](Tree& t) { return t.news; }, QString(), [](Tree& t) { return t.news; }, 2},
        {"nothing current", nullptr, QString(), [](Tree&) { return manager()->menu(); }, 0},
        // The tree shows the bar folder's 财经新闻 and 基金净值 only: the
        // shown row 1 is the folder's row 3.
        {"after a bookmark while searching", [](Tree& t) { return t.funds; }, u8("基金"),
         [](Tree&) { return manager()->toolbar(); }, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        BookmarksDialog dialog;
        // The filter is set first, because the current index must be one of the proxy's rows as
        // filtered.
        dialog.search->setText(c.search);
        if (c.current)
            dialog.tree->setCurrentIndex(shown(dialog, c.current(tree)));
        ASSERT_EQ(dialog.tree->currentIndex().isValid(), static_cast<bool>(c.current));
        dialog.addFolderButton->click();
        BookmarkNode* parent = c.parent(tree);
        // Guards at(): a folder filed elsewhere fails here instead of reading past the end.
        ASSERT_GT(parent->children().size(), c.row);
        BookmarkNode* made = parent->children().at(c.row);
        EXPECT_EQ(made->type(), Type::Folder);
        EXPECT_EQ(made->title, u8("New Folder"));
    }
}

TEST(BookmarksViews, OrganiserKeepsTheExpandedStateAndSavesOnlyAChange)
{
    Tree tree;
    // The blocks below open a dialog and close it at the brace; the flags are written back by
    // then, so they are checked after the block. Saving between the blocks clears isPending(),
    // which then speaks for the next dialog alone.
    AutoSaver* saver = manager()->findChild<AutoSaver*>();
    ASSERT_FALSE(saver->isPending());
    {
        // The bar folder opens expanded although its flag is clear.
        BookmarksDialog dialog;
        EXPECT_TRUE(dialog.tree->isExpanded(shown(dialog, manager()->toolbar())));
        EXPECT_FALSE(dialog.tree->isExpanded(shown(dialog, manager()->menu())));
    }
    EXPECT_TRUE(manager()->toolbar()->expanded);
    EXPECT_TRUE(saver->isPending());
    saver->saveIfNeccessary();
    {
        // Opened and closed without a change: the state equals the flags, so nothing may be
        // scheduled for saving.
        BookmarksDialog unchanged;
    }
    EXPECT_FALSE(saver->isPending());
    {
        BookmarksDialog dialog;
        dialog.tree->setExpanded(shown(dialog, manager()->menu()), true);
        dialog.tree->setExpanded(shown(dialog, tree.research), true);
        dialog.tree->setExpanded(shown(dialog, tree.news), true);
        // Collapsed last, after news inside it was expanded, so news is under a collapsed row when
        // the dialog goes.
        dialog.tree->setExpanded(shown(dialog, manager()->toolbar()), false);
    }
    EXPECT_TRUE(saver->isPending());
    EXPECT_TRUE(manager()->menu()->expanded);
    EXPECT_TRUE(tree.research->expanded);
    EXPECT_FALSE(manager()->toolbar()->expanded);
    // Below a collapsed folder the flags stay as they were.
    EXPECT_FALSE(tree.news->expanded);
    {
        BookmarksDialog dialog;
        EXPECT_TRUE(dialog.tree->isExpanded(shown(dialog, manager()->menu())));
        EXPECT_TRUE(dialog.tree->isExpanded(shown(dialog, tree.research)));
    }
    saver->saveIfNeccessary();
}

// For ModalAnswer, which hands over the window that opened. It returns void, as ASSERT_NE
// requires.
void clickOk(QWidget* window)
{
    auto* dialog = qobject_cast<AddBookmarkDialog*>(window);
    ASSERT_NE(dialog, nullptr);
    dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
}

TEST(BookmarksViews, AddDialogFilesOnlyWhatIsComplete)
{
    Tree tree;
    BookmarksModel* model = manager()->bookmarksModel();
    // OK needs a title, and for a bookmark an address too. The address field shows when a bookmark
    // comes without one. With no destination chosen the bar folder is taken.
    const struct
    {
        const char* name;
        bool folder;
        QString url;    // given by the caller
        QString title;
        BookmarkNode* destination;  // null: none chosen
        bool visibleAddress;
        bool ok;
        BookmarkNode* filedIn;  // null: nothing added
    } cases[] = {
        {"a page", false, QStringLiteral("http://127.0.0.1:9/a.html"), u8("甲"), manager()->menu(), false, true,
         manager()->menu()},
        {"no destination", false, QStringLiteral("http://127.0.0.1:9/b.html"), u8("乙"), nullptr, false, true,
         manager()->toolbar()},
        {"no name", false, QStringLiteral("http://127.0.0.1:9/c.html"), QString(), manager()->menu(), false, false,
         nullptr},
        {"a link without address", false, QString(), u8("丙"), nullptr, true, false, nullptr},
        {"a folder", true, QString(), u8("丁"), tree.news, false, true, tree.news},
        {"a folder without name", true, QString(), QString(), nullptr, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AddBookmarkDialog dialog;
        dialog.setUrl(c.url);
        dialog.setTitle(c.title);
        dialog.setFolder(c.folder);
        // Left out for a null destination, so that the dialog's own default is tested.
        if (c.destination != nullptr)
            dialog.setCurrentIndex(model->index(c.destination));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.address->isVisible(), c.visibleAddress);
        EXPECT_EQ(dialog.windowTitle(), c.folder ? u8("Add Folder") : u8("Add Bookmark"));
        EXPECT_EQ(dialog.buttonBox->button(QDialogButtonBox::Ok)->isEnabled(), c.ok);
        // Nodes added by earlier rows stay in the tree, so the count is compared with the one just
        // before.
        const int before = c.filedIn != nullptr ? c.filedIn->children().size() : 0;
        // Called directly and so past a disabled OK button: accept() itself must add nothing when
        // the input is incomplete, though the dialog still closes as accepted.
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        if (c.filedIn == nullptr) {
            EXPECT_EQ(dialog.addedNode(), nullptr);
            continue;
        }
        ASSERT_NE(dialog.addedNode(), nullptr);
        ASSERT_EQ(c.filedIn->children().size(), before + 1);
        EXPECT_EQ(c.filedIn->children().last(), dialog.addedNode());
        EXPECT_EQ(dialog.addedNode()->type(), c.folder ? Type::Folder : Type::Bookmark);
        EXPECT_EQ(dialog.addedNode()->title, c.title);
        EXPECT_EQ(dialog.addedNode()->url, c.url);
    }
    // Typing the missing address enables OK.
    AddBookmarkDialog link;
    link.setTitle(u8("丙"));
    EXPECT_FALSE(link.buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
    link.address->setText(QStringLiteral("http://127.0.0.1:9/c.html"));
    EXPECT_TRUE(link.buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
}

TEST(BookmarksViews, BookmarkTabsFilesEveryWebTabInSavedTabs)
{
    Tree tree;
    TabWidget tabs;
    tabs.show();
    const char* pages[] = {"utf8.html", "links.html", "form.html"};
    QStringList urls;
    for (const char* page : pages) {
        tabs.makeNewTab(true);
        const QUrl url = BrowserTestSupport::FixtureUrl(QLatin1String(page));
        ASSERT_TRUE(BrowserTestSupport::LoadAndWait(tabs.currentWebView(), url)) << page;
        // Kept percent-encoded, the form in which the address is filed, so the lists compare as
        // plain strings.
        urls << QString::fromUtf8(url.toEncoded());
    }
    ASSERT_EQ(tabs.count(), 3);
    // Has to exist before bookmarkTabs(), which runs its dialog modally and returns after OK.
    WidgetTestSupport::ModalAnswer ok(clickOk);
    tabs.bookmarkTabs();
    ASSERT_TRUE(ok.Answered());
    // clickOk changes nothing in the dialog, so the new folder goes to the default destination, at
    // the end of the bar folder.
    BookmarkNode* saved = manager()->toolbar()->children().last();
    EXPECT_EQ(saved->type(), Type::Folder);
    EXPECT_EQ(saved->title, u8("Saved Tabs"));
    QStringList filed;
    for (BookmarkNode* node : saved->children()) {
        EXPECT_EQ(node->type(), Type::Bookmark);
        EXPECT_FALSE(node->title.isEmpty());
        filed << node->url;
    }
    EXPECT_EQ(filed, urls);
}

// Dark pixels inside the widget's rectangle of a shot of `window`.
int darkIn(const QImage& shot, QWidget* window, QWidget* widget)
{
    // Moves the rectangle from the widget's own coordinates to those of the window, which are the
    // shot's. It counts on one image pixel for one widget pixel.
    const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return WidgetTestSupport::DarkPixels(shot.copy(rect));
}

TEST(BookmarksViewsScreens, BarAndMenusShowTheChineseTitles)
{
    Tree tree;
    BookmarksToolBar bar(manager()->bookmarksModel());
    bar.resize(700, bar.sizeHint().height());
    const QImage shot = WidgetTestSupport::ShootWindow(bar, "bookmarks_bar");
    ASSERT_FALSE(shot.isNull());
    for (const QString& title : {u8("行情中心"), u8("财经新闻"), dots(), u8("基金净值")}) {
        QToolButton* button = buttonFor(bar, title);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextOnly);
        // A button that was painted blank would stay under this bound.
        EXPECT_GT(darkIn(shot, &bar, button), 15) << title.toStdString();
    }
    // Text only: the bookmark's button is no wider than its text needs.
    QToolButton* quotes = buttonFor(bar, u8("行情中心"));
    EXPECT_LT(quotes->width(), quotes->fontMetrics().horizontalAdvance(u8("行情中心")) + 24);

    // The folder button's menu, run by the button while it is pressed.
    QToolButton* folder = buttonFor(bar, u8("财经新闻"));
    QStringList entries;
    QImage menuShot;
    QTimer poll;
    // The click does not return while the menu is open, so the timer takes the shot from inside
    // and closes the menu. It stops first, so that a tick during the shot cannot start a second
    // one.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dropDown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (dropDown == nullptr || !dropDown->isVisible() || !menuShot.isNull())
            return;
        poll.stop();
        for (QAction* action : dropDown->actions())
            entries << (action->isSeparator() ? QStringLiteral("|") : action->text());
        menuShot = WidgetTestSupport::ShootWindow(*dropDown, "bookmarks_bar_folder");
        dropDown->close();
    });
    poll.start(10);
    QTest::mouseClick(folder, Qt::LeftButton);
    QTRY_VERIFY(!menuShot.isNull());
    // The title's "&" is shown, not taken for a shortcut mark.
    EXPECT_EQ(entries, QStringList({u8("要闻"), u8("公告 && <披露>"), u8("|"), u8("Open in Tabs")}));
    EXPECT_GT(WidgetTestSupport::DarkPixels(menuShot), 100);

    // "WebFav(&B)" with its fixed actions and the bar folder's submenu open.
    QAction showAll(u8("Show All Bookmarks..."));
    QAction addBookmark(u8("Add Bookmark..."));
    QAction addFolder(u8("Add Folder..."));
    BookmarksMenuBarMenu menu;
    menu.setTitle(u8("WebFav(&B)"));
    menu.setInitialActions({&showAll, &addBookmark, &addFolder});
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QMenu* barMenu = openSubMenu(&menu, actionNamed(&menu, manager()->toolbar()->title));
    ASSERT_NE(barMenu, nullptr);
    QTest::qWait(300);
    // Two menus are two windows, so the shot is taken from the screen, over the rectangle that
    // holds both.
    const QRect both = menu.geometry().united(barMenu->geometry());
    const QImage menus = menu.screen()->grabWindow(0, both.x(), both.y(), both.width(), both.height()).toImage();
    WidgetTestSupport::SaveArtifact(menus, "bookmarks_menu");
    const QRect forum = menu.actionGeometry(actionNamed(&menu, u8("股民论坛")));
    // actionGeometry is relative to the menu, while the image starts at the corner of the joint
    // rectangle. If the menu stands at that corner the shift is zero; if the submenu opened to the
    // left or higher, the entry moves by the difference.
    EXPECT_GT(WidgetTestSupport::DarkPixels(menus.copy(forum.translated(menu.pos() - both.topLeft()))), 15);
    EXPECT_NE(actionNamed(&menu, u8("Open in Tabs")), nullptr);
    EXPECT_NE(actionNamed(barMenu, u8("行情中心")), nullptr);
    menu.close();
}

TEST(BookmarksViewsScreens, OrganiserAndAddDialog)
{
    Tree tree;
    {
        BookmarksDialog dialog;
        const QImage shot = WidgetTestSupport::ShootWindow(dialog, "bookmarks_organiser");
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(dialog.size(), QSize(758, 450));
        EXPECT_EQ(dialog.windowTitle(), u8("Bookmarks"));
        EXPECT_TRUE(dialog.tree->isExpanded(shown(dialog, manager()->toolbar())));
        EXPECT_EQ(dialog.tree->columnWidth(0), dialog.fontMetrics().horizontalAdvance(QLatin1Char('m')) * 40);
        EXPECT_TRUE(dialog.tree->header()->stretchLastSection());
        const QRect cell = dialog.tree->visualRect(shown(dialog, tree.quotes));
        // visualRect is relative to the tree's viewport, so it is mapped to the dialog before the
        // cell is cut out of its shot.
        const QRect onShot(dialog.tree->viewport()->mapTo(&dialog, cell.topLeft()), cell.size());
        EXPECT_GT(WidgetTestSupport::DarkPixels(shot.copy(onShot)), 15);
        EXPECT_EQ(shown(dialog, tree.quotes, 1).data().toString(), QStringLiteral("http://127.0.0.1:9/quotes.html"));
    }
    // The closed organiser has set the bar folder's expanded flag, which schedules a save; it is
    // done here so that it does not stay pending.
    manager()->findChild<AutoSaver*>()->saveIfNeccessary();

    AddBookmarkDialog dialog;
    dialog.setUrl(QStringLiteral("http://127.0.0.1:9/quotes.html"));
    dialog.setTitle(u8("行情中心"));
    // The index is one of the bookmarks model, not of the dialog's own proxy.
    dialog.setCurrentIndex(manager()->bookmarksModel()->index(manager()->menu()));
    const QImage shot = WidgetTestSupport::ShootWindow(dialog, "add_bookmark_dialog");
    ASSERT_FALSE(shot.isNull());
    EXPECT_FALSE(dialog.address->isVisible());
    EXPECT_GT(darkIn(shot, &dialog, dialog.name), 15);
    EXPECT_EQ(dialog.location->currentText(), manager()->menu()->title);
    // The destination list: the folders only, in one fully expanded column.
    QTreeView* list = dialog.destinationView();
    EXPECT_EQ(dialog.proxyModel()->columnCount(), 1);
    EXPECT_TRUE(list->isHeaderHidden());
    QStringList folders;
    // A std::function, since the lambda calls itself. It lists a folder before its subfolders,
    // which gives the order expected below: bar folder, 财经新闻, menu folder, 研究报告.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int i = 0; i < dialog.proxyModel()->rowCount(parent); ++i) {
            const QModelIndex row = dialog.proxyModel()->index(i, 0, parent);
            EXPECT_EQ(row.data(BookmarksModel::TypeRole).toInt(), static_cast<int>(Type::Folder));
            EXPECT_TRUE(list->isExpanded(row)) << row.data().toString().toStdString();
            folders << row.data().toString();
            walk(row);
        }
    };
    walk(QModelIndex());
    EXPECT_EQ(folders, QStringList({manager()->toolbar()->title, u8("财经新闻"), manager()->menu()->title,
                                    u8("研究报告")}));
    // With an address given, the field stays hidden for a folder; it shows again for a bookmark
    // whose address is empty.
    dialog.setFolder(true);
    EXPECT_FALSE(dialog.address->isVisible());
    dialog.setFolder(false);
    dialog.setUrl(QString());
    EXPECT_TRUE(dialog.address->isVisible());
}

} // namespace BookmarksViews_test
